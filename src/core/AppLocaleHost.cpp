#include "AppLocaleHost.h"

#include "Localization.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

namespace {

// The first item named `name` in the visual tree below `root`, breadth
// first (the outermost of equally named ones).
QQuickItem *findNamedItem(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item != root && item->objectName() == name)
            return item;
        pending += item->childItems();
    }
    return nullptr;
}

} // namespace

AppLocaleHost::AppLocaleHost(QQuickItem *parent)
    : QQuickItem(parent)
    , m_appSetting(&AppSetting::shared())
{
    installLanguageTranslator();
    applyLocale();
    connect(m_appSetting, &AppSetting::languagePreferenceChanged, this,
        &AppLocaleHost::languageDidChange);
    // A host made with a parent already in a window has its window now.
    connect(this, &QQuickItem::windowChanged, this, &AppLocaleHost::trackFocus);
    trackFocus();
}

AppLocaleHost::~AppLocaleHost()
{
    // Hidden first for the same reason as a tree discarded on a language
    // change (see discardContent()): windows close and the program quits
    // with a screen reader listening.
    if (m_contentItem)
        hideForGood(m_contentItem);
    delete m_contentItem.data();
}

void AppLocaleHost::setContentBuilder(ContentBuilder builder)
{
    m_builder = std::move(builder);
    rebuild();
}

void AppLocaleHost::setContent(QQmlComponent *component)
{
    if (m_content == component)
        return;
    m_content = component;
    Q_EMIT contentChanged();
    if (isComponentComplete())
        rebuild();
}

QLocale AppLocaleHost::locale() const
{
    return m_appSetting ? effectiveLocale(m_appSetting->languagePreference()) : effectiveLocale();
}

QQmlEngine *AppLocaleHost::hostingEngine() const
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine && m_contentItem)
        engine = qmlEngine(m_contentItem);
    return engine;
}

void AppLocaleHost::applyLocale()
{
    // Qt.locale(), the locale-aware number and date methods of the views'
    // script and the controls' `locale` all start from the default locale;
    // the chosen language is the application's, so it is the process's.
    const QLocale chosen = locale();
    if (QLocale() != chosen)
        QLocale::setDefault(chosen);
    if (QQmlEngine *engine = hostingEngine(); engine && engine->uiLanguage() != chosen.bcp47Name())
        engine->setUiLanguage(chosen.bcp47Name());
}

void AppLocaleHost::componentComplete()
{
    QQuickItem::componentComplete();
    applyLocale();
    if (m_content && !m_contentItem)
        rebuild();
}

void AppLocaleHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_contentItem && !newGeometry.size().isEmpty())
        m_contentItem->setSize(newGeometry.size());
}

void AppLocaleHost::trackFocus()
{
    if (m_trackedWindow == window())
        return;
    QObject::disconnect(m_focusConnection);
    m_trackedWindow = window();
    if (m_trackedWindow)
        m_focusConnection = connect(m_trackedWindow, &QQuickWindow::activeFocusItemChanged, this,
            &AppLocaleHost::rememberFocus);
}

void AppLocaleHost::rememberFocus()
{
    // Focus that leaves the tree for a popup of one of its controls (the
    // picker's list) leaves the control remembered, and so does focus that
    // leaves for no item at all.
    QQuickItem *focus = m_trackedWindow ? m_trackedWindow->activeFocusItem() : nullptr;
    if (!focus || !m_contentItem || !m_contentItem->isAncestorOf(focus))
        return;
    for (QQuickItem *item = focus; item && item != m_contentItem; item = item->parentItem()) {
        if (item->objectName().isEmpty())
            continue;
        const QVariant reason = item->property("focusReason");
        m_focusKey = { item->objectName(),
            reason.isValid() ? Qt::FocusReason(reason.toInt()) : Qt::OtherFocusReason };
        return;
    }
    m_focusKey = {};
}

void AppLocaleHost::restoreFocus(const FocusKey &key)
{
    if (key.objectName.isEmpty() || !m_contentItem)
        return;
    QQuickItem *control = findNamedItem(m_contentItem, key.objectName);
    if (!control || !control->isVisible())
        return;
    // A focus the keyboard gave shows its ring again; one a click gave
    // does not.
    control->forceActiveFocus(
        key.reason == Qt::MouseFocusReason ? Qt::MouseFocusReason : Qt::TabFocusReason);
}

void AppLocaleHost::languageDidChange()
{
    const FocusKey focus = m_focusKey;
    installLanguageTranslator();
    applyLocale();
    if (QQmlEngine *engine = hostingEngine())
        engine->retranslate();
    rebuild();
    // On a later turn: the old tree's popup (the picker's list) closes
    // after the change and hands the window's focus back as it goes.
    QTimer::singleShot(0, this, [this, focus] { restoreFocus(focus); });
    Q_EMIT localeChanged();
}

void AppLocaleHost::rebuild()
{
    discardContent();
    QQuickItem *item = nullptr;
    if (m_builder)
        item = m_builder();
    else if (m_content)
        item = buildFromComponent();
    adoptContent(item);
    applyLocale(); // a builder's content may bring the first engine
}

void AppLocaleHost::discardContent()
{
    QQuickItem *old = m_contentItem;
    if (!old)
        return;
    m_contentItem = nullptr;
    // Every item of the old tree is hidden for good while the tree is whole.
    // A tree only hidden at its root would come apart visibly: each item its
    // parent lets go of while it is deleted counts as shown again, tells the
    // accessibility bridge so and runs its visibility handlers among items
    // already gone (with a screen reader listening, that ends in a crash).
    hideForGood(old);
    // The change may come from a control inside the old tree (the language
    // picker); it is deleted once that control's handler has returned.
    old->setParentItem(nullptr);
    old->deleteLater();
}

void AppLocaleHost::hideForGood(QQuickItem *root)
{
    // The visual tree and, through the objects that own them, the items
    // shown elsewhere: popups (in the window's overlay) and the delegates
    // their lists made.
    QList<QPointer<QQuickItem>> items;
    QSet<QQuickItem *> seen;
    QList<QQuickItem *> pending { root };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (seen.contains(item))
            continue;
        seen.insert(item);
        items << item;
        pending += item->childItems();
        pending += item->findChildren<QQuickItem *>(Qt::FindDirectChildrenOnly);
        for (QObject *owned : item->children()) {
            if (!qobject_cast<QQuickItem *>(owned))
                pending += owned->findChildren<QQuickItem *>();
        }
    }
    // Root first: the whole tree goes out of sight at once, then each item
    // is marked hidden of its own. A handler run by hiding may delete items.
    for (const QPointer<QQuickItem> &item : std::as_const(items)) {
        if (item)
            item->setVisible(false);
    }
}

QQuickItem *AppLocaleHost::buildFromComponent()
{
    QQmlContext *context = m_content->creationContext();
    if (!context)
        context = qmlContext(this);
    QObject *object = m_content->create(context);
    if (!object) {
        qWarning().noquote() << "AppLocaleHost: cannot build the content:"
                             << m_content->errorString();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning() << "AppLocaleHost: the content is not an Item";
        delete object;
    }
    return item;
}

void AppLocaleHost::adoptContent(QQuickItem *item)
{
    m_contentItem = item;
    if (item) {
        item->setParent(this);
        item->setParentItem(this);
        connect(item, &QQuickItem::implicitWidthChanged, this, &AppLocaleHost::updateImplicitSize);
        connect(item, &QQuickItem::implicitHeightChanged, this, &AppLocaleHost::updateImplicitSize);
        connect(item, &QQuickItem::widthChanged, this, &AppLocaleHost::updateImplicitSize);
        connect(item, &QQuickItem::heightChanged, this, &AppLocaleHost::updateImplicitSize);
        updateImplicitSize();
        if (!size().isEmpty())
            item->setSize(size());
    }
    Q_EMIT contentItemChanged();
}

void AppLocaleHost::updateImplicitSize()
{
    if (!m_contentItem)
        return;
    const qreal w = m_contentItem->implicitWidth() > 0 ? m_contentItem->implicitWidth()
                                                       : m_contentItem->width();
    const qreal h = m_contentItem->implicitHeight() > 0 ? m_contentItem->implicitHeight()
                                                        : m_contentItem->height();
    setImplicitSize(w, h);
}
