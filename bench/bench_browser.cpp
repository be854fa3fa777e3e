// The history browser's page over a large history: a two-word query over
// 10,000 and 100,000 entries of realistic text (200 characters on average,
// one entry in fifty of 5,000, Latin, accented European, Cyrillic, Japanese,
// Korean and Chinese text, some emoji), as a history window computes it.
//
//   IndexBuild    building the shared index: every entry's text folded once
//                 (the first window's first page of a run)
//   ColdQuery     the first two-word query over a built index
//   NextKeystroke the query one key later ("…conne" -> "…connec"): only the
//                 previous matches are searched again
//   OtherQuery    an unrelated two-word query over a built index (no earlier
//                 matches to narrow)
//   IndexMemory   heap the index adds (counter "index_MB"), measured with
//                 mallinfo2 around its construction
#include "BenchHistory.h"
#include "BenchSmoke.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <map>
#include <memory>

namespace {

// The list is split once, on the first call, and lives until the program ends, so callers can hold
// the returned reference without copying it.
const QStringList &englishWords()
{
    static const QStringList words = QStringLiteral(
        "the error connection server request failed timeout retry function return value const auto "
        "meeting tomorrow please review document project deadline update release notes build test "
        "password reset account email address invoice payment order shipping tracking number "
        "https example org docs api v2 users settings config json yaml string int void class "
        "public private static import from select where insert into table column index query "
        "hello thanks regards team schedule call agenda budget report draft final version")
                                         .split(' ');
    return words;
}

// `script` must be 0 to 5, since `at()` requires a valid index. makeText() uses -1 for English
// only and tests for it before calling here.
const QStringList &otherScriptWords(int script)
{
    // The position in this list is the script number that makeText() picks, so reordering or
    // inserting a list changes the mix unless the thresholds there change too.
    static const QList<QStringList> lists {
        QStringLiteral(
            "café résumé naïve façade déjà Straße Größe Müller über señor año niño crème brûlée "
            "élève Zürich København Łódź żółw")
            .split(' '),
        QStringLiteral(
            "привет сервер ошибка подключение запрос документ встреча завтра проект отчёт")
            .split(' '),
        QStringLiteral("こんにちは サーバー エラー 接続 会議 明日 資料 確認 お願いします がっこう "
                       "プロジェクト")
            .split(' '),
        QStringLiteral("안녕하세요 서버 오류 연결 회의 내일 문서 확인 부탁드립니다 프로젝트")
            .split(' '),
        QStringLiteral("你好 服务器 错误 连接 会议 明天 文件 确认 项目 报告").split(' '),
        QStringLiteral("🎉 👍 🚀 ❤️ 😂 ✅ 🔥 👀").split(' '),
    };
    return lists.at(script);
}

// A text of about `length` characters in the script mix of a real history.
QString makeText(QRandomGenerator &random, int length)
{
    const int roll = random.bounded(100);
    // The thresholds are cumulative, out of 100: 72 English only, then 12, 4, 5, 3, 2 and 2 for
    // scripts 0 to 5. A roll of 90 fails `< 88` and passes `< 93`, which gives script 2, Japanese.
    const int script = roll < 72 ? -1
        : roll < 84              ? 0
        : roll < 88              ? 1
        : roll < 93              ? 2
        : roll < 96              ? 3
        : roll < 98              ? 4
                                 : 5;
    QString text;
    // The loop stops only after a whole word and its separator, so a text can end a little past
    // `length`; the spare room covers that without growing the string.
    text.reserve(length + 16);
    while (text.size() < length) {
        // In a text of another script about two words in three are its own and the rest English.
        // For script -1 the `&&` stops before drawing a number, so how many draws a text takes
        // depends on its script.
        const bool own = script >= 0 && random.bounded(3) != 0;
        const QStringList &words = own ? otherScriptWords(script) : englishWords();
        // A copy, because the capital set below must not reach the shared word list. Words in
        // scripts without case come out unchanged.
        QString word = words.at(random.bounded(words.size()));
        if (random.bounded(8) == 0)
            word[0] = word[0].toUpper();
        text += word;
        text += (random.bounded(12) == 0) ? QStringLiteral(". ") : QStringLiteral(" ");
    }
    return text;
}

struct History
{
    std::unique_ptr<ModelContainer> container;
    qint64 textChars = 0;
};

// Builds the history of this size on the first request and keeps it for the rest of the run, so
// the benchmarks share one container per size. They call it before their timed loop, which keeps
// the construction out of the figures.
History &history(int entries)
{
    static std::map<int, History> histories;
    // `[]` adds an empty History for a new size, which the null container then reveals. References
    // into a std::map survive later insertions, so those handed out for one size stay valid when
    // another is added.
    History &h = histories[entries];
    if (h.container)
        return h;
    auto container = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
    if (!container)
        qFatal("%s", qPrintable(container.error().description()));
    h.container = std::move(*container);
    ModelContext &context = h.container->mainContext();
    const QList<SourceAppInfoEntity *> apps = BenchHistory::insertSourceApps(context, 30);
    // The fixed seed gives the same texts, kinds and bookmarks in each run. Adding, removing or
    // reordering a draw below changes the entries that follow, and with them the figures.
    QRandomGenerator random(7);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < entries; ++i) {
        // 2% of 5,000 characters; the rest 15..~185, so the mean is ~200.
        const int length = random.bounded(50) == 0 ? 5000 : 15 + random.bounded(170);
        // Seven entries in ten are plain text and three are links.
        const int kind = random.bounded(10);
        auto *item = new ClipboardItemEntity(
            kind < 7 ? ClipboardItemEntity::ItemType::text : ClipboardItemEntity::ItemType::link);
        if (kind < 7) {
            const QString text = makeText(random, length);
            item->setTextContent(text);
            h.textChars += text.size();
        } else {
            const QString url = QStringLiteral("https://example.org/articles/%1").arg(i);
            const QString title = makeText(random, 30);
            // The floor matters for short entries: a length of 15 would give -85 and becomes 10,
            // while 5,000 gives 4,900.
            const QString description = makeText(random, qMax(10, length - 100));
            item->setTextContent(url);
            item->setLinkURL(url);
            item->setLinkTitle(title);
            item->setLinkDescription(description);
            // The URL counts twice because it is stored both as the text content and as the link
            // URL.
            h.textChars += url.size() * 2 + title.size() + description.size();
        }
        // Entries lie one minute apart with entry 0 the newest, so 100,000 of them reach back
        // about 69 days.
        item->setTimestamp(now.addSecs(-qint64(i) * 60));
        item->setIsBookmarked(random.bounded(50) == 0);
        item->setSourceAppInfo(apps.at(random.bounded(apps.size())));
        context.insert(item);
    }
    // One save after the loop covers all the entries.
    BenchHistory::saveOrStop(context);
    return h;
}

const ClipboardFilter kAll;

// The index is made and destroyed inside the loop, so each iteration builds it anew and the time
// includes tearing it down.
void BM_IndexBuild(benchmark::State &state)
{
    History &h = history(int(state.range(0)));
    for (auto _ : state) {
        ClipboardHistoryIndex index(h.container->mainContext());
        benchmark::DoNotOptimize(index.count());
    }
    state.counters["avg_chars"] = double(h.textChars) / double(state.range(0));
}

void BM_IndexMemory(benchmark::State &state)
{
    History &h = history(int(state.range(0)));
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = mallinfo2().uordblks;
        auto index = std::make_unique<ClipboardHistoryIndex>(h.container->mainContext());
        // Still alive when the heap is read again below, and freed at the end of the iteration, so
        // the next one starts without it.
        const size_t after = mallinfo2().uordblks;
        state.counters["index_MB"] = double(after - before) / (1024.0 * 1024.0);
        // The index's own estimate, reported beside the measured figure for comparison.
        state.counters["estimate_MB"] = double(index->approximateMemoryBytes()) / (1024.0 * 1024.0);
    }
}

void BM_ColdQuery(benchmark::State &state)
{
    History &h = history(int(state.range(0)));
    ClipboardHistoryIndex index(h.container->mainContext());
    int total = 0;
    for (auto _ : state) {
        // A new cache each time; one kept across iterations would hold the matches of the same
        // query.
        ClipboardHistoryIndex::PageCache cache;
        const auto page
            = index.page(kAll, 100, QStringLiteral("server conne"), std::nullopt, &cache);
        total = page.totalCount;
        benchmark::DoNotOptimize(page.items.data());
    }
    state.counters["matches"] = total;
}

void BM_NextKeystroke(benchmark::State &state)
{
    History &h = history(int(state.range(0)));
    ClipboardHistoryIndex index(h.container->mainContext());
    int total = 0;
    for (auto _ : state) {
        // The shorter query has to run again before each measurement, since the timed call leaves
        // the cache at "server connec" and the next iteration would no longer be a step of one
        // key. Pausing keeps this preparation out of the time.
        state.PauseTiming();
        ClipboardHistoryIndex::PageCache cache;
        (void)index.page(kAll, 100, QStringLiteral("server conne"), std::nullopt, &cache);
        state.ResumeTiming();
        const auto page
            = index.page(kAll, 100, QStringLiteral("server connec"), std::nullopt, &cache);
        total = page.totalCount;
        benchmark::DoNotOptimize(page.items.data());
    }
    state.counters["matches"] = total;
}

void BM_OtherQuery(benchmark::State &state)
{
    History &h = history(int(state.range(0)));
    ClipboardHistoryIndex index(h.container->mainContext());
    // Filled before the loop so that the first measured query, like the later ones, meets a cache
    // left by an unrelated query.
    ClipboardHistoryIndex::PageCache cache;
    (void)index.page(kAll, 100, QStringLiteral("server conne"), std::nullopt, &cache);
    int total = 0;
    bool flip = false;
    for (auto _ : state) {
        // Alternating unrelated queries: never a narrowing of the last one.
        const QString query
            = flip ? QStringLiteral("meeting tomor") : QStringLiteral("サーバー 確認");
        flip = !flip;
        const auto page = index.page(kAll, 100, query, std::nullopt, &cache);
        total = page.totalCount;
        benchmark::DoNotOptimize(page.items.data());
    }
    state.counters["matches"] = total;
}

} // namespace

// Registration happens before main(), so the smoke variable must already be set in the environment
// when the process starts.
BENCHMARK(BM_IndexBuild)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(3));
BENCHMARK(BM_IndexMemory)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchSmoke::iterations(1));
// With no fixed iteration count, the library repeats the query until its timing is steady enough.
BENCHMARK(BM_ColdQuery)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NextKeystroke)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OtherQuery)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// BENCHMARK_MAIN() would create no QCoreApplication; here one exists for as long as the benchmarks
// run.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
