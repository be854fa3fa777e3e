/*
 * Brings a window forward in two steps, first through Qt and then, on X11, with a
 * _NET_ACTIVE_WINDOW message sent to the root window. It also tells whether a compositing manager
 * runs, by looking for an owner of that manager's selection. Both functions start from
 * x11Connection(), where null means there is no X11 to talk to and the X11 steps are left out.
 */
#include "WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstring>

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Creates the atom if the server lacks it, so XCB_ATOM_NONE means the request failed, not that the
// name is unknown.
xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *c, xcb_window_t window)
{
    const auto cookie = xcb_get_geometry(c, window);
    xcb_get_geometry_reply_t *reply = xcb_get_geometry_reply(c, cookie, nullptr);
    if (!reply)
        return XCB_WINDOW_NONE;
    const xcb_window_t root = reply->root;
    free(reply);
    return root;
}

} // namespace

void activateWindow(QWindow *window, quint32 eventTimestamp)
{
    if (!window)
        return;
    window->raise();
    window->requestActivate();

    xcb_connection_t *c = x11Connection();
    // Checked before winId(), which would create a native window for one that has none yet.
    if (!c || !window->isVisible())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_window_t root = rootOf(c, id);
    const xcb_atom_t activeWindow = internAtom(c, "_NET_ACTIVE_WINDOW");
    if (root == XCB_WINDOW_NONE || activeWindow == XCB_ATOM_NONE)
        return;

    xcb_client_message_event_t event;
    // Clears the unused data words too, since all 32 bytes of the event are sent.
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = id;
    event.type = activeWindow;
    event.data.data32[0] = 2; // source indication: pager
    event.data.data32[1] = eventTimestamp; // 0 is CurrentTime
    event.data.data32[2] = XCB_WINDOW_NONE;
    // With these masks the event reaches the window manager, which selects substructure
    // redirection on the root.
    xcb_send_event(c, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&event));
    // Requests wait in xcb's buffer until flushed.
    xcb_flush(c);
}

bool isCompositingManagerRunning()
{
    xcb_connection_t *c = x11Connection();
    if (!c)
        return QGuiApplication::platformName() == QLatin1String("wayland");
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S0");
    if (selection == XCB_ATOM_NONE)
        return false;
    xcb_get_selection_owner_reply_t *reply
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    // A failed request counts as no manager; free() accepts the null reply.
    const bool running = reply && reply->owner != XCB_WINDOW_NONE;
    free(reply);
    return running;
}
