#include "AppDelegate.h"

#include "AppInventoryService.h"
#include "ClipboardCleanupService.h"
#include "ClipboardService.h"
#include "DesktopEntryIndex.h"
#include "ExcludedAppsService.h"
#include "ImageStorageService.h"
#include "MainQueue.h"
#include "ModelContextCleanupStore.h"
#include "persistence/ModelContext.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "SharedModelContainer.h"
#include "UserDefaults.h"
#include "WakeNotifier.h"

#include <QCoro/QCoroTask>
#include <QPointer>

namespace {

std::optional<ExcludedAppInfo> excludedAppInfoProvider(const QString &bundleIdentifier)
{
    return AppInventoryService::appInfo(bundleIdentifier, AppInventoryService::excludedListIconSize,
                                        DesktopEntryIndex::system());
}

// Arguments by value: they live in the task's frame until it ends.
QCoro::Task<> captureChange(QPointer<AppDelegate> delegate, PasteboardSnapshot pasteboard,
                            ClipboardItemEntity::ItemType itemType, std::optional<DetectedAppInfo> sourceApp)
{
    if (!delegate || !delegate->clipboardService())
        co_return;
    co_await delegate->clipboardService()->addItem(std::move(pasteboard), itemType, std::move(sourceApp));
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent),
      m_imageStorageService(std::make_unique<ImageStorageService>()),
      m_excludedAppsService(std::make_unique<ExcludedAppsService>(UserDefaults::standard(), excludedAppInfoProvider))
{
}

AppDelegate::~AppDelegate()
{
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
}

void AppDelegate::setupApplication()
{
    ModelContainer &modelContainer = sharedModelContainer();

    m_monitoringService = std::make_unique<MonitoringService>(MonitoringPolicy::shared(), *m_excludedAppsService);
    m_clipboardService = std::make_unique<ClipboardService>(*m_imageStorageService, modelContainer);
    m_monitoringService->setOnClipboardChanged(
        [weak = QPointer<AppDelegate>(this)](const PasteboardSnapshot &pasteboard,
                                            ClipboardItemEntity::ItemType itemType,
                                            const std::optional<DetectedAppInfo> &sourceApp) {
            if (weak)
                weak->handleClipboardChange(pasteboard, itemType, sourceApp);
        });

    m_wakeNotifier = std::make_unique<LogindWakeNotifier>();
    m_clipboardCleanupService = std::make_unique<ClipboardCleanupService>(
        std::make_shared<ModelContextCleanupStore>(modelContainer), *m_imageStorageService, m_wakeNotifier.get());
    m_clipboardCleanupService->performCleanup();
    m_clipboardCleanupService->scheduleDailyCleanup();
    m_clipboardCleanupService->observeWake();

    // No capture runs yet: a full-size file that no entry refers to was left
    // by an interrupted one.
    removeOrphanImageFiles(*m_imageStorageService, modelContainer.mainContext());

    m_monitoringService->startMonitoring();
}

void AppDelegate::handleClipboardChange(const PasteboardSnapshot &pasteboard, ClipboardItemEntity::ItemType itemType,
                                        const std::optional<DetectedAppInfo> &sourceApp)
{
    // Each change gets its own task, started on a later turn of the main
    // loop; it is neither kept nor awaited (a finished task frees itself).
    MainQueue::async(this, [this, pasteboard, itemType, sourceApp] {
        captureChange(QPointer<AppDelegate>(this), pasteboard, itemType, sourceApp);
    });
}
