#pragma once

#include "FrontmostApplication.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// The frontmost application on a Wayland session: the activated toplevel of
// the compositor's foreign-toplevel list (wlr-foreign-toplevel-management),
// or where that is not offered, the active window of KWin's window
// management (org_kde_plasma_window_management, which KWin offers only to
// programs whose installed desktop entry lists it in
// X-KDE-Wayland-Interfaces); its app_id read as a desktop-file ID, and
// KWin's process ID matched against the entries' programs
// (resolveRunningApplication). While a window of this program has the focus
// it is this application, whatever the compositor calls its XWayland
// window. Without either protocol (GNOME) there is no other frontmost
// application.
//
// It keeps its own connection to the compositor; the toplevels' news is
// taken in on the main thread as it comes, and once more, without waiting,
// at each query. Main thread only.
class WaylandFrontmostApplication : public FrontmostApplication
{
public:
    explicit WaylandFrontmostApplication(
        const DesktopEntryIndex &index, const QByteArray &displayName = {});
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
};
