/*
 * Keeps the window focusable by clearing the refusing flag at construction and at each show,
 * offers an Escape press to the normal event path before the exit handler, and reports a close
 * only after it was accepted.
 */
#include "KeyableWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>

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
    if (flags().testFlag(Qt::WindowDoesNotAcceptFocus))
        setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

bool KeyableWindow::event(QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_exitCommandHandler)
        return QQuickWindow::event(event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool isEscape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    // Nothing can take the key when nothing has the focus.
    key->setAccepted(false);
    // The normal delivery runs first, so an item that accepts Escape keeps it and the handler
    // stays out.
    const bool handled = QQuickWindow::event(event);
    if (!isEscape || (handled && key->isAccepted()))
        return handled;
    key->accept();
    // The handler may close and release this window.
    const auto handler = m_exitCommandHandler;
    // Runs from the local copy, and nothing after it touches a member, so the window may already
    // be gone.
    handler();
    return true;
}

void KeyableWindow::closeEvent(QCloseEvent *event)
{
    QQuickWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT willClose();
}
