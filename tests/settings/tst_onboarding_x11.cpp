#include "AppSetting.h"
#include "KeyableWindow.h"
#include "OnboardingCoordinator.h"
#include "TestSandbox.h"
#include "Theme.h"
#include "ViewHosting.h"

#include <QDir>
#include <QQuickItem>
#include <QtTest>

// Each page of the welcome guide in its window on a real X server, light and
// dark, in English and Korean; the screenshots go to
// <build>/screenshots/onboarding-<page>-<language>-<scheme>.png.
class TestOnboardingX11 : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;

private Q_SLOTS:
    void initTestCase()
    {
        m_sandbox.emplace();
        installApplicationLook();
        QDir().mkpath(QStringLiteral(VELMORA_BINARY_DIR "/screenshots"));
    }

    void cleanupTestCase()
    {
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void pages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en-light") << int(AppLanguagePreference::English) << false;
        QTest::newRow("en-dark") << int(AppLanguagePreference::English) << true;
        QTest::newRow("ko-light") << int(AppLanguagePreference::Korean) << false;
        QTest::newRow("ko-dark") << int(AppLanguagePreference::Korean) << true;
    }

    void pages()
    {
        QFETCH(int, language);
        QFETCH(bool, dark);
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Value(language));
        Theme::instance()->setPrefersDarkColorScheme(dark);
        OnboardingCoordinator coordinator([] {}, ViewHosting::sharedEngine());
        coordinator.show(true);
        KeyableWindow *window = coordinator.onboardingWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(QTest::qWaitFor([window] { return window->opacity() >= 1.0; }, 3000));
        auto *view = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("onboarding.view"));
        QVERIFY(view);
        for (const QString step : { "welcome", "howToOpen", "features", "privacy" }) {
            view->setProperty("step", step);
            QTest::qWait(400); // the page's fade and its images
            const QImage shot = window->grabWindow();
            QCOMPARE(shot.size() / shot.devicePixelRatio(), QSize(560, 520));
            QVERIFY(shot.save(QStringLiteral(VELMORA_BINARY_DIR "/screenshots/onboarding-%1-%2.png")
                                  .arg(step, QString::fromLatin1(QTest::currentDataTag()))));
        }
        window->close();
    }
};

QTEST_MAIN(TestOnboardingX11)
#include "tst_onboarding_x11.moc"
