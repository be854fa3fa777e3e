#pragma once

#include "AppInventoryService.h"
#include "AppSetting.h"
#include "ClipboardService.h"
#include "ExcludedAppsService.h"
#include "FakeDesktopEntryIndex.h"
#include "FakePasteboard.h"
#include "ImageStorageService.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "SettingsCoordinator.h"
#include "SettingsViewModel.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "ViewHosting.h"
#include "persistence/ModelContainer.h"

#include <QTemporaryDir>
#include <memory>

// The services the window coordinators hand to their views, over an
// in-memory store, fresh preferences and a fake clipboard.
struct CoordinatorServices
{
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
        container = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
        images = std::make_unique<ImageStorageService>(dir.filePath(QStringLiteral("Images")));
        clipboardService = std::make_unique<ClipboardService>(*images, *container);
        excludedApps = std::make_unique<ExcludedAppsService>(
            sandbox.defaults(), [](const QString &) { return std::optional<ExcludedAppInfo>(); });
        monitoring = std::make_unique<MonitoringService>(
            MonitoringPolicy::shared(), *excludedApps, [this]() -> Pasteboard & { return pasteboard; });
        inventory = std::make_unique<AppInventoryService>(index);
        settingsViewModel = std::make_unique<SettingsViewModel>(*excludedApps, *container,
            [](const QList<ClipboardItemEntity *> &, ModelContext &) { return ClipboardDeletionResult(); });
    }

    std::unique_ptr<SettingsCoordinator> makeSettingsCoordinator()
    {
        return std::make_unique<SettingsCoordinator>(*clipboardService, *monitoring, *excludedApps, *inventory,
            *settingsViewModel, nullptr, ViewHosting::sharedEngine());
    }
};
