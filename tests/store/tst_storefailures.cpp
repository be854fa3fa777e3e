// Failures of the history store that must not go unnoticed: saves that fail
// (a full disk), a store SQLite finds damaged, and a full-size image file
// that cannot be written.
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "DamagedStore.h"
#include "FakePasteboard.h"
#include "ImageIngestGate.h"
#include "ImageStorageService.h"
#include "LogCapture.h"
#include "SharedModelContainer.h"
#include "StoreFailureMonitor.h"
#include "TestImages.h"
#include "TestSandbox.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

qint64 storedEntryCount(const QString &storePath)
{
    sqlite3 *db = nullptr;
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ClipboardItemEntity", -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

} // namespace

class StoreFailuresTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_dir;

    [[nodiscard]] QString storePath() const { return m_dir->filePath(QStringLiteral("default.store")); }

    [[nodiscard]] std::unique_ptr<ModelContainer> openStore() const
    {
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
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
        SqliteDatabase::setOpenHookForTesting({});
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
        QVERIFY2(lines.first().startsWith(QStringLiteral("Failed to save the history: database or disk is full")),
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
        const StoreError ioError{ StoreError::Code::SqlFailed, QStringLiteral("disk I/O error"), SQLITE_IOERR };
        context.insert(textEntry(QStringLiteral("small")));
        context.failNextForTesting(ModelContext::Operation::Save, ioError);
        QVERIFY(context.save());
        context.failNextForTesting(ModelContext::Operation::Save, ioError);
        QVERIFY(context.save());
        QCOMPARE(log.messages(kStorage),
                 QStringList{ QStringLiteral("Failed to save the history: disk I/O error (SQLite 10); the changes "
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
        for (const QString &text : { QStringLiteral("first copy"), QStringLiteral("second copy") }) {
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

        QTest::qWait(50);
        QCOMPARE(damaged.size(), 1);
        QVERIFY(monitor.isStoreDamaged());
        QCOMPARE(damaged.first().first().toString(), storePath());
        const QStringList lines = log.messages(kStorage);
        QCOMPARE(lines.filter(QStringLiteral("is damaged")).size(), 1);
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
        QVERIFY2(lines.first().startsWith(QStringLiteral("Failed to write the full-size image file “%1/%2”")
                                              .arg(folder, ImageStorageService::originalImageFileName(id))),
                 qPrintable(lines.first()));
    }
};

QTEST_GUILESS_MAIN(StoreFailuresTest)

#include "tst_storefailures.moc"
