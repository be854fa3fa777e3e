/*
 * Translates between the raw type strings the pages use and the item-type enum the capture policy
 * works with, and hands out the shared policies as plain QObject pointers. The excluded set is not
 * cached here: reads and writes go straight to the monitoring policy, whose change signal is
 * passed on as excludedTypesChanged.
 */
#include "SettingsPolicies.h"

#include "BookmarkPolicy.h"
#include "ClipboardContentPolicy.h"
#include "ClipboardFilter.h"
#include "ClipboardItemEntity.h"
#include "HistoryRetentionPolicy.h"
#include "Localization.h"
#include "MonitoringPolicy.h"

SettingsPolicies::SettingsPolicies(QObject *parent)
    : QObject(parent)
    , m_monitoringPolicy(&MonitoringPolicy::shared())
{
    // setTypeIncluded() emits nothing itself; without this forwarding, bindings on excludedTypes
    // would go stale.
    connect(m_monitoringPolicy, &MonitoringPolicy::excludedClipboardTypesChanged, this,
        &SettingsPolicies::excludedTypesChanged);
}

QObject *SettingsPolicies::monitoringPolicy() const
{
    return m_monitoringPolicy;
}
QObject *SettingsPolicies::contentPolicy() const
{
    return &ClipboardContentPolicy::shared();
}
QObject *SettingsPolicies::retentionPolicy() const
{
    return &HistoryRetentionPolicy::shared();
}
QObject *SettingsPolicies::bookmarkPolicy() const
{
    return &BookmarkPolicy::shared();
}

QStringList SettingsPolicies::excludedTypes() const
{
    // The QPointer turns null once the policy is destroyed; the list is then empty.
    if (!m_monitoringPolicy)
        return {};
    QStringList types
        = MonitoringPolicy::itemTypeRawValues(m_monitoringPolicy->excludedClipboardTypes());
    types.sort();
    return types;
}

QStringList SettingsPolicies::itemTypes() const
{
    QStringList types;
    for (ClipboardItemEntity::ItemType type : ClipboardItemEntity::allItemTypes())
        types.append(ClipboardItemEntity::rawValue(type));
    return types;
}

bool SettingsPolicies::isTypeIncluded(const QString &rawType) const
{
    const auto type = ClipboardItemEntity::itemTypeFromRawValue(rawType);
    // An unknown raw type counts as not included, although no excluded set holds it.
    return type && m_monitoringPolicy
        && !m_monitoringPolicy->excludedClipboardTypes().contains(*type);
}

void SettingsPolicies::setTypeIncluded(const QString &rawType, bool included)
{
    const auto type = ClipboardItemEntity::itemTypeFromRawValue(rawType);
    if (!type || !m_monitoringPolicy)
        return;
    if (included)
        m_monitoringPolicy->removeExcludedClipboardType(*type);
    else
        m_monitoringPolicy->insertExcludedClipboardType(*type);
}

QString SettingsPolicies::itemTypeDisplayName(const QString &rawType) const
{
    const auto type = ClipboardItemEntity::itemTypeFromRawValue(rawType);
    // The leading :: is needed: this method's own name hides the free function. Unknown types get
    // the text label.
    return ::itemTypeDisplayName(type.value_or(ClipboardItemEntity::ItemType::text));
}

QString SettingsPolicies::pollingIntervalLabel(double interval) const
{
    // Exact comparison works because 0.5, 1.0 and 1.5 have exact binary forms; 0.75, say, falls
    // through to the formatted value.
    if (interval == 0.5)
        return localizedText(QStringLiteral("settings_polling_speed_fast"));
    if (interval == 1.0)
        return localizedText(QStringLiteral("settings_polling_speed_normal"));
    if (interval == 1.5)
        return localizedText(QStringLiteral("settings_polling_speed_slow"));
    return localizedFormat(QStringLiteral("settings_polling_interval_value"), interval);
}
