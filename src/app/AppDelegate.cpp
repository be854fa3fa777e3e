#include "AppDelegate.h"

#include "AppInventoryService.h"
#include "AppSetting.h"
#include "AppSettingService.h"
#include "ClipboardCleanupService.h"
#include "ClipboardService.h"
#include "ClipboardViewModel.h"
#include "DesktopEntryIndex.h"
#include "ExcludedAppsService.h"
#include "ImageStorageService.h"
#include "KeyboardShortcuts.h"
#include "MainQueue.h"
#include "ModelContextCleanupStore.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "OnboardingCoordinator.h"
#include "SettingsCoordinator.h"
#include "SettingsViewModel.h"
#include "SharedModelContainer.h"
#include "StatusBarController.h"
#include "StoreFailureAlerts.h"
#include "StoreFailureMonitor.h"
#include "UpdateService.h"
#include "UserDefaults.h"
#include "ViewHosting.h"
#include "WakeNotifier.h"
#include "persistence/ModelContext.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::optional<ExcludedAppInfo> excludedAppInfoProvider(const QString &bundleIdentifier)
{
    return AppInventoryService::appInfo(
        bundleIdentifier, AppInventoryService::excludedListIconSize, DesktopEntryIndex::system());
}

// Arguments by value: they live in the task's frame until it ends.
QCoro::Task<> captureChange(QPointer<AppDelegate> delegate, PasteboardSnapshot pasteboard,
    ClipboardItemEntity::ItemType itemType, std::optional<DetectedAppInfo> sourceApp,
    ClipboardService::CaptureTicket ticket)
{
    if (!delegate || !delegate->clipboardService())
        co_return;
    co_await delegate->clipboardService()->addItem(
        std::move(pasteboard), itemType, std::move(sourceApp), std::move(ticket));
}

// How long the end of the program waits for copies still being prepared
// (a long text trimmed and digested, a picture encoded) to reach the store.
constexpr int kQuitPreparationWaitMs = 4000;

// Loading the history for the windows at launch frees far more memory than
// it keeps (rows decoded, texts folded on worker threads); the allocator
// holds on to those pages until asked to give them back. Off the main thread:
// it walks the whole heap.
void releaseFreedHeapMemory()
{
#if defined(__GLIBC__)
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
    , m_statusBarController(std::make_unique<StatusBarController>())
    , m_imageStorageService(std::make_unique<ImageStorageService>())
    , m_excludedAppsService(
          std::make_unique<ExcludedAppsService>(UserDefaults::standard(), excludedAppInfoProvider))
    , m_appInventoryService(std::make_unique<AppInventoryService>())
    , m_quitPreparationWaitMs(kQuitPreparationWaitMs)
{
}

AppDelegate::~AppDelegate()
{
    NotificationCenter::defaultCenter().removeObserver(m_clipboardNotificationObserver);
    // No tick may reach a half-destroyed delegate.
    if (m_monitoringService)
        m_monitoringService->stopMonitoring();
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_launched)
        return;
    m_launched = true;
    setupApplication();
    MainQueue::async(this, [] { releaseFreedHeapMemory(); });
}

void AppDelegate::setupApplication()
{
    ModelContainer &modelContainer = sharedModelContainer();
    // First, so every save of the run is watched.
    m_storeFailureMonitor = std::make_unique<StoreFailureMonitor>(modelContainer);
    connect(m_storeFailureMonitor.get(), &StoreFailureMonitor::storeDamaged, this,
        &AppDelegate::presentStoreDamage);
    connect(m_storeFailureMonitor.get(), &StoreFailureMonitor::saveFailureToBeTold, this,
        &AppDelegate::presentSaveFailure);
    AppSetting &settings = AppSetting::shared();
    {
        // Used for this one alignment only; the settings window has its own.
        AppSettingService appSettingService(settings);
        appSettingService.syncLaunchAtLoginState();
    }

    m_monitoringService
        = std::make_unique<MonitoringService>(MonitoringPolicy::shared(), *m_excludedAppsService);
    m_clipboardService = std::make_unique<ClipboardService>(*m_imageStorageService, modelContainer);
    m_monitoringService->setOnClipboardChanged(
        [weak = QPointer<AppDelegate>(this)](const PasteboardSnapshot &pasteboard,
            ClipboardItemEntity::ItemType itemType,
            const std::optional<DetectedAppInfo> &sourceApp) {
            if (weak)
                weak->handleClipboardChange(pasteboard, itemType, sourceApp);
        });
    // A change counts as a copy in preparation from the moment it is seen,
    // while it is still read and compared: the end of the program waits for
    // it too, or counts it as lost. The handler takes its own ticket before
    // this one goes.
    m_monitoringService->setChangeHoldProvider(
        [service = QPointer<ClipboardService>(
             m_clipboardService.get())]() -> MonitoringService::ChangeHold {
            if (!service)
                return {};
            return std::make_shared<ClipboardService::CaptureTicket>(service->reserveCapture());
        });

    // An accessory application: no taskbar entry, and closing a window never
    // ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    setUpStatusItem();
    setUpWindows();

    m_wakeNotifier = std::make_unique<LogindWakeNotifier>();
    m_clipboardCleanupService = std::make_unique<ClipboardCleanupService>(
        std::make_shared<ModelContextCleanupStore>(modelContainer), *m_imageStorageService,
        m_wakeNotifier.get());
    m_clipboardCleanupService->performCleanup();
    m_clipboardCleanupService->scheduleDailyCleanup();
    m_clipboardCleanupService->observeWake();

    NotificationCenter::defaultCenter().removeObserver(m_clipboardNotificationObserver);
    m_clipboardNotificationObserver = NotificationCenter::defaultCenter().addObserver(
        MonitoringService::clipboardDidDetectNewContentName(), this,
        [this](const QVariantMap &) { shakeOnNewContent(); });

    registerGlobalShortcut();

    // No capture runs yet: a full-size file that no entry refers to was left
    // by an interrupted one.
    removeOrphanImageFiles(*m_imageStorageService, modelContainer.mainContext());

    m_monitoringService->startMonitoring();

    // Once the launch is done: damage where ordinary use does not read is
    // found on a thread of its own and told like damage met in use.
    if (!modelContainer.configuration().isStoredInMemoryOnly) {
        m_storeIntegrityCheck
            = std::make_unique<StoreIntegrityCheck>(modelContainer.configuration().storePath);
        MainQueue::async(
            m_storeIntegrityCheck.get(), [check = m_storeIntegrityCheck.get()] { check->start(); });
    }

    if (!settings.hasCompletedOnboarding())
        m_onboardingCoordinator->show(false);
}

void AppDelegate::setUpStatusItem()
{
    m_statusBarController->setDelegate(this);
    m_statusBarController->setUpStatusItem();
}

void AppDelegate::setUpWindows()
{
    QQmlEngine &engine = ViewHosting::sharedEngine();
    AppSetting &settings = AppSetting::shared();
    UpdateService &updateService = UpdateService::shared();

    m_compactViewCoordinator = std::make_unique<CompactViewCoordinator>(*m_clipboardService,
        *m_monitoringService, *m_imageStorageService, settings, engine, &updateService);
    KeyableWindow *panel = CompactViewCoordinator::makePanelWindow();
    // The panel's views are built with its unseen first frame, once the
    // launch is done and monitoring runs (or at its first showing, should
    // that come first): the launch does not wait for them.
    m_compactViewCoordinator->setUpContent(
        panel, CompactViewCoordinator::ContentBuilding::WhenNeeded);
    m_compactViewCoordinator->setMainWindow(panel);
    // After the launch routine, once the tray icon is drawn and the clipboard
    // has been quiet for a moment.
    MainQueue::async(m_compactViewCoordinator.get(),
        [coordinator = m_compactViewCoordinator.get()] { coordinator->prepareSceneWhenQuiet(); });
    m_compactViewCoordinator->setDelegate(this, this);
    m_compactViewCoordinator->statusItemScreenFrameProvider = [weak = QPointer<AppDelegate>(this)] {
        return weak ? weak->statusItemScreenFrame() : std::nullopt;
    };

    m_expandedViewCoordinator = std::make_unique<ExpandedViewCoordinator>(*m_clipboardService,
        *m_monitoringService, *m_imageStorageService, settings, engine, &updateService);
    m_expandedViewCoordinator->observeLanguageChanges();
    m_expandedViewCoordinator->setDelegate(this, this);

    m_settingsViewModel
        = std::make_unique<SettingsViewModel>(*m_excludedAppsService, sharedModelContainer(),
            ClipboardViewModel::defaultDeleteItemsAndAssets(*m_clipboardService));
    m_settingsCoordinator = std::make_unique<SettingsCoordinator>(*m_clipboardService,
        *m_monitoringService, *m_excludedAppsService, *m_appInventoryService, *m_settingsViewModel,
        &updateService, engine);
    m_settingsCoordinator->observeLanguageChanges();

    m_onboardingCoordinator = std::make_unique<OnboardingCoordinator>(
        [weak = QPointer<AppDelegate>(this)] {
            if (weak)
                weak->showCompactPanel();
        },
        engine);
    m_onboardingCoordinator->observeLanguageChanges();
    m_settingsCoordinator->onRequestShowOnboarding = [weak = QPointer<AppDelegate>(this)] {
        if (weak)
            weak->presentOnboardingWindow();
    };
}

void AppDelegate::registerGlobalShortcut()
{
    KeyboardShortcuts &shortcuts = KeyboardShortcuts::shared();
    shortcuts.onKeyUp(
        toggleCompactPanelShortcutName, this, [this] { dispatchToggleCompactPanel(); });
    shortcuts.ensureRegistered(toggleCompactPanelShortcutName);
}

void AppDelegate::handleClipboardChange(const PasteboardSnapshot &pasteboard,
    ClipboardItemEntity::ItemType itemType, const std::optional<DetectedAppInfo> &sourceApp)
{
    // Each change gets its own task, started on a later turn of the main
    // loop; it is neither kept nor awaited (a finished task frees itself).
    // The copy counts as in preparation from now on, so quitting before its
    // task has started still waits for it (or counts it as lost).
    auto ticket = std::make_shared<ClipboardService::CaptureTicket>(m_clipboardService
            ? m_clipboardService->reserveCapture()
            : ClipboardService::CaptureTicket());
    MainQueue::async(this, [this, pasteboard, itemType, sourceApp, ticket] {
        captureChange(
            QPointer<AppDelegate>(this), pasteboard, itemType, sourceApp, std::move(*ticket));
    });
}

std::optional<QRect> AppDelegate::statusItemScreenFrame() const
{
    const QRect frame = m_statusBarController->statusItemScreenFrame();
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

void AppDelegate::handleToggleCompactPanel()
{
    if (!m_compactViewCoordinator)
        return;
    // Without a usable status item the coordinator opens the panel at the
    // top right of the screen.
    m_compactViewCoordinator->togglePanel(statusItemScreenFrame().value_or(QRect()));
}

void AppDelegate::dispatchToggleCompactPanel()
{
    MainQueue::async(this, [this] { handleToggleCompactPanel(); });
}

void AppDelegate::showCompactPanel()
{
    if (m_compactViewCoordinator)
        m_compactViewCoordinator->showPanel(statusItemScreenFrame().value_or(QRect()));
}

void AppDelegate::showSettingsFromStatusMenu()
{
    presentSettingsWindow();
}

void AppDelegate::quitApplication()
{
    QCoreApplication::quit();
}

void AppDelegate::openSettingsFromCompactPanel()
{
    if (m_compactViewCoordinator)
        m_compactViewCoordinator->hidePanel();
    presentSettingsWindow();
}

void AppDelegate::openSettingsFromExpandedWindow()
{
    presentSettingsWindow();
}

void AppDelegate::presentSettingsWindow()
{
    if (m_settingsCoordinator)
        m_settingsCoordinator->show();
}

void AppDelegate::presentOnboardingWindow()
{
    if (m_onboardingCoordinator)
        m_onboardingCoordinator->show(true);
}

void AppDelegate::expandFromCompactPanel()
{
    if (!m_compactViewCoordinator || !m_expandedViewCoordinator)
        return;
    const QString text = m_compactViewCoordinator->viewModel()
        ? m_compactViewCoordinator->viewModel()->searchText()
        : QString();
    m_compactViewCoordinator->hidePanel();
    if (KeyableWindow *window = m_expandedViewCoordinator->expandedWindow()) {
        m_expandedViewCoordinator->bringToFront(window);
        return;
    }
    KeyableWindow *window = m_expandedViewCoordinator->makeWindow(text);
    m_expandedViewCoordinator->setExpandedWindow(window);
    m_expandedViewCoordinator->observeWindowClose(window);
    m_expandedViewCoordinator->presentWindow(window);
}

void AppDelegate::shakeOnNewContent()
{
    m_statusBarController->shake();
}

int AppDelegate::finishBeforeExit(int exitStatus)
{
    m_storeIntegrityCheck.reset(); // stops at once
    if (!m_storeFailureMonitor)
        return exitStatus;
    // No new copy is taken; those on their way, read or prepared, get a few
    // seconds to reach the context, and whichever does not is lost like an
    // unsaved one.
    if (m_monitoringService)
        m_monitoringService->finishMonitoring();
    const int unfinished = m_clipboardService
        ? m_clipboardService->finishCapturesInPreparation(QDeadlineTimer(m_quitPreparationWaitMs))
        : 0;
    return m_storeFailureMonitor->saveBeforeQuitting(unfinished) > 0 ? kExitStatusCopiesLost
                                                                     : exitStatus;
}

void AppDelegate::setQuitPreparationWaitForTesting(int milliseconds)
{
    m_quitPreparationWaitMs = milliseconds;
}

void AppDelegate::presentSaveFailure(
    StoreFailureMonitor::SaveFailureCause cause, const QString &storePath, const QString &detail)
{
    auto *box = new QMessageBox(QMessageBox::Warning, saveFailureTitle(),
        saveFailureMessage(cause, storePath, detail), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText); // the text holds a path
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

void AppDelegate::presentStoreDamage(const QString &storePath)
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, damagedStoreTitle(), damagedStoreMessage(storePath), QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText); // the text holds a path
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}
