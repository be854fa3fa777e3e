#pragma once

#include "ClipboardItemEntity.h"

#include <QSet>
#include <functional>

// What the clipboard monitor reads of the capture settings on every poll.
class MonitoringPolicyProviding
{
public:
    virtual ~MonitoringPolicyProviding() = default;

    [[nodiscard]] virtual bool ignoreSensitiveData() const = 0;
    [[nodiscard]] virtual QSet<ClipboardItemEntity::ItemType> excludedClipboardTypes() const = 0;
    [[nodiscard]] virtual bool ignoreSelfCopiedItems() const = 0;
    [[nodiscard]] virtual bool ignoreWhitespaceOnlyText() const = 0;
};

// What the monitor needs besides: the polling interval, and a place for the
// handler that restarts polling when the interval is assigned.
class MonitoringPolicyScheduling : public MonitoringPolicyProviding
{
public:
    using IntervalHandler = std::function<void(double interval)>;

    [[nodiscard]] virtual double pollingInterval() const = 0;
    [[nodiscard]] virtual IntervalHandler onPollingIntervalChanged() const = 0;
    virtual void setOnPollingIntervalChanged(IntervalHandler handler) = 0;
};
