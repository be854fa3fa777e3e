// The history's entries and folded texts without a store: a removed entry's
// slot is reused only once the order is settled, texts read back as put in
// through replacements and compaction, a long text keeps its start in the
// arena and the whole aside, and record keys find their entries.
#include "ClipboardFilter.h"
#include "HistoryCounts.h"
#include "HistorySearcher.h"
#include "HistoryTextStore.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray textOf(const HistoryTextStore &texts, int slot)
{
    const HistoryEntry &entry = texts.entry(slot);
    return QByteArray(texts.textData(entry), entry.textLength);
}

int addEntry(HistoryTextStore &texts, qint64 key, qint64 timestamp, const QByteArray &folded)
{
    const int slot = texts.add();
    texts.entry(slot).timestamp = timestamp;
    texts.setKey(slot, key);
    texts.setFolded(slot, folded);
    texts.insertOrdered(slot);
    return slot;
}

} // namespace

class HistoryTextStoreTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void removedSlotsAreReusedOnceSettled()
    {
        HistoryTextStore texts;
        const int a = addEntry(texts, 1, 100, "alpha");
        const int b = addEntry(texts, 2, 300, "beta");
        const int c = addEntry(texts, 3, 200, "gamma");
        QCOMPARE(texts.order(), (QList<int> { b, c, a }));

        texts.remove(c);
        QCOMPARE(texts.count(), 2);
        QCOMPARE(texts.slotOfKey(3), -1);
        QCOMPARE(texts.slotOfKey(2), b);
        // Still in the order, so a removed slot is never handed out while a
        // reader may walk it.
        const int d = texts.add();
        QVERIFY(d != c);
        texts.entry(d).timestamp = 250;
        texts.setKey(d, 4);
        texts.setFolded(d, "delta");
        texts.insertOrdered(d); // settles first
        QCOMPARE(texts.order(), (QList<int> { b, d, a }));
        QCOMPARE(texts.add(), c);
        QCOMPARE(textOf(texts, d), QByteArray("delta"));
        QCOMPARE(textOf(texts, b), QByteArray("beta"));
    }

    // Replaced texts become garbage that compaction removes (in a mapped
    // file as on the heap); every live text reads back whole.
    void textsSurviveReplacementAndCompaction_data()
    {
        QTest::addColumn<bool>("mapped");
        QTest::newRow("heap") << false;
        QTest::newRow("mapped file") << true;
    }
    void textsSurviveReplacementAndCompaction()
    {
        QFETCH(bool, mapped);
        QTemporaryDir dir;
        HistoryTextStore texts = mapped ? HistoryTextStore(dir.path()) : HistoryTextStore();
        QHash<int, QByteArray> expected;
        for (int i = 0; i < 40; ++i) {
            const QByteArray text = QByteArray::number(i).repeated(3000);
            expected.insert(addEntry(texts, i + 1, i, text), text);
        }
        // Wide text (CJK is smaller as UTF-16) beside narrow text.
        const QByteArray wide = QStringLiteral("東京").repeated(100).toUtf8();
        const int w = addEntry(texts, 100, 1000, wide);
        QVERIFY(texts.entry(w).wide);
        for (int round = 0; round < 20; ++round) {
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                const QByteArray text
                    = QByteArray::number(round) + it.value().left(2000 + round * 50);
                texts.dropText(it.key());
                texts.setFolded(it.key(), text);
                it.value() = text;
            }
        }
        QVERIFY(texts.arena(false).bytes.size() < 2'000'000);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QCOMPARE(textOf(texts, it.key()), it.value());
        QCOMPARE(
            QString::fromUtf16(reinterpret_cast<const char16_t *>(texts.textData(texts.entry(w))),
                texts.entry(w).textLength / 2),
            QString::fromUtf8(wide));
    }

    void longTextKeepsItsStartAndTheWholeAside()
    {
        HistoryTextStore texts;
        // A two-byte character across the limit: the start ends before it.
        QByteArray whole = QByteArray(HistoryTextStore::kHeldTextBytes - 1, 'a') + "é tail";
        const int slot = texts.add();
        QVERIFY(texts.setFolded(slot, whole));
        QVERIFY(texts.entry(slot).longText);
        QCOMPARE(textOf(texts, slot), whole.left(HistoryTextStore::kHeldTextBytes - 1));
        QVERIFY(texts.heldText(slot));
        QCOMPARE(*texts.heldText(slot), whole);
        QCOMPARE(texts.heldSlots(), QList<int> { slot });

        QVERIFY(texts.dropText(slot));
        QVERIFY(!texts.entry(slot).longText);
        QVERIFY(!texts.heldText(slot));
        QVERIFY(!texts.setFolded(slot, "short"));
        QVERIFY(!texts.dropText(slot));
    }

    // A text past the first 4 GiB of an arena reads back, and is found by
    // its own words only, as the first ones are. (The bytes in between are
    // never written: the heap holds them without touching them.)
    void textsPastFourGiBReadBack()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("The address sanitizer would write every byte the arena skips");
#endif
        HistoryTextStore texts;
        const int first = addEntry(texts, 1, 100, "alpha first");
        texts.skipArenaBytesForTesting(false, (size_t(1) << 32) - 4);
        const int second = addEntry(texts, 2, 200, "beta second");
        QCOMPARE(textOf(texts, second), QByteArray("beta second"));
        QCOMPARE(textOf(texts, first), QByteArray("alpha first"));

        texts.settle();
        const HistoryCounts counts;
        const HistorySearcher searcher(texts, counts, {});
        for (const auto &[query, key] : { std::pair { "second", 2 }, { "first", 1 } }) {
            HistorySearcher::PageCache cache;
            const auto found = searcher.search(ClipboardFilter::allItems(), 10,
                searchTokens(QString::fromLatin1(query)), std::nullopt, 1, cache);
            QCOMPARE(found.totalCount, 1);
            QCOMPARE(texts.entry(found.listed.front()).key, key);
        }
    }
};

QTEST_GUILESS_MAIN(HistoryTextStoreTest)
#include "tst_historytextstore.moc"
