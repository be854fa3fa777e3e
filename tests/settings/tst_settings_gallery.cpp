#include "AppSetting.h"
#include "KeyableWindow.h"
#include "KeyboardShortcuts.h"
#include "SettingsCoordinator.h"
#include "SettingsWindowServices.h"
#include "StorageSettingsModel.h"
#include "SymbolImageProvider.h"
#include "Theme.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"
#include "WindowShots.h"

#include <QGuiApplication>
#include <QtTest>

using namespace SettingsWindowTest;

namespace {
// The basic render loop: no render thread to wait for when the shared
// engine goes at exit.
const bool basicRenderLoop = qputenv("QSG_RENDER_LOOP", "basic");
} // namespace

// Every page of the settings window, its picker and its retention prompt,
// in every language, light and dark, over a history with entries of every
// type, for people to look at: <build>/screenshots/settings-*.png. One
// window goes through every language and scheme.
class TestSettingsGallery : public QObject
{
    Q_OBJECT

    std::unique_ptr<Services> m_services;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;
    std::unique_ptr<SettingsCoordinator> m_coordinator;

    void shoot(QQuickWindow *window, const QString &name)
    {
        QVERIFY2(WindowShots::save(window, name), qPrintable(name));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("the gallery shows the windows on an X server");
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        installImageProviders(&ViewHosting::sharedEngine());
        WindowPresentation::Timings timings;
        timings.activationPauseMs = 0;
        timings.fadeInMs = 0;
        WindowPresentation::setTimings(timings);
        resetSettings();
        m_services = std::make_unique<Services>();
        m_shortcuts = std::make_unique<KeyboardShortcuts>(m_services->sandbox.defaults(), nullptr);
        KeyboardShortcuts::setSharedForTesting(m_shortcuts.get());
        m_services->fillHistory();
        m_coordinator = m_services->makeSettingsCoordinator();
    }

    void cleanupTestCase()
    {
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        m_coordinator.reset();
        KeyboardShortcuts::setSharedForTesting(nullptr);
        m_shortcuts.reset();
        m_services.reset();
        resetSettings();
    }

    void everyPage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        const std::pair<const char *, const char *> languages[]
            = { { "en", "english" }, { "de", "german" }, { "ja", "japanese" }, { "ko", "korean" },
                  { "fr", "french" }, { "es", "spanish" } };
        for (const auto &[code, language] : languages) {
            QTest::newRow(qPrintable(QStringLiteral("%1-light").arg(QLatin1String(code))))
                << QString::fromLatin1(language) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1-dark").arg(QLatin1String(code))))
                << QString::fromLatin1(language) << true;
        }
    }

    void everyPage()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        KeyableWindow *window = settingsWindowIn(*m_coordinator, language, dark);
        QVERIFY(window);

        for (const QString &section : sections) {
            QVERIFY2(showSection(window, section), qPrintable(section));
            // The storage page's sizes are measured first.
            if (auto *figures = currentPage(window)->findChild<StorageSettingsModel *>())
                QTRY_VERIFY(!figures->isMeasuring() && figures->databaseSize() >= 0);
            shoot(window, QStringLiteral("settings-%1-%2").arg(section, tag));
            if (section == QStringLiteral("monitoring")) {
                // The lower half of the page: the types and the excluded list.
                scrollToEnd(currentPage(window));
                shoot(window, QStringLiteral("settings-monitoring-bottom-%1").arg(tag));
            }
        }

        // The picker sheet over the monitoring page, with the applications
        // and with none matching.
        QVERIFY(showSection(window, QStringLiteral("monitoring")));
        QQuickItem *section = child(window, QStringLiteral("settings.excludedApps"));
        QVERIFY(section);
        section->setProperty("showingAppPicker", true);
        auto *picker = section->property("appPicker").value<QObject *>();
        QVERIFY(picker);
        auto *model = picker->property("model").value<QObject *>();
        QTRY_VERIFY(picker->property("opened").toBool() && !model->property("isLoading").toBool());
        shoot(window, QStringLiteral("settings-picker-%1").arg(tag));
        model->setProperty("searchText", QStringLiteral("zzz"));
        shoot(window, QStringLiteral("settings-picker-empty-%1").arg(tag));
        QMetaObject::invokeMethod(picker, "close");
        QTRY_VERIFY(!section->property("showingAppPicker").toBool());

        // The retention confirmation; Escape leaves the period as it was.
        QVERIFY(showSection(window, QStringLiteral("history")));
        QQuickItem *history = currentPage(window);
        auto *alert = history->findChild<QObject *>(QStringLiteral("settings.retentionAlert"));
        QVERIFY(alert);
        history->setProperty("retentionItemsToDelete", 12);
        history->setProperty("pendingRetentionDays", 3);
        history->setProperty("showingRetentionAlert", true);
        QTRY_VERIFY(alert->property("opened").toBool());
        shoot(window, QStringLiteral("settings-history-confirm-%1").arg(tag));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!history->property("showingRetentionAlert").toBool());
    }

    // The window rebuilt in German after English.
    void afterLanguageSwitch()
    {
        QVERIFY(settingsWindowIn(*m_coordinator, QStringLiteral("english"), false));
        KeyableWindow *window = settingsWindowIn(*m_coordinator, QStringLiteral("german"), false);
        QVERIFY(window);
        shoot(window, QStringLiteral("settings-after-language-switch"));
    }

    // The excluded list with an application chosen in the picker.
    void monitoringAfterAdd()
    {
        KeyableWindow *window = settingsWindowIn(*m_coordinator, QStringLiteral("english"), false);
        QVERIFY(window);
        m_services->excludedApps->removeApp(QStringLiteral("net.unknown.Helper"));
        m_services->excludedApps->addApp(QStringLiteral("com.vendor.Notes"));
        QVERIFY(showSection(window, QStringLiteral("monitoring")));
        scrollToEnd(currentPage(window));
        shoot(window, QStringLiteral("settings-monitoring-after-add"));
    }
};

QTEST_MAIN(TestSettingsGallery)
#include "tst_settings_gallery.moc"
