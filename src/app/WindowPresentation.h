#pragma once

#include <QObject>
#include <functional>

class QWindow;

// The steps by which the application brings one of its windows forward.
//
// Velmora lives in the tray and has no taskbar entry to bring forward
// first. A window is activated after a pause of `dockActivationDelayMs`,
// which gives the tray menu or panel that asked for it time to close first.
namespace WindowPresentation {

inline constexpr int dockActivationDelayMs = 200;
inline constexpr int fadeInDurationMs = 300;

// Runs `then` on the main thread after the activation pause, unless
// `context` is gone by then.
void afterActivationPause(QObject *context, std::function<void()> then);

// Centres the window on the screen under the pointer (else its own screen).
void centerOnScreen(QWindow *window);

// Shows the window, raises it and gives it the keyboard focus.
void makeKeyAndOrderFront(QWindow *window);

// Animates the window's opacity to 1 over `durationMs`.
void fadeIn(QWindow *window, int durationMs = fadeInDurationMs);

} // namespace WindowPresentation
