// A history window over 100,000 entries, through the compact panel's own
// view (CompactView: the page model, the list, the sidebar, the keyboard
// navigation) in an offscreen window, from the change to the next frame:
//
//   Keystroke  one more letter typed into the search ("meeting tomo" ->
//              "meeting tomor" and back), the page computed again and the
//              list's rows updated and drawn
//   NewCopy    a new entry saved to the store, the page updated (one row
//              inserted at the top) and drawn, with a row selected
//   Typing     queries in several scripts typed letter by letter and erased
//              again, each keystroke from the change to its drawn frame,
//              in a window that has just been made (run it alone,
//              --benchmark_filter=Typing/10000, for a program's first
//              keystrokes: fonts and views already used by an earlier
//              benchmark in the same process are warm); counters:
//              slowest_ms / median_ms, over_50ms (how many keystrokes took
//              longer), keystrokes. With VELMORA_BENCH_TRACE_KEYS set,
//              each keystroke's time is printed, with the main thread's CPU
//              time in it, split into the search text's change, the page's
//              computation and the frame (layout and drawing)
//
// The goal is one frame (16 ms) for Keystroke, NewCopy and Typing's median
// keystroke, and two frames (33 ms) for Typing's slowest. The slowest are
// the keystrokes that put other entries in every visible row (a query's
// first letters, and erasing back to none, which brings the whole history
// back) or that draw a script's first characters (its fallback font loaded
// and its glyphs drawn for the first time). Their time is the frame, not
// the search: the list lays out its rows anew (most of it, 10-20 ms of the
// main thread on a 2.1 GHz core) and Qt Quick's software renderer (this
// offscreen window's, and the program's own on a display without direct
// rendering) draws them (2-8 ms), while the page is found in 1-3 ms (the
// first letter over 100,000 entries, which looks at every text, 14 ms).
// Such a keystroke takes about 26 ms over 10,000 entries and 27-34 ms over
// 100,000; the others 5-6 ms (median).
#include "BenchHistory.h"
#include "BenchMainThread.h"
#include "BenchSmoke.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardItemEntity.h"
#include "ClipboardPageModel.h"
#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "ExcludedAppsExcluding.h"
#include "ImageStorageService.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "Pasteboard.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "Theme.h"
#include "ViewHosting.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

class NothingExcluded : public ExcludedAppsExcluding
{
public:
    bool isExcluded(const QString &) const override { return false; }
};

class NullPasteboard : public Pasteboard
{
public:
    qint64 changeCount() const override { return m_count; }
    void write(const PasteboardContents &) override { ++m_count; }
    QStringList formats() override { return {}; }
    std::optional<QByteArray> formatData(const QString &) override { return std::nullopt; }

private:
    qint64 m_count = 0;
};

const QStringList kWords
    = QStringLiteral("the error connection server request failed timeout retry function return "
                     "value meeting tomorrow "
                     "please review document project deadline update release notes build test "
                     "password reset account "
                     "email address invoice payment order shipping tracking number hello thanks "
                     "regards team schedule "
                     "회의 내일 문서 확인 サーバー 確認 привет сервер café résumé")
          .split(' ');

QString makeText(QRandomGenerator &random, int length)
{
    QString text;
    while (text.size() < length) {
        text += kWords.at(random.bounded(kWords.size()));
        text += QLatin1Char(' ');
    }
    return text;
}

struct Window
{
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<ImageStorageService> images;
    std::unique_ptr<ClipboardService> service;
    NothingExcluded excluded;
    NullPasteboard pasteboard;
    std::unique_ptr<MonitoringService> monitor;
    std::unique_ptr<ClipboardViewModel> viewModel;
    std::unique_ptr<QQuickWindow> window;
    // Drawn in the window but not owned by it: deleted first, while the
    // view model it reads still lives.
    QQuickItem *view = nullptr;
    ClipboardPageModel *page = nullptr;
    std::unique_ptr<ClipboardHistoryIndex::ResidentTexts> residentTexts;
    int added = 0;

    explicit Window(int entries)
    {
        container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        images = std::make_unique<ImageStorageService>(dir.filePath(QStringLiteral("Images")));
        service = std::make_unique<ClipboardService>(*images, *container);
        monitor = std::make_unique<MonitoringService>(
            MonitoringPolicy::shared(), excluded, [this]() -> Pasteboard & { return pasteboard; });
        viewModel = std::make_unique<ClipboardViewModel>(*service, *monitor, *images);

        ModelContext &context = container->mainContext();
        const QList<SourceAppInfoEntity *> apps = BenchHistory::insertSourceApps(context, 30);
        QRandomGenerator random(11);
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < entries; ++i) {
            const int length = random.bounded(50) == 0 ? 5000 : 15 + random.bounded(170);
            auto *item = new ClipboardItemEntity(random.bounded(10) < 8
                    ? ClipboardItemEntity::ItemType::text
                    : ClipboardItemEntity::ItemType::link);
            item->setTextContent(makeText(random, length));
            item->setTimestamp(now.addSecs(-qint64(i + 1) * 60));
            item->setIsBookmarked(random.bounded(50) == 0);
            item->setSourceAppInfo(apps.at(random.bounded(apps.size())));
            context.insert(item);
        }
        BenchHistory::saveOrStop(context);

        // The program's own engine, with its image providers.
        view = ViewHosting::createView(ViewHosting::sharedEngine(),
            QStringLiteral("Velmora.Windows"), QStringLiteral("CompactView"),
            { { QStringLiteral("viewModel"), QVariant::fromValue(viewModel.get()) },
                { QStringLiteral("rounded"), false } });
        if (!view)
            qFatal("the compact view cannot be built");
        window = std::make_unique<QQuickWindow>();
        window->resize(728, 600);
        view->setParentItem(window->contentItem());
        view->setSize(QSizeF(728, 600));
        window->show();
        // As the program does while its panel is shown: the history's texts
        // are kept in memory for the searches.
        residentTexts = ClipboardHistoryIndex::forContext(context).keepTextsResident();
        page = view->findChild<ClipboardPageModel *>();
        settle();
    }

    ~Window()
    {
        delete view;
        window.reset();
    }

    // The page computed and the next frame drawn.
    void settle()
    {
        page->flush();
        QCoreApplication::sendPostedEvents();
        bool drawn = false;
        const auto connection = QObject::connect(
            window.get(), &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
        window->update();
        QElapsedTimer waited;
        waited.start();
        while (!drawn && waited.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        QObject::disconnect(connection);
    }

    void addEntry()
    {
        ModelContext &context = container->mainContext();
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(QStringLiteral("a new copy %1 meeting tomorrow").arg(++added));
        item->setTimestamp(QDateTime::currentDateTime());
        context.insert(item);
        BenchHistory::saveOrStop(context);
    }
};

// The windows live until main closes them, while the application and its
// engine still run: a window that outlived them would crash on its way out.
std::map<int, std::unique_ptr<Window>> &openWindows()
{
    static std::map<int, std::unique_ptr<Window>> windows;
    return windows;
}

Window &window(int entries)
{
    auto &w = openWindows()[entries];
    if (!w)
        w = std::make_unique<Window>(entries);
    return *w;
}

void BM_Keystroke(benchmark::State &state)
{
    Window &w = window(int(state.range(0)));
    w.viewModel->setSelectedFilterId(QStringLiteral("all"));
    w.viewModel->setSearchText(QStringLiteral("meeting tom"));
    w.settle();
    bool longer = true;
    for (auto _ : state) {
        w.viewModel->setSearchText(
            longer ? QStringLiteral("meeting tomor") : QStringLiteral("meeting tomo"));
        longer = !longer;
        w.settle();
    }
    state.counters["matches"] = w.page->totalCount();
    w.viewModel->setSearchText(QString());
    w.settle();
}

void BM_NewCopy(benchmark::State &state)
{
    Window &w = window(int(state.range(0)));
    w.viewModel->setSearchText(QString());
    w.settle();
    w.viewModel->setSelectedItemId(w.page->items().at(3)->id());
    const auto selected = w.viewModel->selectedItemId();
    for (auto _ : state) {
        w.addEntry();
        w.settle();
    }
    if (w.viewModel->selectedItemId() != selected)
        state.SkipWithError("the selection was lost");
    state.counters["rows"] = w.page->count();
}

// Queries typed as a person would, letter by letter, each erased again
// before the next: Latin words, Korean, Japanese, Cyrillic, an accented
// word, a word no entry holds.
void BM_Typing(benchmark::State &state)
{
    const QStringList queries { QStringLiteral("meeting tomorrow"), QStringLiteral("회의 내일"),
        QStringLiteral("サーバー 確認"), QStringLiteral("привет"), QStringLiteral("résumé"),
        QStringLiteral("invoice payment"), QStringLiteral("zebra") };
    const bool traced = qEnvironmentVariableIsSet("VELMORA_BENCH_TRACE_KEYS");
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<Window>(int(state.range(0)));
        state.ResumeTiming();
        QElapsedTimer clock;
        const auto type = [&](const QString &text) {
            const qint64 cpuBefore = BenchMainThread::threadCpuNs();
            clock.start();
            w->viewModel->setSearchText(text);
            const double setMs = double(clock.nsecsElapsed()) / 1e6;
            w->page->flush();
            const double flushMs = double(clock.nsecsElapsed()) / 1e6;
            w->settle();
            times.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (traced)
                fprintf(stderr,
                    "%-20s %6.2f ms (%6.2f ms CPU): set %5.2f, page %5.2f, frame %6.2f\n",
                    qPrintable(text), times.back(),
                    double(BenchMainThread::threadCpuNs() - cpuBefore) / 1e6, setMs,
                    flushMs - setMs, times.back() - flushMs);
        };
        for (const QString &query : queries) {
            for (qsizetype n = 1; n <= query.size(); ++n)
                type(query.first(n));
            for (qsizetype n = query.size() - 1; n >= 0; --n)
                type(query.first(n));
        }
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    state.counters["slowest_ms"] = sorted.empty() ? 0 : sorted.back();
    state.counters["median_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    state.counters["over_50ms"]
        = double(std::count_if(sorted.begin(), sorted.end(), [](double t) { return t > 50; }));
    state.counters["keystrokes"] = double(sorted.size()) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_Keystroke)->Arg(BenchSmoke::size(100'000, 1'000))->Unit(benchmark::kMillisecond);
// Each run adds one entry; the selected one (fourth) stays on the first
// page of 100 for fewer than 96 runs.
BENCHMARK(BM_NewCopy)
    ->Arg(BenchSmoke::size(100'000, 1'000))
    ->Iterations(BenchSmoke::iterations(80))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Typing)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Iterations(BenchSmoke::iterations(1))
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and history of a throwaway home, never the user's: the
    // program's engine reaches the shared store and settings.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    QGuiApplication app(argc, argv);
    installApplicationLook();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    openWindows().clear();
    return 0;
}
