#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

class UserDefaults;

// Points HOME and the XDG folders at a fresh temporary directory and gives
// UserDefaults::standard() a fresh store inside it, so that no test reads or
// writes the real user's files. Restores everything when destroyed.
class TestSandbox
{
public:
    TestSandbox();
    ~TestSandbox();
    TestSandbox(const TestSandbox &) = delete;
    TestSandbox &operator=(const TestSandbox &) = delete;

    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString dataHome() const; // $XDG_DATA_HOME
    [[nodiscard]] QString configHome() const; // $XDG_CONFIG_HOME
    [[nodiscard]] UserDefaults &defaults() const { return *m_defaults; }
    // Replaces the standard preferences with a fresh store read from disk,
    // as the next launch would see them.
    UserDefaults &reloadDefaults();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_defaults;
    QByteArray m_saved[5];
};
