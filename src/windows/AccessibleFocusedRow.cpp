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
    m_row = row;
    const QPointer<QQuickItem> current = row;
    QTimer::singleShot(0, this, [this, current] {
        if (current && current == m_row) {
            reportFocus(current);
            Q_EMIT focusReported(current);
        }
    });
    Q_EMIT rowChanged();
}

void AccessibleFocusedRow::reportFocus(QQuickItem *item)
{
    if (!QAccessible::isActive())
        return;
    // A focus event is what the accessibility bus passes on (a state change
    // of the focused flag alone is dropped there); the bridge tells the
    // object focused before that it no longer is.
    QAccessibleEvent event(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}
