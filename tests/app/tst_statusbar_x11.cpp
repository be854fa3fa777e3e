#include "AppSetting.h"
#include "StatusBarController.h"
#include "StatusBarControllerDelegate.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

// The status item in a real XEmbed tray. The session's window manager has a
// tray of its own, so the test runs itself again on a private X display that
// starts without any tray: Velmora must run there, and its icon must appear
// once a tray host (trayer) starts, and answer clicks made through the X
// server.

namespace {

const char *childVariable = "VELMORA_STATUSBAR_X11_CHILD";

class RecordingDelegate : public QObject, public StatusBarControllerDelegate
{
public:
    int toggles = 0;
    int settings = 0;
    void handleToggleCompactPanel() override { ++toggles; }
    void showSettingsFromStatusMenu() override { ++settings; }
    void quitApplication() override { }
};

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

// Runs on the private display.
class TestStatusBarInTray : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_sandbox;
    RecordingDelegate m_delegate;
    std::unique_ptr<StatusBarController> m_controller;
    QProcess m_trayHost;

    void clickItem(int button)
    {
        const QPoint centre = m_controller->statusItemScreenFrame().center();
        QVERIFY(xdotool({ "mousemove", "--sync", QString::number(centre.x()),
            QString::number(centre.y()) }));
        QVERIFY(xdotool({ "click", QString::number(button) }));
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_controller.reset();
        if (m_trayHost.state() != QProcess::NotRunning) {
            m_trayHost.terminate();
            if (!m_trayHost.waitForFinished(3000))
                m_trayHost.kill();
            m_trayHost.waitForFinished(3000);
        }
        AppSetting::resetSharedForTesting();
    }

    void runsWithoutTray()
    {
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::English);
        m_controller = std::make_unique<StatusBarController>();
        m_controller->setDelegate(&m_delegate);
        m_controller->setUpStatusItem();
        QVERIFY(m_controller->statusItem());
        QTest::qWait(200);
        QVERIFY(m_controller->statusItemScreenFrame().isEmpty());
    }

    void iconAppearsWhenTrayStarts()
    {
        // A light panel at the top right, like the default palette's.
        m_trayHost.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_trayHost.start(QStringLiteral("trayer"),
            { "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                "--transparent", "true", "--alpha", "0", "--tint", "0xececec", "--SetDockType",
                "true" });
        QVERIFY2(m_trayHost.waitForStarted(5000), "trayer could not be started");
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        // Docked first, then moved into its place by the tray: wait for the place.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const auto inPlace = [&] {
            const QRect item = m_controller->statusItemScreenFrame();
            return !item.isEmpty() && item.top() < 40 && item.right() > screen.width() - 100;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(inPlace(),
            qPrintable(QStringLiteral("item at %1,%2")
                    .arg(m_controller->statusItemScreenFrame().x())
                    .arg(m_controller->statusItemScreenFrame().y())),
            10000);

        // The icon in the tray, four times as large.
        QTest::qWait(300);
        const QRect around = m_controller->statusItemScreenFrame().adjusted(-8, -4, 8, 4);
        const QPixmap icon = QGuiApplication::primaryScreen()->grabWindow(
            0, around.x(), around.y(), around.width(), around.height());
        const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(icon.scaled(icon.size() * 4).save(folder + QStringLiteral("/statusbar_tray_icon.png")));
    }

    void leftClickReachesTheDelegate()
    {
        clickItem(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.toggles, 1, 5000);
        QVERIFY(!m_controller->statusMenu()->isVisible());
    }

    void rightClickOpensTheMenu()
    {
        clickItem(3);
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->statusMenu()->isVisible(), 5000);
        QCOMPARE(m_delegate.toggles, 1);
        const QList<QAction *> actions = m_controller->statusMenu()->actions();
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.first()->text(), QStringLiteral("Settings"));

        // The tray with the icon and its open menu.
        QTest::qWait(300);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QRect area(screen.width() - 320, 0, 320, 140);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, area.x(), area.y(), area.width(), area.height());
        const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(shot.save(folder + QStringLiteral("/statusbar_tray.png")));

        // Choosing Settings reaches the delegate; a left click afterwards
        // toggles the panel again.
        const QRect settingsItem = m_controller->statusMenu()->actionGeometry(actions.first());
        const QPoint target = m_controller->statusMenu()->mapToGlobal(settingsItem.center());
        QVERIFY(xdotool({ "mousemove", "--sync", QString::number(target.x()),
            QString::number(target.y()) }));
        QVERIFY(xdotool({ "click", "1" }));
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.settings, 1, 5000);
        QTRY_VERIFY(!m_controller->statusMenu()->isVisible());
        clickItem(1);
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate.toggles, 2, 5000);
    }

    void shakeInTheTray()
    {
        m_controller->shake();
        QVERIFY(m_controller->isShaking());
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isShaking(), 3000);
        QVERIFY(!m_controller->statusItemScreenFrame().isEmpty());
    }
};

// Runs on the session's display: provides the private one.
class TestStatusBarX11 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trayOnPrivateDisplay()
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
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        TestStatusBarInTray test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestStatusBarX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusbar_x11.moc"
