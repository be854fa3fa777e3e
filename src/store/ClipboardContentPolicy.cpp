/*
 * Holds the trimming choice in memory, loaded from the preferences at construction (false when
 * absent) and written back by the setter.
 */
#include "ClipboardContentPolicy.h"

#include "UserDefaults.h"

#include <memory>

namespace {
std::unique_ptr<ClipboardContentPolicy> &sharedInstance()
{
    static std::unique_ptr<ClipboardContentPolicy> instance;
    return instance;
}
} // namespace

ClipboardContentPolicy &ClipboardContentPolicy::shared()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance = std::make_unique<ClipboardContentPolicy>();
    return *instance;
}

void ClipboardContentPolicy::resetSharedForTesting()
{
    sharedInstance().reset();
}

ClipboardContentPolicy::ClipboardContentPolicy(QObject *parent)
    : QObject(parent)
    , m_trimTextWhitespace(
          UserDefaults::standard().boolean(key).value_or(defaultTrimTextWhitespace))
{
}

// The preference is written even when the value is unchanged. The member is updated before the
// signal, so a handler that reads it sees the new value.
void ClipboardContentPolicy::setTrimTextWhitespace(bool value)
{
    const bool changed = value != m_trimTextWhitespace;
    m_trimTextWhitespace = value;
    UserDefaults::standard().setBool(key, value);
    if (changed)
        Q_EMIT trimTextWhitespaceChanged();
}
