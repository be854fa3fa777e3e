#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Tells assistive technologies where the keys act while the keyboard focus
// itself stays elsewhere: on `control`, a picker whose open list the arrows
// move through, or on nothing that can take it (a disabled menu item). Each
// time `item` becomes another item, a focus event is sent for it, so a
// screen reader reads it out (a change of the focused state alone never
// reaches the accessibility bus); when `item` becomes null (the list closed)
// and `control` still has the keyboard focus, one is sent for `control`, so
// the reader is back on it. The events are sent on a later turn of the event
// loop, once the item's own state is up to date, and only while
// accessibility is active.
class AccessibleFocusAnnouncer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *control READ control WRITE setControl NOTIFY controlChanged)
    Q_PROPERTY(QQuickItem *item READ item WRITE setItem NOTIFY itemChanged)

public:
    using QObject::QObject;

    [[nodiscard]] QQuickItem *control() const { return m_control; }
    void setControl(QQuickItem *control);
    [[nodiscard]] QQuickItem *item() const { return m_item; }
    void setItem(QQuickItem *item);

Q_SIGNALS:
    void controlChanged();
    void itemChanged();
    // A focus event was due for `item` (also with no assistive technology
    // listening). For tests.
    void announced(QQuickItem *item);

private:
    QPointer<QQuickItem> m_control;
    QPointer<QQuickItem> m_item;
};
