#include "GlobalMouseDownMonitor.h"

#include <QCursor>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t *c)
{
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t(XCB_WINDOW_NONE);
}

// Selects (or with mask 0 deselects) raw button presses of every master
// device on the root window.
bool selectRawButtonPresses(xcb_connection_t *c, uint32_t mask)
{
    struct
    {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } eventMask { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, mask };
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_input_xi_select_events_checked(c, rootWindow(c), 1, &eventMask.head));
    const bool selected = error == nullptr;
    free(error);
    return selected;
}

} // namespace

GlobalMouseDownMonitor::GlobalMouseDownMonitor(Handler handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
{
}

GlobalMouseDownMonitor::~GlobalMouseDownMonitor()
{
    stop();
}

bool GlobalMouseDownMonitor::start()
{
    if (m_running)
        return true;
    xcb_connection_t *c = x11Connection();
    if (!c)
        return false;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(c, &xcb_input_id);
    if (!extension || !extension->present)
        return false;
    m_xinputOpcode = extension->major_opcode;
    // Raw events need XInput 2; Qt has already agreed a version 2 with the
    // server on this connection (asking again for a lower one is an error).
    if (!selectRawButtonPresses(c, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS))
        return false;
    qApp->installNativeEventFilter(this);
    m_running = true;
    return true;
}

void GlobalMouseDownMonitor::stop()
{
    if (!m_running)
        return;
    m_running = false;
    if (qApp)
        qApp->removeNativeEventFilter(this);
    if (xcb_connection_t *c = x11Connection())
        (void)selectRawButtonPresses(c, 0);
}

bool GlobalMouseDownMonitor::nativeEventFilter(
    const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_running || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
        return false;
    const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
    if (generic->extension != m_xinputOpcode || generic->event_type != XCB_INPUT_RAW_BUTTON_PRESS)
        return false;
    const auto *press = static_cast<const xcb_input_raw_button_press_event_t *>(message);
    const int button = static_cast<int>(press->detail);
    if ((button == 1 || button == 3) && m_handler) {
        // The handler may stop or delete this monitor.
        const Handler handler = m_handler;
        handler(button, QCursor::pos());
    }
    // Raw events are ours alone; Qt has no use for them.
    return true;
}
