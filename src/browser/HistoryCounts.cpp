/*
 * Keeps running totals that the index adjusts by +1 or -1, so a type's count is read without
 * walking the entries. Applications live in numbered slots: appSlot() hands one out, count()
 * adjusts its totals, and releaseAppIfUnused() puts it on a free list for reuse, so the other slot
 * numbers stay put. The sorted application list is built on demand and kept until an application
 * is added, refreshed or released, or everything is cleared.
 */
#include "HistoryCounts.h"

#include "ClipboardFilterFolding.h"
#include "SourceAppInfoEntity.h"

#include <algorithm>

namespace {

// Compares whole code points, not UTF-16 units: U+1F600 starts with the unit 0xD83D and would sort
// before U+FF21 by units, but sorts after it here. When one string is a prefix of the other, the
// shorter comes first, so an empty name leads.
int compareByCodePoint(const QString &a, const QString &b)
{
    const QList<uint> ua = a.toUcs4(), ub = b.toUcs4();
    const auto n = std::min(ua.size(), ub.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (ua[i] != ub[i])
            return ua[i] < ub[i] ? -1 : 1;
    }
    return ua.size() == ub.size() ? 0 : (ua.size() < ub.size() ? -1 : 1);
}

} // namespace

int HistoryCounts::appSlot(SourceAppInfoEntity *app)
{
    const auto found = m_appSlotOf.constFind(app);
    if (found != m_appSlotOf.cend())
        return *found;
    int slot;
    if (!m_freeApps.empty()) {
        slot = m_freeApps.back();
        m_freeApps.pop_back();
    } else {
        slot = int(m_apps.size());
        m_apps.emplace_back();
    }
    // Taken only after the vector has grown, since growing can move the records.
    App &record = m_apps[size_t(slot)];
    record = App {};
    record.object = app;
    // Needs the object set just above, because it reads the identifier and name through it.
    refreshApp(slot);
    m_appSlotOf.insert(app, slot);
    m_sortedApps.reset();
    return slot;
}

void HistoryCounts::refreshApp(int slot)
{
    App &app = m_apps[size_t(slot)];
    app.bundleId = app.object->bundleIdentifier();
    app.foldedName = foldedForSearch(app.object->appName().value_or(QString()));
    m_sortedApps.reset();
}

void HistoryCounts::releaseAppIfUnused(int slot)
{
    // A slot already free has no object and is skipped; otherwise it would enter the free list
    // twice and be given to two applications.
    App &app = m_apps[size_t(slot)];
    if (!app.object || app.counts.items > 0)
        return;
    // The object is the key here, so this comes before the record is reset.
    m_appSlotOf.remove(app.object);
    app = App {};
    m_freeApps.push_back(slot);
    m_sortedApps.reset();
}

// An entry must be taken out with the same values it was counted in with. Bookmarking one is -1 as
// not bookmarked, then +1 as bookmarked: items end unchanged, clearable drops by 1 and the
// bookmarked count rises by 1.
void HistoryCounts::count(ItemType type, bool bookmarked, int app, int delta)
{
    Counts &counts = m_typeCounts[size_t(type)];
    counts.items += delta;
    if (!bookmarked)
        counts.clearable += delta;
    else
        m_bookmarkedCount += delta;
    if (app >= 0) {
        Counts &appCounts = m_apps[size_t(app)].counts;
        appCounts.items += delta;
        if (!bookmarked)
            appCounts.clearable += delta;
    }
}

void HistoryCounts::clear()
{
    m_apps.clear();
    m_freeApps.clear();
    m_appSlotOf.clear();
    m_typeCounts = {};
    m_bookmarkedCount = 0;
    m_sortedApps.reset();
}

int HistoryCounts::appItemCount(const QString &bundleId) const
{
    int total = 0;
    // Several application objects may share an identifier, so their slots are summed.
    for (const App &app : m_apps) {
        if (app.object && app.bundleId == bundleId)
            total += app.counts.items;
    }
    return total;
}

int HistoryCounts::filterItemCount(const ClipboardFilter &filter, int total) const
{
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems:
        return total;
    case ClipboardFilter::Kind::bookmarked:
        return m_bookmarkedCount;
    case ClipboardFilter::Kind::type:
        return itemCount(filter.itemType());
    case ClipboardFilter::Kind::app:
        return appItemCount(filter.bundleId());
    }
    return 0;
}

int HistoryCounts::clearableCount(const ClipboardFilter &filter) const
{
    switch (filter.kind()) {
    case ClipboardFilter::Kind::type:
        return m_typeCounts[size_t(filter.itemType())].clearable;
    case ClipboardFilter::Kind::app: {
        int total = 0;
        for (const App &app : m_apps) {
            if (app.object && app.bundleId == filter.bundleId())
                total += app.counts.clearable;
        }
        return total;
    }
    default:
        return 0;
    }
}

QList<SourceAppInfoEntity *> HistoryCounts::filterableApps() const
{
    if (!m_sortedApps) {
        struct Named
        {
            SourceAppInfoEntity *app;
            QString name;
            QString bundleId;
        };
        QList<Named> named;
        for (const App &app : m_apps) {
            if (app.object && app.counts.items > 0)
                named.append({ app.object,
                    app.object->appName().value_or(QString()).normalized(
                        QString::NormalizationForm_C),
                    app.object->bundleIdentifier() });
        }
        // Equal names (and missing ones) are ordered by identifier, so rows
        // keep their places whatever order the applications arrived in.
        std::stable_sort(named.begin(), named.end(), [](const Named &a, const Named &b) {
            const int byName = compareByCodePoint(a.name, b.name);
            return byName != 0 ? byName < 0 : compareByCodePoint(a.bundleId, b.bundleId) < 0;
        });
        QList<SourceAppInfoEntity *> sorted;
        sorted.reserve(named.size());
        for (const Named &n : std::as_const(named))
            sorted.append(n.app);
        m_sortedApps = sorted;
    }
    return *m_sortedApps;
}

qint64 HistoryCounts::approximateBytes() const
{
    // Counts reserved capacity, not slots in use; the characters of the strings are left out.
    return qint64(m_apps.capacity() * sizeof(App))
        + m_appSlotOf.capacity() * qint64(sizeof(void *) + sizeof(int) + 8);
}
