/*
 * Manages one desktop entry file in the user's autostart folder, which is the only record of the
 * launch-at-login choice, so nothing is cached between calls. enable() writes the file, disable()
 * deletes it, and status() parses it again to tell whether it is switched on and really starts
 * this program. All three take the location from autostartFilePath(), and status() and enable()
 * take the program from executablePath(), which a test can replace. The quoting done when writing
 * has its counterpart in the Exec parsing done when reading, so the two must change together.
 */
#include "LaunchAtLoginService.h"

#include "BundleInfo.h"
#include "DesktopEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Returns a reference to the one stored value, so the setter and executablePath() share it. While
// it is empty, the running application's path is used.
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
    bool inMainGroup = false;
    const QList<QByteArray> lines = contents.split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // Every header line sets this anew, so the same keys in a later group, such as an
            // action's, do not count. The name must match exactly, case included.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1);
        // One switch is enough to turn the entry off, whatever the other says. An entry with
        // neither key counts as on.
        if (key == QLatin1String("Hidden") && isTrue(value))
            return true;
        if (key == QLatin1String("X-GNOME-Autostart-enabled") && isFalse(value))
            return true;
    }
    return false;
}

// The program an Exec value starts: its first argument, unquoted by the Exec
// rules ("%%" stands for "%"). Absent when the value is empty or a quote is
// left open.
std::optional<QString> execProgram(const QString &exec)
{
    QString program;
    qsizetype i = 0;
    // For a value of "/opt/my app/run" --quiet, with the quotes in the text, the result is /opt/my
    // app/run. Without the quotes the program would end at the first space, as /opt/my.
    if (exec.startsWith(QLatin1Char('"'))) {
        for (i = 1; i < exec.size(); ++i) {
            const QChar c = exec.at(i);
            if (c == QLatin1Char('"'))
                break;
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the argument.
            if (c == QLatin1Char('\\') && i + 1 < exec.size())
                program += exec.at(++i);
            else
                program += c;
        }
        // The loop reaches the end only when no closing quote stopped it.
        if (i == exec.size())
            return std::nullopt;
    } else {
        program = exec.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    }
    program.replace(QLatin1String("%%"), QLatin1String("%"));
    if (program.isEmpty())
        return std::nullopt;
    return program;
}

// Whether the entry at `entryPath` starts `executable`: the same file once
// links are resolved; a bare program name counts by the PATH lookup the
// session does.
bool startsExecutable(const QString &entryPath, const QString &executable)
{
    const std::optional<DesktopEntry> entry = readDesktopEntry(entryPath, QString(), {});
    const std::optional<QString> program = entry ? execProgram(entry->exec) : std::nullopt;
    if (!program)
        return false;
    const QString path
        = program->contains(QLatin1Char('/')) ? *program : QStandardPaths::findExecutable(*program);
    // A relative path that contains a slash would depend on the working directory, so it never
    // matches. An empty path means the PATH lookup found nothing.
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    if (path == executable)
        return true;
    // canonicalFilePath() is empty for a file that does not exist; without the check for that, two
    // missing files would compare as the same one.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(executable).canonicalFilePath();
}

bool executableExists(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // Folders usually carry the execute permission too, so that permission alone would not be
    // enough.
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
    executableOverride() = std::move(path);
}

LaunchAtLoginService::Status LaunchAtLoginService::status()
{
    // Comes before any look at the entry, so a missing program gives NotFound even when an entry
    // exists.
    if (!executableExists(executablePath()))
        return Status::NotFound;
    QFile file(autostartFilePath());
    if (!file.exists())
        return Status::NotRegistered;
    if (!file.open(QIODevice::ReadOnly))
        return Status::RequiresApproval; // present, but not ours to start
    const QByteArray contents = file.readAll();
    // Tested before the program is compared: an entry the user switched off stays RequiresApproval
    // even if it starts something else.
    if (entryIsDisabled(contents))
        return Status::RequiresApproval;
    // An entry that starts another program (an older location of this one,
    // say) starts nothing of ours at login: it counts as no entry, so the
    // start-up sync writes ours again.
    return startsExecutable(file.fileName(), executablePath()) ? Status::Enabled
                                                               : Status::NotRegistered;
}

QString LaunchAtLoginService::quotedExecArgument(const QString &path)
{
    QString quoted;
    quoted.reserve(path.size() + 2);
    quoted += QLatin1Char('"');
    // The path /opt/50% $x becomes "/opt/50%% \$x" in this loop, and the string escapes then
    // double the backslash, giving "/opt/50%% \\$x". Reading undoes the two layers in the opposite
    // order.
    for (const QChar c : path) {
        switch (c.unicode()) {
        case '"':
        case '`':
        case '$':
        case '\\':
            quoted += QLatin1Char('\\');
            quoted += c;
            break;
        case '%':
            quoted += QLatin1String("%%");
            break;
        default:
            quoted += c;
        }
    }
    quoted += QLatin1Char('"');
    return escapedStringValue(quoted);
}

std::optional<LaunchAtLoginError> LaunchAtLoginService::enable()
{
    const QString executable = executablePath();
    if (!executableExists(executable))
        return LaunchAtLoginError::registrationFailed(
            QStringLiteral("The application's executable cannot be located: ") + executable);

    const QString path = autostartFilePath();
    // Succeeds as well when the folder already exists.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return LaunchAtLoginError::registrationFailed(
            QStringLiteral("Cannot create the folder of ") + path);

    const QString name = BundleInfo::infoValue(QStringLiteral("CFBundleDisplayName"))
                             .value_or(BundleInfo::infoValue(QStringLiteral("CFBundleName"))
                                           .value_or(QStringLiteral("Velmora")));
    // Both values go into a single arg() call, so a name that itself contains %2 is not filled
    // with the path, as it would be with two chained calls.
    const QString contents = QStringLiteral("[Desktop Entry]\n"
                                            "Type=Application\n"
                                            "Name=%1\n"
                                            "Exec=%2\n"
                                            "Terminal=false\n"
                                            "X-GNOME-Autostart-enabled=true\n")
                                 .arg(escapedStringValue(name), quotedExecArgument(executable));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return LaunchAtLoginError::registrationFailed(file.errorString());
    // The text goes to a temporary file that replaces the entry only in commit(). If writing or
    // committing fails, an earlier entry is left as it was.
    if (file.write(contents.toUtf8()) < 0 || !file.commit())
        return LaunchAtLoginError::registrationFailed(file.errorString());
    return std::nullopt;
}

std::optional<LaunchAtLoginError> LaunchAtLoginService::disable()
{
    QFile file(autostartFilePath());
    // exists() follows links and is false for a link whose target is gone. The second test catches
    // such a link, so that it is removed too.
    if (!file.exists() && !QFileInfo(file.fileName()).isSymLink())
        return std::nullopt;
    if (!file.remove())
        return LaunchAtLoginError::unregistrationFailed(file.errorString());
    return std::nullopt;
}
