#pragma once

#include "ClipboardItemEntity.h"
#include "DetectedAppInfo.h"
#include "DuplicateKey.h"
#include "PasteboardSnapshot.h"
#include "persistence/Predicate.h"
#include "persistence/StoreError.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

class ImageIngestGate;
class ImageStorageService;
class ModelContainer;
class ModelContext;
class SourceAppInfoEntity;
struct UnwrittenImageFile;

// The rich flavour of a text entry, stored as "rtf" / "html" / no value.
enum class RichTextFormat { none, rtf, html };
[[nodiscard]] std::optional<QString> rawValue(RichTextFormat format);

struct RichTextKind
{
    TextSubType subType = TextSubType::plain;
    RichTextFormat format = RichTextFormat::none;
    friend bool operator==(const RichTextKind &, const RichTextKind &) = default;
};

// The kind a list of pasteboard types describes: RTF before HTML, exact type
// name comparison; (plain, none) when neither is listed.
[[nodiscard]] RichTextKind richTextKind(const QStringList &types);
[[nodiscard]] RichTextKind richTextKind(const PasteboardSnapshot &pasteboard);

// The history service: turns one accepted clipboard change into one stored
// entry, and answers the store questions of the history views (look-up,
// bookmark limit, bulk un-bookmarking).
//
// Main thread only. Every capture is its own coroutine; captures interleave
// only where one waits (the image encoding on the ingest gate, the digest,
// folding and trimming of a long text, the save of a large copy by a
// worker, the link-page fetch). Each capture's changes are written in one
// transaction; a capture that comes while a large one is being written is
// written after it.
// A capture's failed save is not reported here: the context's failure
// watcher (StoreFailureMonitor) tells the user and retries; the caller learns
// the outcome through the store.
class ClipboardService : public QObject
{
    Q_OBJECT

public:
    // The step that fills a stored link entry with its page's metadata;
    // awaited by the capture of a link after its entry was saved. By default
    // the page is fetched (fetchLinkMetadata); null restores that.
    using LinkMetadataStep
        = std::function<QCoro::Task<void>(ClipboardItemEntity *item, ModelContext &context)>;

    // Both must outlive the service. The gate is made here, over the image
    // store's folder, with a 180 x 180 thumbnail box.
    ClipboardService(ImageStorageService &imageStorageService, ModelContainer &modelContainer,
        QObject *parent = nullptr);
    ~ClipboardService() override;

    [[nodiscard]] ImageStorageService &imageStorageService() const { return m_imageStorageService; }
    [[nodiscard]] ModelContainer &modelContainer() const { return m_modelContainer; }
    [[nodiscard]] ImageIngestGate &imageIngestGate() const { return *m_imageIngestGate; }

    void setLinkMetadataStep(LinkMetadataStep step);

    // A copy on its way into the history that is in no context yet: its
    // capture queued, its text being trimmed and digested or its picture
    // encoded on a worker. It is counted (capturesInPreparation) from the
    // moment it is reserved until its entry is inserted into the context
    // (whose pending changes count it from then on) or its capture ends
    // without one, at the latest when the ticket goes.
    class CaptureTicket
    {
    public:
        CaptureTicket() = default;
        CaptureTicket(CaptureTicket &&other) noexcept;
        CaptureTicket &operator=(CaptureTicket &&other) noexcept;
        CaptureTicket(const CaptureTicket &) = delete;
        CaptureTicket &operator=(const CaptureTicket &) = delete;
        ~CaptureTicket();
        [[nodiscard]] bool isValid() const { return !m_service.isNull(); }
        // No longer counted.
        void end();

    private:
        friend class ClipboardService;
        explicit CaptureTicket(ClipboardService *service);
        QPointer<ClipboardService> m_service;
    };
    // Taken when a change is accepted, before its capture is queued.
    [[nodiscard]] CaptureTicket reserveCapture();
    [[nodiscard]] int capturesInPreparation() const { return m_capturesInPreparation; }
    // Before the program ends: turns the event loop (user input held back)
    // until every capture in preparation has reached the context or ended,
    // or the deadline has passed. Returns how many are still in preparation.
    int finishCapturesInPreparation(QDeadlineTimer deadline);

    // Ingestion. Completes after the entry was stored, de-duplicated and,
    // for a link, after its page fetch ended. Never throws. Without a valid
    // `ticket` the capture reserves its own.
    QCoro::Task<void> addItem(PasteboardSnapshot pasteboard, ClipboardItemEntity::ItemType itemType,
        std::optional<DetectedAppInfo> sourceApp, CaptureTicket ticket = {});
    // The stored entry, or null when the writer found nothing or the save
    // failed. The entry, its application's new record and the removal of
    // its older duplicates are saved in one transaction. A failed save
    // leaves all of them pending in the context, unless SQLite found the
    // store damaged or a value over its length limit: then the capture's
    // changes and its image file are dropped. A copy with a value over that
    // limit is refused before anything is inserted (logged with its size).
    // The capture is counted in preparation until its entry is inserted,
    // under `ticket` (which must outlive the call) or a ticket of its own.
    QCoro::Task<ClipboardItemEntity *> createItem(PasteboardSnapshot pasteboard,
        ClipboardItemEntity::ItemType itemType, std::optional<DetectedAppInfo> sourceApp,
        ModelContext &context, CaptureTicket *ticket = nullptr);
    // Links the entry to the record of its application, creating the record
    // the first time (inserted, saved with the entry); a found record is used
    // as it is. Detections without an identifier share the record "unknown".
    void attachSourceApp(
        ClipboardItemEntity &item, const DetectedAppInfo &sourceApp, ModelContext &context);
    [[nodiscard]] static Predicate sourceAppPredicate(const QString &bundleIdentifier);

    // Look-up and bookmarks.
    [[nodiscard]] static Predicate itemIdPredicate(const QUuid &id);
    [[nodiscard]] static Predicate bookmarkedItemsPredicate();
    // The entry with this id, or null. Not kept: a caller that uses it past
    // the current turn of the event loop holds it.
    [[nodiscard]] ClipboardItemEntity *fetchItem(const QUuid &id, ModelContext &context) const;
    // Whether one more entry may be bookmarked under the bookmark limit.
    [[nodiscard]] bool canAddBookmark(ModelContext &context) const;
    // Un-bookmarks the entries and saves once (also for an empty list).
    // Returns the save's error, if any (the changes then stay pending).
    std::optional<StoreError> clearBookmarks(
        const QList<ClipboardItemEntity *> &items, ModelContext &context);

    // De-duplication. The store answers which entries may hold the same
    // content (an indexed digest of each entry's key), so only those are
    // read; the history is never walked.
    [[nodiscard]] static std::optional<DuplicateKey> duplicateKey(const ClipboardItemEntity &item);
    // The entries found are not kept (as fetchItem).
    [[nodiscard]] QList<ClipboardItemEntity *> findDuplicates(ClipboardItemEntity::ItemType type,
        const QString &contentText, const QUuid &excludedId, ModelContext &context) const;
    // Deletes the older entries with the new entry's content; the new entry
    // inherits a bookmark of any of them. One save, none when nothing goes;
    // its error, if any (the removals then stay pending).
    std::optional<StoreError> removeDuplicates(ClipboardItemEntity &item, ModelContext &context);

    // Keys at least this long are digested off the main thread during the
    // capture (a long text costs milliseconds per megabyte to normalise).
    static constexpr qsizetype kBackgroundDigestLength = 16 * 1024;
    // A capture with a value at least this large (in bytes, as stored) is
    // written to the store by a worker.
    static constexpr qint64 kBackgroundSaveBytes = 1024 * 1024;
    // How long after a large capture is stored a worker waits at most to
    // free its large values itself.
    static constexpr int kFreedMemoryWaitMs = 5000;

Q_SIGNALS:
    void capturesInPreparationChanged();

private:
    static void releaseWhenLastHeld(QString text, QByteArray folded, QByteArray utf8 = {});
    // removeDuplicates without the save: the removals join the pending
    // changes of the capture. Whether any entry goes.
    // `storedDuplicates`: the keys of the stored entries with the entry's
    // content, when they were found away from the main thread.
    bool markDuplicatesRemoved(ClipboardItemEntity &item, ModelContext &context,
        const std::optional<QSet<qint64>> &storedDuplicates = std::nullopt);
    // The stored entries with `wanted` as their key, read through a
    // connection of its own (any thread); none when the store could not be
    // read.
    [[nodiscard]] static std::optional<QSet<qint64>> storedDuplicatesOf(
        const QString &storePath, const DuplicateKey &wanted, qint64 digest);
    // The longest value of the entry's fields as SQLite would hold it, in
    // bytes: exact when it passes `limit`, else at most `limit`.
    [[nodiscard]] static qint64 largestValueBytes(const ClipboardItemEntity &item, qint64 limit);
    // `wanted` gives the key; it is asked for only when a candidate is
    // compared by it.
    [[nodiscard]] QList<ClipboardItemEntity *> duplicatesOf(ClipboardItemEntity::ItemType type,
        const std::function<const DuplicateKey &()> &wanted, qint64 digest, const QUuid &excludedId,
        ModelContext &context,
        const std::optional<QSet<qint64>> &storedDuplicates = std::nullopt) const;
    SourceAppInfoEntity *findOrCreateSourceApp(
        const DetectedAppInfo &sourceApp, ModelContext &context);
    // The inserted image entry is stored only once its full-size file is
    // written: until then it stays pending, like a copy whose save failed
    // (told, retried at each save, counted at quit).
    void holdUntilImageWritten(
        ClipboardItemEntity &item, UnwrittenImageFile file, ModelContext &context);

    ImageStorageService &m_imageStorageService;
    ModelContainer &m_modelContainer;
    std::unique_ptr<ImageIngestGate> m_imageIngestGate;
    LinkMetadataStep m_linkMetadataStep;
    // One thread: digests of long keys finish in capture order, so two
    // captures of the same long text are stored in the order they came.
    QThreadPool m_digestPool;
    int m_capturesInPreparation = 0;
};
