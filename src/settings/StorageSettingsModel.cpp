#include "StorageSettingsModel.h"

#include "ClipboardDeletionPipeline.h"
#include "ClipboardFilter.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardService.h"
#include "ImageStorage.h"
#include "ImageStorageService.h"
#include "Localization.h"
#include "StorageUsageService.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr std::array<ClipboardItemEntity::ItemType, 4> allTypes {
    ClipboardItemEntity::ItemType::text, ClipboardItemEntity::ItemType::link,
    ClipboardItemEntity::ItemType::file, ClipboardItemEntity::ItemType::image
};

int typeIndex(ClipboardItemEntity::ItemType type)
{
    return int(type);
}

QString quoted(const QString &name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\""))
        + QLatin1Char('"');
}

// The stored type as the page reads it: a type string that names none of
// the four counts as text.
ClipboardItemEntity::ItemType pageType(const ClipboardItemEntity &item)
{
    return ClipboardItemEntity::itemTypeFromRawValue(item.type())
        .value_or(ClipboardItemEntity::ItemType::text);
}

// Hands the image files of a saved deletion to a worker thread; the page
// reports nothing about them, so the pipeline is told none were removed yet.
class BackgroundImageRemoval final : public ImageStorage
{
public:
    explicit BackgroundImageRemoval(std::function<void(QStringList)> schedule)
        : m_schedule(std::move(schedule))
    {
    }
    ImageFileRemovalResult removeImageFiles(const QStringList &paths) override
    {
        if (!paths.isEmpty())
            m_schedule(paths);
        return {};
    }

private:
    std::function<void(QStringList)> m_schedule;
};

} // namespace

// What the worker thread needs of each entry to measure, taken on the main
// thread for the entries that changed only. A text's size and a file's
// stored size are read there from the store by the entry's key, so the main
// thread reads no texts; only values not saved yet are handed over from
// memory.
struct StorageSettingsModel::Measurement
{
    struct Entry
    {
        RowKey row = 0; // the entry, as the page knows it
        quint64 version = 0;
        int typeIndex = 0;
        // > 0: the value the size comes from (the text's bytes, or the file
        // size) is read from the store's record with this key; else it is
        // the one below.
        qint64 storedKey = 0;
        QString text;
        bool hasImagePath = false;
        QString imagePath;
        qint64 fileSize = 0;
        qint64 textBytes = 0; // read from the store
        qint64 size = 0; // result
        bool measured = true; // result: false when the store could not be read
    };
    quint64 attachment = 0;
    QString storeDirectory;
    QString imagesDirectory;
    // The store file, read over a connection of the worker's own; empty
    // when the stored values were read before the worker started.
    QString storePath;
    QList<Entry> entries;
    // Read every record of the store as well (entries after the first
    // read), leaving out these keys: deletions not saved yet.
    bool wholeStore = false;
    QSet<qint64> leftOut;

    // Results.
    qint64 databaseSize = 0;
    QString readError;
    bool readStore = false;

    static qint64 sizeOf(const Entry &entry)
    {
        switch (ClipboardItemEntity::ItemType(entry.typeIndex)) {
        case ClipboardItemEntity::ItemType::file:
            return entry.fileSize;
        case ClipboardItemEntity::ItemType::image:
            if (entry.hasImagePath) {
                // A missing or unreadable file adds nothing.
                const QFileInfo info(entry.imagePath);
                return !entry.imagePath.isEmpty() && info.exists() ? info.size() : 0;
            }
            break;
        case ClipboardItemEntity::ItemType::text:
        case ClipboardItemEntity::ItemType::link:
            break;
        }
        return entry.storedKey > 0 ? entry.textBytes : entry.text.toUtf8().size();
    }

    [[nodiscard]] bool hasStoredValues() const
    {
        return std::any_of(
            entries.cbegin(), entries.cend(), [](const Entry &e) { return e.storedKey > 0; });
    }

    // Reads the text bytes and file sizes of the entries measured from the
    // store: SQLite keeps text as UTF-8, so the byte length of the text
    // column is the text's UTF-8 size, counted without decoding it. A
    // record no longer there gives nothing (an absent text and size).
    // Returns the store's error, if any.
    QString readStoredValues(SqliteDatabase &database)
    {
        QHash<qint64, qsizetype> slotOfKey;
        QList<qint64> keys;
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).storedKey > 0) {
                slotOfKey.insert(entries.at(i).storedKey, i);
                keys.append(entries.at(i).storedKey);
            }
        }
        if (keys.isEmpty())
            return {};
        readStore = true;
        // Keys in batches of one statement; the last batch is padded with
        // NULL, which matches no key.
        constexpr int batch = 256;
        QStringList placeholders;
        for (int i = 0; i < batch; ++i)
            placeholders.append(QStringLiteral("?"));
        const EntityDescription &entity = ClipboardItemEntity::staticEntity();
        auto statement = database.prepare(
            QStringLiteral("SELECT pk, length(CAST(%1 AS BLOB)), %2 FROM %3 WHERE pk IN (%4)")
                .arg(quoted(entity.property(ClipboardItemEntity::TextContentField).name),
                    quoted(entity.property(ClipboardItemEntity::FileSizeBytesField).name),
                    quoted(entity.name), placeholders.join(QLatin1Char(','))));
        if (!statement)
            return statement.error().description();
        SqliteStatement &query = **statement;
        for (qsizetype start = 0; start < keys.size(); start += batch) {
            for (int i = 0; i < batch; ++i) {
                if (start + i < keys.size())
                    query.bindInt64(i + 1, keys.at(start + i));
                else
                    query.bindNull(i + 1);
            }
            for (;;) {
                auto row = query.step();
                if (!row) {
                    query.reset();
                    return row.error().description();
                }
                if (!*row)
                    break;
                const auto slot = slotOfKey.constFind(query.columnInt64(0));
                if (slot == slotOfKey.cend())
                    continue;
                Entry &entry = entries[*slot];
                entry.textBytes = query.isNull(1) ? 0 : query.columnInt64(1);
                if (entry.typeIndex == typeIndex(ClipboardItemEntity::ItemType::file))
                    entry.fileSize = query.isNull(2) ? 0 : query.columnInt64(2);
            }
            query.reset();
        }
        return {};
    }

    // Every record's type and the values its size comes from, as entries
    // measured from the store, in one pass of one query: no entry object is
    // made. Returns the store's error, if any.
    QString readWholeStore(SqliteDatabase &database)
    {
        readStore = true;
        const EntityDescription &entity = ClipboardItemEntity::staticEntity();
        auto statement = database.prepare(
            QStringLiteral("SELECT pk, %1, length(CAST(%2 AS BLOB)), %3, %4 FROM %5")
                .arg(quoted(entity.property(ClipboardItemEntity::TypeField).name),
                    quoted(entity.property(ClipboardItemEntity::TextContentField).name),
                    quoted(entity.property(ClipboardItemEntity::FileSizeBytesField).name),
                    quoted(entity.property(ClipboardItemEntity::OriginalImagePathField).name),
                    quoted(entity.name)));
        if (!statement)
            return statement.error().description();
        SqliteStatement &query = **statement;
        for (;;) {
            auto row = query.step();
            if (!row)
                return row.error().description();
            if (!*row)
                break;
            Entry entry;
            entry.row = query.columnInt64(0);
            if (leftOut.contains(entry.row))
                continue;
            entry.storedKey = entry.row;
            entry.typeIndex
                = typeIndex(ClipboardItemEntity::itemTypeFromRawValue(query.columnText(1))
                                .value_or(ClipboardItemEntity::ItemType::text));
            entry.textBytes = query.isNull(2) ? 0 : query.columnInt64(2);
            if (entry.typeIndex == typeIndex(ClipboardItemEntity::ItemType::file))
                entry.fileSize = query.isNull(3) ? 0 : query.columnInt64(3);
            if (entry.typeIndex == typeIndex(ClipboardItemEntity::ItemType::image)
                && !query.isNull(4)) {
                entry.hasImagePath = true;
                entry.imagePath = query.columnText(4);
            }
            wholeEntries.append(std::move(entry));
        }
        return {};
    }

    // Results of readWholeStore().
    QList<Entry> wholeEntries;

    void run()
    {
        if (wholeStore && !storePath.isEmpty()) {
            if (auto database = SqliteDatabase::openForReading(storePath))
                readError = readWholeStore(**database);
            else
                readError = database.error().description();
        }
        if (!readError.isEmpty())
            wholeEntries.clear(); // nothing of it is known
        for (Entry &entry : wholeEntries)
            entry.size = sizeOf(entry);
        if (!storePath.isEmpty() && hasStoredValues() && readError.isEmpty()) {
            if (auto database = SqliteDatabase::openForReading(storePath))
                readError = readStoredValues(**database);
            else
                readError = database.error().description();
        }
        const StorageUsageService usage(storeDirectory);
        databaseSize = usage.databaseSize() + usage.imagesSize(imagesDirectory);
        for (Entry &entry : entries) {
            // Not measured when its stored value could not be read.
            entry.measured = entry.storedKey <= 0 || readError.isEmpty();
            if (entry.measured)
                entry.size = sizeOf(entry);
        }
    }
};

StorageSettingsModel::StorageSettingsModel(QObject *parent)
    : QObject(parent)
{
    connect(&m_measureWatcher, &QFutureWatcherBase::finished, this,
        &StorageSettingsModel::finishMeasuring);
}

StorageSettingsModel::~StorageSettingsModel()
{
    // A measurement still running owns its own copy of everything it reads.
    m_measureWatcher.disconnect(this);
    releaseQueued();
}

StorageSettingsModel::RowKey StorageSettingsModel::rowKey(const PersistentModel &object)
{
    const PersistentIdentifier id = object.persistentModelID();
    return id.primaryKey > 0 ? id.primaryKey : -qint64(id.temporaryId);
}

void StorageSettingsModel::releaseQueued()
{
    for (const Queued &queued : std::as_const(m_queued)) {
        if (queued.item && m_context)
            m_context->unhold(queued.item);
    }
    m_queued.clear();
}

QObject *StorageSettingsModel::clipboardService() const
{
    return m_clipboardService;
}

void StorageSettingsModel::setClipboardService(QObject *object)
{
    auto *service = qobject_cast<ClipboardService *>(object);
    if (service == m_clipboardService && (service || !m_context))
        return;
    m_clipboardService = service;
    if (service) {
        const ModelConfiguration &configuration = service->modelContainer().configuration();
        const QString storeDirectory = configuration.isStoredInMemoryOnly
            ? StorageUsageService::shared().storeDirectoryURL()
            : QFileInfo(configuration.storePath).absolutePath();
        attach(service->modelContainer().mainContext(), service->imageStorageService(),
            storeDirectory, service->imageStorageService().storageURL());
    } else {
        detach();
    }
    emit clipboardServiceChanged();
}

void StorageSettingsModel::attach(ModelContext &context, ImageStorage &imageStorage,
    QString storeDirectory, QString imagesDirectory)
{
    detach();
    ++m_attachment;
    m_context = &context;
    m_index = &ClipboardHistoryIndex::forContext(context);
    m_imageStorage = &imageStorage;
    m_storeDirectory = std::move(storeDirectory);
    m_imagesDirectory = std::move(imagesDirectory);
    // Counts come from the index, which keeps them per change; sizes follow
    // the entries that arrive, leave or change a measured field.
    connect(m_index.data(), &ClipboardHistoryIndex::countsChanged, this,
        &StorageSettingsModel::scheduleRefresh);
    connect(&context, &ModelContext::objectInserted, this, &StorageSettingsModel::onObjectInserted);
    connect(&context, &ModelContext::objectRemoved, this, &StorageSettingsModel::onObjectRemoved);
    connect(&context, &ModelContext::objectChanged, this, &StorageSettingsModel::onObjectChanged);
    // A save can change the size of the store files without touching rows.
    connect(&context, &ModelContext::didSave, this, &StorageSettingsModel::onDidSave);
    // The one pass over the whole history, on the worker: every stored
    // record by a query, and, from memory, the entries not saved as they
    // are (insertions and changed records).
    m_measureWholeStore = true;
    for (PersistentModel *object : context.pendingObjects()) {
        if (object->entity().name == ClipboardItemEntity::staticEntity().name
            && (object->state() == PersistentModel::State::Inserted
                || object->state() == PersistentModel::State::Stored))
            queueEntry(static_cast<ClipboardItemEntity *>(object));
    }
    refresh();
}

void StorageSettingsModel::detach()
{
    if (m_context)
        disconnect(m_context.data(), nullptr, this, nullptr);
    if (m_index)
        disconnect(m_index.data(), nullptr, this, nullptr);
    releaseQueued();
    m_index = nullptr;
    m_context = nullptr;
    m_imageStorage = nullptr;
    m_sizes.clear();
    m_unsaved.clear();
    m_retry.clear();
    m_measureWholeStore = false;
    m_leftDuringWholeStore.clear();
    for (TypeStats &stats : m_stats)
        stats.size = 0;
    cancelClear();
}

void StorageSettingsModel::queueEntry(ClipboardItemEntity *item)
{
    const RowKey row = rowKey(*item);
    if (row < 0)
        m_unsaved.insert(row, item);
    EntrySize &entry = m_sizes[row];
    entry.version = m_nextVersion++;
    Queued &queued = m_queued[row];
    // Held only until its measurement starts, which reads what it needs.
    if (queued.item != item) {
        if (queued.item && m_context)
            m_context->unhold(queued.item);
        queued.item = item;
        if (m_context)
            m_context->hold(item);
    }
    queued.version = entry.version;
}

void StorageSettingsModel::onDidSave()
{
    // Saved insertions now have their record's key: their sizes move to it.
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        PersistentModel *object = it->data();
        const RowKey row = object ? rowKey(*object) : it.key();
        if (row == it.key()) {
            ++it;
            continue;
        }
        if (const auto size = m_sizes.constFind(it.key()); size != m_sizes.cend()) {
            m_sizes.insert(row, *size);
            m_sizes.remove(it.key());
        }
        if (const auto queued = m_queued.constFind(it.key()); queued != m_queued.cend()) {
            m_queued.insert(row, *queued);
            m_queued.remove(it.key());
        }
        // A measurement under way knows it by its old key.
        if (m_measureWatcher.isRunning())
            m_rekeyed.insert(it.key(), row);
        it = m_unsaved.erase(it);
    }
    scheduleRefresh();
}

void StorageSettingsModel::onObjectInserted(PersistentModel *object)
{
    // The entries the index lists: history entries inserted or stored (not
    // one whose deletion is pending or saved).
    const bool listed = object->entity().name == ClipboardItemEntity::staticEntity().name
        && (object->state() == PersistentModel::State::Inserted
            || object->state() == PersistentModel::State::Stored);
    if (!m_index || !listed || m_sizes.contains(rowKey(*object)))
        return;
    if (m_wholeStoreRunning)
        m_leftDuringWholeStore.remove(rowKey(*object));
    queueEntry(static_cast<ClipboardItemEntity *>(object));
    scheduleRefresh();
}

void StorageSettingsModel::onObjectRemoved(PersistentModel *object)
{
    const RowKey row = rowKey(*object);
    if (m_wholeStoreRunning)
        m_leftDuringWholeStore.insert(row);
    if (const auto queued = m_queued.constFind(row); queued != m_queued.cend()) {
        if (queued->item && m_context)
            m_context->unhold(queued->item);
        m_queued.erase(queued);
    }
    m_unsaved.remove(row);
    m_retry.remove(row);
    const auto found = m_sizes.constFind(row);
    if (found == m_sizes.cend())
        return;
    if (found->type >= 0)
        m_stats[found->type].size -= found->size;
    m_sizes.erase(found);
    scheduleRefresh();
}

void StorageSettingsModel::onObjectChanged(PersistentModel *object, int propertyIndex)
{
    if (object->entity().name != ClipboardItemEntity::staticEntity().name)
        return;
    if (!m_sizes.contains(rowKey(*object)) && !m_measureWholeStore && !m_wholeStoreRunning) {
        onObjectInserted(object); // a change that brings it into the list
        return;
    }
    if (object->state() != PersistentModel::State::Inserted
        && object->state() != PersistentModel::State::Stored) {
        onObjectRemoved(object);
        return;
    }
    switch (propertyIndex) {
    case ClipboardItemEntity::TypeField:
    case ClipboardItemEntity::TextContentField:
    case ClipboardItemEntity::OriginalImagePathField:
    case ClipboardItemEntity::FileSizeBytesField:
        queueEntry(static_cast<ClipboardItemEntity *>(object));
        scheduleRefresh();
        break;
    default:
        break;
    }
}

QList<ClipboardItemEntity *> StorageSettingsModel::entries() const
{
    return m_index ? m_index->items() : QList<ClipboardItemEntity *>();
}

QVariantList StorageSettingsModel::typeStats() const
{
    QVariantList rows;
    for (ItemType type : allTypes) {
        const TypeStats &s = m_stats[typeIndex(type)];
        rows.append(QVariantMap {
            { QStringLiteral("type"), ClipboardItemEntity::rawValue(type) },
            { QStringLiteral("symbol"), symbolName(type) },
            { QStringLiteral("count"), s.count },
            { QStringLiteral("nonBookmarked"), s.nonBookmarked },
            { QStringLiteral("size"), s.size },
        });
    }
    return rows;
}

StorageSettingsModel::TypeStats StorageSettingsModel::stats(ItemType type) const
{
    return m_stats[typeIndex(type)];
}

QString StorageSettingsModel::symbolName(ItemType type)
{
    switch (type) {
    case ItemType::text:
        return QStringLiteral("doc.text");
    case ItemType::link:
        return QStringLiteral("link");
    case ItemType::file:
        return QStringLiteral("doc.fill");
    case ItemType::image:
        return QStringLiteral("photo");
    }
    return {};
}

void StorageSettingsModel::scheduleRefresh()
{
    // One recomputation for a burst of changes (a clear of many entries).
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void StorageSettingsModel::refresh()
{
    // Counts are the index's and shown at once; sizes follow from the worker.
    if (m_index) {
        for (ItemType type : allTypes) {
            TypeStats &stats = m_stats[typeIndex(type)];
            stats.count = m_index->itemCount(type);
            stats.nonBookmarked = m_index->clearableCount(ClipboardFilter::type(type));
        }
        m_totalCount = m_index->count();
        m_totalNonBookmarked = m_index->count() - m_index->bookmarkedCount();
    } else {
        for (TypeStats &stats : m_stats)
            stats = {};
        m_totalCount = 0;
        m_totalNonBookmarked = 0;
    }
    emit figuresChanged();
    startMeasuring();
}

void StorageSettingsModel::startMeasuring()
{
    if (!m_context)
        return;
    if (m_measureWatcher.isRunning()) {
        m_measureAgain = true;
        return;
    }
    auto measurement = std::make_shared<Measurement>();
    measurement->attachment = m_attachment;
    measurement->storeDirectory = m_storeDirectory;
    measurement->imagesDirectory = m_imagesDirectory;
    measurement->entries.reserve(m_queued.size());
    if (m_measureWholeStore) {
        measurement->wholeStore = true;
        for (PersistentModel *object : m_context->pendingObjects()) {
            if (object->state() == PersistentModel::State::Deleted
                && object->entity().name == ClipboardItemEntity::staticEntity().name)
                measurement->leftOut.insert(object->persistentModelID().primaryKey);
        }
    }
    for (auto it = m_queued.cbegin(); it != m_queued.cend(); ++it) {
        ClipboardItemEntity *item = it->item;
        if (!item)
            continue;
        Measurement::Entry entry;
        entry.row = it.key();
        entry.version = it->version;
        entry.typeIndex = typeIndex(pageType(*item));
        if (entry.typeIndex == typeIndex(ItemType::image)) {
            if (const std::optional<QString> path = item->originalImagePath()) {
                entry.hasImagePath = true;
                entry.imagePath = *path;
            }
        }
        const bool isFile = entry.typeIndex == typeIndex(ItemType::file);
        if (entry.hasImagePath) {
            measurement->entries.append(std::move(entry));
            continue;
        }
        // Saved values are read by the worker; a value not saved yet is in
        // memory (an insertion's, or a field changed since the last save).
        const int field = isFile ? ClipboardItemEntity::FileSizeBytesField
                                 : ClipboardItemEntity::TextContentField;
        const qint64 key = item->persistentModelID().primaryKey;
        if (item->state() == PersistentModel::State::Stored && key > 0 && !item->hasChange(field))
            entry.storedKey = key;
        else if (isFile)
            entry.fileSize = item->fileSizeBytes();
        else
            entry.text = item->textContent().value_or(QString()); // shared, not copied
        measurement->entries.append(std::move(entry));
    }
    // Those whose stored values could not be read last time, unless they
    // are measured anew above.
    for (auto it = m_retry.cbegin(); it != m_retry.cend(); ++it) {
        if (m_queued.contains(it.key()))
            continue;
        Measurement::Entry entry;
        entry.row = it.key();
        entry.storedKey = it.key();
        entry.version = it->version;
        entry.typeIndex = it->typeIndex;
        measurement->entries.append(std::move(entry));
    }
    m_retry.clear();
    const QString storePath = m_context->storePath();
    if (storePath == QLatin1String(":memory:")) {
        // A private in-memory store has no file a worker could open: its
        // few records are read here, over the context's own connection.
        if (measurement->wholeStore)
            measurement->readError = measurement->readWholeStore(m_context->database());
        if (measurement->readError.isEmpty())
            measurement->readError = measurement->readStoredValues(m_context->database());
    } else {
        measurement->storePath = storePath;
    }
    releaseQueued();
    m_lastMeasuredEntryCount = measurement->entries.size();
    m_wholeStoreRunning = measurement->wholeStore;
    m_measureWholeStore = false;
    m_leftDuringWholeStore.clear();
    if (!m_isMeasuring) {
        m_isMeasuring = true;
        emit isMeasuringChanged();
    }
    m_measureWatcher.setFuture(QtConcurrent::run([measurement] {
        measurement->run();
        return measurement;
    }));
}

void StorageSettingsModel::finishMeasuring()
{
    const std::shared_ptr<Measurement> measurement = m_measureWatcher.result();
    const bool measureAgain = std::exchange(m_measureAgain, false);
    const auto clearRekeyed = qScopeGuard([this] { m_rekeyed.clear(); });
    if (measurement->attachment == m_attachment && m_context) {
        if (measurement->wholeStore) {
            m_wholeStoreRunning = false;
            if (!measurement->readError.isEmpty())
                m_measureWholeStore = true; // tried again with the next change
            m_lastMeasuredEntryCount += measurement->wholeEntries.size();
            for (const Measurement::Entry &entry : std::as_const(measurement->wholeEntries)) {
                // An entry measured from memory, or gone, since it began is
                // not this result's.
                if (m_sizes.contains(entry.row) || m_leftDuringWholeStore.contains(entry.row))
                    continue;
                m_sizes.insert(entry.row, EntrySize { entry.typeIndex, entry.size, 0 });
                m_stats[entry.typeIndex].size += entry.size;
            }
            m_leftDuringWholeStore.clear();
        }
        for (const Measurement::Entry &entry : std::as_const(measurement->entries)) {
            // An entry gone since, or changed again since, is not this result's.
            const auto found = m_sizes.find(m_rekeyed.value(entry.row, entry.row));
            if (found == m_sizes.end() || found->version != entry.version)
                continue;
            if (!entry.measured) {
                // Its previous figure stays; the next measurement tries again
                // (as the entry is then, should it still be in memory).
                m_retry.insert(found.key(), Retry { entry.typeIndex, entry.version });
                continue;
            }
            if (found->type >= 0)
                m_stats[found->type].size -= found->size;
            found->type = entry.typeIndex;
            found->size = entry.size;
            m_stats[entry.typeIndex].size += entry.size;
        }
        m_databaseSize = measurement->databaseSize;
        if (!measurement->readError.isEmpty()) {
            // Once while the store keeps failing, not for every change.
            if (!m_readFailureLogged)
                qWarning(
                    "StorageSettingsModel: reading the sizes of entries from the store failed: %s",
                    qPrintable(measurement->readError));
            m_readFailureLogged = true;
        } else if (measurement->readStore) {
            m_readFailureLogged = false;
        }
    }
    const bool again = measureAgain || !m_queued.isEmpty();
    if (again) {
        emit figuresChanged();
        startMeasuring();
        return;
    }
    m_isMeasuring = false;
    emit figuresChanged();
    emit isMeasuringChanged();
}

int StorageSettingsModel::requestClear(const QString &type)
{
    const bool all = type == QLatin1String("all");
    const std::optional<ItemType> wanted = ClipboardItemEntity::itemTypeFromRawValue(type);
    m_pendingIds.clear();
    m_pendingType.clear();
    if (all || wanted) {
        m_pendingType = all ? QStringLiteral("all") : type;
        for (ClipboardItemEntity *item : entries()) {
            if (!item->isBookmarked() && (all || pageType(*item) == *wanted))
                m_pendingIds.append(item->id());
        }
    }
    emit pendingClearChanged();
    return int(m_pendingIds.size());
}

void StorageSettingsModel::cancelClear()
{
    if (m_pendingType.isEmpty() && m_pendingIds.isEmpty())
        return;
    m_pendingType.clear();
    m_pendingIds.clear();
    emit pendingClearChanged();
}

bool StorageSettingsModel::confirmClear()
{
    const QSet<QUuid> wanted(m_pendingIds.cbegin(), m_pendingIds.cend());
    cancelClear();
    if (!m_context || !m_imageStorage)
        return false;
    // Exactly the counted entries: those still there and still not
    // bookmarked (one bookmarked since is kept).
    QList<ClipboardItemEntity *> items;
    for (ClipboardItemEntity *item : entries()) {
        if (wanted.contains(item->id()) && !item->isBookmarked())
            items.append(item);
    }
    ImageStorage *storage = m_imageStorage;
    QPointer<StorageSettingsModel> weak(this);
    BackgroundImageRemoval removal([storage, weak](const QStringList &paths) {
        auto *watcher = new QFutureWatcher<ImageFileRemovalResult>();
        QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, weak] {
            const ImageFileRemovalResult result = watcher->result();
            if (weak)
                emit weak->imageFilesRemoved(int(result.removedCount), int(result.failures.size()));
            watcher->deleteLater();
        });
        // The image store only touches files of its own folder and keeps
        // no state, so it may run on a worker.
        watcher->setFuture(
            QtConcurrent::run([storage, paths] { return storage->removeImageFiles(paths); }));
    });
    const ClipboardDeletionResult result = deleteItemsAndAssets(items, *m_context, removal);
    if (!result.didPersist) {
        emit deletionFailed(localizedText(QStringLiteral("alert_settings_delete_failed_message")));
        return false;
    }
    return true;
}
