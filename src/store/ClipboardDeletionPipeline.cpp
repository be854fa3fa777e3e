/*
 * Deletes history entries together with their image files. Both public entry points share one
 * sequence and differ only in the delete step they pass in: one works on a context, the other on
 * the cleanup store. The sequence collects the image paths, deletes and saves, and removes the
 * files only once the save succeeded.
 */
#include "ClipboardDeletionPipeline.h"

#include "ClipboardCleanupStore.h"
#include "ClipboardItemEntity.h"
#include "ImageStorage.h"
#include "Logging.h"
#include "persistence/ModelContext.h"

#include <QSet>
#include <functional>

namespace {

using DeleteStep = std::function<std::optional<StoreError>()>;

// `deleteAndSave` must report an error only when the entries are still there, because the image
// files are then kept. An empty list returns a default result without running the step or saving.
ClipboardDeletionResult runPipeline(const QList<ClipboardItemEntity *> &items,
    const DeleteStep &deleteAndSave, ImageStorage &imageStorage)
{
    ClipboardDeletionResult result;
    if (items.isEmpty())
        return result;

    // Read before deleting, while the entries can still be read.
    const QStringList imagePaths = collectImagePaths(items);
    result.requestedItemCount = items.size();

    if (const std::optional<StoreError> error = deleteAndSave()) {
        const QString description = error->localizedDescription();
        qCCritical(deletionPipelineLogger()).noquote()
            << QStringLiteral("Failed to persist deletions: %1").arg(description);
        result.didPersist = false;
        result.persistenceErrorDescription = description;
        return result;
    }

    const ImageFileRemovalResult removal = imageStorage.removeImageFiles(imagePaths);
    // The save covers the whole list, so every entry counts as deleted, even if a file could not
    // be removed. Three image entries, two of them sharing a path, count as 3 entries but hand
    // over 2 paths.
    result.deletedItemCount = items.size();
    result.deletedImageFileCount = removal.removedCount;
    result.failedImagePaths = removal.failedPaths();
    return result;
}

} // namespace

const QLoggingCategory &deletionPipelineLogger()
{
    return velmoraLog("ClipboardDeletionPipeline");
}

ClipboardDeletionResult deleteItemsAndAssets(
    const QList<ClipboardItemEntity *> &items, ModelContext &context, ImageStorage &imageStorage)
{
    return runPipeline(
        items, [&] { return deleteItemsFromContext(items, context); }, imageStorage);
}

ClipboardDeletionResult deleteItemsAndAssetsViaStore(const QList<ClipboardItemEntity *> &items,
    ClipboardCleanupStore &store, ImageStorage &imageStorage)
{
    // The lambda captures by reference; it runs before runPipeline returns, while the arguments
    // are still alive.
    return runPipeline(
        items, [&] { return store.deleteItems(items); }, imageStorage);
}

QStringList collectImagePaths(const QList<ClipboardItemEntity *> &items)
{
    QStringList paths;
    QSet<QString> seen;
    for (const ClipboardItemEntity *item : items) {
        if (item->type() != QLatin1String("image"))
            continue;
        const std::optional<QString> path = item->originalImagePath();
        // Entries can share a path; passing it once keeps the file from being removed, and
        // counted, twice.
        if (!path || path->isEmpty() || seen.contains(*path))
            continue;
        seen.insert(*path);
        paths.append(*path);
    }
    return paths;
}

std::optional<StoreError> deleteItemsFromContext(
    const QList<ClipboardItemEntity *> &items, ModelContext &context)
{
    // Records just the removals made inside the lambda, so a failed save can take back these and
    // nothing else.
    const ModelContext::ChangeRecord removals = context.recordChanges([&] {
        for (ClipboardItemEntity *item : items)
            context.remove(item);
    });
    if (std::optional<StoreError> error = context.save()) {
        // Copies still waiting for a save (a full disk) share the context:
        // they stay pending, to be retried and counted at quit.
        context.takeBack(removals);
        return error;
    }
    return std::nullopt;
}
