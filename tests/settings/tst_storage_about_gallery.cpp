/*
 * Builds one store, one set of services and one SettingsEnvironment in initTestCase(), and
 * photographs the settings pages over them for each row of pages_data(). pages() sets the language
 * and colour scheme first, then shoot() creates the page in a new window, waits for its figures
 * and saves the picture. The store is shared by all rows, so nothing in a row may change it.
 * cleanupTestCase() takes everything down in an order that keeps each object alive for those using
 * it.
 */
#include "AppSetting.h"
#include "BundleInfo.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ImageStorageService.h"
#include "SettingsEnvironment.h"
#include "SharedModelContainer.h"
#include "StorageSettingsModel.h"
#include "TestSandbox.h"
#include "Theme.h"
#include "UpdateService.h"
#include "ViewHosting.h"
#include "WindowShots.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Does nothing when told to start or check, so no real update check runs; the update on offer is
// reported by hand in initTestCase().
class IdleUpdater : public Updater
{
public:
    void setDelegate(UpdaterDelegate *) override { }
    void startUpdater() override { }
    void setAutomaticallyChecksForUpdates(bool) override { }
    [[nodiscard]] bool automaticallyChecksForUpdates() const override { return true; }
    void checkForUpdates() override { }
};

using Type = ClipboardItemEntity::ItemType;

} // namespace

// The storage and About pages of the settings window, each in a plain
// window of the settings window's detail size, light and dark, in English
// and Korean, over a store with files and an update on offer, for people to
// look at: <build>/screenshots/settings-{storage,about}-page-<language>-<scheme>.png
// and the storage page's clear confirmation.
class TestStorageAboutGallery : public QObject
{
    Q_OBJECT

    std::optional<TestSandbox> m_sandbox;
    // The clipboard service is built on references to the container and the image storage, and the
    // environment on plain pointers to the services, so the users are declared after what they
    // use.
    std::unique_ptr<ModelContainer> m_container;
    std::unique_ptr<ImageStorageService> m_images;
    std::unique_ptr<ClipboardService> m_clipboard;
    std::unique_ptr<UpdateService> m_updates;
    std::unique_ptr<SettingsEnvironment> m_environment;

    void insert(Type type, const QString &text, bool bookmarked = false)
    {
        auto *item = new ClipboardItemEntity(type);
        item->setTextContent(text);
        item->setIsBookmarked(bookmarked);
        // A file entry's size is this recorded number, not read from disk, so the path given need
        // not exist.
        if (type == Type::file)
            item->setFileSizeBytes(2'400'000);
        m_container->mainContext().insert(item);
    }

    void shoot(const QString &typeName, const QString &name)
    {
        // The window is local, so each shot starts with a new page and leaves none behind for the
        // next row.
        QQuickWindow window;
        window.resize(600, 450);
        window.setColor(Theme::instance()->window());
        ViewHosting::hostInWindow(&window, ViewHosting::sharedEngine(), [this, typeName] {
            return ViewHosting::createView(ViewHosting::sharedEngine(),
                QStringLiteral("Velmora.Settings"), typeName,
                { { QStringLiteral("environment"),
                    QVariant::fromValue<QObject *>(m_environment.get()) } });
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The row name, such as en-light, becomes part of the file name and keeps the rows from
        // overwriting each other: settings-storage-page-en-light.
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        auto *page
            = window.contentItem()->findChild<QQuickItem *>(QStringLiteral("settings.") + name);
        QVERIFY(page);
        // The storage page's sizes are measured on a worker first.
        if (auto *figures = page->findChild<StorageSettingsModel *>())
            QTRY_VERIFY(!figures->isMeasuring() && figures->databaseSize() >= 0);
        QVERIFY(WindowShots::save(&window, QStringLiteral("settings-%1-page-%2").arg(name, tag)));
        // Only the storage page has a clear to confirm, so the About page is finished here.
        if (name != QLatin1String("storage"))
            return;
        // The confirmation of a clear of the text entries.
        QMetaObject::invokeMethod(page, "requestClear", Q_ARG(QVariant, QStringLiteral("text")));
        auto *alert = page->findChild<QObject *>(QStringLiteral("settings.storage.confirm"));
        QVERIFY(alert);
        // The picture waits for the dialog to report itself open. The clear is never confirmed, so
        // the next row finds the same entries.
        QTRY_VERIFY(alert->property("opened").toBool());
        QVERIFY(WindowShots::save(&window, QStringLiteral("settings-storage-confirm-%1").arg(tag)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the gallery shows the pages on an X server");
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        m_sandbox.emplace();
        installApplicationLook();
        const QString folder = m_sandbox->root() + "/store";
        // SQLite creates the database file but not the folder it lies in.
        QDir().mkpath(folder);
        m_container = std::move(*ModelContainer::create(
            historySchema(), ModelConfiguration::atPath(folder + "/default.store")));
        m_images = std::make_unique<ImageStorageService>(folder + "/Images");
        m_clipboard = std::make_unique<ClipboardService>(*m_images, *m_container);
        // The first three are bookmarked, which leaves nine of the twelve for a clear of the text
        // entries to count.
        for (int i = 0; i < 12; ++i)
            insert(Type::text, QStringLiteral("Entry %1 with some words").arg(i), i < 3);
        insert(Type::link, QStringLiteral("https://velmora.example/"));
        insert(Type::file, QStringLiteral("/home/user/report.pdf"), true);
        // save() yields an error on failure and nothing on success, hence the negation.
        QVERIFY(!m_container->mainContext().save());
        m_updates = std::make_unique<UpdateService>(std::make_unique<IdleUpdater>());
        // Reports the update as an updater would to its delegate, so the service has version 2.1.0
        // to offer before any page is created.
        m_updates->updaterDidFindValidUpdate(UpdateItem { QStringLiteral("2.1.0"), QUrl() });
        SettingsEnvironment::Services services;
        // The environment gets plain pointers; ownership stays with the members of this class.
        services.clipboardService = m_clipboard.get();
        services.updateService = m_updates.get();
        m_environment = std::make_unique<SettingsEnvironment>(services, [] {});
        BundleInfo::setInfoValueForTesting(QStringLiteral("VelmoraPrivacyPolicyURL"),
            QStringLiteral("https://velmora.example/privacy"));
    }

    void cleanupTestCase()
    {
        // The environment goes before the services it points to.
        m_environment.reset();
        m_updates.reset();
        // Work such as the measuring of sizes runs on the thread pool, so it has to finish before
        // the image storage and the store go away.
        QThreadPool::globalInstance()->waitForDone();
        m_clipboard.reset();
        m_images.reset();
        m_container.reset();
        BundleInfo::resetInfoValuesForTesting();
        // The theme, the settings and the bundle values are shared objects that outlive the test,
        // so what was set on them is taken back.
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    // Each row yields three pictures (storage page, its confirmation, About page), twelve in all.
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
        // Both are set before shoot(), which reads the window colour from the theme once, when it
        // creates the window.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Value(language));
        Theme::instance()->setPrefersDarkColorScheme(dark);
        shoot(QStringLiteral("StorageSettingsContent"), QStringLiteral("storage"));
        shoot(QStringLiteral("AboutSettingsContent"), QStringLiteral("about"));
    }
};

QTEST_MAIN(TestStorageAboutGallery)
#include "tst_storage_about_gallery.moc"
