// The page as a list model: the same entries as filterSnapshot, row signals
// keyed by entry id, one computation per batch of changes, and the shared
// index with its counts.
#include "ClipboardBrowserFixture.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardPageModel.h"

#include "persistence/ModelContainer.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// Reads through data() and the text role, as a view would, so a comparison with the result checks
// both the row order and what each row shows.
QStringList rowTexts(const ClipboardPageModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.data(model.index(row), ClipboardPageModel::TextContentRole).toString());
    return list;
}

// The arguments of each emission of a rows signal, as "first-last".
QStringList ranges(const QSignalSpy &spy)
{
    // Argument 0 of these signals is the parent index, so first and last are arguments 1 and 2.
    // The numbers are those valid at the moment of emission: with several removals, a later range
    // counts rows after the earlier ones have gone.
    QStringList list;
    for (const auto &arguments : spy)
        list.append(
            QStringLiteral("%1-%2").arg(arguments.at(1).toInt()).arg(arguments.at(2).toInt()));
    return list;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test slot, so a test starts with a fresh
// browser and no model. The usual course is to add entries, call makeModel(), attach signal spies,
// change something through the context, an entry or the view model, and then either flush() the
// model or let the event loop turn. flush() gives the result at once; the QTRY macros serve where
// batching or a worker's late result is itself under test. Two tests set the browser up again over
// a store file.
class PageModelTest : public QObject, public ClipboardBrowserFixture
{
    Q_OBJECT

private:
    // Read once for the whole run. Timestamps are set as offsets from it, so the order of entries
    // does not depend on how long a test takes.
    QDateTime m_now = QDateTime::currentDateTime();
    std::unique_ptr<ClipboardViewModel> m_vm;
    std::unique_ptr<ClipboardPageModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;

    // Entries "e0" (newest) .. "e<n-1>", one minute apart.
    QList<ClipboardItemEntity *> addEntries(int n)
    {
        // The list returned is in row order: with no filter or search, items.at(i) is row i of the
        // page until something changes.
        QList<ClipboardItemEntity *> items;
        for (int i = 0; i < n; ++i)
            items.append(
                addItem(ItemType::text, QStringLiteral("e%1").arg(i), m_now.addSecs(-60 * i)));
        return items;
    }

    // Entries added before this call are in the page when it returns. Spies have to be created
    // afterwards, or they would count the signals of the first fill.
    void makeModel()
    {
        m_vm = makeViewModel();
        m_model = std::make_unique<ClipboardPageModel>();
        // With no cutoff date, no entry is left out for its age.
        m_model->setCutoffDate(std::nullopt);
        m_model->setViewModel(m_vm.get());
        // Computes the first page now instead of when the event loop turns, so a test can read
        // rows straight away.
        m_model->flush();
        // Watches the model for the rest of the test and checks that its signals and row counts
        // agree. In QtTest mode a breach is reported as a failure of the running test.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

private Q_SLOTS:
    void init() { setUpBrowser(); }
    void cleanup()
    {
        // The order matters: the tester was given a raw pointer to the model, and the model one to
        // the view model, so the user goes before what it uses. The browser underneath them goes
        // last.
        m_tester.reset();
        m_model.reset();
        m_vm.reset();
        tearDownBrowser();
    }

    void newCopyAtTopIsOneInsertedRow();
    void deleteInPageIsOneRemovedRow();
    void bookmarkMovesEntryInAndOutOfBookmarked();
    void filterChangeGivesRowChangesNotReset();
    void changesArrivingTogetherAreComputedOnce();
    void loadMoreAppendsRows();
    void fieldChangesReachRowsAndSearch();
    void timestampChangeMovesRow();
    void sameResultAsFilterSnapshot();
    void countsAndFilterableApps();
    void indexIsSharedPerContext();
    void searchStaysRightAfterManyDeletionsAndEdits();
    void rollbackBringsBackAndTakesAway();
    void removalsBetweenOtherChanges();
    void longTextsFoundOnceFolded();
    void longTextsAtBuildAreFoldedAfterIt();
    void pagingAndSearchingKeepOnlyListedEntriesLoaded();
    void searchIsPendingWhileALongTextIsSearched();
    void longTextRowShowsItsPreview();
};

void PageModelTest::newCopyAtTopIsOneInsertedRow()
{
    addEntries(3);
    makeModel();
    QCOMPARE(rowTexts(*m_model), (QStringList { "e0", "e1", "e2" }));
    // Row 1 is "e1". Its id is kept rather than its row, since the row is about to shift.
    const QString selected
        = m_model->data(m_model->index(1), ClipboardPageModel::IdRole).toString();
    m_vm->setSelectedItemIdString(selected);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    QSignalSpy selection(m_vm.get(), &ClipboardViewModel::selectedItemIdChanged);
    addItem(ItemType::text, QStringLiteral("new"), m_now.addSecs(10));
    QVERIFY(inserted.isEmpty()); // batched until the event loop turns
    QTRY_COMPARE(inserted.count(), 1);
    QCOMPARE(ranges(inserted), QStringList { "0-0" });
    QCOMPARE(removed.count(), 0);
    QCOMPARE(reset.count(), 0);
    // The selection is held by id, so a row inserted above it must neither change it nor announce
    // a change.
    QCOMPARE(selection.count(), 0);
    QCOMPARE(m_vm->selectedItemIdString(), selected);
    // "e1" was at row 1 and one row came in above it, so its id is now found at row 2.
    QCOMPARE(m_model->rowOfId(selected), 2);
    QCOMPARE(rowTexts(*m_model), (QStringList { "new", "e0", "e1", "e2" }));
    QCOMPARE(m_model->totalCount(), 4);
}

void PageModelTest::deleteInPageIsOneRemovedRow()
{
    const auto items = addEntries(4);
    makeModel();
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy total(m_model.get(), &ClipboardPageModel::totalCountChanged);
    // performDeleteItemAndAssets() returns a callable, which is then run with the entry's id and
    // the context. "e2" is at row 2, hence the range "2-2" below.
    const auto result = m_vm->performDeleteItemAndAssets()(items.at(2)->id(), context());
    QVERIFY(result.didPersist);
    m_model->flush();
    QCOMPARE(ranges(removed), QStringList { "2-2" });
    QCOMPARE(inserted.count(), 0);
    // The total goes from 4 to 3 in one step, so a single signal is due.
    QCOMPARE(total.count(), 1);
    QCOMPARE(rowTexts(*m_model), (QStringList { "e0", "e1", "e3" }));
}

void PageModelTest::bookmarkMovesEntryInAndOutOfBookmarked()
{
    const auto items = addEntries(5);
    items.at(0)->setIsBookmarked(true);
    items.at(4)->setIsBookmarked(true);
    // The result of save() is negated throughout these tests: a value that tests true counts as a
    // failed save.
    QVERIFY(!context().save());
    makeModel();
    m_vm->setSelectedFilter(ClipboardFilter::bookmarked());
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), (QStringList { "e0", "e4" }));

    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    // There is no save here: setting the field is enough for the entry to enter the filtered page.
    // By its timestamp "e2" belongs between "e0" and "e4", which makes it row 1.
    items.at(2)->setIsBookmarked(true);
    m_model->flush();
    QCOMPARE(ranges(inserted), QStringList { "1-1" });
    QCOMPARE(rowTexts(*m_model), (QStringList { "e0", "e2", "e4" }));
    items.at(0)->setIsBookmarked(false);
    m_model->flush();
    QCOMPARE(ranges(removed), QStringList { "0-0" });
    QCOMPARE(rowTexts(*m_model), (QStringList { "e2", "e4" }));
}

void PageModelTest::filterChangeGivesRowChangesNotReset()
{
    addItem(ItemType::text, QStringLiteral("t0"), m_now);
    addItem(ItemType::link, QStringLiteral("l1"), m_now.addSecs(-1));
    addItem(ItemType::text, QStringLiteral("t2"), m_now.addSecs(-2));
    addItem(ItemType::link, QStringLiteral("l3"), m_now.addSecs(-3));
    addItem(ItemType::link, QStringLiteral("l4"), m_now.addSecs(-4));
    makeModel();
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(m_model.get(), &QAbstractItemModel::modelReset);
    m_vm->setSelectedFilter(ClipboardFilter::type(ItemType::text));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), (QStringList { "t0", "t2" }));
    // The rows were t0 l1 t2 l3 l4, and 1, 3 and 4 have to go. Neighbours leave as one range, and
    // the ranges are worked from the end, so removing 3-4 does not shift row 1.
    QCOMPARE(ranges(removed), (QStringList { "3-4", "1-1" }));
    m_vm->setSelectedFilter(ClipboardFilter::type(ItemType::link));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), (QStringList { "l1", "l3", "l4" }));
    // The two filters have no entry in common, so the three links arrive as one run that starts at
    // row 0.
    QCOMPARE(ranges(inserted), QStringList { "0-2" });
    QCOMPARE(reset.count(), 0);
}

void PageModelTest::changesArrivingTogetherAreComputedOnce()
{
    const auto items = addEntries(3);
    makeModel();
    QSignalSpy page(m_model.get(), &ClipboardPageModel::pageChanged);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    // The search, the filter, the removal and the new entry all happen before control returns to
    // the event loop, so they belong to one batch.
    m_vm->setSearchText(QStringLiteral("e"));
    m_vm->setSelectedFilter(ClipboardFilter::type(ItemType::text));
    context().remove(items.at(1));
    QVERIFY(!context().save());
    addItem(ItemType::text, QStringLiteral("x"), m_now.addSecs(5)); // not a match
    // No flush() here: it would force the computation and so say nothing about whether the model
    // gathers the changes by itself.
    QTRY_COMPARE(page.count(), 1);
    // Nothing to wait for: a second computation would follow at once.
    QTest::qWait(20);
    QCOMPARE(page.count(), 1);
    QCOMPARE(ranges(removed), QStringList { "1-1" });
    QCOMPARE(rowTexts(*m_model), (QStringList { "e0", "e2" }));
}

void PageModelTest::loadMoreAppendsRows()
{
    addEntries(250);
    makeModel();
    // A page starts with at most 100 rows, while totalCount() tells how many entries match in all.
    QCOMPARE(m_model->count(), 100);
    QCOMPARE(m_model->totalCount(), 250);
    QVERIFY(m_model->hasMore());
    QSignalSpy inserted(m_model.get(), &QAbstractItemModel::rowsInserted);
    m_vm->loadMore(m_model->totalCount());
    m_model->flush();
    // The second hundred is appended behind the rows already there, which stay untouched.
    QCOMPARE(ranges(inserted), QStringList { "100-199" });
    m_vm->loadMore(m_model->totalCount());
    m_model->flush();
    // The limit would now allow 300 rows, but only 250 entries exist, so the page ends there and
    // hasMore() turns false.
    QCOMPARE(m_model->count(), 250);
    QVERIFY(!m_model->hasMore());
    QCOMPARE(
        m_model->data(m_model->index(249), ClipboardPageModel::TextContentRole).toString(), "e249");
}

void PageModelTest::fieldChangesReachRowsAndSearch()
{
    SourceAppInfoEntity *app
        = addApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    const auto items = addEntries(3);
    items.at(1)->setSourceAppInfo(app);
    QVERIFY(!context().save());
    makeModel();
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    // The title affects neither the order nor the unfiltered membership, so one dataChanged for
    // row 1 is the whole effect.
    items.at(1)->setLinkTitle(QStringLiteral("A Fetched Title"));
    m_model->flush();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), 1);
    QCOMPARE(m_model->data(m_model->index(1), ClipboardPageModel::LinkTitleRole).toString(),
        "A Fetched Title");

    // Finds "A Fetched Title" whatever the case, and shows that the new title has reached the
    // search text and not only the row.
    m_vm->setSearchText(QStringLiteral("fetched"));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), QStringList { "e1" });
    m_vm->setSearchText(QStringLiteral("editor"));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), QStringList { "e1" });
    // The change is made on the app, not on the entry, yet the search text of the entry that
    // refers to it has to follow.
    app->setAppName(QStringLiteral("Writer"));
    m_model->flush();
    // The bundle id still contains "Editor", so finding nothing shows that the old name was
    // dropped and that the id itself is not searched.
    QCOMPARE(m_model->count(), 0);
    m_vm->setSearchText(QStringLiteral("WRITER"));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), QStringList { "e1" });
    QCOMPARE(m_model->data(m_model->index(0), ClipboardPageModel::SourceAppNameRole).toString(),
        "Writer");
    QCOMPARE(m_model->data(m_model->index(0), ClipboardPageModel::SourceAppBundleIdRole).toString(),
        "org.example.Editor");
}

void PageModelTest::timestampChangeMovesRow()
{
    const auto items = addEntries(4);
    makeModel();
    QSignalSpy moved(m_model.get(), &QAbstractItemModel::rowsMoved);
    QSignalSpy removed(m_model.get(), &QAbstractItemModel::rowsRemoved);
    // "e2" goes from two minutes before m_now to 30 seconds after it and so becomes the newest. It
    // has to be reported as a move: a removal and an insertion would make a view lose the row.
    items.at(2)->setTimestamp(m_now.addSecs(30));
    m_model->flush();
    QCOMPARE(moved.count(), 1);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(rowTexts(*m_model), (QStringList { "e2", "e0", "e1", "e3" }));
}

void PageModelTest::sameResultAsFilterSnapshot()
{
    // The second app has no name, so the index also has to cope with entries whose source app adds
    // no name to search.
    SourceAppInfoEntity *apps[]
        = { addApp("org.a.A", QStringLiteral("Alpha")), addApp("org.b.B", std::nullopt) };
    const QStringList words { "apple", "Äpfel", "banana", "Straße", "東京", "한국어", "がっこう",
        "🎉", "cafe", "café" };
    // The fixed seed gives the same entries on every run, so a failure can be repeated.
    QRandomGenerator random(42);
    for (int i = 0; i < 400; ++i) {
        QStringList text;
        for (int w = 0; w < 3; ++w)
            text.append(words.at(random.bounded(words.size())));
        const auto type = ItemType(random.bounded(4));
        auto *item = new ClipboardItemEntity(type);
        item->setTextContent(text.join(' '));
        // Ages run from zero to just under ten days, so the cutoff of three days used below has
        // entries on both sides.
        item->setTimestamp(m_now.addSecs(-random.bounded(10 * 86400)));
        item->setIsBookmarked(random.bounded(5) == 0);
        // About two entries in three get a source app; the others cover the case of none.
        if (random.bounded(3))
            item->setSourceAppInfo(apps[random.bounded(2)]);
        context().insert(item);
    }
    QVERIFY(!context().save());
    makeModel();
    // The full list from the index is the input for filterSnapshot(), which serves as the
    // reference for each combination of cutoff, filter and query.
    const auto all = ClipboardHistoryIndex::forContext(context()).items();
    const QList<ClipboardFilter> filters { ClipboardFilter::allItems(),
        ClipboardFilter::bookmarked(), ClipboardFilter::type(ItemType::link),
        ClipboardFilter::app("org.a.A"), ClipboardFilter::app("org.b.B") };
    // Typed one key at a time, so the narrowing of the previous matches is
    // exercised too.
    const QStringList queries { "", "c", "ca", "caf", "cafe", "cafe ", "cafe s", "cafe ss", "東",
        "東京 한", "alpha", "alpha apple", "🎉", "a", "" };
    const std::optional<QDateTime> cutoffs[] = { std::nullopt, m_now.addDays(-3) };
    for (const auto &cutoff : cutoffs) {
        m_model->setCutoffDate(cutoff);
        for (const ClipboardFilter &filter : filters) {
            m_vm->setSelectedFilter(filter);
            for (const QString &query : queries) {
                m_vm->setSearchText(query);
                // Has to come after the search text and the filter, since a new search or filter
                // starts again from the first page. 37 is below the usual 100, so the limit cuts
                // off more of the result sets.
                m_vm->setLoadedItemCount(37);
                m_model->flush();
                const auto expected = filterSnapshot(all, filter, 37, query, cutoff);
                // Compares pointers, so the same entries in the same order are required and not
                // merely equal texts. The total below counts matches beyond the 37 listed.
                QCOMPARE(m_model->items(), expected.items);
                QCOMPARE(m_model->totalCount(), expected.totalCount);
            }
        }
    }
}

void PageModelTest::countsAndFilterableApps()
{
    SourceAppInfoEntity *zed = addApp("org.z.Zed", QStringLiteral("zed"));
    SourceAppInfoEntity *big = addApp("org.b.Big", QStringLiteral("Zed"));
    SourceAppInfoEntity *nameless = addApp("org.n.None", std::nullopt);
    // No entry refers to this app, so it must not turn up among the filterable apps.
    addApp("org.u.Unused", QStringLiteral("Unused"));
    addItem(ItemType::text, "a", m_now, false, zed);
    addItem(ItemType::text, "b", m_now, true, zed);
    addItem(ItemType::image, "c", m_now, false, big);
    ClipboardItemEntity *d = addItem(ItemType::link, "d", m_now, false, nameless);
    // A year old and still counted: the index covers the whole history, and the cutoff date
    // belongs to the page model.
    addItem(ItemType::link, "e", m_now.addYears(-1), false);
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    QCOMPARE(index.count(), 5);
    QCOMPARE(index.bookmarkedCount(), 1);
    QCOMPARE(index.itemCount(ItemType::text), 2);
    QCOMPARE(index.itemCount(ItemType::link), 2);
    QCOMPARE(index.itemCount(ItemType::file), 0);
    QCOMPARE(index.filterItemCount(ClipboardFilter::app("org.z.Zed")), 2);
    const auto items = index.items();
    for (const ClipboardFilter &filter : { ClipboardFilter::allItems(),
             ClipboardFilter::bookmarked(), ClipboardFilter::type(ItemType::text),
             ClipboardFilter::type(ItemType::link), ClipboardFilter::type(ItemType::image),
             ClipboardFilter::app("org.z.Zed"), ClipboardFilter::app("org.u.Unused") })
        QCOMPARE(index.clearableCount(filter), filter.clearableItems(items).size());
    // "a" and "b" are texts, but "b" is bookmarked and so not clearable, which leaves one.
    QCOMPARE(index.clearableCountForId("type-text"), 1);
    // No name first, then by code point: capitals before small letters.
    QCOMPARE(index.filterableApps(), (QList<SourceAppInfoEntity *> { nameless, big, zed }));

    QSignalSpy counts(&index, &ClipboardHistoryIndex::countsChanged);
    QSignalSpy apps(&index, &ClipboardHistoryIndex::filterableAppsChanged);
    // The index follows the setter at once, with no flush() or save: bookmarks go from 1 to 2, and
    // of the links "d" and "e" only "e" stays clearable.
    d->setIsBookmarked(true);
    QCOMPARE(index.bookmarkedCount(), 2);
    QCOMPARE(index.clearableCount(ClipboardFilter::type(ItemType::link)), 1);
    // The number of signals for one edit is left open; what matters is that listeners hear of it.
    QVERIFY(counts.count() >= 1);
    context().remove(d);
    QVERIFY(!context().save());
    // "d" was the only entry of the nameless app, so that app leaves the list with it. The
    // bookmark change before it did not touch the list, hence one signal in all.
    QCOMPARE(index.filterableApps(), (QList<SourceAppInfoEntity *> { big, zed }));
    QCOMPARE(apps.count(), 1);
    QCOMPARE(index.bookmarkedCount(), 1);
}

void PageModelTest::indexIsSharedPerContext()
{
    makeModel();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    // Compares addresses: a second request for the same context has to return the same object, not
    // an equal one.
    QCOMPARE(&ClipboardHistoryIndex::forContext(context()), &index);
    QCOMPARE(m_model->historyIndex(), &index);
    ClipboardPageModel second;
    auto otherVm = makeViewModel();
    second.setViewModel(otherVm.get());
    // A second page with its own view model still uses the same index, so the entries are not
    // indexed once per page.
    QCOMPARE(second.historyIndex(), &index);
}

void PageModelTest::searchStaysRightAfterManyDeletionsAndEdits()
{
    // Long texts, so that deleting most of them leaves enough stale text
    // behind for the index to compact it.
    QList<ClipboardItemEntity *> items;
    // Odd entries carry 3,000 characters of Japanese filler and even ones 6,000 of Latin, so both
    // scripts are present in what is removed and in what remains.
    for (int i = 0; i < 300; ++i) {
        auto *item = new ClipboardItemEntity(ItemType::text);
        const QString filler
            = (i % 2 ? QStringLiteral("東京タワー ") : QStringLiteral("lorem ipsum "))
                  .repeated(500);
        item->setTextContent(QStringLiteral("tag%1 ").arg(i) + filler);
        item->setTimestamp(m_now.addSecs(-i));
        context().insert(item);
        items.append(item);
    }
    QVERIFY(!context().save());
    makeModel();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    // Compares the page with filterSnapshot() for one query. The list is read from the index again
    // on each call, because the entries change between calls.
    auto check = [&](const QString &query) {
        m_vm->setSearchText(query);
        m_model->flush();
        const auto expected
            = filterSnapshot(index.items(), ClipboardFilter(), 100, query, std::nullopt);
        QCOMPARE(m_model->items(), expected.items);
        QCOMPARE(m_model->totalCount(), expected.totalCount);
    };
    // Leaves entries 250 to 299.
    for (int i = 0; i < 250; ++i)
        context().remove(items.at(i));
    QVERIFY(!context().save());
    // "tag27" itself is among the removed, so the ten entries tag270 to tag279 must be found and
    // no leftover of the old text.
    check(QStringLiteral("tag27"));
    check(QStringLiteral("tag29 タワー"));
    check(QStringLiteral("ipsum"));
    items.at(260)->setTextContent(QStringLiteral("rewritten 東京"));
    items.at(261)->setTextContent(QStringLiteral("rewritten too"));
    check(QStringLiteral("rewritten"));
    // Entry 260 was rewritten without its tag, so its former text must no longer match.
    check(QStringLiteral("tag260"));
    check(QStringLiteral("東京"));
    QCOMPARE(m_model->totalCount(), 25); // odd entries of 250..299, 260 in, 261 out
}

void PageModelTest::rollbackBringsBackAndTakesAway()
{
    const auto items = addEntries(3);
    makeModel();
    // Three unsaved changes of different kinds, an insertion, a removal and an edit, all show in
    // the page before the rollback undoes them together.
    auto *pending = new ClipboardItemEntity(ItemType::text);
    pending->setTextContent(QStringLiteral("pending"));
    pending->setTimestamp(m_now.addSecs(5));
    context().insert(pending);
    context().remove(items.at(1));
    items.at(2)->setTextContent(QStringLiteral("edited"));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), (QStringList { "pending", "e0", "edited" }));
    context().rollback();
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), (QStringList { "e0", "e1", "e2" }));
    // The rows alone would not show whether the search text was taken back as well; a search for
    // the undone word does.
    m_vm->setSearchText(QStringLiteral("edited"));
    m_model->flush();
    QCOMPARE(m_model->count(), 0);
    QCOMPARE(ClipboardHistoryIndex::forContext(context()).count(), 3);
}

// Removals only mark their entries until the order is next read: insertions,
// moves and further removals in between keep the order and the counts right.
void PageModelTest::removalsBetweenOtherChanges()
{
    const auto items = addEntries(8);
    makeModel();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    context().remove(items.at(1));
    context().remove(items.at(3));
    // The count is right straight after the removals, although the two entries are so far only
    // marked.
    QCOMPARE(index.count(), 6);
    auto *newest = new ClipboardItemEntity(ItemType::text);
    newest->setTextContent(QStringLiteral("n0"));
    newest->setTimestamp(m_now.addSecs(30));
    context().insert(newest);
    context().remove(items.at(5));
    auto *oldest = new ClipboardItemEntity(ItemType::text);
    oldest->setTextContent(QStringLiteral("n1"));
    oldest->setTimestamp(m_now.addDays(-1));
    context().insert(oldest);
    // Moves "e6" to the top while removals are still waiting, so its new place has to be found
    // among marked entries.
    items.at(6)->setTimestamp(m_now.addSecs(60));
    context().remove(items.at(0));
    QVERIFY(!context().save());
    QCOMPARE(index.count(), 6);
    QStringList texts;
    // First reading of the order after the changes. Of the ten entries, e0, e1, e3 and e5 are
    // gone; "e6" at +60 s comes before "n0" at +30 s, and "n1", a day old, comes last.
    for (const ClipboardItemEntity *item : index.items())
        texts.append(item->textContent().value_or(QString()));
    QCOMPARE(texts, (QStringList { "e6", "n0", "e2", "e4", "e7", "n1" }));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), texts);
    m_vm->setSearchText(QStringLiteral("n"));
    m_model->flush();
    QCOMPARE(rowTexts(*m_model), (QStringList { "n0", "n1" }));
}

namespace {

// Long enough to be folded on a worker thread.
QString longText(const QString &word)
{
    // Some 29,000 characters, with the word about 21,000 in, so it cannot be found from the start
    // of the text alone. The accented tail lets a search for "unicode" match once accents are
    // folded away.
    return QStringLiteral("한국어 문서 ").repeated(3000) + word
        + QStringLiteral(" Ünïcödé").repeated(1000);
}

} // namespace

// A long text is listed and counted at once, found by a search once folded;
// a fold made stale by an edit or a removal is dropped.
void PageModelTest::longTextsFoundOnceFolded()
{
    addEntries(2);
    makeModel();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    // The search is set before the entry exists, so the entry has to appear by itself when its
    // fold arrives, with no further input.
    m_vm->setSearchText(QStringLiteral("needle unicode"));
    auto *item = addItem(ItemType::text, longText(QStringLiteral("NEEDLE")), m_now.addSecs(10));
    QCOMPARE(index.count(), 3);
    QTRY_COMPARE(m_model->count(), 1);
    QCOMPARE(m_model->items().first(), item);

    // Rewritten twice while folding: only the last text counts.
    item->setTextContent(longText(QStringLiteral("first")));
    item->setTextContent(longText(QStringLiteral("second")));
    m_vm->setSearchText(QStringLiteral("second"));
    // Waits until no fold is outstanding. Checking earlier could pass merely because a stale
    // result had not arrived yet.
    QTRY_VERIFY(!index.isFolding());
    m_model->flush();
    QCOMPARE(m_model->count(), 1);
    // Neither the text of the first copy nor the rewrite in between may be found, whichever order
    // the folds finished in.
    for (const QString &gone : { QStringLiteral("needle"), QStringLiteral("first") }) {
        m_vm->setSearchText(gone);
        m_model->flush();
        QCOMPARE(m_model->count(), 0);
    }

    // Removed while folding; the place it leaves in the index is taken by
    // the next entry, which the stale fold must not reach.
    item->setTextContent(longText(QStringLiteral("stale")));
    context().remove(item);
    QVERIFY(!context().save());
    m_model->flush();
    auto *next = addItem(ItemType::text, QStringLiteral("short third"), m_now.addSecs(20));
    QTRY_VERIFY(!index.isFolding());
    m_vm->setSearchText(QStringLiteral("stale"));
    m_model->flush();
    QCOMPARE(m_model->count(), 0);
    m_vm->setSearchText(QStringLiteral("third"));
    m_model->flush();
    QCOMPARE(m_model->items(), (QList<ClipboardItemEntity *> { next }));
    // "e0", "e1" and the new short entry; the removed long one no longer counts.
    QCOMPARE(index.count(), 3);
}

void PageModelTest::longTextsAtBuildAreFoldedAfterIt()
{
    addEntries(3);
    auto *item = addItem(ItemType::text, longText(QStringLiteral("needle")), m_now.addSecs(-90));
    makeModel();
    ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(context());
    // The long entry is counted and has its place in the order without waiting for its fold; only
    // the search below has to wait.
    QCOMPARE(index.count(), 4);
    QCOMPARE(index.items().at(2), item); // between e1 and e2
    m_vm->setSearchText(QStringLiteral("NEEDLE"));
    QTRY_COMPARE(m_model->count(), 1);
    QCOMPARE(m_model->items().first(), item);
}

// Over a history read from its store file, the page holds the entries it
// lists and no others stay in memory: loading more grows it with the rows,
// a search or a new filter brings it back to what is listed.
void PageModelTest::pagingAndSearchingKeepOnlyListedEntriesLoaded()
{
    // init() has already set up a browser. It is taken down so that another can be set up over the
    // store file, and cleanup() takes down that one.
    tearDownBrowser();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        // The container lives only in this block: once it is gone, its entries are too, and the
        // browser has to read them from the file.
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(container);
        for (int i = 0; i < 600; ++i) {
            // Each third entry is a link, which gives 200 links and 400 texts.
            auto *item = new ClipboardItemEntity(i % 3 ? ItemType::text : ItemType::link);
            item->setTextContent(QStringLiteral("e%1").arg(i));
            item->setTimestamp(m_now.addSecs(-60 * i));
            (*container)->mainContext().insert(item);
        }
        QVERIFY(!(*container)->mainContext().save());
    }
    setUpBrowser(path);
    makeModel();
    // flush() computes the page, and sending the posted events carries out work put off to the
    // event loop, so the count of loaded objects is read after both.
    const auto settle = [this] {
        m_model->flush();
        QCoreApplication::sendPostedEvents();
    };
    settle();
    QCOMPARE(m_model->count(), 100);
    QCOMPARE(context().loadedObjectCount(), 100);
    // A QPointer turns null when its object is destroyed, so this list shows later which entries
    // of the first page were released.
    const QList<QPointer<ClipboardItemEntity>> firstPage(
        m_model->items().cbegin(), m_model->items().cend());

    // Two requests without a flush in between add up: the limit goes from 100 to 300.
    m_vm->loadMore(m_model->totalCount());
    m_vm->loadMore(m_model->totalCount());
    settle();
    QCOMPARE(m_model->count(), 300);
    QCOMPARE(context().loadedObjectCount(), 300);

    // The rows follow from texts e0 to e599. "e1" matches 1, 10-19 and 100-199, which is 111, cut
    // to a page of 100. "e12" matches 12 and 120-129, so 11. The last step counts multiples of 3:
    // e3, four from 30 to 39 and 34 from 300 to 399, so 39.
    const struct
    {
        const char *search;
        std::optional<ItemType> type;
        int rows;
    } steps[] = { { "e1", {}, 100 }, { "e12", {}, 11 }, { "e59", {}, 11 },
        { "", ItemType::link, 100 }, { "e3", ItemType::link, 39 } };
    for (const auto &step : steps) {
        m_vm->setSearchText(QString::fromLatin1(step.search));
        m_vm->setSelectedFilter(
            step.type ? ClipboardFilter::type(*step.type) : ClipboardFilter::allItems());
        settle();
        QCOMPARE(m_model->count(), step.rows);
        // Had the 300 entries of the earlier paging stayed in memory, this count would be higher
        // than the rows listed.
        QCOMPARE(context().loadedObjectCount(), qint64(step.rows));
        // Every listed row is alive and readable.
        for (ClipboardItemEntity *item : m_model->items())
            QVERIFY(item->textContent()->startsWith(QLatin1String(step.search)));
    }
    // The first page's entries that are not listed now were released: a
    // pointer to one reads null.
    const QStringList listed = m_model->itemIds();
    // For a null pointer both sides are false, so what this checks is that an entry still alive is
    // listed. After the last step those are e3, e30, e33, e36 and e39.
    for (const auto &item : firstPage)
        QCOMPARE(bool(item), item && listed.contains(item->id().toString(QUuid::WithoutBraces)));
    // Needed because the loop above would also pass if nothing had been released and everything
    // were listed.
    QVERIFY(
        std::any_of(firstPage.cbegin(), firstPage.cend(), [](const auto &item) { return !item; }));

    // Copy-back of an entry read again by id: the same object while listed.
    ClipboardItemEntity *listedEntry = m_model->itemAt(0);
    QCOMPARE(m_service->fetchItem(listedEntry->id(), context()), listedEntry);
}

// A word past the start of a long stored text: the page says its search is
// pending (not "no results") until the rest has been searched, then lists
// the entry.
void PageModelTest::searchIsPendingWhileALongTextIsSearched()
{
    tearDownBrowser();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(container);
        auto *item = new ClipboardItemEntity(ItemType::text);
        // 240,000 characters come before the word, far past the start of the text.
        item->setTextContent(
            QStringLiteral("lorem ipsum ").repeated(20'000) + QStringLiteral("Schlusswort"));
        item->setTimestamp(m_now);
        (*container)->mainContext().insert(item);
        QVERIFY(!(*container)->mainContext().save());
    }
    setUpBrowser(path);
    makeModel();
    // Waits for the index to be ready first, so that the pending state seen below comes from this
    // search.
    QTRY_VERIFY(ClipboardHistoryIndex::forContext(context()).isReady());
    QSignalSpy pendingChanged(m_model.get(), &ClipboardPageModel::isSearchPendingChanged);

    m_vm->setSearchText(QStringLiteral("schlusswort"));
    m_model->flush();
    QVERIFY(m_model->isSearching());
    // An empty page and a pending search hold together here; the pair is what lets a view tell
    // "still searching" from "no results".
    QCOMPARE(m_model->count(), 0);
    QVERIFY(m_model->isSearchPending());
    QCOMPARE(pendingChanged.count(), 1);
    QTRY_COMPARE(m_model->count(), 1);
    QVERIFY(!m_model->isSearchPending());
    // One signal when the search became pending and one when it ended, with none in between.
    QCOMPARE(pendingChanged.count(), 2);

    // This word stands at the very start of the text, so the entry is listed at once and the
    // search is not pending.
    m_vm->setSearchText(QStringLiteral("ipsum"));
    m_model->flush();
    QCOMPARE(m_model->count(), 1);
    QVERIFY(!m_model->isSearchPending());
}

// Provides main(), which finds the tests through the class's declared slots. The test defined
// below it therefore runs like the others.
QTEST_MAIN(PageModelTest)
// A long text's row shows the start of it (the entry's preview); the whole
// text is not what the row reads.
void PageModelTest::longTextRowShowsItsPreview()
{
    // 650,000 characters and a closing word, so the row's text can equal the preview only if it
    // was cut.
    const QString text = QStringLiteral("line of text ").repeated(50'000) + QStringLiteral("end");
    addItem(ItemType::text, text, m_now);
    addItem(ItemType::text, QStringLiteral("short"), m_now.addSecs(-5));
    // Lets the event loop turn once, so that events posted while adding the entries are handled
    // before the model is built.
    QTest::qWait(0);
    makeModel();
    QCOMPARE(m_model->count(), 2);
    QCOMPARE(m_model->data(m_model->index(0), ClipboardPageModel::TextContentRole).toString(),
        text.left(ClipboardItemEntity::kTextPreviewLength));
    // A text shorter than the preview length is shown whole.
    QCOMPARE(m_model->data(m_model->index(1), ClipboardPageModel::TextContentRole).toString(),
        QStringLiteral("short"));
}

#include "tst_pagemodel.moc"
