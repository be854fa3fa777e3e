// Failures of the history store that must not go unnoticed: saves that fail
// (a full disk), a store SQLite finds damaged, and a full-size image file
// that cannot be written.
#include "ClipboardDeletionPipeline.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "DamagedStore.h"
#include "FakePasteboard.h"
#include "ImageIngestGate.h"
#include "ImageStorageService.h"
#include "LogCapture.h"
#include "ModelContextCleanupStore.h"
#include "PostedEvents.h"
#include "SharedModelContainer.h"
#include "StoreFailureMonitor.h"
#include "StoreIntegrityCheck.h"
#include "TestImages.h"
#include "TestSandbox.h"
#include "persistence/BackgroundWriterConnection.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <sqlite3.h>

namespace {

const QString kStorage = QStringLiteral("com.velmora.app.Storage");

PasteboardSnapshot snapshotOf(const QString &mimeType, const QByteArray &bytes)
{
    FakePasteboard pasteboard;
    pasteboard.setFormats({ { mimeType, bytes } });
    return pasteboard.snapshot();
}

ClipboardItemEntity *textEntry(const QString &text)
{
    auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
    item->setTextContent(text);
    return item;
}

// The number of entries in the file (-1 when it cannot be read). A reader
// of a journalled store gets "busy" for the moment a writer resets the
// journal or checkpoints (a save away's worker does, right after its
// commit): it waits that out, as the program's own connections do, rather
// than reading as no answer.
qint64 storedEntryCount(const QString &storePath)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(
            QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, 10'000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(
                db, "SELECT count(*) FROM ClipboardItemEntity", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

// The number of entries as another process reads it: it opens the store,
// counts and closes, and being the last to close (as far as the locks it
// sees tell) it copies the journal into the file and removes it.
qint64 entryCountInAnotherProcess(const QString &storePath)
{
    QProcess reader;
    reader.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--count-entries"), storePath });
    if (!reader.waitForFinished(30'000) || reader.exitCode() != 0)
        return -1;
    return reader.readAllStandardOutput().trimmed().toLongLong();
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets or clears the immutable attribute (root, or CAP_LINUX_IMMUTABLE).
bool setImmutable(const QString &path, bool on)
{
    return QProcess::execute(
               QStringLiteral("chattr"), { on ? QStringLiteral("+i") : QStringLiteral("-i"), path })
        == 0;
}

} // namespace

class StoreFailuresTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_dir;

    QStringList m_immutable;

    [[nodiscard]] QString storePath() const
    {
        return m_dir->filePath(QStringLiteral("default.store"));
    }

    // Makes the file or folder immutable for this test; false when this
    // process may not (the test is skipped then).
    bool makeImmutable(const QString &path)
    {
        if (!setImmutable(path, true))
            return false;
        m_immutable.append(path);
        return true;
    }

    // A store of `count` text entries, closed.
    void writeStore(int count, int textLength = 20)
    {
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        for (int i = 0; i < count; ++i)
            container->mainContext().insert(textEntry(QStringLiteral("entry %1 ").arg(i)
                + QString(textLength, QLatin1Char('a' + i % 26))));
        QVERIFY(!container->mainContext().save());
    }

    [[nodiscard]] std::unique_ptr<ModelContainer> openStore() const
    {
        auto container
            = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
        if (!container)
            qWarning() << container.error().description();
        return container ? std::move(*container) : nullptr;
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        m_dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        for (const QString &path : std::as_const(m_immutable))
            setImmutable(path, false);
        m_immutable.clear();
        SqliteDatabase::setOpenHookForTesting({});
        SqliteDatabase::forgetDamageForTesting();
        m_dir.reset();
        m_sandbox.reset();
    }

    // A full disk: SQLite refuses to grow the file past a page limit. Each
    // kind of failure is logged once, with SQLite's message, until a save
    // succeeds; the failed changes stay pending and all reach the file once
    // there is room again.
    void failedSavesAreLoggedOncePerKindUntilOneSucceeds()
    {
        SqliteDatabase *connection = nullptr;
        SqliteDatabase::setOpenHookForTesting([&connection](SqliteDatabase &db) {
            connection = &db;
            QVERIFY(!db.execute(QStringLiteral("PRAGMA max_page_count = 64")));
        });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container && connection);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        LogCapture log;

        const QString bigText(60'000, QLatin1Char('x'));
        int failures = 0, copies = 0;
        while (failures < 4 && copies < 40) {
            context.insert(textEntry(bigText + QString::number(copies++)));
            if (const auto error = context.save()) {
                QCOMPARE(error->sqliteCode & 0xff, SQLITE_FULL);
                ++failures;
            }
        }
        QCOMPARE(failures, 4);
        QStringList lines = log.messages(kStorage);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(
                     QStringLiteral("Failed to save the history: database or disk is full")),
            qPrintable(lines.first()));
        QVERIFY(lines.first().contains(QStringLiteral("(SQLite 13)")));

        // Room again: every pending copy reaches the file with the next save.
        QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 100000")));
        context.insert(textEntry(QStringLiteral("after")));
        ++copies;
        QVERIFY(!context.save());
        QCOMPARE(storedEntryCount(storePath()), qint64(copies));

        // Another kind of failure is told as well, once.
        log.clear();
        const StoreError ioError { StoreError::Code::SqlFailed, QStringLiteral("disk I/O error"),
            SQLITE_IOERR };
        context.insert(textEntry(QStringLiteral("small")));
        context.failNextForTesting(ModelContext::Operation::Save, ioError);
        QVERIFY(context.save());
        context.failNextForTesting(ModelContext::Operation::Save, ioError);
        QVERIFY(context.save());
        QCOMPARE(log.messages(kStorage),
            QStringList { QStringLiteral(
                "Failed to save the history: disk I/O error (SQLite 10); the changes "
                "stay pending until a save succeeds") });

        // The disk full again after the success before: told again.
        QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 1")));
        context.insert(textEntry(bigText));
        QVERIFY(context.save());
        QVERIFY(context.save());
        QCOMPARE(log.messages(kStorage).size(), 2);
        QVERIFY(!monitor.isStoreDamaged());
    }

    // A store SQLite finds damaged is told once, whether a capture's save or
    // a read meets the damage first, and a copy that could not be saved into
    // it is not kept in the context for the views to show.
    void damagedStoreIsToldOnceAndKeepsNoUnsavedCopies_data()
    {
        QTest::addColumn<bool>("readFirst");
        QTest::newRow("met by a capture") << false;
        QTest::newRow("met by a read") << true;
    }
    void damagedStoreIsToldOnceAndKeepsNoUnsavedCopies()
    {
        QFETCH(bool, readFirst);
        {
            std::unique_ptr<ModelContainer> container = openStore();
            QVERIFY(container);
            for (int i = 0; i < 20; ++i)
                container->mainContext().insert(textEntry(QStringLiteral("entry %1").arg(i)));
            QVERIFY(!container->mainContext().save());
        }
        QVERIFY(damageEntryTable(storePath()));

        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        QSignalSpy damaged(&monitor, &StoreFailureMonitor::storeDamaged);
        LogCapture log;
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);

        if (readFirst) {
            QVERIFY(!context.fetch(FetchDescriptor<ClipboardItemEntity>()));
            QTRY_COMPARE(damaged.size(), 1);
        }
        QSignalSpy inserted(&context, &ModelContext::objectInserted);
        QSignalSpy removed(&context, &ModelContext::objectRemoved);
        for (const QString &text :
            { QStringLiteral("first copy"), QStringLiteral("second copy") }) {
            auto capture = service.addItem(snapshotOf(QStringLiteral("text/plain"), text.toUtf8()),
                ClipboardItemEntity::ItemType::text, std::nullopt);
            QCoro::waitFor(capture);
        }
        // An image copy leaves no full-size file behind either.
        auto image = service.addItem(snapshotOf(QStringLiteral("image/png"), testPng(64, 48)),
            ClipboardItemEntity::ItemType::image, std::nullopt);
        QCoro::waitFor(image);
        // Each copy appeared for the save and left again at once.
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(removed.size(), 3);
        QVERIFY(!context.hasChanges());
        QCOMPARE(QDir(images.storageURL()).entryList(QDir::Files), QStringList());

        QTRY_COMPARE(damaged.size(), 1);
        QVERIFY(handlePostedEvents());
        QCOMPARE(damaged.size(), 1);
        QVERIFY(monitor.isStoreDamaged());
        QCOMPARE(damaged.first().first().toString(), storePath());
        const QStringList lines = log.messages(kStorage);
        QCOMPARE(lines.filter(QStringLiteral("is damaged")).size(), 1);
    }

    // 8 KB of random bytes in the middle of a 300-entry store: once the
    // damage is found and told, nothing is written to the file in this run.
    // Copies are refused (with nothing pending), and closing the store does
    // not copy its journal into the file either: its bytes stay as found.
    void damagedStoreIsNeverWrittenAgain()
    {
        writeStore(300, 900);
        QByteArray bytes = bytesOf(storePath());
        QVERIFY(bytes.size() > 64 * 1024);
        QRandomGenerator random(42);
        const qsizetype middle = (bytes.size() / 2) & ~qsizetype(4095);
        for (qsizetype i = 0; i < 8192; ++i)
            bytes[middle + i] = char(random.generate() & 0xff);
        {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }

        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        QSignalSpy damaged(&monitor, &StoreFailureMonitor::storeDamaged);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);
        // The history is read, as the views do: the damage is met.
        auto all = context.fetch(FetchDescriptor<ClipboardItemEntity>(
            std::nullopt, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }));
        if (all) {
            for (ClipboardItemEntity *item : std::as_const(*all))
                (void)item->textContent();
        }
        QTRY_COMPARE(damaged.size(), 1);
        QCOMPARE(bytesOf(storePath()), bytes);

        QSignalSpy saved(&context, &ModelContext::didSave);
        QCoro::waitFor(
            service.addItem(snapshotOf(QStringLiteral("text/plain"), "a copy after the dialog"),
                ClipboardItemEntity::ItemType::text, std::nullopt));
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("image/png"), testPng(64, 48)),
            ClipboardItemEntity::ItemType::image, std::nullopt));
        // A change of a stored entry is refused as well.
        if (all && !all->isEmpty()) {
            all->first()->setIsBookmarked(true);
            const auto error = context.save();
            QVERIFY(error && error->isCorruption());
        }
        QCOMPARE(saved.size(), 0);
        QCOMPARE(monitor.unsavedCopyCount(), 0);
        QVERIFY(!monitor.isRetryScheduled());
        QCOMPARE(QDir(images.storageURL()).entryList(QDir::Files), QStringList());
        QCOMPARE(bytesOf(storePath()), bytes);
        container.reset();
        QCOMPARE(bytesOf(storePath()), bytes);
        QCOMPARE(damaged.size(), 1);
    }

    // A full disk: the failed save is told once (as a full disk) while the
    // copies stay pending, tried again on a timer, and the retry alone
    // stores every pending copy once there is room. A later failure of the
    // same cause after that success is told again; another cause is told
    // on its own.
    void failedSaveIsToldOncePerCauseAndRetried()
    {
        SqliteDatabase *connection = nullptr;
        SqliteDatabase::setOpenHookForTesting([&connection](SqliteDatabase &db) {
            connection = &db;
            QVERIFY(!db.execute(QStringLiteral("PRAGMA max_page_count = 64")));
        });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container && connection);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        monitor.setRetryIntervalForTesting(20);
        QSignalSpy told(&monitor, &StoreFailureMonitor::saveFailureToBeTold);
        LogCapture log;

        const QString bigText(60'000, QLatin1Char('x'));
        int failures = 0, copies = 0;
        while (failures < 3 && copies < 40) {
            context.insert(textEntry(bigText + QString::number(copies++)));
            if (context.save())
                ++failures;
        }
        QCOMPARE(failures, 3);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().at(0).value<StoreFailureMonitor::SaveFailureCause>(),
            StoreFailureMonitor::SaveFailureCause::DiskFull);
        QCOMPARE(told.first().at(1).toString(), storePath());
        QVERIFY(monitor.isRetryScheduled());
        QVERIFY(monitor.unsavedCopyCount() >= 3);
        QTest::qWait(100); // retries meanwhile fail: not told again
        QCOMPARE(told.size(), 1);
        QCOMPARE(log.messages(kStorage).size(), 1);

        QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 100000")));
        QTRY_VERIFY(!context.hasChanges());
        QCOMPARE(storedEntryCount(storePath()), qint64(copies));
        QVERIFY(!monitor.isRetryScheduled());

        QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 1")));
        context.insert(textEntry(bigText));
        QVERIFY(context.save());
        QTRY_COMPARE(told.size(), 2);
        QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 100000")));
        const StoreError permission { StoreError::Code::SqlFailed,
            QStringLiteral("disk I/O error (the store “x”: Permission denied)"),
            SQLITE_IOERR_WRITE };
        context.failNextForTesting(ModelContext::Operation::Save, permission);
        QVERIFY(context.save());
        QTRY_COMPARE(told.size(), 3);
        QCOMPARE(told.last().at(0).value<StoreFailureMonitor::SaveFailureCause>(),
            StoreFailureMonitor::SaveFailureCause::NotWritable);
        QVERIFY(told.last().at(2).toString().contains(QStringLiteral("Permission denied")));
    }

    // Quitting while copies could not be saved: a last save is tried, and
    // the copies still unsaved are counted and logged as lost. What was
    // committed before the disk filled up is all in the file.
    void quittingWithUnsavedCopiesTellsHowManyAreLost()
    {
        writeStore(3);
        SqliteDatabase *connection = nullptr;
        SqliteDatabase::setOpenHookForTesting([&connection](SqliteDatabase &db) {
            connection = &db;
            QVERIFY(!db.execute(QStringLiteral("PRAGMA max_page_count = 1")));
        });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container && connection);
        StoreFailureMonitor monitor(*container);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);
        LogCapture log;
        for (const QString &text : { QStringLiteral("one"), QStringLiteral("two") })
            QCoro::waitFor(service.addItem(
                snapshotOf(QStringLiteral("text/plain"), text.toUtf8() + QByteArray(9000, 'x')),
                ClipboardItemEntity::ItemType::text, std::nullopt));
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("image/png"), testPng(300, 200)),
            ClipboardItemEntity::ItemType::image, std::nullopt));
        QCOMPARE(monitor.unsavedCopyCount(), 3);

        log.clear();
        QCOMPARE(monitor.saveBeforeQuitting(), 3);
        const QStringList lines = log.messages(kStorage);
        QVERIFY2(lines.contains(QStringLiteral(
                     "Quitting with 3 copies that could not be saved to “%1”: they are lost")
                                    .arg(storePath())),
            qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(storedEntryCount(storePath()), qint64(3)); // the committed ones

        // With room again, the last save stores them: nothing is lost.
        QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 100000")));
        QCOMPARE(monitor.saveBeforeQuitting(), 0);
        QCOMPARE(storedEntryCount(storePath()), qint64(6));
    }

    // Closing after saves failed because the store's files cannot be
    // written makes no checkpoint: it would write the store file and the
    // mapped "-shm" index, which the system then refuses with SIGBUS. The
    // store file stays as it was and the journal keeps every committed copy
    // for the next open.
    void closingAfterFailedSavesMakesNoCheckpoint_data()
    {
        QTest::addColumn<bool>("diskFull");
        QTest::newRow("disk full") << true;
        QTest::newRow("files made immutable") << false;
    }
    void closingAfterFailedSavesMakesNoCheckpoint()
    {
        QFETCH(bool, diskFull);
        writeStore(2);
        SqliteDatabase *connection = nullptr;
        SqliteDatabase::setOpenHookForTesting(
            [&connection](SqliteDatabase &db) { connection = &db; });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container && connection);
        ModelContext &context = container->mainContext();
        context.insert(textEntry(QStringLiteral("committed one")));
        context.insert(textEntry(QStringLiteral("committed two")));
        QVERIFY(!context.save());
        const QString journal = storePath() + QStringLiteral("-wal");
        QVERIFY(QFileInfo(journal).size() > 0);
        const QByteArray before = bytesOf(storePath());

        if (diskFull) {
            QVERIFY(!connection->execute(QStringLiteral("PRAGMA max_page_count = 1")));
        } else if (!makeImmutable(journal)) {
            QSKIP("this process cannot make a file immutable");
        }
        context.insert(textEntry(QStringLiteral("never saved ") + QString(9000, QLatin1Char('x'))));
        QVERIFY(context.save());
        if (!diskFull) {
            QVERIFY(makeImmutable(storePath() + QStringLiteral("-shm")));
            QVERIFY(makeImmutable(storePath()));
        }
        container.reset(); // without the check: a checkpoint, or SIGBUS

        for (const QString &path : std::as_const(m_immutable))
            setImmutable(path, false);
        m_immutable.clear();
        QCOMPARE(bytesOf(storePath()), before);
        QVERIFY(QFileInfo(journal).size() > 0);
        QCOMPARE(storedEntryCount(storePath()), qint64(4));
    }

    // Damage where ordinary use does not read (the page of formatted texts
    // and thumbnails): plain copies are saved into the file as if nothing
    // were wrong, until the check reads the whole store. Its finding is told
    // as damage met in use, once, and nothing is written to the file again.
    // A sound store gives no finding and stays writable.
    void checkFindsDamageThatUseDoesNotRead_data()
    {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a thumbnail's page damaged") << true;
        QTest::newRow("sound") << false;
    }
    void checkFindsDamageThatUseDoesNotRead()
    {
        QFETCH(bool, damaged);
        {
            std::unique_ptr<ModelContainer> container = openStore();
            QVERIFY(container);
            for (int i = 0; i < 3; ++i) {
                ClipboardItemEntity *item = textEntry(QStringLiteral("formatted %1").arg(i));
                item->setTextRichContent(QByteArray("{\\rtf1 formatted}"));
                item->setImageThumbnail(QByteArray(20'000, char('a' + i)));
                container->mainContext().insert(item);
            }
            QVERIFY(!container->mainContext().save());
        }
        if (damaged)
            QVERIFY(damageOverflowPage(storePath(), 'b'));
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        QSignalSpy told(&monitor, &StoreFailureMonitor::storeDamaged);
        context.insert(textEntry(QStringLiteral("a plain copy")));
        QVERIFY(!context.save()); // ordinary use does not notice
        QCOMPARE(storedEntryCount(storePath()), qint64(4));

        StoreIntegrityCheck check(storePath());
        QSignalSpy finished(&check, &StoreIntegrityCheck::finished);
        check.start();
        QTRY_COMPARE(finished.size(), 1);
        const auto outcome = finished.first().at(0).value<StoreIntegrityCheck::Outcome>();
        if (!damaged) {
            QCOMPARE(outcome, StoreIntegrityCheck::Outcome::Sound);
            QVERIFY(!SqliteDatabase::damageOf(storePath()));
            context.insert(textEntry(QStringLiteral("saved after the check")));
            QVERIFY(!context.save());
            QCOMPARE(storedEntryCount(storePath()), qint64(5));
            QVERIFY(told.isEmpty());
            return;
        }
        QCOMPARE(outcome, StoreIntegrityCheck::Outcome::Damaged);
        QVERIFY2(finished.first().at(1).toString().contains(QStringLiteral("damaged")),
            qPrintable(finished.first().at(1).toString()));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().at(0).toString(), storePath());
        QVERIFY(monitor.isStoreDamaged());
        context.insert(textEntry(QStringLiteral("never written")));
        QVERIFY(context.save());
        QCOMPARE(storedEntryCount(storePath()), qint64(4));
        QTest::qWait(0);
        QCOMPARE(told.size(), 1);
    }

    // The check's connection closes without touching the locks of the
    // store's open connection. Were they dropped, another process that opens
    // and closes the store would take itself for the last one, copy the
    // journal into the file and remove it under the running program, whose
    // later copies would then go into a removed file.
    void checkLeavesTheOpenConnectionsLocks()
    {
        writeStore(2);
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        context.insert(textEntry(QStringLiteral("before the check")));
        QVERIFY(!context.save());
        {
            StoreIntegrityCheck check(storePath());
            QSignalSpy finished(&check, &StoreIntegrityCheck::finished);
            check.start();
            QTRY_COMPARE(finished.size(), 1);
        }
        QCOMPARE(entryCountInAnotherProcess(storePath()), qint64(3));
        context.insert(textEntry(QStringLiteral("after the check")));
        QVERIFY(!context.save());
        QCOMPARE(entryCountInAnotherProcess(storePath()), qint64(4));
    }

    // Quitting never waits on the check: stopped, it ends at once without a
    // finding, and a check destroyed while it runs ends with it.
    void stoppedCheckEndsWithoutAFinding()
    {
        writeStore(50);
        IntegrityCheckStop stopped;
        stopped.request();
        QCOMPARE(StoreIntegrityCheck::checkStore(storePath(), stopped),
            StoreIntegrityCheck::Outcome::Stopped);
        {
            StoreIntegrityCheck check(storePath());
            check.start();
        }
        QVERIFY(!SqliteDatabase::damageOf(storePath()));
    }

    // Copies pending behind a full disk are not undone by another change's
    // failed save: a deletion (by a view or by the expiry) takes back only
    // its own removals, a copy SQLite refuses only its own entry. The
    // pending copies stay shown, are retried, counted at quit, and stored
    // once there is room.
    void failedSaveTakesBackOnlyItsOwnChange_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::newRow("a deletion") << QStringLiteral("deletion");
        QTest::newRow("the expiry") << QStringLiteral("expiry");
        QTest::newRow("a refused copy") << QStringLiteral("refused");
    }
    void failedSaveTakesBackOnlyItsOwnChange()
    {
        QFETCH(QString, failing);
        writeStore(3);
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        const StoreError diskFull { StoreError::Code::SqlFailed,
            QStringLiteral("database or disk is full"), SQLITE_FULL };
        std::optional<StoreError> failure = diskFull;
        context.setFailureInjectorForTesting([&failure](ModelContext::Operation operation) {
            return operation == ModelContext::Operation::Save ? failure : std::nullopt;
        });
        StoreFailureMonitor monitor(*container);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);
        for (const QString &text : { QStringLiteral("one"), QStringLiteral("two") })
            QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), text.toUtf8()),
                ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(monitor.unsavedCopyCount(), 2);
        auto stored = context.fetch(FetchDescriptor<ClipboardItemEntity>(Predicate::equal(
            QStringLiteral("textContent"), QStringLiteral("entry 0 aaaaaaaaaaaaaaaaaaaa"))));
        QVERIFY(stored && stored->size() == 1);
        ClipboardItemEntity *doomed = stored->first();

        QSignalSpy removed(&context, &ModelContext::objectRemoved);
        QSignalSpy inserted(&context, &ModelContext::objectInserted);
        if (failing == QLatin1String("deletion")) {
            QVERIFY(!deleteItemsAndAssets({ doomed }, context, images).didPersist);
        } else if (failing == QLatin1String("expiry")) {
            ModelContextCleanupStore store(*container);
            QVERIFY(!deleteItemsAndAssetsViaStore({ doomed }, store, images).didPersist);
        } else {
            failure = StoreError { StoreError::Code::SqlFailed,
                QStringLiteral("string or blob too big"), SQLITE_TOOBIG };
            QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), "refused"),
                ClipboardItemEntity::ItemType::text, std::nullopt));
            failure = diskFull;
        }
        // Only the failed change was undone: the deleted entry is back (or
        // the refused copy came and went), the pending copies never left.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.first().first().value<PersistentModel *>(),
            inserted.first().first().value<PersistentModel *>());
        QCOMPARE(doomed->state(), PersistentModel::State::Stored);
        QCOMPARE(monitor.unsavedCopyCount(), 2);
        QVERIFY(monitor.isRetryScheduled());
        QCOMPARE(monitor.saveBeforeQuitting(), 2);

        failure.reset();
        QCOMPARE(monitor.saveBeforeQuitting(), 0);
        QCOMPARE(storedEntryCount(storePath()), qint64(5));
    }

    // A long copy whose write by a worker failed is never written by this
    // thread afterwards: a later small copy is saved on its own, and the
    // retry writes the long one through a worker's connection.
    void failedLongCopyIsRetriedByAWorker()
    {
        int connectionsOpened = 0;
        SqliteDatabase::setOpenHookForTesting(
            [&connectionsOpened](SqliteDatabase &) { ++connectionsOpened; });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        // No retry until the small copy has been looked at, however slowly
        // this runs.
        monitor.setRetryIntervalForTesting(24 * 3600 * 1000);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);

        context.failNextForTesting(ModelContext::Operation::Save,
            StoreError { StoreError::Code::SqlFailed, QStringLiteral("database or disk is full"),
                SQLITE_FULL });
        const QByteArray longText = QByteArray("long ") + QByteArray(3 * 1024 * 1024, 'l');
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), longText),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(monitor.unsavedCopyCount(), 1);
        QVERIFY(context.hasChangesForWorkers());

        const int openedBefore = connectionsOpened;
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), "small"),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(storedEntryCount(storePath()), qint64(1));
        QCOMPARE(monitor.unsavedCopyCount(), 1);
        QCOMPARE(connectionsOpened, openedBefore);
        QVERIFY(monitor.isRetryScheduled());

        // Nor does the next saved copy bring the retry forward.
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), "small again"),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(storedEntryCount(storePath()), qint64(2));
        QCOMPARE(connectionsOpened, openedBefore);
        QVERIFY(monitor.isRetryScheduled());
        monitor.setRetryIntervalForTesting(20);
        QTRY_COMPARE(storedEntryCount(storePath()), qint64(3));
        QTRY_COMPARE(monitor.unsavedCopyCount(), 0);
        QCOMPARE(connectionsOpened, openedBefore + 1);
    }

    // A disk with room for short copies but not for a long one (a page
    // limit on every connection): the long copy fails whether it is written
    // first or retried, and a short copy made while that write runs is
    // written on its own, never left with it. At quit, what fits is kept
    // and only the long copy is counted.
    void shortCopyIsNotLostWithALongOneThatDoesNotFit_data()
    {
        QTest::addColumn<bool>("retried");
        QTest::newRow("first write") << false;
        QTest::newRow("retry") << true;
    }
    void shortCopyIsNotLostWithALongOneThatDoesNotFit()
    {
        QFETCH(bool, retried);
        QThread *const mainThread = QThread::currentThread();
        // A writer opened by a worker waits here while this is set, until
        // the test lets it go.
        std::atomic<bool> holdWriters = false;
        QSemaphore writerHeld, goOn;
        SqliteDatabase::setOpenHookForTesting([&](SqliteDatabase &db) {
            (void)db.execute(QStringLiteral("PRAGMA max_page_count = 200"));
            if (QThread::currentThread() != mainThread && !sqlite3_db_readonly(db.handle(), "main")
                && holdWriters.exchange(false)) {
                writerHeld.release();
                (void)goOn.tryAcquire(1, 60'000);
            }
        });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        monitor.setRetryIntervalForTesting(retried ? 20 : 24 * 3600 * 1000);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);
        const QByteArray longText = QByteArray("long ") + QByteArray(2 * 1024 * 1024, 'l');

        holdWriters = !retried;
        auto longCopy = service.addItem(snapshotOf(QStringLiteral("text/plain"), longText),
            ClipboardItemEntity::ItemType::text, std::nullopt);
        if (retried) {
            QCoro::waitFor(longCopy);
            QVERIFY(context.hasChangesForWorkers());
            holdWriters = true; // the retry's writer
        }
        QTRY_VERIFY_WITH_TIMEOUT(writerHeld.available() > 0, 30'000);
        QVERIFY(context.isSavingInBackground());
        auto shortCopy = service.addItem(snapshotOf(QStringLiteral("text/plain"), "meanwhile"),
            ClipboardItemEntity::ItemType::text, std::nullopt);
        goOn.release();
        QCoro::waitFor(shortCopy);
        if (!retried)
            QCoro::waitFor(longCopy);
        QTRY_COMPARE(storedEntryCount(storePath()), qint64(1));
        QTRY_VERIFY(!context.isSavingInBackground());
        QCOMPARE(monitor.unsavedCopyCount(), 1);
        QVERIFY(context.hasChangesForWorkers());

        // A short copy still pending at quit (its save failed) is kept.
        context.failNextForTesting(ModelContext::Operation::Save,
            StoreError { StoreError::Code::SqlFailed, QStringLiteral("disk I/O error"),
                SQLITE_IOERR_WRITE });
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), "at quit"),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(monitor.saveBeforeQuitting(), 1);
        QCOMPARE(storedEntryCount(storePath()), qint64(2));
    }

    // A change reported saved is in the file. A stored entry whose change
    // (a bookmark) was pending when a long copy failed to be written is
    // then deleted, or its bookmark changed again: the save that reports
    // success wrote it, and a deletion reported done leaves no row.
    void changeReportedSavedIsInTheFile_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("a deletion") << true;
        QTest::newRow("a bookmark") << false;
    }
    void changeReportedSavedIsInTheFile()
    {
        QFETCH(bool, deleting);
        writeStore(1);
        SqliteDatabase::setOpenHookForTesting([](SqliteDatabase &db) {
            (void)db.execute(QStringLiteral("PRAGMA max_page_count = 200"));
        });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        monitor.setRetryIntervalForTesting(24 * 3600 * 1000);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);
        auto stored = context.fetch(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(stored && stored->size() == 1);
        QPointer<ClipboardItemEntity> entry = stored->first();

        // Its bookmark is pending (that save failed) when the long copy's
        // write fails.
        entry->setIsBookmarked(true);
        context.failNextForTesting(ModelContext::Operation::Save,
            StoreError { StoreError::Code::SqlFailed, QStringLiteral("disk I/O error"),
                SQLITE_IOERR_WRITE });
        QVERIFY(context.save());
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"),
                                           QByteArray("long ") + QByteArray(2 << 20, 'l')),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QVERIFY(context.hasChangesForWorkers());

        const auto bookmarkInFile = [this] {
            sqlite3 *db = nullptr;
            int value = -1;
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_open_v2(
                    QFile::encodeName(storePath()).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
                    == SQLITE_OK
                && sqlite3_busy_timeout(db, 10'000) == SQLITE_OK
                && sqlite3_prepare_v2(
                       db, "SELECT isBookmarked FROM ClipboardItemEntity", -1, &statement, nullptr)
                    == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                value = sqlite3_column_int(statement, 0);
            sqlite3_finalize(statement);
            sqlite3_close(db);
            return value;
        };
        if (deleting) {
            QVERIFY(!deleteItemsFromContext({ entry.data() }, context));
            QCOMPARE(storedEntryCount(storePath()), qint64(0));
        } else {
            entry->setIsBookmarked(false);
            QVERIFY(!context.save());
            QCOMPARE(bookmarkInFile(), 0);
            entry->setIsBookmarked(true);
            QVERIFY(!context.save());
            QCOMPARE(bookmarkInFile(), 1);
        }
        QCOMPARE(monitor.unsavedCopyCount(), 1);
    }

    // A long copy that does not fit while short ones keep coming: told
    // once, while the short copies are saved; its retries come at growing
    // intervals, and nothing else (a short copy's save, on this thread or
    // away) writes it again.
    void longCopyThatDoesNotFitIsToldOnceAndRetriedLessOften()
    {
        QThread *const mainThread = QThread::currentThread();
        std::atomic<int> writers = 0; // connections opened to write away
        SqliteDatabase::setOpenHookForTesting([&](SqliteDatabase &db) {
            (void)db.execute(QStringLiteral("PRAGMA max_page_count = 200"));
            if (QThread::currentThread() != mainThread && !sqlite3_db_readonly(db.handle(), "main"))
                ++writers;
        });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        StoreFailureMonitor monitor(*container);
        constexpr int kRetryMs = 20;
        monitor.setRetryIntervalForTesting(kRetryMs);
        QSignalSpy told(&monitor, &StoreFailureMonitor::saveFailureToBeTold);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);

        QElapsedTimer elapsed;
        elapsed.start();
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"),
                                           QByteArray("long ") + QByteArray(2 << 20, 'l')),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        constexpr int kShortCopies = 24;
        for (int i = 0; i < kShortCopies; ++i) {
            QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"),
                                               QByteArray("short ") + QByteArray::number(i)),
                ClipboardItemEntity::ItemType::text, std::nullopt));
            QTest::qWait(3 * kRetryMs); // the first interval passes after each
        }
        QTRY_COMPARE(storedEntryCount(storePath()), qint64(kShortCopies));
        QCOMPARE(monitor.unsavedCopyCount(), 1);
        QCOMPARE(told.size(), 1);
        // The first write and one retry per doubling of the interval, with
        // room for two more that a loaded machine's late timers can bring
        // about; rewriting the long copy with every short one's save would
        // take about one write per short copy.
        const double doublings = std::log2(double(elapsed.elapsed()) / kRetryMs + 1);
        QVERIFY2(writers <= 4 + int(std::ceil(doublings)),
            qPrintable(QStringLiteral("%1 writes in %2 ms").arg(writers).arg(elapsed.elapsed())));
    }

    // An image whose full-size file cannot be written (its folder made
    // immutable) is a failed save: the entry stays pending with its
    // thumbnail, told once as a folder that may not be written while other
    // copies are saved, and tried again; it is stored with its file once
    // the folder takes it, or at quit, where it is counted if it still
    // cannot be written.
    void unwrittenImageFileKeepsItsCopyPending_data()
    {
        QTest::addColumn<bool>("atQuit");
        QTest::newRow("retried") << false;
        QTest::newRow("at quit") << true;
    }
    void unwrittenImageFileKeepsItsCopyPending()
    {
        QFETCH(bool, atQuit);
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        monitor.setRetryIntervalForTesting(atQuit ? 24 * 3600 * 1000 : 20);
        QSignalSpy told(&monitor, &StoreFailureMonitor::saveFailureToBeTold);
        const QString folder = m_dir->filePath(QStringLiteral("Images"));
        ImageStorageService images(folder);
        ClipboardService service(images, *container);
        if (!makeImmutable(folder))
            QSKIP("this process cannot make a folder immutable");

        const QByteArray png = testPng(300, 200);
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("image/png"), png),
            ClipboardItemEntity::ItemType::image, std::nullopt));
        QCOMPARE(monitor.unsavedCopyCount(), 1);
        QCOMPARE(storedEntryCount(storePath()), qint64(0));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().at(0).value<StoreFailureMonitor::SaveFailureCause>(),
            StoreFailureMonitor::SaveFailureCause::NotWritable);
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), "meanwhile"),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(storedEntryCount(storePath()), qint64(1));
        QTest::qWait(150); // retries meanwhile fail
        QCOMPARE(told.size(), 1);
        QCOMPARE(monitor.unsavedCopyCount(), 1);

        if (atQuit) {
            QCOMPARE(monitor.saveBeforeQuitting(), 1);
            QCOMPARE(storedEntryCount(storePath()), qint64(1));
        }
        QVERIFY(setImmutable(folder, false));
        m_immutable.removeAll(folder);
        if (atQuit)
            QCOMPARE(monitor.saveBeforeQuitting(), 0);
        QTRY_COMPARE(storedEntryCount(storePath()), qint64(2));
        QCOMPARE(monitor.unsavedCopyCount(), 0);
        QVERIFY(!context.hasChanges());
        auto stored = context.fetch(FetchDescriptor<ClipboardItemEntity>(
            Predicate::equal(QStringLiteral("type"), QStringLiteral("image"))));
        QVERIFY(stored && stored->size() == 1);
        const std::optional<QString> path = stored->first()->originalImagePath();
        QVERIFY(path && path->startsWith(folder));
        QCOMPARE(bytesOf(*path), png);
    }

    // An immutable store file: it opens (read only) and the saves fail as a
    // file that may not be written: told as such, with the reason.
    void immutableStoreFileIsToldAsNotWritable()
    {
        writeStore(2);
        if (!makeImmutable(storePath()))
            QSKIP("this process cannot make a file immutable");
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        QSignalSpy told(&monitor, &StoreFailureMonitor::saveFailureToBeTold);
        context.insert(textEntry(QStringLiteral("pending")));
        const auto error = context.save();
        QVERIFY(error);
        QCOMPARE(StoreFailureMonitor::causeOf(*error),
            StoreFailureMonitor::SaveFailureCause::NotWritable);
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.first().at(0).value<StoreFailureMonitor::SaveFailureCause>(),
            StoreFailureMonitor::SaveFailureCause::NotWritable);
        QCOMPARE(monitor.saveBeforeQuitting(), 1);
    }

    // A data folder that cannot be written (immutable) and no journal
    // beside the store, as a clean quit leaves it: SQLite cannot make the
    // journal files, so the store is read as it is. Its history is there,
    // to the main connection and to a worker's; a save fails as a store
    // that cannot be written, naming the real cause (not a file that "does
    // not exist"), and is counted at quit; the file is left as it was.
    void unwritableFolderWithoutJournalIsReadAsItIs()
    {
        writeStore(2);
        QVERIFY(!QFile::exists(storePath() + QStringLiteral("-wal")));
        const QByteArray before = bytesOf(storePath());
        if (!makeImmutable(m_dir->path()))
            QSKIP("this process cannot make a folder immutable");
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        auto stored = context.fetch(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(stored);
        QCOMPARE(stored->size(), 2);
        auto reader = SqliteDatabase::openForReading(storePath());
        QVERIFY(reader);
        auto count = (*reader)->prepare(QStringLiteral("SELECT count(*) FROM ClipboardItemEntity"));
        QVERIFY(count);
        auto row = (*count)->step();
        QVERIFY(row && *row);
        QCOMPARE((*count)->columnInt64(0), qint64(2));
        (*count)->reset();
        QVERIFY(!BackgroundWriterConnection::open(storePath()));

        StoreFailureMonitor monitor(*container);
        QSignalSpy told(&monitor, &StoreFailureMonitor::saveFailureToBeTold);
        context.insert(textEntry(QStringLiteral("pending")));
        const auto error = context.save();
        QVERIFY(error);
        QCOMPARE(StoreFailureMonitor::causeOf(*error),
            StoreFailureMonitor::SaveFailureCause::NotWritable);
        QVERIFY2(!error->message.contains(QStringLiteral("No such file or directory")),
            qPrintable(error->message));
        QVERIFY2(error->message.contains(
                     QStringLiteral("no file can be made in its folder “%1”").arg(m_dir->path())),
            qPrintable(error->message));
        QVERIFY2(error->message.contains(QStringLiteral("Operation not permitted")),
            qPrintable(error->message));
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(monitor.saveBeforeQuitting(), 1);
        container.reset();
        QCOMPARE(bytesOf(storePath()), before);
    }

    // A journal beside the store may hold commits the file has not: the
    // store is never read as it is then, and a folder that takes no file
    // for the rest of the journal still fails the open.
    void unwritableFolderWithPartOfTheJournalIsNotReadAsItIs()
    {
        writeStore(2);
        QFile wal(storePath() + QStringLiteral("-wal"));
        QVERIFY(wal.open(QIODevice::WriteOnly));
        wal.close();
        if (!makeImmutable(m_dir->path()))
            QSKIP("this process cannot make a folder immutable");
        auto result
            = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
        QVERIFY(!result);
        QVERIFY(!SqliteDatabase::isOpenAsItIs(storePath()));
    }

    // A copy longer than SQLite takes is refused whole and logged with its
    // size: nothing of it is pending, and later copies are saved. A value
    // over the limit that reaches a save fails that save, never stores the
    // field as absent.
    void copyOverTheLengthLimitIsRefusedWhole()
    {
        SqliteDatabase::setOpenHookForTesting(
            [](SqliteDatabase &db) { sqlite3_limit(db.handle(), SQLITE_LIMIT_LENGTH, 100'000); });
        std::unique_ptr<ModelContainer> container = openStore();
        QVERIFY(container);
        ModelContext &context = container->mainContext();
        StoreFailureMonitor monitor(*container);
        ImageStorageService images(m_dir->filePath(QStringLiteral("Images")));
        ClipboardService service(images, *container);
        LogCapture log;
        const QByteArray longText = QByteArray("\xc3\xa9").repeated(60'000); // 120,000 bytes
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), longText),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QVERIFY(!context.hasChanges());
        QVERIFY2(log.messages(kStorage, QtWarningMsg)
                     .contains(QStringLiteral(
                         "A copied text of 120000 bytes was not kept: the history store takes "
                         "values of at most 100000 bytes")),
            qPrintable(log.messages(kStorage, QtWarningMsg).join(QLatin1Char('\n'))));
        QCoro::waitFor(service.addItem(snapshotOf(QStringLiteral("text/plain"), "short"),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCOMPARE(storedEntryCount(storePath()), qint64(1));

        auto *item = textEntry(QString::fromUtf8(longText));
        context.insert(item);
        const auto error = context.save();
        QVERIFY(error);
        QCOMPARE(error->sqliteCode & 0xff, SQLITE_TOOBIG);
        QVERIFY2(
            error->message.contains(QStringLiteral("120000 bytes")), qPrintable(error->message));
        QCOMPARE(storedEntryCount(storePath()), qint64(1));
    }

    // An image whose full-size file cannot be written (here its folder is
    // blocked by a file) keeps its thumbnail and no path, and the loss is
    // logged with the file and the reason.
    void unwrittenFullSizeImageIsLoggedAndNotReferenced()
    {
        const QString folder = m_dir->filePath(QStringLiteral("Images"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        LogCapture log;
        ImageIngestGate gate(folder, QSizeF(180, 180));
        ImageIngestSource source;
        source.pngData = testPng(400, 300);
        const QUuid id = QUuid::createUuid();
        const ImageIngestResult result = gate.ingest(source, id).result();

        QVERIFY(result.decoded);
        QVERIFY(result.thumbnail);
        QVERIFY(!result.storedPath);
        const QStringList lines = log.messages(kStorage);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(
                     QStringLiteral("Failed to write the full-size image file “%1/%2”")
                         .arg(folder, ImageStorageService::originalImageFileName(id))),
            qPrintable(lines.first()));
    }
};

int main(int argc, char *argv[])
{
    // The other process of entryCountInAnotherProcess.
    // It opens the store to write, as any other program might.
    if (argc == 3 && qstrcmp(argv[1], "--count-entries") == 0) {
        sqlite3 *db = nullptr;
        sqlite3_stmt *statement = nullptr;
        long long count = -1;
        if (sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(
                   db, "SELECT count(*) FROM ClipboardItemEntity", -1, &statement, nullptr)
                == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(db);
        std::printf("%lld\n", count);
        return count < 0 ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    StoreFailuresTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storefailures.moc"
