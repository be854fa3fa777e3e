#include "CoordinatorServices.h"
#include "KeyableWindow.h"
#include "OnboardingCoordinator.h"
#include "SettingsCoordinator.h"
#include "WindowPresentation.h"

#include <QDir>
#include <QGuiApplication>
#include <QtTest>

// The settings and onboarding windows on a real X server with a window
// manager: each opens, comes to the front when asked again while the other
// is in front, is retitled on a language change, and closes.
class TestWindowCoordinatorsX11 : public QObject, public CoordinatorTestFixture
{
    Q_OBJECT

private Q_SLOTS:
    // The windows present themselves without the pauses and fades a person
    // sees.
    void initTestCase()
    {
        WindowPresentation::Timings quick;
        quick.activationPauseMs = 10;
        quick.fadeInMs = 20;
        quick.panelFadeInMs = 20;
        WindowPresentation::setTimings(quick);
    }

    void init() { setUpServices(); }

    void cleanup() { tearDownServices(); }

    void windowsComeToTheFrontRetitleAndClose()
    {
        auto settings = m_services->makeSettingsCoordinator();
        settings->observeLanguageChanges();
        OnboardingCoordinator onboarding([] {}, ViewHosting::sharedEngine());
        onboarding.observeLanguageChanges();

        settings->show();
        QPointer<KeyableWindow> settingsWindow = settings->settingsWindow();
        QVERIFY(QTest::qWaitForWindowActive(settingsWindow.data(), 5000));
        QTRY_COMPARE(settingsWindow->opacity(), 1.0);

        onboarding.show(false);
        QPointer<KeyableWindow> onboardingWindow = onboarding.onboardingWindow();
        QVERIFY(QTest::qWaitForWindowActive(onboardingWindow.data(), 5000));
        QTRY_COMPARE(onboardingWindow->opacity(), 1.0);

        // Asked again while the guide is in front: the same window comes back.
        settings->show();
        QCOMPARE(settings->settingsWindow(), settingsWindow.data());
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), settingsWindow.data(), 5000);
        onboarding.show(false);
        QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::focusWindow(), onboardingWindow.data(), 5000);

        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("german"));
        QCOMPARE(settingsWindow->title(), QStringLiteral("Einstellungen"));
        QVERIFY(onboardingWindow->title() != QStringLiteral("Welcome Guide"));

        QTest::keyClick(onboardingWindow.data(), Qt::Key_Escape);
        QVERIFY(!onboarding.onboardingWindow());
        QVERIFY(AppSetting::shared().hasCompletedOnboarding());
        settingsWindow->close();
        QVERIFY(!settings->settingsWindow());
        QTRY_VERIFY(!settingsWindow);
        QTRY_VERIFY(!onboardingWindow);
    }
};

QTEST_MAIN(TestWindowCoordinatorsX11)
#include "tst_windowcoordinators_x11.moc"
