/*
 * Filters key events on the application object and offers those of the host item's window to a
 * handler before the window acts on them. The host's window changes install and remove the filter.
 * A key normally arrives as a ShortcutOverride and then as a key press. When the handler takes the
 * first, the key is remembered so that the matching press is swallowed; when it declines, the
 * press is put to it again.
 */
#include "ApplicationKeyMonitor.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

ApplicationKeyMonitor::ApplicationKeyMonitor(QQuickItem *host, Handler handler, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_handler(std::move(handler))
{
    if (!host)
        return;
    connect(host, &QQuickItem::windowChanged, this, [this](QQuickWindow *window) {
        if (window)
            install();
        else
            remove();
    });
    // A host already in a window emits no windowChanged for it, so the filter goes in here.
    if (host->window())
        install();
}

ApplicationKeyMonitor::~ApplicationKeyMonitor()
{
    remove();
}

void ApplicationKeyMonitor::install()
{
    if (m_installed || !QCoreApplication::instance())
        return;
    QCoreApplication::instance()->installEventFilter(this);
    m_installed = true;
}

void ApplicationKeyMonitor::remove()
{
    if (!m_installed)
        return;
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_installed = false;
    // A record left over from before the removal would swallow the same key after a later install.
    m_hasTakenKey = false;
}

QWindow *ApplicationKeyMonitor::hostWindow() const
{
    return m_host ? m_host->window() : nullptr;
}

bool ApplicationKeyMonitor::isEditingText(QWindow *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return false;
    // The test by class name also covers types derived from these two, such as the text controls.
    const QQuickItem *item = quickWindow->activeFocusItem();
    return item && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"));
}

bool ApplicationKeyMonitor::hasOpenPopup(QWindow *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow || !quickWindow->contentItem())
        return false;
    // Qt Quick Controls put every open popup (Dialog, Menu, Drawer, ToolTip)
    // on the window's overlay, a sibling of the content item. Tooltips do
    // not take the keyboard, so they do not count.
    const QQuickItem *root = quickWindow->contentItem()->parentItem();
    const QList<QQuickItem *> layers
        = root ? root->childItems() : quickWindow->contentItem()->childItems();
    for (const QQuickItem *layer : layers) {
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (const QQuickItem *popupItem : layer->childItems()) {
            if (!popupItem->isVisible() || popupItem->inherits("QQuickToolTip"))
                continue;
            // The item on the overlay is only the popup's visual part; its QObject parent is the
            // object whose class tells what it is.
            const QObject *popup = popupItem->parent();
            if (popup && popup->inherits("QQuickToolTip"))
                continue;
            if (popup && popup->inherits("QQuickPopup"))
                return true;
        }
    }
    return false;
}

bool ApplicationKeyMonitor::concernsHostWindow(QObject *receiver) const
{
    // A host outside any window, or in one without the focus, leaves the key alone.
    QWindow *window = hostWindow();
    if (!window || window != QGuiApplication::focusWindow())
        return false;
    if (receiver == window)
        return true;
    if (auto *item = qobject_cast<QQuickItem *>(receiver))
        return item->window() == window;
    return false;
}

bool ApplicationKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride)
        return false;
    if (!m_handler || !concernsHostWindow(watched))
        return false;
    auto *key = static_cast<QKeyEvent *>(event);

    if (type == QEvent::ShortcutOverride) {
        // Sent to the focus object before shortcuts are looked up.
        if (!m_handler(*key))
            return false;
        key->accept();
        m_hasTakenKey = true;
        m_takenKey = key->key();
        m_takenModifiers = int(key->modifiers());
        return true;
    }

    // A key press reaches the window first, then its focus item: judge it
    // once, at the window.
    if (m_hasTakenKey) {
        // Only the window's own delivery ends the record; one to an item in the window is
        // swallowed and the record kept.
        if (key->key() == m_takenKey && int(key->modifiers()) == m_takenModifiers) {
            if (watched == hostWindow())
                m_hasTakenKey = false;
            return true;
        }
        // Another key or other modifiers, such as plain F after a taken Ctrl+F, means this is not
        // the announced press, so it is judged afresh.
        m_hasTakenKey = false;
    }
    if (watched != hostWindow())
        return false;
    return m_handler(*key);
}
