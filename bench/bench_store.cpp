// The history store at the size a long-kept history reaches: 100,000 entries
// of mixed types, one in ten an image with a 20 KB thumbnail.
//
//   open + fill the history index (what the windows do at start): the
//   main thread's share (index_main_ms), until every entry is searchable
//   (index_ready_ms), resident and peak memory then, entry objects made
//   paging and searching through the history as a window does: entry
//   objects alive and resident memory grown after it
//   open + fetch the whole history newest first
//   resident and peak memory after that fetch
//   insert + save one new entry with a live history list attached
//   fetch one entry by id
//   opening a store written before the folded search text was kept
//   resident memory around the capture of a 100 MB text (history listed),
//   and the peak from just before it (the text is made in the process, so
//   the peak holds the 200 MB of that QString too)
//   a 64 MB copy whose first save (by a worker) fails, then a small copy
//   and the retry of the long one: the longest time the main thread could
//   not turn its event loop meanwhile (main_busy_max_ms)
#include "BenchMainThread.h"
#include "BenchMemory.h"
#include "BenchSmoke.h"
#include "ClipboardFilter.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "EarlierLayouts.h"
#include "ImageStorageService.h"
#include "PasteboardSnapshot.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "StoreFailureMonitor.h"
#include "StoreIntegrityCheck.h"
#include "persistence/EntityDescription.h"
#include "persistence/LiveQuery.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/ModelHolds.h"
#include "persistence/SqliteDatabase.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

const int kEntries = BenchSmoke::size(100'000, 1'000);
constexpr int kThumbnailBytes = 20 * 1024;

QTemporaryDir &storeDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString storePath()
{
    return storeDir().filePath(QStringLiteral("default.store"));
}

QList<QUuid> &storedIds()
{
    static QList<QUuid> ids;
    return ids;
}

// Fills a store with plain SQL so that building it leaves no objects (and
// no memory) behind in this process: the figures measure reading only. The
// values the store derives from the fields (key digest, folded search text)
// are then computed as the store does for records it did not write.
void fillStore(const QString &path, const Schema &schema, QList<QUuid> *ids)
{
    { // creates the file with the schema
        auto container = ModelContainer::create(schema, ModelConfiguration::atPath(path));
        if (!container)
            qFatal("%s", qPrintable(container.error().description()));
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *app = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO SourceAppInfoEntity (bundleIdentifier, appName, lastUpdated) VALUES (?, ?, ?)",
        -1, &app, nullptr);
    sqlite3_stmt *icon = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO SourceAppInfoEntity_payload (pk, iconData) VALUES (?, ?)",
        -1, &icon, nullptr);
    const QByteArray iconBytes(4096, 'i');
    for (int i = 0; i < 20; ++i) {
        const QByteArray id = "org.example.app" + QByteArray::number(i);
        sqlite3_bind_text(app, 1, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(app, 2, id.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(app, 3, 0);
        if (sqlite3_step(app) != SQLITE_DONE)
            qFatal("%s", sqlite3_errmsg(db));
        sqlite3_reset(app);
        sqlite3_bind_int64(icon, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_blob(icon, 2, iconBytes.constData(), int(iconBytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(icon);
        sqlite3_reset(icon);
    }
    sqlite3_finalize(app);
    sqlite3_finalize(icon);

    sqlite3_stmt *item = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO ClipboardItemEntity (id, timestamp, type, textContent, textSubType, linkURL, "
        "linkTitle, filePath, fileURLs, fileSizeBytes, imageWidth, imageHeight, "
        "originalImagePath, isBookmarked, sourceAppInfo) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
        -1, &item, nullptr);
    sqlite3_stmt *payload = nullptr;
    sqlite3_prepare_v2(db,
        "INSERT INTO ClipboardItemEntity_payload (pk, imageThumbnail) VALUES (?, ?)", -1, &payload,
        nullptr);
    QRandomGenerator random(42);
    QByteArray thumbnail(kThumbnailBytes, Qt::Uninitialized);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kEntries; ++i) {
        const QUuid uuid = QUuid::createUuid();
        if (ids)
            ids->append(uuid);
        const QByteArray id = uuid.toString(QUuid::WithoutBraces).toLatin1();
        const QByteArray idBytes = uuid.toRfc4122();
        const int kind = i % 10; // 0: image, 1-4: text, 5-7: link, 8-9: file
        const char *type = kind == 0 ? "image" : kind <= 4 ? "text" : kind <= 7 ? "link" : "file";
        for (int c = 1; c <= 15; ++c)
            sqlite3_bind_null(item, c);
        sqlite3_bind_blob(item, 1, idBytes.constData(), int(idBytes.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(item, 2, now - qint64(kEntries - i) * 60'000);
        sqlite3_bind_text(item, 3, type, -1, SQLITE_STATIC);
        sqlite3_bind_int64(item, 10, 0);
        sqlite3_bind_int64(item, 11, kind == 0 ? 1920 : 0);
        sqlite3_bind_int64(item, 12, kind == 0 ? 1080 : 0);
        sqlite3_bind_int64(item, 14, i % 50 == 0);
        sqlite3_bind_int64(item, 15, 1 + i % 20);
        sqlite3_bind_null(payload, 2);
        QByteArray text, link, path;
        if (kind == 0) {
            for (int b = 0; b < kThumbnailBytes; b += 4)
                *reinterpret_cast<quint32 *>(thumbnail.data() + b) = random.generate();
            sqlite3_bind_blob(
                payload, 2, thumbnail.constData(), int(thumbnail.size()), SQLITE_TRANSIENT);
            path = "/home/user/.local/share/Velmora/Images/" + id.toUpper() + "_original.png";
            sqlite3_bind_text(item, 13, path.constData(), -1, SQLITE_TRANSIENT);
        } else if (kind <= 4) {
            text = "Copied text number " + QByteArray::number(i)
                + ", a sentence of ordinary length for a clipboard "
                  "entry with a few more words in it.";
            sqlite3_bind_text(item, 4, text.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 5, "plain", -1, SQLITE_STATIC);
        } else if (kind <= 7) {
            link = "https://example.org/articles/" + QByteArray::number(i);
            sqlite3_bind_text(item, 4, link.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 6, link.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(item, 7, "An example article title", -1, SQLITE_STATIC);
        } else {
            path = "/home/user/Documents/report-" + QByteArray::number(i) + ".pdf";
            const QByteArray urls = "[\"file:\\/\\/" + path + "\"]";
            sqlite3_bind_text(item, 8, path.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_blob(item, 9, urls.constData(), int(urls.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(item, 10, 123456);
        }
        if (sqlite3_step(item) != SQLITE_DONE)
            qFatal("%s", sqlite3_errmsg(db));
        sqlite3_reset(item);
        sqlite3_bind_int64(payload, 1, sqlite3_last_insert_rowid(db));
        sqlite3_step(payload);
        sqlite3_reset(payload);
    }
    sqlite3_finalize(item);
    sqlite3_finalize(payload);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    {
        auto database = SqliteDatabase::open(path);
        if (!database)
            qFatal("%s", qPrintable(database.error().description()));
        const EntityDescription &entity = *schema.entities.first();
        QList<int> derived;
        for (int k = 0; k < entity.derivedColumns.size(); ++k)
            derived.append(k);
        (*database)->execute(QStringLiteral("BEGIN"));
        if (auto error = ModelContext::fillDerivedColumns(**database, entity, derived))
            qFatal("%s", qPrintable(error->description()));
        (*database)->execute(QStringLiteral("COMMIT"));
        (*database)->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
}

void buildStore()
{
    if (storedIds().isEmpty())
        fillStore(storePath(), historySchema(), &storedIds());
}

using BenchMemory::resetPeakMemory;
using BenchMemory::statusKilobytes;

const QList<SortDescriptor> kNewestFirst { { QStringLiteral("timestamp"), Qt::DescendingOrder } };

} // namespace

static void BM_OpenAndIndexHistory(benchmark::State &state)
{
    buildStore();
    qint64 peak = 0, resident = 0, indexBytes = 0, count = 0, objects = 0;
    double mainMs = 0, readyMs = 0;
    std::unique_ptr<ModelContainer> previous;
    for (auto _ : state) {
        state.PauseTiming();
        previous.reset();
        resetPeakMemory();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        auto container
            = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
        ClipboardHistoryIndex &index
            = ClipboardHistoryIndex::forContext(container.value()->mainContext());
        mainMs = double(clock.nsecsElapsed()) / 1e6;
        while (!index.isReady() || index.isFolding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        readyMs = double(clock.nsecsElapsed()) / 1e6;
        count = index.count();
        indexBytes = index.approximateMemoryBytes();
        objects = container.value()
                      ->mainContext()
                      .findChildren<ClipboardItemEntity *>(Qt::FindDirectChildrenOnly)
                      .size();
        resident = statusKilobytes("VmRSS:");
        peak = statusKilobytes("VmHWM:");
        previous = std::move(*container);
    }
    state.counters["entries"] = double(count);
    state.counters["entry_objects"] = double(objects);
    state.counters["index_main_ms"] = mainMs;
    state.counters["index_ready_ms"] = readyMs;
    state.counters["index_MB"] = double(indexBytes) / (1024.0 * 1024.0);
    state.counters["resident_MB"] = double(resident) / 1024.0;
    state.counters["peak_MB"] = double(peak) / 1024.0;
}
// First, so that no earlier run's memory is counted.
BENCHMARK(BM_OpenAndIndexHistory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(3));

// A window's walk through the history: the index ready, then each type's
// filter and all entries loaded more to 1,000 rows, then 500 searches for
// entry numbers that between them reach every part of the history; the
// page's rows held as the page model holds them, the event loop turned
// after each page. Figures: entry objects alive at the end and at most,
// and how much resident memory grew over the walk.
static void BM_PagingAndSearchingMemory(benchmark::State &state)
{
    buildStore();
    auto container
        = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
    ModelContext &context = container.value()->mainContext();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context);
    while (!index.isReady() || index.isFolding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::sendPostedEvents();
    const qint64 before = statusKilobytes("VmRSS:");
    const auto liveObjects = [&] {
        return qint64(
            context.findChildren<ClipboardItemEntity *>(Qt::FindDirectChildrenOnly).size());
    };
    qint64 objects = 0, mostObjects = 0, pages = 0;
    for (auto _ : state) {
        ModelHolds rows;
        const auto show = [&](const ClipboardFilter &filter, int limit, const QString &query) {
            const auto page = index.page(filter, limit, query, std::nullopt);
            rows.assign(page.items);
            for (ClipboardItemEntity *item : page.items)
                benchmark::DoNotOptimize(item->textContent());
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            mostObjects = std::max(mostObjects, liveObjects());
            ++pages;
        };
        for (const ClipboardFilter &filter : { ClipboardFilter::allItems(),
                 ClipboardFilter::type(ClipboardItemEntity::ItemType::text),
                 ClipboardFilter::type(ClipboardItemEntity::ItemType::link),
                 ClipboardFilter::type(ClipboardItemEntity::ItemType::file),
                 ClipboardFilter::type(ClipboardItemEntity::ItemType::image) }) {
            for (int limit = 100; limit <= 1000; limit += 100)
                show(filter, limit, QString());
        }
        QRandomGenerator random(5);
        for (int i = 0; i < BenchSmoke::size(500, 5); ++i)
            show(ClipboardFilter::allItems(), 100,
                QStringLiteral("number %1").arg(random.bounded(1000)));
        objects = liveObjects();
    }
    state.counters["pages"] = double(pages);
    state.counters["entry_objects_end"] = double(objects);
    state.counters["entry_objects_most"] = double(mostObjects);
    state.counters["rss_before_MB"] = double(before) / 1024.0;
    state.counters["rss_grown_MB"] = double(statusKilobytes("VmRSS:") - before) / 1024.0;
}
BENCHMARK(BM_PagingAndSearchingMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(1));

static void BM_OpenAndFetchHistory(benchmark::State &state)
{
    buildStore();
    qint64 peak = 0, resident = 0, count = 0;
    std::unique_ptr<ModelContainer> previous;
    for (auto _ : state) {
        state.PauseTiming(); // closing the previous run's store is not part of opening
        previous.reset();
        resetPeakMemory();
        state.ResumeTiming();
        auto container
            = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
        auto items = container.value()->mainContext().fetch(
            FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
        count = items->size();
        benchmark::DoNotOptimize(items->first()->textContent());
        resident = statusKilobytes("VmRSS:");
        peak = statusKilobytes("VmHWM:");
        previous = std::move(*container);
    }
    state.counters["entries"] = double(count);
    state.counters["resident_MB"] = double(resident) / 1024.0;
    state.counters["peak_MB"] = double(peak) / 1024.0;
}
BENCHMARK(BM_OpenAndFetchHistory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(5));

// Opening a store of 100,000 entries of the released layout from before the
// folded search text was kept: the column is added and filled for every entry,
// and the later layouts' steps run (once per store).
static void BM_UpgradeStore(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("previous.store"));
    EarlierSchema previous = historySchemaAtLayout(2);
    fillStore(original, schemaOf(previous), nullptr);
    const QString path = dir.filePath(QStringLiteral("default.store"));
    qint64 count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        QFile::copy(original, path);
        state.ResumeTiming();
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        if (!container) {
            state.SkipWithError(qPrintable(container.error().description()));
            return;
        }
        state.PauseTiming();
        auto counted
            = (*container)->mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>());
        count = counted ? *counted : -1;
        container->reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = double(count);
}
BENCHMARK(BM_UpgradeStore)->Unit(benchmark::kMillisecond)->Iterations(BenchSmoke::iterations(2));

static void BM_InsertAndSaveOne(benchmark::State &state)
{
    buildStore();
    auto container
        = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
    ModelContext &context = container.value()->mainContext();
    LiveQuery history(context, FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
    auto app = context.fetch(FetchDescriptor<SourceAppInfoEntity>(
        Predicate::equal(QStringLiteral("bundleIdentifier"), QStringLiteral("org.example.app3"))));
    if (!app || app->isEmpty()) {
        state.SkipWithError(app ? "no source application" : qPrintable(app.error().description()));
        return;
    }
    int n = 0;
    for (auto _ : state) {
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(QStringLiteral("benchmark entry %1").arg(++n));
        item->setTextSubType(QStringLiteral("plain"));
        item->setSourceAppInfo(app->first());
        context.insert(item);
        if (context.save())
            state.SkipWithError("save failed");
    }
    state.counters["listed"] = double(history.count());
}
BENCHMARK(BM_InsertAndSaveOne)->Unit(benchmark::kMillisecond);

// The check of the whole store after launch (PRAGMA quick_check, a table at
// a time, on its own thread and connection): how long it reads the history,
// how soon a stop ends it, and what the main thread's saves cost meanwhile
// against the same saves with no check running.
static void BM_IntegrityCheck(benchmark::State &state)
{
    buildStore();
    auto container
        = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
    ModelContext &context = container.value()->mainContext();
    int n = 0;
    // Saves of one entry each on this thread until `done`; their mean and
    // longest time.
    const auto saveWhile = [&](const std::function<bool()> &done) {
        QElapsedTimer clock;
        double total = 0, longest = 0;
        int saves = 0;
        while (!done() || saves == 0) {
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            item->setTextContent(QStringLiteral("entry saved beside the check %1").arg(++n));
            context.insert(item);
            clock.start();
            if (context.save())
                qFatal("save failed");
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            total += ms;
            longest = std::max(longest, ms);
            ++saves;
            QCoreApplication::processEvents();
        }
        return std::pair { total / saves, longest };
    };
    double checkMs = 0, stopMs = 0;
    std::pair<double, double> during {}, alone {};
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        IntegrityCheckStop stop;
        const auto outcome = StoreIntegrityCheck::checkStore(storePath(), stop);
        checkMs = double(clock.nsecsElapsed()) / 1e6;
        if (outcome != StoreIntegrityCheck::Outcome::Sound)
            state.SkipWithError("the check did not find the store sound");

        state.PauseTiming();
        {
            StoreIntegrityCheck check(storePath());
            bool finished = false;
            QObject::connect(
                &check, &StoreIntegrityCheck::finished, [&finished] { finished = true; });
            check.start();
            during = saveWhile([&finished] { return finished; });
        }
        QElapsedTimer aloneClock;
        aloneClock.start();
        alone = saveWhile([&] { return aloneClock.elapsed() > checkMs; });
        {
            // Quitting in the middle of the check: destroying it stops it
            // and waits for its thread.
            auto check = std::make_unique<StoreIntegrityCheck>(storePath());
            check->start();
            QThread::msleep(std::min<qint64>(200, qint64(checkMs / 2)));
            QElapsedTimer stopClock;
            stopClock.start();
            check.reset();
            stopMs = double(stopClock.nsecsElapsed()) / 1e6;
        }
        state.ResumeTiming();
    }
    state.counters["entries"] = double(kEntries);
    state.counters["check_ms"] = checkMs;
    state.counters["stop_ms"] = stopMs;
    state.counters["save_mean_ms_during"] = during.first;
    state.counters["save_max_ms_during"] = during.second;
    state.counters["save_mean_ms_alone"] = alone.first;
    state.counters["save_max_ms_alone"] = alone.second;
}
BENCHMARK(BM_IntegrityCheck)->Unit(benchmark::kMillisecond)->Iterations(BenchSmoke::iterations(2));

static void BM_FetchOneById(benchmark::State &state)
{
    buildStore();
    auto container
        = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
    ModelContext &context = container.value()->mainContext();
    QRandomGenerator random(7);
    for (auto _ : state) {
        const QUuid id = storedIds().at(random.bounded(kEntries));
        auto found = context.fetch(
            FetchDescriptor<ClipboardItemEntity>(Predicate::equal(QStringLiteral("id"), id)));
        if (!found || found->size() != 1)
            state.SkipWithError("not found");
    }
}
BENCHMARK(BM_FetchOneById)->Unit(benchmark::kMicrosecond);

// A 100 MB text copied into a history of 100,000 entries that the views
// list: resident memory before it, after it, and after a later small copy.
// The listed history keeps the new entry, and with it its text (2 bytes per
// character in memory): that is what stays; nothing else should.
static void BM_CaptureLargeTextMemory(benchmark::State &state)
{
    buildStore();
    auto container
        = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
    ModelContext &context = container.value()->mainContext();
    QTemporaryDir imagesDir;
    ImageStorageService images(imagesDir.filePath(QStringLiteral("Images")));
    ClipboardService service(images, **container);
    LiveQuery history(context, FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
    const auto copy = [&](const QString &text) {
        PasteboardSnapshot::Data data;
        data.types = { NSPasteboardTypeString };
        data.string = text;
        QCoro::waitFor(service.addItem(PasteboardSnapshot(std::move(data)),
            ClipboardItemEntity::ItemType::text, std::nullopt));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    copy(QStringLiteral("a first small copy"));
    const qint64 before = statusKilobytes("VmRSS:");
    resetPeakMemory();
    qint64 afterLarge = 0, afterSmall = 0, textBytes = 0;
    for (auto _ : state) {
        {
            QString large(BenchSmoke::size(100, 2) * 1024 * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < large.size(); ++i)
                large[i] = QChar('a' + char(i % 26) + (i % 64 == 63 ? -32 : 0));
            textBytes = large.size() * 2;
            copy(large);
        }
        afterLarge = statusKilobytes("VmRSS:");
        copy(QStringLiteral("a later small copy"));
        afterSmall = statusKilobytes("VmRSS:");
    }
    state.counters["listed"] = double(history.count());
    state.counters["rss_before_MB"] = double(before) / 1024.0;
    state.counters["peak_MB"] = double(statusKilobytes("VmHWM:")) / 1024.0;
    state.counters["rss_after_100MB_text_MB"] = double(afterLarge) / 1024.0;
    state.counters["rss_after_next_copy_MB"] = double(afterSmall) / 1024.0;
    state.counters["held_text_MB"] = double(textBytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_CaptureLargeTextMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(1));

// A 64 MB text copied while its write by a worker fails: /0 the disk fills
// up during the write (the worker's connection may not grow the file), /1
// the commit fails after everything was written (the journal then holds the
// whole copy). Then a small copy is taken and the retry comes. The long
// copy is written by a worker again, so the main thread stays free: the
// longest gap of a 1 ms timer, less the 1 ms, over the small copy and the
// retry (main_busy_max_ms) and over the small copy alone; small_copy_ms is
// the small copy's capture, retry_ms the time from the small copy's end
// until the long copy is in the store.
static void BM_FailedLongCopyThenSmallCopyAndRetry(benchmark::State &state)
{
    const bool failAtCommit = state.range(0) == 1;
    // The first writer's connection opened after the store: a full disk.
    bool limitNextConnection = false;
    SqliteDatabase::setOpenHookForTesting([&limitNextConnection](SqliteDatabase &db) {
        if (!std::exchange(limitNextConnection, false))
            return;
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db.handle(), "PRAGMA page_count", -1, &statement, nullptr);
        const qint64 pages
            = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
        sqlite3_finalize(statement);
        (void)db.execute(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 64));
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    double worstBusyMs = 0, smallBusyMs = 0, smallCopyMs = 0, retryMs = 0;
    int round = 0;
    for (auto _ : state) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        if (!container) {
            state.SkipWithError(qPrintable(container.error().description()));
            return;
        }
        ModelContext &context = (*container)->mainContext();
        StoreFailureMonitor monitor(**container);
        // No retry before the small copy.
        monitor.setRetryIntervalForTesting(24 * 3600 * 1000);
        QTemporaryDir imagesDir;
        ImageStorageService images(imagesDir.filePath(QStringLiteral("Images")));
        ClipboardService service(images, **container);
        const auto copy = [&](QString text) {
            PasteboardSnapshot::Data data;
            data.types = { NSPasteboardTypeString };
            data.string = std::move(text);
            QCoro::waitFor(service.addItem(PasteboardSnapshot(std::move(data)),
                ClipboardItemEntity::ItemType::text, std::nullopt));
        };
        {
            QString large(BenchSmoke::size(64, 2) * 1024 * 1024, Qt::Uninitialized);
            for (qsizetype i = 0; i < large.size(); ++i)
                large[i] = QChar('a' + char((i + round) % 26));
            if (failAtCommit)
                context.failNextForTesting(ModelContext::Operation::Save,
                    StoreError { StoreError::Code::Injected, QStringLiteral("disk full"), 0 });
            else
                limitNextConnection = true;
            copy(std::move(large));
            limitNextConnection = false;
        }
        ++round;
        if (!context.hasChangesForWorkers()) {
            SqliteDatabase::setOpenHookForTesting({});
            state.SkipWithError("the long copy's first save did not fail");
            return;
        }

        BenchMainThread::GapWatch gaps;
        gaps.start();
        copy(QStringLiteral("a small copy %1").arg(round));
        smallCopyMs = gaps.elapsedNs() / 1e6;
        smallBusyMs = std::max(smallBusyMs, gaps.busyMsUntilNow());
        // The retry comes 10 ms after the small copy's save (a save of
        // other copies does not bring it forward).
        monitor.setRetryIntervalForTesting(10);

        QElapsedTimer retryClock;
        retryClock.start();
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!context.hasChanges() || retryClock.elapsed() > 60'000)
                loop.quit();
        });
        poll.start();
        loop.exec();
        retryMs = retryClock.nsecsElapsed() / 1e6;
        gaps.stop();
        gaps.noteNow();
        worstBusyMs = std::max(worstBusyMs, gaps.busyMs());
        if (context.hasChanges()) {
            SqliteDatabase::setOpenHookForTesting({});
            state.SkipWithError("the retry did not store the long copy");
            return;
        }
    }
    state.counters["main_busy_max_ms"] = worstBusyMs;
    state.counters["small_copy_busy_max_ms"] = smallBusyMs;
    state.counters["small_copy_ms"] = smallCopyMs;
    state.counters["retry_ms"] = retryMs;
    SqliteDatabase::setOpenHookForTesting({});
}
BENCHMARK(BM_FailedLongCopyThenSmallCopyAndRetry)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(3));

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
