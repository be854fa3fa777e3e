#include "ClipboardHistoryIndex.h"

#include "ClipboardFilterFolding.h"
#include "SourceAppInfoEntity.h"
#include "persistence/LiveQuery.h"
#include "persistence/ModelContext.h"

#include <QHash>
#include <algorithm>
#include <cstring>

namespace {

using ItemType = ClipboardItemEntity::ItemType;

bool isSearchedField(int propertyIndex)
{
    switch (propertyIndex) {
    case ClipboardItemEntity::TextContentField:
    case ClipboardItemEntity::LinkURLField:
    case ClipboardItemEntity::LinkTitleField:
    case ClipboardItemEntity::LinkDescriptionField:
    case ClipboardItemEntity::FilePathField:
    case ClipboardItemEntity::FileURLsField:
        return true;
    default:
        return false;
    }
}

bool isFilteredField(int propertyIndex)
{
    switch (propertyIndex) {
    case ClipboardItemEntity::TimestampField:
    case ClipboardItemEntity::TypeField:
    case ClipboardItemEntity::IsBookmarkedField:
    case ClipboardItemEntity::SourceAppInfoField:
        return true;
    default:
        return isSearchedField(propertyIndex);
    }
}

bool containsBytes(const QByteArray &haystack, const QByteArray &needle)
{
    return memmem(haystack.constData(), size_t(haystack.size()), needle.constData(), size_t(needle.size()))
        != nullptr;
}

// A match inside UTF-16 text counts only at a code-unit boundary.
bool containsWide(const QByteArray &haystack, const QByteArray &needle)
{
    const char *start = haystack.constData();
    const char *end = start + haystack.size();
    const char *from = start;
    while (from < end) {
        const void *hit = memmem(from, size_t(end - from), needle.constData(), size_t(needle.size()));
        if (!hit)
            return false;
        const char *at = static_cast<const char *>(hit);
        if ((at - start) % 2 == 0)
            return true;
        from = at + 1;
    }
    return false;
}

// Every token of `narrower` that is a substring of one of `wider`'s? Then
// whatever matches `wider` also matched `narrower`.
bool refines(const QStringList &previous, const QStringList &next)
{
    for (const QString &old : previous) {
        const bool covered = std::any_of(next.cbegin(), next.cend(), [&](const QString &t) { return t.contains(old); });
        if (!covered)
            return false;
    }
    return true;
}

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

QHash<ModelContext *, QPointer<ClipboardHistoryIndex>> &sharedIndexes()
{
    static QHash<ModelContext *, QPointer<ClipboardHistoryIndex>> indexes;
    return indexes;
}

} // namespace

struct ClipboardHistoryIndex::Token
{
    QByteArray utf8;
    QByteArray utf16;
    std::vector<char> inApp; // per app slot: the application's name holds it
};

ClipboardHistoryIndex &ClipboardHistoryIndex::forContext(ModelContext &context)
{
    QPointer<ClipboardHistoryIndex> &index = sharedIndexes()[&context];
    if (!index || index->m_context != &context)
        index = new ClipboardHistoryIndex(context, &context);
    return *index;
}

ClipboardHistoryIndex::ClipboardHistoryIndex(ModelContext &context, QObject *parent)
    : QObject(parent), m_context(&context)
{
    FetchDescriptor<ClipboardItemEntity> request(std::nullopt,
        { SortDescriptor { QStringLiteral("timestamp"), Qt::DescendingOrder } });
    m_query = new LiveQuery(context, request, this);
    connect(m_query, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex &, int first, int last) { onRowsInserted(first, last); });
    connect(m_query, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex &, int first, int last) { onRowsRemoved(first, last); });
    connect(m_query, &QAbstractItemModel::rowsMoved, this,
        [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
            onRowsMoved(first, last, destination);
        });
    connect(m_query, &QAbstractItemModel::modelReset, this, &ClipboardHistoryIndex::rebuild);
    // After the live query's own handler (connected first), so rows are in
    // place when a field change arrives here.
    connect(&context, &ModelContext::objectChanged, this, &ClipboardHistoryIndex::onObjectChanged);
    rebuild();
}

ClipboardHistoryIndex::~ClipboardHistoryIndex() = default;

QList<ClipboardItemEntity *> ClipboardHistoryIndex::items() const
{
    QList<ClipboardItemEntity *> list;
    list.reserve(m_order.size());
    for (int slot : m_order)
        list.append(m_entries[size_t(slot)].object);
    return list;
}

void ClipboardHistoryIndex::rebuild()
{
    m_entries.clear();
    m_freeEntries.clear();
    m_slotOf.clear();
    m_order.clear();
    m_apps.clear();
    m_freeApps.clear();
    m_appSlotOf.clear();
    m_typeCounts = {};
    m_bookmarkedCount = 0;
    const QList<PersistentModel *> &objects = m_query->objects();
    m_entries.reserve(size_t(objects.size()));
    m_order.reserve(objects.size());
    m_slotOf.reserve(objects.size());
    for (PersistentModel *object : objects)
        m_order.append(addEntry(static_cast<ClipboardItemEntity *>(object)));
    m_sortedApps.reset();
    touch();
    Q_EMIT filterableAppsChanged();
}

int ClipboardHistoryIndex::addEntry(ClipboardItemEntity *item)
{
    int slot;
    if (!m_freeEntries.empty()) {
        slot = m_freeEntries.back();
        m_freeEntries.pop_back();
        m_entries[size_t(slot)] = Entry {};
    } else {
        slot = int(m_entries.size());
        m_entries.emplace_back();
    }
    Entry &entry = m_entries[size_t(slot)];
    entry.object = item;
    refreshFields(entry);
    foldText(entry);
    count(entry, +1);
    m_slotOf.insert(item, slot);
    return slot;
}

void ClipboardHistoryIndex::removeEntry(int slot)
{
    Entry &entry = m_entries[size_t(slot)];
    count(entry, -1);
    const int app = entry.app;
    m_slotOf.remove(entry.object);
    entry = Entry {};
    m_freeEntries.push_back(slot);
    if (app >= 0)
        releaseAppIfUnused(app);
}

void ClipboardHistoryIndex::count(const Entry &entry, int delta)
{
    Counts &type = m_typeCounts[entry.type];
    type.items += delta;
    if (!entry.bookmarked)
        type.clearable += delta;
    else
        m_bookmarkedCount += delta;
    if (entry.app >= 0) {
        Counts &app = m_apps[size_t(entry.app)].counts;
        app.items += delta;
        if (!entry.bookmarked)
            app.clearable += delta;
    }
}

void ClipboardHistoryIndex::refreshFields(Entry &entry)
{
    const ClipboardItemEntity &item = *entry.object;
    entry.timestamp = item.timestamp().toMSecsSinceEpoch();
    entry.type = quint8(item.itemType());
    entry.bookmarked = item.isBookmarked();
    SourceAppInfoEntity *app = item.sourceAppInfo();
    entry.app = app ? appSlot(app) : -1;
}

void ClipboardHistoryIndex::foldText(Entry &entry)
{
    const QString folded = foldedForSearch(searchableOwnText(*entry.object));
    QByteArray utf8 = folded.toUtf8();
    // Whichever form is smaller: UTF-8 for Latin text, UTF-16 for CJK.
    if (utf8.size() > folded.size() * 2) {
        entry.wide = true;
        entry.text = QByteArray(reinterpret_cast<const char *>(folded.utf16()), folded.size() * 2);
    } else {
        entry.wide = false;
        utf8.squeeze();
        entry.text = std::move(utf8);
    }
}

int ClipboardHistoryIndex::appSlot(SourceAppInfoEntity *app)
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
    App &record = m_apps[size_t(slot)];
    record = App {};
    record.object = app;
    refreshApp(record);
    m_appSlotOf.insert(app, slot);
    m_sortedApps.reset();
    return slot;
}

void ClipboardHistoryIndex::refreshApp(App &app)
{
    app.bundleId = app.object->bundleIdentifier();
    app.foldedName = foldedForSearch(app.object->appName().value_or(QString()));
}

void ClipboardHistoryIndex::releaseAppIfUnused(int slot)
{
    App &app = m_apps[size_t(slot)];
    if (!app.object || app.counts.items > 0)
        return;
    m_appSlotOf.remove(app.object);
    app = App {};
    m_freeApps.push_back(slot);
    m_sortedApps.reset();
}

void ClipboardHistoryIndex::touch()
{
    ++m_generation;
    Q_EMIT changed();
    Q_EMIT countsChanged();
}

void ClipboardHistoryIndex::onRowsInserted(int first, int last)
{
    const qsizetype appsBefore = m_appSlotOf.size();
    for (int row = first; row <= last; ++row) {
        auto *item = static_cast<ClipboardItemEntity *>(m_query->objectAt(row));
        m_order.insert(row, addEntry(item));
    }
    touch();
    if (m_appSlotOf.size() != appsBefore)
        Q_EMIT filterableAppsChanged();
}

void ClipboardHistoryIndex::onRowsRemoved(int first, int last)
{
    const qsizetype appsBefore = m_appSlotOf.size();
    for (int row = last; row >= first; --row)
        removeEntry(m_order.takeAt(row));
    touch();
    if (m_appSlotOf.size() != appsBefore)
        Q_EMIT filterableAppsChanged();
}

void ClipboardHistoryIndex::onRowsMoved(int, int, int)
{
    // Moves are rare (a timestamp changed): take the order again.
    m_order.clear();
    for (PersistentModel *object : m_query->objects())
        m_order.append(m_slotOf.value(object, -1));
    m_order.removeAll(-1);
    touch();
}

void ClipboardHistoryIndex::onObjectChanged(PersistentModel *object, int propertyIndex)
{
    if (object->entity().name == SourceAppInfoEntity::staticEntity().name) {
        const auto found = m_appSlotOf.constFind(object);
        if (found == m_appSlotOf.cend())
            return;
        if (propertyIndex != SourceAppInfoEntity::BundleIdentifierField
            && propertyIndex != SourceAppInfoEntity::AppNameField)
            return;
        refreshApp(m_apps[size_t(*found)]);
        m_sortedApps.reset();
        touch();
        Q_EMIT filterableAppsChanged();
        return;
    }
    const auto found = m_slotOf.constFind(object);
    if (found == m_slotOf.cend())
        return;
    Entry &entry = m_entries[size_t(*found)];
    if (isFilteredField(propertyIndex)) {
        const qsizetype appsBefore = m_appSlotOf.size();
        const int oldApp = entry.app;
        count(entry, -1);
        refreshFields(entry);
        count(entry, +1);
        if (oldApp >= 0 && oldApp != entry.app)
            releaseAppIfUnused(oldApp);
        if (isSearchedField(propertyIndex))
            foldText(entry);
        touch();
        if (m_appSlotOf.size() != appsBefore || oldApp != entry.app)
            Q_EMIT filterableAppsChanged();
    }
    Q_EMIT entryDataChanged(entry.object);
}

int ClipboardHistoryIndex::appItemCount(const QString &bundleId) const
{
    int total = 0;
    for (const App &app : m_apps) {
        if (app.object && app.bundleId == bundleId)
            total += app.counts.items;
    }
    return total;
}

int ClipboardHistoryIndex::filterItemCount(const ClipboardFilter &filter) const
{
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems: return count();
    case ClipboardFilter::Kind::bookmarked: return m_bookmarkedCount;
    case ClipboardFilter::Kind::type: return itemCount(filter.itemType());
    case ClipboardFilter::Kind::app: return appItemCount(filter.bundleId());
    }
    return 0;
}

int ClipboardHistoryIndex::clearableCount(const ClipboardFilter &filter) const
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

int ClipboardHistoryIndex::filterItemCountForId(const QString &filterId) const
{
    const auto filter = ClipboardFilter::fromId(filterId);
    return filter ? filterItemCount(*filter) : 0;
}

int ClipboardHistoryIndex::clearableCountForId(const QString &filterId) const
{
    const auto filter = ClipboardFilter::fromId(filterId);
    return filter ? clearableCount(*filter) : 0;
}

QList<SourceAppInfoEntity *> ClipboardHistoryIndex::filterableApps() const
{
    if (!m_sortedApps) {
        struct Named
        {
            SourceAppInfoEntity *app;
            QString name;
        };
        QList<Named> named;
        for (const App &app : m_apps) {
            if (app.object && app.counts.items > 0)
                named.append({ app.object,
                    app.object->appName().value_or(QString()).normalized(QString::NormalizationForm_C) });
        }
        std::stable_sort(named.begin(), named.end(),
            [](const Named &a, const Named &b) { return compareByCodePoint(a.name, b.name) < 0; });
        QList<SourceAppInfoEntity *> sorted;
        sorted.reserve(named.size());
        for (const Named &n : std::as_const(named))
            sorted.append(n.app);
        m_sortedApps = sorted;
    }
    return *m_sortedApps;
}

QVariantList ClipboardHistoryIndex::filterableAppsVariant() const
{
    QVariantList list;
    for (SourceAppInfoEntity *app : filterableApps())
        list.append(QVariant::fromValue(static_cast<QObject *>(app)));
    return list;
}

bool ClipboardHistoryIndex::passes(const Entry &entry, const ClipboardFilter &filter) const
{
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems: return true;
    case ClipboardFilter::Kind::bookmarked: return entry.bookmarked;
    case ClipboardFilter::Kind::type: return entry.type == quint8(filter.itemType());
    case ClipboardFilter::Kind::app:
        return entry.app >= 0 && m_apps[size_t(entry.app)].bundleId == filter.bundleId();
    }
    return false;
}

ClipboardHistoryIndex::Page ClipboardHistoryIndex::page(const ClipboardFilter &filter, int limit,
    const QString &searchText, const std::optional<QDateTime> &cutoffDate, PageCache *cache) const
{
    const QStringList tokenTexts = searchTokens(searchText);
    std::vector<Token> tokens;
    tokens.reserve(size_t(tokenTexts.size()));
    for (const QString &text : tokenTexts) {
        Token token;
        token.utf8 = text.toUtf8();
        token.utf16 = QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        token.inApp.resize(m_apps.size());
        for (size_t a = 0; a < m_apps.size(); ++a)
            token.inApp[a] = m_apps[a].object && m_apps[a].foldedName.contains(text);
        tokens.push_back(std::move(token));
    }
    auto matchesTokens = [&](const Entry &entry) {
        for (const Token &token : tokens) {
            if (entry.app >= 0 && token.inApp[size_t(entry.app)])
                continue;
            if (!(entry.wide ? containsWide(entry.text, token.utf16) : containsBytes(entry.text, token.utf8)))
                return false;
        }
        return true;
    };

    PageCache local;
    PageCache &state = cache ? *cache : local;
    const bool sameBase = state.valid && state.generation == m_generation && state.filter == filter;
    if (sameBase && state.tokens == tokenTexts) {
        // Load more, a new cut-off: no search at all.
    } else if (sameBase && refines(state.tokens, tokenTexts)) {
        std::vector<int> narrowed;
        narrowed.reserve(state.matches.size());
        for (int slot : state.matches) {
            if (matchesTokens(m_entries[size_t(slot)]))
                narrowed.push_back(slot);
        }
        state.matches = std::move(narrowed);
    } else {
        state.matches.clear();
        for (int slot : m_order) {
            const Entry &entry = m_entries[size_t(slot)];
            if (passes(entry, filter) && (tokens.empty() || matchesTokens(entry)))
                state.matches.push_back(slot);
        }
    }
    state.valid = true;
    state.generation = m_generation;
    state.filter = filter;
    state.tokens = tokenTexts;

    Page result;
    const int pageLimit = qMax(0, limit);
    const bool expires = cutoffDate.has_value();
    const qint64 cutoff = expires ? cutoffDate->toMSecsSinceEpoch() : 0;
    for (int slot : state.matches) {
        const Entry &entry = m_entries[size_t(slot)];
        if (expires && !entry.bookmarked && entry.timestamp < cutoff)
            continue;
        ++result.totalCount;
        if (result.items.size() < pageLimit)
            result.items.append(entry.object);
    }
    return result;
}

qint64 ClipboardHistoryIndex::approximateMemoryBytes() const
{
    // Heap blocks carry a header of about 16 bytes.
    qint64 bytes = qint64(m_entries.capacity() * sizeof(Entry));
    for (const Entry &entry : m_entries) {
        if (!entry.text.isEmpty())
            bytes += entry.text.capacity() + 16 + 16;
    }
    bytes += m_slotOf.capacity() * qint64(sizeof(void *) + sizeof(int) + 8);
    bytes += m_order.capacity() * qint64(sizeof(int));
    bytes += qint64(m_query->objects().capacity()) * qint64(sizeof(void *)) * 3; // list and member set
    return bytes;
}
