#pragma once

#include "persistence/EntityDescription.h"

#include <QList>

// Every layout the history store was released with, oldest first, each with
// the steps that bring a store from the layout before to it. The last one is
// the layout ClipboardItemEntity and SourceAppInfoEntity describe today.
//
// A released layout is never edited: a change to the entities adds a new
// layout at the end (its statements as the entities now make them, see
// ModelContainer::layoutOfEntities) with the steps from the one before.
[[nodiscard]] const QList<StoreLayout> &historyStoreLayouts();
