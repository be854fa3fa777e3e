#include "HistoryRetentionPolicy.h"

#include "PolicySnapping.h"
#include "UserDefaults.h"

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<HistoryRetentionPolicy> &sharedInstance()
{
    static std::unique_ptr<HistoryRetentionPolicy> instance;
    return instance;
}
} // namespace

HistoryRetentionPolicy &HistoryRetentionPolicy::shared()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<HistoryRetentionPolicy>();
    return *instance;
}

void HistoryRetentionPolicy::resetSharedForTesting()
{
    sharedInstance().reset();
}

HistoryRetentionPolicy::HistoryRetentionPolicy(QObject *parent)
    : QObject(parent)
    , m_retentionDays(
          snapToAllowedDays(UserDefaults::standard().integer(key).value_or(defaultRetentionDays)))
{
}

void HistoryRetentionPolicy::setRetentionDays(qint64 value)
{
    const bool changed = value != m_retentionDays;
    m_retentionDays = value;
    UserDefaults::standard().setInteger(key, value);
    if (changed)
        Q_EMIT retentionDaysChanged();
}

qint64 HistoryRetentionPolicy::snapToAllowedDays(qint64 value)
{
    return snapToNearestAllowed(value, allowedRetentionDays);
}

std::optional<QDateTime> HistoryRetentionPolicy::expirationCutoffDate(const QDateTime &now) const
{
    // A negative count would put the cut-off in the future and expire the
    // whole history at once.
    const qint64 days = std::clamp<qint64>(m_retentionDays, 0, allowedRetentionDays.back());
    // addDays on a local-time instant keeps the wall-clock time of day.
    const QDateTime local = now.toLocalTime();
    const QDateTime cutoff = local.addDays(-days);
    if (!cutoff.isValid())
        return now;
    return cutoff;
}
