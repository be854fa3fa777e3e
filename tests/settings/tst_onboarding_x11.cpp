#include "AppSetting.h"
#include "KeyableWindow.h"
#include "OnboardingCoordinator.h"
#include "QuickItemSearch.h"
#include "TestSandbox.h"
#include "Theme.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

// The welcome guide in its window on a real X server with a window manager:
// it fades in fully, and every page keeps the window at its one size, in a
// language of short words and in one of wide glyphs; the keyboard starts on
// its first control and never loses the focus between pages.
class TestOnboardingX11 : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;

private Q_SLOTS:
    void initTestCase()
    {
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        m_sandbox.emplace();
        installApplicationLook();
        WindowPresentation::Timings timings;
        timings.activationPauseMs = 0;
        timings.fadeInMs = 0;
        WindowPresentation::setTimings(timings);
    }

    void cleanupTestCase()
    {
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void everyPageKeepsTheWindowSize_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("en") << int(AppLanguagePreference::English);
        QTest::newRow("ko") << int(AppLanguagePreference::Korean);
    }

    void everyPageKeepsTheWindowSize()
    {
        QFETCH(int, language);
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Value(language));
        OnboardingCoordinator coordinator([] {}, ViewHosting::sharedEngine());
        coordinator.show(true);
        KeyableWindow *window = coordinator.onboardingWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(QTest::qWaitFor([window] { return window->opacity() >= 1.0; }, 3000));
        auto *view
            = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("onboarding.view"));
        QVERIFY(view);
        for (const QString step : { "welcome", "howToOpen", "features", "privacy" }) {
            view->setProperty("step", step);
            QVERIFY(QQuickTest::qWaitForPolish(window));
            QCOMPARE(window->size(), QSize(560, 520));
        }
        window->close();
    }

    void keyboardStartsOnTheFirstControl()
    {
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::English);
        OnboardingCoordinator coordinator([] {}, ViewHosting::sharedEngine());
        coordinator.show(true);
        KeyableWindow *window = coordinator.onboardingWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto focusName = [window] {
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };
        QTRY_COMPARE(focusName(), QStringLiteral("onboarding.next"));
        QVERIFY(window->activeFocusItem()->property("visualFocus").toBool());
        // Back to the first page from the previous button, which goes: the
        // focus is not lost.
        QTest::keyClick(window, Qt::Key_Return);
        auto *view
            = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("onboarding.view"));
        QTRY_COMPARE(view->property("step").toString(), QStringLiteral("howToOpen"));
        QQuickItem *previous
            = findQuickItem(window->contentItem(), QStringLiteral("onboarding.previous"));
        QVERIFY(previous);
        previous->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(view->property("step").toString(), QStringLiteral("welcome"));
        QTRY_COMPARE(focusName(), QStringLiteral("onboarding.next"));
        window->close();
    }
};

QTEST_MAIN(TestOnboardingX11)
#include "tst_onboarding_x11.moc"
