#include "AppSetting.h"
#include "PrivateTrayDisplay.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

// The status item in a real XEmbed tray, on a private X display that starts
// without any tray: Velmora must run there, and its icon must appear once a
// tray host starts, and answer clicks made through the X server.

namespace {

const char *childVariable = "VELMORA_STATUSBAR_X11_CHILD";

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
        // A synchronous move to where the pointer already is waits for
        // motion that never comes.
        if (QCursor::pos() != centre) {
            QVERIFY(xdotool({ "mousemove", "--sync", QString::number(centre.x()),
                QString::number(centre.y()) }));
        }
        QVERIFY(xdotool({ "click", QString::number(button) }));
    }

private Q_SLOTS:
    void cleanupTestCase()
    {
        m_controller.reset();
        stopTrayHost(m_trayHost);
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
        // Nothing to wait for: an item that wrongly took a place would
        // have it by now.
        QTest::qWait(200);
        QVERIFY(m_controller->statusItemScreenFrame().isEmpty());
    }

    void iconAppearsWhenTrayStarts() { startTrayHost(m_trayHost, *m_controller); }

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

        // Choosing Settings reaches the delegate; a left click afterwards
        // toggles the panel again.
        const QRect settingsItem = m_controller->statusMenu()->actionGeometry(actions.first());
        const QPoint target = m_controller->statusMenu()->mapToGlobal(settingsItem.center());
        QVERIFY(xdotool(
            { "mousemove", "--sync", QString::number(target.x()), QString::number(target.y()) }));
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
    void trayOnPrivateDisplay() { runOnPrivateDisplay(childVariable); }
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
