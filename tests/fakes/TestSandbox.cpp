#include "TestSandbox.h"

#include "KeyboardShortcuts.h"
#include "UserDefaults.h"

#include <QDir>
#include <QStandardPaths>

namespace {
const char *const kVariables[5]
    = { "HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS" };
}

TestSandbox::TestSandbox()
{
    for (int i = 0; i < 5; ++i)
        m_saved[i] = qgetenv(kVariables[i]);
    const QString base = m_dir.path();
    QDir(base).mkpath(QStringLiteral("home"));
    QDir(base).mkpath(QStringLiteral("data"));
    QDir(base).mkpath(QStringLiteral("config"));
    QDir(base).mkpath(QStringLiteral("cache"));
    QDir(base).mkpath(QStringLiteral("system"));
    qputenv("HOME", (base + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_DATA_HOME", (base + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (base + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (base + QStringLiteral("/cache")).toUtf8());
    qputenv("XDG_DATA_DIRS", (base + QStringLiteral("/system")).toUtf8());
    QStandardPaths::setTestModeEnabled(false);
    reloadDefaults();
}

TestSandbox::~TestSandbox()
{
    // The shared shortcut package reads these preferences: it goes with them.
    KeyboardShortcuts::setSharedForTesting(nullptr);
    UserDefaults::setStandardForTesting(nullptr);
    for (int i = 0; i < 5; ++i) {
        if (m_saved[i].isNull())
            qunsetenv(kVariables[i]);
        else
            qputenv(kVariables[i], m_saved[i]);
    }
}

QString TestSandbox::dataHome() const
{
    return m_dir.path() + QStringLiteral("/data");
}

QString TestSandbox::configHome() const
{
    return m_dir.path() + QStringLiteral("/config");
}

UserDefaults &TestSandbox::reloadDefaults()
{
    UserDefaults::setStandardForTesting(nullptr);
    m_defaults = std::make_unique<UserDefaults>(UserDefaults::standardFilePath());
    UserDefaults::setStandardForTesting(m_defaults.get());
    return *m_defaults;
}
