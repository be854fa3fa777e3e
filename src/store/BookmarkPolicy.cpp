/*
 * Holds the bookmark limit in memory: the constructor loads it from the preferences and the setter
 * writes it back, so reading it never goes to the preferences.
 */
#include "BookmarkPolicy.h"

#include "PolicySnapping.h"
#include "UserDefaults.h"

#include <memory>

namespace {
std::unique_ptr<BookmarkPolicy> &sharedInstance()
{
    static std::unique_ptr<BookmarkPolicy> instance;
    return instance;
}
} // namespace

BookmarkPolicy &BookmarkPolicy::shared()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<BookmarkPolicy>();
    return *instance;
}

// References obtained from shared() earlier are invalid after this.
void BookmarkPolicy::resetSharedForTesting()
{
    sharedInstance().reset();
}

// An absent preference gives 5. Only construction snaps; a value set later is kept as given.
BookmarkPolicy::BookmarkPolicy(QObject *parent)
    : QObject(parent)
    , m_maxCount(
          snapToAllowedCount(UserDefaults::standard().integer(key).value_or(defaultMaxCount)))
{
}

void BookmarkPolicy::setMaxCount(qint64 value)
{
    const bool changed = value != m_maxCount;
    m_maxCount = value;
    UserDefaults::standard().setInteger(key, value);
    if (changed)
        Q_EMIT maxCountChanged();
}

qint64 BookmarkPolicy::snapToAllowedCount(qint64 value)
{
    return snapToNearestAllowed(value, allowedMaxCounts);
}
