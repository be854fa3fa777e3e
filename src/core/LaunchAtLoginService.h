#pragma once

#include <QString>
#include <optional>

// A failure of the login-item service. The description is a fixed English
// text whatever went wrong underneath; the underlying error is kept for logs.
class LaunchAtLoginError
{
public:
    enum class Kind { RegistrationFailed, UnregistrationFailed };

    [[nodiscard]] static LaunchAtLoginError registrationFailed(QString underlyingError)
    {
        return LaunchAtLoginError(Kind::RegistrationFailed, std::move(underlyingError));
    }
    [[nodiscard]] static LaunchAtLoginError unregistrationFailed(QString underlyingError)
    {
        return LaunchAtLoginError(Kind::UnregistrationFailed, std::move(underlyingError));
    }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString underlyingError() const { return m_underlyingError; }
    // "Failed to enable launch at login." / "Failed to disable launch at login."
    [[nodiscard]] QString description() const;

private:
    LaunchAtLoginError(Kind kind, QString underlyingError)
        : m_kind(kind)
        , m_underlyingError(std::move(underlyingError))
    {
    }

    Kind m_kind;
    QString m_underlyingError;
};

// Starting the application at login, through an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<bundle identifier>.desktop). Main thread only;
// every operation reads or writes the entry synchronously.
class LaunchAtLoginService
{
public:
    using Error = LaunchAtLoginError;

    enum class Status {
        NotRegistered, // no autostart entry, or one whose Exec starts another program
        Enabled, // our entry is present, enabled and starts this executable
        RequiresApproval, // present, but the user turned it off in the session settings
        NotFound, // our executable cannot be located
    };

    [[nodiscard]] static Status status();
    // Writes the entry (atomically), enabled. Fails with registrationFailed.
    [[nodiscard]] static std::optional<LaunchAtLoginError> enable();
    // Removes the entry; no entry counts as done. Fails with unregistrationFailed.
    [[nodiscard]] static std::optional<LaunchAtLoginError> disable();

    [[nodiscard]] static QString autostartFilePath();
    // The program the entry starts: the running executable unless a test
    // says otherwise.
    [[nodiscard]] static QString executablePath();
    static void setExecutablePathForTesting(std::optional<QString> path);

    // `path` as one argument of a desktop entry's Exec value: always quoted,
    // with the characters the Exec rules reserve escaped, "%" doubled, and
    // the string escapes of the value applied last.
    [[nodiscard]] static QString quotedExecArgument(const QString &path);
};
