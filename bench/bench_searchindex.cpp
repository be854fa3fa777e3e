// The search folding and the history index under long texts and large
// deletions.
//
//   Fold*          foldedForSearch over 1,000,000 characters of Korean
//                  (precomposed syllables), accented Latin (decomposed
//                  accents) and Japanese (kana with voicing marks, kanji)
//   CaptureLongKoreanWithIndex  a 1,000,000-character Korean text captured
//                  with 10,000 entries stored and the history index alive,
//                  until the index has its folded text; counters:
//                  max_stretch_ms / max_stretch_cpu_ms the longest stretch the
//                  main thread spent without returning to its event loop (wall
//                  clock / processor time of the main thread)
//   RemoveMany/1   deleting 90,000 of 100,000 entries from the context with
//                  the history index following, then the first page after it;
//                  counter index_ms: the index's share of that time (mean of
//                  the rounds)
//   RemoveMany/0   the same without an index: its index_ms is what timing
//                  the share costs itself, to be taken off the figure above
//   LongTextMemory a 100 MB text captured into a store of 10,000 entries
//                  with the history index alive; counters: index_before_MB /
//                  index_after_MB the index's own size before the copy and
//                  once its save is done, index_relaunch_MB after reading the
//                  same store again, rss_before_MB / rss_after_MB / peak_MB
//                  the process's resident memory (the text is made in the
//                  process, so the peak holds its 200 MB QString too)
//   SearchLongTexts/N  one search (a fresh query, no earlier keystroke to
//                  narrow from) over 10,000 ordinary entries and N texts of
//                  100 MB: a word found in none, a word only at the very end
//                  of each long text, a word of the ordinary entries; counters
//                  absent_ms / tail_ms / common_ms (mean per search)
#include "BenchHistory.h"
#include "BenchMemory.h"
#include "BenchSmoke.h"
#include "ClipboardFilterFolding.h"
#include "ClipboardHistoryIndex.h"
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
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

const int kTextLength = BenchSmoke::size(1'000'000, 10'000);

using BenchHistory::koreanText;
using BenchHistory::textSnapshot;

// Latin letters, capitals among them, with combining accents.
QString accentedLatinText(int length)
{
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i + 1 < length; i += 2) {
        text[i] = QChar((i % 10 == 0 ? 'A' : 'a') + (i / 2) % 26);
        text[i + 1] = QChar(0x0300 + (i / 2) % 5);
    }
    if (length % 2)
        text[length - 1] = QChar('z');
    return text;
}

QString japaneseText(int length)
{
    static const QString words
        = QStringLiteral("がっこう の プロジェクト を 確認 して ください。パン と コーヒー ");
    QString text;
    text.reserve(length + words.size());
    while (text.size() < length)
        text += words;
    text.truncate(length);
    return text;
}

void runFold(benchmark::State &state, const QString &text)
{
    qsizetype size = 0;
    for (auto _ : state) {
        const QString folded = foldedForSearch(text);
        size = folded.size();
        benchmark::DoNotOptimize(folded.constData());
    }
    state.counters["folded_chars"] = double(size);
}

void BM_FoldKorean(benchmark::State &state)
{
    runFold(state, koreanText(kTextLength, 0));
}
void BM_FoldAccentedLatin(benchmark::State &state)
{
    runFold(state, accentedLatinText(kTextLength));
}
void BM_FoldJapanese(benchmark::State &state)
{
    runFold(state, japaneseText(kTextLength));
}

void BM_CaptureLongKoreanWithIndex(benchmark::State &state)
{
    QTemporaryDir dir;
    auto container = std::move(*ModelContainer::create(historySchema(),
        ModelConfiguration::atPath(dir.filePath(QStringLiteral("default.store")))));
    ImageStorageService images(dir.filePath(QStringLiteral("Images")));
    ClipboardService service(images, *container);
    ModelContext &context = container->mainContext();
    for (int i = 0; i < 10'000; ++i) {
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(koreanText(200 + i % 400, i));
        item->setTextSubType(QStringLiteral("plain"));
        context.insert(item);
    }
    if (context.save())
        qFatal("could not fill the store");
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context);
    while (!index.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const QString stored = koreanText(kTextLength, 1);
    double longestMs = 0, longestCpuMs = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QString text = stored;
        text[text.size() - 1] = QChar(0x4E00 + ++round);
        state.ResumeTiming();
        BenchHistory::LoopTurnWatch watch;
        QCoro::Task<void> capture = service.addItem(
            textSnapshot(text), ClipboardItemEntity::ItemType::text, std::nullopt);
        QCoro::waitFor(capture);
        while (index.isFolding())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        watch.finish();
        longestMs = std::max(longestMs, watch.longestMs());
        longestCpuMs = std::max(longestCpuMs, watch.longestCpuMs());
        state.PauseTiming();
        auto added = context.fetch(FetchDescriptor<ClipboardItemEntity>(
            std::nullopt, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }, 1));
        context.remove(added->first());
        (void)context.save();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["max_stretch_ms"] = longestMs;
    state.counters["max_stretch_cpu_ms"] = longestCpuMs;
}

// Deleting the oldest 90,000 of 100,000 entries, as lowering the retention
// would. The index's share is timed exactly: a handler connected before the
// index's own and one connected after it bracket its work on every removal;
// the first page after the deletions (where the order is settled) counts too.
void BM_RemoveMany(benchmark::State &state)
{
    double indexMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        ModelContext &context = container->mainContext();
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < BenchSmoke::size(100'000, 11'000); ++i) {
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            item->setTextContent(QStringLiteral("entry %1 of the history").arg(i));
            item->setTimestamp(now.addSecs(-qint64(i)));
            context.insert(item);
        }
        if (context.save())
            qFatal("could not fill the store");
        QElapsedTimer clock;
        qint64 started = 0, spent = 0;
        QObject::connect(
            &context, &ModelContext::objectRemoved, [&] { started = clock.nsecsElapsed(); });
        std::unique_ptr<ClipboardHistoryIndex> index;
        if (state.range(0) != 0)
            index = std::make_unique<ClipboardHistoryIndex>(context);
        QObject::connect(&context, &ModelContext::objectRemoved,
            [&] { spent += clock.nsecsElapsed() - started; });
        auto items = context.fetch(FetchDescriptor<ClipboardItemEntity>(
            std::nullopt, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }));
        const QList<ClipboardItemEntity *> doomed = items->mid(10'000);
        clock.start();
        state.ResumeTiming();
        for (ClipboardItemEntity *item : doomed)
            context.remove(item);
        const qint64 pageStarted = clock.nsecsElapsed();
        if (index)
            benchmark::DoNotOptimize(
                index->page(ClipboardFilter(), 100, QString(), std::nullopt).totalCount);
        spent += clock.nsecsElapsed() - pageStarted;
        state.PauseTiming();
        indexMs += double(spent) / 1e6;
        if (index && index->count() != 10'000)
            qFatal("the index lost count");
        index.reset();
        container.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["index_ms"] = indexMs / double(state.iterations());
}

using BenchMemory::resetPeakMemory;
using BenchMemory::statusKilobytes;

// 100 MB of ASCII words, `tail` as its last word.
QString longLatinText(const QString &tail)
{
    const qsizetype kLength = BenchSmoke::size<qsizetype>(100, 2) * 1024 * 1024;
    QString text(kLength, Qt::Uninitialized);
    for (qsizetype i = 0; i < kLength; ++i)
        text[i] = (i % 8 == 7) ? QChar(' ') : QChar('a' + char((i * 7 + i / 8) % 26));
    text.replace(kLength - tail.size(), tail.size(), tail);
    text[kLength - tail.size() - 1] = QChar(' ');
    return text;
}

void fillOrdinary(ModelContext &context, int entries)
{
    for (int i = 0; i < entries; ++i) {
        auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        item->setTextContent(
            QStringLiteral("ordinary entry %1 of the history with some words").arg(i));
        item->setTextSubType(QStringLiteral("plain"));
        context.insert(item);
    }
    if (context.save())
        qFatal("could not fill the store");
}

void waitUntilReady(ClipboardHistoryIndex &index)
{
    while (!index.isReady() || index.isFolding())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

void BM_LongTextMemory(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    double indexBefore = 0, indexAfter = 0, indexRelaunch = 0, rssBefore = 0, rssAfter = 0,
           peak = 0;
    for (auto _ : state) {
        {
            auto container = std::move(
                *ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
            ImageStorageService images(dir.filePath(QStringLiteral("Images")));
            ClipboardService service(images, *container);
            ModelContext &context = container->mainContext();
            fillOrdinary(context, 10'000);
            ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context);
            waitUntilReady(index);
            indexBefore = double(index.approximateMemoryBytes()) / 1048576.0;
            rssBefore = double(statusKilobytes("VmRSS:")) / 1024.0;
            resetPeakMemory();
            {
                QCoro::Task<void> capture
                    = service.addItem(textSnapshot(longLatinText(QStringLiteral("lastword"))),
                        ClipboardItemEntity::ItemType::text, std::nullopt);
                QCoro::waitFor(capture);
            }
            waitUntilReady(index);
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            indexAfter = double(index.approximateMemoryBytes()) / 1048576.0;
            rssAfter = double(statusKilobytes("VmRSS:")) / 1024.0;
            peak = double(statusKilobytes("VmHWM:")) / 1024.0;
        }
        auto container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
        ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(container->mainContext());
        waitUntilReady(index);
        indexRelaunch = double(index.approximateMemoryBytes()) / 1048576.0;
        if (index.page(ClipboardFilter(), 10, QStringLiteral("lastword"), std::nullopt).totalCount
            != 1)
            qFatal("the long text's last word is not found");
    }
    state.counters["index_before_MB"] = indexBefore;
    state.counters["index_after_MB"] = indexAfter;
    state.counters["index_relaunch_MB"] = indexRelaunch;
    state.counters["rss_before_MB"] = rssBefore;
    state.counters["rss_after_MB"] = rssAfter;
    state.counters["peak_MB"] = peak;
}

void BM_SearchLongTexts(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        auto container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
        ModelContext &context = container->mainContext();
        fillOrdinary(context, 10'000);
        for (int i = 0; i < state.range(0); ++i) {
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            item->setTextContent(longLatinText(QStringLiteral("tailword%1").arg(i)));
            item->setTextSubType(QStringLiteral("plain"));
            context.insert(item);
            if (context.save())
                qFatal("could not store a long text");
        }
    }
    auto container
        = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(container->mainContext());
    waitUntilReady(index);
    const auto timed = [&](const QString &query, int expected) {
        QElapsedTimer clock;
        clock.start();
        const int found = index.page(ClipboardFilter(), 100, query, std::nullopt).totalCount;
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (expected >= 0 && found != expected)
            qFatal("search for %s found %d, not %d", qPrintable(query), found, expected);
        return ms;
    };
    double absent = 0, tail = 0, common = 0;
    for (auto _ : state) {
        absent += timed(QStringLiteral("qqxqq"), 0);
        tail += timed(QStringLiteral("tailword0"), state.range(0) > 0 ? 1 : 0);
        common += timed(QStringLiteral("ordinary 99"), -1);
    }
    const double n = double(state.iterations());
    state.counters["absent_ms"] = absent / n;
    state.counters["tail_ms"] = tail / n;
    state.counters["common_ms"] = common / n;
}

} // namespace

BENCHMARK(BM_FoldKorean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldAccentedLatin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldJapanese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaptureLongKoreanWithIndex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(5))
    ->UseRealTime();
BENCHMARK(BM_RemoveMany)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(5));
BENCHMARK(BM_LongTextMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(1))
    ->UseRealTime();
BENCHMARK(BM_SearchLongTexts)
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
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
