/*
 * Brings a window forward in small independent steps whose durations come from one process-wide
 * set. Each step reads its duration when it is called, so a changed timing affects only later
 * pauses and fades. The steps that take a window do nothing for null.
 */
#include "WindowPresentation.h"

#include "WindowActivation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace WindowPresentation {

namespace {
Timings currentTimings;
}

const Timings &timings()
{
    return currentTimings;
}

void setTimings(const Timings &timings)
{
    currentTimings = timings;
}

void afterActivationPause(QObject *context, std::function<void()> then)
{
    QTimer::singleShot(currentTimings.activationPauseMs, context, std::move(then));
}

void centerOnScreen(QWindow *window)
{
    if (!window)
        return;
    // Null when the pointer lies on no screen, hence the two fallbacks.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame = window->geometry();
    frame.moveCenter(available.center());
    // Never place the title bar above the visible area.
    frame.moveTop(qMax(frame.top(), available.top()));
    // A window wider than the area overflows to the right only: 1000 wide centred in 0 to 799
    // gives left -100, raised to 0.
    frame.moveLeft(qMax(frame.left(), available.left()));
    window->setScreen(screen);
    window->setPosition(frame.topLeft());
}

void makeKeyAndOrderFront(QWindow *window)
{
    if (!window)
        return;
    if (!window->isVisible())
        window->show();
    activateWindow(window);
}

void fadeIn(QWindow *window)
{
    if (!window)
        return;
    // The window is the parent, so closing it by deletion in mid-fade also ends the animation.
    auto *animation = new QPropertyAnimation(window, "opacity", window);
    animation->setDuration(currentTimings.fadeInMs);
    // Starting from the present opacity means a window already at 1 shows no fade.
    animation->setStartValue(window->opacity());
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace WindowPresentation
