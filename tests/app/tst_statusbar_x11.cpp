#include "AppSetting.h"
#include "PrivateTrayDisplay.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <utility>

// The status item in a real XEmbed tray, on a private X display that starts
// without any tray: Velmora must run there, and its icon must appear once a
// tray host starts, and answer clicks made through the X server.

namespace {

const char *childVariable = "VELMORA_STATUSBAR_X11_CHILD";

// The X window of the tray icon, once Qt has made it.
xcb_window_t trayIconWindow()
{
    const QWidgetList widgets = QApplication::topLevelWidgets();
    for (QWidget *widget : widgets) {
        if (widget->inherits("QSystemTrayIconSys"))
            return xcb_window_t(widget->winId());
    }
    return XCB_WINDOW_NONE;
}

// The innermost viewable window under the pointer, as the X server sees it
// now: the one a click made there goes to.
xcb_window_t windowUnderPointer()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    xcb_window_t window = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    for (;;) {
        xcb_query_pointer_reply_t *reply
            = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr);
        if (!reply)
            return XCB_WINDOW_NONE;
        const xcb_window_t child = reply->child;
        std::free(reply);
        if (child == XCB_WINDOW_NONE)
            return window;
        window = child;
    }
}

// Where the X server has a window now, in root coordinates (empty when it
// is not known).
QRect frameOnScreen(xcb_window_t window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_geometry_reply_t *geometry
        = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    QRect frame;
    if (geometry && origin)
        frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return frame;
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

    // The tray docks the icon, maps it and moves it into its place in steps
    // of its own, and may move it again as it settles: a click is made only
    // once the X server has had the pointer over the icon's window, and the
    // window in one place, for a while, so it goes there however late and
    // slow the tray is.
    void clickItem(int button)
    {
        QRect lastFrame;
        QElapsedTimer steady;
        const bool settled = QTest::qWaitFor(
            [&] {
                const xcb_window_t icon = trayIconWindow();
                const QRect frame = icon == XCB_WINDOW_NONE ? QRect() : frameOnScreen(icon);
                if (!frame.isEmpty() && QCursor::pos() != frame.center())
                    QCursor::setPos(frame.center());
                const bool still = !frame.isEmpty() && frame == std::exchange(lastFrame, frame);
                if (!still || windowUnderPointer() != icon) {
                    steady.invalidate();
                    return false;
                }
                if (!steady.isValid())
                    steady.start();
                return steady.elapsed() >= 300;
            },
            30000);
        QVERIFY2(settled, "the pointer did not rest on the tray icon");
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
