#pragma once

#include "persistence/StoreError.h"

#include <QDateTime>
#include <QList>
#include <optional>

class ClipboardItemEntity;

// Where the daily expiry finds and deletes expired entries. Main thread.
class ClipboardCleanupStore
{
public:
    virtual ~ClipboardCleanupStore() = default;

    // The entries captured before `cutoff` that are not bookmarked.
    [[nodiscard]] virtual StoreResult<QList<ClipboardItemEntity *>> fetchExpiredItems(
        const QDateTime &cutoff)
        = 0;

    // Deletes the entries and saves. When the save fails the deletions are
    // undone before the error is returned, so the entries are still there.
    virtual std::optional<StoreError> deleteItems(const QList<ClipboardItemEntity *> &items) = 0;
};
