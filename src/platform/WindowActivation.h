#pragma once

#include <QtGlobal>

class QWindow;

// Brings a window of ours to the front with the keyboard focus.
//
// A plain activation request is refused by window managers with
// focus-stealing prevention whenever the request is not backed by recent user
// input in that window. The windows of an accessory application are opened
// from the tray, a global shortcut or another window, so the request is made
// the way a task switcher makes it (_NET_ACTIVE_WINDOW, source "pager"), with
// the time of the event that caused it when the caller knows one.
//
// Elsewhere (Wayland, offscreen) the window is raised and asked for focus.
void activateWindow(QWindow *window, quint32 eventTimestamp = 0);

// Whether a compositing manager runs, so windows can have transparent,
// rounded edges. Without one (or off X11) a transparent window shows black
// corners, and windows are drawn square.
[[nodiscard]] bool isCompositingManagerRunning();
