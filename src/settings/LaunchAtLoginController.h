#pragma once

#include "LaunchAtLoginService.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

// The one path of the launch-at-login switches (settings and welcome guide):
// stores the new value, registers or unregisters the login item, and when
// that fails shows the failure text and puts the setting back. The revert
// writes the setting directly and never calls the login-item service again,
// so a service that fails both ways cannot make the switch alternate.
// Main thread only.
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

    // Tests replace the login-item calls of every controller made afterwards;
    // empty operations restore the real service.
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
    void handleLaunchAtLoginChange(bool enabled);

    bool m_showError = false;
    QString m_errorMessage;
};
