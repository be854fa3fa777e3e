#pragma once

#include "StatusBarController.h"
#include "StatusBarControllerDelegate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

// The status item in a real XEmbed tray. The session's window manager has a
// tray of its own, so a test runs itself again on a private X display that
// starts without any tray, where it starts a tray host (trayer) itself.

class RecordingDelegate : public QObject, public StatusBarControllerDelegate
{
public:
    int toggles = 0;
    int settings = 0;
    void handleToggleCompactPanel() override { ++toggles; }
    void showSettingsFromStatusMenu() override { ++settings; }
    void quitApplication() override { }
};

inline bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// A light tray at the top right, like the default palette's, and the
// status item docked into its place there.
inline void startTrayHost(QProcess &host, const StatusBarController &controller)
{
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    host.start(QStringLiteral("trayer"),
        { "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
            "--transparent", "true", "--alpha", "0", "--tint", "0xececec", "--SetDockType",
            "true" });
    QVERIFY2(host.waitForStarted(5000), "trayer could not be started");
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    // Docked first, then moved into its place by the tray: wait for the place.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto inPlace = [&] {
        const QRect item = controller.statusItemScreenFrame();
        return !item.isEmpty() && item.top() < 40 && item.right() > screen.width() - 100;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(inPlace(),
        qPrintable(QStringLiteral("item at %1,%2")
                       .arg(controller.statusItemScreenFrame().x())
                       .arg(controller.statusItemScreenFrame().y())),
        10000);
}

inline void stopTrayHost(QProcess &host)
{
    if (host.state() == QProcess::NotRunning)
        return;
    host.terminate();
    if (!host.waitForFinished(3000))
        host.kill();
    host.waitForFinished(3000);
}

// Runs this test executable again on a private X server with `childVariable`
// set, and fails unless it passes there.
inline void runOnPrivateDisplay(const char *childVariable)
{
    QProcess server;
    server.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "1280x720x24", "-nolisten", "tcp" });
    QVERIFY2(server.waitForStarted(5000), "Xvfb could not be started");
    QByteArray number;
    QTRY_VERIFY_WITH_TIMEOUT((number += server.readAllStandardOutput()).contains('\n'), 10000);
    const QString display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // No StatusNotifierItem host may take the icon: the XEmbed tray is under test.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(5000));
    const bool finished = child.waitForFinished(180000);
    if (!finished)
        child.kill();

    server.terminate();
    if (!server.waitForFinished(5000))
        server.kill();

    QVERIFY2(finished, "the test on the private display did not end");
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}
