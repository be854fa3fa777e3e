/*
 * Holds the service pointers and the welcome-guide action for the settings pages and hands them
 * out unchanged. The pointers are borrowed, so the services must outlive their use here. The
 * getters are defined here because converting to QObject needs the complete service types, which
 * the header only declares.
 */
#include "SettingsEnvironment.h"

#include "AppInventoryService.h"
#include "AppSettingService.h"
#include "ClipboardService.h"
#include "ExcludedAppsService.h"
#include "MonitoringService.h"

SettingsEnvironment::SettingsEnvironment(
    const Services &services, std::function<void()> showWelcomeGuide, QObject *parent)
    : QObject(parent)
    , m_services(services)
    , m_showWelcomeGuide(std::move(showWelcomeGuide))
{
}

QObject *SettingsEnvironment::appSettingService() const
{
    return m_services.appSettingService;
}
QObject *SettingsEnvironment::clipboardService() const
{
    return m_services.clipboardService;
}
QObject *SettingsEnvironment::monitoringService() const
{
    return m_services.monitoringService;
}
QObject *SettingsEnvironment::excludedAppsService() const
{
    return m_services.excludedAppsService;
}
QObject *SettingsEnvironment::appInventoryService() const
{
    return m_services.appInventoryService;
}

void SettingsEnvironment::showWelcomeGuide() const
{
    // Calling an empty std::function would throw; canShowWelcomeGuide tests the same condition.
    if (m_showWelcomeGuide)
        m_showWelcomeGuide();
}
