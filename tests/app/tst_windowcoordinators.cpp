/*
 * Opens the real settings and onboarding windows through their coordinators and follows them from
 * show to close. The fixture sets up the services before each test and takes them down after it,
 * and the coordinators are locals of the test functions, so they are gone before the services are.
 * Visibility, fading and deletion happen on later turns of the event loop and are waited for,
 * while the coordinator's own window pointer is checked directly after each step.
 */
#include "CoordinatorServices.h"
#include "KeyableWindow.h"
#include "OnboardingCoordinator.h"
#include "SettingsCoordinator.h"
#include "ViewHosting.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

// The settings and onboarding coordinators: one window each, brought forward
// when asked again, forgotten when closed, retitled on a language change, and
// the guide's completion rules.
class TestWindowCoordinators : public QObject, public CoordinatorTestFixture
{
    Q_OBJECT

    std::unique_ptr<SettingsCoordinator> makeSettingsCoordinator()
    {
        return m_services->makeSettingsCoordinator();
    }

    // Returns as soon as the window is visible, or false after three seconds. A null window also
    // gives false, so the caller's QVERIFY reports it.
    static bool waitUntilShown(QWindow *window)
    {
        return QTest::qWaitFor([window] { return window && window->isVisible(); }, 3000);
    }

private Q_SLOTS:
    // The graphics API must be chosen before the first Quick window exists. Software rendering
    // lets the windows run without a GPU.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    void init() { setUpServices(); }

    void cleanup() { tearDownServices(); }

    void settingsWindowIsOneWindowBroughtForwardWhenAskedAgain()
    {
        auto coordinator = makeSettingsCoordinator();
        // Needed for the title check at the end, where the language changes while the window is
        // open.
        coordinator->observeLanguageChanges();
        coordinator->show();
        KeyableWindow *window = coordinator->settingsWindow();
        QVERIFY(window);
        // Invisible until the activation pause is over, then it fades in.
        QCOMPARE(window->opacity(), 0.0);
        // The second request comes while the window is still invisible, and must not create
        // another one.
        coordinator->show();
        QCOMPARE(coordinator->settingsWindow(), window);
        QVERIFY(waitUntilShown(window));
        QCOMPARE(window->size(), QSize(780, 450));
        QCOMPARE(window->title(), QStringLiteral("Settings"));
        QTRY_COMPARE(window->opacity(), 1.0);

        // The view got its environment and shows the general page first.
        auto *view = window->contentItem()->findChild<QQuickItem *>();
        QVERIFY(view);
        // The items are collected anew on each pass, so a page that is created after the window
        // was shown is still found.
        QVERIFY(QTest::qWaitFor([&] {
            const auto items = window->contentItem()->findChildren<QQuickItem *>();
            return std::any_of(items.begin(), items.end(), [](QQuickItem *item) {
                return item->property("selectedSection").toString() == QStringLiteral("general");
            });
        }));

        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("german"));
        // Compared without waiting: the title must have changed by the time the setter returns.
        QCOMPARE(window->title(), QStringLiteral("Einstellungen"));
    }

    void closedSettingsWindowIsForgottenAndEscapeClosesIt()
    {
        auto coordinator = makeSettingsCoordinator();
        coordinator->show();
        // A QPointer becomes null when its window is deleted, which tells a deleted window from
        // one that is merely hidden.
        QPointer<KeyableWindow> first = coordinator->settingsWindow();
        QVERIFY(waitUntilShown(first));
        first->close();
        // The coordinator lets go of the window at once, but the deletion may come later, so only
        // the next check waits.
        QVERIFY(!coordinator->settingsWindow());
        QTRY_VERIFY(!first);

        coordinator->show();
        QPointer<KeyableWindow> second = coordinator->settingsWindow();
        QVERIFY(second);
        // The window has to be on screen before a key is sent to it.
        QVERIFY(waitUntilShown(second));
        QTest::keyClick(second.data(), Qt::Key_Escape);
        QVERIFY(!coordinator->settingsWindow());
    }

    void welcomeGuideActionReachesTheDelegate()
    {
        auto coordinator = makeSettingsCoordinator();
        int requests = 0;
        // Installed before show(), so the view is built with the handler in place.
        coordinator->onRequestShowOnboarding = [&requests] { ++requests; };
        coordinator->show();
        QVERIFY(waitUntilShown(coordinator->settingsWindow()));
        const auto candidates
            = coordinator->settingsWindow()->contentItem()->findChildren<QObject *>();
        QObject *found = nullptr;
        for (QObject *object : candidates) {
            // The object is recognised by having the method, not by name or type. indexOfMethod()
            // returns -1 when there is no such signature.
            if (object->metaObject()->indexOfMethod("showWelcomeGuide()") >= 0)
                found = object;
        }
        QVERIFY(found);
        QVERIFY(found->property("canShowWelcomeGuide").toBool());
        QMetaObject::invokeMethod(found, "showWelcomeGuide");
        QCOMPARE(requests, 1);
        // Asking for the guide leaves the settings window open.
        QVERIFY(coordinator->settingsWindow());
    }

    void onboardingCompletion_data()
    {
        // All three ways of leaving the guide mark it as completed; only "get started" also asks
        // for the panel.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("showsPanel");
        QTest::newRow("get started") << "getStarted" << true;
        QTest::newRow("close button") << "close" << false;
        QTest::newRow("escape") << "escape" << false;
    }

    void onboardingCompletion()
    {
        QFETCH(QString, how);
        QFETCH(bool, showsPanel);
        // Declared before the coordinator, whose callback refers to it, so it is still there when
        // the coordinator is destroyed.
        int panelRequests = 0;
        OnboardingCoordinator coordinator(
            [&panelRequests] { ++panelRequests; }, ViewHosting::sharedEngine());
        coordinator.observeLanguageChanges();
        // The precondition for show(false) to open anything, as the last part of this test shows.
        QVERIFY(!AppSetting::shared().hasCompletedOnboarding());
        coordinator.show(false);
        QPointer<KeyableWindow> window = coordinator.onboardingWindow();
        QVERIFY(waitUntilShown(window));
        QCOMPARE(window->size(), QSize(560, 520));
        // Asking again while the guide is open keeps the same window.
        coordinator.show(false);
        QCOMPARE(coordinator.onboardingWindow(), window.data());

        if (how == "getStarted") {
            // The button of the guide's last page.
            auto *view
                = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("onboarding.view"));
            QVERIFY(view);
            // Jumps straight to the last page instead of clicking through the earlier ones.
            view->setProperty("step", QStringLiteral("privacy"));
            auto *button = window->contentItem()->findChild<QQuickItem *>(
                QStringLiteral("velmora.onboarding.getStarted"));
            QVERIFY(button);
            // Emits the button's signal by name, so the test does not depend on where the button
            // is drawn.
            QMetaObject::invokeMethod(button, "clicked");
        } else if (how == "close") {
            window->close();
        } else {
            QTest::keyClick(window.data(), Qt::Key_Escape);
        }
        QVERIFY(!coordinator.onboardingWindow());
        QVERIFY(AppSetting::shared().hasCompletedOnboarding());
        // Must be false again even after "get started", or a later close would ask for the panel
        // once more.
        QVERIFY(!coordinator.shouldShowPanelOnClose());
        // The panel opens on a later turn of the main loop, never at once.
        QCOMPARE(panelRequests, 0);
        // An expected request can be waited for. An absent one cannot, so the other rows give the
        // event loop a fixed time in which it would have shown up.
        if (showsPanel) {
            QTRY_COMPARE(panelRequests, 1);
        } else {
            // Nothing to wait for: a request wrongly queued would have run.
            QTest::qWait(50);
            QCOMPARE(panelRequests, 0);
        }

        // Completed: a plain show does nothing, a forced one shows it again.
        coordinator.show(false);
        QVERIFY(!coordinator.onboardingWindow());
        coordinator.show(true);
        QVERIFY(coordinator.onboardingWindow());
        // Showing the guide again by force does not by itself promise the panel on close.
        QVERIFY(!coordinator.shouldShowPanelOnClose());
    }

    void completingWithoutWindowShowsThePanelAtOnce()
    {
        int panelRequests = 0;
        OnboardingCoordinator coordinator(
            [&panelRequests] { ++panelRequests; }, ViewHosting::sharedEngine());
        // With no window to close first, there is no reason to defer: the request is counted as
        // soon as the call returns.
        coordinator.completeOnboarding();
        QCOMPARE(panelRequests, 1);
        QVERIFY(AppSetting::shared().hasCompletedOnboarding());
    }

    void onboardingWindowIsRetitled()
    {
        OnboardingCoordinator coordinator([] {}, ViewHosting::sharedEngine());
        coordinator.observeLanguageChanges();
        // Forced, so the window opens whatever the completion state is.
        coordinator.show(true);
        // The old title is kept for comparison, so the test does not fix the wording: the title
        // only has to change and not be empty.
        const QString english = coordinator.onboardingWindow()->title();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("korean"));
        QVERIFY(coordinator.onboardingWindow()->title() != english);
        QVERIFY(!coordinator.onboardingWindow()->title().isEmpty());
    }
};

QTEST_MAIN(TestWindowCoordinators)
#include "tst_windowcoordinators.moc"
