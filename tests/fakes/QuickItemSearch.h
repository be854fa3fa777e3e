#pragma once

#include <QQuickItem>
#include <QString>

// The first item named `name` in the visual tree below `item` (included).
// Delegates of views and repeaters have no object parent, so findChild()
// does not see them.
inline QQuickItem *findQuickItem(QQuickItem *item, const QString &name)
{
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findQuickItem(child, name))
            return found;
    }
    return nullptr;
}
