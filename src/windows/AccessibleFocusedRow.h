#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Tells assistive technologies which row of a list or menu is the one the
// keyboard acts on while the keyboard focus itself stays elsewhere (a
// disabled menu item cannot take it). Each time `row` becomes another row,
// that row is announced as taking the focus, on a later turn of the event
// loop (after the real focus has settled): a screen reader reads its name,
// role and state then. Bind `row` to that row while it is the current one
// and to null otherwise.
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
    static void reportFocus(QQuickItem *item);

    QPointer<QQuickItem> m_row;
};
