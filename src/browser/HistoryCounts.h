#pragma once

#include "ClipboardFilter.h"

#include <QHash>
#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <vector>

class PersistentModel;
class SourceAppInfoEntity;

// What the sidebars show of the history, kept up to date one entry at a
// time: entries per type, per source application and bookmarked, and what
// clearing a type's or an application's history would delete (its entries
// that are not bookmarked); and the source applications the entries come
// from, each with a slot number the history index keeps per entry.
//
// It knows nothing of the store or of the entries themselves: the index
// tells it each entry it adds (count with +1) and takes away (-1).
class HistoryCounts
{
public:
    using ItemType = ClipboardItemEntity::ItemType;

    // The slot of an application, made on first use (its counts 0).
    int appSlot(SourceAppInfoEntity *app);
    // The slot of an application object, or -1.
    [[nodiscard]] int findApp(const PersistentModel *app) const
    {
        return m_appSlotOf.value(app, -1);
    }
    // Reads the application's identifier and name again.
    void refreshApp(int slot);
    // Lets the slot go when no entry counts it any more.
    void releaseAppIfUnused(int slot);
    // The number of applications with a slot.
    [[nodiscard]] qsizetype appCount() const { return m_appSlotOf.size(); }
    // Slots run from 0 to slotCount() - 1; a free one has no application.
    [[nodiscard]] size_t slotCount() const { return m_apps.size(); }
    [[nodiscard]] bool hasApp(int slot) const { return m_apps[size_t(slot)].object != nullptr; }
    [[nodiscard]] const QString &bundleId(int slot) const { return m_apps[size_t(slot)].bundleId; }
    // The application's name folded for search.
    [[nodiscard]] const QString &foldedName(int slot) const
    {
        return m_apps[size_t(slot)].foldedName;
    }

    // Counts an entry of `type`, bookmarked or not, of the application in
    // `app` (-1: none), in (+1) or out (-1).
    void count(ItemType type, bool bookmarked, int app, int delta);
    // Forgets every count and application.
    void clear();

    [[nodiscard]] int bookmarkedCount() const { return m_bookmarkedCount; }
    [[nodiscard]] int itemCount(ItemType type) const { return m_typeCounts[size_t(type)].items; }
    [[nodiscard]] int appItemCount(const QString &bundleId) const;
    // The entries matching a filter, all of them being `total`.
    [[nodiscard]] int filterItemCount(const ClipboardFilter &filter, int total) const;
    // What clearing the filter's history deletes.
    [[nodiscard]] int clearableCount(const ClipboardFilter &filter) const;

    // The applications of the entries, each once, sorted by name (NFC, by
    // code point, case-sensitive; no name first; equal names by identifier).
    [[nodiscard]] QList<SourceAppInfoEntity *> filterableApps() const;

    [[nodiscard]] qint64 approximateBytes() const;

private:
    struct Counts
    {
        int items = 0;
        int clearable = 0;
    };
    struct App
    {
        SourceAppInfoEntity *object = nullptr;
        QString bundleId;
        QString foldedName;
        Counts counts;
    };

    std::vector<App> m_apps;
    std::vector<int> m_freeApps;
    QHash<const PersistentModel *, int> m_appSlotOf;
    std::array<Counts, 4> m_typeCounts {};
    int m_bookmarkedCount = 0;
    mutable std::optional<QList<SourceAppInfoEntity *>> m_sortedApps;
};
