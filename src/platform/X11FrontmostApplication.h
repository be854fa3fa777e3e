#pragma once

#include "FrontmostApplication.h"

#include <QByteArray>
#include <memory>

// The frontmost application over X11: the root window's _NET_ACTIVE_WINDOW,
// or, when the window manager does not publish it, the input focus walked up
// to a window with a WM_CLASS; then that window's hints matched against the
// desktop entries (resolveRunningApplication).
//
// It keeps its own connection to the display named by DISPLAY (or
// `displayName`), opened on first use and opened again after the server
// went away. A query is a few round trips to the X server and never waits
// on another client. Main thread only.
class X11FrontmostApplication : public FrontmostApplication
{
public:
    explicit X11FrontmostApplication(const DesktopEntryIndex &index, QByteArray displayName = {});
    ~X11FrontmostApplication() override;
    X11FrontmostApplication(const X11FrontmostApplication &) = delete;
    X11FrontmostApplication &operator=(const X11FrontmostApplication &) = delete;

    [[nodiscard]] std::optional<RunningApplicationInfo> frontmostApplication() override;
    // The focused window's hints, before they are matched with an entry.
    [[nodiscard]] std::optional<FrontmostWindowInfo> frontmostWindow();

private:
    struct Connection;
    [[nodiscard]] Connection *connection();

    const DesktopEntryIndex &m_index;
    QByteArray m_displayName;
    std::unique_ptr<Connection> m_connection;
};
