#pragma once

#include "ClipboardDeletionResult.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ClipboardItemEntity;
class ExcludedAppsService;
class ModelContainer;
class ModelContext;
class Predicate;

// The settings pages' view model: the operations that span several services.
// Built once by the application delegate and kept for the run; the settings
// coordinator only hands it to each new settings view tree. It publishes no
// state of its own. Main thread only; every operation is synchronous.
//
// - Retention: a shorter period first counts what it would expire (a store
//   count, no entry is loaded), then deletes those entries through the
//   deletion pipeline (one save) and stores the new period only once that
//   save succeeded.
// - Excluded applications: every change goes through `excludedAppsService`.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the application delegate")
    Q_PROPERTY(QObject *excludedAppsService READ excludedAppsServiceObject CONSTANT)

public:
    using DeleteItemsAndAssets = std::function<ClipboardDeletionResult(
        const QList<ClipboardItemEntity *> &items, ModelContext &context)>;
    using Clock = std::function<QDateTime()>;

    SettingsViewModel(ExcludedAppsService &excludedAppsService, ModelContainer &modelContainer,
        DeleteItemsAndAssets performDeleteItemsAndAssets, QObject *parent = nullptr);

    [[nodiscard]] ExcludedAppsService &excludedAppsService() const { return m_excludedAppsService; }
    [[nodiscard]] ModelContainer &modelContainer() const { return m_modelContainer; }
    [[nodiscard]] const DeleteItemsAndAssets &performDeleteItemsAndAssets() const
    {
        return m_performDeleteItemsAndAssets;
    }

    // Tests fix "now"; the default is the current local date and time.
    void setClockForTesting(Clock clock);

    // The moment `days` calendar days before now (same wall-clock time).
    [[nodiscard]] QDateTime retentionCutoffDate(int days) const;
    // Entries captured strictly before `cutoff` and not bookmarked.
    [[nodiscard]] static Predicate retentionPredicate(const QDateTime &cutoff);

    // How many entries a change to `days` would delete: a value of 1 or more,
    // none when nothing would be deleted or the count failed. Changes nothing.
    [[nodiscard]] std::optional<qint64> previewRetentionCleanup(int days) const;
    // Deletes what `days` expires now and stores the period. None on success,
    // else the failure text to show (the period is then unchanged).
    [[nodiscard]] std::optional<QString> applyRetention(int days);

    // For the views: the preview's count, 0 for none.
    Q_INVOKABLE qint64 retentionCleanupCount(int days) const;
    // For the views: the failure text of applyRetention, empty on success.
    Q_INVOKABLE QString applyRetentionChange(int days);

    // Puts the excluded applications back to the defaults, writes and reloads.
    Q_INVOKABLE void resetExcludedAppsToDefaults();
    Q_INVOKABLE void addExcludedApp(const QString &bundleIdentifier);
    Q_INVOKABLE void removeExcludedApp(const QString &bundleIdentifier);

private:
    [[nodiscard]] QObject *excludedAppsServiceObject() const;

    ExcludedAppsService &m_excludedAppsService;
    ModelContainer &m_modelContainer;
    DeleteItemsAndAssets m_performDeleteItemsAndAssets;
    Clock m_clock;
};
