#include "ClipboardHistoryIndex.h"

#include "BackgroundTask.h"
#include "ByteSearch.h"
#include "ClipboardFilterFolding.h"
#include "HistorySearcher.h"
#include "HistorySnapshotReader.h"
#include "SourceAppInfoEntity.h"
#include "persistence/EntityDescription.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <malloc.h>
#include <memory>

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
    return findBytes(text, size, needle.constData(), size_t(needle.size())) != nullptr;
}

// The whole folded text of the fields, however long (the store keeps only
// its start).
QVariant wholeFoldedText(const SearchableFields &fields)
{
    const QString text = searchableOwnText(fields);
    return text.isEmpty() ? QVariant() : QVariant(foldedForSearchUtf8(text));
}

int &backgroundReadThreshold()
{
    static int entries = 2'000;
    return entries;
}

std::function<void()> &snapshotReadHook()
{
    static std::function<void()> hook;
    return hook;
}

QHash<ModelContext *, QPointer<ClipboardHistoryIndex>> &sharedIndexes()
{
    static QHash<ModelContext *, QPointer<ClipboardHistoryIndex>> indexes;
    return indexes;
}

} // namespace

ClipboardHistoryIndex::QueuedChange::QueuedChange(PersistentModel *object)
    : m_object(object)
    , m_key(object->persistentModelID().primaryKey)
    , m_heldBy(object->modelContext())
{
    if (m_heldBy)
        m_heldBy->hold(object);
}

ClipboardHistoryIndex::QueuedChange::~QueuedChange()
{
    letGo();
}

ClipboardHistoryIndex::QueuedChange::QueuedChange(QueuedChange &&other) noexcept
    : m_object(std::exchange(other.m_object, nullptr))
    , m_key(other.m_key)
    , m_heldBy(std::exchange(other.m_heldBy, nullptr))
{
}

ClipboardHistoryIndex::QueuedChange &ClipboardHistoryIndex::QueuedChange::operator=(
    QueuedChange &&other) noexcept
{
    if (this != &other) {
        letGo();
        m_object = std::exchange(other.m_object, nullptr);
        m_key = other.m_key;
        m_heldBy = std::exchange(other.m_heldBy, nullptr);
    }
    return *this;
}

void ClipboardHistoryIndex::QueuedChange::letGo()
{
    // Exactly the hold taken, whatever became of the object since: one that
    // had no context when queued (an insertion removed again) and has one
    // now (put back by takeBack) was never held here, and a hold given back
    // for it would be another owner's. A freed object needs none back.
    if (m_object && m_heldBy)
        m_heldBy->unhold(m_object);
    m_object = nullptr;
    m_heldBy = nullptr;
}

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
    connect(
        &context, &ModelContext::objectInserted, this, &ClipboardHistoryIndex::onObjectInserted);
    connect(&context, &ModelContext::objectRemoved, this, &ClipboardHistoryIndex::onObjectRemoved);
    connect(&context, &ModelContext::objectChanged, this, &ClipboardHistoryIndex::onObjectChanged);
    connect(
        &context, &ModelContext::objectReleased, this, &ClipboardHistoryIndex::onObjectReleased);
    connect(&context, &ModelContext::didSave, this, &ClipboardHistoryIndex::onSaved);
    m_texts = HistoryTextStore(textFolder());
    m_dropPagesTimer.setSingleShot(true);
    m_dropPagesTimer.setInterval(std::chrono::seconds(15));
    connect(&m_dropPagesTimer, &QTimer::timeout, this, &ClipboardHistoryIndex::dropResidentPages);
    startReading();
}

void ClipboardHistoryIndex::dropResidentPages()
{
    if (m_residentHolds == 0)
        m_texts.dropResidentPages();
}

ClipboardHistoryIndex::ResidentTexts::ResidentTexts(ClipboardHistoryIndex &index)
    : m_index(&index)
{
    if (index.m_residentHolds++ > 0)
        return;
    index.m_dropPagesTimer.stop();
    BackgroundTask::run(
        &index,
        [pages = index.m_texts.mappedPages()] {
            for (const MappedBuffer::Pages &arena : pages)
                arena.bringIn();
            return true;
        },
        [](bool) {});
}

ClipboardHistoryIndex::ResidentTexts::~ResidentTexts()
{
    if (m_index && --m_index->m_residentHolds == 0)
        m_index->m_dropPagesTimer.start();
}

ClipboardHistoryIndex::~ClipboardHistoryIndex() = default;

QString ClipboardHistoryIndex::textFolder() const
{
    const QString path = m_context ? m_context->storePath() : QString();
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        return QDir::tempPath();
    return QFileInfo(path).absolutePath();
}

void ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(int entries)
{
    backgroundReadThreshold() = entries;
}

void ClipboardHistoryIndex::setSnapshotReadHookForTesting(std::function<void()> hook)
{
    snapshotReadHook() = std::move(hook);
}

QList<ClipboardItemEntity *> ClipboardHistoryIndex::items() const
{
    if (!m_ready) {
        // Not read yet: the store answers with every entry.
        if (!m_context)
            return {};
        auto fetched = m_context->fetchTransient(
            FetchDescriptor<ClipboardItemEntity>(std::nullopt, m_sortBy));
        return fetched ? *fetched : QList<ClipboardItemEntity *>();
    }
    m_texts.settle();
    const QList<int> &order = m_texts.order();
    std::vector<int> missing;
    for (int slot : order) {
        if (!m_texts.entry(slot).object)
            missing.push_back(slot);
    }
    if (missing.size() > 1000 && m_context) {
        // Most of the history: one read of every record is quicker than
        // reading them by key.
        auto fetched = m_context->fetchTransient(FetchDescriptor<ClipboardItemEntity>());
        if (!fetched)
            qWarning("ClipboardHistoryIndex: reading the history failed: %s",
                qPrintable(fetched.error().description()));
    }
    resolveObjects(missing);
    QList<ClipboardItemEntity *> list;
    list.reserve(order.size());
    for (int slot : order) {
        // Transient: the memory that releasing objects saves stays saved.
        if (ClipboardItemEntity *object = m_texts.entry(slot).object)
            list.append(object);
    }
    return list;
}

void ClipboardHistoryIndex::onObjectReleased(PersistentModel *object)
{
    // The entry stays; its object is made again when something asks for it.
    m_texts.detach(object);
}

void ClipboardHistoryIndex::resolveObjects(const std::vector<int> &wanted) const
{
    if (!m_context)
        return;
    QList<qint64> keys;
    std::vector<int> keyed;
    for (int slot : wanted) {
        const Entry &entry = m_texts.entry(slot);
        if (!entry.object && entry.key > 0) {
            keys.append(entry.key);
            keyed.push_back(slot);
        }
    }
    if (keys.isEmpty())
        return;
    const QList<PersistentModel *> objects
        = m_context->objectsWithKeys(ClipboardItemEntity::staticEntity().name, keys);
    for (size_t i = 0; i < keyed.size(); ++i) {
        if (PersistentModel *object = objects.value(qsizetype(i)))
            m_texts.attach(keyed[i], static_cast<ClipboardItemEntity *>(object));
        else
            qWarning("ClipboardHistoryIndex: the entry with key %lld is no longer in the store",
                keys.at(qsizetype(i)));
    }
}

int ClipboardHistoryIndex::slotOf(PersistentModel *object) const
{
    const qint64 key = object->persistentModelID().primaryKey;
    if (const int found = m_texts.slotOfObject(object); found >= 0) {
        // An insertion that was saved since: findable by its key too.
        if (m_texts.entry(found).key <= 0 && key > 0)
            m_texts.setKey(found, key);
        return found;
    }
    const int slot = key > 0 ? m_texts.slotOfKey(key) : -1;
    if (slot >= 0)
        m_texts.attach(slot, static_cast<ClipboardItemEntity *>(object));
    return slot;
}

void ClipboardHistoryIndex::startReading()
{
    if (!m_context)
        return;
    SqliteDatabase &database = m_context->database();
    const QString path = m_context->storePath();
    const bool inBackground = path != QLatin1String(":memory:")
        && HistorySnapshotReader::needsWorker(database, backgroundReadThreshold());
    if (!inBackground) {
        takeSnapshot(HistorySnapshotReader::read(database, textFolder()));
        return;
    }
    // Reading and folding a large history on a worker, over a connection of
    // its own: the store's state at the moment it begins to read. What the
    // context changes meanwhile is queued and applied on top, and so are
    // the unsaved changes of now, which a save may write before or after
    // the worker reads.
    for (PersistentModel *object : m_context->pendingObjects()) {
        if (object->entity().name == ClipboardItemEntity::staticEntity().name)
            m_queued.emplace_back(object);
    }
    // (Handed over by pointer: the folded texts are not copied.) Taken in
    // on a later turn of the event loop, never inside the constructor, and
    // dropped when the index is gone by then.
    BackgroundTask::run(
        this,
        [path, folder = textFolder(), hook = snapshotReadHook()] {
            auto snapshot = std::make_shared<Snapshot>();
            if (auto database = SqliteDatabase::openForReading(path))
                *snapshot = HistorySnapshotReader::read(**database, folder);
            else
                snapshot->error = database.error().description();
            if (hook)
                hook();
            // Reading the history passed every record through this thread's
            // heap; what it freed goes back to the system instead of staying
            // with the process (here, off the main thread).
            malloc_trim(0);
            return snapshot;
        },
        [this](const std::shared_ptr<Snapshot> &snapshot) { takeSnapshot(std::move(*snapshot)); });
}

void ClipboardHistoryIndex::takeSnapshot(Snapshot &&snapshot)
{
    if (!m_context)
        return;
    if (!snapshot.error.isEmpty()) {
        qWarning(
            "ClipboardHistoryIndex: reading the history failed: %s", qPrintable(snapshot.error));
        snapshot = Snapshot { HistoryTextStore(textFolder()), {}, {} };
    }
    m_texts = std::move(snapshot.texts);
    m_counts.clear();

    // The source applications, few, as objects.
    QHash<qint64, SourceAppInfoEntity *> apps;
    if (auto fetched = m_context->fetch(FetchDescriptor<SourceAppInfoEntity>())) {
        for (SourceAppInfoEntity *app : std::as_const(*fetched))
            apps.insert(app->persistentModelID().primaryKey, app);
    }
    for (size_t slot = 0; slot < m_texts.slotCount(); ++slot) {
        Entry &entry = m_texts.entry(int(slot));
        const qint64 appKey = snapshot.appKeys[slot];
        SourceAppInfoEntity *app = appKey > 0 ? apps.value(appKey) : nullptr;
        entry.app = app ? m_counts.appSlot(app) : -1;
        count(entry, +1);
    }
    m_ready = true;

    // What changed since the store was read (and unsaved changes made
    // before): each object as it stands now.
    std::vector<QueuedChange> queued = std::exchange(m_queued, {});
    for (PersistentModel *object : m_context->pendingObjects()) {
        if (object->entity().name == ClipboardItemEntity::staticEntity().name)
            reconcile(object, object->persistentModelID().primaryKey);
    }
    for (const QueuedChange &change : queued)
        reconcile(change.object(), change.key());
    // The queued objects are let go here, once the index lists each of them
    // as it stands: from now on the index follows their release.

    // The reading wrote every text; none is needed in memory until a search.
    dropResidentPages();
    Q_EMIT ready();
    touch();
    Q_EMIT filterableAppsChanged();
}

void ClipboardHistoryIndex::reconcile(PersistentModel *object, qint64 key)
{
    int slot = object ? slotOf(object) : -1;
    if (slot < 0 && key > 0)
        slot = m_texts.slotOfKey(key);
    if (!object || !isListed(object)) {
        if (slot >= 0)
            removeEntry(slot);
        return;
    }
    auto *item = static_cast<ClipboardItemEntity *>(object);
    if (slot < 0) {
        m_texts.insertOrdered(addEntry(item, nullptr));
        return;
    }
    Entry &entry = m_texts.entry(slot);
    const int oldApp = entry.app;
    count(entry, -1);
    m_texts.attach(slot, item);
    refreshFields(entry);
    count(entry, +1);
    if (oldApp >= 0 && oldApp != entry.app)
        m_counts.releaseAppIfUnused(oldApp);
    foldText(slot, nullptr);
    m_texts.reorder(slot);
}

bool ClipboardHistoryIndex::isListed(const PersistentModel *object) const
{
    return object->entity().name == ClipboardItemEntity::staticEntity().name
        && (object->state() == PersistentModel::State::Inserted
            || object->state() == PersistentModel::State::Stored);
}

int ClipboardHistoryIndex::addEntry(ClipboardItemEntity *item, const FoldedText *foldedText)
{
    const int slot = m_texts.add();
    m_texts.attach(slot, item);
    Entry &entry = m_texts.entry(slot);
    const qint64 key = item->persistentModelID().primaryKey;
    if (key > 0)
        m_texts.setKey(slot, key);
    refreshFields(entry);
    count(entry, +1);
    foldText(slot, foldedText);
    return slot;
}

void ClipboardHistoryIndex::removeEntry(int slot)
{
    const Entry &entry = m_texts.entry(slot);
    count(entry, -1);
    const int app = entry.app;
    dropText(slot);
    forgetFold(slot);
    m_texts.remove(slot);
    if (app >= 0)
        m_counts.releaseAppIfUnused(app);
}

void ClipboardHistoryIndex::count(const Entry &entry, int delta)
{
    m_counts.count(ItemType(entry.type), entry.bookmarked, entry.app, delta);
}

void ClipboardHistoryIndex::refreshFields(Entry &entry)
{
    const ClipboardItemEntity &item = *entry.object;
    entry.timestamp = item.timestamp().toMSecsSinceEpoch();
    entry.type = quint8(item.itemType());
    entry.bookmarked = item.isBookmarked();
    SourceAppInfoEntity *app = item.sourceAppInfo();
    entry.app = app ? m_counts.appSlot(app) : -1;
}

void ClipboardHistoryIndex::foldText(int slot, const FoldedText *foldedText)
{
    Entry &entry = m_texts.entry(slot);
    dropText(slot);
    forgetFold(slot);
    if (foldedText) {
        m_texts.setText(slot, *foldedText);
        return;
    }
    // The context keeps the folded text it saves with the entry: whoever
    // made it (the capture, off the main thread for a long text) made it
    // once for both.
    const int column = ClipboardItemEntity::staticEntity().indexOfDerived(
        ClipboardItemEntity::foldedSearchTextColumn());
    const ClipboardItemEntity &item = *entry.object;
    const SearchableFields fields { item.textContent(), item.linkURL(), item.linkTitle(),
        item.linkDescription(), item.filePath(), item.fileURLs() };
    std::optional<QVariant> start
        = m_context ? m_context->knownDerivedValue(entry.object, column) : std::nullopt;
    if (!start) {
        if (approximateSearchableLength(fields) > kForegroundFoldLength) {
            requestFold(slot, fields);
            return;
        }
        start = m_context ? m_context->derivedValue(entry.object, column)
                          : ClipboardItemEntity::foldedSearchTextOf(fields);
    }
    storeFolded(slot, start->toByteArray());
    // The store has only the start of a long text, and not even that
    // before the entry is saved: until then the whole folded text is held
    // here (folded on a worker).
    if (entry.longText && !isSaved(slot))
        requestFold(slot, fields);
}

bool ClipboardHistoryIndex::isSaved(int slot) const
{
    const Entry &entry = m_texts.entry(slot);
    if (entry.key <= 0 || entry.foldRequest != 0)
        return false;
    // Only a stored record without unsaved changes has in the store the
    // fields it has here.
    if (PersistentModel *object = entry.object) {
        if (object->state() != PersistentModel::State::Stored || object->hasChanges())
            return false;
    }
    return true;
}

void ClipboardHistoryIndex::storeFolded(int slot, const QByteArray &utf8)
{
    if (m_texts.setFolded(slot, utf8))
        releaseHeldText(slot);
}

void ClipboardHistoryIndex::releaseHeldText(int slot)
{
    if (!m_texts.heldText(slot))
        return;
    PersistentModel *object = m_texts.entry(slot).object;
    if (object && slotOf(object) != slot)
        return;
    // Once saved, the rest of the text is folded from the store when a
    // search gets there.
    if (isSaved(slot))
        m_texts.releaseHeldText(slot);
}

void ClipboardHistoryIndex::onSaved()
{
    if (!m_texts.hasHeldTexts())
        return;
    const QList<int> heldSlots = m_texts.heldSlots();
    for (int slot : heldSlots)
        releaseHeldText(slot);
}

void ClipboardHistoryIndex::requestFold(int slot, const SearchableFields &fields)
{
    forgetFold(slot);
    // Never 0, the mark of no request, even once the count wraps round.
    if (++m_lastFoldRequest == 0)
        ++m_lastFoldRequest;
    const quint32 request = m_lastFoldRequest;
    m_texts.entry(slot).foldRequest = request;
    m_foldSlots.insert(request, slot);
    ++m_pendingFolds;
    // The result comes back on this object's thread, and not at all once the
    // index is gone. It finds its entry by the request alone: a newer request
    // for the entry, or its removal, lets go of it, and the slot may by then
    // be another entry's.
    BackgroundTask::run(
        this, [fields] { return wholeFoldedText(fields); },
        [this, request](const QVariant &folded) { takeFolded(request, folded); });
}

void ClipboardHistoryIndex::forgetFold(int slot)
{
    Entry &entry = m_texts.entry(slot);
    if (entry.foldRequest != 0)
        m_foldSlots.remove(entry.foldRequest);
    entry.foldRequest = 0;
}

void ClipboardHistoryIndex::takeFolded(quint32 request, const QVariant &folded)
{
    --m_pendingFolds;
    const auto found = m_foldSlots.constFind(request);
    if (found == m_foldSlots.cend())
        return;
    const int slot = *found;
    m_foldSlots.erase(found);
    Entry &entry = m_texts.entry(slot);
    Q_ASSERT(entry.foldRequest == request);
    entry.foldRequest = 0;
    const QByteArray whole = folded.toByteArray();
    // Still the text of the entry's current fields (a change would have
    // made this request stale): the context saves its start without
    // folding again.
    if (m_context && entry.object) {
        m_context->setDerivedValue(entry.object, ClipboardItemEntity::foldedSearchTextColumn(),
            folded.isValid()
                ? QVariant(whole.first(utf8PrefixLength(whole, kStoredFoldedTextBytes)))
                : QVariant());
    }
    dropText(slot);
    storeFolded(slot, whole);
    touch();
}

void ClipboardHistoryIndex::dropText(int slot)
{
    const qint64 key = m_texts.entry(slot).key;
    // The answers about its old text go with it (an answer still on its way
    // finds its search gone and is dropped).
    if (m_texts.dropText(slot) && key > 0 && !m_tailResults.isEmpty())
        m_tailResults.removeIf(
            [key](decltype(m_tailResults)::iterator it) { return it.key().first == key; });
}

void ClipboardHistoryIndex::touch()
{
    ++m_generation;
    Q_EMIT changed();
    Q_EMIT countsChanged();
}

void ClipboardHistoryIndex::onObjectInserted(PersistentModel *object)
{
    if (!m_ready) {
        m_queued.emplace_back(object);
        return;
    }
    if (!isListed(object) || slotOf(object) >= 0)
        return;
    const qsizetype appsBefore = m_counts.appCount();
    m_texts.insertOrdered(addEntry(static_cast<ClipboardItemEntity *>(object), nullptr));
    touch();
    if (m_counts.appCount() != appsBefore)
        Q_EMIT filterableAppsChanged();
}

void ClipboardHistoryIndex::onObjectRemoved(PersistentModel *object)
{
    if (!m_ready) {
        m_queued.emplace_back(object);
        return;
    }
    const int slot = slotOf(object);
    if (slot < 0)
        return;
    const qsizetype appsBefore = m_counts.appCount();
    removeEntry(slot);
    touch();
    if (m_counts.appCount() != appsBefore)
        Q_EMIT filterableAppsChanged();
}

void ClipboardHistoryIndex::onObjectChanged(PersistentModel *object, int propertyIndex)
{
    if (!m_ready) {
        // Applications are read when the snapshot is taken in.
        if (object->entity().name == ClipboardItemEntity::staticEntity().name)
            m_queued.emplace_back(object);
        return;
    }
    if (object->entity().name == SourceAppInfoEntity::staticEntity().name) {
        const int app = m_counts.findApp(object);
        if (app < 0)
            return;
        if (propertyIndex != SourceAppInfoEntity::BundleIdentifierField
            && propertyIndex != SourceAppInfoEntity::AppNameField)
            return;
        m_counts.refreshApp(app);
        touch();
        Q_EMIT filterableAppsChanged();
        return;
    }
    if (object->entity().name != ClipboardItemEntity::staticEntity().name)
        return;
    const int slot = slotOf(object);
    if (slot < 0) {
        onObjectInserted(object); // a change that brings it into the list
        return;
    }
    if (!isListed(object)) {
        onObjectRemoved(object);
        return;
    }
    Entry &entry = m_texts.entry(slot);
    if (isFilteredField(propertyIndex)) {
        const qsizetype appsBefore = m_counts.appCount();
        const int oldApp = entry.app;
        count(entry, -1);
        refreshFields(entry);
        count(entry, +1);
        if (oldApp >= 0 && oldApp != entry.app)
            m_counts.releaseAppIfUnused(oldApp);
        if (isSearchedField(propertyIndex))
            foldText(slot, nullptr);
        if (propertyIndex == ClipboardItemEntity::TimestampField)
            m_texts.reorder(slot);
        touch();
        if (m_counts.appCount() != appsBefore || oldApp != entry.app)
            Q_EMIT filterableAppsChanged();
    }
    Q_EMIT entryDataChanged(entry.object);
}

int ClipboardHistoryIndex::filterItemCount(const ClipboardFilter &filter) const
{
    return m_counts.filterItemCount(filter, count());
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

QVariantList ClipboardHistoryIndex::filterableAppsVariant() const
{
    QVariantList list;
    for (SourceAppInfoEntity *app : filterableApps())
        list.append(QVariant::fromValue(static_cast<QObject *>(app)));
    return list;
}

HistorySearcher::LongTextAnswer ClipboardHistoryIndex::longTextContains(
    int slot, const QByteArray &word) const
{
    using Answer = HistorySearcher::LongTextAnswer;
    const auto answer = [](bool found) { return found ? Answer::found : Answer::absent; };
    // UTF-8 bytes match where the characters do, as in the arenas.
    if (const QByteArray *held = m_texts.heldText(slot))
        return answer(containsBytes(held->constData(), size_t(held->size()), word));
    const qint64 key = m_texts.entry(slot).key;
    const QString path = m_context ? m_context->storePath() : QString();
    if (!m_deferringTails || path.isEmpty() || path == QLatin1String(":memory:"))
        return answer(m_context
            && HistorySnapshotReader::storedTextContains(m_context->database(), key, word));
    // A window does not wait for the rest of a long text: it is searched on
    // a worker, and the entry counts as not matching until the answer is
    // back (changed() then asks for the page again). Answers are kept by
    // the record's key, which no other entry ever has, and each search by
    // a token of its own: an answer whose search was dropped meanwhile (the
    // entry removed or its text changed) is dropped too.
    if (key <= 0)
        return Answer::pending; // its text is not stored yet; asked again once it is
    const TailQuestion asked { key, word };
    if (const auto known = m_tailResults.constFind(asked); known != m_tailResults.cend()) {
        if (known->state == TailState::searching)
            return Answer::pending;
        return answer(known->state == TailState::found);
    }
    if (m_tailSearches >= kParallelTailSearches)
        return Answer::pending; // asked again once one is back
    if (m_tailResults.size() > 4096)
        m_tailResults.removeIf([](decltype(m_tailResults)::iterator it) {
            return it.value().state != TailState::searching;
        });
    const quint64 token = ++m_lastTailSearch;
    m_tailResults.insert(asked, TailAnswer { TailState::searching, token });
    ++m_tailSearches;
    auto *self = const_cast<ClipboardHistoryIndex *>(this);
    BackgroundTask::run(
        self,
        [path, key, needle = word] {
            auto database = SqliteDatabase::openForReading(path);
            return database && HistorySnapshotReader::storedTextContains(**database, key, needle);
        },
        [self, asked, token](bool found) {
            --self->m_tailSearches;
            const auto searching = self->m_tailResults.find(asked);
            if (searching != self->m_tailResults.end() && searching->token == token)
                searching->state = found ? TailState::found : TailState::absent;
            self->touch();
        });
    return Answer::pending;
}

ClipboardHistoryIndex::Page ClipboardHistoryIndex::page(const ClipboardFilter &filter, int limit,
    const QString &searchText, const std::optional<QDateTime> &cutoffDate, PageCache *cache) const
{
    if (!m_ready)
        return pageFromStore(filter, limit, searchText, cutoffDate);
    m_texts.settle();
    m_deferringTails = cache && cache->deferLongTexts;
    const QStringList tokens = searchTokens(searchText);
    if (!tokens.isEmpty() && thread() == QThread::currentThread())
        m_dropPagesTimer.start();
    PageCache local;
    const HistorySearcher searcher(m_texts, m_counts,
        [this](int slot, const QByteArray &word) { return longTextContains(slot, word); });
    const std::optional<qint64> cutoff
        = cutoffDate ? std::optional<qint64>(cutoffDate->toMSecsSinceEpoch()) : std::nullopt;
    const HistorySearcher::Result found
        = searcher.search(filter, limit, tokens, cutoff, m_generation, cache ? *cache : local);

    Page result;
    result.searching = !tokens.isEmpty();
    result.pending = (cache ? *cache : local).pending;
    result.totalCount = found.totalCount;
    m_deferringTails = false;
    // Only the listed entries need their objects.
    resolveObjects(found.listed);
    result.items.reserve(qsizetype(found.listed.size()));
    for (int slot : found.listed) {
        if (ClipboardItemEntity *object = m_texts.entry(slot).object)
            result.items.append(object);
    }
    return result;
}

ClipboardHistoryIndex::Page ClipboardHistoryIndex::pageFromStore(const ClipboardFilter &filter,
    int limit, const QString &searchText, const std::optional<QDateTime> &cutoffDate) const
{
    Page result;
    result.searching = !searchTokens(searchText).isEmpty();
    // Found once the texts are read (ready() and changed() follow).
    result.pending = result.searching;
    if (!m_context || result.searching)
        return result;
    std::optional<Predicate> predicate;
    switch (filter.kind()) {
    case ClipboardFilter::Kind::allItems:
        break;
    case ClipboardFilter::Kind::bookmarked:
        predicate = Predicate::isTrue(QStringLiteral("isBookmarked"));
        break;
    case ClipboardFilter::Kind::type:
        predicate = Predicate::equal(
            QStringLiteral("type"), ClipboardItemEntity::rawValue(filter.itemType()));
        break;
    case ClipboardFilter::Kind::app: {
        auto apps = m_context->fetch(FetchDescriptor<SourceAppInfoEntity>(
            Predicate::equal(QStringLiteral("bundleIdentifier"), filter.bundleId())));
        if (!apps || apps->isEmpty())
            return result;
        predicate = Predicate::refersTo(QStringLiteral("sourceAppInfo"), apps->constFirst());
        break;
    }
    }
    if (cutoffDate) {
        const Predicate kept = Predicate::isTrue(QStringLiteral("isBookmarked"))
            || Predicate::greaterOrEqual(QStringLiteral("timestamp"), *cutoffDate);
        predicate = predicate ? (*predicate && kept) : kept;
    }
    const FetchDescriptor<ClipboardItemEntity> descriptor(predicate, m_sortBy, qMax(0, limit));
    if (auto fetched = m_context->fetchTransient(descriptor))
        result.items = *fetched;
    if (auto counted = m_context->fetchCount(FetchDescriptor<ClipboardItemEntity>(predicate)))
        result.totalCount = int(*counted);
    return result;
}

qint64 ClipboardHistoryIndex::approximateMemoryBytes() const
{
    return m_texts.approximateBytes();
}
