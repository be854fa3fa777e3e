#pragma once

#include "StoreFailureMonitor.h"
#include "persistence/StoreError.h"

#include <QString>

// What the user is told when the history store fails, in the language chosen
// inside the application (read from the preferences on first use, so these
// work before any service has started). Paths and SQLite's own wording are
// inserted as they are; the texts are plain, never markup.

// Title of the dialog about a store that SQLite found damaged while running.
[[nodiscard]] QString damagedStoreTitle();
// Its text: the file at `storePath` is damaged, and how to start a new
// history without losing the damaged file.
[[nodiscard]] QString damagedStoreMessage(const QString &storePath);

// Title of the dialog about a save that failed (told once per cause).
[[nodiscard]] QString saveFailureTitle();
// Its text: what failed, that the copies are kept until a save succeeds and
// tried again, what the user can do for this cause (free space, check the
// permissions), and that copies still unsaved at quit are lost. `detail` is
// the error's description.
[[nodiscard]] QString saveFailureMessage(
    StoreFailureMonitor::SaveFailureCause cause, const QString &storePath, const QString &detail);

// The text of the dialog shown before the program quits because the store
// at `storePath` cannot be opened: the file, the reason (`error`'s
// description) and what the user can do.
[[nodiscard]] QString modelContainerFailureExplanation(
    const StoreError &error, const QString &storePath);
