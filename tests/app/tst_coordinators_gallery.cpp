// Pictures of the windows as their coordinators first present them: the
// compact panel over an empty history, the expanded window opened with a
// search, the settings window and the welcome guide, saved under
// <build>/screenshots/ for a person to look at.
#include "CompactViewCoordinator.h"
#include "CoordinatorServices.h"
#include "ExpandedViewCoordinator.h"
#include "KeyableWindow.h"
#include "OnboardingCoordinator.h"
#include "SettingsCoordinator.h"
#include "WindowPresentation.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

// Each test builds its coordinator on services set up anew by init(), waits up to five seconds for
// the window to become active and only then grabs the picture. A failed QVERIFY returns from the
// test function at once.
class TestCoordinatorsGallery : public QObject, public CoordinatorTestFixture
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Short timings keep the fades from holding up the run. They are set once, before the
        // first window is presented, and stay in force for the tests that follow.
        WindowPresentation::Timings quick;
        quick.activationPauseMs = 10;
        quick.fadeInMs = 20;
        quick.panelFadeInMs = 20;
        WindowPresentation::setTimings(quick);
        // No hover on any window: the pointer rests in the screen's corner.
        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight());
    }

    void init() { setUpServices(); }

    void cleanup() { tearDownServices(); }

    void compactPanel()
    {
        CompactViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator.setUpContent(window);
        coordinator.setMainWindow(window);
        // An invented tray icon, 24 pixels square at the top edge of the screen. The frame
        // provider and togglePanel() get the same rectangle, so the panel's place does not depend
        // on a real tray.
        const QRect trayIcon(1500, 0, 24, 24);
        coordinator.statusItemScreenFrameProvider
            = [trayIcon] { return std::optional<QRect>(trayIcon); };
        coordinator.togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(saveWindowScreenshot(window, QStringLiteral("compact-panel.png")));
        coordinator.hidePanel();
    }

    void expandedWindow()
    {
        ExpandedViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = coordinator.makeWindow(QStringLiteral("abc"));
        // The coordinator is given the window and starts watching for its close before presenting
        // it, so a close at any later moment is noticed.
        coordinator.setExpandedWindow(window);
        coordinator.observeWindowClose(window);
        coordinator.presentWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(saveWindowScreenshot(window, QStringLiteral("expanded-window.png")));
        coordinator.closeWindow();
    }

    void settingsAndWelcomeGuide()
    {
        auto settings = m_services->makeSettingsCoordinator();
        OnboardingCoordinator onboarding([] {}, ViewHosting::sharedEngine());
        settings->show();
        // A QPointer turns null if the window is deleted, where a plain pointer would dangle.
        QPointer<KeyableWindow> settingsWindow = settings->settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settingsWindow.data(), 5000));
        QVERIFY(saveWindowScreenshot(settingsWindow, QStringLiteral("settings-window.png")));

        // The settings window is still open when the guide appears; both are closed at the end.
        onboarding.show(false);
        QPointer<KeyableWindow> onboardingWindow = onboarding.onboardingWindow();
        QVERIFY(QTest::qWaitForWindowActive(onboardingWindow.data(), 5000));
        QVERIFY(saveWindowScreenshot(onboardingWindow, QStringLiteral("onboarding-window.png")));
        onboardingWindow->close();
        settingsWindow->close();
    }
};

QTEST_MAIN(TestCoordinatorsGallery)
#include "tst_coordinators_gallery.moc"
