// The history view model's state rules: which assignment notifies, the
// resets that follow a search, filter or selection change, paging, the
// application icon cache and the default deletions.
#include "ClipboardBrowserFixture.h"
#include "ClipboardViewModel.h"
#include "TestImages.h"

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// Every notification of a view model, counted per property.
struct Spies
{
    // A QSignalSpy records from its construction on, so a test builds its Spies after the
    // assignments that set up the scene. Signals sent during that setup are then missing from the
    // counts.
    explicit Spies(ClipboardViewModel &vm)
        : filter(&vm, &ClipboardViewModel::selectedFilterChanged)
        , search(&vm, &ClipboardViewModel::searchTextChanged)
        , loaded(&vm, &ClipboardViewModel::loadedItemCountChanged)
        , selected(&vm, &ClipboardViewModel::selectedItemIdChanged)
        , focused(&vm, &ClipboardViewModel::focusedActionIndexChanged)
        , feedback(&vm, &ClipboardViewModel::copyFeedbackItemIdChanged)
        , icons(&vm, &ClipboardViewModel::appIconCacheChanged)
    {
    }
    // The tests compare this list by position: filter, search, loaded, selected, focused,
    // feedback, icons. A spy inserted anywhere but at the end shifts the expected lists below, and
    // any addition changes their length of seven. The casts are there because a braced list of int
    // refuses a narrowing conversion from a wider count type.
    QList<int> counts() const
    {
        return { int(filter.count()), int(search.count()), int(loaded.count()),
            int(selected.count()), int(focused.count()), int(feedback.count()),
            int(icons.count()) };
    }
    QSignalSpy filter, search, loaded, selected, focused, feedback, icons;
};

// Encodes a solid 4 by 4 image in memory, so that the icon test has bytes that really decode and
// needs no file on disk.
QByteArray pngBytes()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class ViewModelTest : public QObject, public ClipboardBrowserFixture
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init and cleanup around each test function and again around each data row, so
    // no row sees another's entries. The view models here are locals of the test functions and are
    // therefore destroyed before tearDownBrowser runs.
    void init() { setUpBrowser(); }
    void cleanup() { tearDownBrowser(); }

    void initialState();
    void equalAssignmentsDoNotNotify();
    void searchTextChangeResetsPageAndSelection();
    void equalSearchTextKeepsEverything();
    void sameFilterAgainResetsWithoutNotifyingFilter();
    void filterWithoutSelectionKeepsActionFocus();
    void selectionChangeClearsActionFocus_data();
    void selectionChangeClearsActionFocus();
    void qmlFormsOfIdsAndFocus();
    void loadMore_data();
    void loadMore();
    void appIconCache();
    void defaultDeleteOfMissingIdSucceeds();
    void defaultDeletesRunThePipeline();
};

void ViewModelTest::initialState()
{
    auto vm = makeViewModel(QStringLiteral("handed in"));
    QCOMPARE(vm->searchText(), QStringLiteral("handed in"));
    QCOMPARE(vm->loadedItemCount(), 100);
    QCOMPARE(vm->pageSize(), 100);
    QCOMPARE(vm->selectedFilter(), ClipboardFilter::allItems());
    QCOMPARE(vm->selectedItemId(), std::nullopt);
    QCOMPARE(vm->focusedActionIndex(), std::nullopt);
    QCOMPARE(vm->copyFeedbackItemId(), std::nullopt);
    QVERIFY(vm->appIconCache().isEmpty());
    // Both accessors return a callable, and the check is that it is set without anyone having
    // assigned one. The two deletion tests at the end call these defaults directly.
    QVERIFY(vm->performDeleteItemAndAssets());
    QVERIFY(vm->performDeleteItemsAndAssets());
}

void ViewModelTest::equalAssignmentsDoNotNotify()
{
    auto vm = makeViewModel();
    const QUuid id = QUuid::createUuid();
    vm->setSelectedItemId(id);
    vm->setFocusedActionIndex(2);
    vm->setCopyFeedbackItemId(id);
    vm->setLoadedItemCount(300);
    // Created only after the four first assignments, which did change something. From here on the
    // same values are assigned again, so each count has to stay at zero.
    Spies spies(*vm);
    vm->setSelectedItemId(id);
    vm->setFocusedActionIndex(2);
    vm->setCopyFeedbackItemId(id);
    vm->setLoadedItemCount(300);
    // A null string equals the search text of a model made without one. Were it treated as a
    // change, the page and the selection set above would be reset and several counts would rise.
    vm->setSearchText(QString());
    QCOMPARE(spies.counts(), QList<int>(7, 0));
    vm->setFocusedActionIndex(3);
    vm->setCopyFeedbackItemId(std::nullopt);
    // Position four is the action focus and position five the copy feedback, counted from zero.
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    QCOMPARE(spies.counts(), (QList<int> { 0, 0, 0, 0, 1, 1, 0 }));
    QCOMPARE(vm->selectedItemId(), id); // focus and feedback reset nothing else
    QCOMPARE(vm->loadedItemCount(), 300);
}

void ViewModelTest::searchTextChangeResetsPageAndSelection()
{
    auto vm = makeViewModel();
    vm->setLoadedItemCount(300);
    vm->setSelectedItemId(QUuid::createUuid());
    vm->setFocusedActionIndex(1);
    Spies spies(*vm);
    vm->setSearchText(QStringLiteral("a"));
    // One assignment notifies four properties once each: the text, the page going from 300 back to
    // 100, the selection and the action focus. The filter, the feedback and the icons stay silent.
    QCOMPARE(spies.counts(), (QList<int> { 0, 1, 1, 1, 1, 0, 0 }));
    QCOMPARE(vm->loadedItemCount(), 100);
    QCOMPARE(vm->selectedItemId(), std::nullopt);
    QCOMPARE(vm->focusedActionIndex(), std::nullopt);

    // Already at one page with nothing selected: only the text notifies.
    vm->setSearchText(QStringLiteral("ab"));
    // The spies are not cleared in between, so these are running totals. The text goes from 1 to
    // 2, while the three resets stay at 1 because their values were already the defaults.
    QCOMPARE(spies.counts(), (QList<int> { 0, 2, 1, 1, 1, 0, 0 }));
}

// Search text and filter differ here: assigning an equal search text does nothing at all, whereas
// assigning an equal filter still resets the page and the selection, as the next test shows.
void ViewModelTest::equalSearchTextKeepsEverything()
{
    auto vm = makeViewModel(QStringLiteral("same"));
    const QUuid id = QUuid::createUuid();
    vm->setLoadedItemCount(200);
    vm->setSelectedItemId(id);
    vm->setFocusedActionIndex(0);
    Spies spies(*vm);
    vm->setSearchText(QStringLiteral("same"));
    QCOMPARE(spies.counts(), QList<int>(7, 0));
    QCOMPARE(vm->loadedItemCount(), 200);
    QCOMPARE(vm->selectedItemId(), id);
    QCOMPARE(vm->focusedActionIndex(), 0);
}

void ViewModelTest::sameFilterAgainResetsWithoutNotifyingFilter()
{
    auto vm = makeViewModel();
    vm->setSelectedFilter(ClipboardFilter::app(QStringLiteral("org.example.App")));
    // The page, selection and focus have to be set after the filter, since assigning a filter
    // resets them.
    vm->setLoadedItemCount(400);
    vm->setSelectedItemId(QUuid::createUuid());
    vm->setFocusedActionIndex(2);
    vm->setCopyFeedbackItemId(QUuid::createUuid());
    Spies spies(*vm);
    vm->setSelectedFilter(ClipboardFilter::app(QStringLiteral("org.example.App")));
    // The leading zero is the filter itself, which did not change. The page going from 400 to 100,
    // the lost selection and the lost focus notify once each.
    QCOMPARE(spies.counts(), (QList<int> { 0, 0, 1, 1, 1, 0, 0 }));
    QCOMPARE(vm->loadedItemCount(), 100);
    QCOMPARE(vm->selectedItemId(), std::nullopt);
    QCOMPARE(vm->focusedActionIndex(), std::nullopt);
    QVERIFY(vm->copyFeedbackItemId()); // left alone

    vm->setSelectedFilterId(QStringLiteral("type-image"));
    QCOMPARE(spies.filter.count(), 1);
    QCOMPARE(vm->selectedFilter(), ClipboardFilter::type(ItemType::image));
    QCOMPARE(vm->selectedFilterId(), QStringLiteral("type-image"));
    // An id that names no filter is ignored: the image filter set just before stays selected
    // instead of falling back to the one for every entry.
    vm->setSelectedFilterId(QStringLiteral("nonsense"));
    QCOMPARE(vm->selectedFilter(), ClipboardFilter::type(ItemType::image));
}

// The action focus is cleared as a consequence of the selection changing, not by the filter
// itself. With nothing selected there is no such change, so the focus stays at 1 and only the
// filter notifies.
void ViewModelTest::filterWithoutSelectionKeepsActionFocus()
{
    auto vm = makeViewModel();
    vm->setFocusedActionIndex(1);
    Spies spies(*vm);
    vm->setSelectedFilter(ClipboardFilter::bookmarked());
    QCOMPARE(vm->focusedActionIndex(), 1);
    QCOMPARE(spies.counts(), (QList<int> { 1, 0, 0, 0, 0, 0, 0 }));
}

void ViewModelTest::selectionChangeClearsActionFocus_data()
{
    QTest::addColumn<bool>("sameId");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("focusKept");
    QTest::newRow("same entry") << true << false << true;
    QTest::newRow("another entry") << false << false << false;
    // With clear set, the test assigns no id at all, so the value of sameId only serves the
    // expected notification count: not the same entry means one selection change.
    QTest::newRow("cleared") << false << true << false;
}

void ViewModelTest::selectionChangeClearsActionFocus()
{
    QFETCH(bool, sameId);
    QFETCH(bool, clear);
    QFETCH(bool, focusKept);
    auto vm = makeViewModel();
    const QUuid id = QUuid::createUuid();
    vm->setSelectedItemId(id);
    vm->setFocusedActionIndex(3);
    Spies spies(*vm);
    // The branches are nullopt, the id already selected, or a fresh one. Wrapping the id in an
    // optional gives both sides of the conditional a common type.
    vm->setSelectedItemId(clear ? std::nullopt : std::optional(sameId ? id : QUuid::createUuid()));
    QCOMPARE(vm->focusedActionIndex().has_value(), focusKept);
    QCOMPARE(spies.selected.count(), sameId ? 0 : 1);
    QCOMPARE(spies.focused.count(), focusKept ? 0 : 1);
}

void ViewModelTest::qmlFormsOfIdsAndFocus()
{
    auto vm = makeViewModel();
    const QUuid id = QUuid::createUuid();
    // setProperty returns false when the class declares no property of that name, so this also
    // guards the name that QML uses. Ids cross over as text without braces.
    QVERIFY(vm->setProperty("selectedItemId", id.toString(QUuid::WithoutBraces)));
    QCOMPARE(vm->selectedItemId(), id);
    QCOMPARE(vm->property("selectedItemId").toString(), id.toString(QUuid::WithoutBraces));
    vm->setProperty("focusedActionIndex", 2);
    QCOMPARE(vm->focusedActionIndex(), 2);
    // QML has no optional, so -1 stands for no focused action, and an empty string further down
    // stands for no selected entry. Both must arrive in C++ as nullopt.
    vm->setProperty("focusedActionIndex", -1);
    QCOMPARE(vm->focusedActionIndex(), std::nullopt);
    vm->setProperty("selectedItemId", QString());
    QCOMPARE(vm->selectedItemId(), std::nullopt);
    vm->setProperty("selectedFilterId", QStringLiteral("bookmarked"));
    QCOMPARE(
        vm->property("selectedFilter").value<ClipboardFilter>(), ClipboardFilter::bookmarked());
}

void ViewModelTest::loadMore_data()
{
    QTest::addColumn<int>("loaded");
    QTest::addColumn<QList<int>>("totals");
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("notifications");
    // With 100 loaded and 250 matches, the first call gives 200, the second would give 300 but
    // stops at 250, and the third changes nothing. That makes two notifications for three calls.
    QTest::newRow("grows by a page up to the matches")
        << 100 << QList<int> { 250, 250, 250 } << QList<int> { 200, 250, 250 } << 2;
    // A total below one page, or below what is loaded, never shrinks it.
    QTest::newRow("few matches") << 100 << QList<int> { 30 } << QList<int> { 100 } << 0;
    QTest::newRow("total fell") << 300 << QList<int> { 120 } << QList<int> { 300 } << 0;
    // One page is the floor: starting from 10 with a total of 5, the count rises to 100, which is
    // a change and notifies once.
    QTest::newRow("below a page") << 10 << QList<int> { 5 } << QList<int> { 100 } << 1;
    QTest::newRow("zero total") << 100 << QList<int> { 0 } << QList<int> { 100 } << 0;
}

void ViewModelTest::loadMore()
{
    QFETCH(int, loaded);
    QFETCH(QList<int>, totals);
    QFETCH(QList<int>, expected);
    QFETCH(int, notifications);
    auto vm = makeViewModel();
    vm->setLoadedItemCount(loaded);
    // The spy starts after the initial count is set, so only changes made by loadMore are counted.
    QSignalSpy spy(vm.get(), &ClipboardViewModel::loadedItemCountChanged);
    for (int i = 0; i < totals.size(); ++i) {
        vm->loadMore(totals.at(i));
        QCOMPARE(vm->loadedItemCount(), expected.at(i));
    }
    QCOMPARE(spy.count(), notifications);
}

void ViewModelTest::appIconCache()
{
    auto vm = makeViewModel();
    QSignalSpy spy(vm.get(), &ClipboardViewModel::appIconCacheChanged);
    SourceAppInfoEntity none(QStringLiteral("org.example.None"), QStringLiteral("None"),
        std::nullopt, QDateTime::currentDateTime());
    SourceAppInfoEntity broken(QStringLiteral("org.example.Broken"), QStringLiteral("Broken"),
        QByteArray("not an image"), QDateTime::currentDateTime());
    // Asking twice shows that a missing or undecodable icon fails the same way again. Neither
    // attempt leaves an entry in the cache or notifies.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(vm->appIcon(none), std::nullopt);
        QCOMPARE(vm->appIcon(broken), std::nullopt);
    }
    QVERIFY(vm->appIconCache().isEmpty());
    QCOMPARE(spy.count(), 0);

    SourceAppInfoEntity app(QStringLiteral("org.example.Icon"), QStringLiteral("Icon"), pngBytes(),
        QDateTime::currentDateTime());
    const auto first = vm->appIcon(app);
    QVERIFY(first && !first->isNull());
    QCOMPARE(spy.count(), 1);
    // A later change of the stored icon is not picked up: the cached image
    // comes back, not a new decoding.
    app.setIconData(QByteArray("garbage"));
    const auto second = vm->appIcon(app);
    QVERIFY(second);
    // A QImage or QPixmap keeps its cache key while copies share the same data, and a new decoding
    // would get another key. Equal keys therefore prove that the stored image came back.
    QCOMPARE(second->cacheKey(), first->cacheKey());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(vm->appIconCache().size(), 1);
}

void ViewModelTest::defaultDeleteOfMissingIdSucceeds()
{
    auto vm = makeViewModel();
    addItem(ItemType::text, QStringLiteral("stays"));
    // The first pair of parentheses fetches the callable, the second runs it. The random id
    // matches no entry, so the result reports 1 requested and 0 deleted but still counts as
    // persisted.
    const ClipboardDeletionResult result
        = vm->performDeleteItemAndAssets()(QUuid::createUuid(), context());
    QCOMPARE(result.requestedItemCount, 1);
    QCOMPARE(result.deletedItemCount, 0);
    QCOMPARE(result.deletedImageFileCount, 0);
    QVERIFY(result.failedImagePaths.isEmpty());
    QVERIFY(result.didPersist);
    QCOMPARE(result.persistenceErrorDescription, std::nullopt);
    QCOMPARE(*context().fetchCount(FetchDescriptor<ClipboardItemEntity>()), 1);
}

void ViewModelTest::defaultDeletesRunThePipeline()
{
    auto vm = makeViewModel();
    ClipboardItemEntity *one = addItem(ItemType::text, QStringLiteral("one"));
    ClipboardItemEntity *two = addItem(ItemType::text, QStringLiteral("two"));
    ClipboardItemEntity *three = addItem(ItemType::text, QStringLiteral("three"));
    const auto single = vm->performDeleteItemAndAssets()(one->id(), context());
    QCOMPARE(single.requestedItemCount, 1);
    QCOMPARE(single.deletedItemCount, 1);
    QVERIFY(single.didPersist);
    // The plural form takes entries rather than ids. The first entry is already deleted at this
    // point, so its pointer must not be used again.
    const auto several = vm->performDeleteItemsAndAssets()({ two, three }, context());
    QCOMPARE(several.deletedItemCount, 2);
    QCOMPARE(*context().fetchCount(FetchDescriptor<ClipboardItemEntity>()), 0);

    // A failed save is reported, not hidden.
    ClipboardItemEntity *four = addItem(ItemType::text, QStringLiteral("four"));
    // The failure is armed after the entry has been added, so that it hits the save made by the
    // deletion. The result must then report 0 deleted entries, although the entry was found.
    context().failNextForTesting(ModelContext::Operation::Save,
        StoreError { StoreError::Code::Injected, QStringLiteral("disk full") });
    const auto failed = vm->performDeleteItemAndAssets()(four->id(), context());
    QVERIFY(!failed.didPersist);
    QCOMPARE(failed.deletedItemCount, 0);
}

QTEST_MAIN(ViewModelTest)
#include "tst_viewmodel.moc"
