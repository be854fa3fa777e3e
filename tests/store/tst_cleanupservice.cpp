/*
 * Tests how a cleanup pass picks expired history entries, deletes them together with their image
 * files and logs what fails, and when passes are started. Most tests build a Fixture, whose fake
 * store records the cutoffs and deletions the service asks for and returns prepared entries or
 * errors, and whose fake notifier stands in for system wake. The last two tests run against an
 * in-memory model container instead, to check which rows really go. The retention policy is shared
 * by the whole process, so tests that run a pass reset it first to get the default.
 */
#include "ClipboardCleanupService.h"
#include "ClipboardItemEntity.h"
#include "FakeClipboardCleanupStore.h"
#include "FakeWakeNotifier.h"
#include "HistoryRetentionPolicy.h"
#include "ImageStorageService.h"
#include "LogCapture.h"
#include "ModelContextCleanupStore.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QtTest>

namespace {

const QString kServiceCategory = QStringLiteral("com.velmora.app.ClipboardCleanupService");
const QString kPipelineCategory = QStringLiteral("com.velmora.app.ClipboardDeletionPipeline");

// Puts a small file where the storage expects an entry's original image; the bytes are no real
// picture, since the tests only ask whether the file exists. QFile creates no folders, so the
// storage folder must be there already. Returns an empty string if the file can't be opened.
QString writeImageFile(const ImageStorageService &storage, const QUuid &id)
{
    const QString path
        = storage.storageURL() + "/" + ImageStorageService::originalImageFileName(id);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("png");
    return path;
}

// Everything one test needs: preferences, an images folder and the fakes.
struct Fixture
{
    // Declared first because the storage path is built from its root; members are built in this
    // order and destroyed in reverse.
    TestSandbox sandbox;
    ImageStorageService storage { sandbox.root() + "/Images" };
    // Shared with the service under test, so a test can set results and read the recorded calls
    // while the service uses it.
    std::shared_ptr<FakeClipboardCleanupStore> store
        = std::make_shared<FakeClipboardCleanupStore>();
    FakeWakeNotifier notifier;
    // Owns the entries given to the fake store, which lists them as plain pointers and which no
    // context holds.
    std::vector<std::unique_ptr<ClipboardItemEntity>> owned;

    // The body runs once the sandbox member exists, and the destructor's body before it goes, so
    // both resets happen inside the sandbox.
    Fixture() { HistoryRetentionPolicy::resetSharedForTesting(); }
    ~Fixture() { HistoryRetentionPolicy::resetSharedForTesting(); }

    ClipboardItemEntity *item(ClipboardItemEntity::ItemType type)
    {
        // Growing the vector moves the owning pointers, not the entries, so pointers returned
        // earlier stay valid.
        owned.push_back(std::make_unique<ClipboardItemEntity>(type));
        return owned.back().get();
    }
};

} // namespace

class TestCleanupService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void passDeletesExpiredEntriesAndTheirFiles()
    {
        Fixture f;
        ClipboardItemEntity *image = f.item(ClipboardItemEntity::ItemType::image);
        const QString path = writeImageFile(f.storage, image->id());
        image->setOriginalImagePath(path);
        // One entry without a file and one with, so the pass has to cope with both.
        f.store->expiredItems = { f.item(ClipboardItemEntity::ItemType::text), image };

        ClipboardCleanupService service(f.store, f.storage, &f.notifier);
        LogCapture log;
        // Taken before the pass so the cutoff can be bracketed: it can't be earlier than this time
        // less three days, nor later than the time of the check less three days.
        const QDateTime before = QDateTime::currentDateTime();
        service.performCleanup();

        QCOMPARE(f.store->fetchCutoffs.size(), 1);
        // Default retention: three calendar days before now.
        const QDateTime cutoff = f.store->fetchCutoffs.first();
        QVERIFY(cutoff >= before.addDays(-3) && cutoff <= QDateTime::currentDateTime().addDays(-3));
        // Both entries go in a single delete call, in the order the fetch gave them.
        QCOMPARE(
            f.store->deleteCalls, QList<QList<ClipboardItemEntity *>> { f.store->expiredItems });
        QVERIFY(!QFile::exists(path));
        QVERIFY(log.messages(kServiceCategory).isEmpty());
    }

    void nothingExpiredDeletesNothing()
    {
        Fixture f;
        ClipboardCleanupService service(f.store, f.storage, &f.notifier);
        LogCapture log;
        service.performCleanup();
        QCOMPARE(f.store->fetchCutoffs.size(), 1);
        QVERIFY(f.store->deleteCalls.isEmpty());
        // Checks every category, not just the service's own: a pass with nothing to do is silent.
        QVERIFY(log.lines().isEmpty());
    }

    void failuresAreLogged()
    {
        Fixture f;
        ClipboardCleanupService service(f.store, f.storage, &f.notifier);
        LogCapture log;

        f.store->fetchError = StoreError { StoreError::Code::Injected, "disk unreadable" };
        service.performCleanup();
        QCOMPARE(log.messages(kServiceCategory),
            QStringList { "Failed to perform cleanup: disk unreadable" });
        // A failed fetch ends the pass before anything is deleted.
        QVERIFY(f.store->deleteCalls.isEmpty());

        // Without clearing the log and the fetch error, the second pass would fail at the fetch
        // again and never reach the delete.
        log.clear();
        f.store->fetchError.reset();
        ClipboardItemEntity *image = f.item(ClipboardItemEntity::ItemType::image);
        const QString path = writeImageFile(f.storage, image->id());
        image->setOriginalImagePath(path);
        f.store->expiredItems = { image };
        f.store->deleteError = StoreError { StoreError::Code::Injected, "disk full" };
        service.performCleanup();
        // One failed delete is logged twice, by the pipeline and by the service, each with its own
        // wording around the same error.
        QCOMPARE(log.messages(kPipelineCategory),
            QStringList { "Failed to persist deletions: disk full" });
        QCOMPARE(log.messages(kServiceCategory),
            QStringList { "Failed to persist cleanup results: disk full" });
        QVERIFY(QFile::exists(path)); // the entry stays, so its file does too
    }

    void dailyTimerRunsPassesAndDiesWithTheService()
    {
        Fixture f;
        auto service = std::make_unique<ClipboardCleanupService>(f.store, f.storage, &f.notifier);
        service->scheduleDailyCleanup();
        // A QPointer turns null when its object is destroyed, which is how the end of the test
        // sees the timer go with the service.
        QPointer<QTimer> timer = service->cleanupTimer();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QVERIFY(!timer->isSingleShot());
        QCOMPARE(timer->interval(), 86400 * 1000);
        QCOMPARE(timer->timerType(), Qt::VeryCoarseTimer);
        QVERIFY(f.store->fetchCutoffs.isEmpty()); // the first timed pass is a day away

        // Shortens the day to a millisecond on the running timer; waiting for two passes shows
        // that it repeats.
        timer->setInterval(1);
        QTRY_VERIFY(f.store->fetchCutoffs.size() >= 2);

        service.reset();
        QVERIFY(!timer); // nothing left that could fire
    }

    void wakeRunsAPassUntilStopped()
    {
        Fixture f;
        auto service = std::make_unique<ClipboardCleanupService>(f.store, f.storage, &f.notifier);
        f.notifier.simulateWake();
        QCOMPARE(f.store->fetchCutoffs.size(), 0); // not observing yet

        service->observeWake();
        // The second call must not register again, or the one wake below would run two passes.
        service->observeWake();
        f.notifier.simulateWake();
        QCOMPARE(f.store->fetchCutoffs.size(), 1); // one observer, one pass

        service->stopCleanup();
        QVERIFY(!service->isObservingWake());
        f.notifier.simulateWake();
        QCOMPARE(f.store->fetchCutoffs.size(), 1);

        // Observes again so that the service is destroyed while still registered; the notifier
        // outlives it and fires once more.
        service->observeWake();
        service.reset();
        f.notifier.simulateWake(); // the service is gone: nothing runs
        QCOMPARE(f.store->fetchCutoffs.size(), 1);
    }

    // The real store: what a launch pass removes and what it keeps.
    void launchPassOverTheStore()
    {
        TestSandbox sandbox;
        HistoryRetentionPolicy::resetSharedForTesting();
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        QVERIFY(opened);
        std::unique_ptr<ModelContainer> container = std::move(*opened);
        ModelContext &context = container->mainContext();
        ImageStorageService storage(sandbox.root() + "/Images");

        // Ten days is well past the default retention of three.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-10);
        QList<ClipboardItemEntity *> expired;
        QStringList paths;
        for (int i = 0; i < 3; ++i) {
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::image);
            item->setTimestamp(old);
            paths.append(writeImageFile(storage, item->id()));
            item->setOriginalImagePath(paths.last());
            context.insert(item);
            expired.append(item);
        }
        // As old as the expired images, so only the bookmark can save it.
        auto *bookmarked = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        bookmarked->setTimestamp(old);
        bookmarked->setIsBookmarked(true);
        context.insert(bookmarked);
        auto *recent = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        context.insert(recent);
        // save() hands back an error if there is one, so an empty result means success.
        QVERIFY(!context.save());

        FakeWakeNotifier notifier;
        ClipboardCleanupService service(
            std::make_shared<ModelContextCleanupStore>(*container), storage, &notifier);
        service.performCleanup();

        auto remaining = context.fetch(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(remaining);
        // Compared as sets because the fetch asks for no order.
        QCOMPARE(QSet<ClipboardItemEntity *>(remaining->begin(), remaining->end()),
            (QSet<ClipboardItemEntity *> { bookmarked, recent }));
        // The deletions were saved by the pass, not left pending in the context.
        QVERIFY(!context.hasChanges());
        for (const QString &path : paths)
            QVERIFY(!QFile::exists(path));
        HistoryRetentionPolicy::resetSharedForTesting();
    }

    // The cutoff itself is kept: with 10:30, the entry of 10:29 is expired, while those of 10:30
    // and 10:31 stay. A bookmarked entry stays even 100 days before the cutoff.
    void expiredPredicateKeepsTheCutoffAndBookmarks()
    {
        TestSandbox sandbox;
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        QVERIFY(opened);
        std::unique_ptr<ModelContainer> container = std::move(*opened);
        ModelContext &context = container->mainContext();
        const QDateTime cutoff(QDate(2024, 3, 7), QTime(10, 30), Qt::LocalTime);

        const auto add = [&](const QDateTime &timestamp, bool bookmarked) {
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            item->setTimestamp(timestamp);
            item->setIsBookmarked(bookmarked);
            context.insert(item);
            return item;
        };
        ClipboardItemEntity *before = add(cutoff.addSecs(-60), false);
        add(cutoff, false);
        add(cutoff.addSecs(60), false);
        add(cutoff.addDays(-100), true);
        QVERIFY(!context.save());

        ModelContextCleanupStore store(*container);
        auto expired = store.fetchExpiredItems(cutoff);
        QVERIFY(expired);
        QCOMPARE(*expired, QList<ClipboardItemEntity *> { before });

        // The next fetch fails on purpose: the store must pass the error on, not report an empty
        // list, which would look like nothing had expired.
        context.failNextForTesting(ModelContext::Operation::Fetch,
            StoreError { StoreError::Code::Injected, "unreadable" });
        auto failed = store.fetchExpiredItems(cutoff);
        QVERIFY(!failed);
        QCOMPARE(failed.error().localizedDescription(), "unreadable");
    }
};

QTEST_GUILESS_MAIN(TestCleanupService)
#include "tst_cleanupservice.moc"
