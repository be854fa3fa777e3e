/*
 * Clears Qt::WindowDoesNotAcceptFocus after the caller's flags are applied and again before each
 * show event is handled, since flags can change in between.
 */
#include "KeyableWindow.h"

KeyableWindow::KeyableWindow(QWindow *parent)
    : QQuickWindow(parent)
{
    keepAcceptingFocus();
}

KeyableWindow::KeyableWindow(const QRect &contentRect, Qt::WindowFlags flags, QWindow *parent)
    : QQuickWindow(parent)
{
    setFlags(flags);
    setGeometry(contentRect);
    keepAcceptingFocus();
}

void KeyableWindow::showEvent(QShowEvent *event)
{
    keepAcceptingFocus();
    QQuickWindow::showEvent(event);
}

void KeyableWindow::keepAcceptingFocus()
{
    // Tested first so that flags already right are not set again.
    if (flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        setFlag(Qt::WindowDoesNotAcceptFocus, false);
}
