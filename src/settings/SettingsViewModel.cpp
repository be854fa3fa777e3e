/*
 * Carries out settings changes that involve more than one service. For retention, a number of days
 * becomes a cutoff date and then a predicate, which both the preview count and the deletion use;
 * each call takes its own cutoff from the current time, so the two can cover slightly different
 * entries. Changes to excluded applications go to the service, and a reset also writes its stored
 * list.
 */
#include "SettingsViewModel.h"

#include "ClipboardItemEntity.h"
#include "ExcludedAppsService.h"
#include "HistoryRetentionPolicy.h"
#include "Localization.h"
#include "QmlModules.h"
#include "UserDefaults.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/Predicate.h"

// Whoever builds the view model hosts the settings views.
VELMORA_LINK_QML_MODULE(Velmora_Settings);

// Both services are kept by reference and must outlive this object. The deletion function may be
// empty; applyRetention() then reports failure.
SettingsViewModel::SettingsViewModel(ExcludedAppsService &excludedAppsService,
    ModelContainer &modelContainer, DeleteItemsAndAssets performDeleteItemsAndAssets,
    QObject *parent)
    : QObject(parent)
    , m_excludedAppsService(excludedAppsService)
    , m_modelContainer(modelContainer)
    , m_performDeleteItemsAndAssets(std::move(performDeleteItemsAndAssets))
{
}

void SettingsViewModel::setClockForTesting(Clock clock)
{
    // An empty function brings back the system clock.
    m_clock = std::move(clock);
}

QObject *SettingsViewModel::excludedAppsServiceObject() const
{
    return &m_excludedAppsService;
}

// With 7 days and a clock at 15 March 10:00, the cutoff is 8 March 10:00. The count is widened to
// 64 bits before it is negated, so even the smallest int cannot overflow.
QDateTime SettingsViewModel::retentionCutoffDate(int days) const
{
    const QDateTime now = m_clock ? m_clock() : QDateTime::currentDateTime();
    // Calendar days, not multiples of 24 hours: a daylight-saving change in
    // between keeps the wall-clock time.
    const QDateTime cutoff = now.addDays(-qint64(days));
    return cutoff.isValid() ? cutoff : (m_clock ? m_clock() : QDateTime::currentDateTime());
}

Predicate SettingsViewModel::retentionPredicate(const QDateTime &cutoff)
{
    // The operators build one combined condition for the store instead of evaluating a bool here.
    // An entry stamped exactly at the cutoff is kept.
    return Predicate::less(QStringLiteral("timestamp"), cutoff)
        && !Predicate::isTrue(QStringLiteral("isBookmarked"));
}

std::optional<qint64> SettingsViewModel::previewRetentionCleanup(int days) const
{
    const FetchDescriptor<ClipboardItemEntity> descriptor(
        retentionPredicate(retentionCutoffDate(days)));
    const StoreResult<qint64> count = m_modelContainer.mainContext().fetchCount(descriptor);
    // A failed count and a count of zero look the same to the caller.
    if (!count || *count < 1)
        return std::nullopt;
    return *count;
}

std::optional<QString> SettingsViewModel::applyRetention(int days)
{
    ModelContext &context = m_modelContainer.mainContext();
    const FetchDescriptor<ClipboardItemEntity> descriptor(
        retentionPredicate(retentionCutoffDate(days)));
    const StoreResult<QList<ClipboardItemEntity *>> items = context.fetch(descriptor);
    if (!items)
        return localizedText(QStringLiteral("alert_settings_delete_failed_message"));
    // Without a deletion function the result is marked as not persisted, so it takes the same
    // failure path as a failed save.
    const ClipboardDeletionResult result = m_performDeleteItemsAndAssets
        ? m_performDeleteItemsAndAssets(*items, context)
        : ClipboardDeletionResult { .didPersist = false };
    // An empty fetch also goes through the deletion function, so the period is stored only if that
    // call reports didPersist for no items too.
    if (!result.didPersist)
        return localizedText(QStringLiteral("alert_settings_delete_failed_message"));
    HistoryRetentionPolicy::shared().setRetentionDays(days);
    return std::nullopt;
}

qint64 SettingsViewModel::retentionCleanupCount(int days) const
{
    return previewRetentionCleanup(days).value_or(0);
}

QString SettingsViewModel::applyRetentionChange(int days)
{
    return applyRetention(days).value_or(QString());
}

void SettingsViewModel::resetExcludedAppsToDefaults()
{
    const QStringList defaults = ExcludedAppsService::defaultBundleIds();
    m_excludedAppsService.setBundleIdentifiers(QSet<QString>(defaults.cbegin(), defaults.cend()));
    // The list is filled from what the service holds after the change, and is complete before
    // reload() runs.
    const QSet<QString> &identifiers = m_excludedAppsService.bundleIdentifiers();
    QStringList list(identifiers.cbegin(), identifiers.cend());
    list.sort(); // the order means nothing; sorted keeps the file stable
    m_excludedAppsService.userDefaults().setStringList(ExcludedAppsService::storageKey(), list);
    // Comes after the write, so the stored list is already the new one when the service reloads.
    m_excludedAppsService.reload();
}

void SettingsViewModel::addExcludedApp(const QString &bundleIdentifier)
{
    // An empty identifier is ignored without telling the caller.
    if (!bundleIdentifier.isEmpty())
        m_excludedAppsService.addApp(bundleIdentifier);
}

void SettingsViewModel::removeExcludedApp(const QString &bundleIdentifier)
{
    if (!bundleIdentifier.isEmpty())
        m_excludedAppsService.removeApp(bundleIdentifier);
}
