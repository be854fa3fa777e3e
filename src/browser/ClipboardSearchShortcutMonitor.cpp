/*
 * Turns Ctrl+F into a deferred focus request: the key monitor passes each key event it offers to
 * handleSearchShortcut, whose result says whether the key is consumed.
 */
#include "ClipboardSearchShortcutMonitor.h"

#include "ApplicationKeyMonitor.h"

#include <QKeyEvent>
#include <QTimer>

ClipboardSearchShortcutMonitor::ClipboardSearchShortcutMonitor(QQuickItem *parent)
    : QQuickItem(parent)
    , m_monitor(std::make_unique<ApplicationKeyMonitor>(
          this, [this](const QKeyEvent &event) { return handleSearchShortcut(event); }))
{
    setFlag(ItemHasContents, false);
    setAcceptedMouseButtons(Qt::NoButton);
}

ClipboardSearchShortcutMonitor::~ClipboardSearchShortcutMonitor()
{
    // The monitor's callback captures this item, so it is removed before any member goes.
    m_monitor->remove();
}

bool ClipboardSearchShortcutMonitor::handleSearchShortcut(const QKeyEvent &event)
{
    // Other modifier bits, such as the keypad's, are masked out so that they cannot spoil the
    // exact comparison below.
    const Qt::KeyboardModifiers modifiers = event.modifiers()
        & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (event.key() != Qt::Key_F || modifiers != Qt::ControlModifier)
        return false;
    // The focus changes after the key event has been dealt with, not inside
    // its delivery.
    QTimer::singleShot(0, this, &ClipboardSearchShortcutMonitor::focusRequested);
    return true;
}
