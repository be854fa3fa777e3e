/*
 * Starts the application at login by means of a desktop entry in the user's autostart folder. That
 * file holds the whole setting: status() reads it back, enable() replaces it and disable() removes
 * it, so a change made by another program is seen at the next status() call. All three find it
 * through the same path, built from the application's identifier; under a different identifier an
 * earlier entry would go unnoticed. enable() and disable() return an error on failure and nullopt
 * on success.
 */
#include "LaunchAtLoginService.h"

#include "BundleInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Unset means the running program's own path. A set but empty path is still an override, and
// counts as no executable.
std::optional<QString> &executableOverride()
{
    static std::optional<QString> path;
    return path;
}

bool isFalse(const QString &value)
{
    return value.trimmed().compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
}

bool isTrue(const QString &value)
{
    return value.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Whether the user switched the entry off: Hidden=true or
// X-GNOME-Autostart-enabled=false in its [Desktop Entry] group.
bool entryIsDisabled(const QByteArray &contents)
{
    // Keys before the first header or under another group are skipped, so a Hidden=true elsewhere
    // in the file does not switch the entry off.
    bool inMainGroup = false;
    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        // Splits at the first equals sign. "Hidden = TRUE" gives the key "Hidden" and the value "
        // TRUE", which isTrue() trims and compares without regard to case.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        if (key == QLatin1String("Hidden") && isTrue(value))
            return true;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse(value))
            return true;
    }
    return false;
}

bool executableExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A folder can carry the execute permission too, so being a regular file is checked as well.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Value escapes of a desktop entry string (applied after Exec quoting).
QString escapedStringValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QString LaunchAtLoginError::description() const
{
    switch (m_kind) {
    case Kind::RegistrationFailed:
        return QStringLiteral("Failed to enable launch at login.");
    case Kind::UnregistrationFailed:
        return QStringLiteral("Failed to disable launch at login.");
    }
    return {};
}

QString LaunchAtLoginService::autostartFilePath()
{
    const QString configHome
        = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString identifier
        = BundleInfo::mainBundleIdentifier().value_or(BundleInfo::releaseIdentifier());
    return configHome + QStringLiteral("/autostart/") + identifier + QStringLiteral(".desktop");
}

QString LaunchAtLoginService::executablePath()
{
    if (executableOverride())
        return *executableOverride();
    return QCoreApplication::applicationFilePath();
}

void LaunchAtLoginService::setExecutablePathForTesting(std::optional<QString> path)
{
    // Passing nullopt brings back the real path.
    executableOverride() = std::move(path);
}

LaunchAtLoginService::Status LaunchAtLoginService::status()
{
    // Tested before the entry is looked at: with no executable to start, even an enabled entry
    // reports NotFound.
    if (!executableExists(executablePath()))
        return Status::NotFound;
    QFile file(autostartFilePath());
    if (!file.exists())
        return Status::NotRegistered;
    if (!file.open(QIODevice::ReadOnly))
        return Status::RequiresApproval; // present, but not ours to start
    return entryIsDisabled(file.readAll()) ? Status::RequiresApproval : Status::Enabled;
}

QString LaunchAtLoginService::quotedExecArgument(const QString &path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : path) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += QLatin1Char('\\');
            quoted += c;
            break;
        // A percent sign begins a field code in Exec, so a literal one is doubled.
        case '%':
            quoted += QLatin1String("%%");
            break;
        default:
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    // Two layers of escaping, undone by the reader in reverse order. The path /opt/a$b is first
    // quoted as "/opt/a\$b", then its backslash is doubled, and the file holds "/opt/a\\$b".
    return escapedStringValue(quoted);
}

std::optional<LaunchAtLoginError> LaunchAtLoginService::enable()
{
    const QString executable = executablePath();
    // Checked before anything is written, so a failure here leaves an existing entry as it was.
    if (!executableExists(executable))
        return LaunchAtLoginError::registrationFailed(
            QStringLiteral("The application's executable cannot be located: ") + executable);

    const QString path = autostartFilePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return LaunchAtLoginError::registrationFailed(
            QStringLiteral("Cannot create the folder of ") + path);

    const QString name = BundleInfo::infoValue(QStringLiteral("CFBundleDisplayName"))
                             .value_or(BundleInfo::infoValue(QStringLiteral("CFBundleName"))
                                           .value_or(QStringLiteral("Velmora")));
    // Both values go into one arg() call, which substitutes in a single pass. With chained calls,
    // a "%2" inside the name would be replaced by the command.
    const QString contents = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=%1\n"
                                            "Exec=%2\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(escapedStringValue(name), quotedExecArgument(executable));

    // The new text goes to a temporary file that takes the entry's place only at commit(), so a
    // failed write keeps the old entry. The entry is replaced whole, which also drops a
    // Hidden=true the user had set.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return LaunchAtLoginError::registrationFailed(file.errorString());
    if (file.write(contents.toUtf8()) < 0 || !file.commit())
        return LaunchAtLoginError::registrationFailed(file.errorString());
    return std::nullopt;
}

std::optional<LaunchAtLoginError> LaunchAtLoginService::disable()
{
    QFile file(autostartFilePath());
    // exists() follows links and is false for one whose target is gone, so a link is looked for
    // separately and removed too. With nothing there the call succeeds, and disabling twice is no
    // error.
    if (!file.exists() && !QFileInfo(file.fileName()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return LaunchAtLoginError::unregistrationFailed(file.errorString());
    return std::nullopt;
}
