#pragma once

#include "ClipboardDeletionResult.h"
#include "persistence/StoreError.h"

#include <QList>
#include <QLoggingCategory>
#include <QStringList>
#include <optional>

class ClipboardCleanupStore;
class ClipboardItemEntity;
class ImageStorage;
class ModelContext;

// Every deletion of history entries goes through here. The entries are
// deleted and saved first; only after the save succeeded are their image
// files removed, so a failed save never leaves an entry pointing at a file
// that is gone. Nothing throws; the result says what happened. Main thread.

// Deletes `items` from `context` (where they live) and removes their image files.
[[nodiscard]] ClipboardDeletionResult deleteItemsAndAssets(
    const QList<ClipboardItemEntity *> &items, ModelContext &context, ImageStorage &imageStorage);

// The same, with the deletion done by the expiry's store.
[[nodiscard]] ClipboardDeletionResult deleteItemsAndAssetsViaStore(
    const QList<ClipboardItemEntity *> &items, ClipboardCleanupStore &store,
    ImageStorage &imageStorage);

// The non-empty image paths of the image entries, each once, in first-seen order.
[[nodiscard]] QStringList collectImagePaths(const QList<ClipboardItemEntity *> &items);

// Deletes each entry in order and saves once. When the save fails these
// deletions are taken back (the entries stay) and the error is returned;
// every other unsaved change in the context stays pending.
std::optional<StoreError> deleteItemsFromContext(
    const QList<ClipboardItemEntity *> &items, ModelContext &context);

// "<bundle id>.ClipboardDeletionPipeline".
[[nodiscard]] const QLoggingCategory &deletionPipelineLogger();
