#pragma once

#include "persistence/ModelContainer.h"

#include <QLoggingCategory>
#include <QString>
#include <memory>
#include <optional>

// The history store's schema: ClipboardItemEntity and SourceAppInfoEntity,
// version 1.1.0, with every layout a release wrote (historyStoreLayouts):
// a store of an earlier one is brought to the newest when it is opened.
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
[[nodiscard]] StoreResult<std::unique_ptr<ModelContainer>> openHistoryContainer(
    const QString &folder);

// "Failed to create ModelContainer: " and the error's full description: the
// log line of a store that cannot be opened.
[[nodiscard]] QString modelContainerFailureMessage(const StoreError &error);

// openHistoryContainer(applicationSupportDirectory()); when the store cannot
// be opened, logs modelContainerFailureMessage under "Storage" and ends the
// process with status 1 (no core dump). Called once, by the first access of
// sharedModelContainer.
[[nodiscard]] std::unique_ptr<ModelContainer> makeSharedModelContainer();

// The program's start: opens the shared container unless it is open, and
// returns the error when it cannot be, so the caller can tell the user
// before it ends. The user's file is never changed by a failed open.
[[nodiscard]] std::optional<StoreError> openSharedModelContainer();

// The process-wide container, created on first access (main thread) and
// never released.
[[nodiscard]] ModelContainer &sharedModelContainer();

// Tests: replace (or, with null, drop) the shared container. The next access
// after dropping it opens the store again from the current data folder.
void setSharedModelContainerForTesting(std::unique_ptr<ModelContainer> container);
