#pragma once

#include "ClipboardItemEntity.h"
#include "DetectedAppInfo.h"
#include "PasteboardSnapshot.h"

#include <QObject>
#include <memory>
#include <optional>

class ClipboardCleanupService;
class ClipboardService;
class ExcludedAppsService;
class ImageStorageService;
class MonitoringService;
class WakeNotifier;

// Owns the long-lived services for the whole run and wires clipboard
// capture to the history store: every change the monitor accepts becomes
// one capture task of the history service. Main thread only.
//
// The shared store must be open before launching completes (main() opens
// it first, so a store that cannot be opened ends the program before any
// of this runs).
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // Creates the image store (and its "Images" folder) and the excluded
    // applications (seeding them on first run).
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // Called once, when the event loop runs: runs setupApplication.
    void applicationDidFinishLaunching();
    // Creates the monitor and the history service, connects them, runs the
    // first expiry pass with its daily timer and wake observation, and
    // starts monitoring. What is on the clipboard at that moment is taken
    // as seen and never recorded.
    void setupApplication();

    // The monitor's change callback: queues one capture task for the change
    // and returns at once. A task that runs after the delegate is gone adds
    // nothing.
    void handleClipboardChange(const PasteboardSnapshot &pasteboard, ClipboardItemEntity::ItemType itemType,
                               const std::optional<DetectedAppInfo> &sourceApp);

    [[nodiscard]] ImageStorageService &imageStorageService() const { return *m_imageStorageService; }
    [[nodiscard]] ExcludedAppsService &excludedAppsService() const { return *m_excludedAppsService; }
    // Null until launching completes.
    [[nodiscard]] ClipboardService *clipboardService() const { return m_clipboardService.get(); }
    [[nodiscard]] MonitoringService *monitoringService() const { return m_monitoringService.get(); }
    [[nodiscard]] ClipboardCleanupService *clipboardCleanupService() const { return m_clipboardCleanupService.get(); }

private:
    std::unique_ptr<ImageStorageService> m_imageStorageService;
    std::unique_ptr<ExcludedAppsService> m_excludedAppsService;
    // Declared after the services they use, so they go first.
    std::unique_ptr<ClipboardService> m_clipboardService;
    std::unique_ptr<MonitoringService> m_monitoringService;
    std::unique_ptr<WakeNotifier> m_wakeNotifier;
    std::unique_ptr<ClipboardCleanupService> m_clipboardCleanupService;
    bool m_launched = false;
};
