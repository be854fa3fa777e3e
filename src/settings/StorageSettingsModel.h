#pragma once

#include "ClipboardItemEntity.h"

#include <QFutureWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class ClipboardHistoryIndex;
class ClipboardService;
class ImageStorage;
class ModelContext;
class PersistentModel;

// The figures and the clearing of the storage settings page.
//
// It follows every change of the history (an entry added, deleted, bookmarked
// or edited) without going over the whole history per change: the counts are
// the history index's own, kept per change; the sizes are measured on a
// worker thread, only for the entries that arrived or whose measured fields
// changed, and added up per type here, together with the store files and the
// images folder (`isMeasuring` is true meanwhile). The whole history is read
// once, when the page attaches, by a query on the worker that makes no
// entry objects; the page holds no entry object for its figures (one that
// changed only until its measurement starts) and knows each entry by its
// record's key (an unsaved insertion by its temporary identity until its
// save). A clear is asked for first
// (`requestClear`), which fixes the entries it would delete - the
// non-bookmarked ones of that moment - and their number for the
// confirmation; confirming deletes exactly those that are still there and
// still not bookmarked, in one store transaction, and then removes their
// image files on a worker thread. Main thread only.
class StorageSettingsModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *clipboardService READ clipboardService WRITE setClipboardService NOTIFY
            clipboardServiceChanged)
    // The entry types in display order: [{type, symbol, count, nonBookmarked, size}].
    Q_PROPERTY(QVariantList typeStats READ typeStats NOTIFY figuresChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY figuresChanged)
    Q_PROPERTY(int totalNonBookmarkedCount READ totalNonBookmarkedCount NOTIFY figuresChanged)
    // Bytes of the store files and the images folder; -1 until first measured.
    Q_PROPERTY(qint64 databaseSize READ databaseSize NOTIFY figuresChanged)
    Q_PROPERTY(bool isMeasuring READ isMeasuring NOTIFY isMeasuringChanged)
    // The pending clear: "text", "link", "file", "image", "all", or empty.
    Q_PROPERTY(QString pendingClearType READ pendingClearType NOTIFY pendingClearChanged)
    Q_PROPERTY(int pendingClearCount READ pendingClearCount NOTIFY pendingClearChanged)

public:
    using ItemType = ClipboardItemEntity::ItemType;

    struct TypeStats
    {
        qint64 count = 0;
        qint64 nonBookmarked = 0;
        qint64 size = 0;
    };

    explicit StorageSettingsModel(QObject *parent = nullptr);
    ~StorageSettingsModel() override;

    [[nodiscard]] QObject *clipboardService() const;
    void setClipboardService(QObject *service);

    // Tests and hosts without a ClipboardService: the context to read and
    // delete in, the image store, and the folders to measure.
    void attach(ModelContext &context, ImageStorage &imageStorage, QString storeDirectory,
        QString imagesDirectory);

    [[nodiscard]] QVariantList typeStats() const;
    [[nodiscard]] TypeStats stats(ItemType type) const;
    [[nodiscard]] int totalCount() const { return m_totalCount; }
    [[nodiscard]] int totalNonBookmarkedCount() const { return m_totalNonBookmarked; }
    [[nodiscard]] qint64 databaseSize() const { return m_databaseSize; }
    [[nodiscard]] bool isMeasuring() const { return m_isMeasuring; }
    [[nodiscard]] QString pendingClearType() const { return m_pendingType; }
    [[nodiscard]] int pendingClearCount() const { return int(m_pendingIds.size()); }

    // Fixes the entries a clear of `type` ("all" for every type) would
    // delete and returns their number.
    Q_INVOKABLE int requestClear(const QString &type);
    Q_INVOKABLE void cancelClear();
    // Deletes the entries fixed by requestClear. False when the store could
    // not save them (nothing was deleted; deletionFailed was emitted).
    Q_INVOKABLE bool confirmClear();

    // How many entries the last measurement handed to the worker: all of
    // them once after attaching, afterwards only those that changed (tests).
    [[nodiscard]] qsizetype lastMeasuredEntryCount() const { return m_lastMeasuredEntryCount; }

    // The type's symbol on the page.
    [[nodiscard]] static QString symbolName(ItemType type);

Q_SIGNALS:
    void clipboardServiceChanged();
    void figuresChanged();
    void isMeasuringChanged();
    void pendingClearChanged();
    // A clear could not be saved; `message` is the page's alert text.
    void deletionFailed(const QString &message);
    // The image files of a clear were removed (or tried) on the worker thread.
    void imageFilesRemoved(int removedCount, int failedCount);

private:
    struct Measurement;
    // What the sizes hold of one entry: its last measured contribution and
    // the version of the measurement that may replace it.
    struct EntrySize
    {
        int type = -1; // -1 until first measured
        qint64 size = 0;
        quint64 version = 0;
    };

    void scheduleRefresh();
    void refresh();
    void queueEntry(ClipboardItemEntity *item);
    void onObjectInserted(PersistentModel *object);
    void onObjectRemoved(PersistentModel *object);
    void onObjectChanged(PersistentModel *object, int propertyIndex);
    void startMeasuring();
    void finishMeasuring();
    [[nodiscard]] QList<ClipboardItemEntity *> entries() const;
    void detach();
    // The key the page knows an entry by: its record's key, or, while it is
    // an unsaved insertion, the negated temporary identity.
    using RowKey = qint64;
    [[nodiscard]] static RowKey rowKey(const PersistentModel &object);
    void onDidSave();
    void releaseQueued();

    QPointer<ClipboardService> m_clipboardService;
    QPointer<ModelContext> m_context;
    QPointer<ClipboardHistoryIndex> m_index;
    ImageStorage *m_imageStorage = nullptr;
    QString m_storeDirectory;
    QString m_imagesDirectory;

    TypeStats m_stats[4];
    int m_totalCount = 0;
    int m_totalNonBookmarked = 0;
    qint64 m_databaseSize = -1;

    QHash<RowKey, EntrySize> m_sizes;
    quint64 m_nextVersion = 1;
    // Entries waiting for the next measurement (held until it starts), by
    // the version it is for.
    struct Queued
    {
        QPointer<ClipboardItemEntity> item;
        quint64 version = 0;
    };
    QHash<RowKey, Queued> m_queued;
    // Unsaved insertions the sizes know, to take their record's key once saved.
    QHash<RowKey, QPointer<PersistentModel>> m_unsaved;
    // Stored entries whose values the last measurement could not read: the
    // next one tries again.
    struct Retry
    {
        int typeIndex = 0;
        quint64 version = 0;
    };
    QHash<RowKey, Retry> m_retry;
    // Insertions saved while a measurement of them ran: old key, new key.
    QHash<RowKey, RowKey> m_rekeyed;
    // The next measurement reads every record of the store.
    bool m_measureWholeStore = false;
    // While one that reads every record runs: the entries that left since
    // it began (its rows for them are dropped).
    bool m_wholeStoreRunning = false;
    QSet<RowKey> m_leftDuringWholeStore;
    // Changes with every attach, so a measurement of an earlier history is dropped.
    quint64 m_attachment = 0;
    qsizetype m_lastMeasuredEntryCount = 0;

    bool m_refreshScheduled = false;
    bool m_isMeasuring = false;
    bool m_measureAgain = false;
    // A failed read of the store was logged and none succeeded since.
    bool m_readFailureLogged = false;
    QFutureWatcher<std::shared_ptr<Measurement>> m_measureWatcher;

    QString m_pendingType;
    QList<QUuid> m_pendingIds;
};
