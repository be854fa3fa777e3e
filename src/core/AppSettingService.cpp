/*
 * Reads the login-item service's status once per call and corrects the stored launch-at-login
 * setting through its ordinary setter.
 */
#include "AppSettingService.h"

#include "AppSetting.h"
#include "LaunchAtLoginService.h"

AppSettingService::AppSettingService(AppSetting &appSetting, QObject *parent)
    : QObject(parent)
    , m_appSetting(&appSetting)
{
}

void AppSettingService::syncLaunchAtLoginState()
{
    switch (LaunchAtLoginService::status()) {
    case LaunchAtLoginService::Status::Enabled:
        // Tested first because the setter writes to the preferences even when the value is
        // unchanged.
        if (!m_appSetting->launchAtLogin())
            m_appSetting->setLaunchAtLogin(true);
        break;
    case LaunchAtLoginService::Status::RequiresApproval:
        // Enabled needs no approval, so an entry still waiting for it counts as off.
        if (m_appSetting->launchAtLogin())
            m_appSetting->setLaunchAtLogin(false);
        break;
    case LaunchAtLoginService::Status::NotRegistered:
    case LaunchAtLoginService::Status::NotFound:
        if (m_appSetting->launchAtLogin() && LaunchAtLoginService::enable())
            m_appSetting->setLaunchAtLogin(false);
        break;
    }
}
