#pragma once

#include <QObject>
#include <functional>

class QWindow;

// The steps by which the application brings one of its windows forward.
//
// Velmora lives in the tray and has no taskbar entry to bring forward
// first. A window is activated after a pause, which gives the tray menu or
// panel that asked for it time to close first.
namespace WindowPresentation {

// How long the presentation steps take. One set for the whole process;
// tests shorten them so they need not sit them out.
struct Timings
{
    int activationPauseMs = 200;
    // Settings, onboarding and the expanded window.
    int fadeInMs = 300;
    // The compact panel.
    int panelFadeInMs = 400;
    // How long the clipboard must have been quiet before the compact panel's
    // scene is prepared.
    int scenePreparationDelayMs = 1000;
};

const Timings &timings();
void setTimings(const Timings &timings);

// Runs `then` on the main thread after the activation pause, unless
// `context` is gone by then.
void afterActivationPause(QObject *context, std::function<void()> then);

// Centres the window on the screen under the pointer (else its own screen).
void centerOnScreen(QWindow *window);

// Shows the window, raises it and gives it the keyboard focus.
void makeKeyAndOrderFront(QWindow *window);

// Animates the window's opacity to 1 over the fade-in time.
void fadeIn(QWindow *window);

} // namespace WindowPresentation
