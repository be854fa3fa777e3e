#include "AppDelegate.h"
#include "AppSetting.h"
#include "ClipboardCleanupService.h"
#include "ClipboardContentPolicy.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "CompactViewCoordinator.h"
#include "DamagedStore.h"
#include "ExpandedViewCoordinator.h"
#include "ImageStorageService.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "OnboardingCoordinator.h"
#include "SettingsCoordinator.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QtTest>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

PasteboardSnapshot textSnapshot(const QString &text)
{
    PasteboardSnapshot::Data data;
    data.types = { NSPasteboardTypeString };
    data.string = text;
    return PasteboardSnapshot(data);
}

} // namespace

class TestAppDelegate : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;

    static QStringList storedTexts()
    {
        FetchDescriptor<ClipboardItemEntity> all;
        all.sortBy = { { "timestamp", Qt::AscendingOrder } };
        QStringList texts;
        const auto items = sharedModelContainer().mainContext().fetch(all);
        if (items.hasValue()) {
            for (const ClipboardItemEntity *item : items.value())
                texts.append(item->textContent().value_or(QString()));
        }
        return texts;
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        MonitoringPolicy::resetSharedForTesting();
        ClipboardContentPolicy::resetSharedForTesting();
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        QVERIFY(container.hasValue());
        setSharedModelContainerForTesting(std::move(*container));
    }

    void cleanup()
    {
        setSharedModelContainerForTesting(nullptr);
        MonitoringPolicy::resetSharedForTesting();
        m_sandbox.reset();
    }

    // The launch routine runs to its end before any event is handled: a
    // clipboard change handled halfway would be taken as already seen when
    // monitoring starts, and a request could reach a half-built delegate.
    // First in this file: the engine compiles each view once per process,
    // and only that first build could wait on the event loop.
    void launchHandlesNoEventsUntilItEnds()
    {
        AppDelegate delegate;
        bool handled = false;
        QMetaObject::invokeMethod(
            this, [&handled] { handled = true; }, Qt::QueuedConnection);
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.compactViewCoordinator()->mainWindow());
        QVERIFY(!handled);
        QTRY_VERIFY(handled);
    }

    void launchWiresCaptureToTheHistory()
    {
        AppDelegate delegate;
        QVERIFY(QFileInfo(delegate.imageStorageService().storageURL()).isDir());
        QVERIFY(!delegate.monitoringService());

        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.clipboardService());
        QVERIFY(delegate.clipboardCleanupService());
        QVERIFY(delegate.monitoringService()->isMonitoring());
        QCOMPARE(delegate.monitoringService()->timerIntervalMs(), 1000);

        // Two changes in a row: each gets its own capture, started after the
        // callback has returned.
        const auto &callback = delegate.monitoringService()->onClipboardChanged();
        QVERIFY(callback);
        callback(textSnapshot("first"), ItemType::text, std::nullopt);
        callback(textSnapshot("second"), ItemType::text,
            DetectedAppInfo { QString("org.kde.kate"), "Kate", {} });
        QVERIFY(storedTexts().isEmpty());
        QTRY_COMPARE(storedTexts(), (QStringList { "first", "second" }));

        // The interval setting reaches the running monitor.
        MonitoringPolicy::shared().setPollingInterval(0.5);
        QTRY_COMPARE(delegate.monitoringService()->timerIntervalMs(), 500);
    }

    // An image file an interrupted capture left behind is gone once launching
    // completes; the file of a stored entry stays.
    void launchRemovesUnreferencedImageFiles()
    {
        AppDelegate delegate;
        const QString folder = delegate.imageStorageService().storageURL();
        auto *item = new ClipboardItemEntity(ItemType::image);
        const QString kept = folder + "/" + ImageStorageService::originalImageFileName(item->id());
        const QString orphan
            = folder + "/" + ImageStorageService::originalImageFileName(QUuid::createUuid());
        item->setOriginalImagePath(kept);
        sharedModelContainer().mainContext().insert(item);
        QVERIFY(!sharedModelContainer().mainContext().save());
        for (const QString &path : { kept, orphan }) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        delegate.applicationDidFinishLaunching();
        QVERIFY(QFile::exists(kept));
        QVERIFY(!QFile::exists(orphan));
    }

    // After the launch the whole store is read once, away from the main
    // thread: damage on a page ordinary use never reads (an old thumbnail)
    // is told like damage met in use, and the store is not written again.
    void launchFindsDamageUseDoesNotRead()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("default.store");
        {
            auto written
                = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
            QVERIFY(written);
            auto *item = new ClipboardItemEntity(ItemType::image);
            item->setImageThumbnail(QByteArray(20'000, 't'));
            (*written)->mainContext().insert(item);
            QVERIFY(!(*written)->mainContext().save());
        }
        QVERIFY(damageOverflowPage(path, 't'));
        auto container = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(container);
        setSharedModelContainerForTesting(std::move(*container));
        const auto forget = qScopeGuard([] { SqliteDatabase::forgetDamageForTesting(); });

        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(!delegate.storeFailureMonitor()->isStoreDamaged());
        QTRY_VERIFY(delegate.storeFailureMonitor()->isStoreDamaged());
        QVERIFY(SqliteDatabase::damageOf(path));
    }

    // Requests between the panel, the expanded window and the settings window
    // all go through the delegate.
    void windowRouting()
    {
        AppSetting::resetSharedForTesting();
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        CompactViewCoordinator *compact = delegate.compactViewCoordinator();
        QVERIFY(compact && compact->mainWindow());
        // First run: the guide opens.
        QVERIFY(delegate.onboardingCoordinator()->onboardingWindow());

        delegate.handleToggleCompactPanel();
        QVERIFY(compact->isPanelVisible());
        delegate.dispatchToggleCompactPanel();
        QVERIFY(compact->isPanelVisible());
        QTRY_VERIFY(!compact->isPanelVisible());

        // Expanding carries the panel's search into the new window and
        // clears the panel's.
        delegate.showCompactPanel();
        compact->viewModel()->setSearchText(QStringLiteral("abc"));
        delegate.expandFromCompactPanel();
        QVERIFY(!compact->isPanelVisible());
        QCOMPARE(compact->viewModel()->searchText(), QString());
        KeyableWindow *expanded = delegate.expandedViewCoordinator()->expandedWindow();
        QVERIFY(expanded);
        QCOMPARE(
            delegate.expandedViewCoordinator()->viewModel()->searchText(), QStringLiteral("abc"));
        // Expanding again brings the same window forward with its own search.
        delegate.showCompactPanel();
        compact->viewModel()->setSearchText(QStringLiteral("xyz"));
        delegate.expandFromCompactPanel();
        QCOMPARE(delegate.expandedViewCoordinator()->expandedWindow(), expanded);
        QCOMPARE(
            delegate.expandedViewCoordinator()->viewModel()->searchText(), QStringLiteral("abc"));

        // Settings from the panel hide it; from the expanded window they do not.
        delegate.showCompactPanel();
        delegate.openSettingsFromCompactPanel();
        QVERIFY(!compact->isPanelVisible());
        KeyableWindow *settings = delegate.settingsCoordinator()->settingsWindow();
        QVERIFY(settings);
        delegate.showCompactPanel();
        delegate.openSettingsFromExpandedWindow();
        QVERIFY(compact->isPanelVisible());
        QCOMPARE(delegate.settingsCoordinator()->settingsWindow(), settings);
        AppSetting::resetSharedForTesting();
    }

    // Quitting right after a long copy, whose text is still being trimmed
    // and digested on a worker (or whose capture has not even started):
    // the copy is finished and saved, or, when that takes longer than the
    // quit waits, counted as lost with its own exit status.
    void quitRightAfterACopyFinishesOrCountsIt_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("stored");
        QTest::newRow("finished in time") << 60'000 << 0 << 1;
        QTest::newRow("no time left") << 0 << int(AppDelegate::kExitStatusCopiesLost) << 0;
    }
    void quitRightAfterACopyFinishesOrCountsIt()
    {
        QFETCH(int, waitMs);
        QFETCH(int, status);
        QFETCH(int, stored);
        ClipboardContentPolicy::shared().setTrimTextWhitespace(true);
        const QString text = QStringLiteral("long ") + QString(400'000, QLatin1Char('x'));
        {
            AppDelegate delegate;
            delegate.applicationDidFinishLaunching();
            delegate.setQuitPreparationWaitForTesting(waitMs);
            delegate.monitoringService()->onClipboardChanged()(
                textSnapshot(QStringLiteral("  ") + text + QStringLiteral("\n")), ItemType::text,
                std::nullopt);
            QCOMPARE(delegate.clipboardService()->capturesInPreparation(), 1);
            QCOMPARE(delegate.finishBeforeExit(0), status);
            QVERIFY(!delegate.monitoringService()->isMonitoring());
        }
        QCOMPARE(storedTexts().size(), stored);
        if (stored)
            QCOMPARE(storedTexts().constFirst(), text);
    }

    void captureQueuedBeforeTheDelegateGoesAddsNothing()
    {
        auto delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        delegate->handleClipboardChange(textSnapshot("too late"), ItemType::text, std::nullopt);
        delegate.reset();
        // Nothing to wait for: what was queued would have run by now.
        QTest::qWait(50);
        QVERIFY(storedTexts().isEmpty());
    }
};

QTEST_MAIN(TestAppDelegate)
#include "tst_appdelegate.moc"
