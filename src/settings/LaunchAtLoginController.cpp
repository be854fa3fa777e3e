#include "LaunchAtLoginController.h"

#include "AppSetting.h"
#include "Localization.h"

namespace {

struct Operations
{
    LaunchAtLoginController::Operation enable;
    LaunchAtLoginController::Operation disable;
};

Operations &operationsOverride()
{
    static Operations operations;
    return operations;
}

std::optional<LaunchAtLoginError> apply(bool enable)
{
    const Operations &operations = operationsOverride();
    if (enable)
        return operations.enable ? operations.enable() : LaunchAtLoginService::enable();
    return operations.disable ? operations.disable() : LaunchAtLoginService::disable();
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
    operationsOverride() = { std::move(enable), std::move(disable) };
}

bool LaunchAtLoginController::launchAtLogin() const { return AppSetting::shared().launchAtLogin(); }

void LaunchAtLoginController::setShowError(bool show)
{
    if (m_showError == show)
        return;
    m_showError = show;
    emit showErrorChanged();
}

void LaunchAtLoginController::setLaunchAtLogin(bool enabled)
{
    AppSetting &setting = AppSetting::shared();
    if (setting.launchAtLogin() == enabled) {
        // A switch may already show the value it asks for: keep it in step.
        emit launchAtLoginChanged();
        return;
    }
    setting.setLaunchAtLogin(enabled);
    if (!apply(enabled))
        return;
    // The failure is told by its key's text only; the error is not kept.
    const QString message = localizedText(enabled
            ? QStringLiteral("settings_launch_at_login_enable_failed")
            : QStringLiteral("settings_launch_at_login_disable_failed"));
    if (m_errorMessage != message) {
        m_errorMessage = message;
        emit errorMessageChanged();
    }
    setShowError(true);
    setting.setLaunchAtLogin(!enabled);
}
