#pragma once

#include "ClipboardItemEntity.h"
#include "CompactViewCoordinator.h"
#include "DetectedAppInfo.h"
#include "ExpandedViewCoordinator.h"
#include "NotificationCenter.h"
#include "PasteboardSnapshot.h"
#include "StatusBarControllerDelegate.h"
#include "StoreFailureMonitor.h"
#include "StoreIntegrityCheck.h"

#include <QObject>
#include <QRect>
#include <memory>
#include <optional>

class AppInventoryService;
class ClipboardCleanupService;
class ClipboardService;
class ExcludedAppsService;
class ImageStorageService;
class MonitoringService;
class OnboardingCoordinator;
class SettingsCoordinator;
class SettingsViewModel;
class StatusBarController;
class WakeNotifier;

// Owns the long-lived services and the window coordinators for the whole run,
// wires clipboard capture to the history store, and routes every request
// between the status item, the global shortcut and the windows: no window
// talks to another directly. Main thread only.
//
// The shared store must be open before launching completes (main() opens it
// first, so a store that cannot be opened ends the program before any of
// this runs).
class AppDelegate : public QObject,
                    public StatusBarControllerDelegate,
                    public CompactViewCoordinatorDelegate,
                    public ExpandedViewCoordinatorDelegate
{
    Q_OBJECT

public:
    // Creates the status-bar controller (no item yet), the image store (and
    // its "Images" folder), the excluded applications (seeding them on first
    // run) and an empty inventory of installed applications.
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Called once, when the event loop runs: runs setupApplication.
    void applicationDidFinishLaunching();
    // The launch routine: services, the status item, the four coordinators,
    // expiry, the new-content observer, the global shortcut, monitoring
    // (what is on the clipboard at that moment is taken as seen and never
    // recorded) and, on first run, the onboarding guide.
    void setupApplication();

    // The monitor's change callback: queues one capture task for the change
    // and returns at once. A task that runs after the delegate is gone adds
    // nothing.
    void handleClipboardChange(const PasteboardSnapshot &pasteboard,
        ClipboardItemEntity::ItemType itemType, const std::optional<DetectedAppInfo> &sourceApp);

    // The status item's rectangle on screen; none when unknown.
    [[nodiscard]] std::optional<QRect> statusItemScreenFrame() const;

    // Status item (left click) and the global shortcut: shows the panel under
    // the item, or hides it.
    void handleToggleCompactPanel() override;
    void showSettingsFromStatusMenu() override;
    void quitApplication() override;
    // The global shortcut's key-up handler: toggles on a later turn.
    void dispatchToggleCompactPanel();
    // Shows (never hides) the panel: the guide's "Get started" and a second
    // launch of the program.
    void showCompactPanel();
    void openSettingsFromCompactPanel() override;
    void expandFromCompactPanel() override;
    void openSettingsFromExpandedWindow() override;
    void presentSettingsWindow();
    void presentOnboardingWindow();
    void shakeOnNewContent();

    [[nodiscard]] ImageStorageService &imageStorageService() const
    {
        return *m_imageStorageService;
    }
    [[nodiscard]] ExcludedAppsService &excludedAppsService() const
    {
        return *m_excludedAppsService;
    }
    [[nodiscard]] AppInventoryService &appInventoryService() const
    {
        return *m_appInventoryService;
    }
    [[nodiscard]] StatusBarController &statusBarController() const
    {
        return *m_statusBarController;
    }
    // Null until launching completes.
    [[nodiscard]] ClipboardService *clipboardService() const { return m_clipboardService.get(); }
    [[nodiscard]] MonitoringService *monitoringService() const { return m_monitoringService.get(); }
    [[nodiscard]] ClipboardCleanupService *clipboardCleanupService() const
    {
        return m_clipboardCleanupService.get();
    }
    [[nodiscard]] CompactViewCoordinator *compactViewCoordinator() const
    {
        return m_compactViewCoordinator.get();
    }
    [[nodiscard]] ExpandedViewCoordinator *expandedViewCoordinator() const
    {
        return m_expandedViewCoordinator.get();
    }
    [[nodiscard]] SettingsCoordinator *settingsCoordinator() const
    {
        return m_settingsCoordinator.get();
    }
    [[nodiscard]] OnboardingCoordinator *onboardingCoordinator() const
    {
        return m_onboardingCoordinator.get();
    }
    [[nodiscard]] StoreFailureMonitor *storeFailureMonitor() const
    {
        return m_storeFailureMonitor.get();
    }

    // The program's exit status when copies could not be saved before it
    // ended (they are lost).
    static constexpr int kExitStatusCopiesLost = 2;
    // After the event loop ended: monitoring stops, copies still being
    // prepared get a few seconds (the event loop turns meanwhile, user input
    // held back) to reach the store's context, then a last save of what is
    // pending. Returns `exitStatus`, or kExitStatusCopiesLost when copies
    // stay unsaved or unfinished (their number is logged under "Storage").
    [[nodiscard]] int finishBeforeExit(int exitStatus);
    void setQuitPreparationWaitForTesting(int milliseconds);

private:
    void setUpStatusItem();
    void setUpWindows();
    void registerGlobalShortcut();
    // A damaged store (the file at `storePath`) is told to the user once,
    // in a dialog that does not hold up the program.
    void presentStoreDamage(const QString &storePath);
    // A save that failed for a cause not told since the last successful
    // save: a dialog that says what to do and does not hold up the program.
    void presentSaveFailure(StoreFailureMonitor::SaveFailureCause cause, const QString &storePath,
        const QString &detail);

    std::unique_ptr<StatusBarController> m_statusBarController;
    std::unique_ptr<ImageStorageService> m_imageStorageService;
    std::unique_ptr<ExcludedAppsService> m_excludedAppsService;
    std::unique_ptr<AppInventoryService> m_appInventoryService;
    std::unique_ptr<StoreFailureMonitor> m_storeFailureMonitor;
    // Reads the whole store once after the launch; ended before quitting.
    std::unique_ptr<StoreIntegrityCheck> m_storeIntegrityCheck;
    // Declared after the services they use, so they go first.
    std::unique_ptr<ClipboardService> m_clipboardService;
    std::unique_ptr<MonitoringService> m_monitoringService;
    std::unique_ptr<SettingsViewModel> m_settingsViewModel;
    std::unique_ptr<CompactViewCoordinator> m_compactViewCoordinator;
    std::unique_ptr<ExpandedViewCoordinator> m_expandedViewCoordinator;
    std::unique_ptr<SettingsCoordinator> m_settingsCoordinator;
    std::unique_ptr<OnboardingCoordinator> m_onboardingCoordinator;
    std::unique_ptr<WakeNotifier> m_wakeNotifier;
    std::unique_ptr<ClipboardCleanupService> m_clipboardCleanupService;
    NotificationCenter::Token m_clipboardNotificationObserver;
    bool m_launched = false;
    int m_quitPreparationWaitMs;
};
