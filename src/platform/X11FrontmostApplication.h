#pragma once

#include "FrontmostApplication.h"

#include <QByteArray>
#include <memory>

// The frontmost application over X11: the root window's _NET_ACTIVE_WINDOW,
// or, on a plain X11 session whose window manager does not publish it, the
// input focus walked up to a window with a WM_CLASS; then that window's
// hints matched against the desktop entries (resolveRunningApplication). On
// XWayland the active window names the application only when its client
// owns the CLIPBOARD selection, that is when the copy came from it.
//
// It keeps its own connection to the display named by DISPLAY (or
// `displayName`), opened on first use and opened again after the server
// went away. A query is a few round trips to the X server and never waits
// on another client. Main thread only.
class X11FrontmostApplication : public FrontmostApplication
{
public:
    // What the display is, which decides what names the active window.
    enum class Display {
        // The session's own X server: its window manager names the active
        // window, or where it does not, the input focus does.
        x11Session,
        // XWayland beside a Wayland compositor, whose X11 window manager
        // names an active XWayland window and names none while a native
        // Wayland window is active. The input focus is not the
        // compositor's word on that, so it is never asked.
        xwayland,
    };

    explicit X11FrontmostApplication(const DesktopEntryIndex &index, QByteArray displayName = {},
        Display display = Display::x11Session);
    ~X11FrontmostApplication() override;
    X11FrontmostApplication(const X11FrontmostApplication &) = delete;
    X11FrontmostApplication &operator=(const X11FrontmostApplication &) = delete;

    [[nodiscard]] std::optional<RunningApplicationInfo> frontmostApplication() override;
    // The active window's hints, before they are matched with an entry.
    [[nodiscard]] std::optional<FrontmostWindowInfo> frontmostWindow();
    // Whether the CLIPBOARD selection's owner now is a window of the client
    // that made `window` (false when the selection has no owner).
    [[nodiscard]] bool clipboardOwnedBy(const FrontmostWindowInfo &window);

private:
    struct Connection;
    [[nodiscard]] Connection *connection();

    const DesktopEntryIndex &m_index;
    QByteArray m_displayName;
    Display m_display;
    std::unique_ptr<Connection> m_connection;
};
