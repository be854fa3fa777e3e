// The search over the history's folded texts with no store and no event
// loop: which entries a filter, a query and a cut-off keep, in which order,
// how a page cuts them, what the cache of the last search serves, and how
// the rest of a long text is asked for.
#include "ClipboardFilter.h"
#include "HistoryCounts.h"
#include "HistorySearcher.h"
#include "HistoryTextStore.h"
#include "SourceAppInfoEntity.h"

#include <QTest>
#include <memory>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

constexpr qint64 kNow = 1'700'000'000'000;
constexpr qint64 kMinute = 60'000;

// A small history kept as the index keeps it.
struct History
{
    HistoryTextStore texts;
    HistoryCounts counts;
    std::vector<std::unique_ptr<SourceAppInfoEntity>> apps;
    quint64 generation = 1;

    int app(const char *bundleId, const char *name)
    {
        apps.push_back(std::make_unique<SourceAppInfoEntity>(QString::fromLatin1(bundleId),
            QString::fromUtf8(name), std::nullopt, QDateTime::fromMSecsSinceEpoch(kNow)));
        return counts.appSlot(apps.back().get());
    }

    int add(
        qint64 key, int minutesAgo, ItemType type, bool bookmarked, int app, const QString &text)
    {
        const int slot = texts.add();
        HistoryEntry &entry = texts.entry(slot);
        entry.timestamp = kNow - minutesAgo * kMinute;
        entry.type = quint8(type);
        entry.bookmarked = bookmarked;
        entry.app = app;
        texts.setKey(slot, key);
        texts.setFolded(slot, foldedForSearchUtf8(text));
        counts.count(type, bookmarked, app, +1);
        texts.insertOrdered(slot);
        ++generation;
        return slot;
    }

    // The keys of the page, in order.
    std::pair<QList<qint64>, int> search(const ClipboardFilter &filter, int limit,
        const QString &query, int cutoffMinutes, HistorySearcher::PageCache *cache = nullptr,
        const HistorySearcher::LongTextSearch &longText = {})
    {
        HistorySearcher::PageCache local;
        texts.settle();
        const HistorySearcher searcher(texts, counts, longText);
        const std::optional<qint64> cutoff
            = cutoffMinutes ? std::optional<qint64>(kNow - cutoffMinutes * kMinute) : std::nullopt;
        const auto result = searcher.search(
            filter, limit, searchTokens(query), cutoff, generation, cache ? *cache : local);
        QList<qint64> keys;
        for (int slot : result.listed)
            keys.append(texts.entry(slot).key);
        return { keys, result.totalCount };
    }
};

// Newest first: 5, 3, then 1 and 2 of equal time in key order, 4, then 6
// and 7 of equal time.
void fill(History &history)
{
    const int alpha = history.app("org.a", "Alpha");
    const int beta = history.app("org.b", "Bêta");
    history.add(7, 60, ItemType::text, false, -1, QStringLiteral("old apfel expired"));
    history.add(2, 10, ItemType::link, true, -1, QStringLiteral("https://example.org/Straße"));
    history.add(1, 10, ItemType::text, false, alpha, QStringLiteral("Äpfel und Birnen"));
    history.add(4, 30, ItemType::file, false, alpha, QStringLiteral("/home/u/plan.pdf"));
    history.add(3, 5, ItemType::text, false, beta, QStringLiteral("東京 report"));
    history.add(6, 60, ItemType::text, true, -1, QStringLiteral("old bookmarked apfel"));
    history.add(5, 1, ItemType::image, false, beta, QString());
}

} // namespace

class HistorySearcherTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pages_data()
    {
        QTest::addColumn<ClipboardFilter>("filter");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("cutoffMinutes"); // 0: none
        QTest::addColumn<QList<qint64>>("keys");
        QTest::addColumn<int>("total");

        const auto all = ClipboardFilter::allItems();
        QTest::newRow("everything")
            << all << 10 << "" << 0 << QList<qint64> { 5, 3, 1, 2, 4, 6, 7 } << 7;
        QTest::newRow("a page of the total")
            << all << 3 << "" << 0 << QList<qint64> { 5, 3, 1 } << 7;
        QTest::newRow("no page") << all << -1 << "apfel" << 0 << QList<qint64> {} << 3;
        QTest::newRow("folded word") << all << 10 << "APFEL" << 0 << QList<qint64> { 1, 6, 7 } << 3;
        QTest::newRow("words in any order, both widths")
            << all << 10 << "report 東京" << 0 << QList<qint64> { 3 } << 1;
        QTest::newRow("a wide word") << all << 10 << "東" << 0 << QList<qint64> { 3 } << 1;
        QTest::newRow("every word must match")
            << all << 10 << "apfel report" << 0 << QList<qint64> {} << 0;
        QTest::newRow("the application's name")
            << all << 10 << "bêta" << 0 << QList<qint64> { 5, 3 } << 2;
        QTest::newRow("name and text")
            << all << 10 << "alpha birnen" << 0 << QList<qint64> { 1 } << 1;
        QTest::newRow("bookmarked")
            << ClipboardFilter::bookmarked() << 10 << "" << 0 << QList<qint64> { 2, 6 } << 2;
        QTest::newRow("a type and a word") << ClipboardFilter::type(ItemType::text) << 10 << "apfel"
                                           << 0 << QList<qint64> { 1, 6, 7 } << 3;
        QTest::newRow("an application") << ClipboardFilter::app(QStringLiteral("org.a")) << 10 << ""
                                        << 0 << QList<qint64> { 1, 4 } << 2;
        QTest::newRow("an unknown application") << ClipboardFilter::app(QStringLiteral("org.z"))
                                                << 10 << "" << 0 << QList<qint64> {} << 0;
        QTest::newRow("cut-off keeps bookmarks")
            << all << 10 << "apfel" << 20 << QList<qint64> { 1, 6 } << 2;
        QTest::newRow("cut-off without a query")
            << all << 2 << "" << 20 << QList<qint64> { 5, 3 } << 5;
        QTest::newRow("nothing") << all << 10 << "zzz" << 0 << QList<qint64> {} << 0;
    }
    void pages()
    {
        QFETCH(ClipboardFilter, filter);
        QFETCH(int, limit);
        QFETCH(QString, query);
        QFETCH(int, cutoffMinutes);
        QFETCH(QList<qint64>, keys);
        QFETCH(int, total);
        History history;
        fill(history);
        const auto [found, count] = history.search(filter, limit, query, cutoffMinutes);
        QCOMPARE(found, keys);
        QCOMPARE(count, total);
    }

    // Typing on narrows the last matches, deleting widens them again, and a
    // change of the history or a later cut-off is never answered from what
    // was remembered before: each answer is the fresh search's.
    void cacheAnswersAsAFreshSearch()
    {
        History history;
        fill(history);
        HistorySearcher::PageCache cache;
        const auto all = ClipboardFilter::allItems();
        // Cut-offs in minutes before now, 0 for none.
        const auto same = [&](const QString &query, int cutoff) {
            const auto cached = history.search(all, 10, query, cutoff, &cache);
            const auto fresh = history.search(all, 10, query, cutoff);
            QCOMPARE(cached, fresh);
        };
        for (const char *query :
            { "a", "ap", "apf", "apfel", "apfel o", "apfel old", "apfel", "", "e" })
            same(QString::fromUtf8(query), 0);
        same(QStringLiteral("e"), 20);
        same(QStringLiteral("e"), 5);
        same(QStringLiteral("e"), 60 * 24); // a longer retention: searched again
        same(QStringLiteral("ex"), 0);
        history.add(8, 0, ItemType::text, false, -1, QStringLiteral("extra apfel"));
        same(QStringLiteral("ex"), 0);
        QCOMPARE(history.search(all, 10, QStringLiteral("ex"), 0, &cache).first,
            (QList<qint64> { 8, 2, 7 }));
    }

    // Past what the arena holds of a long text, the caller is asked: only
    // about long entries, whichever way the texts are searched, and its
    // answer decides. An answer not known yet leaves the entry out and the
    // search pending, also for the next keystroke and for loading more,
    // until the history moves on.
    void restOfALongTextIsAsked_data()
    {
        QTest::addColumn<ClipboardFilter>("filter");
        QTest::newRow("one pass over all texts") << ClipboardFilter::allItems();
        QTest::newRow("each candidate alone") << ClipboardFilter::type(ItemType::link);
    }
    void restOfALongTextIsAsked()
    {
        QFETCH(ClipboardFilter, filter);
        History history;
        // Many short texts that the link filter leaves out.
        for (int i = 0; i < 50; ++i)
            history.add(100 + i, i, ItemType::text, false, -1,
                QStringLiteral("note %1 ").arg(i).repeated(20));
        const QString start = QStringLiteral("opening ")
            + QStringLiteral("x").repeated(HistoryTextStore::kHeldTextBytes);
        const int longSlot
            = history.add(1, 0, ItemType::link, false, -1, start + QStringLiteral(" tail"));
        history.add(2, 0, ItemType::link, false, -1, QStringLiteral("short link"));
        QVERIFY(history.texts.entry(longSlot).longText);

        using Answer = HistorySearcher::LongTextAnswer;
        QList<std::pair<int, QByteArray>> asked;
        Answer answer = Answer::found;
        const auto longText = [&](int slot, const QByteArray &word) {
            asked.append({ slot, word });
            return answer;
        };
        HistorySearcher::PageCache cache;
        QCOMPARE(history.search(filter, 10, QStringLiteral("tail"), 0, &cache, longText).first,
            QList<qint64> { 1 });
        QCOMPARE(asked, (QList<std::pair<int, QByteArray>> { { longSlot, "tail" } }));
        QVERIFY(!cache.pending);
        answer = Answer::absent;
        asked.clear();
        QCOMPARE(
            history.search(filter, 10, QStringLiteral("tail"), 0, nullptr, longText).second, 0);
        QCOMPARE(asked.size(), 1);

        answer = Answer::pending;
        cache = {};
        QCOMPARE(history.search(filter, 10, QStringLiteral("ta"), 0, &cache, longText).second, 0);
        QVERIFY(cache.pending);
        QCOMPARE(history.search(filter, 20, QStringLiteral("ta"), 0, &cache, longText).second, 0);
        QVERIFY(cache.pending);
        QCOMPARE(history.search(filter, 10, QStringLiteral("tail"), 0, &cache, longText).second, 0);
        QVERIFY(cache.pending);
        answer = Answer::found;
        ++history.generation; // the answer is back
        QCOMPARE(history.search(filter, 10, QStringLiteral("tail"), 0, &cache, longText).first,
            QList<qint64> { 1 });
        QVERIFY(!cache.pending);
        // Found in the start the arena holds: nothing to ask.
        asked.clear();
        QCOMPARE(history.search(filter, 10, QStringLiteral("opening"), 0, nullptr, longText).first,
            QList<qint64> { 1 });
        QVERIFY(asked.isEmpty());
    }
};

QTEST_GUILESS_MAIN(HistorySearcherTest)
#include "tst_historysearcher.moc"
