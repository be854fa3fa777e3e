#include "StorageSettingsModel.h"

#include "ClipboardDeletionPipeline.h"
#include "ClipboardService.h"
#include "ImageStorage.h"
#include "ImageStorageService.h"
#include "Localization.h"
#include "StorageUsageService.h"
#include "persistence/LiveQuery.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <array>

namespace {

constexpr std::array<ClipboardItemEntity::ItemType, 4> allTypes { ClipboardItemEntity::ItemType::text,
    ClipboardItemEntity::ItemType::link, ClipboardItemEntity::ItemType::file,
    ClipboardItemEntity::ItemType::image };

int typeIndex(ClipboardItemEntity::ItemType type) { return int(type); }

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

// What the worker thread needs of each entry, copied on the main thread.
struct StorageSettingsModel::Measurement
{
    struct Entry
    {
        int typeIndex = 0;
        QString text;
        bool hasImagePath = false;
        QString imagePath;
        qint64 fileSize = 0;
    };
    QString storeDirectory;
    QString imagesDirectory;
    QList<Entry> entries;

    // Results.
    qint64 databaseSize = 0;
    std::array<qint64, 4> sizes {};

    void run()
    {
        const StorageUsageService usage(storeDirectory);
        databaseSize = usage.databaseSize() + usage.imagesSize(imagesDirectory);
        for (const Entry &entry : std::as_const(entries)) {
            qint64 size = 0;
            switch (ClipboardItemEntity::ItemType(entry.typeIndex)) {
            case ClipboardItemEntity::ItemType::file:
                size = entry.fileSize;
                break;
            case ClipboardItemEntity::ItemType::image:
                if (entry.hasImagePath) {
                    // A missing or unreadable file adds nothing.
                    const QFileInfo info(entry.imagePath);
                    size = !entry.imagePath.isEmpty() && info.exists() ? info.size() : 0;
                } else {
                    size = entry.text.toUtf8().size();
                }
                break;
            case ClipboardItemEntity::ItemType::text:
            case ClipboardItemEntity::ItemType::link:
                size = entry.text.toUtf8().size();
                break;
            }
            sizes[std::size_t(entry.typeIndex)] += size;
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
}

QObject *StorageSettingsModel::clipboardService() const { return m_clipboardService; }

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
    m_context = &context;
    m_imageStorage = &imageStorage;
    m_storeDirectory = std::move(storeDirectory);
    m_imagesDirectory = std::move(imagesDirectory);
    FetchDescriptor<ClipboardItemEntity> request(std::nullopt,
        { SortDescriptor { QStringLiteral("timestamp"), Qt::DescendingOrder } });
    m_allItems = std::make_unique<LiveQuery>(context, request);
    // Every change of the history moves the figures: rows in and out, and
    // field writes (a bookmark, an edited text) of listed entries.
    const auto changed = [this] { scheduleRefresh(); };
    connect(m_allItems.get(), &QAbstractItemModel::rowsInserted, this, changed);
    connect(m_allItems.get(), &QAbstractItemModel::rowsRemoved, this, changed);
    connect(m_allItems.get(), &QAbstractItemModel::dataChanged, this, changed);
    connect(m_allItems.get(), &QAbstractItemModel::modelReset, this, changed);
    // A save can change the size of the store files without touching rows.
    connect(&context, &ModelContext::didSave, this, changed);
    refresh();
}

void StorageSettingsModel::detach()
{
    if (m_context)
        disconnect(m_context.data(), nullptr, this, nullptr);
    m_allItems.reset();
    m_context = nullptr;
    m_imageStorage = nullptr;
    cancelClear();
}

QList<ClipboardItemEntity *> StorageSettingsModel::entries() const
{
    return m_allItems ? m_allItems->objectsAs<ClipboardItemEntity>() : QList<ClipboardItemEntity *>();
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
    case ItemType::text: return QStringLiteral("doc.text");
    case ItemType::link: return QStringLiteral("link");
    case ItemType::file: return QStringLiteral("doc.fill");
    case ItemType::image: return QStringLiteral("photo");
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
    // Counts are cheap and shown at once; sizes follow from the worker.
    TypeStats counted[4];
    int total = 0;
    int nonBookmarked = 0;
    for (ClipboardItemEntity *item : entries()) {
        TypeStats &s = counted[typeIndex(pageType(*item))];
        ++s.count;
        ++total;
        if (!item->isBookmarked()) {
            ++s.nonBookmarked;
            ++nonBookmarked;
        }
    }
    for (int i = 0; i < 4; ++i) {
        counted[i].size = m_stats[i].size;
        m_stats[i] = counted[i];
    }
    m_totalCount = total;
    m_totalNonBookmarked = nonBookmarked;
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
    measurement->storeDirectory = m_storeDirectory;
    measurement->imagesDirectory = m_imagesDirectory;
    const QList<ClipboardItemEntity *> items = entries();
    measurement->entries.reserve(items.size());
    for (ClipboardItemEntity *item : items) {
        Measurement::Entry entry;
        entry.typeIndex = typeIndex(pageType(*item));
        // Strings are shared, not copied; the worker reads its own handles.
        entry.text = item->textContent().value_or(QString());
        if (entry.typeIndex == typeIndex(ItemType::image)) {
            if (const std::optional<QString> path = item->originalImagePath()) {
                entry.hasImagePath = true;
                entry.imagePath = *path;
            }
        }
        entry.fileSize = item->fileSizeBytes();
        measurement->entries.append(std::move(entry));
    }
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
    if (m_measureAgain) {
        m_measureAgain = false;
        startMeasuring();
        return;
    }
    const std::shared_ptr<Measurement> measurement = m_measureWatcher.result();
    for (int i = 0; i < 4; ++i)
        m_stats[i].size = measurement->sizes[std::size_t(i)];
    m_databaseSize = measurement->databaseSize;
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
        watcher->setFuture(QtConcurrent::run([storage, paths] { return storage->removeImageFiles(paths); }));
    });
    const ClipboardDeletionResult result = deleteItemsAndAssets(items, *m_context, removal);
    if (!result.didPersist) {
        emit deletionFailed(localizedText(QStringLiteral("alert_settings_delete_failed_message")));
        return false;
    }
    return true;
}
