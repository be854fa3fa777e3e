/*
 * Sorts a container's child items by position and restacks them to match. Setting a container or
 * changing its children runs track(), which watches each child's x and y; this and later moves go
 * through schedule(), which queues one apply().
 */
#include "AccessibleReadingOrder.h"

#include <QMetaObject>

#include <algorithm>

AccessibleReadingOrder::AccessibleReadingOrder(QObject *parent)
    : QObject(parent)
{
}

void AccessibleReadingOrder::setContainer(QQuickItem *container)
{
    if (m_container == container)
        return;
    if (m_container)
        disconnect(m_container, nullptr, this, nullptr);
    m_container = container;
    if (m_container) {
        connect(m_container, &QQuickItem::childrenChanged, this, &AccessibleReadingOrder::track);
        track();
    }
    Q_EMIT containerChanged();
}

void AccessibleReadingOrder::track()
{
    if (!m_container)
        return;
    // A delegate moves when entries are added or removed above it.
    for (QQuickItem *child : m_container->childItems()) {
        // track() runs again at each childrenChanged; UniqueConnection keeps children already
        // watched from being connected twice.
        connect(child, &QQuickItem::xChanged, this, &AccessibleReadingOrder::schedule,
            Qt::UniqueConnection);
        connect(child, &QQuickItem::yChanged, this, &AccessibleReadingOrder::schedule,
            Qt::UniqueConnection);
    }
    schedule();
}

void AccessibleReadingOrder::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before apply(), so a move during the pass can queue another.
            m_scheduled = false;
            apply();
        },
        Qt::QueuedConnection);
}

void AccessibleReadingOrder::apply()
{
    if (!m_container)
        return;
    const QList<QQuickItem *> children = m_container->childItems();
    QList<QQuickItem *> sorted = children;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QQuickItem *a, const QQuickItem *b) {
        if (a->y() != b->y())
            return a->y() < b->y();
        return a->x() < b->x();
    });
    if (sorted == children)
        return;
    // The first item stays as anchor: C, A, B with sorted order A, B, C becomes A, B, C once C
    // goes after B.
    for (qsizetype i = 1; i < sorted.size(); ++i)
        sorted.at(i)->stackAfter(sorted.at(i - 1));
}
