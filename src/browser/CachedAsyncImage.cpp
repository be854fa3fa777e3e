/*
 * Shows one of three components for an image address, depending on whether the image is there, has
 * failed or is still awaited. Changes to the address, a component, the window or the visibility
 * lead to refresh, which starts a load if one is due and then has updateShownItem swap the child
 * item. A load answers through a callback carrying the generation it started with. The image is
 * also held by the provider, under the address the content item is given.
 */
#include "CachedAsyncImage.h"

#include "ImageCache.h"
#include "RemoteImageLoader.h"
#include "RemoteImageProvider.h"

#include "LinkURLs.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace {

// One override serves all views. Once the loader set here is destroyed the pointer reads null, and
// currentLoader goes back to the shared one.
QPointer<RemoteImageLoader> &loaderOverride()
{
    static QPointer<RemoteImageLoader> loader;
    return loader;
}

RemoteImageLoader &currentLoader()
{
    if (RemoteImageLoader *loader = loaderOverride())
        return *loader;
    return RemoteImageLoader::shared();
}

} // namespace

CachedAsyncImage::CachedAsyncImage(QQuickItem *parent)
    : QQuickItem(parent)
{
}

// Matches the last hold made in setImage, which releases the earlier ones itself.
CachedAsyncImage::~CachedAsyncImage()
{
    if (!m_imageSource.isEmpty())
        RemoteImageProvider::release(m_imageSource);
}

void CachedAsyncImage::setLoader(RemoteImageLoader *loader)
{
    loaderOverride() = loader;
}

void CachedAsyncImage::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    const QUrl upgraded = url.isEmpty() ? QUrl() : upgradedToHTTPS(url);
    // Two different urls can upgrade to the same address; then only urlChanged is emitted, and the
    // image or running load is kept.
    const bool newIdentity = upgraded != m_upgradedURL;
    m_upgradedURL = upgraded;
    if (newIdentity) {
        // A different address is a different view: nothing of the old one's
        // state carries over, and its running load no longer reaches it.
        ++m_generation;
        setImage(QImage());
        setIsLoading(false);
        setLoadFailed(false);
    }
    Q_EMIT urlChanged();
    if (newIdentity) {
        Q_EMIT upgradedURLChanged();
        refresh();
    }
}

void CachedAsyncImage::setContent(QQmlComponent *component)
{
    if (component == m_content)
        return;
    m_content = component;
    Q_EMIT contentChanged();
    refresh();
}

void CachedAsyncImage::setPlaceholder(QQmlComponent *component)
{
    if (component == m_placeholder)
        return;
    m_placeholder = component;
    Q_EMIT placeholderChanged();
    refresh();
}

void CachedAsyncImage::setFailure(QQmlComponent *component)
{
    if (component == m_failure)
        return;
    m_failure = component;
    Q_EMIT failureChanged();
    refresh();
}

void CachedAsyncImage::loadImage()
{
    const QUrl u = m_upgradedURL;
    // Repeated calls do nothing while one of these states holds. A failure lasts until the
    // upgraded address changes, so nothing is retried before that.
    if (m_isLoading || m_loadFailed || u.isEmpty() || hasImage())
        return;
    RemoteImageLoader &loader = currentLoader();
    if (const QImage cached = loader.cache().cachedImage(u); !cached.isNull()) {
        setImage(cached);
        updateShownItem();
        return;
    }
    if (!isFetchableImageAddress(u) || loader.cache().hasFailed(u)) {
        setLoadFailed(true);
        updateShownItem();
        return;
    }
    setIsLoading(true);
    const quint64 generation = m_generation;
    loader.load(u, this, [this, generation](const RemoteImageResult &result) {
        // If the address changes during the load, m_generation goes from, say, 3 to 4, and the
        // answer carrying 3 is dropped.
        if (generation != m_generation)
            return;
        // The outcome is stored before isLoading drops, so a handler of isLoadingChanged finds it
        // in place.
        setImage(result.image);
        setLoadFailed(result.image.isNull());
        setIsLoading(false);
        updateShownItem();
    });
}

void CachedAsyncImage::componentComplete()
{
    QQuickItem::componentComplete();
    // The provider has to be in the engine before refresh can create content that asks it for the
    // image. Setters that ran during creation had their refresh held back until now.
    if (QQmlEngine *engine = qmlEngine(this))
        installRemoteImageProvider(*engine);
    refresh();
}

void CachedAsyncImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    // A load skipped while the view was hidden or outside a window is made up for here.
    if ((change == ItemSceneChange && value.window)
        || (change == ItemVisibleHasChanged && value.boolValue))
        refresh();
}

void CachedAsyncImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_shownItem)
        m_shownItem->setSize(newGeometry.size());
}

bool CachedAsyncImage::isShown() const
{
    return isComponentComplete() && window() && isVisible();
}

void CachedAsyncImage::refresh()
{
    if (!isComponentComplete())
        return;
    // The placeholder's appearance starts the load. Looking first spares
    // building a placeholder that a cached image would replace at once.
    if (isShown() && !hasImage() && !m_loadFailed)
        loadImage();
    updateShownItem();
}

void CachedAsyncImage::updateShownItem()
{
    if (!isComponentComplete())
        return;
    const Shown shown
        = hasImage() ? Shown::content : (m_loadFailed ? Shown::failure : Shown::placeholder);
    QQmlComponent *component = shown == Shown::content
        ? m_content.data()
        : (shown == Shown::failure ? m_failure.data() : m_placeholder.data());
    // The item is tested as well, so one that was destroyed elsewhere or could not be created is
    // tried again on the next call.
    if (shown == m_shown && component == m_shownComponent && (m_shownItem || !component))
        return;

    clearShownItem();
    m_shown = shown;
    m_shownComponent = component;
    if (!component) {
        Q_EMIT shownItemChanged();
        return;
    }
    // The component's own context keeps the names of the place it was written in reach.
    QQmlContext *context = component->creationContext();
    if (!context)
        context = qmlContext(this);
    // Creation is split in two so that source, parent and size are set before completeCreate
    // finishes the object.
    QObject *object = component->beginCreate(context);
    if (!object) {
        qWarning().noquote() << component->errorString();
        Q_EMIT shownItemChanged();
        return;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (shown == Shown::content && object->metaObject()->indexOfProperty("source") >= 0)
        object->setProperty("source", m_imageSource);
    if (item) {
        item->setParent(this);
        item->setParentItem(this);
        item->setSize(size());
    }
    component->completeCreate();
    // Checked only now because a successful beginCreate has to be followed by completeCreate,
    // whatever the object is.
    if (!item) {
        qWarning("CachedAsyncImage: a component that makes no item is not shown");
        delete object;
        Q_EMIT shownItemChanged();
        return;
    }
    m_shownItem = item;
    Q_EMIT shownItemChanged();
}

void CachedAsyncImage::clearShownItem()
{
    if (QQuickItem *item = m_shownItem.data()) {
        // Cleared first, so that handlers run by the hiding or unparenting below already find no
        // shown item.
        m_shownItem.clear();
        item->setVisible(false);
        item->setParentItem(nullptr);
        // Later: this may run inside a binding or a signal of that item.
        item->deleteLater();
    }
    m_shown = Shown::none;
    m_shownComponent = nullptr;
}

void CachedAsyncImage::setImage(const QImage &image)
{
    if (image.isNull() && m_image.isNull())
        return;
    // m_imageSource is what identifies the hold, so the release must come before it is
    // overwritten.
    if (!m_imageSource.isEmpty())
        RemoteImageProvider::release(m_imageSource);
    m_image = image;
    m_imageSource = image.isNull() ? QUrl() : RemoteImageProvider::hold(m_upgradedURL, image);
    Q_EMIT imageChanged();
}

void CachedAsyncImage::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void CachedAsyncImage::setLoadFailed(bool failed)
{
    if (failed == m_loadFailed)
        return;
    m_loadFailed = failed;
    Q_EMIT loadFailedChanged();
}
