#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "AppSetting.h"

// Keeps AppSetting::launchAtLogin in line with the login-item service. The
// launch routine uses a temporary one at start-up; the settings window owns
// another.
class AppSettingService : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application")
    Q_PROPERTY(AppSetting *appSetting READ appSetting CONSTANT)

public:
    explicit AppSettingService(AppSetting &appSetting, QObject *parent = nullptr);

    [[nodiscard]] AppSetting *appSetting() const { return m_appSetting; }

    // Reads the service's state once and aligns the setting with it: an
    // enabled entry turns the setting on, one the user switched off turns it
    // off, and a missing entry while the setting is on is registered again
    // (a failed registration turns the setting off). Shows nothing.
    void syncLaunchAtLoginState();

private:
    AppSetting *m_appSetting;
};
