#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Tells assistive technologies which row of a list is the one the keyboard
// acts on while the list itself keeps the keyboard focus (its keys move the
// selection, so no row takes the focus). Each time `row` becomes another
// row, that row is reported as newly focused and the one before as no
// longer, on a later turn of the event loop (after the list's own focus
// change and the rows' focused states are up to date): a screen reader then
// reads the row's name and description as the selection moves, and when
// the list gets the focus. Bind `row` to the selected row while the list
// has the focus and to null otherwise; the row reports itself as focused
// through its own accessible state.
class AccessibleFocusedRow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *row READ row WRITE setRow NOTIFY rowChanged)

public:
    explicit AccessibleFocusedRow(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *row() const { return m_row; }
    void setRow(QQuickItem *row);

Q_SIGNALS:
    void rowChanged();
    // `row` was just reported as focused (also with no assistive technology
    // listening). For tests and diagnostics.
    void focusReported(QQuickItem *row);

private:
    static void reportFocusChange(QQuickItem *item);

    QPointer<QQuickItem> m_row;
};
