#include "MonitoringPolicy.h"

#include "UserDefaults.h"

#include <QJsonArray>
#include <cmath>
#include <memory>

namespace {

std::unique_ptr<MonitoringPolicy> &sharedInstance()
{
    static std::unique_ptr<MonitoringPolicy> instance;
    return instance;
}

bool loadBoolean(const QString &key)
{
    return UserDefaults::standard().boolean(key).value_or(true);
}

// An array of strings is required; one element of another kind discards the
// whole value. Unknown names are skipped.
QSet<ClipboardItemEntity::ItemType> loadExcludedTypes(const QString &key)
{
    QSet<ClipboardItemEntity::ItemType> types;
    const std::optional<QStringList> stored = UserDefaults::standard().stringList(key);
    if (!stored)
        return types;
    for (const QString &raw : *stored) {
        if (const auto type = ClipboardItemEntity::itemTypeFromRawValue(raw))
            types.insert(*type);
    }
    return types;
}

} // namespace

MonitoringPolicy &MonitoringPolicy::shared()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<MonitoringPolicy>();
    return *instance;
}

void MonitoringPolicy::resetSharedForTesting()
{
    sharedInstance().reset();
}

MonitoringPolicy::MonitoringPolicy(QObject *parent)
    : QObject(parent)
    , m_pollingInterval(snapToAllowedInterval(
          UserDefaults::standard().number(pollingIntervalKey).value_or(defaultPollingInterval)))
    , m_ignoreSensitiveData(loadBoolean(ignoreSensitiveDataKey))
    , m_ignoreSelfCopiedItems(loadBoolean(ignoreSelfCopiedItemsKey))
    , m_ignoreWhitespaceOnlyText(loadBoolean(ignoreWhitespaceOnlyTextKey))
    , m_excludedClipboardTypes(loadExcludedTypes(excludedClipboardTypesKey))
{
}

double MonitoringPolicy::snapToAllowedInterval(double interval)
{
    if (std::isnan(interval))
        return defaultPollingInterval;
    // Beyond either end the distances of far-off values round to equal
    // doubles, which would make every huge value a "tie" with the smallest.
    if (interval <= allowedPollingIntervals.front())
        return allowedPollingIntervals.front();
    if (interval >= allowedPollingIntervals.back())
        return allowedPollingIntervals.back();
    double best = allowedPollingIntervals.front();
    for (const double candidate : allowedPollingIntervals) {
        if (std::abs(interval - candidate) < std::abs(interval - best))
            best = candidate;
    }
    return best;
}

QStringList MonitoringPolicy::itemTypeRawValues(const QSet<ItemType> &types)
{
    QStringList raw;
    raw.reserve(types.size());
    for (const ItemType type : types)
        raw.append(ClipboardItemEntity::rawValue(type));
    return raw;
}

void MonitoringPolicy::setPollingInterval(double interval)
{
    const bool changed = interval != m_pollingInterval;
    m_pollingInterval = interval;
    UserDefaults::standard().setValue(pollingIntervalKey, QJsonValue(interval));
    if (changed)
        Q_EMIT pollingIntervalChanged();
    // Every assignment restarts a running monitor, an unchanged value too.
    if (m_onPollingIntervalChanged)
        m_onPollingIntervalChanged(m_pollingInterval);
}

void MonitoringPolicy::setIgnoreSensitiveData(bool value)
{
    const bool changed = value != m_ignoreSensitiveData;
    m_ignoreSensitiveData = value;
    UserDefaults::standard().setBool(ignoreSensitiveDataKey, value);
    if (changed)
        Q_EMIT ignoreSensitiveDataChanged();
}

void MonitoringPolicy::setIgnoreSelfCopiedItems(bool value)
{
    const bool changed = value != m_ignoreSelfCopiedItems;
    m_ignoreSelfCopiedItems = value;
    UserDefaults::standard().setBool(ignoreSelfCopiedItemsKey, value);
    if (changed)
        Q_EMIT ignoreSelfCopiedItemsChanged();
}

void MonitoringPolicy::setIgnoreWhitespaceOnlyText(bool value)
{
    const bool changed = value != m_ignoreWhitespaceOnlyText;
    m_ignoreWhitespaceOnlyText = value;
    UserDefaults::standard().setBool(ignoreWhitespaceOnlyTextKey, value);
    if (changed)
        Q_EMIT ignoreWhitespaceOnlyTextChanged();
}

void MonitoringPolicy::setExcludedClipboardTypes(const QSet<ItemType> &types)
{
    storeExcludedClipboardTypes(types, types != m_excludedClipboardTypes);
}

void MonitoringPolicy::insertExcludedClipboardType(ItemType type)
{
    QSet<ItemType> types = m_excludedClipboardTypes;
    types.insert(type);
    storeExcludedClipboardTypes(types, true);
}

void MonitoringPolicy::removeExcludedClipboardType(ItemType type)
{
    QSet<ItemType> types = m_excludedClipboardTypes;
    types.remove(type);
    storeExcludedClipboardTypes(types, true);
}

void MonitoringPolicy::storeExcludedClipboardTypes(const QSet<ItemType> &types, bool notify)
{
    m_excludedClipboardTypes = types;
    UserDefaults::standard().setStringList(excludedClipboardTypesKey, itemTypeRawValues(types));
    if (notify)
        Q_EMIT excludedClipboardTypesChanged();
}

void MonitoringPolicy::setOnPollingIntervalChanged(IntervalHandler handler)
{
    m_onPollingIntervalChanged = std::move(handler);
}
