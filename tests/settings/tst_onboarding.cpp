/*
 * Drives the guide's window with synthesized clicks and keys, then reads back the QML view's
 * properties, the stub counters and the stored preferences. Before each test init() clears the two
 * preferences, installs counting stubs for the login-item operations and builds a new coordinator;
 * cleanup() takes both away again. A test calls open() first, because the helpers reach every item
 * through the coordinator's current window. State that outlives a single test sits in the one
 * sandbox, which is why init() has to remove keys and not just make new objects.
 */
#include "AppSetting.h"
#include "KeyableWindow.h"
#include "LaunchAtLoginController.h"
#include "Localization.h"
#include "OnboardingCoordinator.h"
#include "QuickItemSearch.h"
#include "TestSandbox.h"
#include "UserDefaults.h"
#include "ViewHosting.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The welcome guide in its window: the four steps with previous, next and
// get started (buttons and keys), the ways of leaving it, and its
// launch-at-login switch with the alert and revert on failure.
class TestOnboarding : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;
    // Replaced for each test. window() dereferences it, so the helpers work only between init()
    // and cleanup().
    std::unique_ptr<OnboardingCoordinator> m_coordinator;
    // Raised by the callback the coordinator is given, so it tells how often the guide asked for
    // the panel.
    int m_panelRequests = 0;
    int m_enableCalls = 0;
    int m_disableCalls = 0;

    // Asked of the coordinator each time and not kept, since it returns null once the guide has
    // been left. view(), find() and click() need it to be non-null.
    KeyableWindow *window() const { return m_coordinator->onboardingWindow(); }
    QQuickItem *view() const
    {
        return window()->contentItem()->findChild<QQuickItem *>(QStringLiteral("onboarding.view"));
    }
    QQuickItem *find(const QString &name) const
    {
        return findQuickItem(window()->contentItem(), name);
    }
    QString step() const { return view()->property("step").toString(); }
    // A missing item and a hidden one both give false, so a negated check holds whether a page
    // leaves a button out or only hides it.
    bool visible(const QString &name) const
    {
        QQuickItem *item = find(name);
        return item && item->isVisible();
    }

    // Must succeed before any other helper is used. It gives up at the first missing piece: no
    // window, no exposure, no activation or no view. Activation is requested only after the window
    // is exposed, as key input depends on focus in an active window.
    bool open()
    {
        m_coordinator->show(true);
        if (!window() || !QTest::qWaitForWindowExposed(window()))
            return false;
        window()->requestActivate();
        return QTest::qWaitForWindowActive(window()) && view();
    }

    // The page has faded in over its loader.
    bool pageShown() const
    {
        // A loader below full opacity counts as a page still fading in; with no loader at all the
        // answer is true. The type is matched by its class name because Qt declares QQuickLoader
        // only in a private header.
        const QList<QQuickItem *> items = view()->findChildren<QQuickItem *>();
        return std::none_of(items.cbegin(), items.cend(), [](const QQuickItem *item) {
            return item->inherits("QQuickLoader") && item->opacity() < 1;
        });
    }

    // Runs the calls already queued on the main thread; they run in order.
    static bool queuedCallsRan()
    {
        // The flag is shared with the lambda, so a call that runs after the wait has timed out
        // still writes to live memory.
        auto ran = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
        return QTest::qWaitFor([ran] { return *ran; });
    }

    void click(QQuickItem *item)
    {
        // On a null item this leaves only click(): the failure is recorded, but the calling test
        // goes on to its next line.
        QVERIFY(item);
        // The centre is taken in the item's own coordinates and then mapped: a 100 by 40 button is
        // hit at its (50, 20), wherever the page has put it.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        // One sandbox for the run: the shortcut package keeps the
        // preferences it was first given.
        m_sandbox.emplace();
    }

    void cleanupTestCase()
    {
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void init()
    {
        // The keys go before the shared object is dropped, so that the object made next does not
        // read what the previous test stored.
        UserDefaults::standard().removeObject(AppSetting::hasCompletedOnboardingKey);
        UserDefaults::standard().removeObject(AppSetting::launchAtLoginKey);
        AppSetting::resetSharedForTesting();
        QVERIFY(!AppSetting::shared().hasCompletedOnboarding());
        m_panelRequests = m_enableCalls = m_disableCalls = 0;
        // Enabling fails and disabling succeeds, so a test can see both a reverted change and one
        // that stays.
        LaunchAtLoginController::setOperationsForTesting(
            [this] {
                ++m_enableCalls;
                return std::optional(
                    LaunchAtLoginError::registrationFailed(QStringLiteral("denied")));
            },
            [this] {
                ++m_disableCalls;
                return std::optional<LaunchAtLoginError>();
            });
        m_coordinator = std::make_unique<OnboardingCoordinator>(
            [this] { ++m_panelRequests; }, ViewHosting::sharedEngine());
    }

    void cleanup()
    {
        // The coordinator and its window go while the stubs are still installed; the stubs are
        // cleared last.
        m_coordinator.reset();
        LaunchAtLoginController::setOperationsForTesting({}, {});
    }

    // Walks forwards and backwards by button and by key, and checks the step after each move or
    // pair of moves.
    void navigation()
    {
        QVERIFY(open());
        QCOMPARE(step(), QStringLiteral("welcome"));
        // No previous button on the first page, and Left does nothing there.
        QVERIFY(!visible("onboarding.previous"));
        QTest::keyClick(window(), Qt::Key_Left);
        QCOMPARE(step(), QStringLiteral("welcome"));

        click(find("onboarding.next"));
        QCOMPARE(step(), QStringLiteral("howToOpen"));
        QVERIFY(visible("onboarding.previous"));
        QTest::keyClick(window(), Qt::Key_Left);
        QCOMPARE(step(), QStringLiteral("welcome"));

        // Two presses make two moves: welcome to howToOpen, then howToOpen to features.
        QTest::keyClick(window(), Qt::Key_Return);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(step(), QStringLiteral("features"));
        QVERIFY(visible("onboarding.feature.bookmark.fill"));
        click(find("onboarding.previous"));
        QCOMPARE(step(), QStringLiteral("howToOpen"));
        QTest::keyClick(window(), Qt::Key_Return);
        QTest::keyClick(window(), Qt::Key_Return);
        QCOMPARE(step(), QStringLiteral("privacy"));
        // Stricter than a visibility check: on the last page the next button is not found at all.
        QVERIFY(!find("onboarding.next"));
        QVERIFY(visible("velmora.onboarding.getStarted"));
        QCOMPARE(find("velmora.onboarding.getStarted")->property("text").toString(),
            localizedText("onboarding_button_get_started"));
        // Reaching the last page does not complete the guide; leaving() shows that closing the
        // window does.
        QVERIFY(!AppSetting::shared().hasCompletedOnboarding());
    }

    void leaving_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("showsPanel");
        QTest::newRow("get started button") << "button" << true;
        QTest::newRow("return on the last page") << "return" << true;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("close button") << "close" << false;
    }

    void leaving()
    {
        QFETCH(QString, how);
        QFETCH(bool, showsPanel);
        QVERIFY(open());
        // Jumps straight to the last page, so all four ways of leaving start from the same step.
        view()->setProperty("step", QStringLiteral("privacy"));
        QPointer<KeyableWindow> shown = window();
        if (how == "button")
            click(find("velmora.onboarding.getStarted"));
        else if (how == "return")
            QTest::keyClick(shown.data(), Qt::Key_Return);
        else if (how == "escape")
            QTest::keyClick(shown.data(), Qt::Key_Escape);
        else
            shown->close();
        // Checked without waiting: the coordinator lets go of the window while the click, key or
        // close is being handled.
        QVERIFY(!m_coordinator->onboardingWindow());
        // Holds for Escape and the close button too, so the guide counts as completed even when
        // the panel is not asked for.
        QVERIFY(AppSetting::shared().hasCompletedOnboarding());
        // The panel is asked for by a queued call, if at all.
        QVERIFY(queuedCallsRan());
        QCOMPARE(m_panelRequests, showsPanel ? 1 : 0);
    }

    void launchAtLoginFailureRevertsOnce()
    {
        QVERIFY(open());
        view()->setProperty("step", QStringLiteral("howToOpen"));
        QQuickItem *toggle = nullptr;
        // The page's items may not exist yet right after the step is set. The condition also
        // stores the item it finds, so toggle is valid once the wait succeeds.
        QVERIFY(QTest::qWaitFor([&] { return (toggle = find("onboarding.launchAtLogin")); }));
        QVERIFY(QTest::qWaitFor([this] { return pageShown(); }));
        QVERIFY(!toggle->property("checked").toBool());

        // The whole round happens inside the click: the switch goes on, the enable stub fails, the
        // value goes back and the error is raised.
        click(toggle);
        QCOMPARE(m_enableCalls, 1);
        QCOMPARE(m_disableCalls, 0); // the revert does not unregister
        QVERIFY(view()->property("showLaunchAtLoginError").toBool());
        QCOMPARE(view()->property("launchAtLoginErrorMessage").toString(),
            localizedText("settings_launch_at_login_enable_failed"));
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(!AppSetting::shared().launchAtLogin());
        // init() removed this key, so a stored false, as opposed to no value, shows that the
        // reverted state was written.
        QCOMPARE(
            UserDefaults::standard().boolean(AppSetting::launchAtLoginKey), std::optional(false));
        auto *alert = window()->contentItem()->findChild<QObject *>(
            QStringLiteral("onboarding.launchAtLoginError"));
        QVERIFY(alert);
        QVERIFY(QTest::qWaitFor([alert] { return alert->property("opened").toBool(); }));
        // Return presses OK, which only closes the alert.
        QTest::keyClick(window(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor(
            [this] { return !view()->property("showLaunchAtLoginError").toBool(); }));
        // Without the alert, Return would have moved on to features, as in navigation(); an
        // unchanged step shows that the alert took the key.
        QCOMPARE(step(), QStringLiteral("howToOpen"));

        // A change made elsewhere (the General page) shows at once.
        AppSetting::shared().setLaunchAtLogin(true);
        QVERIFY(toggle->property("checked").toBool());
        // Switching off meets the stub that succeeds, so the change stays and no error is raised.
        click(toggle);
        QCOMPARE(m_disableCalls, 1);
        QVERIFY(!AppSetting::shared().launchAtLogin());
        QVERIFY(!view()->property("showLaunchAtLoginError").toBool());
    }
};

QTEST_MAIN(TestOnboarding)
#include "tst_onboarding.moc"
