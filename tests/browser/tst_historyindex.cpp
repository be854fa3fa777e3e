// The history index filled from a store file: read without making entry
// objects (at once for a small history, on a worker for a large one), the
// newest page from the store until then, and changes made while it reads;
// very long texts searched to their end without being held whole, and
// records whose folded text the store lacks.
#include "ClipboardFilter.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "TestSandbox.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/ModelHolds.h"
#include "persistence/SqliteDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <memory>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

const QList<SortDescriptor> kNewestFirst { { QStringLiteral("timestamp"), Qt::DescendingOrder } };

// Every entry by the store, newest first, unsaved changes included: what
// the index must list.
QList<ClipboardItemEntity *> allEntries(ModelContext &context)
{
    auto fetched = context.fetch(FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst));
    return fetched ? *fetched : QList<ClipboardItemEntity *>();
}

// A text of about `length` characters: "Opening" first, a word that
// crosses the end of what the index holds of a long text, the filler, then
// `last`.
QString longText(const QString &filler, qsizetype length, const QString &last)
{
    QString text = QStringLiteral("Opening ");
    while (text.size() < ClipboardHistoryIndex::kHeldTextBytes - 4)
        text += filler;
    if (filler.at(0).unicode() < 0x80) {
        text.truncate(ClipboardHistoryIndex::kHeldTextBytes - 4);
        text += QStringLiteral(" Straddling "); // ASCII: one byte a character
    }
    while (text.size() < length)
        text += filler;
    return text + last;
}

int found(ClipboardHistoryIndex &index, const QString &query)
{
    return index.page(ClipboardFilter::allItems(), 10, query, std::nullopt).totalCount;
}

void setStoredFoldedText(const QString &path, const QString &where, const QVariant &value)
{
    auto database = SqliteDatabase::open(path);
    QVERIFY(database);
    auto statement
        = (*database)->prepare(QStringLiteral("UPDATE ClipboardItemEntity SET \"%1\" = ? WHERE %2")
                                   .arg(ClipboardItemEntity::foldedSearchTextColumn(), where));
    QVERIFY(statement);
    if (value.isNull())
        (*statement)->bindNull(1);
    else
        (*statement)->bindText(1, value.toString());
    QVERIFY(!(*statement)->run());
}

qsizetype loadedEntryCount(ModelContext &context)
{
    return context.findChildren<ClipboardItemEntity *>(Qt::FindDirectChildrenOnly).size();
}

// Holds the index's worker once it has read the store, until open() or the
// gate goes: what happens meanwhile happens while the read is under way.
class SnapshotGate
{
public:
    SnapshotGate()
    {
        ClipboardHistoryIndex::setSnapshotReadHookForTesting([state = m_state] {
            state->reached.release();
            state->open.acquire();
        });
    }
    ~SnapshotGate()
    {
        open();
        ClipboardHistoryIndex::setSnapshotReadHookForTesting({});
    }
    SnapshotGate(const SnapshotGate &) = delete;
    SnapshotGate &operator=(const SnapshotGate &) = delete;

    [[nodiscard]] bool reached() const { return m_state->reached.available() > 0; }
    // Lets every read through, now and later.
    void open() { m_state->open.release(1'000'000); }

private:
    struct State
    {
        QSemaphore reached;
        QSemaphore open;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Holds back every worker of the thread pool until open() or the gate goes:
// work handed to it waits, in the order it was handed over.
class PoolGate
{
public:
    PoolGate()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->start([state = m_state] {
            state->running.release();
            state->open.acquire();
        });
        m_state->running.acquire();
    }
    ~PoolGate()
    {
        open();
        QThreadPool::globalInstance()->setMaxThreadCount(m_threads);
    }
    PoolGate(const PoolGate &) = delete;
    PoolGate &operator=(const PoolGate &) = delete;

    void open() { m_state->open.release(); }

private:
    struct State
    {
        QSemaphore running;
        QSemaphore open;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_threads;
};

// Lets the context release, now, the transient objects nobody holds (it does
// so on a later turn of the event loop).
void releaseUnheldObjects(ModelContext &context)
{
    for (int turn = 0; turn < 2; ++turn)
        QCoreApplication::sendPostedEvents(&context);
}

} // namespace

class HistoryIndexTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ModelContainer> m_container;
    QDateTime m_now = QDateTime::currentDateTime();

    QString storePath() const { return m_dir->filePath(QStringLiteral("default.store")); }
    ModelContext &context() { return m_container->mainContext(); }

    void open()
    {
        m_container.reset();
        auto container
            = ModelContainer::create(historySchema(), ModelConfiguration::atPath(storePath()));
        QVERIFY(container);
        m_container = std::move(*container);
    }

    // A history of every type and several scripts, some entries with equal
    // times, written to the store and closed again, so that nothing of it
    // is loaded when the store is opened next.
    void writeHistory(int entries)
    {
        open();
        QList<SourceAppInfoEntity *> apps;
        for (const auto &[id, name] :
            { std::pair { "org.a.Alpha", "Alpha" }, { "org.b.Beta", "Bêta" }, { "org.c.C", "" } }) {
            auto *app = new SourceAppInfoEntity(QString::fromLatin1(id),
                *name ? std::optional<QString>(QString::fromUtf8(name)) : std::nullopt,
                std::nullopt, m_now);
            context().insert(app);
            apps.append(app);
        }
        const QStringList words { "apple", "Äpfel", "Straße", "東京", "한국어", "がっこう", "🎉",
            "café", "report" };
        for (int i = 0; i < entries; ++i) {
            const auto type = ItemType(i % 4);
            auto *item = new ClipboardItemEntity(type);
            const QString text = words.at(i % words.size()) + QLatin1Char(' ')
                + words.at((i / 3) % words.size()) + QStringLiteral(" n%1").arg(i);
            item->setTextContent(
                i == 7 ? QStringLiteral("long ").repeated(4000) + QStringLiteral("Needle") : text);
            if (type == ItemType::link) {
                item->setLinkURL(QStringLiteral("https://example.org/%1").arg(i));
                item->setLinkTitle(
                    QStringLiteral("Title %1").arg(words.at((i + 1) % words.size())));
            } else if (type == ItemType::file) {
                item->setFilePath(QStringLiteral("/home/u/Dokumente"));
                item->setFileURLs(QJsonDocument(
                    QJsonArray {
                        QStringLiteral("file:///home/u/Dokumente/Übersicht-%1.pdf").arg(i) })
                                      .toJson(QJsonDocument::Compact));
            }
            // Pairs of equal times: the store's order decides between them.
            item->setTimestamp(m_now.addSecs(-60 * (i / 2)));
            item->setIsBookmarked(i % 5 == 0);
            if (i % 4 != 3)
                item->setSourceAppInfo(apps.at(i % apps.size()));
            context().insert(item);
        }
        QVERIFY(!context().save());
        open();
    }

    // The index's pages and counts against filterSnapshot over `expected`.
    void comparePages(ClipboardHistoryIndex &index, const QList<ClipboardItemEntity *> &expected)
    {
        const QList<ClipboardFilter> filters { ClipboardFilter::allItems(),
            ClipboardFilter::bookmarked(), ClipboardFilter::type(ItemType::file),
            ClipboardFilter::app("org.b.Beta"), ClipboardFilter::app("org.c.C") };
        const QStringList queries { "", "e", "apfel", "strasse 東京", "uebersicht", "übersicht",
            "bêta", "needle", "🎉 n1" };
        const std::optional<QDateTime> cutoffs[] = { std::nullopt, m_now.addSecs(-60 * 20) };
        for (const auto &cutoff : cutoffs) {
            for (const ClipboardFilter &filter : filters) {
                ClipboardHistoryIndex::PageCache cache;
                for (const QString &query : queries) {
                    const auto page = index.page(filter, 13, query, cutoff, &cache);
                    const auto snapshot = filterSnapshot(expected, filter, 13, query, cutoff);
                    QCOMPARE(page.items, snapshot.items);
                    QCOMPARE(page.totalCount, snapshot.totalCount);
                }
                QCOMPARE(index.filterItemCount(filter),
                    filterSnapshot(expected, filter, 0, {}, std::nullopt).totalCount);
                QCOMPARE(index.clearableCount(filter), filter.clearableItems(expected).size());
            }
        }
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        m_dir = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(2'000);
        m_container.reset();
        m_dir.reset();
        m_sandbox.reset();
    }

    void readWithoutEntryObjects_data();
    void readWithoutEntryObjects();
    void newestPageFromStoreUntilRead();
    void changesWhileReadingAreApplied();
    void capturesWhileReadingAreListed();
    void queuedChangeGivesBackTheHoldItTook();
    void readsTheStoredFoldedText();
    void longTextSearchedToItsEnd_data();
    void longTextSearchedToItsEnd();
    void windowNeverWaitsForTheEndOfALongText();
    void answersAboutALongTextStayWithItsEntry();
    void foldsRecordsWithoutStoredFoldedText_data();
    void foldsRecordsWithoutStoredFoldedText();
    void cachedSearchFollowsTheCutoff();
    void releasedNewEntriesStayListed();
    void workOutlivingTheIndexIsDropped();
    void everyEntryIsListedWithoutKeepingIt();
};

void HistoryIndexTest::readWithoutEntryObjects_data()
{
    QTest::addColumn<int>("threshold");
    QTest::newRow("at once") << 2'000;
    QTest::newRow("on a worker") << 0;
}

// Only the entries a page lists become objects; searches, filters and
// counts are those of filterSnapshot over every entry.
void HistoryIndexTest::readWithoutEntryObjects()
{
    QFETCH(int, threshold);
    writeHistory(120);
    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(threshold);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());
    QCOMPARE(loadedEntryCount(context()), 0);
    QCOMPARE(index.count(), 120);

    const auto page
        = index.page(ClipboardFilter::allItems(), 10, QStringLiteral("n1"), std::nullopt);
    QCOMPARE(page.items.size(), 10);
    QCOMPARE(loadedEntryCount(context()), 10);

    QTRY_VERIFY(!index.isFolding()); // the long text
    comparePages(index, allEntries(context()));
    QCOMPARE(index.items(), allEntries(context()));
}

// Before the history is read, a page is the newest entries of the filter
// (expired ones left out) from the store; a search finds nothing yet.
void HistoryIndexTest::newestPageFromStoreUntilRead()
{
    writeHistory(60);
    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(0);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QVERIFY(!index.isReady());
    const std::optional<QDateTime> cutoff = m_now.addSecs(-60 * 10);
    for (const ClipboardFilter &filter : { ClipboardFilter::allItems(),
             ClipboardFilter::type(ItemType::link), ClipboardFilter::app("org.a.Alpha") }) {
        const auto page = index.page(filter, 5, QString(), cutoff);
        const auto expected = filterSnapshot(allEntries(context()), filter, 5, QString(), cutoff);
        QCOMPARE(page.items, expected.items);
        QCOMPARE(page.totalCount, expected.totalCount);
    }
    const auto searched
        = index.page(ClipboardFilter::allItems(), 5, QStringLiteral("apple"), std::nullopt);
    QVERIFY(searched.searching);
    QVERIFY(searched.items.isEmpty());
    QVERIFY(!index.isReady()); // nothing above waited for it
    QTRY_VERIFY(index.isReady());
}

// Insertions, deletions and edits, saved or not, made before the index was
// made or while the worker reads, are all in it once it is read.
void HistoryIndexTest::changesWhileReadingAreApplied()
{
    writeHistory(80);
    auto entries = allEntries(context());
    entries.at(3)->setTextContent(QStringLiteral("edited before")); // unsaved
    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(0);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QSignalSpy ready(&index, &ClipboardHistoryIndex::ready);

    auto *saved = new ClipboardItemEntity(ItemType::text);
    saved->setTextContent(QStringLiteral("saved while reading"));
    saved->setTimestamp(m_now.addSecs(30));
    context().insert(saved);
    context().remove(entries.at(0));
    entries.at(10)->setIsBookmarked(true);
    entries.at(11)->setTimestamp(m_now.addDays(1));
    QVERIFY(!context().save());
    context().remove(entries.at(20)); // unsaved
    auto *pending = new ClipboardItemEntity(ItemType::link);
    pending->setTextContent(QStringLiteral("pending while reading"));
    pending->setTimestamp(m_now.addSecs(-60 * 5)); // ties with two stored entries
    context().insert(pending);
    QVERIFY(!index.isReady());

    QTRY_COMPARE(ready.count(), 1);
    QTRY_VERIFY(!index.isFolding());
    const auto expected = allEntries(context());
    QCOMPARE(index.items(), expected);
    QCOMPARE(index.count(), 80);
    comparePages(index, expected);
    QCOMPARE(
        index.page(ClipboardFilter::allItems(), 5, QStringLiteral("edited"), std::nullopt).items,
        (QList<ClipboardItemEntity *> { entries.at(3) }));

    // And what comes after it is followed as usual.
    context().rollback();
    QCOMPARE(index.items(), allEntries(context()));
    QCOMPARE(index.count(), 80);
}

// Captures saved while the worker reads are released once saved, as the
// capture makes them (told of at once, or only once written), and so may an
// entry changed through a transient object: each is listed, found and
// counted once the read is in, and let go of afterwards.
void HistoryIndexTest::capturesWhileReadingAreListed()
{
    writeHistory(60);
    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(0);
    SnapshotGate gate;
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    const auto newest = index.page(ClipboardFilter::allItems(), 1, QString(), std::nullopt);
    QCOMPARE(newest.items.size(), 1);
    // Held as a window holds what it lists, until it lets go below.
    QPointer<ClipboardItemEntity> edited = newest.items.first();
    ModelHolds listed;
    listed.add(edited);
    QTRY_VERIFY(gate.reached());

    QList<QPointer<ClipboardItemEntity>> captures;
    for (const auto announcement :
        { ModelContext::Announcement::AtOnce, ModelContext::Announcement::WhenSaved }) {
        auto *item = new ClipboardItemEntity(ItemType::text);
        item->setTextContent(QStringLiteral("captured during the read %1").arg(captures.size()));
        item->setTimestamp(m_now.addSecs(60 + captures.size()));
        context().insert(item, ModelContext::Retention::Transient, announcement);
        QVERIFY(!context().save());
        captures.append(item);
    }
    edited->setIsBookmarked(!edited->isBookmarked());
    QVERIFY(!context().save());
    listed.clear();
    releaseUnheldObjects(context());
    QVERIFY(!index.isReady());

    gate.open();
    QTRY_VERIFY(index.isReady());
    QCOMPARE(index.count(), 62);
    // Nothing stays held for the read's sake.
    QTRY_COMPARE(loadedEntryCount(context()), 0);
    QCOMPARE(index.bookmarkedCount(),
        filterSnapshot(
            allEntries(context()), ClipboardFilter::bookmarked(), 0, QString(), std::nullopt)
            .totalCount);
    QCOMPARE(found(index, QStringLiteral("captured during the read")), 2);
    comparePages(index, allEntries(context()));
}

// A change queued during the read gives back exactly the hold it took: an
// unsaved copy removed (it then has no context, and is not held for that
// change) and put back by takeBack (held for that one) keeps the hold a
// window has on it once the read is in and the copy is saved.
void HistoryIndexTest::queuedChangeGivesBackTheHoldItTook()
{
    writeHistory(30);
    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(0);
    SnapshotGate gate;
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(gate.reached());

    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(QStringLiteral("removed and put back during the read"));
    item->setTimestamp(m_now.addSecs(60));
    context().insert(item, ModelContext::Retention::Transient);
    QPointer<ClipboardItemEntity> copy = item;
    ModelHolds window;
    window.add(copy);
    const ModelContext::ChangeRecord removal
        = context().recordChanges([&] { context().remove(copy); });
    context().takeBack(removal);
    QCOMPARE(copy->state(), PersistentModel::State::Inserted);

    gate.open();
    QTRY_VERIFY(index.isReady());
    QVERIFY(!context().save());
    releaseUnheldObjects(context());
    QVERIFY2(copy, "the window's hold was given back by the index");
    QCOMPARE(index.count(), 31);
    window.clear();
    releaseUnheldObjects(context());
    QVERIFY(!copy);
    QCOMPARE(index.count(), 31);
}

// The searchable text comes from the store as it was folded when the entry
// was saved: reading the history folds nothing again.
void HistoryIndexTest::readsTheStoredFoldedText()
{
    writeHistory(30);
    m_container.reset();
    {
        auto database = SqliteDatabase::open(storePath());
        QVERIFY(database);
        auto statement = (*database)->prepare(
            QStringLiteral("UPDATE ClipboardItemEntity SET \"%1\" = ? WHERE pk = 5")
                .arg(ClipboardItemEntity::foldedSearchTextColumn()));
        QVERIFY(statement);
        (*statement)->bindText(1, QStringLiteral("planted only in the store"));
        QVERIFY(!(*statement)->run());
    }
    open();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());
    const auto page
        = index.page(ClipboardFilter::allItems(), 10, QStringLiteral("planted"), std::nullopt);
    QCOMPARE(page.totalCount, 1);
    QCOMPARE(page.items.first()->persistentModelID().primaryKey, 5);
    QVERIFY(
        !page.items.first()->textContent().value_or(QString()).contains(QStringLiteral("planted")));
}

void HistoryIndexTest::longTextSearchedToItsEnd_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words"); // each found, alone and together
    QTest::addColumn<QStringList>("absent"); // found nowhere
    QTest::newRow("latin") << longText(
        QStringLiteral("lorem ipsum dolor "), 1'000'000, QStringLiteral(" Über ÉTÉ"))
                           << QStringList { "opening", "straddling", "été", "uber", "ipsum",
                                  "dolor lorem" }
                           << QStringList { "missing", "ipsumdolor", "uberete" };
    QTest::newRow("korean") << longText(
        QStringLiteral("한국어 문장 "), 400'000, QStringLiteral(" 끝말잇기"))
                            << QStringList { "opening", "끝말잇기", "말잇", "어 문" }
                            << QStringList { "끝말잇기끝", "한국어한" };
}

// A word anywhere in a text longer than the index keeps is found: while the
// entry waits for its save, once saved (the index then keeps only its
// start), and after the store is opened again; a deleted one is not.
void HistoryIndexTest::longTextSearchedToItsEnd()
{
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(QStringList, absent);
    writeHistory(40);
    ClipboardHistoryIndex *index = &ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index->isReady());
    QTRY_VERIFY(!index->isFolding());
    const qint64 before = index->approximateMemoryBytes();
    const qint64 textBytes = text.toUtf8().size();
    const auto check = [&] {
        for (const QString &word : std::as_const(words))
            QVERIFY2(found(*index, word) >= 1, qPrintable(word));
        QCOMPARE(found(*index, words.join(QLatin1Char(' '))), 1);
        QCOMPARE(found(*index, words.last() + QLatin1Char(' ') + words.first()), 1);
        for (const QString &word : std::as_const(absent))
            QVERIFY2(found(*index, word) == 0, qPrintable(word));
    };

    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(text);
    context().insert(item);
    QTRY_VERIFY(!index->isFolding());
    check();
    QVERIFY(index->approximateMemoryBytes() - before > textBytes); // not in the store yet
    if (QTest::currentTestFailed())
        return;

    QVERIFY(!context().save());
    check();
    QVERIFY(index->approximateMemoryBytes() - before < textBytes / 2);
    if (QTest::currentTestFailed())
        return;

    open();
    index = &ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index->isReady());
    check();
    QVERIFY(index->approximateMemoryBytes() - before < textBytes / 2);
    if (QTest::currentTestFailed())
        return;

    auto stored
        = context().fetch(FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst, 1));
    QVERIFY(stored && stored->size() == 1);
    context().remove(stored->first());
    QVERIFY(!context().save());
    QCOMPARE(found(*index, words.first()), 0);
    QCOMPARE(found(*index, words.at(2)), 0);
    open();
    index = &ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index->isReady());
    QCOMPARE(found(*index, words.at(2)), 0);
    QCOMPARE(index->count(), 40);
}

// A window's search does not wait for the rest of a long text: the entry
// counts as not found while a worker searches it, and the page changes when
// the answer is back. A word in the start is found at once; a word nowhere
// settles to nothing.
void HistoryIndexTest::windowNeverWaitsForTheEndOfALongText()
{
    writeHistory(20);
    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(
        longText(QStringLiteral("lorem ipsum dolor "), 400'000, QStringLiteral(" Schluß")));
    context().insert(item);
    QVERIFY(!context().save());
    open();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());

    struct Case
    {
        const char *query;
        bool waits;
        int found;
    };
    for (const Case &c : { Case { "schluss", true, 1 }, Case { "opening ipsum", false, 1 },
             Case { "nowhere", true, 0 } }) {
        ClipboardHistoryIndex::PageCache cache;
        cache.deferLongTexts = true;
        const QString query = QString::fromUtf8(c.query);
        auto page = index.page(ClipboardFilter::allItems(), 10, query, std::nullopt, &cache);
        QCOMPARE(page.pending, c.waits);
        if (c.waits) {
            QCOMPARE(page.totalCount, 0);
            QSignalSpy changed(&index, &ClipboardHistoryIndex::changed);
            QVERIFY(changed.wait());
            page = index.page(ClipboardFilter::allItems(), 10, query, std::nullopt, &cache);
            QVERIFY(!page.pending);
        }
        QCOMPARE(page.totalCount, c.found);
        QCOMPARE(page.totalCount, found(index, query)); // what a search that waits finds
    }
}

// The answer about a deleted long text's rest never lands on the long text
// copied after it, whatever place the index gives the new entry; a search
// stays pending until its own answers are back, also when more is loaded.
void HistoryIndexTest::answersAboutALongTextStayWithItsEntry()
{
    writeHistory(20);
    auto *first = new ClipboardItemEntity(ItemType::text);
    first->setTextContent(
        longText(QStringLiteral("lorem ipsum dolor "), 300'000, QStringLiteral(" Anfang")));
    first->setTimestamp(m_now.addDays(1));
    context().insert(first);
    QVERIFY(!context().save());
    open();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());
    QTRY_VERIFY(!index.isFolding());
    const QString query = QStringLiteral("schluss");
    ClipboardHistoryIndex::PageCache cache;
    cache.deferLongTexts = true;
    const auto search = [&](int limit) {
        return index.page(ClipboardFilter::allItems(), limit, query, std::nullopt, &cache);
    };

    PoolGate gate;
    QVERIFY(search(10).pending); // about the first text: not there
    QVERIFY(search(20).pending); // more loaded: still waiting
    auto stored
        = context().fetch(FetchDescriptor<ClipboardItemEntity>(std::nullopt, kNewestFirst, 1));
    QVERIFY(stored && stored->size() == 1);
    context().remove(stored->first());
    QVERIFY(!context().save());
    QCOMPARE(search(10).totalCount, 0);

    // Copied as a capture of a long text is: told of once it is written.
    auto *second = new ClipboardItemEntity(ItemType::text);
    second->setTextContent(
        longText(QStringLiteral("lorem ipsum dolor "), 300'000, QStringLiteral(" Schluß")));
    second->setTimestamp(m_now.addDays(2));
    context().insert(
        second, ModelContext::Retention::Transient, ModelContext::Announcement::WhenSaved);
    QVERIFY(!context().save());
    QVERIFY(!index.isFolding());
    QVERIFY(search(10).pending);

    gate.open();
    QTRY_VERIFY(!search(10).pending);
    QCOMPARE(search(10).totalCount, 1);
    QCOMPARE(found(index, query), 1);
}

void HistoryIndexTest::foldsRecordsWithoutStoredFoldedText_data()
{
    QTest::addColumn<int>("threshold");
    QTest::newRow("at once") << 2'000;
    QTest::newRow("on a worker") << 0;
}

// Records whose folded text is missing (written by another program, or
// before it was kept) are found as if it were there, a long one too; they
// are folded on a worker.
void HistoryIndexTest::foldsRecordsWithoutStoredFoldedText()
{
    QFETCH(int, threshold);
    writeHistory(60);
    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(
        longText(QStringLiteral("lorem ipsum "), 300'000, QStringLiteral("Schluß")));
    item->setTimestamp(m_now.addDays(-30));
    context().insert(item);
    QVERIFY(!context().save());
    m_container.reset();
    setStoredFoldedText(storePath(), QStringLiteral("1"), QVariant());
    open();

    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(threshold);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QVERIFY(!index.isReady()); // folded on a worker, however small the history
    QTRY_VERIFY(index.isReady());
    QTRY_VERIFY(!index.isFolding());
    QCOMPARE(found(index, QStringLiteral("schluss")), 1);
    QCOMPARE(found(index, QStringLiteral("straddling opening")), 1);
    // A save does not make the index forget a text the store lacks.
    allEntries(context()).constLast()->setIsBookmarked(true);
    QVERIFY(!context().save());
    QCOMPARE(found(index, QStringLiteral("schluss")), 1);
    comparePages(index, allEntries(context()));
}

// One window's remembered search while the cut-off moves: later with the
// clock, earlier with a longer retention, away altogether. Entries that
// were expired come back as soon as the cut-off keeps them.
void HistoryIndexTest::cachedSearchFollowsTheCutoff()
{
    writeHistory(120);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());
    QTRY_VERIFY(!index.isFolding());
    const QList<ClipboardItemEntity *> all = allEntries(context());
    const std::optional<QDateTime> steps[][2] = {
        { m_now.addSecs(-60 * 10), std::nullopt },
        { m_now.addSecs(-60 * 10), m_now.addSecs(-60 * 5) },
        { m_now.addSecs(-60 * 5), m_now.addSecs(-60 * 30) },
        { std::nullopt, m_now.addSecs(-60 * 5) },
    };
    // The same query again, then the next keystroke, under the second
    // cut-off; all entries (the long text among them) and the bookmarked.
    for (const ClipboardFilter &filter :
        { ClipboardFilter::allItems(), ClipboardFilter::bookmarked() }) {
        for (const auto &[first, second] : steps) {
            for (const auto &[query, next] :
                { std::pair { "e", "e" }, { "a", "ap" }, { "n1", "n1 report" } }) {
                ClipboardHistoryIndex::PageCache cache;
                const QString from = QString::fromUtf8(query), to = QString::fromUtf8(next);
                (void)index.page(filter, 200, from, first, &cache);
                const auto page = index.page(filter, 200, to, second, &cache);
                const auto expected = filterSnapshot(all, filter, 200, to, second);
                QCOMPARE(page.items, expected.items);
                QCOMPARE(page.totalCount, expected.totalCount);
            }
        }
    }
}

// Entries added during the run and released once saved (as captures are)
// are still listed, found and counted, and read again when a page shows them.
void HistoryIndexTest::releasedNewEntriesStayListed()
{
    writeHistory(20);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());
    for (int i = 0; i < 5; ++i) {
        auto *item = new ClipboardItemEntity(ItemType::text);
        item->setTextContent(QStringLiteral("added later %1").arg(i));
        item->setTimestamp(m_now.addSecs(60 + i));
        context().insert(item, ModelContext::Retention::Transient);
        QVERIFY(!context().save());
    }
    QTRY_COMPARE(loadedEntryCount(context()), 0);
    QCOMPARE(index.count(), 25);
    QCOMPARE(found(index, QStringLiteral("added later")), 5);
    const auto page = index.page(ClipboardFilter::allItems(), 3, QString(), std::nullopt);
    QCOMPARE(page.items.size(), 3);
    QCOMPARE(
        page.items.first()->textContent().value_or(QString()), QStringLiteral("added later 4"));
    comparePages(index, allEntries(context()));
}

// The index goes with its store while its read and its folding run on
// workers: their results are dropped, not delivered to a gone index.
void HistoryIndexTest::workOutlivingTheIndexIsDropped()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    writeHistory(300);
    ClipboardHistoryIndex::setBackgroundReadThresholdForTesting(0);
    ClipboardHistoryIndex *index = &ClipboardHistoryIndex::forContext(context());
    QVERIFY(!index->isReady());
    QSignalSpy gone(index, &QObject::destroyed);
    m_container.reset();
    QCOMPARE(gone.count(), 1);
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();

    open();
    index = &ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index->isReady());
    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(QStringLiteral("long text ").repeated(200'000));
    item->setTimestamp(m_now);
    context().insert(item);
    QVERIFY(index->isFolding());
    m_container.reset();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
}

// Listing every entry (the clear-filter prompt and action do) makes objects
// only for the moment: the next turn of the event loop releases them.
void HistoryIndexTest::everyEntryIsListedWithoutKeepingIt()
{
    writeHistory(150);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QTRY_VERIFY(index.isReady());
    QTRY_VERIFY(!index.isFolding());
    const qsizetype before = loadedEntryCount(context());
    QCOMPARE(index.items().size(), 150);
    QTRY_COMPARE(loadedEntryCount(context()), before);
    QCOMPARE(index.count(), 150);
}

QTEST_MAIN(HistoryIndexTest)
#include "tst_historyindex.moc"
