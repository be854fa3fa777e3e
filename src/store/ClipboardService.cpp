#include "ClipboardService.h"

#include "BookmarkPolicy.h"
#include "ClipboardContentPolicy.h"
#include "ContentWriters.h"
#include "ImageIngestGate.h"
#include "ImageStorageService.h"
#include "LinkMetadataFetcher.h"
#include "SearchableText.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/EntityDescription.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/ModelHolds.h"
#include "persistence/SqliteDatabase.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPointer>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlite3.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// A capture written by a worker is one whose failed write is left to workers.
static_assert(ClipboardService::kBackgroundSaveBytes == ModelContext::kWorkerValueBytes);

namespace {

const QString kUnknownBundleIdentifier = QStringLiteral("unknown");

bool isMainThread()
{
    return !QCoreApplication::instance()
        || QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Whether the stored text of the entry with `key` is exactly `text`, read a
// piece at a time; none when that cannot be told (not readable, not UTF-8).
std::optional<bool> storedTextEquals(sqlite3 *db, qint64 key, QStringView text)
{
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(db, "main", "ClipboardItemEntity", "textContent", key, 0, &blob)
        != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return std::nullopt;
    }
    constexpr int kPieceBytes = 1024 * 1024;
    const int total = sqlite3_blob_bytes(blob);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    QByteArray piece;
    qsizetype at = 0;
    bool equal = true;
    for (int offset = 0; offset < total && equal; offset += kPieceBytes) {
        const int size = std::min(kPieceBytes, total - offset);
        piece.resize(size);
        if (sqlite3_blob_read(blob, piece.data(), size, offset) != SQLITE_OK) {
            sqlite3_blob_close(blob);
            return std::nullopt;
        }
        const QString decoded = decoder.decode(piece);
        equal = at + decoded.size() <= text.size()
            && text.sliced(at, decoded.size()) == QStringView(decoded);
        at += decoded.size();
    }
    sqlite3_blob_close(blob);
    if (decoder.hasError())
        return std::nullopt;
    return equal && at == text.size();
}

QCoro::Task<void> pageMetadata(ClipboardItemEntity *item, ModelContext &context)
{
    return fetchLinkMetadata(item, context);
}

} // namespace

std::optional<QString> rawValue(RichTextFormat format)
{
    switch (format) {
    case RichTextFormat::rtf:
        return QStringLiteral("rtf");
    case RichTextFormat::html:
        return QStringLiteral("html");
    case RichTextFormat::none:
        break;
    }
    return std::nullopt;
}

RichTextKind richTextKind(const QStringList &types)
{
    if (types.contains(NSPasteboardTypeRTF))
        return { TextSubType::formatted, RichTextFormat::rtf };
    if (types.contains(NSPasteboardTypeHTML))
        return { TextSubType::formatted, RichTextFormat::html };
    return {};
}

RichTextKind richTextKind(const PasteboardSnapshot &pasteboard)
{
    return richTextKind(pasteboard.types());
}

ClipboardService::ClipboardService(
    ImageStorageService &imageStorageService, ModelContainer &modelContainer, QObject *parent)
    : QObject(parent)
    , m_imageStorageService(imageStorageService)
    , m_modelContainer(modelContainer)
    , m_imageIngestGate(
          std::make_unique<ImageIngestGate>(imageStorageService.storageURL(), QSizeF(180, 180)))
    , m_linkMetadataStep(pageMetadata)
{
    m_digestPool.setMaxThreadCount(1);
}

ClipboardService::~ClipboardService() = default;

void ClipboardService::releaseWhenLastHeld(QString text, QByteArray folded, QByteArray utf8)
{
    // A worker keeps references to the copy's large values until the main
    // thread (the capture's frames, the entry's text, the views' first look
    // at it) has let go of them, so the last one, and with it the unmapping
    // of hundreds of megabytes, is its own. The allocator keeps what a large
    // copy freed in its smaller pieces until asked; the walk of its heap is
    // not for the main thread either.
    QThreadPool::globalInstance()->start([text = std::move(text), folded = std::move(folded),
                                             utf8 = std::move(utf8)]() mutable {
        QDeadlineTimer deadline(kFreedMemoryWaitMs);
        const auto held = [](const auto &value) { return !value.isNull() && !value.isDetached(); };
        while ((held(text) || held(folded) || held(utf8)) && !deadline.hasExpired())
            QThread::msleep(10);
        text = QString();
        folded = QByteArray();
        utf8 = QByteArray();
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

void ClipboardService::setLinkMetadataStep(LinkMetadataStep step)
{
    m_linkMetadataStep = step ? std::move(step) : LinkMetadataStep(pageMetadata);
}

ClipboardService::CaptureTicket::CaptureTicket(ClipboardService *service)
    : m_service(service)
{
    ++service->m_capturesInPreparation;
}

ClipboardService::CaptureTicket::CaptureTicket(CaptureTicket &&other) noexcept
    : m_service(std::exchange(other.m_service, nullptr))
{
}

ClipboardService::CaptureTicket &ClipboardService::CaptureTicket::operator=(
    CaptureTicket &&other) noexcept
{
    if (this != &other) {
        end();
        m_service = std::exchange(other.m_service, nullptr);
    }
    return *this;
}

ClipboardService::CaptureTicket::~CaptureTicket()
{
    end();
}

void ClipboardService::CaptureTicket::end()
{
    if (ClipboardService *service = std::exchange(m_service, nullptr)) {
        --service->m_capturesInPreparation;
        Q_EMIT service->capturesInPreparationChanged();
    }
}

ClipboardService::CaptureTicket ClipboardService::reserveCapture()
{
    return CaptureTicket(this);
}

int ClipboardService::finishCapturesInPreparation(QDeadlineTimer deadline)
{
    if (m_capturesInPreparation == 0 || deadline.hasExpired())
        return m_capturesInPreparation;
    QEventLoop loop;
    const auto check = [this, &loop] {
        if (m_capturesInPreparation == 0)
            loop.quit();
    };
    connect(
        this, &ClipboardService::capturesInPreparationChanged, &loop, check, Qt::QueuedConnection);
    QTimer::singleShot(std::max<qint64>(0, deadline.remainingTime()), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_capturesInPreparation;
}

QCoro::Task<void> ClipboardService::addItem(PasteboardSnapshot pasteboard,
    ClipboardItemEntity::ItemType itemType, std::optional<DetectedAppInfo> sourceApp,
    CaptureTicket ticket)
{
    Q_ASSERT_X(isMainThread(), "ClipboardService::addItem", "captures run on the main thread");
    QPointer<ClipboardService> self(this);
    ModelContext &context = m_modelContainer.mainContext();
    if (!ticket.isValid())
        ticket = reserveCapture();

    // One capture is one transaction: the entry, its application's new
    // record and the removal of its older duplicates are saved together
    // (createItem), or none of them.
    ClipboardItemEntity *item = co_await createItem(
        std::move(pasteboard), itemType, std::move(sourceApp), context, &ticket);
    if (!item || !self)
        co_return;
    // The entry is not kept for the rest of the run: it stays while this
    // capture uses it (the hold createItem took), then goes once nothing
    // else holds it.
    ModelHolds held;
    held.add(item);
    context.unhold(item);

    if (itemType == ClipboardItemEntity::ItemType::link) {
        // Copy the step: the service may be replaced or gone when it ends.
        const LinkMetadataStep step = m_linkMetadataStep;
        co_await step(item, context);
    }
}

QCoro::Task<ClipboardItemEntity *> ClipboardService::createItem(PasteboardSnapshot pasteboard,
    ClipboardItemEntity::ItemType itemType, std::optional<DetectedAppInfo> sourceApp,
    ModelContext &context, CaptureTicket *ticket)
{
    QPointer<ClipboardService> self(this);
    CaptureTicket ownTicket;
    if (!ticket) {
        ownTicket = reserveCapture();
        ticket = &ownTicket;
    }
    // The capture time is taken now, before any content is read, so an image
    // entry carries the time of the change, not the end of its encoding.
    auto item = std::make_unique<ClipboardItemEntity>(itemType);

    bool hasContent = false;
    std::optional<UnwrittenImageFile> unwrittenImage;
    switch (itemType) {
    case ClipboardItemEntity::ItemType::link:
        hasContent = writeLinkContent(*item, pasteboard);
        break;
    case ClipboardItemEntity::ItemType::file:
        hasContent = writeFileContent(*item, pasteboard);
        break;
    case ClipboardItemEntity::ItemType::image:
        hasContent = co_await writeImageContent(*item, pasteboard, *this, &unwrittenImage);
        // The service (and with it the store) may have gone while the
        // picture was encoded; then the capture ends here.
        if (!self)
            co_return nullptr;
        break;
    case ClipboardItemEntity::ItemType::text:
        if (const std::optional<QString> text = pasteboard.string(); text
            && text->size() >= kBackgroundDigestLength
            && ClipboardContentPolicy::shared().trimTextWhitespace()) {
            // A long text is trimmed away from the main thread, the writer
            // then finds nothing to trim. Once the monitor's read of the
            // change has ended (on the next turn), this capture holds the
            // only copy of the text, which is then trimmed where it lies
            // instead of being copied.
            QCoro::Task<> readEnded = QCoro::sleepFor(std::chrono::milliseconds(0));
            co_await readEnded;
            if (!self)
                co_return nullptr;
            QFuture<PasteboardSnapshot> trimming
                = QtConcurrent::run(&m_digestPool, [snapshot = std::move(pasteboard)]() mutable {
                      std::optional<QString> taken = snapshot.takeString();
                      if (taken)
                          trimWhitespaceAndNewlines(*taken);
                      PasteboardSnapshot result = snapshot.withString(std::move(taken));
                      snapshot = PasteboardSnapshot();
                      return result;
                  });
            pasteboard = co_await trimming;
            if (!self)
                co_return nullptr;
        }
        hasContent = writeTextContent(*item, pasteboard);
        break;
    }
    if (!hasContent)
        co_return nullptr;

    // The store keeps a digest of the entry's key for de-duplication and its
    // folded searchable text; for a long text both are made here, off the
    // main thread, and handed to the context with the entry.
    std::optional<qint64> digest;
    std::optional<QVariant> foldedText;
    std::optional<QSet<qint64>> storedDuplicates;
    // A long text about to be written by a worker, as UTF-8 (see below).
    QByteArray heldUtf8;
    if (itemType != ClipboardItemEntity::ItemType::image) {
        QString keyText = duplicateKeyText(
            item->type(), item->textContent(), item->filePath(), item->fileURLs());
        SearchableFields searchable { item->textContent(), item->linkURL(), item->linkTitle(),
            item->linkDescription(), item->filePath(), item->fileURLs() };
        const bool longKey = keyText.size() >= kBackgroundDigestLength;
        const bool longText = approximateSearchableLength(searchable) >= kBackgroundDigestLength;
        if (longKey || longText) {
            struct Prepared
            {
                qint64 digest = 0;
                QVariant folded;
                std::optional<QSet<qint64>> storedDuplicates;
                QByteArray utf8;
            };
            // A long key's stored duplicates are confirmed here too: reading
            // and comparing their texts could take the main thread seconds.
            const QString storePath = context.storePath();
            const bool onDisk = storePath != QLatin1String(":memory:");
            const bool readStore = longKey && onDisk;
            // A text that a worker will write is held as its UTF-8 bytes from
            // here on, as it is written, and its UTF-16 form is let go: the
            // two are never held together with SQLite's copy of the record.
            const bool utf8Wanted = onDisk
                && item->itemType() != ClipboardItemEntity::ItemType::file && item->textContent()
                && item->textContent()->size() >= kBackgroundSaveBytes / 3;
            // Made apart from the await: a temporary (here the lambda and its
            // text) in an awaited full-expression is destroyed twice by this
            // compiler's coroutines.
            QFuture<Prepared> working = QtConcurrent::run(&m_digestPool,
                [longKey, longText, readStore, storePath, utf8Wanted, type = item->itemType(),
                    key = std::move(keyText), fields = std::move(searchable)]() mutable {
                    Prepared result;
                    if (longKey)
                        result.digest = duplicateKeyDigest(key);
                    if (longText)
                        result.folded = ClipboardItemEntity::foldedSearchTextOf(fields);
                    if (readStore)
                        result.storedDuplicates = storedDuplicatesOf(
                            storePath, DuplicateKey { type, key }, result.digest);
                    if (utf8Wanted && fields.textContent) {
                        result.utf8 = fields.textContent->toUtf8();
                        if (result.utf8.size() < kBackgroundSaveBytes)
                            result.utf8 = QByteArray();
                    }
                    // This worker's references go before the main thread
                    // takes the result, not whenever the task is disposed of.
                    key = QString();
                    fields = SearchableFields();
                    return result;
                });
            Prepared done = co_await working;
            if (!self)
                co_return nullptr;
            if (longKey)
                digest = done.digest;
            if (longText)
                foldedText = done.folded;
            storedDuplicates = std::move(done.storedDuplicates);
            heldUtf8 = std::move(done.utf8);
        }
    }

    // A value SQLite cannot hold would fail this save and every later one:
    // such a copy is refused here, before anything of it is pending.
    const qint64 largest = largestValueBytes(*item, context.database().maxValueBytes());
    if (const qint64 size = largest; size > context.database().maxValueBytes()) {
        qCWarning(storageLogger()).noquote()
            << QStringLiteral("A copied %1 of %2 bytes was not kept: the history store takes "
                              "values of at most %3 bytes")
                   .arg(item->type())
                   .arg(size)
                   .arg(context.database().maxValueBytes());
        if (const std::optional<QString> imagePath = item->originalImagePath();
            imagePath && !imagePath->isEmpty())
            (void)m_imageStorageService.removeImageFiles({ *imagePath });
        co_return nullptr;
    }

    ClipboardItemEntity *stored = nullptr;
    // What this capture adds to the context, and nothing else, is taken back
    // should SQLite refuse it: other copies pending there are not its own.
    const ModelContext::ChangeRecord captured = context.recordChanges([&] {
        if (sourceApp)
            attachSourceApp(*item, *sourceApp, context);

        stored = item.release();
        // Supplied before the insertion, so whoever watches insertions (the
        // history index) finds them already made.
        if (digest)
            context.setDerivedValue(
                stored, ClipboardItemEntity::duplicateKeyDigestColumn(), *digest);
        if (foldedText)
            context.setDerivedValue(
                stored, ClipboardItemEntity::foldedSearchTextColumn(), *foldedText);
        // Held as UTF-8, the entry is told of once it is written, when it holds
        // the text again: whoever looks at it then reads it as it is.
        context.insert(stored, ModelContext::Retention::Transient,
            heldUtf8.isNull() ? ModelContext::Announcement::AtOnce
                              : ModelContext::Announcement::WhenSaved);
        context.hold(stored); // for the caller, across the return to it
        if (unwrittenImage)
            holdUntilImageWritten(*stored, std::move(*unwrittenImage), context);
        // Counted among the context's pending changes from here on.
        ticket->end();
        if (!heldUtf8.isNull()) {
            // The same text in its UTF-8 form (the preview stays as it was
            // made); its UTF-16 form goes now, away from this thread.
            QString utf16 = stored->textContent().value_or(QString());
            context.replaceWithEquivalentValue(
                stored, ClipboardItemEntity::TextContentField, QVariant(heldUtf8));
            pasteboard = PasteboardSnapshot();
            releaseWhenLastHeld(std::move(utf16), {});
        }
        markDuplicatesRemoved(*stored, context, storedDuplicates);
    });
    // A large copy is written by a worker, so the main thread goes on
    // while hundreds of megabytes go to disk; a capture that comes while
    // one is being written waits for it the same way instead of blocking.
    std::optional<StoreError> saved;
    if (largest >= kBackgroundSaveBytes || context.isSavingInBackground()) {
        QPointer<ModelContext> contextAlive(&context);
        saved = co_await context.saveInBackground();
        if (!contextAlive)
            co_return nullptr;
        if (!self) {
            context.unhold(stored);
            co_return nullptr;
        }
        // Deleted while it was being written.
        if (!saved && stored->state() != PersistentModel::State::Stored) {
            context.unhold(stored);
            co_return nullptr;
        }
        if (saved && !heldUtf8.isNull() && stored->state() == PersistentModel::State::Inserted
            && !saved->isCorruption() && (saved->sqliteCode & 0xff) != SQLITE_TOOBIG) {
            // Not written: the entry stays pending, and is shown as it is,
            // with its text decoded away from this thread.
            QFuture<QString> decoding
                = QtConcurrent::run([utf8 = heldUtf8]() { return textFromUtf8(utf8); });
            const QString text = co_await decoding;
            if (!contextAlive)
                co_return nullptr;
            if (stored->value(ClipboardItemEntity::TextContentField).metaType()
                == QMetaType::fromType<QByteArray>())
                context.replaceWithEquivalentValue(
                    stored, ClipboardItemEntity::TextContentField, QVariant(text));
            context.announce(stored);
            releaseWhenLastHeld(text, {}, std::exchange(heldUtf8, {}));
        }
        if (!saved && largest >= kBackgroundSaveBytes) {
            pasteboard = PasteboardSnapshot();
            const QVariant text = stored->value(ClipboardItemEntity::TextContentField);
            releaseWhenLastHeld(
                text.metaType() == QMetaType::fromType<QString>() ? text.toString() : QString(),
                foldedText ? foldedText->toByteArray() : QByteArray(), std::exchange(heldUtf8, {}));
        }
    } else {
        saved = context.save();
    }
    // Nothing is taken back on an ordinary failure (a full disk): the entry,
    // its record and the removals stay pending together and go to disk with
    // the next successful save of the context. A store SQLite finds damaged
    // can never keep them, nor can it take a value over its length limit:
    // then this capture's own changes are taken back, so no view shows a
    // copy that is in no file; other captures' pending copies stay.
    if (const auto &error = saved) {
        context.unhold(stored);
        if (error->isCorruption() || (error->sqliteCode & 0xff) == SQLITE_TOOBIG) {
            const std::optional<QString> imagePath = stored->originalImagePath();
            if (!error->isCorruption())
                qCWarning(storageLogger()).noquote()
                    << QStringLiteral("A copied %1 was not kept: %2")
                           .arg(stored->type(), error->message);
            context.takeBack(captured);
            if (imagePath && !imagePath->isEmpty())
                (void)m_imageStorageService.removeImageFiles({ *imagePath });
        }
        co_return nullptr;
    }
    co_return stored;
}

void ClipboardService::holdUntilImageWritten(
    ClipboardItemEntity &item, UnwrittenImageFile file, ModelContext &context)
{
    struct Attempts
    {
        QByteArray bytes;
        StoreError error;
        bool writing = false;
        bool written = false;
    };
    const QString path = item.originalImagePath().value_or(QString());
    const auto failure = [path](const QString &reason) {
        return StoreError { StoreError::Code::OpenFailed,
            QStringLiteral("The full-size image file “%1” could not be written: %2")
                .arg(path, reason),
            0 };
    };
    auto attempts = std::make_shared<Attempts>(
        Attempts { std::move(file.bytes), failure(file.reason), false, false });
    const QString folder = m_imageIngestGate->storageURL();
    const QUuid id = item.id();
    QPointer<ClipboardService> self(this);
    QPointer<ModelContext> contextAlive(&context);
    // Asked by every save that would store the entry. A retry tries the
    // file again on the gate (one try at a time), and the entry is saved
    // once it is there; at the end of the program it is tried here.
    context.setWriteCondition(&item,
        [attempts, failure, folder, id, self, contextAlive](
            ModelContext::ConditionWork work) -> std::optional<StoreError> {
            if (attempts->written)
                return std::nullopt;
            if (work == ModelContext::ConditionWork::Here) {
                QString reason;
                if (ImageIngestGate::writeOriginalImage(folder, attempts->bytes, id, &reason)) {
                    attempts->written = true;
                    attempts->bytes = QByteArray();
                    return std::nullopt;
                }
                attempts->error = failure(reason);
                return attempts->error;
            }
            if (work == ModelContext::ConditionWork::Away && !attempts->writing && self
                && contextAlive) {
                attempts->writing = true;
                self->m_imageIngestGate->retryOriginalImage(attempts->bytes, id)
                    .then(contextAlive.data(),
                        [attempts, failure, contextAlive](const std::optional<QString> &reason) {
                            attempts->writing = false;
                            if (reason) {
                                attempts->error = failure(*reason);
                                return;
                            }
                            attempts->written = true;
                            attempts->bytes = QByteArray();
                            // Stored now, unless a save away runs: then
                            // the next save stores it.
                            if (contextAlive && !contextAlive->isSavingInBackground())
                                (void)contextAlive->save();
                        });
            }
            return attempts->error;
        });
}

void ClipboardService::attachSourceApp(
    ClipboardItemEntity &item, const DetectedAppInfo &sourceApp, ModelContext &context)
{
    item.setSourceAppInfo(findOrCreateSourceApp(sourceApp, context));
}

SourceAppInfoEntity *ClipboardService::findOrCreateSourceApp(
    const DetectedAppInfo &sourceApp, ModelContext &context)
{
    const QString identifier = sourceApp.bundleIdentifier.value_or(kUnknownBundleIdentifier);
    auto found
        = context.fetch(FetchDescriptor<SourceAppInfoEntity>(sourceAppPredicate(identifier)));
    if (!found)
        return nullptr;
    // A known application keeps the name and icon of its first capture.
    if (!found->isEmpty())
        return found->first();

    // Saved with the entry that needs it, in the capture's one transaction.
    auto *record = new SourceAppInfoEntity(
        identifier, sourceApp.appName, sourceApp.iconData, QDateTime::currentDateTimeUtc());
    context.insert(record);
    return record;
}

Predicate ClipboardService::sourceAppPredicate(const QString &bundleIdentifier)
{
    return Predicate::equal(QStringLiteral("bundleIdentifier"), bundleIdentifier);
}

Predicate ClipboardService::itemIdPredicate(const QUuid &id)
{
    return Predicate::equal(QStringLiteral("id"), id);
}

Predicate ClipboardService::bookmarkedItemsPredicate()
{
    return Predicate::isTrue(QStringLiteral("isBookmarked"));
}

ClipboardItemEntity *ClipboardService::fetchItem(const QUuid &id, ModelContext &context) const
{
    auto result = context.fetchTransient(FetchDescriptor<ClipboardItemEntity>(itemIdPredicate(id)));
    if (!result || result->isEmpty())
        return nullptr;
    return result->first();
}

bool ClipboardService::canAddBookmark(ModelContext &context) const
{
    const auto count
        = context.fetchCount(FetchDescriptor<ClipboardItemEntity>(bookmarkedItemsPredicate()));
    const qint64 bookmarked = count ? *count : 0;
    return bookmarked < BookmarkPolicy::shared().maxCount();
}

std::optional<StoreError> ClipboardService::clearBookmarks(
    const QList<ClipboardItemEntity *> &items, ModelContext &context)
{
    for (ClipboardItemEntity *item : items) {
        if (item)
            item->setIsBookmarked(false);
    }
    // A failed save keeps the changed flags pending in the context.
    return context.save();
}

std::optional<DuplicateKey> ClipboardService::duplicateKey(const ClipboardItemEntity &item)
{
    if (item.itemType() == ClipboardItemEntity::ItemType::image)
        return std::nullopt;
    QString text
        = duplicateKeyText(item.type(), item.textContent(), item.filePath(), item.fileURLs());
    if (text.isEmpty())
        return std::nullopt;
    return DuplicateKey { item.itemType(), std::move(text) };
}

std::optional<QSet<qint64>> ClipboardService::storedDuplicatesOf(
    const QString &storePath, const DuplicateKey &wanted, qint64 digest)
{
    auto opened = SqliteDatabase::openForReading(storePath);
    if (!opened)
        return std::nullopt;
    SqliteDatabase &database = **opened;
    auto candidates
        = database.prepare(QStringLiteral("SELECT pk, type, textContent, filePath, fileURLs FROM "
                                          "ClipboardItemEntity WHERE type = ? AND \"%1\" = ?")
                               .arg(ClipboardItemEntity::duplicateKeyDigestColumn()));
    if (!candidates)
        return std::nullopt;
    SqliteStatement &statement = **candidates;
    statement.bindText(1, ClipboardItemEntity::rawValue(wanted.type));
    statement.bindInt64(2, digest);
    using ItemType = ClipboardItemEntity::ItemType;
    if (wanted.type == ItemType::text || wanted.type == ItemType::link) {
        // A candidate's text is compared where it lies, a piece at a time,
        // not read whole beside the one it is compared with; only one that
        // is not the same text spelled the same way is read whole.
        statement.reset();
        auto texts = database.prepare(
            QStringLiteral("SELECT pk FROM ClipboardItemEntity WHERE type = ? AND \"%1\" = ? "
                           "AND typeof(textContent) = 'text'")
                .arg(ClipboardItemEntity::duplicateKeyDigestColumn()));
        if (!texts)
            return std::nullopt;
        (*texts)->bindText(1, ClipboardItemEntity::rawValue(wanted.type));
        (*texts)->bindInt64(2, digest);
        QList<qint64> keys;
        while (true) {
            const StoreResult<bool> row = (*texts)->step();
            if (!row)
                return std::nullopt;
            if (!*row)
                break;
            keys.append((*texts)->columnInt64(0));
        }
        (*texts)->reset();
        QSet<qint64> found;
        for (const qint64 key : std::as_const(keys)) {
            const std::optional<bool> same = storedTextEquals(database.handle(), key, wanted.text);
            if (same && *same) {
                found.insert(key);
                continue;
            }
            auto whole = database.prepare(
                QStringLiteral("SELECT textContent FROM ClipboardItemEntity WHERE pk = ?"));
            if (!whole)
                return std::nullopt;
            (*whole)->bindInt64(1, key);
            const StoreResult<bool> row = (*whole)->step();
            if (!row)
                return std::nullopt;
            if (*row && DuplicateKey { wanted.type, (*whole)->columnText(0) } == wanted)
                found.insert(key);
            (*whole)->reset();
        }
        return found;
    }
    const auto text = [&statement](int column) {
        return statement.isNull(column) ? std::optional<QString>()
                                        : std::optional<QString>(statement.columnText(column));
    };
    QSet<qint64> found;
    while (true) {
        const StoreResult<bool> row = statement.step();
        if (!row)
            return std::nullopt; // judged on the main thread then
        if (!*row)
            break;
        const QString keyText = duplicateKeyText(statement.columnText(1), text(2), text(3),
            statement.isNull(4) ? std::optional<QByteArray>()
                                : std::optional<QByteArray>(statement.columnBlob(4)));
        if (!keyText.isEmpty() && DuplicateKey { wanted.type, keyText } == wanted)
            found.insert(statement.columnInt64(0));
    }
    statement.reset();
    return found;
}

QList<ClipboardItemEntity *> ClipboardService::findDuplicates(ClipboardItemEntity::ItemType type,
    const QString &contentText, const QUuid &excludedId, ModelContext &context) const
{
    if (type == ClipboardItemEntity::ItemType::image || contentText.isEmpty())
        return {};
    const DuplicateKey wanted { type, contentText };
    return duplicatesOf(
        type, [&wanted]() -> const DuplicateKey & { return wanted; },
        contentDigest(wanted.canonicalText()), excludedId, context);
}

QList<ClipboardItemEntity *> ClipboardService::duplicatesOf(ClipboardItemEntity::ItemType type,
    const std::function<const DuplicateKey &()> &wanted, qint64 digest, const QUuid &excludedId,
    ModelContext &context, const std::optional<QSet<qint64>> &storedDuplicates) const
{
    using ItemType = ClipboardItemEntity::ItemType;
    const QString contentField
        = type == ItemType::file ? QStringLiteral("filePath") : QStringLiteral("textContent");
    // Only entries whose key digest matches are read: normally the true
    // duplicates alone. Each is then confirmed by its key.
    const Predicate candidates
        = Predicate::equal(QStringLiteral("type"), ClipboardItemEntity::rawValue(type))
        && Predicate::notEqual(QStringLiteral("id"), excludedId)
        && Predicate::isNotNull(contentField)
        && Predicate::equal(ClipboardItemEntity::duplicateKeyDigestColumn(), digest);
    auto fetched = context.fetchTransient(FetchDescriptor<ClipboardItemEntity>(candidates));
    if (!fetched)
        return {};

    QList<ClipboardItemEntity *> duplicates;
    for (ClipboardItemEntity *candidate : std::as_const(*fetched)) {
        // A stored entry confirmed (or not) by its stored text elsewhere is
        // not read here; entries with unsaved changes are judged as they are.
        if (storedDuplicates && candidate->state() == PersistentModel::State::Stored
            && !candidate->hasChanges()) {
            if (storedDuplicates->contains(candidate->persistentModelID().primaryKey))
                duplicates.append(candidate);
            continue;
        }
        const std::optional<DuplicateKey> key = duplicateKey(*candidate);
        if (key && *key == wanted())
            duplicates.append(candidate);
    }
    return duplicates;
}

bool ClipboardService::markDuplicatesRemoved(ClipboardItemEntity &item, ModelContext &context,
    const std::optional<QSet<qint64>> &storedDuplicates)
{
    // The digest the entry was saved with (made once, during the capture).
    const int digestColumn = ClipboardItemEntity::staticEntity().indexOfDerived(
        ClipboardItemEntity::duplicateKeyDigestColumn());
    QList<ClipboardItemEntity *> duplicates;
    if (item.value(ClipboardItemEntity::TextContentField).metaType()
        == QMetaType::fromType<QByteArray>()) {
        // A long text held as UTF-8 came with its digest (none: no key).
        // Its key, the decoded text, is made only for a candidate that the
        // store could not confirm (an unsaved one).
        const QVariant digest = context.derivedValue(&item, digestColumn);
        if (!digest.isValid())
            return false;
        std::optional<DuplicateKey> key;
        duplicates = duplicatesOf(
            item.itemType(),
            [&]() -> const DuplicateKey & {
                if (!key)
                    key = duplicateKey(item).value_or(DuplicateKey { item.itemType(), QString() });
                return *key;
            },
            digest.toLongLong(), item.id(), context, storedDuplicates);
    } else {
        const std::optional<DuplicateKey> key = duplicateKey(item);
        if (!key)
            return false;
        const QVariant digest = context.derivedValue(&item, digestColumn);
        duplicates = digest.isValid() ? duplicatesOf(
                         key->type, [&key]() -> const DuplicateKey & { return *key; },
                         digest.toLongLong(), item.id(), context, storedDuplicates)
                                      : findDuplicates(key->type, key->text, item.id(), context);
    }
    if (duplicates.isEmpty())
        return false;

    // Only in place of a removed bookmarked entry, so the number of
    // bookmarks never grows and needs no limit check.
    for (ClipboardItemEntity *duplicate : duplicates) {
        if (duplicate->isBookmarked()) {
            item.setIsBookmarked(true);
            break;
        }
    }
    // Duplicates never carry image files, so a plain deletion suffices; their
    // source-application record stays.
    for (ClipboardItemEntity *duplicate : duplicates)
        context.remove(duplicate);
    return true;
}

std::optional<StoreError> ClipboardService::removeDuplicates(
    ClipboardItemEntity &item, ModelContext &context)
{
    if (!markDuplicatesRemoved(item, context))
        return std::nullopt;
    // A failed save keeps the removals pending (the context's failure
    // watcher tells and retries).
    return context.save();
}

qint64 ClipboardService::largestValueBytes(const ClipboardItemEntity &item, qint64 limit)
{
    qint64 largest = 0;
    // A text has at most three UTF-8 bytes per UTF-16 unit: it is encoded
    // to count its bytes only when that bound passes the limit.
    auto textBytes = [limit](const std::optional<QString> &text) -> qint64 {
        if (!text)
            return 0;
        const qint64 bound = qint64(text->size()) * 3;
        return bound > limit ? qint64(text->toUtf8().size()) : bound;
    };
    largest = std::max(textBytes(item.textContent()), textBytes(item.filePath()));
    for (const std::optional<QByteArray> &bytes :
        { item.textRichContent(), item.imageThumbnail(), item.fileURLs() })
        largest = std::max(largest, bytes ? qint64(bytes->size()) : 0);
    return largest;
}
