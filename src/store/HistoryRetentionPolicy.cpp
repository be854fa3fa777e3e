#include "HistoryRetentionPolicy.h"

#include "Logging.h"
#include "PolicySnapping.h"
#include "UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>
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
    , m_retentionDays(storedRetentionDays(UserDefaults::standard()))
{
}

qint64 HistoryRetentionPolicy::storedRetentionDays(const UserDefaults &defaults)
{
    // Expiry deletes by this value, so a stored value that cannot be taken as
    // a day count keeps the longest period rather than the short default: a
    // hand-edited file never deletes more than its author asked for.
    const auto longestKept = [&](const char *why) {
        qCWarning(velmoraLog("Preferences")).noquote()
            << QStringLiteral("Preference %1 %2; keeping history for the longest period, %3 days")
                   .arg(key, QLatin1String(why))
                   .arg(allowedRetentionDays.back());
        return allowedRetentionDays.back();
    };
    const QJsonValue stored = defaults.object(key);
    if (stored.isUndefined()) {
        if (defaults.hadUnreadableValue(key))
            return longestKept("could not be read");
        return defaultRetentionDays;
    }
    if (!stored.isDouble())
        return longestKept("is not a number");
    if (const auto whole = defaults.integer(key))
        return snapToAllowedDays(*whole);
    // A number with a fraction counts by its whole part; one beyond the range
    // of a day count snaps to the nearer end.
    const double days = std::trunc(stored.toDouble());
    if (std::isnan(days))
        return longestKept("is not a number");
    constexpr double limit = 9.0e18;
    if (days >= limit)
        return snapToAllowedDays(std::numeric_limits<qint64>::max());
    if (days <= -limit)
        return snapToAllowedDays(std::numeric_limits<qint64>::min());
    return snapToAllowedDays(static_cast<qint64>(days));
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
