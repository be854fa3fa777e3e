/*
 * Finds the entries that have passed a cutoff without being bookmarked and deletes the entries it
 * is handed, both through the container's main context, which is asked for again on each call.
 */
#include "ModelContextCleanupStore.h"

#include "ClipboardDeletionPipeline.h"
#include "ClipboardItemEntity.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

// Only a reference is kept, so the container must outlive this store.
ModelContextCleanupStore::ModelContextCleanupStore(ModelContainer &modelContainer)
    : m_modelContainer(modelContainer)
{
}

Predicate ModelContextCleanupStore::expiredItemsPredicate(const QDateTime &cutoff)
{
    return Predicate::less(QStringLiteral("timestamp"), cutoff)
        && !Predicate::isTrue(QStringLiteral("isBookmarked"));
}

StoreResult<QList<ClipboardItemEntity *>> ModelContextCleanupStore::fetchExpiredItems(
    const QDateTime &cutoff)
{
    return m_modelContainer.mainContext().fetch(
        FetchDescriptor<ClipboardItemEntity>(expiredItemsPredicate(cutoff)));
}

std::optional<StoreError> ModelContextCleanupStore::deleteItems(
    const QList<ClipboardItemEntity *> &items)
{
    return deleteItemsFromContext(items, m_modelContainer.mainContext());
}
