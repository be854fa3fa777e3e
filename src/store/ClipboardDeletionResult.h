#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a deletion of history entries did. Callers decide what to show: the
// views alert when `didPersist` is false, the daily expiry logs.
struct ClipboardDeletionResult
{
    // Entries passed in.
    qint64 requestedItemCount = 0;
    // Entries deleted and saved: all of them on success, 0 when the save failed.
    qint64 deletedItemCount = 0;
    // Image files removed, files that were already absent included.
    qint64 deletedImageFileCount = 0;
    // Image paths whose file could not be removed, in the order tried.
    QStringList failedImagePaths {};
    // True when the store was saved (also for an empty request).
    bool didPersist = true;
    // The save error's description; absent unless the save failed.
    std::optional<QString> persistenceErrorDescription {};

    bool operator==(const ClipboardDeletionResult &) const = default;
};
