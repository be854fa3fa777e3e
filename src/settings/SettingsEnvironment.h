#pragma once

#include "SettingsViewModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AppInventoryService;
class AppSettingService;
class ClipboardService;
class ExcludedAppsService;
class MonitoringService;

// What one settings view tree reads of the application: the services its
// pages bind to, the settings view model and the welcome-guide action. The
// settings coordinator builds one per window and hands it to `SettingsView`
// as its `environment`; every page reaches the services through it.
class SettingsEnvironment : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the settings coordinator")
    Q_PROPERTY(QObject *appSettingService READ appSettingService CONSTANT)
    Q_PROPERTY(QObject *clipboardService READ clipboardService CONSTANT)
    Q_PROPERTY(QObject *monitoringService READ monitoringService CONSTANT)
    Q_PROPERTY(QObject *excludedAppsService READ excludedAppsService CONSTANT)
    Q_PROPERTY(QObject *appInventoryService READ appInventoryService CONSTANT)
    Q_PROPERTY(SettingsViewModel *settingsViewModel READ settingsViewModel CONSTANT)
    Q_PROPERTY(QObject *updateService READ updateService CONSTANT)
    // Whether the welcome guide can be shown from the About page.
    Q_PROPERTY(bool canShowWelcomeGuide READ canShowWelcomeGuide CONSTANT)

public:
    struct Services
    {
        AppSettingService *appSettingService = nullptr;
        ClipboardService *clipboardService = nullptr;
        MonitoringService *monitoringService = nullptr;
        ExcludedAppsService *excludedAppsService = nullptr;
        AppInventoryService *appInventoryService = nullptr;
        SettingsViewModel *settingsViewModel = nullptr;
        QObject *updateService = nullptr;
    };

    explicit SettingsEnvironment(const Services &services, std::function<void()> showWelcomeGuide,
        QObject *parent = nullptr);

    [[nodiscard]] QObject *appSettingService() const;
    [[nodiscard]] QObject *clipboardService() const;
    [[nodiscard]] QObject *monitoringService() const;
    [[nodiscard]] QObject *excludedAppsService() const;
    [[nodiscard]] QObject *appInventoryService() const;
    [[nodiscard]] SettingsViewModel *settingsViewModel() const
    {
        return m_services.settingsViewModel;
    }
    [[nodiscard]] QObject *updateService() const { return m_services.updateService; }
    [[nodiscard]] bool canShowWelcomeGuide() const { return bool(m_showWelcomeGuide); }

    // Shows the onboarding guide again; the settings window stays open.
    Q_INVOKABLE void showWelcomeGuide() const;

private:
    Services m_services;
    std::function<void()> m_showWelcomeGuide;
};
