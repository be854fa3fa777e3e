// De-duplication of a long text capture against a full history: a
// 1,000,000-character text captured with 10,000 text entries stored.
//
//   RemoveDuplicates* de-duplication alone, after the new entry was saved
//                  (from the second round on, one stored copy is replaced)
//   total_ms       the whole capture (write, save, de-duplication), as the
//                  clock on the wall sees it (the benchmark's own time)
//   max_stretch_ms the longest stretch the main thread spent without
//                  returning to its event loop during the capture, on the
//                  wall clock (on a busy machine this includes time the
//                  thread waited for a processor)
//   max_stretch_cpu_ms the same stretch in processor time of the main
//                  thread: the work it did in one go
//
// Texts: Korean (precomposed syllables, already canonical) and Latin letters
// with combining accents (decomposed, so the canonical form differs), each
// once with no stored duplicate and once with one.
#include "BenchHistory.h"
#include "BenchSmoke.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ImageStorageService.h"
#include "PasteboardSnapshot.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

const int kStoredEntries = BenchSmoke::size(10'000, 1'000);
const int kTextLength = BenchSmoke::size(1'000'000, 10'000);

using BenchHistory::koreanText;
using BenchHistory::textSnapshot;

QString combiningText(int length, int seed)
{
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i + 1 < length; i += 2) {
        text[i] = QChar('a' + (i / 2 + seed) % 26);
        text[i + 1] = QChar(0x0300 + (i / 2) % 5); // grave, acute, circumflex, tilde, macron
    }
    if (length % 2)
        text[length - 1] = QChar('z');
    return text;
}

struct History
{
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<ImageStorageService> images;
    std::unique_ptr<ClipboardService> service;

    explicit History(bool combining)
    {
        container = std::move(*ModelContainer::create(historySchema(),
            ModelConfiguration::atPath(dir.filePath(QStringLiteral("default.store")))));
        images = std::make_unique<ImageStorageService>(dir.filePath(QStringLiteral("Images")));
        service = std::make_unique<ClipboardService>(*images, *container);
        ModelContext &context = container->mainContext();
        // Texts of every length up to the new one's, the most expensive ones
        // to tell apart from it: the same script and the same beginning.
        for (int i = 0; i < kStoredEntries; ++i) {
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            const int length = i % 1000 == 0 ? kTextLength : 200 + i % 400;
            item->setTextContent(combining ? combiningText(length, i) : koreanText(length, i));
            item->setTextSubType(QStringLiteral("plain"));
            context.insert(item);
            if (i % 1000 == 999 && context.save())
                qFatal("could not fill the store");
        }
        if (context.save())
            qFatal("could not fill the store");
    }
};

struct Stretch
{
    double wallMs = 0;
    double cpuMs = 0;
};

// Runs one capture; returns its longest main-thread stretch.
Stretch captureAndMeasure(ClipboardService &service, const QString &text)
{
    BenchHistory::LoopTurnWatch watch;
    QCoro::Task<void> capture
        = service.addItem(textSnapshot(text), ClipboardItemEntity::ItemType::text, std::nullopt);
    QCoro::waitFor(capture);
    watch.finish(); // the stretch that ended the capture counts too
    return Stretch { watch.longestMs(), watch.longestCpuMs() };
}

void runCapture(benchmark::State &state, bool combining, bool withDuplicate)
{
    History history(combining);
    ModelContext &context = history.container->mainContext();
    const QString stored = combining ? combiningText(kTextLength, 1) : koreanText(kTextLength, 1);
    Stretch stretch;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The new text: the stored one again, or one that differs from it
        // only in its last character.
        QString text = stored;
        if (!withDuplicate)
            text[text.size() - 1] = QChar(0x4E00 + ++round);
        state.ResumeTiming();
        const Stretch one = captureAndMeasure(*history.service, text);
        stretch.wallMs = std::max(stretch.wallMs, one.wallMs);
        stretch.cpuMs = std::max(stretch.cpuMs, one.cpuMs);
        state.PauseTiming();
        if (!withDuplicate) { // keep the history as it was
            auto added = context.fetch(FetchDescriptor<ClipboardItemEntity>(
                std::nullopt, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }, 1));
            context.remove(added->first());
            (void)context.save();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["max_stretch_ms"] = stretch.wallMs;
    state.counters["max_stretch_cpu_ms"] = stretch.cpuMs;
    state.counters["entries"] = double(*context.fetchCount(FetchDescriptor<ClipboardItemEntity>()));
}

// De-duplication alone (what the capture does after saving the entry): the
// new entry is saved outside the timing.
void runRemoveDuplicates(benchmark::State &state, bool combining)
{
    History history(combining);
    ModelContext &context = history.container->mainContext();
    const QString text = combining ? combiningText(kTextLength, 3) : koreanText(kTextLength, 3);
    for (auto _ : state) {
        state.PauseTiming();
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(text);
        context.insert(item);
        (void)context.save();
        state.ResumeTiming();
        history.service->removeDuplicates(*item, context);
    }
    state.counters["entries"] = double(*context.fetchCount(FetchDescriptor<ClipboardItemEntity>()));
}

} // namespace

static void BM_RemoveDuplicatesKorean(benchmark::State &state)
{
    runRemoveDuplicates(state, false);
}
static void BM_RemoveDuplicatesCombining(benchmark::State &state)
{
    runRemoveDuplicates(state, true);
}
BENCHMARK(BM_RemoveDuplicatesKorean)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(10))
    ->UseRealTime();
BENCHMARK(BM_RemoveDuplicatesCombining)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(10))
    ->UseRealTime();

static void BM_DedupKoreanNoDuplicate(benchmark::State &state)
{
    runCapture(state, false, false);
}
static void BM_DedupKoreanOneDuplicate(benchmark::State &state)
{
    runCapture(state, false, true);
}
static void BM_DedupCombiningNoDuplicate(benchmark::State &state)
{
    runCapture(state, true, false);
}
static void BM_DedupCombiningOneDuplicate(benchmark::State &state)
{
    runCapture(state, true, true);
}
BENCHMARK(BM_DedupKoreanNoDuplicate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(10))
    ->UseRealTime();
BENCHMARK(BM_DedupKoreanOneDuplicate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(10))
    ->UseRealTime();
BENCHMARK(BM_DedupCombiningNoDuplicate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(10))
    ->UseRealTime();
BENCHMARK(BM_DedupCombiningOneDuplicate)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(10))
    ->UseRealTime();

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
