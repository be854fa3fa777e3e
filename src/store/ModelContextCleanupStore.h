#pragma once

#include "ClipboardCleanupStore.h"
#include "persistence/Predicate.h"

class ModelContainer;

// The expiry's store over the container's main context, the context the
// history service works in. Main thread.
class ModelContextCleanupStore final : public ClipboardCleanupStore
{
public:
    explicit ModelContextCleanupStore(ModelContainer &modelContainer);

    // Entries with `timestamp` strictly before `cutoff` and `isBookmarked`
    // false. Evaluated by the store, so only expired entries are loaded.
    [[nodiscard]] static Predicate expiredItemsPredicate(const QDateTime &cutoff);

    [[nodiscard]] StoreResult<QList<ClipboardItemEntity *>> fetchExpiredItems(
        const QDateTime &cutoff) override;
    std::optional<StoreError> deleteItems(const QList<ClipboardItemEntity *> &items) override;

private:
    ModelContainer &m_modelContainer;
};
