/*
 * Carries a switch change from the stored setting to the login-item service and back again on
 * failure. The setting is written first, then the service is called, and an error fills the
 * message, raises showError and reverts the setting. The value itself lives in AppSetting, whose
 * change signal is relayed, so controllers show the same state.
 */
#include "LaunchAtLoginController.h"

#include "AppSetting.h"
#include "Localization.h"

namespace {

struct TestOperations
{
    LaunchAtLoginController::Operation enable;
    LaunchAtLoginController::Operation disable;
};

TestOperations &testOperations()
{
    static TestOperations operations;
    return operations;
}

} // namespace

LaunchAtLoginController::LaunchAtLoginController(QObject *parent)
    : QObject(parent)
{
    connect(&AppSetting::shared(), &AppSetting::launchAtLoginChanged, this,
        &LaunchAtLoginController::launchAtLoginChanged);
}

void LaunchAtLoginController::setOperationsForTesting(Operation enable, Operation disable)
{
    // The operations are static and looked up at each change, so they also reach controllers that
    // already exist.
    testOperations() = { std::move(enable), std::move(disable) };
}

bool LaunchAtLoginController::launchAtLogin() const
{
    return AppSetting::shared().launchAtLogin();
}

void LaunchAtLoginController::setShowError(bool show)
{
    if (m_showError == show)
        return;
    m_showError = show;
    Q_EMIT showErrorChanged();
}

void LaunchAtLoginController::setLaunchAtLogin(bool enabled)
{
    AppSetting &setting = AppSetting::shared();
    // Read before the write, since afterwards the old value could no longer be compared.
    const bool old = setting.launchAtLogin();
    setting.setLaunchAtLogin(enabled);
    if (old != enabled)
        handleLaunchAtLoginChange(enabled);
    else
        Q_EMIT launchAtLoginChanged(); // the switch shows the stored value again
}

void LaunchAtLoginController::handleLaunchAtLoginChange(bool enabled)
{
    const TestOperations &test = testOperations();
    std::optional<LaunchAtLoginError> error;
    if (enabled)
        error = test.enable ? test.enable() : LaunchAtLoginService::enable();
    else
        error = test.disable ? test.disable() : LaunchAtLoginService::disable();
    // An empty optional means success.
    if (!error)
        return;
    // The text is set before showError, so whoever reacts to showErrorChanged already reads the
    // right message.
    m_errorMessage
        = localizedText(enabled ? QStringLiteral("settings_launch_at_login_enable_failed")
                                : QStringLiteral("settings_launch_at_login_disable_failed"));
    Q_EMIT errorMessageChanged();
    setShowError(true);
    // The revert: the setting (and "launchAtLogin") goes back to what it was;
    // nothing observes it to call the service again.
    AppSetting::shared().setLaunchAtLogin(!enabled);
}
