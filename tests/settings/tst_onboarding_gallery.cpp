/*
 * Saves one screenshot for each step of the guide in each of four language and scheme
 * combinations. initTestCase() picks the renderer, sets the look and removes the presentation
 * delays; each data row then sets the shared language and theme before it builds its own
 * coordinator, so the window comes up in them. Within a row one window is stepped through all the
 * pages. Nothing compares the pictures: a row fails only when the window, the view, a fade or a
 * save does.
 */
#include "AppSetting.h"
#include "KeyableWindow.h"
#include "OnboardingCoordinator.h"
#include "TestSandbox.h"
#include "Theme.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"
#include "WindowShots.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QtTest>

// Each page of the welcome guide in its window, light and dark, in English
// and Korean, for people to look at:
// <build>/screenshots/onboarding-<page>-<language>-<scheme>.png.
class TestOnboardingGallery : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the gallery shows the windows on an X server");
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        m_sandbox.emplace();
        installApplicationLook();
        WindowPresentation::Timings timings;
        // With no pause and no fade-in the window reaches full opacity sooner; pages() still waits
        // for that before the first shot.
        timings.activationPauseMs = 0;
        timings.fadeInMs = 0;
        WindowPresentation::setTimings(timings);
    }

    void cleanupTestCase()
    {
        // Lifts the forced scheme that the last row left on the shared theme.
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
        // The enum travels through the data table as an int and is cast back here.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Value(language));
        Theme::instance()->setPrefersDarkColorScheme(dark);
        OnboardingCoordinator coordinator([] {}, ViewHosting::sharedEngine());
        coordinator.show(true);
        KeyableWindow *window = coordinator.onboardingWindow();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // A translucent window would spoil the picture, so the test fails if full opacity is not
        // reached within three seconds.
        QVERIFY(QTest::qWaitFor([window] { return window->opacity() >= 1.0; }, 3000));
        auto *view
            = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("onboarding.view"));
        QVERIFY(view);
        for (const QString step : { "welcome", "howToOpen", "features", "privacy" }) {
            view->setProperty("step", step);
            // A new page fades in over its loader.
            QVERIFY(QTest::qWaitFor([view] {
                const QList<QQuickItem *> items = view->findChildren<QQuickItem *>();
                return std::none_of(items.cbegin(), items.cend(), [](const QQuickItem *item) {
                    return item->inherits("QQuickLoader") && item->opacity() < 1;
                });
            }));
            // The row's tag ends the name: step privacy in row ko-dark gives
            // onboarding-privacy-ko-dark.
            QVERIFY(WindowShots::save(window,
                QStringLiteral("onboarding-%1-%2")
                    .arg(step, QString::fromLatin1(QTest::currentDataTag()))));
        }
        window->close();
    }
};

QTEST_MAIN(TestOnboardingGallery)
#include "tst_onboarding_gallery.moc"
