#include "ClipboardHistoryIndex.h"
#include "ClipboardItemEntity.h"
#include "ImageStorageService.h"
#include "LogCapture.h"
#include "SharedModelContainer.h"
#include "StorageSettingsModel.h"
#include "TestSandbox.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <sqlite3.h>

namespace {
using Type = ClipboardItemEntity::ItemType;

// Collects the statements a connection runs.
int recordStatement(unsigned, void *statements, void *statement, void *)
{
    static_cast<QStringList *>(statements)
        ->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
    return 0;
}

// Refuses every statement that reads an entry's text.
int refuseTextReads(
    void *, int action, const char *, const char *column, const char *, const char *)
{
    return action == SQLITE_READ && column && qstrcmp(column, "textContent") == 0 ? SQLITE_DENY
                                                                                  : SQLITE_OK;
}
} // namespace

// The storage page's figures and clears over a store in a temporary folder:
// counts and sizes by type, figures that follow every change of the history,
// and clears that delete exactly what their confirmation counted, in one
// save, with the image files removed afterwards on a worker thread.
class TestStorageSettings : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;
    std::unique_ptr<ModelContainer> m_container;
    std::optional<ImageStorageService> m_images;
    std::unique_ptr<StorageSettingsModel> m_model;

    ModelContext &context() { return m_container->mainContext(); }
    QString storeDirectory() const { return m_sandbox->root() + "/store"; }

    ClipboardItemEntity *insert(Type type, const QString &text = {}, bool bookmarked = false)
    {
        auto *item = new ClipboardItemEntity(type);
        if (!text.isNull())
            item->setTextContent(text);
        item->setIsBookmarked(bookmarked);
        context().insert(item);
        return item;
    }

    ClipboardItemEntity *insertImage(int fileBytes, bool bookmarked = false)
    {
        auto *item = new ClipboardItemEntity(Type::image);
        const QString path
            = m_images->storageURL() + "/" + ImageStorageService::originalImageFileName(item->id());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(QByteArray(fileBytes, 'x'));
        item->setOriginalImagePath(path);
        item->setIsBookmarked(bookmarked);
        context().insert(item);
        return item;
    }

    void save() { QVERIFY(!context().save()); }

    // Runs the calls already queued on the main thread; they run in order.
    static bool queuedCallsRan()
    {
        auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([ran] { return *ran; });
    }

    // Waits for the model to take in the last changes (its coalesced
    // recomputation is a queued call) and measure them.
    bool settled()
    {
        return queuedCallsRan()
            && QTest::qWaitFor([this] { return !m_model->isMeasuring(); }, 5000);
    }

    qint64 storedCount()
    {
        auto count = context().fetchCount(FetchDescriptor<ClipboardItemEntity>());
        return count ? *count : -1;
    }

    void openStore()
    {
        m_container.reset();
        auto opened = ModelContainer::create(
            historySchema(), ModelConfiguration::atPath(storeDirectory() + "/default.store"));
        QVERIFY(opened);
        m_container = std::move(*opened);
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox.emplace();
        QDir().mkpath(storeDirectory());
        openStore();
        m_images.emplace(storeDirectory() + "/Images");
        m_model = std::make_unique<StorageSettingsModel>();
    }

    void cleanup()
    {
        m_model.reset();
        QThreadPool::globalInstance()->waitForDone();
        m_images.reset();
        m_container.reset();
        m_sandbox.reset();
    }

    void emptyHistoryShowsZerosAndTheStoreFiles()
    {
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        for (Type type : { Type::text, Type::link, Type::file, Type::image }) {
            const auto stats = m_model->stats(type);
            QCOMPARE(stats.count, qint64(0));
            QCOMPARE(stats.nonBookmarked, qint64(0));
            QCOMPARE(stats.size, qint64(0));
        }
        QCOMPARE(m_model->totalCount(), 0);
        QCOMPARE(m_model->totalNonBookmarkedCount(), 0);
        QVERIFY(m_model->databaseSize() > 0); // the store file itself
        QCOMPARE(m_model->requestClear("all"), 0);
    }

    void countsAndSizesByType()
    {
        insert(Type::text, QString::fromUtf8("héllo")); // 6 bytes
        insert(Type::text, "abc", true);
        auto *unknown = insert(Type::text, "zz");
        unknown->setType("sticker"); // counts as text
        insert(Type::link, "https://a.example/"); // 18 bytes
        auto *file = insert(Type::file);
        file->setFileSizeBytes(1000);
        insertImage(300);
        insertImage(200, true);
        auto *missing = insert(Type::image, "ignored");
        missing->setOriginalImagePath(storeDirectory() + "/Images/gone.png"); // adds 0
        insert(Type::image, "1234"); // no stored path: its text
        save();

        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).count, qint64(3));
        QCOMPARE(m_model->stats(Type::text).nonBookmarked, qint64(2));
        QCOMPARE(m_model->stats(Type::text).size, qint64(6 + 3 + 2));
        QCOMPARE(m_model->stats(Type::link).size, qint64(18));
        QCOMPARE(m_model->stats(Type::file).size, qint64(1000));
        QCOMPARE(m_model->stats(Type::image).count, qint64(4));
        QCOMPARE(m_model->stats(Type::image).nonBookmarked, qint64(3));
        QCOMPARE(m_model->stats(Type::image).size, qint64(300 + 200 + 0 + 4));
        QCOMPARE(m_model->totalCount(), 9);
        QCOMPARE(m_model->totalNonBookmarkedCount(), 7);
        // Store files plus the two image files.
        QVERIFY(m_model->databaseSize() >= 500);
    }

    void figuresFollowEveryChange()
    {
        auto *text = insert(Type::text, "abc");
        save();
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        QCOMPARE(m_model->totalNonBookmarkedCount(), 1);

        // A bookmark keeps the number of entries but not the figures.
        text->setIsBookmarked(true);
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->totalNonBookmarkedCount(), 0);
        QCOMPARE(m_model->stats(Type::text).count, qint64(1));

        // So does an edited text.
        text->setTextContent("abcdef");
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(6));

        insertImage(50);
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::image).count, qint64(1));
        QCOMPARE(m_model->stats(Type::image).size, qint64(50));
        QCOMPARE(m_model->totalCount(), 2);
    }

    // After the first measurement a change costs only what changed: the
    // worker gets the entries that arrived or changed a measured field, and
    // the sizes are adjusted by their difference.
    void changesMeasureOnlyWhatChanged()
    {
        for (int i = 0; i < 50; ++i)
            insert(Type::text, "1234567890");
        auto *edited = insert(Type::text, "abc");
        auto *removed = insert(Type::text, "gone");
        save();
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        QCOMPARE(m_model->lastMeasuredEntryCount(), 52);
        QCOMPARE(m_model->stats(Type::text).size, qint64(500 + 3 + 4));

        insert(Type::link, "https://l.example/");
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->lastMeasuredEntryCount(), 1);
        QCOMPARE(m_model->stats(Type::link).size, qint64(18));
        QCOMPARE(m_model->totalCount(), 53);

        edited->setIsBookmarked(true); // counts move, sizes do not
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->lastMeasuredEntryCount(), 0);
        QCOMPARE(m_model->stats(Type::text).nonBookmarked, qint64(51));

        edited->setTextContent("abcdef");
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->lastMeasuredEntryCount(), 1);
        QCOMPARE(m_model->stats(Type::text).size, qint64(500 + 6 + 4));

        edited->setType(QStringLiteral("link")); // its size moves with it
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(500 + 4));
        QCOMPARE(m_model->stats(Type::link).size, qint64(18 + 6));

        context().remove(removed);
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->lastMeasuredEntryCount(), 0);
        QCOMPARE(m_model->stats(Type::text).size, qint64(500));
        QCOMPARE(m_model->stats(Type::text).count, qint64(50));

        // An insertion rolled back leaves no trace.
        insert(Type::text, "unsaved");
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(507));
        context().rollback();
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(500));
        QCOMPARE(m_model->totalCount(), 52);
    }

    // A long text counts its UTF-8 bytes; the worker reads them from the
    // store, so no statement of the main thread's connection reads a text.
    void longTextsAreMeasuredOffTheMainThread()
    {
        const QString wide(1'000'000, QChar(0x3042)); // 3 bytes each in UTF-8
        insert(Type::text, wide + QString::fromUtf8("\xF0\x9F\x98\x80")); // and one of 4
        insert(Type::image, wide); // no stored path: its text
        auto *file = insert(Type::file);
        file->setFileSizeBytes(123);
        save();
        openStore(); // entries as a later launch reads them: texts not loaded
        // The history index reads the store as it likes; only the page's
        // own statements are traced.
        QTRY_VERIFY(ClipboardHistoryIndex::forContext(context()).isReady());

        QStringList mainStatements;
        sqlite3 *handle = context().database().handle();
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, recordStatement, &mainStatements);
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        const bool done = settled();
        sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        QVERIFY(done);
        QCOMPARE(m_model->stats(Type::text).size, qint64(3'000'004));
        QCOMPARE(m_model->stats(Type::image).size, qint64(3'000'000));
        QCOMPARE(m_model->stats(Type::file).size, qint64(123));
        // (Nor one per entry for a file's size, read with the texts.)
        for (const QString &statement : std::as_const(mainStatements)) {
            QVERIFY2(
                !statement.contains("\"textContent\"") && !statement.contains("\"fileSizeBytes\""),
                qPrintable(statement.left(200)));
        }

        // A text changed and not saved yet is measured as it is in memory.
        auto items = context().fetch(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(items);
        for (ClipboardItemEntity *item : std::as_const(*items)) {
            if (item->itemType() == Type::text)
                item->setTextContent(wide.left(10));
        }
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(30));
        save();
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(30));
    }

    // A store that cannot be read leaves the sizes as they were (never a
    // wrong figure), is logged once, and is read again on the next change.
    // (A private in-memory store, whose records are read over the context's
    // own connection: that connection is the one made to refuse.)
    void failedReadKeepsThePreviousSizes()
    {
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        QVERIFY(opened);
        std::unique_ptr<ModelContainer> container = std::move(*opened);
        ModelContext &memory = container->mainContext();
        const auto add = [&memory](const QString &text) {
            auto *item = new ClipboardItemEntity(Type::text);
            item->setTextContent(text);
            memory.insert(item);
            return item;
        };
        auto *text = add("abc");
        QVERIFY(!memory.save());
        m_model->attach(memory, *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(3));

        sqlite3_set_authorizer(memory.database().handle(), refuseTextReads, nullptr);
        LogCapture log;
        text->setTextContent("abcdef");
        QVERIFY(!memory.save());
        QVERIFY(settled());
        add("12345");
        QVERIFY(!memory.save());
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(3));
        QCOMPARE(m_model->stats(Type::text).count, qint64(2));
        int failures = 0;
        for (const LogCapture::Line &line : log.lines())
            failures += line.type == QtWarningMsg && line.message.contains("reading the sizes");
        QCOMPARE(failures, 1);

        sqlite3_set_authorizer(memory.database().handle(), nullptr, nullptr);
        add("x");
        QVERIFY(!memory.save());
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).size, qint64(6 + 5 + 1));
        m_model.reset();
    }

    // The page makes no entry object to measure the history, and holds
    // none after asking for a clear or clearing: the objects in memory
    // return to what they were after each.
    void pageHoldsNoEntryObjects()
    {
        for (int i = 0; i < 120; ++i)
            insert(i % 3 ? Type::text : Type::link, QStringLiteral("entry %1").arg(i), i % 10 == 0);
        save();
        openStore();
        QTRY_VERIFY(ClipboardHistoryIndex::forContext(context()).isReady());
        const qint64 before = context().loadedObjectCount();

        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        QCOMPARE(m_model->totalCount(), 120);
        QCOMPARE(m_model->stats(Type::text).size,
            qint64(6 * 7 + 60 * 8 + 14 * 9)); // "entry N", "entry NN", ...
        QCOMPARE(context().loadedObjectCount(), before);

        QCOMPARE(m_model->requestClear("link"), 36);
        QTRY_COMPARE(context().loadedObjectCount(), before);
        QVERIFY(m_model->confirmClear());
        QVERIFY(settled());
        QCOMPARE(m_model->totalCount(), 84);
        QTRY_COMPARE(context().loadedObjectCount(), before);
    }

    void clearDeletesExactlyWhatWasCounted()
    {
        auto *a = insert(Type::text, "a");
        auto *b = insert(Type::text, "b");
        insert(Type::text, "kept", true);
        insert(Type::link, "https://l.example/");
        save();
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());

        QCOMPARE(m_model->requestClear("text"), 2);
        QCOMPARE(m_model->pendingClearCount(), 2);
        // While the confirmation is open: a new text entry arrives and one
        // of the counted ones is bookmarked in a history window.
        auto *late = insert(Type::text, "late");
        b->setIsBookmarked(true);
        save();
        const QUuid aId = a->id();
        const QUuid lateId = late->id();

        QSignalSpy saves(&context(), &ModelContext::didSave);
        QVERIFY(m_model->confirmClear());
        QCOMPARE(saves.count(), 1); // one transaction
        QCOMPARE(m_model->pendingClearType(), QString());
        QCOMPARE(storedCount(), qint64(4));
        auto remaining = context().fetch(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(remaining);
        QSet<QUuid> ids;
        for (auto *item : *remaining)
            ids.insert(item->id());
        QVERIFY(!ids.contains(aId));
        QVERIFY(ids.contains(lateId));
        QVERIFY(settled());
        QCOMPARE(m_model->stats(Type::text).count, qint64(3));
        QCOMPARE(m_model->stats(Type::link).count, qint64(1));
    }

    void clearAllKeepsBookmarksAndRemovesImageFilesOffTheMainThread()
    {
        auto *image = insertImage(10);
        const QString path = *image->originalImagePath();
        auto *kept = insertImage(10, true);
        const QString keptPath = *kept->originalImagePath();
        insert(Type::file);
        save();
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());

        QSignalSpy removed(m_model.get(), &StorageSettingsModel::imageFilesRemoved);
        QCOMPARE(m_model->requestClear("all"), 2);
        QVERIFY(m_model->confirmClear());
        QVERIFY(removed.wait(5000));
        QCOMPARE(removed.first().at(0).toInt(), 1);
        QVERIFY(!QFile::exists(path));
        QVERIFY(QFile::exists(keptPath));
        QVERIFY(settled());
        QCOMPARE(m_model->totalCount(), 1);
        QCOMPARE(m_model->totalNonBookmarkedCount(), 0);
    }

    void failedSaveLeavesEverything()
    {
        auto *image = insertImage(10);
        const QString path = *image->originalImagePath();
        insert(Type::text, "t");
        save();
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());

        QSignalSpy failed(m_model.get(), &StorageSettingsModel::deletionFailed);
        QSignalSpy removed(m_model.get(), &StorageSettingsModel::imageFilesRemoved);
        QCOMPARE(m_model->requestClear("all"), 2);
        context().failNextForTesting(
            ModelContext::Operation::Save, StoreError { StoreError::Code::Injected, "disk full" });
        LogCapture log;
        QVERIFY(!m_model->confirmClear());
        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.first().at(0).toString().isEmpty());
        QCOMPARE(storedCount(), qint64(2));
        QVERIFY(QFile::exists(path));
        // No removal reached a worker: with the workers idle and their
        // results delivered, none was reported.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(queuedCallsRan());
        QCOMPARE(removed.count(), 0);
        QVERIFY(settled());
        QCOMPARE(m_model->totalCount(), 2);
        QCOMPARE(m_model->totalNonBookmarkedCount(), 2);
    }

    void staleRequestWithNothingLeftChangesNothing()
    {
        auto *text = insert(Type::text, "t");
        save();
        m_model->attach(context(), *m_images, storeDirectory(), m_images->storageURL());
        QVERIFY(settled());
        QCOMPARE(m_model->requestClear("text"), 1);
        text->setIsBookmarked(true);
        save();
        QSignalSpy failed(m_model.get(), &StorageSettingsModel::deletionFailed);
        QVERIFY(m_model->confirmClear());
        QCOMPARE(failed.count(), 0);
        QCOMPARE(storedCount(), qint64(1));
    }
};

QTEST_MAIN(TestStorageSettings)
#include "tst_storagesettings.moc"
