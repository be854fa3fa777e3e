// The history windows' handlers over an in-memory store and a fake
// clipboard: copying back, bookmarks within the limit and failed saves,
// deleting with the selection moving on, a failed deletion, clearing one
// filter's history, the alert states that suspend the keys, the order of
// the sidebar's applications and the shared layout choice.
#include "../browser/ClipboardBrowserFixture.h"

#include "BookmarkPolicy.h"
#include "ClipboardItemAction.h"
#include "ClipboardPageModel.h"
#include "ExpandedViewLayoutSetting.h"
#include "FakeWorkspace.h"
#include "HistoryWindowController.h"
#include "Localization.h"
#include "UserDefaults.h"

#include <QSignalSpy>
#include <QtTest>

namespace {
// Given to failNextForTesting to make the context's next save fail. Its text turns up in the
// critical log line of a failed deletion, while the alerts show a localized message instead.
const StoreError diskFull { StoreError::Code::Injected, QStringLiteral("disk full") };
using Type = ClipboardItemEntity::ItemType;
}

// Every test function gets its own view model, page and controller from init, so no selection or
// open alert carries over to the next one. The tests call the controller directly, without a
// window, and judge the outcome by the view model, the page, the fake clipboard and the stored
// entries.
class HistoryWindowControllerTest : public QObject, public ClipboardBrowserFixture
{
    Q_OBJECT

    std::unique_ptr<ClipboardViewModel> m_vm;
    std::unique_ptr<ClipboardPageModel> m_page;
    std::unique_ptr<HistoryWindowController> m_controller;

    // The controller takes ids as strings in the view model's own form, while the view model's
    // selection is set with the QUuid itself.
    QString idOf(const ClipboardItemEntity *item) const
    {
        return ClipboardViewModel::idString(item->id());
    }

    // Makes the page take in pending changes before it returns, so its count can be checked on the
    // next line without waiting. Tests call it between adding an entry and acting on it, because
    // an entry that is not on the page cannot be copied.
    void settle() { m_page->flush(); }

private Q_SLOTS:
    void init()
    {
        setUpBrowser();
        m_vm = makeViewModel();
        m_page = std::make_unique<ClipboardPageModel>();
        m_page->setViewModel(m_vm.get());
        m_controller = std::make_unique<HistoryWindowController>();
        m_controller->setViewModel(m_vm.get());
        m_controller->setPageModel(m_page.get());
        m_controller->setPasteboard(&m_pasteboard);
    }

    void cleanup()
    {
        // The controller and the page were given plain pointers to what was built before them, so
        // they go in the reverse order of init, and the view model goes before the fixture is torn
        // down.
        m_controller.reset();
        m_page.reset();
        m_vm.reset();
        // The layout setting is shared rather than owned by a test, so it has to be dropped by
        // hand for the next test to start with a fresh object.
        ExpandedViewLayoutSetting::resetSharedForTesting();
        tearDownBrowser();
    }

    // The two ways of copying differ: copyItemWithFeedback writes on a later turn of the event
    // loop and marks the entry in the view model, while copyItemForDetail writes before it
    // returns, reports success as a bool and leaves the mark alone.
    void copyByKeyboardWritesAndFlashes()
    {
        ClipboardItemEntity *item = addItem(Type::text, QStringLiteral("hello"));
        settle();
        m_controller->copyItemWithFeedback(idOf(item));
        QVERIFY(m_pasteboard.writes().isEmpty()); // on the next turn
        QTRY_COMPARE(m_pasteboard.writes().size(), 1);
        QCOMPARE(m_vm->copyFeedbackItemId(), item->id());

        // A row's own copy sets no view-model mark.
        m_vm->setCopyFeedbackItemId(std::nullopt);
        // The mark has just been cleared, so one found after this call could only come from it.
        // The writes go from 1 to 2 with no turn of the event loop in between.
        QVERIFY(m_controller->copyItemForDetail(idOf(item)));
        QCOMPARE(m_pasteboard.writes().size(), 2);
        QVERIFY(!m_vm->copyFeedbackItemId());
        // An id not on the page copies nothing.
        QVERIFY(
            !m_controller->copyItemForDetail(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }

    // Links and files have one action more than text and images, four against three. The type
    // travels as an int and is cast back in the test.
    void availableActionsByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("count");
        QTest::newRow("text") << int(Type::text) << 3;
        QTest::newRow("link") << int(Type::link) << 4;
        QTest::newRow("file") << int(Type::file) << 4;
        QTest::newRow("image") << int(Type::image) << 3;
    }
    void availableActionsByType()
    {
        QFETCH(int, type);
        QFETCH(int, count);
        ClipboardItemEntity *item = addItem(Type(type), QStringLiteral("x"));
        settle();
        const QVariantList actions = m_controller->availableActions(idOf(item));
        QCOMPARE(actions.size(), count);
        // The count says nothing of the order, so the place of Delete at the end is checked
        // separately.
        QCOMPARE(actions.last().toInt(), int(ClipboardItemAction::Delete));
        // A string that is no id gives an empty list.
        QVERIFY(m_controller->availableActions(QStringLiteral("nonsense")).isEmpty());
    }

    // The page lists the newest entry first, here c, b, a. Deleting b must select a, the next one
    // down, and not c above it.
    void deleteMovesTheSelectionToTheNextEntry()
    {
        ClipboardItemEntity *older
            = addItem(Type::text, QStringLiteral("a"), QDateTime::currentDateTime().addSecs(-20));
        ClipboardItemEntity *middle
            = addItem(Type::text, QStringLiteral("b"), QDateTime::currentDateTime().addSecs(-10));
        addItem(Type::text, QStringLiteral("c"));
        settle();
        const QUuid olderId = older->id();
        m_vm->setSelectedItemId(middle->id());

        // The delete action only puts up the confirmation, which suspends the keys; the deletion
        // itself waits for confirmDelete.
        m_controller->performAction(idOf(middle), int(ClipboardItemAction::Delete));
        QVERIFY(m_controller->isKeyboardNavigationSuspended());
        m_controller->confirmDelete();
        QVERIFY(m_controller->itemToDelete() == std::nullopt); // down before the deletion runs
        QVERIFY(!m_controller->isKeyboardNavigationSuspended());
        // The deletion runs on a later turn, so the selection is waited for, although the keys are
        // free already. Two of the three entries remain.
        QTRY_COMPARE(m_vm->selectedItemId(), std::optional<QUuid>(olderId));
        settle();
        QCOMPARE(m_page->count(), 2);
    }

    void failedDeleteShowsTheAlertAndKeepsTheSelection()
    {
        ClipboardItemEntity *item = addItem(Type::text, QStringLiteral("keep"));
        settle();
        m_vm->setSelectedItemId(item->id());
        m_controller->requestDelete(idOf(item));
        // The failure strikes the next save, whichever that is, so it is armed only after the
        // entry has been added and the deletion requested.
        context().failNextForTesting(ModelContext::Operation::Save, diskFull);
        // Has to be registered before the message is logged. Qt Test also fails the function if
        // the message never comes, so this checks the logging too.
        QTest::ignoreMessage(QtCriticalMsg, "Failed to persist deletions: disk full");
        m_controller->confirmDelete();
        QTRY_VERIFY(m_controller->showingDeleteFailureAlert());
        QCOMPARE(m_controller->deleteFailureMessage(),
            localizedText(QStringLiteral("alert_settings_delete_failed_message")));
        // The selection moves on only when the deletion succeeds; here it stays on the entry that
        // is still stored.
        QCOMPARE(m_vm->selectedItemId(), std::optional<QUuid>(item->id()));
        QVERIFY(m_controller->isKeyboardNavigationSuspended());
        m_controller->dismissDeleteFailureAlert();
        QVERIFY(!m_controller->isKeyboardNavigationSuspended());
        settle();
        QCOMPARE(m_page->count(), 1);
    }

    // With a limit of 1 and one entry bookmarked already, a second bookmark would make 2, so the
    // toggle is refused: the entry stays plain and the alert reports the policy's limit.
    void bookmarkLimitShowsTheAlert()
    {
        BookmarkPolicy::shared().setMaxCount(1);
        addItem(
            Type::text, QStringLiteral("marked"), QDateTime::currentDateTime().addSecs(-5), true);
        ClipboardItemEntity *item = addItem(Type::text, QStringLiteral("plain"));
        settle();
        m_controller->toggleBookmark(idOf(item));
        QVERIFY(m_controller->showingBookmarkLimitAlert());
        QCOMPARE(m_controller->bookmarkLimitCount(), int(BookmarkPolicy::shared().maxCount()));
        QVERIFY(!item->isBookmarked());
        QVERIFY(m_controller->isKeyboardNavigationSuspended());
    }

    // Bookmarking one entry and clearing all bookmarks treat a failed save alike: the change is
    // undone and the same failure alert goes up, before the call returns.
    void failedBookmarkSaveShowsTheFailureAlert()
    {
        ClipboardItemEntity *item = addItem(Type::text, QStringLiteral("plain"));
        settle();
        context().failNextForTesting(ModelContext::Operation::Save, diskFull);
        m_controller->toggleBookmark(idOf(item));
        QVERIFY(!item->isBookmarked()); // undone: the switch shows what is stored
        QVERIFY(m_controller->showingBookmarkFailureAlert());
        QCOMPARE(m_controller->bookmarkFailureMessage(),
            localizedText(QStringLiteral("alert_bookmark_save_failed_message")));
        QVERIFY(m_controller->isKeyboardNavigationSuspended());

        // The same for clearing every bookmark.
        m_controller->dismissBookmarkFailureAlert();
        // Goes straight to the view model to get a bookmark that can be cleared. The failure armed
        // above was used up by the first toggle, so this save succeeds.
        QVERIFY(!m_vm->toggleBookmark(item->id(), context()).isFailure());
        m_controller->requestClearAllBookmarks();
        QCOMPARE(m_controller->bookmarkedItemCount(), 1);
        context().failNextForTesting(ModelContext::Operation::Save, diskFull);
        m_controller->confirmClearAllBookmarks();
        // The confirmation goes down even though the save failed, leaving the failure alert as the
        // one to answer. The entry is still bookmarked because the clearing was undone.
        QVERIFY(!m_controller->showingClearBookmarksAlert());
        QVERIFY(m_controller->showingBookmarkFailureAlert());
        QVERIFY(item->isBookmarked());
    }

    // Without a browser the desktop refuses the address: the window says so
    // instead of staying silent, and the keys wait for the alert.
    void refusedLinkShowsTheOpenFailureAlert()
    {
        // Records the addresses handed to the desktop and accepts or refuses them as setOpens
        // says, so no browser is started.
        FakeWorkspace workspace;
        m_vm->setWorkspace(workspace);
        ClipboardItemEntity *link = addItem(Type::link, QStringLiteral("https://example.com/page"));
        ClipboardItemEntity *script = addItem(Type::link, QStringLiteral("javascript:alert(1)"));
        settle();
        m_controller->openItem(idOf(link));
        QCOMPARE(workspace.openedURLs().size(), 1);
        QVERIFY(!m_controller->showingOpenFailureAlert());

        workspace.setOpens(false);
        // An address never handed over is no failure of the desktop.
        m_controller->openItem(idOf(script));
        QVERIFY(!m_controller->showingOpenFailureAlert());
        // Created after the first two opens, so it counts only the signal of the refused one.
        QSignalSpy alerts(m_controller.get(), &HistoryWindowController::alertsChanged);
        m_controller->performAction(idOf(link), int(ClipboardItemAction::Open));
        // Three opens have been asked for by now but only two addresses were handed over: the link
        // twice, the javascript address not at all.
        QCOMPARE(workspace.openedURLs().size(), 2);
        QVERIFY(m_controller->showingOpenFailureAlert());
        QCOMPARE(alerts.size(), 1);
        QVERIFY(m_controller->isKeyboardNavigationSuspended());
        m_controller->dismissOpenFailureAlert();
        QVERIFY(!m_controller->showingOpenFailureAlert());
        QVERIFY(!m_controller->isKeyboardNavigationSuspended());
    }

    // A file the desktop cannot show (no file manager, nothing that opens
    // its folder) is told in the window once the desktop has answered; a
    // window that went while it waited is left alone.
    void unshownFileShowsTheRevealFailureAlert()
    {
        FakeWorkspace workspace;
        m_vm->setWorkspace(workspace);
        ClipboardItemEntity *file = addItem(Type::file, QString());
        file->setFileURLs(QByteArrayLiteral("[\"file:///home/u/report.txt\"]"));
        settle();
        // Watches both attempts: the count stays at 0 when the file is shown and reaches 1 when it
        // is not.
        QSignalSpy alerts(m_controller.get(), &HistoryWindowController::alertsChanged);
        m_controller->openItem(idOf(file));
        QCOMPARE(workspace.revealedPaths(),
            QList<QStringList> { { QStringLiteral("/home/u/report.txt") } });
        QCoreApplication::processEvents(); // the desktop's answer
        QVERIFY(!m_controller->showingRevealFailureAlert());
        QCOMPARE(alerts.size(), 0);

        workspace.setShows(false);
        m_controller->performAction(idOf(file), int(ClipboardItemAction::Open));
        QVERIFY(!m_controller->showingRevealFailureAlert()); // the desktop answers later
        QTRY_VERIFY(m_controller->showingRevealFailureAlert());
        QCOMPARE(alerts.size(), 1);
        QVERIFY(!m_controller->showingOpenFailureAlert());
        QVERIFY(m_controller->isKeyboardNavigationSuspended());
        m_controller->dismissRevealFailureAlert();
        QVERIFY(!m_controller->showingRevealFailureAlert());
        QVERIFY(!m_controller->isKeyboardNavigationSuspended());

        // The workspace still refuses, so this answer would raise the alert again if the
        // controller were there to take it. The controller is released while the answer is
        // pending, which must not be delivered to a destroyed object.
        m_controller->openItem(idOf(file));
        m_controller.reset();
        QCoreApplication::processEvents(); // the answer finds no window
        // The third request did go out; only its answer was dropped.
        QCOMPARE(workspace.revealedPaths().size(), 3);
    }

    // Several files are shown together; an entry that names no file the
    // desktop can be asked about says so instead of doing nothing.
    void severalFilesAreRevealedAndNoneIsTold()
    {
        FakeWorkspace workspace;
        m_vm->setWorkspace(workspace);
        ClipboardItemEntity *files = addItem(Type::file, QString());
        files->setFileURLs(
            QByteArrayLiteral("[\"file:///home/u/a.txt\",\"file:///home/u/b.txt\"]"));
        // Has no file URLs set, so no path can be made from it.
        ClipboardItemEntity *nameless = addItem(Type::file, QString());
        settle();
        m_controller->openItem(idOf(files));
        const QStringList both { QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/b.txt") };
        // One request with two paths, not two requests with one each: the outer list has a single
        // element.
        QCOMPARE(workspace.revealedPaths(), QList<QStringList> { both });
        QCoreApplication::processEvents(); // the desktop's answer
        QVERIFY(!m_controller->showingRevealFailureAlert());

        m_controller->openItem(idOf(nameless));
        // Waited for, as with a refusal by the desktop, and told through the same alert.
        QTRY_VERIFY(m_controller->showingRevealFailureAlert());
        m_controller->dismissRevealFailureAlert();
    }

    // The selection moves only if the entry leaves the page under the current filter. Without its
    // bookmark, b drops out of the bookmarked filter, and the selection has passed to a by the
    // time toggleBookmark returns.
    void unbookmarkingUnderBookmarkedFilterMovesTheSelection()
    {
        ClipboardItemEntity *a = addItem(
            Type::text, QStringLiteral("a"), QDateTime::currentDateTime().addSecs(-10), true);
        ClipboardItemEntity *b
            = addItem(Type::text, QStringLiteral("b"), QDateTime::currentDateTime(), true);
        m_vm->setSelectedFilter(ClipboardFilter::bookmarked());
        settle();
        m_vm->setSelectedItemId(b->id());
        m_controller->toggleBookmark(idOf(b));
        QCOMPARE(m_vm->selectedItemId(), std::optional<QUuid>(a->id()));

        // Under all entries, inside the retention period, the selection stays.
        m_vm->setSelectedFilter(ClipboardFilter::allItems());
        settle();
        m_vm->setSelectedItemId(a->id());
        // Removes the last bookmark, since b lost its own above. Entry a is still listed under all
        // items, so there is no reason to select another.
        m_controller->toggleBookmark(idOf(a));
        QCOMPARE(m_vm->selectedItemId(), std::optional<QUuid>(a->id()));
    }

    // The entries to clear are settled when the confirmation goes up, not when it is answered. Of
    // the application's three entries the bookmarked one is left out, so the count is 2.
    void filterHistoryClearDeletesOnlyTheCountedEntries()
    {
        // The application has no name, so the confirmation falls back to the localized text for an
        // unknown one.
        SourceAppInfoEntity *app = addApp(QStringLiteral("org.example.Editor"), std::nullopt);
        addItem(Type::text, QStringLiteral("one"), QDateTime::currentDateTime().addSecs(-30), false,
            app);
        addItem(Type::text, QStringLiteral("kept"), QDateTime::currentDateTime().addSecs(-20), true,
            app);
        addItem(Type::link, QStringLiteral("https://example.org"),
            QDateTime::currentDateTime().addSecs(-10), false, app);
        settle();

        // The filter's id is "app-" followed by the bundle identifier. The request also selects
        // that filter, so the window shows the entries the question is about.
        m_controller->requestFilterHistoryClear(QStringLiteral("app-org.example.Editor"));
        QCOMPARE(
            m_vm->selectedFilter(), ClipboardFilter::app(QStringLiteral("org.example.Editor")));
        QVERIFY(m_controller->hasPendingFilterHistoryClear());
        QCOMPARE(m_controller->pendingFilterHistoryClear()->itemCount, 2);
        QCOMPARE(m_controller->pendingFilterHistoryClear()->appDisplayName,
            localizedText(QStringLiteral("unknown_app")));
        QVERIFY(m_controller->isKeyboardNavigationSuspended());

        // A copy arriving while the confirmation is up is not part of it.
        ClipboardItemEntity *late
            = addItem(Type::text, QStringLiteral("late"), QDateTime::currentDateTime(), false, app);
        const QUuid lateId = late->id();
        // Unlike confirmDelete, this has carried out the deletion when it returns, so the outcome
        // is checked without waiting for the event loop.
        m_controller->confirmFilterHistoryClear();
        QVERIFY(!m_controller->hasPendingFilterHistoryClear());
        QVERIFY(!m_controller->showingDeleteFailureAlert());
        settle();
        QStringList left;
        for (ClipboardItemEntity *item : m_page->items())
            left << item->textContent().value_or(QString());
        // Newest first: the late copy was made just now, the bookmarked entry is dated 20 seconds
        // back.
        QCOMPARE(left, QStringList({ QStringLiteral("late"), QStringLiteral("kept") }));
        // Asks the store as well, so the late entry is known to be kept there and not merely
        // listed on the page.
        QVERIFY(m_service->fetchItem(lateId, context()));
    }

    // The only image is bookmarked, so nothing is left to clear and no question is put. The filter
    // is selected all the same.
    void filterHistoryClearWithNothingToClearShowsNoAlert()
    {
        addItem(Type::image, QStringLiteral(""), QDateTime::currentDateTime(), true);
        settle();
        m_controller->requestFilterHistoryClear(QStringLiteral("type-image"));
        QCOMPARE(m_vm->selectedFilterId(), QStringLiteral("type-image"));
        QVERIFY(!m_controller->hasPendingFilterHistoryClear());
        QVERIFY(!m_controller->isKeyboardNavigationSuspended());
    }

    // A failed clearing uses the same alert and the same log line as a failed deletion of one
    // entry, and the entry is still on the page afterwards.
    void failedFilterHistoryClearShowsTheAlert()
    {
        addItem(Type::text, QStringLiteral("one"));
        settle();
        m_controller->requestFilterHistoryClear(QStringLiteral("type-text"));
        context().failNextForTesting(ModelContext::Operation::Save, diskFull);
        QTest::ignoreMessage(QtCriticalMsg, "Failed to persist deletions: disk full");
        m_controller->confirmFilterHistoryClear();
        QVERIFY(m_controller->showingDeleteFailureAlert());
        settle();
        QCOMPARE(m_page->count(), 1);
    }

    // Applications without a name come first, ordered by identifier; the others go by name, and by
    // identifier where names are equal. So org.c.alpha stands before org.a.same because Alpha
    // sorts before Same, and org.a.same before org.z.same because their names tie.
    void appsWithEqualOrMissingNamesAreOrderedByIdentifier()
    {
        // Inserted in an order unlike the expected one.
        for (const auto &[bundleId, name] :
            std::initializer_list<std::pair<QString, std::optional<QString>>> {
                { QStringLiteral("org.z.same"), QStringLiteral("Same") },
                { QStringLiteral("org.b.none"), std::nullopt },
                { QStringLiteral("org.a.same"), QStringLiteral("Same") },
                { QStringLiteral("org.a.none"), std::nullopt },
                { QStringLiteral("org.c.alpha"), QStringLiteral("Alpha") },
            }) {
            SourceAppInfoEntity *app = addApp(bundleId, name);
            addItem(Type::text, bundleId, QDateTime::currentDateTime(), false, app);
        }
        QStringList order;
        for (const SourceAppInfoEntity *app : m_controller->filterableApps())
            order << app->bundleIdentifier();
        QCOMPARE(order,
            QStringList({ QStringLiteral("org.a.none"), QStringLiteral("org.b.none"),
                QStringLiteral("org.c.alpha"), QStringLiteral("org.a.same"),
                QStringLiteral("org.z.same") }));
    }

    // Each change of the choice is stored under the setting's key and signalled once, whether it
    // comes from toggle or from a write to the defaults.
    void layoutChoiceIsSharedAndStored()
    {
        ExpandedViewLayoutSetting &setting = ExpandedViewLayoutSetting::shared();
        // With nothing stored yet, the grid is off.
        QVERIFY(!setting.isGridLayout());
        QSignalSpy spy(&setting, &ExpandedViewLayoutSetting::isGridLayoutChanged);
        setting.toggle();
        QVERIFY(setting.isGridLayout());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(UserDefaults::standard().boolean(ExpandedViewLayoutSetting::key),
            std::optional<bool>(true));

        // A write of the key elsewhere is followed at once.
        UserDefaults::standard().setBool(ExpandedViewLayoutSetting::key, false);
        QVERIFY(!setting.isGridLayout());
        QCOMPARE(spy.size(), 2);

        // Read back by a fresh object.
        setting.setGridLayout(true);
        // The reference taken at the start belongs to the object dropped here, so the last check
        // asks shared() again. The new object can know of the grid only from the stored value.
        ExpandedViewLayoutSetting::resetSharedForTesting();
        QVERIFY(ExpandedViewLayoutSetting::shared().isGridLayout());
    }
};

QTEST_MAIN(HistoryWindowControllerTest)
#include "tst_historywindowcontroller.moc"
