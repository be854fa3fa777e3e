/*
 * Passes image, tool tip, menu and visibility on to one QSystemTrayIcon and turns its activations
 * into left or right clicks. A right click is only reported here; whoever receives it may call
 * openMenu, which does nothing if the menu is already up. The item's rectangle comes from Qt, and
 * on X11 its position is corrected by asking the server, which also decides where openMenu places
 * the menu.
 */
#include "StatusBarSystemTray.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The XEmbed icon's window is reparented into the tray, so Qt does not know
// where it is on screen (it answers with the origin). The X server does.
QRect xembedIconGeometry(const QRect &qtGeometry)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Listing the top-level widgets needs a QApplication, so with a plain QGuiApplication or no
    // X11 connection Qt's answer stands.
    if (!x11 || !x11->connection() || !qobject_cast<QApplication *>(qGuiApp))
        return qtGeometry;
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        // The icon's window is a private class of Qt, so it can only be recognised by its class
        // name.
        if (!widget->inherits("QSystemTrayIconSys") || !widget->isVisible())
            continue;
        xcb_connection_t *connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(connection,
            xcb_translate_coordinates(connection, xcb_window_t(widget->winId()), root, 0, 0),
            nullptr);
        if (!reply)
            return qtGeometry;
        // The server counts in device pixels, Qt in scaled ones: at ratio 2, an x of 2400 becomes
        // 1200. The widget's size is already scaled.
        const qreal ratio = widget->devicePixelRatioF();
        const QPoint origin(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio));
        // xcb allocates the reply with malloc and leaves freeing it to the caller.
        std::free(reply);
        return QRect(origin, widget->size());
    }
    return qtGeometry;
}

} // namespace

StatusBarSystemTray::StatusBarSystemTray(QObject *parent)
    : StatusBarTray(parent)
{
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this,
        [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
            // The second click of a double click is a click of its own.
            case QSystemTrayIcon::DoubleClick:
                Q_EMIT clicked(Click::Left);
                break;
            case QSystemTrayIcon::Context:
                Q_EMIT clicked(Click::Right);
                break;
            case QSystemTrayIcon::MiddleClick:
            case QSystemTrayIcon::Unknown:
                break;
            }
        });
}

bool StatusBarSystemTray::isSystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void StatusBarSystemTray::setIcon(const QIcon &icon)
{
    m_trayIcon.setIcon(icon);
}

QIcon StatusBarSystemTray::icon() const
{
    return m_trayIcon.icon();
}

void StatusBarSystemTray::setToolTip(const QString &toolTip)
{
    m_trayIcon.setToolTip(toolTip);
}

void StatusBarSystemTray::setMenu(QMenu *menu)
{
    m_trayIcon.setContextMenu(menu);
}

void StatusBarSystemTray::openMenu(QMenu *menu)
{
    if (!menu || menu->isVisible())
        return;
    const QRect item = geometry();
    // An item at (100, 0) of 22 by 22 opens the menu at (100, 21); without a known rectangle the
    // pointer's position stands in.
    menu->popup(item.isEmpty() ? QCursor::pos() : item.bottomLeft());
}

void StatusBarSystemTray::show()
{
    m_trayIcon.show();
}

QRect StatusBarSystemTray::geometry() const
{
    const QRect geometry = m_trayIcon.geometry();
    // An empty rectangle stays empty, which openMenu relies on to fall back to the pointer.
    if (geometry.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return geometry;
    return xembedIconGeometry(geometry);
}
