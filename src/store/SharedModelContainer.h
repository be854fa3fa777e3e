#pragma once

#include "persistence/ModelContainer.h"

#include <QLoggingCategory>
#include <QString>
#include <memory>

// The history store's schema: ClipboardItemEntity and SourceAppInfoEntity,
// version 1.0.0.
[[nodiscard]] const Schema &historySchema();

// The data folder: $XDG_DATA_HOME (or ~/.local/share) followed by
// appDataFolderName of the main bundle's identifier. Computed on every call;
// does not create the folder.
[[nodiscard]] QString applicationSupportDirectory();

// The "Storage" logger ("<bundle id>.Storage").
[[nodiscard]] const QLoggingCategory &storageLogger();

// Opens the history store "default.store" in `folder`, creating the folder
// first, private to the user (0700, its files 0600; an existing folder is
// tightened the same way) (a failure to create it is logged, "Failed to create app support
// dir: <reason>", and opening is still attempted).
[[nodiscard]] StoreResult<std::unique_ptr<ModelContainer>> openHistoryContainer(const QString &folder);

// openHistoryContainer(applicationSupportDirectory()); ends the process with
// "Failed to create ModelContainer: <error description>" when the store
// cannot be opened. Called once, by the first access of sharedModelContainer.
[[nodiscard]] std::unique_ptr<ModelContainer> makeSharedModelContainer();

// The process-wide container, created on first access (main thread) and
// never released.
[[nodiscard]] ModelContainer &sharedModelContainer();

// Tests: replace (or, with null, drop) the shared container. The next access
// after dropping it opens the store again from the current data folder.
void setSharedModelContainerForTesting(std::unique_ptr<ModelContainer> container);
