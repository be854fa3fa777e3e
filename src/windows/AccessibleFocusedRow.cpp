#include "AccessibleFocusedRow.h"

#include <QAccessible>
#include <QTimer>

AccessibleFocusedRow::AccessibleFocusedRow(QObject *parent)
    : QObject(parent)
{
}

void AccessibleFocusedRow::setRow(QQuickItem *row)
{
    if (m_row == row)
        return;
    const QPointer<QQuickItem> previous = m_row;
    m_row = row;
    const QPointer<QQuickItem> current = row;
    QTimer::singleShot(0, this, [this, previous, current] {
        if (previous)
            reportFocusChange(previous);
        if (current) {
            reportFocusChange(current);
            Q_EMIT focusReported(current);
        }
    });
    Q_EMIT rowChanged();
}

void AccessibleFocusedRow::reportFocusChange(QQuickItem *item)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    changed.focused = true;
    QAccessibleStateChangeEvent event(item, changed);
    QAccessible::updateAccessibility(&event);
}
