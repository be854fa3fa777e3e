/*
 * Drives the two history coordinators directly, without the application around them, and watches
 * their windows, view models and delegate calls. The test object is itself the delegate of both
 * and counts the requests it gets. The compact panel is hidden and shown again with the same
 * window and view model, while the expanded window and its view model are given up on closing.
 * Both hold the history's texts in memory only while they are showing. init() renews the services
 * and the counters, and the helpers build a coordinator on them for the test to own.
 */
#include "AppLocaleHost.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardViewModel.h"
#include "CompactViewCoordinator.h"
#include "CoordinatorServices.h"
#include "ExpandedViewCoordinator.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QtTest>

// The compact panel's and the expanded window's coordinators: showing,
// hiding, Escape, one window each, and what their view models keep.
class TestHistoryCoordinators : public QObject,
                                public CoordinatorTestFixture,
                                public CompactViewCoordinatorDelegate,
                                public ExpandedViewCoordinatorDelegate
{
    Q_OBJECT

    int m_settingsRequests = 0;
    // Settings requests from both windows share one counter, while only the panel can ask to
    // expand. Both are reset in init().
    int m_expandRequests = 0;

public:
    void openSettingsFromCompactPanel() override { ++m_settingsRequests; }
    void expandFromCompactPanel() override { ++m_expandRequests; }
    void openSettingsFromExpandedWindow() override { ++m_settingsRequests; }

private:
    // The content is put into the window before the coordinator receives it as its main window.
    // The panel is not shown yet; a test does that through togglePanel() or showPanel().
    std::unique_ptr<CompactViewCoordinator> makeCompact()
    {
        auto coordinator = std::make_unique<CompactViewCoordinator>(*m_services->clipboardService,
            *m_services->monitoring, *m_services->images, AppSetting::shared(),
            ViewHosting::sharedEngine());
        coordinator->setDelegate(this, this);
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator->setUpContent(window);
        coordinator->setMainWindow(window);
        return coordinator;
    }

    // Makes no window: the expanded window is created by the test, since its search text is an
    // argument of makeWindow(). Language changes are observed from the start, so the window's
    // title can follow them.
    std::unique_ptr<ExpandedViewCoordinator> makeExpanded()
    {
        auto coordinator = std::make_unique<ExpandedViewCoordinator>(*m_services->clipboardService,
            *m_services->monitoring, *m_services->images, AppSetting::shared(),
            ViewHosting::sharedEngine());
        coordinator->setDelegate(this, this);
        coordinator->observeLanguageChanges();
        return coordinator;
    }

    // Finds a QML view by a signal it declares, as the coordinators do not hand their views out.
    // The signal is given with its parentheses, as in "expandedPressed()", because the lookup
    // compares whole signatures. Returns the first match, or null while the views are not built.
    static QQuickItem *findView(QQuickWindow *window, const char *signal)
    {
        const auto items = window->contentItem()->findChildren<QQuickItem *>();
        for (QQuickItem *item : items) {
            if (item->metaObject()->indexOfSignal(signal) >= 0)
                return item;
        }
        return nullptr;
    }

private Q_SLOTS:
    // The graphics API has to be chosen before the first Quick window is made; the software one
    // needs no graphics driver.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init()
    {
        setUpServices();
        m_settingsRequests = m_expandRequests = 0;
    }

    void cleanup() { tearDownServices(); }

    void panelTogglesHidesAndKeepsItsFilter()
    {
        auto coordinator = makeCompact();
        KeyableWindow *window = coordinator->mainWindow();
        QVERIFY(!coordinator->isPanelVisible());
        QCOMPARE(window->size(), QSize(728, 600));

        const QRect anchor(500, 0, 24, 24);
        // The expected place comes from the same function the application uses, so this checks
        // that the panel is put there, not how the place is worked out.
        const QPoint expected = compactPanelOrigin(
            window->size(), anchor, QGuiApplication::primaryScreen()->availableGeometry());
        // The index belongs to the main data context, so this is the same index the panel's view
        // model searches, and its state shows whether the panel's hold reaches it.
        ClipboardHistoryIndex &index = ClipboardHistoryIndex::forContext(
            m_services->clipboardService->modelContainer().mainContext());
        // The unseen first frame is no showing: the texts may leave memory.
        coordinator->prepareSceneWhileHidden();
        QTRY_VERIFY(coordinator->hasPreparedScene());
        QVERIFY(!index.keepsTextsResident());
        coordinator->togglePanel(anchor);
        QVERIFY(coordinator->isPanelVisible());
        QCOMPARE(window->position(), expected);
        // The history's texts stay in memory for the panel's searches while
        // it is shown.
        QVERIFY(coordinator->keepsTextsResident());
        QVERIFY(index.keepsTextsResident());
        // Showing again while shown changes nothing.
        coordinator->showPanel(QRect(100, 0, 24, 24));
        QCOMPARE(window->position(), expected);

        ClipboardViewModel *viewModel = coordinator->viewModel();
        viewModel->setSelectedFilterId(QStringLiteral("bookmarked"));
        viewModel->setSearchText(QStringLiteral("abc"));
        // Random ids that match no item are enough, as only their clearing on hiding is tested.
        viewModel->setSelectedItemIdString(QUuid::createUuid().toString(QUuid::WithoutBraces));
        viewModel->setCopyFeedbackItemIdString(QUuid::createUuid().toString(QUuid::WithoutBraces));

        coordinator->togglePanel(anchor);
        QVERIFY(!coordinator->isPanelVisible());
        QVERIFY(!coordinator->hasEventMonitor());
        QVERIFY(!coordinator->keepsTextsResident());
        QVERIFY(!index.keepsTextsResident());
        // Hiding drops what belongs to one visit, the search, the selection and the copy feedback,
        // but keeps the chosen filter and the view model itself.
        QCOMPARE(viewModel->searchText(), QString());
        QVERIFY(!viewModel->selectedItemId());
        QVERIFY(!viewModel->copyFeedbackItemId());
        QCOMPARE(viewModel->selectedFilterId(), QStringLiteral("bookmarked"));
        QCOMPARE(coordinator->viewModel(), viewModel);
    }

    void escapeClearsASearchBeforeHiding()
    {
        auto coordinator = makeCompact();
        // An empty rectangle means that no icon position is known; the panel has to appear all the
        // same.
        coordinator->showPanel(QRect());
        ClipboardViewModel *viewModel = coordinator->viewModel();
        viewModel->setSearchText(QStringLiteral("abc"));
        coordinator->handleExitCommand();
        QVERIFY(coordinator->isPanelVisible());
        QCOMPARE(viewModel->searchText(), QString());
        coordinator->handleExitCommand();
        QVERIFY(!coordinator->isPanelVisible());

        // A blank search is no search: Escape hides at once.
        coordinator->showPanel(QRect());
        viewModel->setSearchText(QStringLiteral("  "));
        coordinator->handleExitCommand();
        QVERIFY(!coordinator->isPanelVisible());
    }

    void panelRequestsReachTheDelegate()
    {
        auto coordinator = makeCompact();
        QQuickItem *view = findView(coordinator->mainWindow(), "expandedPressed()");
        QVERIFY(view);
        // Invoking a signal by name emits it, just as a press on the button in the view would, so
        // the connection to the delegate is tested without mouse events.
        QMetaObject::invokeMethod(view, "expandedPressed");
        QMetaObject::invokeMethod(view, "settingsPressed");
        QCOMPARE(m_expandRequests, 1);
        QCOMPARE(m_settingsRequests, 1);
    }

    // The launch leaves the panel's views to be built when first needed:
    // none exist before, the first showing builds them (once), and they
    // answer as views built at once do.
    void panelViewsBuiltWhenFirstShown()
    {
        auto coordinator = std::make_unique<CompactViewCoordinator>(*m_services->clipboardService,
            *m_services->monitoring, *m_services->images, AppSetting::shared(),
            ViewHosting::sharedEngine());
        coordinator->setDelegate(this, this);
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        // With this choice the view model and the window's size are ready at once, and only the
        // views wait for the first showing.
        coordinator->setUpContent(window, CompactViewCoordinator::ContentBuilding::WhenNeeded);
        coordinator->setMainWindow(window);
        QVERIFY(coordinator->viewModel());
        QCOMPARE(window->size(), QSize(728, 600));
        QVERIFY(!coordinator->hasContent());
        QVERIFY(!findView(window, "expandedPressed()"));

        coordinator->togglePanel(QRect(500, 0, 24, 24));
        QVERIFY(coordinator->isPanelVisible());
        QVERIFY(coordinator->hasContent());
        QQuickItem *view = findView(window, "expandedPressed()");
        QVERIFY(view);
        coordinator->hidePanel();
        coordinator->togglePanel(QRect(500, 0, 24, 24));
        // The same pointer as before shows that the second showing used the existing view. The
        // single AppLocaleHost confirms it, since building twice would leave two.
        QCOMPARE(findView(window, "expandedPressed()"), view);
        QCOMPARE(window->contentItem()->findChildren<AppLocaleHost *>().size(), 1);
        QMetaObject::invokeMethod(view, "expandedPressed");
        QCOMPARE(m_expandRequests, 1);
    }

    void expandedWindowCarriesTheSearchAndIsForgottenWhenClosed()
    {
        auto coordinator = makeExpanded();
        KeyableWindow *window = coordinator->makeWindow(QStringLiteral("abc"));
        coordinator->setExpandedWindow(window);
        coordinator->observeWindowClose(window);
        coordinator->presentWindow(window);
        QCOMPARE(window->objectName(), ExpandedViewCoordinator::windowObjectName);
        QCOMPARE(window->minimumSize(), QSize(1000, 600));
        QCOMPARE(window->size(), QSize(1200, 800));
        QCOMPARE(coordinator->viewModel()->searchText(), QStringLiteral("abc"));
        // Presenting may make the window visible only after the event loop has run, so the check
        // is repeated until it holds.
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->title(), QStringLiteral("Clipboard History"));
        QVERIFY(coordinator->keepsTextsResident());

        QQuickItem *header = findView(window, "settingsPressed()");
        QVERIFY(header);
        QMetaObject::invokeMethod(header, "settingsPressed");
        QCOMPARE(m_settingsRequests, 1);

        // The title must change within this call; no events are processed before the next line
        // looks at it.
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("german"));
        QVERIFY(window->title() != QStringLiteral("Clipboard History"));

        // Escape: first the search, then the window.
        QPointer<KeyableWindow> guard(window);
        coordinator->handleExitCommand();
        QCOMPARE(coordinator->viewModel()->searchText(), QString());
        QVERIFY(coordinator->expandedWindow());
        coordinator->handleExitCommand();
        QVERIFY(!coordinator->expandedWindow());
        QVERIFY(!coordinator->viewModel());
        QVERIFY(!coordinator->keepsTextsResident());
        QTRY_VERIFY(!guard);
    }

    void closeButtonForgetsWindowAndViewModel()
    {
        auto coordinator = makeExpanded();
        KeyableWindow *window = coordinator->makeWindow(QString());
        coordinator->setExpandedWindow(window);
        coordinator->observeWindowClose(window);
        window->show();
        QPointer<KeyableWindow> guard(window);
        // Closes the window itself, as its title bar button does, without going through the
        // coordinator. Only the observation set up above tells the coordinator to let go of the
        // window and the view model.
        window->close();
        QVERIFY(!coordinator->expandedWindow());
        QVERIFY(!coordinator->viewModel());
        QTRY_VERIFY(!guard);

        // After a close the coordinator must be usable again, with a new window and a new view
        // model.
        KeyableWindow *second = coordinator->makeWindow(QString());
        QVERIFY(second != nullptr);
        QVERIFY(coordinator->viewModel());
        // This window was never given to setExpandedWindow(), so the test deletes it itself.
        delete second;
    }
};

QTEST_MAIN(TestHistoryCoordinators)
#include "tst_historycoordinators.moc"
