#pragma once

#include <QString>
#include <optional>

class DesktopEntryIndex;

// The frontmost running application, as the workspace reports it.
struct RunningApplicationInfo
{
    std::optional<QString> bundleIdentifier; // desktop-file ID, or the window's class name
    std::optional<QString> localizedName;
    std::optional<QString> bundlePath; // the desktop file, else the program file
};

// What the window system says about the window that has the focus.
struct FrontmostWindowInfo
{
    quint32 window = 0;
    QString wmClassInstance; // WM_CLASS, first string
    QString wmClassName; // WM_CLASS, second string
    QString gtkApplicationId; // _GTK_APPLICATION_ID
    QString kdeDesktopFile; // _KDE_NET_WM_DESKTOP_FILE
    QString executablePath; // /proc/<_NET_WM_PID>/exe, for a client on this machine
    bool ownProcess = false; // the window belongs to this program
};

// Which application is frontmost now. Main thread only.
class FrontmostApplication
{
public:
    virtual ~FrontmostApplication() = default;
    // None when no window has the focus (or there is no window system).
    [[nodiscard]] virtual std::optional<RunningApplicationInfo> frontmostApplication() = 0;

    // The query that suits the session (Wayland or X11) over the system
    // index, created on first use.
    static FrontmostApplication &system();
};

// Names the application a window belongs to, trying in turn: our own
// process; the application ID that GTK and KDE put on their windows; the
// window class against each entry's StartupWMClass, then against the
// desktop-file ID (whole, or its last dotted part, ignoring case); the
// window's program against each entry's Exec. With no entry found, the
// window's class name stands in as the identifier and the name.
[[nodiscard]] RunningApplicationInfo resolveRunningApplication(
    const FrontmostWindowInfo &window, const DesktopEntryIndex &index);
