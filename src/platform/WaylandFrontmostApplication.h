#pragma once

#include "FrontmostApplication.h"
#include "X11FrontmostApplication.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The frontmost application on a Wayland session. While a window of this
// program (an X11 window under XWayland) has the focus it is this
// application. Otherwise:
// - the activated toplevel of the compositor's foreign-toplevel list
//   (wlr-foreign-toplevel-management), which names XWayland windows by
//   their class as well;
// - where that is not offered (KWin, GNOME): an active XWayland window is
//   named by its X11 side, as on an X11 session (X11FrontmostApplication
//   on the XWayland display), when its client owns the X11 clipboard (else
//   the copy came from a native window, and none is named), and a native
//   window by the active window of
//   KWin's window management (org_kde_plasma_window_management, which KWin
//   offers only to programs whose installed desktop entry lists it in
//   X-KDE-Wayland-Interfaces): its app_id read as a desktop-file ID, and
//   KWin's process ID matched against the entries' programs
//   (resolveRunningApplication). Without it (GNOME) native windows name no
//   application.
//
// It keeps its own connection to the compositor; the toplevels' news is
// taken in on the main thread as it comes, and once more, without waiting,
// at each query. Main thread only.
class WaylandFrontmostApplication : public FrontmostApplication
{
public:
    // `displayName`: the compositor's (empty: $WAYLAND_DISPLAY);
    // `xwaylandDisplay`: its XWayland display (empty: $DISPLAY).
    explicit WaylandFrontmostApplication(const DesktopEntryIndex &index,
        const QByteArray &displayName = {}, const QByteArray &xwaylandDisplay = {});
    ~WaylandFrontmostApplication() override;
    WaylandFrontmostApplication(const WaylandFrontmostApplication &) = delete;
    WaylandFrontmostApplication &operator=(const WaylandFrontmostApplication &) = delete;

    // Whether the compositor lists its toplevels.
    [[nodiscard]] bool isConnected() const;
    // Whether they come from KWin's window management.
    [[nodiscard]] bool usesPlasmaWindowManagement() const;

    [[nodiscard]] std::optional<RunningApplicationInfo> frontmostApplication() override;
    // The app_id of the activated toplevel, if any.
    [[nodiscard]] std::optional<QString> activatedAppId();

    struct ActivatedWindow
    {
        QString appId;
        quint32 pid = 0; // 0: not told
    };
    // The activated toplevel, if any.
    [[nodiscard]] std::optional<ActivatedWindow> activatedWindow();

private:
    struct Connection;
    const DesktopEntryIndex &m_index;
    std::unique_ptr<Connection> m_connection;
    X11FrontmostApplication m_xwayland;
};
