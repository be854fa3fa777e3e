#pragma once

#include "Updater.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

// The application's view of its self-updater: whether a newer release is
// available and its version, for the history windows' headers and the About
// page, and the user's "check now". Updates found by scheduled checks are
// shown by those views (an indicator), never by the updater's own dialog;
// a check the user asks for hands over to the updater's dialog.
//
// One shared instance, created on first use and kept for the run. Main
// thread only. The two values change only through the updater's two outcome
// callbacks; an equal value notifies nobody.
class UpdateService : public QObject, public UpdaterDelegate
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool isUpdateAvailable READ isUpdateAvailable NOTIFY isUpdateAvailableChanged)
    // The empty text while no update is known.
    Q_PROPERTY(QString availableUpdateVersion READ availableUpdateVersionText NOTIFY
            availableUpdateVersionChanged)
    // Whether a check has completed with an outcome (found or not found).
    Q_PROPERTY(bool hasCompletedCheck READ hasCompletedCheck NOTIFY hasCompletedCheckChanged)

public:
    // Starts `updater` at once with automatic checks on (at start and
    // daily), as this service's delegate.
    explicit UpdateService(std::unique_ptr<Updater> updater, QObject *parent = nullptr);
    ~UpdateService() override;

    // Over the feed updater of this build (FeedUpdater::makeForThisBuild).
    static UpdateService &shared();
    static UpdateService *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool isUpdateAvailable() const { return m_isUpdateAvailable; }
    [[nodiscard]] std::optional<QString> availableUpdateVersion() const
    {
        return m_availableUpdateVersion;
    }
    [[nodiscard]] QString availableUpdateVersionText() const
    {
        return m_availableUpdateVersion.value_or(QString());
    }
    [[nodiscard]] bool hasCompletedCheck() const { return m_hasCompletedCheck; }
    [[nodiscard]] Updater *updaterController() const { return m_updaterController.get(); }

    // A check the user asked for (the update buttons); the updater's dialog
    // shows its outcome.
    Q_INVOKABLE void requestUpdateCheck();

    // The updater's callbacks.
    void updaterDidFindValidUpdate(const UpdateItem &item) override;
    void updaterDidNotFindUpdate() override;
    [[nodiscard]] bool supportsGentleScheduledUpdateReminders() const override { return true; }
    [[nodiscard]] bool standardUserDriverShouldHandleShowingScheduledUpdate(
        const UpdateItem &, bool) const override
    {
        return false;
    }

Q_SIGNALS:
    void isUpdateAvailableChanged();
    void availableUpdateVersionChanged();
    void hasCompletedCheckChanged();

private:
    void setIsUpdateAvailable(bool value);
    void setAvailableUpdateVersion(const std::optional<QString> &value);
    void setHasCompletedCheck();

    std::unique_ptr<Updater> m_updaterController;
    bool m_isUpdateAvailable = false;
    bool m_hasCompletedCheck = false;
    std::optional<QString> m_availableUpdateVersion;
};
