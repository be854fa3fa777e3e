#pragma once

#include "ClipboardItemEntity.h"
#include "HistoryStoreLayouts.h"
#include "SourceAppInfoEntity.h"
#include "persistence/EntityDescription.h"

#include <QVersionNumber>

// The history schema as it stood at a released layout (1-based, see
// historyStoreLayouts): the entities as that release declared them and the
// layouts up to it, so a test can write a store of that layout. Whether the
// entities here still make that layout's recorded text is tested
// (tst_storelayouts), so a test store is the layout a release wrote.
struct EarlierSchema
{
    EntityDescription entries;
    Schema schema;
};

inline EarlierSchema historySchemaAtLayout(int number)
{
    EarlierSchema earlier;
    const QList<StoreLayout> &layouts = historyStoreLayouts();
    if (number >= layouts.size()) {
        earlier.entries = ClipboardItemEntity::staticEntity();
    } else if (number == 4 || number == 5) {
        // Version 1.1.0 before the index of the entries with an image file
        // (5), and before the index of the first page (4).
        earlier.entries = ClipboardItemEntity::staticEntity();
        earlier.entries.partialIndexes.clear();
        if (number == 4)
            earlier.entries.compoundIndexes.clear();
    } else {
        earlier.entries = ClipboardItemEntity::earlierEntity();
        // Layout 1 had no derived column, layout 2 the key digest only.
        while (earlier.entries.derivedColumns.size() > number - 1)
            earlier.entries.derivedColumns.removeLast();
    }
    earlier.schema.version = QVersionNumber::fromString(layouts.at(number - 1).version);
    earlier.schema.layouts = layouts.mid(0, number);
    return earlier;
}

// The entities point into the value: call after it has its final place.
inline const Schema &schemaOf(EarlierSchema &earlier)
{
    earlier.schema.entities = { &earlier.entries, &SourceAppInfoEntity::staticEntity() };
    return earlier.schema;
}
