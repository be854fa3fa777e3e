#pragma once

#include "ClipboardFilter.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

class ClipboardItemEntity;

// A pending request to clear one filter's history, held by a history window
// while it asks the user to confirm: the filter (a type or an application),
// how many entries clearing deletes and which ones, counted when the request
// was made, and the application's display name for an application filter.
//
// The ids are what confirming deletes: entries that arrive while the alert
// is open are not part of the request, and a counted entry that has been
// bookmarked or deleted meanwhile is left alone.
//
// A value; QML reads the properties (a window keeps it in a `var`).
class FilterHistoryClearRequest
{
    Q_GADGET
    Q_PROPERTY(ClipboardFilter filter MEMBER filter)
    Q_PROPERTY(QString filterId READ filterId)
    Q_PROPERTY(int itemCount MEMBER itemCount)
    Q_PROPERTY(QString appDisplayName MEMBER appDisplayName)
    // False for the empty request (nothing to clear, no alert).
    Q_PROPERTY(bool isValid READ isValid)
    Q_PROPERTY(QString filterHistoryClearTitle READ filterHistoryClearTitle)
    Q_PROPERTY(QString filterHistoryClearMessage READ filterHistoryClearMessage)

public:
    ClipboardFilter filter;
    int itemCount = 0;
    QString appDisplayName;
    // The entries counted in itemCount, in the order they were listed.
    QList<QUuid> itemIds;

    // The request for clearing `filter` over `items` (a window's complete
    // list): its clearable entries, counted and named by id.
    [[nodiscard]] static FilterHistoryClearRequest make(const ClipboardFilter &filter,
        const QList<ClipboardItemEntity *> &items, const QString &appDisplayName = {});

    [[nodiscard]] QString filterId() const { return filter.id(); }
    [[nodiscard]] bool isValid() const { return itemCount > 0; }

    // The alert's title by the filter ("" for all entries and bookmarked).
    [[nodiscard]] QString filterHistoryClearTitle() const;
    // The alert's message by the filter, naming the count (and the
    // application); "" for all entries and bookmarked.
    [[nodiscard]] QString filterHistoryClearMessage() const;
};

Q_DECLARE_METATYPE(FilterHistoryClearRequest)
