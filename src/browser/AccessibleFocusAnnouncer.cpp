/*
 * Turns a change of item into a queued accessibility focus event, sent to the new item or, when
 * there is none, to the control holding the focus.
 */
#include "AccessibleFocusAnnouncer.h"

#include <QAccessible>
#include <QTimer>

void AccessibleFocusAnnouncer::setControl(QQuickItem *control)
{
    if (m_control == control)
        return;
    m_control = control;
    Q_EMIT controlChanged();
}

void AccessibleFocusAnnouncer::setItem(QQuickItem *item)
{
    if (m_item == item)
        return;
    m_item = item;
    Q_EMIT itemChanged();
    // A QPointer, since the item may be destroyed before the turn comes: wanted and m_item then
    // both read null, and the control is announced instead.
    QTimer::singleShot(0, this, [this, wanted = QPointer<QQuickItem>(item)] {
        // A later change has its own turn.
        if (m_item != wanted)
            return;
        QQuickItem *target = wanted ? wanted.data() : nullptr;
        if (!target && m_control && m_control->hasActiveFocus())
            target = m_control;
        if (!target)
            return;
        if (QAccessible::isActive()) {
            QAccessibleEvent event(target, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
        Q_EMIT announced(target);
    });
}
