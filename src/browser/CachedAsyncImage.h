#pragma once

#include <QImage>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class RemoteImageLoader;

// A remote preview image for QML: shows its `placeholder` until the image of
// `url` is loaded, then its `content`, or its `failure` when the load failed.
// Each is a Component whose item fills this one; the content's root gets the
// loaded image's address (image://remote/...) in its `source` property when it
// has one, so an Image (or any item declaring `property url source`) serves.
//
// The address is upgraded from http to https first; the upgraded address is
// the view's identity: when it changes, image, loading and failure states
// start afresh. Showing the placeholder starts the load (nothing while a load
// runs, after a failure or without an address): an image in ImageCache shows
// at once; an address remembered as failed, or one that is not https, fails
// at once; otherwise the image is fetched through the shared loader, one
// request per address for all views.
class CachedAsyncImage : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged FINAL)
    Q_PROPERTY(QUrl upgradedURL READ upgradedURL NOTIFY upgradedURLChanged FINAL)
    Q_PROPERTY(QQmlComponent *content READ content WRITE setContent NOTIFY contentChanged FINAL)
    Q_PROPERTY(QQmlComponent *placeholder READ placeholder WRITE setPlaceholder NOTIFY
            placeholderChanged FINAL)
    Q_PROPERTY(QQmlComponent *failure READ failure WRITE setFailure NOTIFY failureChanged FINAL)
    Q_PROPERTY(QUrl imageSource READ imageSource NOTIFY imageChanged FINAL)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged FINAL)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged FINAL)
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY loadFailedChanged FINAL)
    // The item made from the component now shown (placeholder, content or
    // failure), or null.
    Q_PROPERTY(QQuickItem *shownItem READ shownItem NOTIFY shownItemChanged FINAL)

public:
    explicit CachedAsyncImage(QQuickItem *parent = nullptr);
    ~CachedAsyncImage() override;

    [[nodiscard]] QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    [[nodiscard]] QUrl upgradedURL() const { return m_upgradedURL; }
    [[nodiscard]] QQmlComponent *content() const { return m_content; }
    void setContent(QQmlComponent *component);
    [[nodiscard]] QQmlComponent *placeholder() const { return m_placeholder; }
    void setPlaceholder(QQmlComponent *component);
    [[nodiscard]] QQmlComponent *failure() const { return m_failure; }
    void setFailure(QQmlComponent *component);
    [[nodiscard]] QUrl imageSource() const { return m_imageSource; }
    [[nodiscard]] bool hasImage() const { return !m_image.isNull(); }
    [[nodiscard]] QImage image() const { return m_image; }
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    [[nodiscard]] bool loadFailed() const { return m_loadFailed; }
    [[nodiscard]] QQuickItem *shownItem() const { return m_shownItem; }

    // Starts loading the current address, as showing the placeholder does.
    Q_INVOKABLE void loadImage();

    // The loader the views use; tests hand in their own. Null restores the
    // shared one. Main thread only.
    static void setLoader(RemoteImageLoader *loader);

Q_SIGNALS:
    void urlChanged();
    void upgradedURLChanged();
    void contentChanged();
    void placeholderChanged();
    void failureChanged();
    void imageChanged();
    void isLoadingChanged();
    void loadFailedChanged();
    void shownItemChanged();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    enum class Shown { none, placeholder, content, failure };

    [[nodiscard]] bool isShown() const;
    void refresh();
    void updateShownItem();
    void clearShownItem();
    void setImage(const QImage &image);
    void setIsLoading(bool loading);
    void setLoadFailed(bool failed);

    QUrl m_url;
    QUrl m_upgradedURL;
    QPointer<QQmlComponent> m_content;
    QPointer<QQmlComponent> m_placeholder;
    QPointer<QQmlComponent> m_failure;
    QImage m_image;
    QUrl m_imageSource;
    bool m_isLoading = false;
    bool m_loadFailed = false;
    // Raised with every new identity, so that the answer of a load started
    // for an earlier address is dropped.
    quint64 m_generation = 0;
    QPointer<QQuickItem> m_shownItem;
    Shown m_shown = Shown::none;
    QQmlComponent *m_shownComponent = nullptr;
};
