// How soon the real program stores what another client copies: from starting
// an xclip copy until the new entry is in the store file, read as another
// process would (polled every millisecond). The program runs in a temporary
// home with the default check interval (1.0 s); each benchmark makes 20
// copies at irregular gaps, so a copy that waited for the poll would show.
//
//   median_ms, max_ms, min_ms   over the 20 copies
//   png_mb                      the size of each PNG copied
//
// BM_CaptureLatency/text: a short text each time (goal: median under 30).
// BM_CaptureLatency/png:  a different 8 MB PNG each time (goal: under 300).
//
// Needs an X display (DISPLAY) and xclip; without them it says so and skips.
#include "BenchSmoke.h"
#include "BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const int kCopies = BenchSmoke::size(20, 3);
constexpr int kTimeoutMs = 20000;
// Noise does not compress: 1640 x 1640 RGB is about 8 MB of PNG.
constexpr int kImageSide = 1640;

// A throwaway home for the program: its own HOME and XDG folders, onboarding
// done, everything else default.
struct Home
{
    QTemporaryDir root;
    QString dataFolder;

    bool create()
    {
        if (!root.isValid())
            return false;
        for (const char *folder : { "home", "data", "config", "runtime" })
            QDir(root.path()).mkpath(QLatin1String(folder));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString folderName = appDataFolderName(BundleInfo::mainBundleIdentifier());
        dataFolder = QDir(root.filePath(QStringLiteral("data"))).filePath(folderName);
        const QString configFolder
            = QDir(root.filePath(QStringLiteral("config"))).filePath(folderName);
        QDir().mkpath(configFolder);
        QFile preferences(configFolder + QStringLiteral("/preferences.json"));
        return preferences.open(QIODevice::WriteOnly)
            && preferences.write(QJsonDocument(
                   QJsonObject { { QStringLiteral("hasCompletedOnboarding"),
                       true } }).toJson())
            > 0;
    }

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QDir dir(root.path());
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        return env;
    }
};

// Counts entries in the store file the program writes; -1 while it cannot be
// read (not created yet).
qint64 countEntries(
    const QString &storePath, const char *sql, const QByteArray &text = QByteArray())
{
    qint64 result = -1;
    sqlite3 *db = nullptr;
    const QByteArray uri = QUrl::fromLocalFile(storePath).toEncoded() + "?mode=ro";
    if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr)
        == SQLITE_OK) {
        sqlite3_busy_timeout(db, 50);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            if (!text.isNull())
                sqlite3_bind_text(
                    statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW)
                result = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return result;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::usleep(1000);
    }
    return true;
}

QString writeNoisePng(const QString &path, quint32 seed)
{
    QImage image(kImageSide, kImageSide, QImage::Format_RGB888);
    QRandomGenerator random(seed);
    for (int y = 0; y < image.height(); ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < image.width() * 3; x += 4) {
            const quint32 value = random.generate();
            memcpy(line + x, &value, std::min(4, image.width() * 3 - x));
        }
    }
    QImageWriter writer(path, "png");
    writer.setCompression(0);
    return writer.write(image) ? path : QString();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

static void BM_CaptureLatency(benchmark::State &state)
{
    const bool png = state.range(0) == 1;
    state.SetLabel(png ? "png" : "text");
    if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty()) {
        state.SkipWithError("needs xclip");
        return;
    }
    Home home;
    if (!home.create()) {
        state.SkipWithError("cannot make the temporary home");
        return;
    }
    const QString storePath = home.dataFolder + QStringLiteral("/default.store");

    QProcess velmora;
    velmora.setProcessEnvironment(home.environment());
    velmora.setStandardOutputFile(QProcess::nullDevice());
    velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    velmora.start(QStringLiteral(VELMORA_EXECUTABLE), {});
    const auto stop = [&] {
        velmora.terminate();
        if (!velmora.waitForFinished(10000))
            velmora.kill();
        velmora.waitForFinished(5000);
    };
    // Any running copy of xclip serves one selection; the next copy's xclip
    // takes it over and the old one ends by itself.
    std::vector<QProcess *> owners;
    const auto copy = [&](const QStringList &arguments, const QByteArray &input) {
        auto *owner = new QProcess;
        owner->setStandardOutputFile(QProcess::nullDevice());
        owner->start(QStringLiteral("xclip"), arguments);
        if (!input.isNull()) {
            owner->write(input);
            owner->closeWriteChannel();
            owner->waitForBytesWritten(5000);
        }
        owners.push_back(owner);
    };
    const auto copyText = [&](const QByteArray &text) {
        copy({ QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                 QStringLiteral("-t"), QStringLiteral("UTF8_STRING"), QStringLiteral("-i") },
            text);
    };
    const auto endOwners = [&] {
        for (QProcess *owner : owners) {
            owner->kill();
            owner->waitForFinished(5000);
            delete owner;
        }
        owners.clear();
    };
    const auto textStored = [&](const QByteArray &text) {
        return countEntries(storePath,
                   "SELECT count(*) FROM ClipboardItemEntity WHERE textContent = ?", text)
            > 0;
    };

    // Monitoring runs once a first copy is stored.
    const QByteArray first = "capture latency bench: monitoring runs";
    if (!waitUntil(
            [&] {
                return countEntries(storePath, "SELECT count(*) FROM ClipboardItemEntity") == 0;
            },
            kTimeoutMs)
        || (copyText(first), !waitUntil([&] { return textStored(first); }, kTimeoutMs))) {
        state.SkipWithError("the program did not start recording");
        endOwners();
        stop();
        return;
    }

    QTemporaryDir images;
    std::vector<double> latencies;
    qint64 pngBytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCopies; ++i) {
            // Irregular gaps (110 to 290 ms) so the copies fall anywhere
            // within the poll's interval.
            QThread::msleep(110 + (i * 37) % 180);
            QElapsedTimer clock;
            bool stored = false;
            if (png) {
                const QString file
                    = writeNoisePng(images.filePath(QStringLiteral("copy%1.png").arg(i)), 1000 + i);
                pngBytes = QFileInfo(file).size();
                const qint64 before = countEntries(
                    storePath, "SELECT count(*) FROM ClipboardItemEntity WHERE type = 'image'");
                clock.start();
                copy({ QStringLiteral("-quiet"), QStringLiteral("-selection"),
                         QStringLiteral("clipboard"), QStringLiteral("-t"),
                         QStringLiteral("image/png"), QStringLiteral("-i"), file },
                    QByteArray());
                stored = waitUntil(
                    [&] {
                        return countEntries(storePath,
                                   "SELECT count(*) FROM ClipboardItemEntity WHERE type = 'image'")
                            > before;
                    },
                    kTimeoutMs);
            } else {
                const QByteArray text = "capture latency bench copy " + QByteArray::number(i);
                clock.start();
                copyText(text);
                stored = waitUntil([&] { return textStored(text); }, kTimeoutMs);
            }
            if (!stored) {
                state.SkipWithError("a copy was not stored");
                break;
            }
            latencies.push_back(clock.nsecsElapsed() / 1e6);
        }
    }
    endOwners();
    stop();
    if (latencies.empty())
        return;
    state.counters["median_ms"] = median(latencies);
    state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
    if (png)
        state.counters["png_mb"] = pngBytes / 1e6;
}
BENCHMARK(BM_CaptureLatency)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(BenchSmoke::iterations(1));

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        fputs("bench_capturelatency: DISPLAY is not set; run it under an X server (xvfb-run). "
              "Skipped.\n",
            stderr);
        return 0;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
