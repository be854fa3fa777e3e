/*
 * Checks the About page by loading its real QML over an UpdateService whose outcomes the tests
 * mostly trigger by hand. Build values come from BundleInfo overrides, which a test sets before it
 * calls makePage; after changing one it builds another page. All pages share one engine, which
 * lives from initTestCase to cleanupTestCase inside the sandbox. Besides the page itself, the
 * tests call the AboutState readers directly for names, addresses and the update feed.
 */
#include "AboutState.h"
#include "AppSetting.h"
#include "BundleInfo.h"
#include "FeedUpdater.h"
#include "Localization.h"
#include "QmlModules.h"
#include "SettingsEnvironment.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "UpdateService.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

VELMORA_LINK_QML_MODULE(Velmora_Core);
VELMORA_LINK_QML_MODULE(Velmora_Browser);
VELMORA_LINK_QML_MODULE(Velmora_Settings);

namespace {

// An updater that only records the user's checks; the test reports outcomes
// through the service's delegate callbacks.
class FakeUpdater : public Updater
{
public:
    // Goes up once per checkForUpdates call, so a test can tell that a click on the page's button
    // travelled through the service to the updater.
    int userChecks = 0;
    void setDelegate(UpdaterDelegate *) override { }
    void startUpdater() override { }
    void setAutomaticallyChecksForUpdates(bool) override { }
    [[nodiscard]] bool automaticallyChecksForUpdates() const override { return true; }
    void checkForUpdates() override { ++userChecks; }
};

} // namespace

// The About page: the build's name, version and privacy address, and the
// update line and button in each state of the update service.
class TestAbout : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;
    // Has this object as parent, but cleanupTestCase deletes it earlier, while the sandbox still
    // exists.
    QQmlEngine *m_engine = nullptr;

    // Keeps together what one page runs on. Members are destroyed in reverse order, so the window
    // goes first, then the environment, and last the service the environment points to.
    struct Page
    {
        // Points at the updater the service owns. Stays null when the test passes its own updater,
        // so userChecks can be read only with the fake one.
        FakeUpdater *updater = nullptr;
        std::unique_ptr<UpdateService> service;
        std::unique_ptr<SettingsEnvironment> environment;
        std::unique_ptr<QQuickWindow> window;
        QQuickItem *root = nullptr;
        int welcomeGuideRequests = 0;

        // Needs a non-null root, and gives null when no item has that object name.
        QQuickItem *find(const char *name) const
        {
            return root->findChild<QQuickItem *>(QString::fromLatin1(name));
        }
    };

    // Over a fake updater, or over `updater` when one is given.
    std::unique_ptr<Page> makePage(
        bool withWelcomeGuide = true, std::unique_ptr<Updater> updater = {})
    {
        auto page = std::make_unique<Page>();
        if (!updater) {
            auto fake = std::make_unique<FakeUpdater>();
            // The raw pointer has to be taken before the move, which leaves `fake` empty.
            page->updater = fake.get();
            updater = std::move(fake);
        }
        page->service = std::make_unique<UpdateService>(std::move(updater));
        SettingsEnvironment::Services services;
        services.updateService = page->service.get();
        std::function<void()> guide;
        // Without a guide the function stays empty, and the page then hides its welcome guide
        // button. The captured pointer stays valid when the unique_ptr is returned, since the Page
        // itself does not move on the heap.
        if (withWelcomeGuide)
            guide = [p = page.get()] { ++p->welcomeGuideRequests; };
        page->environment = std::make_unique<SettingsEnvironment>(services, guide);
        QQmlComponent component(m_engine);
        component.setData(
            "import Velmora.Settings\nAboutSettingsContent { width: 600; height: 450 }", QUrl());
        // The environment is given as an initial property so that the bindings have it at their
        // first evaluation; set after creation, it would come too late for that.
        QObject *object = component.createWithInitialProperties({ { QStringLiteral("environment"),
            QVariant::fromValue<QObject *>(page->environment.get()) } });
        // QVERIFY returns without a value and cannot be used in this function. A load error is
        // therefore printed, root stays null, and the caller checks for that.
        if (!object)
            qWarning() << component.errors();
        page->root = qobject_cast<QQuickItem *>(object);
        // The window is never shown. An item's isVisible() depends on its own and its parents'
        // visible flags, not on the window being on screen, so the visibility checks work all the
        // same.
        page->window = std::make_unique<QQuickWindow>();
        if (page->root)
            page->root->setParentItem(page->window->contentItem());
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sandbox.emplace();
        m_engine = new QQmlEngine(this);
        addVelmoraQmlImportPath(m_engine);
        installImageProviders(m_engine);
    }

    // Runs after each test function and after each data row, so an override from one row cannot
    // reach the next.
    void cleanup() { BundleInfo::resetInfoValuesForTesting(); }

    void cleanupTestCase()
    {
        // The engine goes before the settings and the sandbox, so no QML object outlives what it
        // may read.
        delete m_engine;
        m_engine = nullptr;
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    // The display name wins over the bundle name, and a localized text is used when both are
    // missing. The last row's expected value is only a marker, which names() replaces with that
    // text.
    void names_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("bundleName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("display name") << "Shown"
                                      << "Bundle"
                                      << "Shown";
        QTest::newRow("bundle name") << ""
                                     << "Bundle"
                                     << "Bundle";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "<about_app_name>";
    }

    void names()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, bundleName);
        QFETCH(QString, expected);
        // An empty column becomes nullopt, so the rows test an absent value and not an empty one.
        const auto value = [](const QString &s) {
            return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
        };
        BundleInfo::setInfoValueForTesting("CFBundleDisplayName", value(displayName));
        BundleInfo::setInfoValueForTesting("CFBundleName", value(bundleName));
        // With no version in the build, readAppVersion is expected to answer 1.0.0.
        BundleInfo::setInfoValueForTesting("CFBundleShortVersionString", std::nullopt);
        if (expected == "<about_app_name>")
            expected = localizedText("about_app_name");
        QCOMPARE(AboutState::readAppName(), expected);
        QCOMPARE(AboutState::readAppVersion(), QStringLiteral("1.0.0"));
    }

    // An address counts only if, once trimmed, it has an http or https scheme and a host. The "no
    // host" row has the right scheme, but its three slashes leave the host empty, so it is refused
    // like the relative one.
    void privacyAddress_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << "https://velmora.example/privacy"
                               << "https://velmora.example/privacy";
        QTest::newRow("trimmed") << "  http://velmora.example/p\n"
                                 << "http://velmora.example/p";
        // QUrl keeps schemes in lower case, so the expected text differs from the input.
        QTest::newRow("upper-case scheme") << "HTTPS://velmora.example/"
                                           << "https://velmora.example/";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("whitespace") << " \n\t"
                                    << "";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "";
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "";
        QTest::newRow("no host") << "https:///privacy"
                                 << "";
        QTest::newRow("relative") << "privacy.html"
                                  << "";
        QTest::newRow("other scheme") << "ftp://velmora.example/"
                                      << "";
    }

    void privacyAddress()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const std::optional<QUrl> url = AboutState::privacyPolicyURL(value);
        // A refused address becomes a null QString, which compares equal to the empty expected
        // text.
        QCOMPARE(url ? url->toString() : QString(), expected);
    }

    void pageShowsTheBuild()
    {
        BundleInfo::setInfoValueForTesting("CFBundleDisplayName", QStringLiteral("Velmora Test"));
        BundleInfo::setInfoValueForTesting("CFBundleShortVersionString", QStringLiteral("2.3.4"));
        BundleInfo::setInfoValueForTesting(
            "VelmoraPrivacyPolicyURL", QStringLiteral("file:///etc/passwd"));
        auto page = makePage(false);
        QVERIFY(page->root);
        QCOMPARE(page->find("settings.about.name")->property("text").toString(),
            QStringLiteral("Velmora Test"));
        QCOMPARE(page->find("settings.about.version")->property("text").toString(),
            localizedFormat("about_version", QStringLiteral("2.3.4")));
        // Not a web address: no link, and no welcome guide without its action.
        QVERIFY(!page->find("settings.about.privacyPolicy")->isVisible());
        QVERIFY(!page->find("velmora.about.welcomeGuide")->isVisible());

        // The spaces around the address check that the page, too, gets it trimmed.
        BundleInfo::setInfoValueForTesting(
            "VelmoraPrivacyPolicyURL", QStringLiteral(" https://velmora.example/privacy "));
        auto withLink = makePage(true);
        QVERIFY(withLink->find("settings.about.privacyPolicy")->isVisible());
        QQuickItem *guide = withLink->find("velmora.about.welcomeGuide");
        QVERIFY(guide->isVisible());
        // Emits the signal by name, so no mouse event and no shown window are needed.
        QMetaObject::invokeMethod(guide, "clicked");
        QCOMPARE(withLink->welcomeGuideRequests, 1);
    }

    // Takes one page through a chain of outcomes: no check yet, nothing found, a version found, an
    // update without a version, and nothing found again. The page follows each call at once, so
    // the checks need no waiting.
    void updateStates()
    {
        // A usable feed is needed here: without one the status line stays empty even after a
        // completed check.
        BundleInfo::setInfoValueForTesting(
            "VelmoraUpdateFeedURL", QStringLiteral("https://updates.velmora.example/feed.json"));
        auto page = makePage();
        QVERIFY(page->root);
        QQuickItem *button = page->find("settings.about.download");
        QQuickItem *status = page->find("settings.about.status");
        const auto statusText = [status] { return status->property("text").toString(); };

        // Before any check completed: nothing claims the build is current.
        QVERIFY(!button->isEnabled());
        QCOMPARE(statusText(), QString());
        QVERIFY(!status->isVisible());

        page->service->updaterDidNotFindUpdate();
        QVERIFY(!button->isEnabled());
        QCOMPARE(statusText(), localizedText("about_up_to_date"));

        page->service->updaterDidFindValidUpdate(UpdateItem { QStringLiteral("9.1"), QUrl() });
        QVERIFY(button->isEnabled());
        QCOMPARE(statusText(), localizedFormat("about_update_available", QStringLiteral("9.1")));
        QMetaObject::invokeMethod(button, "clicked");
        QCOMPARE(page->updater->userChecks, 1);

        // Found, but without a version: the button works, the line claims nothing.
        page->service->updaterDidFindValidUpdate(UpdateItem { QString(), QUrl() });
        QVERIFY(button->isEnabled());
        QCOMPARE(statusText(), QString());

        // Going back from "found" checks that an earlier offer does not keep the button enabled.
        page->service->updaterDidNotFindUpdate();
        QVERIFY(!button->isEnabled());
        QCOMPARE(statusText(), localizedText("about_up_to_date"));
    }

    // A build without a usable feed never checks: its updater reports
    // "nothing found" at once, and the page must not turn that into
    // "up to date".
    void withoutAFeedThePageClaimsNothing_data()
    {
        // An optional column keeps a missing feed and an empty one apart as two rows.
        QTest::addColumn<std::optional<QString>>("feed");
        QTest::newRow("missing") << std::optional<QString>();
        QTest::newRow("empty") << std::optional<QString>(QString());
        QTest::newRow("whitespace") << std::optional<QString>(QStringLiteral("  "));
        QTest::newRow("file") << std::optional<QString>(QStringLiteral("file:///srv/feed.json"));
        QTest::newRow("no host") << std::optional<QString>(QStringLiteral("https:///feed.json"));
    }

    void withoutAFeedThePageClaimsNothing()
    {
        QFETCH(std::optional<QString>, feed);
        BundleInfo::setInfoValueForTesting("VelmoraUpdateFeedURL", feed);
        QVERIFY(!AboutState::readHasUpdateFeed());
        // Only an address that is not blank is expected to log the warning. ignoreMessage fails
        // the test if its message never comes, so the blank rows must not register it, and it has
        // to be registered before the updater is made.
        if (feed && !feed->trimmed().isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an http or https address"));
        // Uses the updater the build itself would make, so page->updater is null in this test.
        auto page = makePage(true, FeedUpdater::makeForThisBuild());
        QVERIFY(page->root);
        // The outcome may arrive on a later turn of the event loop. Without this wait the checks
        // below could pass merely because no check had finished.
        QTRY_VERIFY(page->service->hasCompletedCheck());
        QVERIFY(!page->service->isUpdateAvailable());
        QQuickItem *status = page->find("settings.about.status");
        QCOMPARE(status->property("text").toString(), QString());
        QVERIFY(!status->isVisible());
        QVERIFY(!page->find("settings.about.download")->isEnabled());

        // With a feed the same outcome is a real answer.
        BundleInfo::setInfoValueForTesting(
            "VelmoraUpdateFeedURL", QStringLiteral(" https://updates.velmora.example/feed.json\n"));
        QVERIFY(AboutState::readHasUpdateFeed());
        auto withFeed = makePage();
        withFeed->service->updaterDidNotFindUpdate();
        QCOMPARE(withFeed->find("settings.about.status")->property("text").toString(),
            localizedText("about_up_to_date"));
    }
};

// The tests create Quick windows, so they need a GUI application object.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"
