/*
 * Gives coordinator tests a complete set of services and a way to picture the resulting window.
 * CoordinatorServices builds them from the store upwards and can make a settings coordinator over
 * them; the fixture holds one such set per test and resets the process-wide settings and policy
 * around it. The screenshot helper waits for the window before it grabs it.
 */
#pragma once

#include "AppInventoryService.h"
#include "AppSetting.h"
#include "ClipboardService.h"
#include "ExcludedAppsService.h"
#include "FakeDesktopEntryIndex.h"
#include "FakePasteboard.h"
#include "GalleryView.h"
#include "ImageStorageService.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "SettingsCoordinator.h"
#include "SettingsViewModel.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "ViewHosting.h"
#include "persistence/ModelContainer.h"

#include <QDir>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// The services the window coordinators hand to their views, over an
// in-memory store, fresh preferences and a fake clipboard.
struct CoordinatorServices
{
    // Members are destroyed in reverse order, so the services go before the container, index,
    // pasteboard and sandbox they were built on. Keep dependencies above their users.
    TestSandbox sandbox;
    QTemporaryDir dir;
    std::unique_ptr<ModelContainer> container;
    std::unique_ptr<ImageStorageService> images;
    std::unique_ptr<ClipboardService> clipboardService;
    FakeDesktopEntryIndex index;
    FakePasteboard pasteboard;
    std::unique_ptr<ExcludedAppsService> excludedApps;
    std::unique_ptr<MonitoringService> monitoring;
    std::unique_ptr<AppInventoryService> inventory;
    std::unique_ptr<SettingsViewModel> settingsViewModel;

    CoordinatorServices()
    {
        container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        images = std::make_unique<ImageStorageService>(dir.filePath(QStringLiteral("Images")));
        clipboardService = std::make_unique<ClipboardService>(*images, *container);
        // The lookup finds no application, so results don't depend on what is installed.
        excludedApps = std::make_unique<ExcludedAppsService>(
            sandbox.defaults(), [](const QString &) { return std::optional<ExcludedAppInfo>(); });
        // The lambda captures this, so the struct must stay at its address; the fixture's
        // unique_ptr sees to that.
        monitoring = std::make_unique<MonitoringService>(MonitoringPolicy::shared(), *excludedApps,
            [this]() -> Pasteboard & { return pasteboard; });
        inventory = std::make_unique<AppInventoryService>(index);
        // The deletion callback removes nothing and reports a default result.
        settingsViewModel = std::make_unique<SettingsViewModel>(
            *excludedApps, *container, [](const QList<ClipboardItemEntity *> &, ModelContext &) {
                return ClipboardDeletionResult();
            });
    }

    std::unique_ptr<SettingsCoordinator> makeSettingsCoordinator()
    {
        // The caller owns the coordinator but not the services, so release it before
        // tearDownServices().
        return std::make_unique<SettingsCoordinator>(*clipboardService, *monitoring, *excludedApps,
            *inventory, *settingsViewModel, nullptr, ViewHosting::sharedEngine());
    }
};

// Fresh services, settings and monitoring policy for each test function.
class CoordinatorTestFixture
{
protected:
    void setUpServices()
    {
        m_services = std::make_unique<CoordinatorServices>();
        AppSetting::resetSharedForTesting();
        MonitoringPolicy::resetSharedForTesting();
    }

    void tearDownServices()
    {
        AppSetting::resetSharedForTesting();
        m_services.reset();
        MonitoringPolicy::resetSharedForTesting();
    }

    std::unique_ptr<CoordinatorServices> m_services;
};

// Saves what the window shows, once it has faded in and settled, as
// <build>/screenshots/<name>.
inline bool saveWindowScreenshot(QQuickWindow *window, const QString &name)
{
    // Joined at compile time, so VELMORA_BINARY_DIR must be defined as a string literal.
    const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    // Gives up after three seconds; an earlier grab would show a half-faded window.
    if (!QTest::qWaitFor([window] { return window->opacity() >= 1.0; }, 3000))
        return false;
    const QImage image = grabSettled(window);
    // The suffix of the name selects the image format, so it needs one such as ".png".
    return !image.isNull() && image.save(folder + QLatin1Char('/') + name);
}
