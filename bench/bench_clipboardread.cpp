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
// Needs an X display (DISPLAY) and xclip; without them it says so and skips.
#include "ExcludedAppsExcluding.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "NotificationCenter.h"
#include "SystemPasteboard.h"

#include <QApplication>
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
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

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

} // namespace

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
    MonitoringService monitor(policy, excludedApps, [&]() -> Pasteboard & { return pasteboard; }, {},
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
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longestGapNs = 0;
        qint64 lastCpu = threadCpuNs();
        qint64 mostCpuNs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, now - lastTick);
            lastTick = now;
            const qint64 cpu = threadCpuNs();
            mostCpuNs = std::max(mostCpuNs, cpu - lastCpu);
            lastCpu = cpu;
        });

        QProcess owner;
        QEventLoop loop;
        waiting = &loop;
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        // Starting the owner forks this process: the copy is another
        // client's doing, so the clock starts once the owner runs.
        owner.start(QStringLiteral("xclip"),
            { QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                QStringLiteral("-t"), QStringLiteral("image/png"), QStringLiteral("-i"), png });
        clock.start();
        lastCpu = threadCpuNs();
        ticker.start();
        loop.exec();
        longestGapNs = std::max(longestGapNs, clock.nsecsElapsed() - lastTick);
        mostCpuNs = std::max(mostCpuNs, threadCpuNs() - lastCpu);
        ticker.stop();
        waiting = nullptr;
        captureMs = std::max(captureMs, clock.nsecsElapsed() / 1e6);

        owner.kill();
        owner.waitForFinished();
        if (receivedBytes != pngBytes) {
            state.SkipWithError("the image was not captured whole");
            break;
        }
        worstBusyMs = std::max(worstBusyMs, std::max<double>(0, longestGapNs / 1e6 - 1.0));
        worstCpuMs = std::max(worstCpuMs, mostCpuNs / 1e6);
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
BENCHMARK(BM_CaptureLargePng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same measurement with nothing copied: the floor that the machine's
// own scheduling puts under main_busy_max_ms.
static void BM_IdleMainThread(benchmark::State &state)
{
    double worstBusyMs = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 lastTick = 0;
        qint64 longestGapNs = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGapNs = std::max(longestGapNs, now - lastTick);
            lastTick = now;
        });
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        clock.start();
        ticker.start();
        loop.exec();
        worstBusyMs = std::max(worstBusyMs, std::max<double>(0, longestGapNs / 1e6 - 1.0));
    }
    state.counters["main_busy_max_ms"] = worstBusyMs;
}
BENCHMARK(BM_IdleMainThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fputs("bench_clipboardread: DISPLAY is not set; run it under an X server (xvfb-run). Skipped.\n", stderr);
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
