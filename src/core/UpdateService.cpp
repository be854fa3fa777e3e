/*
 * Turns the two outcome callbacks of an owned updater into three values that notify their readers.
 * An outcome passes through the setters, which emit only on a change. The updater holds a plain
 * pointer back to the service, so that link is made before the start and cut in the destructor.
 */
#include "UpdateService.h"

#include "FeedUpdater.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QPointer>

// Generated with the QML module; referencing it keeps the module's type
// registration in every program that uses the service.
void qml_register_types_Velmora_Core();

UpdateService::UpdateService(std::unique_ptr<Updater> updater, QObject *parent)
    : QObject(parent)
    , m_updaterController(std::move(updater))
{
    if (!m_updaterController)
        return;
    m_updaterController->setDelegate(this);
    m_updaterController->startUpdater();
    m_updaterController->setAutomaticallyChecksForUpdates(true);
}

UpdateService::~UpdateService()
{
    if (m_updaterController)
        m_updaterController->setDelegate(nullptr);
}

UpdateService &UpdateService::shared()
{
    [[maybe_unused]] volatile auto keepQmlTypes = &qml_register_types_Velmora_Core;
    // Owned by the application object, so it goes (with its network reply
    // and timer) before the application does.
    static QPointer<UpdateService> instance;
    // Null on the first call, and again once the application object has deleted the service.
    if (!instance)
        instance = new UpdateService(FeedUpdater::makeForThisBuild(), QCoreApplication::instance());
    return *instance;
}

UpdateService *UpdateService::create(QQmlEngine *, QJSEngine *)
{
    UpdateService *service = &shared();
    // Without this the QML engine would own the singleton and delete it with itself, while C++
    // callers may still use it.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

void UpdateService::requestUpdateCheck()
{
    if (m_updaterController)
        m_updaterController->checkForUpdates();
}

void UpdateService::updaterDidFindValidUpdate(const UpdateItem &item)
{
    // Each setter emits at once, so a handler of isUpdateAvailableChanged still reads the previous
    // version text; the completed flag comes last, when both values are in place.
    setIsUpdateAvailable(true);
    setAvailableUpdateVersion(item.displayVersionString);
    setHasCompletedCheck();
}

void UpdateService::updaterDidNotFindUpdate()
{
    setIsUpdateAvailable(false);
    setAvailableUpdateVersion(std::nullopt);
    setHasCompletedCheck();
}

void UpdateService::setHasCompletedCheck()
{
    if (m_hasCompletedCheck)
        return;
    m_hasCompletedCheck = true;
    Q_EMIT hasCompletedCheckChanged();
}

void UpdateService::setIsUpdateAvailable(bool value)
{
    if (m_isUpdateAvailable == value)
        return;
    m_isUpdateAvailable = value;
    Q_EMIT isUpdateAvailableChanged();
}

void UpdateService::setAvailableUpdateVersion(const std::optional<QString> &value)
{
    if (m_availableUpdateVersion == value)
        return;
    m_availableUpdateVersion = value;
    Q_EMIT availableUpdateVersionChanged();
}
