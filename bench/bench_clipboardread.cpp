// Capturing a 24 MB PNG that another client (xclip) puts on the clipboard:
// the longest stretch during which the main thread could not run its event
// loop, from the copy until the monitor hands the change on (the goal is
// under 4 ms), and the time the capture took.
//
//   main_busy_max_ms: longest gap between two ticks of a 1 ms main-thread
//                     timer, minus the 1 ms, over the whole capture.
//   main_cpu_max_ms:  the most CPU time the main thread used between two
//                     ticks: the same stretch without the time the thread
//                     waited for a CPU (a loaded machine inflates the first).
//   capture_ms:       from starting the owner until the change is handed on
//                     (the owner reads its file first; polling at 0.5 s).
//
// An owner that announces an INCR transfer of text and then sends chunks for
// ever (BM_IncrForever, the announced size as its argument: 4 GB, or a lie
// of 1 KB): how long until the change is dropped, and what the reader cost.
//
//   dropped_ms:       from the owner's start until the read ended;
//   peak_rss_mb:      the rise of this process's peak resident size over
//                     the read (VmHWM);
//   kept_rss_mb:      the rise of its resident size once the read is over;
//   main_busy_max_ms: as above.
//
// A long text (BM_CaptureLargeText, its size in MB as the argument: lines
// of ASCII text ending in a line break) put on the clipboard by xclip and
// captured into a store file by the monitor and the history service, as the
// program does (without its windows):
//
//   main_busy_max_ms: as above, from the copy until the entry is stored;
//   capture_ms:       from starting the owner until the entry is stored;
//   peak_rss_mb:      the rise of the peak resident size (VmHWM) over the
//                     capture; peak_anon_mb the highest anonymous memory
//                     sampled every 20 ms, above the figure before;
//   kept_rss_mb, kept_anon_mb: resident and anonymous memory 5 s after the
//                     entry is stored, above the figures before;
//   store_mb:         how much the store files (with the journal) grew;
//   text_mb, folded_mb: the stored text and its folded copy (UTF-8).
//
// An owner's list of N formats (BM_FormatListing, N as the argument, each
// named twice) sorted into the formats of a Wayland offer
// (waylandClipboardFormats) and into pasteboard types (typesForFormats):
//
//   wayland_ms, types_ms: the time of each, per list.
//
// Needs an X display (DISPLAY) and xclip; without them it says so and skips.
// (The hostile owner is this program, started again with --incr-forever.)
#include "BenchMainThread.h"
#include "BenchMemory.h"
#include "BenchSmoke.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ExcludedAppsExcluding.h"
#include "ImageStorageService.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "NotificationCenter.h"
#include "PasteboardTypes.h"
#include "SharedModelContainer.h"
#include "SystemPasteboard.h"
#include "WaylandClipboard.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <ctime>
#include <malloc.h>
#include <sqlite3.h>
#include <thread>
#include <xcb/xcb.h>

namespace {

class NoExcludedApps : public ExcludedAppsExcluding
{
public:
    bool isExcluded(const QString &) const override { return false; }
};

// Noise does not compress: about 24 MB of PNG.
QString pngFile(const QTemporaryDir &dir)
{
    QImage image(2840, 2840, QImage::Format_RGB888);
    QRandomGenerator random(42);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; x += 4) {
            const quint32 value = random.generate();
            memcpy(line + x, &value, std::min(4, image.width() * 3 - x));
        }
    }
    const QString path = dir.filePath(QStringLiteral("noise.png"));
    QImageWriter writer(path, "png");
    writer.setCompression(0);
    writer.write(image);
    return path;
}

xcb_atom_t internAtom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    free(reply);
    return atom;
}

// The hostile owner: offers UTF8_STRING, answers every request for it with
// an INCR transfer announcing `announced` bytes, and then sends 256 KiB
// chunks without end. Prints "ready" once it owns the clipboard.
int ownIncrForever(uint32_t announced)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        return 2;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = internAtom(c, "CLIPBOARD");
    const xcb_atom_t targets = internAtom(c, "TARGETS");
    const xcb_atom_t incr = internAtom(c, "INCR");
    const xcb_atom_t text = internAtom(c, "UTF8_STRING");
    const QByteArray chunk(256 * 1024, 'x');
    xcb_set_selection_owner(c, window, clipboard, XCB_CURRENT_TIME);
    xcb_flush(c);
    fputs("ready\n", stdout);
    fflush(stdout);
    QList<std::pair<xcb_window_t, xcb_atom_t>> transfers;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_CLEAR)
            return 0;
        if (type == XCB_SELECTION_REQUEST) {
            const auto *request = reinterpret_cast<xcb_selection_request_event_t *>(event);
            const xcb_atom_t property = request->property ? request->property : request->target;
            xcb_selection_notify_event_t notify {};
            notify.response_type = XCB_SELECTION_NOTIFY;
            notify.time = request->time;
            notify.requestor = request->requestor;
            notify.selection = request->selection;
            notify.target = request->target;
            notify.property = property;
            if (request->target == targets) {
                const xcb_atom_t offered[] = { targets, text };
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property,
                    XCB_ATOM_ATOM, 32, 2, offered);
            } else if (request->target == text) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, incr,
                    32, 1, &announced);
                transfers.append({ request->requestor, property });
            } else {
                notify.property = XCB_NONE;
            }
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                reinterpret_cast<const char *>(&notify));
            xcb_flush(c);
        } else if (type == XCB_PROPERTY_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (notify->state == XCB_PROPERTY_DELETE
                && transfers.contains({ notify->window, notify->atom })) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, notify->window, notify->atom, text, 8,
                    uint32_t(chunk.size()), chunk.constData());
                xcb_flush(c);
            }
        }
        free(event);
    }
    return 0;
}

} // namespace

static void BM_IncrForever(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        state.SkipWithError("needs an X display (DISPLAY)");
        return;
    }
    SystemPasteboard pasteboard;
    MonitoringPolicy policy;
    policy.setPollingInterval(0.5);
    NoExcludedApps excludedApps;
    NotificationCenter center;
    MonitoringService monitor(
        policy, excludedApps, [&]() -> Pasteboard & { return pasteboard; }, {},
        [] { return std::optional<DetectedAppInfo>(); }, &center);
    bool handedOn = false;
    monitor.setOnClipboardChanged(
        [&](const PasteboardSnapshot &, auto, const auto &) { handedOn = true; });
    monitor.startMonitoring();

    double droppedMs = 0;
    double peakMb = 0;
    double keptMb = 0;
    double worstBusyMs = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const qint64 rssBefore = BenchMemory::statusKilobytes("VmRSS:");
        BenchMemory::resetPeakMemory();
        // The monitor takes the change as seen before it starts reading it.
        const qint64 countBefore = monitor.lastChangeCount();
        BenchMainThread::GapWatch gaps;
        QProcess owner;
        owner.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--incr-forever"), QString::number(state.range(0)) });
        gaps.start();
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if ((monitor.lastChangeCount() != countBefore && !monitor.isReading())
                || gaps.elapsedNs() > 30'000'000'000)
                loop.quit();
        });
        poll.start();
        loop.exec();
        gaps.stop();
        droppedMs = std::max(droppedMs, gaps.elapsedNs() / 1e6);
        worstBusyMs = std::max(worstBusyMs, gaps.busyMs());
        owner.kill();
        owner.waitForFinished();
        malloc_trim(0);
        const qint64 peak = BenchMemory::statusKilobytes("VmHWM:");
        const qint64 rssAfter = BenchMemory::statusKilobytes("VmRSS:");
        peakMb = std::max(peakMb, (peak - rssBefore) / 1024.0);
        keptMb = std::max(keptMb, (rssAfter - rssBefore) / 1024.0);
        if (handedOn) {
            state.SkipWithError("the endless copy was handed on");
            break;
        }
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    state.counters["dropped_ms"] = droppedMs;
    state.counters["peak_rss_mb"] = peakMb;
    state.counters["kept_rss_mb"] = keptMb;
    state.counters["main_busy_max_ms"] = worstBusyMs;
}
BENCHMARK(BM_IncrForever)
    ->Arg(4294967295LL)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(3));

static void BM_CaptureLargePng(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        state.SkipWithError("needs an X display (DISPLAY) and xclip");
        return;
    }
    QTemporaryDir dir;
    const QString png = pngFile(dir);
    const qint64 pngBytes = QFileInfo(png).size();

    SystemPasteboard pasteboard;
    MonitoringPolicy policy;
    policy.setPollingInterval(0.5);
    NoExcludedApps excludedApps;
    NotificationCenter center;
    MonitoringService monitor(
        policy, excludedApps, [&]() -> Pasteboard & { return pasteboard; }, {},
        [] { return std::optional<DetectedAppInfo>(); }, &center);
    qint64 receivedBytes = 0;
    QEventLoop *waiting = nullptr;
    monitor.setOnClipboardChanged([&](const PasteboardSnapshot &snapshot, auto, const auto &) {
        receivedBytes = snapshot.pngData().value_or(QByteArray()).size();
        if (waiting)
            waiting->quit();
    });
    monitor.startMonitoring();

    double worstBusyMs = 0;
    double worstCpuMs = 0;
    double captureMs = 0;
    for (auto _ : state) {
        receivedBytes = 0;
        BenchMainThread::GapWatch gaps;
        QProcess owner;
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        // Starting the owner forks this process: the copy is another
        // client's doing, so the clock starts once the owner runs.
        owner.start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), png });
        gaps.start();
        loop.exec();
        gaps.noteNow();
        gaps.stop();
        waiting = nullptr;
        captureMs = std::max(captureMs, gaps.elapsedNs() / 1e6);

        owner.kill();
        owner.waitForFinished();
        if (receivedBytes != pngBytes) {
            state.SkipWithError("the image was not captured whole");
            break;
        }
        worstBusyMs = std::max(worstBusyMs, gaps.busyMs());
        worstCpuMs = std::max(worstCpuMs, gaps.mostCpuMs());
        // Let the owner's departure be seen before the next copy.
        QEventLoop settle;
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }
    state.counters["main_busy_max_ms"] = worstBusyMs;
    state.counters["main_cpu_max_ms"] = worstCpuMs;
    state.counters["capture_ms"] = captureMs;
    state.counters["png_mb"] = pngBytes / 1e6;
}
BENCHMARK(BM_CaptureLargePng)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(5));

namespace {

// This process's figure `key` ("Rss:", "Anonymous:") from smaps_rollup, in kB.
qint64 rollupKilobytes(const char *key)
{
    return BenchMemory::kilobytesIn(QStringLiteral("/proc/self/smaps_rollup"), key);
}

qint64 folderBytes(const QString &path)
{
    qint64 bytes = 0;
    for (const QFileInfo &file : QDir(path).entryInfoList(QDir::Files))
        bytes += file.size();
    return bytes;
}

// Lines of ASCII text, `megabytes` MB in all, ending in a line break.
QString textFile(const QTemporaryDir &dir, qint64 megabytes)
{
    const QByteArray line
        = "The quick brown fox jumps over the lazy dog 0123456789 abcdefghijklmnopqrstuvwxyz\n";
    const qint64 size = megabytes * 1000 * 1000;
    const QString path = dir.filePath(QStringLiteral("text-%1.txt").arg(megabytes));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    for (qint64 written = 0; written < size; written += line.size())
        file.write(line.constData(), std::min<qint64>(line.size(), size - written));
    return path;
}

QCoro::Task<> capture(ClipboardService &service, PasteboardSnapshot snapshot,
    ClipboardItemEntity::ItemType type, bool *done)
{
    co_await service.addItem(std::move(snapshot), type, std::nullopt);
    *done = true;
}

} // namespace

static void BM_CaptureLargeText(benchmark::State &state)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")
        || QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        state.SkipWithError("needs an X display (DISPLAY) and xclip");
        return;
    }
    QTemporaryDir dir;
    const QString text = textFile(dir, state.range(0));
    const QString storeFolder = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(storeFolder);
    auto created = ModelContainer::create(historySchema(),
        ModelConfiguration::atPath(storeFolder + QStringLiteral("/default.store")));
    if (!created) {
        state.SkipWithError("the store could not be created");
        return;
    }
    std::unique_ptr<ModelContainer> container = std::move(*created);
    ImageStorageService images(dir.filePath(QStringLiteral("Images")));
    ClipboardService service(images, *container);

    SystemPasteboard pasteboard;
    MonitoringPolicy policy;
    policy.setPollingInterval(0.5);
    NoExcludedApps excludedApps;
    NotificationCenter center;
    MonitoringService monitor(
        policy, excludedApps, [&]() -> Pasteboard & { return pasteboard; }, {},
        [] { return std::optional<DetectedAppInfo>(); }, &center);
    bool stored = false;
    monitor.setOnClipboardChanged([&](const PasteboardSnapshot &snapshot, auto type, const auto &) {
        capture(service, snapshot, type, &stored);
    });
    monitor.startMonitoring();

    double worstBusyMs = 0, captureMs = 0, peakRssMb = 0, peakAnonMb = 0, keptRssMb = 0,
           keptAnonMb = 0;
    double storeMb = 0;
    const auto settle = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    for (auto _ : state) {
        stored = false;
        // A first small copy: what every later copy finds already made.
        {
            QProcess small;
            small.start(QStringLiteral("sh"),
                { QStringLiteral("-c"),
                    QStringLiteral("printf 'a small copy %1' | xclip -selection clipboard -i")
                        .arg(QRandomGenerator::global()->generate()) });
            small.waitForFinished();
            QElapsedTimer waited;
            waited.start();
            while (!stored && waited.elapsed() < 10000)
                settle(20);
            stored = false;
            settle(500);
        }
        malloc_trim(0);
        const qint64 rssBefore = rollupKilobytes("Rss:");
        const qint64 anonBefore = rollupKilobytes("Anonymous:");
        const qint64 storeBefore = folderBytes(storeFolder);
        BenchMemory::resetPeakMemory();
        qint64 anonPeak = anonBefore;

        BenchMainThread::GapWatch gaps;
        // Reading smaps_rollup walks the whole address space: not on the
        // thread whose stretches are measured.
        std::atomic<bool> sampling = true;
        std::atomic<qint64> sampledPeak = anonBefore;
        std::thread sampler([&] {
            while (sampling) {
                sampledPeak = std::max<qint64>(sampledPeak, rollupKilobytes("Anonymous:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });

        QProcess owner;
        owner.start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-i"), text });
        gaps.start();
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (stored || gaps.elapsedNs() > 120'000'000'000)
                loop.quit();
        });
        poll.start();
        loop.exec();
        gaps.stop();
        gaps.noteNow();
        captureMs = std::max(captureMs, gaps.elapsedNs() / 1e6);
        worstBusyMs = std::max(worstBusyMs, gaps.busyMs());
        if (!stored) {
            sampling = false;
            sampler.join();
            state.SkipWithError("the text was not stored");
            break;
        }
        // The service hands freed memory back a little after the capture.
        settle(BenchSmoke::size(5000, 100));
        sampling = false;
        sampler.join();
        anonPeak = sampledPeak;
        owner.kill();
        owner.waitForFinished();
        peakRssMb
            = std::max(peakRssMb, (BenchMemory::statusKilobytes("VmHWM:") - rssBefore) / 1024.0);
        peakAnonMb = std::max(peakAnonMb, (anonPeak - anonBefore) / 1024.0);
        keptRssMb = std::max(keptRssMb, (rollupKilobytes("Rss:") - rssBefore) / 1024.0);
        keptAnonMb = std::max(keptAnonMb, (rollupKilobytes("Anonymous:") - anonBefore) / 1024.0);
        storeMb = std::max(storeMb, (folderBytes(storeFolder) - storeBefore) / 1e6);
    }
    // What one long text takes in the store: its text and its folded copy.
    sqlite3_stmt *sizes = nullptr;
    sqlite3_prepare_v2(container->mainContext().database().handle(),
        QStringLiteral(
            "SELECT max(length(CAST(textContent AS BLOB))), max(length(CAST(\"%1\" AS BLOB))) "
            "FROM ClipboardItemEntity")
            .arg(ClipboardItemEntity::foldedSearchTextColumn())
            .toUtf8()
            .constData(),
        -1, &sizes, nullptr);
    if (sizes && sqlite3_step(sizes) == SQLITE_ROW) {
        state.counters["text_mb"] = sqlite3_column_int64(sizes, 0) / 1e6;
        state.counters["folded_mb"] = sqlite3_column_int64(sizes, 1) / 1e6;
    }
    sqlite3_finalize(sizes);
    state.counters["main_busy_max_ms"] = worstBusyMs;
    state.counters["capture_ms"] = captureMs;
    state.counters["peak_rss_mb"] = peakRssMb;
    state.counters["peak_anon_mb"] = peakAnonMb;
    state.counters["kept_rss_mb"] = keptRssMb;
    state.counters["kept_anon_mb"] = keptAnonMb;
    state.counters["store_mb"] = storeMb;
}
BENCHMARK(BM_CaptureLargeText)
    ->Arg(BenchSmoke::size(100, 2))
    ->Arg(BenchSmoke::size(200, 4))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(2));

static void BM_FormatListing(benchmark::State &state)
{
    QStringList offered;
    for (int i = 0; i < state.range(0); ++i)
        offered.append(QStringLiteral("application/x-velmora-format-%1").arg(i));
    offered += offered;
    offered.append(QStringLiteral("text/plain"));
    double waylandMs = 0;
    double typesMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        benchmark::DoNotOptimize(waylandClipboardFormats(offered));
        waylandMs += double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        benchmark::DoNotOptimize(typesForFormats(offered, std::nullopt));
        typesMs += double(clock.nsecsElapsed()) / 1e6;
    }
    state.counters["wayland_ms"] = waylandMs / double(state.iterations());
    state.counters["types_ms"] = typesMs / double(state.iterations());
}
BENCHMARK(BM_FormatListing)
    ->Arg(1'000)
    ->Arg(20'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(3));

// The same measurement with nothing copied: the floor that the machine's
// own scheduling puts under main_busy_max_ms.
static void BM_IdleMainThread(benchmark::State &state)
{
    double worstBusyMs = 0;
    for (auto _ : state) {
        BenchMainThread::GapWatch gaps;
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        gaps.start();
        loop.exec();
        gaps.stop();
        worstBusyMs = std::max(worstBusyMs, gaps.busyMs());
    }
    state.counters["main_busy_max_ms"] = worstBusyMs;
}
BENCHMARK(BM_IdleMainThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(5));

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--incr-forever") == 0)
        return ownIncrForever(uint32_t(QByteArray(argv[2]).toULongLong()));
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fputs("bench_clipboardread: DISPLAY is not set; run it under an X server (xvfb-run). "
              "Skipped.\n",
            stderr);
        return 0;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Settings of a throwaway home, never the user's.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
