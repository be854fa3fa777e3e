#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// Keeps the children of `container` in the order they are read on screen:
// top to bottom, then left to right. A list or grid view builds and reuses
// its delegates as entries arrive and as it scrolls, and each new delegate
// goes after the others in the item tree; a screen reader reads children in
// tree order, so without this a history would be read in the order its rows
// happened to be built (oldest first after a few copies). Reordering is
// done once per turn of the event loop, however many children moved.
class AccessibleReadingOrder : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *container READ container WRITE setContainer NOTIFY containerChanged)

public:
    explicit AccessibleReadingOrder(QObject *parent = nullptr);

    [[nodiscard]] QQuickItem *container() const { return m_container; }
    void setContainer(QQuickItem *container);

    // Puts the children in reading order now (tests).
    void apply();

Q_SIGNALS:
    void containerChanged();

private Q_SLOTS:
    void schedule();
    void track();

private:
    QPointer<QQuickItem> m_container;
    bool m_scheduled = false;
};
