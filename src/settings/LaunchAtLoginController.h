#pragma once

#include "LaunchAtLoginService.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// The one path of the launch-at-login switches (settings and welcome guide).
// It shows the shared setting (AppSetting::launchAtLogin), so a change made
// through any switch shows in all of them at once. Moving a switch stores
// the new value and registers or unregisters the login item; when that
// fails, the failure text is shown and the setting is put back directly,
// without calling the login-item service again, so a service that fails
// both ways cannot make the switch alternate. Main thread only.
class LaunchAtLoginController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool showError READ showError WRITE setShowError NOTIFY showErrorChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)

public:
    using Operation = std::function<std::optional<LaunchAtLoginError>()>;

    explicit LaunchAtLoginController(QObject *parent = nullptr);

    // Tests replace the login-item calls of every controller; empty
    // operations restore the real service.
    static void setOperationsForTesting(Operation enable, Operation disable);

    [[nodiscard]] bool launchAtLogin() const;
    [[nodiscard]] bool showError() const { return m_showError; }
    void setShowError(bool show);
    [[nodiscard]] QString errorMessage() const { return m_errorMessage; }

    // The switch was moved to `enabled`. Nothing happens for the value the
    // setting already holds.
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);

Q_SIGNALS:
    void launchAtLoginChanged();
    void showErrorChanged();
    void errorMessageChanged();

private:
    bool m_showError = false;
    QString m_errorMessage;
};
