#pragma once

// Header-only: it needs the store library, which only store-level tests link.
#include "ClipboardCleanupStore.h"

#include <QDateTime>
#include <QList>
#include <optional>

// A cleanup store that answers with what the test set up and records what it
// was asked. The entries it hands out belong to the test.
class FakeClipboardCleanupStore : public ClipboardCleanupStore
{
public:
    // Answer of every fetch, unless `fetchError` is set.
    QList<ClipboardItemEntity *> expiredItems;
    std::optional<StoreError> fetchError;
    // Returned by every deleteItems (after recording the call).
    std::optional<StoreError> deleteError;

    QList<QDateTime> fetchCutoffs;
    QList<QList<ClipboardItemEntity *>> deleteCalls;

    StoreResult<QList<ClipboardItemEntity *>> fetchExpiredItems(const QDateTime &cutoff) override
    {
        fetchCutoffs.append(cutoff);
        if (fetchError)
            return *fetchError;
        return expiredItems;
    }

    std::optional<StoreError> deleteItems(const QList<ClipboardItemEntity *> &items) override
    {
        deleteCalls.append(items);
        return deleteError;
    }
};
