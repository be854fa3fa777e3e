#pragma once

#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <optional>

// The desktop as the X server shows it to a user, read and driven with the
// command-line tools xdotool and xwininfo.
//
// A tool that does not end in time is killed and fails the running test
// with its command line: it is never cut off silently, which would leave a
// click or a key unsent while the test went on.
namespace DesktopSession {

// Far above what these tools take even on a loaded machine.
constexpr int kToolTimeoutMs = 30000;

// Runs the tool to its end and returns its standard output.
inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const QString command = program + ' ' + arguments.join(' ');
    if (!process.waitForStarted(kToolTimeoutMs)) {
        QTest::qFail(qPrintable(command + ": could not start: " + process.errorString()), __FILE__,
            __LINE__);
        return {};
    }
    if (!process.waitForFinished(kToolTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        QTest::qFail(qPrintable(command + ": still running after " + QString::number(kToolTimeoutMs)
                         + " ms, killed"),
            __FILE__, __LINE__);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// A window as the X server shows it.
struct ShownWindow
{
    QString id;
    QString name;
    QRect geometry; // on screen
};

// Every viewable window of the given class name that is on the screen (the
// tray icon docked in the tray and open menus included).
[[nodiscard]] inline QList<ShownWindow> shownWindows(const QString &className)
{
    QList<ShownWindow> windows;
    const QStringList ids
        = run("xdotool", { "search", "--onlyvisible", "--classname", '^' + className + '$' })
              .split('\n', Qt::SkipEmptyParts);
    static const QRegularExpression name(QStringLiteral("Window id: \\S+ \"(.*)\"\n"));
    static const QRegularExpression field(
        QStringLiteral("^\\s*(Absolute upper-left X|Absolute upper-left Y|"
                       "Width|Height|Map State):\\s*(\\S+)"),
        QRegularExpression::MultilineOption);
    for (const QString &id : ids) {
        const QString info = run("xwininfo", { "-id", id });
        QMap<QString, QString> fields;
        for (auto it = field.globalMatch(info); it.hasNext();) {
            const auto match = it.next();
            fields.insert(match.captured(1), match.captured(2));
        }
        if (fields.value("Map State") != QLatin1String("IsViewable"))
            continue;
        const QRect geometry(fields.value("Absolute upper-left X").toInt(),
            fields.value("Absolute upper-left Y").toInt(), fields.value("Width").toInt(),
            fields.value("Height").toInt());
        // A window mapped wholly off the screen (the panel drawing its first
        // frame unseen) is nothing a user sees.
        if (geometry.right() < 0 || geometry.bottom() < 0)
            continue;
        windows.append({ id, name.match(info).captured(1), geometry });
    }
    return windows;
}

// The pointer's position on screen.
[[nodiscard]] inline std::optional<QPoint> pointerPosition()
{
    static const QRegularExpression location(QStringLiteral("x:(-?\\d+) y:(-?\\d+)"));
    const auto match = location.match(run("xdotool", { "getmouselocation" }));
    if (!match.hasMatch())
        return std::nullopt;
    return QPoint(match.captured(1).toInt(), match.captured(2).toInt());
}

// Moves the pointer and waits until the server has it there, then clicks.
// False (with the test failed) when the pointer never got there.
[[nodiscard]] inline bool clickAt(const QPoint &point, int button)
{
    run("xdotool", { "mousemove", QString::number(point.x()), QString::number(point.y()) });
    if (!QTest::qWaitFor([&] { return pointerPosition() == point; }, 10000)) {
        QTest::qFail(
            qPrintable(
                QStringLiteral("the pointer did not reach (%1, %2)").arg(point.x()).arg(point.y())),
            __FILE__, __LINE__);
        return false;
    }
    run("xdotool", { "click", QString::number(button) });
    return !QTest::currentTestFailed();
}

// The top-level window that has the keyboard focus ("" when none can be
// read).
[[nodiscard]] inline QString focusedWindow()
{
    return run("xdotool", { "getwindowfocus" }).trimmed();
}

// Writes the stacks of every thread of a running program to the log, so a
// program that did not do what a test waited for shows where it was. Does
// nothing where gdb is not installed.
inline void logThreadStacks(qint64 pid)
{
    if (pid <= 0 || QStandardPaths::findExecutable("gdb").isEmpty())
        return;
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(
        "gdb", { "-p", QString::number(pid), "-batch", "-nx", "-ex", "thread apply all bt 30" });
    if (!gdb.waitForFinished(60000))
        gdb.kill();
    qWarning("threads of process %lld:\n%s", pid, gdb.readAll().constData());
}

} // namespace DesktopSession
