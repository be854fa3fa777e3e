#include "ClipboardHistoryIndex.h"

#include "ClipboardFilterFolding.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContext.h"

#include <QHash>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cstring>

namespace {

using ItemType = ClipboardItemEntity::ItemType;

// Texts longer than this (in UTF-16 units) are folded on a worker thread, so
// that a long copy never holds the main thread.
constexpr qsizetype kForegroundFoldLength = 10'000;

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

bool containsBytes(const char *text, size_t size, const QByteArray &needle)
{
    return memmem(text, size, needle.constData(), size_t(needle.size())) != nullptr;
}

// A match inside UTF-16 text counts only at a code-unit boundary.
bool containsWide(const char *text, size_t size, const QByteArray &needle)
{
    const char *start = text;
    const char *end = start + size;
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

// Whether whatever matches `next` also matched `previous`: here when each
// word of `previous` lies inside the word at its place in `next`, as when
// typing on. One look per word, so a long pasted query costs its length.
bool refines(const QStringList &previous, const QStringList &next)
{
    if (next.size() < previous.size())
        return false;
    for (qsizetype i = 0; i < previous.size(); ++i) {
        if (!next[i].contains(previous[i]))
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
    : QObject(parent)
    , m_context(&context)
    , m_sortBy { SortDescriptor { QStringLiteral("timestamp"), Qt::DescendingOrder } }
{
    connect(&context, &ModelContext::objectInserted, this, &ClipboardHistoryIndex::onObjectInserted);
    connect(&context, &ModelContext::objectRemoved, this, &ClipboardHistoryIndex::onObjectRemoved);
    connect(&context, &ModelContext::objectChanged, this, &ClipboardHistoryIndex::onObjectChanged);
    rebuild();
}

ClipboardHistoryIndex::~ClipboardHistoryIndex() = default;

QList<ClipboardItemEntity *> ClipboardHistoryIndex::items() const
{
    settleOrder();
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
    m_removedSlots.clear();
    m_slotOf.clear();
    m_order.clear();
    m_narrow = {};
    m_wide = {};
    m_apps.clear();
    m_freeApps.clear();
    m_appSlotOf.clear();
    m_typeCounts = {};
    m_bookmarkedCount = 0;
    if (m_context) {
        auto fetched = m_context->fetch(FetchDescriptor<ClipboardItemEntity>(std::nullopt, m_sortBy));
        if (!fetched) {
            qWarning("ClipboardHistoryIndex: reading the history failed: %s",
                qPrintable(fetched.error().description()));
        } else {
            m_entries.reserve(size_t(fetched->size()));
            m_order.reserve(fetched->size());
            m_slotOf.reserve(fetched->size());
            // The entries' texts are read here, on the owning thread; the
            // folding, the costly part, runs on every core. Long texts are
            // not waited for: they are folded on a worker after the build.
            QList<QString> texts;
            texts.reserve(fetched->size());
            for (const ClipboardItemEntity *item : std::as_const(*fetched))
                texts.append(searchableOwnText(*item));
            const QList<FoldedText> folded = QtConcurrent::blockingMapped(texts, [](const QString &text) {
                return text.size() > kForegroundFoldLength ? FoldedText {} : encodeFolded(foldedForSearch(text));
            });
            m_building = true;
            for (qsizetype i = 0; i < fetched->size(); ++i) {
                const bool isLong = texts.at(i).size() > kForegroundFoldLength;
                m_order.append(addEntry(fetched->at(i), isLong ? nullptr : &folded.at(i)));
            }
            m_building = false;
            texts.clear();
        }
    }
    // Exactly the size the texts need, not a doubling's worth more.
    m_narrow.bytes.shrink_to_fit();
    m_wide.bytes.shrink_to_fit();
    m_sortedApps.reset();
    touch();
    Q_EMIT filterableAppsChanged();
}

bool ClipboardHistoryIndex::isListed(const PersistentModel *object) const
{
    return object->entity().name == ClipboardItemEntity::staticEntity().name
        && (object->state() == PersistentModel::State::Inserted || object->state() == PersistentModel::State::Stored);
}

bool ClipboardHistoryIndex::orderedBefore(const PersistentModel *a, const PersistentModel *b) const
{
    return m_context->lessThan(m_sortBy, a, b);
}

void ClipboardHistoryIndex::insertOrdered(int slot)
{
    settleOrder();
    const PersistentModel *object = m_entries[size_t(slot)].object;
    const auto it = std::upper_bound(m_order.begin(), m_order.end(), object,
        [this](const PersistentModel *a, int b) { return orderedBefore(a, m_entries[size_t(b)].object); });
    m_order.insert(it, slot);
}

int ClipboardHistoryIndex::addEntry(ClipboardItemEntity *item, const FoldedText *foldedText)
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
    count(entry, +1);
    m_slotOf.insert(item, slot);
    foldText(slot, foldedText);
    return slot;
}

void ClipboardHistoryIndex::removeEntry(int slot)
{
    Entry &entry = m_entries[size_t(slot)];
    count(entry, -1);
    const int app = entry.app;
    dropText(entry);
    entry = Entry {};
    // The slot stays in the order until the order is settled; it is reused
    // only then.
    m_removedSlots.push_back(slot);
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

namespace {

// Appends with a growth of an eighth once built: a large history does not
// carry a doubling's worth of unused bytes. (A build doubles and is trimmed
// at its end.)
void appendBytes(std::vector<char> &bytes, const char *data, size_t size, bool building)
{
    if (!building && bytes.size() + size > bytes.capacity())
        bytes.reserve(bytes.size() + size + bytes.size() / 8 + 4096);
    bytes.insert(bytes.end(), data, data + size);
}

} // namespace

ClipboardHistoryIndex::FoldedText ClipboardHistoryIndex::encodeFolded(const QString &folded)
{
    FoldedText result;
    result.bytes = folded.toUtf8();
    // Whichever form is smaller: UTF-8 for Latin text, UTF-16 for CJK.
    result.wide = result.bytes.size() > folded.size() * 2;
    if (result.wide)
        result.bytes = QByteArray(reinterpret_cast<const char *>(folded.utf16()), folded.size() * 2);
    return result;
}

void ClipboardHistoryIndex::foldText(int slot, const FoldedText *foldedText)
{
    Entry &entry = m_entries[size_t(slot)];
    dropText(entry);
    entry.foldRequest = 0;
    if (foldedText) {
        storeText(slot, *foldedText);
        return;
    }
    QString text = searchableOwnText(*entry.object);
    if (text.size() > kForegroundFoldLength)
        requestFold(slot, std::move(text));
    else
        storeText(slot, encodeFolded(foldedForSearch(text)));
}

void ClipboardHistoryIndex::storeText(int slot, const FoldedText &folded)
{
    Entry &entry = m_entries[size_t(slot)];
    entry.wide = folded.wide;
    Arena &arena = entry.wide ? m_wide : m_narrow;
    const size_t size = size_t(folded.bytes.size());
    entry.textOffset = quint32(arena.bytes.size());
    entry.textLength = quint32(size);
    entry.hasText = true;
    entry.textIndex = quint32(arena.starts.size());
    arena.starts.push_back(entry.textOffset);
    arena.owners.push_back(slot);
    appendBytes(arena.bytes, folded.bytes.constData(), size, m_building);
    static const char separator[2] = { 0, 0 };
    appendBytes(arena.bytes, separator, entry.wide ? 2 : 1, m_building);
}

void ClipboardHistoryIndex::requestFold(int slot, QString text)
{
    // Never 0, the mark of no request, even once the count wraps round.
    if (++m_lastFoldRequest == 0)
        ++m_lastFoldRequest;
    const quint32 request = m_lastFoldRequest;
    m_entries[size_t(slot)].foldRequest = request;
    ++m_pendingFolds;
    // The result comes back on this object's thread, and not at all once the
    // index is gone. A newer request for the entry, or its removal, makes it
    // stale.
    QtConcurrent::run([text = std::move(text)] { return encodeFolded(foldedForSearch(text)); })
        .then(this, [this, slot, request](const FoldedText &folded) { takeFolded(slot, request, folded); });
}

void ClipboardHistoryIndex::takeFolded(int slot, quint32 request, const FoldedText &folded)
{
    --m_pendingFolds;
    if (size_t(slot) >= m_entries.size() || m_entries[size_t(slot)].foldRequest != request)
        return;
    Entry &entry = m_entries[size_t(slot)];
    entry.foldRequest = 0;
    storeText(slot, folded);
    touch();
}

void ClipboardHistoryIndex::settleOrder() const
{
    if (m_removedSlots.empty())
        return;
    m_order.removeIf([this](int slot) { return !m_entries[size_t(slot)].object; });
    m_freeEntries.insert(m_freeEntries.end(), m_removedSlots.begin(), m_removedSlots.end());
    m_removedSlots.clear();
}

void ClipboardHistoryIndex::dropText(Entry &entry)
{
    if (!entry.hasText)
        return;
    Arena &arena = entry.wide ? m_wide : m_narrow;
    arena.owners[entry.textIndex] = -1;
    arena.garbage += entry.textLength + (entry.wide ? 2 : 1);
    entry.hasText = false;
    entry.textLength = 0;
    if (arena.garbage > 1'000'000 && arena.garbage * 2 > qint64(arena.bytes.size()))
        compact(arena, entry.wide);
}

void ClipboardHistoryIndex::compact(Arena &arena, bool wide)
{
    Arena fresh;
    fresh.bytes.reserve(arena.bytes.size() - size_t(arena.garbage));
    const size_t separator = wide ? 2 : 1;
    for (size_t i = 0; i < arena.owners.size(); ++i) {
        const int slot = arena.owners[i];
        if (slot < 0)
            continue;
        Entry &entry = m_entries[size_t(slot)];
        const quint32 offset = quint32(fresh.bytes.size());
        fresh.bytes.insert(fresh.bytes.end(), arena.bytes.begin() + entry.textOffset,
            arena.bytes.begin() + entry.textOffset + entry.textLength + separator);
        entry.textOffset = offset;
        entry.textIndex = quint32(fresh.starts.size());
        fresh.starts.push_back(offset);
        fresh.owners.push_back(slot);
    }
    arena = std::move(fresh);
}

const char *ClipboardHistoryIndex::textData(const Entry &entry) const
{
    const Arena &arena = entry.wide ? m_wide : m_narrow;
    return arena.bytes.data() + entry.textOffset;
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

void ClipboardHistoryIndex::onObjectInserted(PersistentModel *object)
{
    if (m_slotOf.contains(object) || !isListed(object))
        return;
    const qsizetype appsBefore = m_appSlotOf.size();
    insertOrdered(addEntry(static_cast<ClipboardItemEntity *>(object), nullptr));
    touch();
    if (m_appSlotOf.size() != appsBefore)
        Q_EMIT filterableAppsChanged();
}

void ClipboardHistoryIndex::onObjectRemoved(PersistentModel *object)
{
    const auto found = m_slotOf.find(object);
    if (found == m_slotOf.end())
        return;
    const int slot = *found;
    m_slotOf.erase(found);
    const qsizetype appsBefore = m_appSlotOf.size();
    removeEntry(slot);
    touch();
    if (m_appSlotOf.size() != appsBefore)
        Q_EMIT filterableAppsChanged();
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
    if (found == m_slotOf.cend()) {
        onObjectInserted(object); // a change that brings it into the list
        return;
    }
    if (!isListed(object)) {
        onObjectRemoved(object);
        return;
    }
    const int slot = *found;
    Entry &entry = m_entries[size_t(slot)];
    if (isFilteredField(propertyIndex)) {
        const qsizetype appsBefore = m_appSlotOf.size();
        const int oldApp = entry.app;
        count(entry, -1);
        refreshFields(entry);
        count(entry, +1);
        if (oldApp >= 0 && oldApp != entry.app)
            releaseAppIfUnused(oldApp);
        if (isSearchedField(propertyIndex))
            foldText(slot, nullptr);
        if (propertyIndex == ClipboardItemEntity::TimestampField) {
            settleOrder();
            m_order.removeOne(slot);
            insertOrdered(slot);
        }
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
            QString bundleId;
        };
        QList<Named> named;
        for (const App &app : m_apps) {
            if (app.object && app.counts.items > 0)
                named.append({ app.object,
                    app.object->appName().value_or(QString()).normalized(QString::NormalizationForm_C),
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

bool ClipboardHistoryIndex::entryContains(const Entry &entry, const Token &token) const
{
    if (entry.app >= 0 && token.inApp[size_t(entry.app)])
        return true;
    if (!entry.hasText)
        return false;
    const char *text = textData(entry);
    return entry.wide ? containsWide(text, entry.textLength, token.utf16)
                      : containsBytes(text, entry.textLength, token.utf8);
}

// Marks in `hits` (by slot) every entry of the arena whose text holds the
// needle: one pass over all texts instead of one search per entry.
void ClipboardHistoryIndex::scanArena(
    const Arena &arena, bool wide, const QByteArray &needle, std::vector<char> &hits) const
{
    if (arena.starts.empty() || needle.isEmpty())
        return;
    const char *base = arena.bytes.data();
    const size_t size = arena.bytes.size();
    size_t from = 0;
    while (from < size) {
        const void *hit = memmem(base + from, size - from, needle.constData(), size_t(needle.size()));
        if (!hit)
            return;
        const size_t at = size_t(static_cast<const char *>(hit) - base);
        // The text the hit starts in.
        const auto next = std::upper_bound(arena.starts.begin(), arena.starts.end(), quint32(at));
        const size_t index = size_t(next - arena.starts.begin()) - 1;
        const size_t nextStart = next == arena.starts.end() ? size : *next;
        const int slot = arena.owners[index];
        if (slot >= 0) {
            const Entry &entry = m_entries[size_t(slot)];
            const size_t end = entry.textOffset + entry.textLength;
            if (wide && (at - entry.textOffset) % 2 != 0) {
                from = at + 1; // not on a character boundary
                continue;
            }
            if (at + size_t(needle.size()) <= end)
                hits[size_t(slot)] = 1;
        }
        from = nextStart; // one hit per text is enough
    }
}

ClipboardHistoryIndex::Page ClipboardHistoryIndex::page(const ClipboardFilter &filter, int limit,
    const QString &searchText, const std::optional<QDateTime> &cutoffDate, PageCache *cache) const
{
    settleOrder();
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
    auto matchesTokens = [&](const Entry &entry, size_t firstToken) {
        for (size_t t = firstToken; t < tokens.size(); ++t) {
            if (!entryContains(entry, tokens[t]))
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
        // The next keystroke: only the previous matches can still match.
        std::vector<int> narrowed;
        narrowed.reserve(state.matches.size());
        for (int slot : state.matches) {
            if (matchesTokens(m_entries[size_t(slot)], 0))
                narrowed.push_back(slot);
        }
        state.matches = std::move(narrowed);
    } else if (tokens.empty()) {
        state.matches.clear();
        for (int slot : m_order) {
            if (passes(m_entries[size_t(slot)], filter))
                state.matches.push_back(slot);
        }
    } else {
        // The longest word is likely the rarest: find it in one pass over all
        // texts, then test the other words on those entries only.
        size_t first = 0;
        for (size_t t = 1; t < tokens.size(); ++t) {
            if (tokens[t].utf16.size() > tokens[first].utf16.size())
                first = t;
        }
        std::swap(tokens[0], tokens[first]);
        std::vector<char> hits(m_entries.size(), 0);
        scanArena(m_narrow, false, tokens[0].utf8, hits);
        scanArena(m_wide, true, tokens[0].utf16, hits);
        state.matches.clear();
        for (int slot : m_order) {
            const Entry &entry = m_entries[size_t(slot)];
            if (!passes(entry, filter))
                continue;
            if (!hits[size_t(slot)] && !(entry.app >= 0 && tokens[0].inApp[size_t(entry.app)]))
                continue;
            if (matchesTokens(entry, 1))
                state.matches.push_back(slot);
        }
    }
    state.valid = true;
    state.generation = m_generation;
    state.filter = filter;
    state.tokens = tokenTexts;

    Page result;
    result.searching = !tokens.empty();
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
    qint64 bytes = qint64(m_entries.capacity() * sizeof(Entry));
    for (const Arena *arena : { &m_narrow, &m_wide })
        bytes += qint64(arena->bytes.capacity() + arena->starts.capacity() * 4 + arena->owners.capacity() * 4);
    bytes += m_slotOf.capacity() * qint64(sizeof(void *) + sizeof(int) + 8);
    bytes += m_order.capacity() * qint64(sizeof(int));
    return bytes;
}
