#pragma once

#include "AppSetting.h"

#include <QLocale>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QQmlEngine;

// Root of every hosted view tree. It builds the window's root view, hands it
// the chosen locale (`locale`, also the Localization singleton) and the
// settings object (the AppSetting singleton), and when the language choice
// changes it installs the new translation table, retranslates its QML engine
// and builds the whole tree anew, so no text of the old language and no
// view-local state survives. State held outside the views survives.
//
// The chosen locale is also what the views format with: the host makes it
// the default locale (Qt.locale(), toLocaleString, the controls) and its
// engine's UI language (Qt.uiLanguage), and changes both with the choice.
//
// The keyboard focus survives the rebuild: the control of the old tree that
// last had it (the language picker that made the change, say) is found by
// its object name in the new tree and gets it back, as it had it (with or
// without a visible ring), so the next Tab goes on from there.
//
// The root view comes from a content builder (C++) or a `content` component
// (QML). The host takes the size of its content unless it is sized itself,
// and then sizes the content to fill it.
class AppLocaleHost : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQmlComponent *content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QQuickItem *contentItem READ contentItem NOTIFY contentItemChanged)
    Q_PROPERTY(AppSetting *appSetting READ appSetting CONSTANT)
    Q_PROPERTY(QLocale locale READ locale NOTIFY localeChanged)
    Q_CLASSINFO("DefaultProperty", "content")

public:
    using ContentBuilder = std::function<QQuickItem *()>;

    explicit AppLocaleHost(QQuickItem *parent = nullptr);
    ~AppLocaleHost() override;

    // Builds the root view; called again at every language change. The host
    // owns what it returns.
    void setContentBuilder(ContentBuilder builder);

    [[nodiscard]] QQmlComponent *content() const { return m_content; }
    void setContent(QQmlComponent *component);
    [[nodiscard]] QQuickItem *contentItem() const { return m_contentItem; }
    [[nodiscard]] AppSetting *appSetting() const { return m_appSetting; }
    [[nodiscard]] QLocale locale() const;

Q_SIGNALS:
    void contentChanged();
    void contentItemChanged();
    void localeChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void languageDidChange();
    void applyLocale();
    [[nodiscard]] QQmlEngine *hostingEngine() const;
    void rebuild();
    void discardContent();
    // Marks every item of a tree about to be deleted hidden of its own, the
    // items it shows in popups included, so that none counts as shown again
    // while the tree comes apart.
    static void hideForGood(QQuickItem *root);
    [[nodiscard]] QQuickItem *buildFromComponent();
    void adoptContent(QQuickItem *item);
    void updateImplicitSize();

    // The control of a tree that last had the keyboard focus, by what
    // outlives the tree: its object name (empty: none known) and whether
    // the focus came from the keyboard.
    struct FocusKey
    {
        QString objectName;
        Qt::FocusReason reason = Qt::OtherFocusReason;
    };
    void trackFocus();
    void rememberFocus();
    void restoreFocus(const FocusKey &key);

    QPointer<AppSetting> m_appSetting;
    QPointer<QQuickWindow> m_trackedWindow;
    QMetaObject::Connection m_focusConnection;
    FocusKey m_focusKey;
    QPointer<QQmlComponent> m_content;
    ContentBuilder m_builder;
    QPointer<QQuickItem> m_contentItem;
};
