#include "ClipboardViewModel.h"
#include "CompactViewCoordinator.h"
#include "CoordinatorServices.h"
#include "ExpandedViewCoordinator.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

// The compact panel and the expanded window on a real X server with a
// window manager: the panel takes the keyboard focus when shown and hides on
// a click outside it, not on one inside.
class TestHistoryCoordinatorsX11 : public QObject, public CoordinatorTestFixture
{
    Q_OBJECT


    static void click(const QPoint &position)
    {
        QProcess::execute(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(position.x()), QString::number(position.y()),
                QStringLiteral("click"), QStringLiteral("1") });
    }

private Q_SLOTS:
    void init()
    {
        setUpServices();
    }

    void cleanup() { tearDownServices(); }

    void panelTakesFocusAndHidesOnOutsideClick()
    {
        CompactViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator.setUpContent(window);
        coordinator.setMainWindow(window);
        const QRect trayIcon(1500, 0, 24, 24);
        coordinator.statusItemScreenFrameProvider = [trayIcon] { return std::optional<QRect>(trayIcon); };

        coordinator.togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(coordinator.hasEventMonitor());
        QVERIFY(saveWindowScreenshot(window, QStringLiteral("compact-panel.png")));

        // Inside the panel, and on the tray icon: the panel stays.
        click(window->geometry().center());
        QTest::qWait(300);
        QVERIFY(coordinator.isPanelVisible());
        click(trayIcon.center());
        QTest::qWait(300);
        QVERIFY(coordinator.isPanelVisible());

        // Anywhere else: hidden, and the monitor goes with it.
        click(QPoint(100, 900));
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.isPanelVisible(), 3000);
        QVERIFY(!coordinator.hasEventMonitor());

        // Shown again: focus again; Escape hides it.
        coordinator.togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") });
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.isPanelVisible(), 3000);
    }

    void expandedWindowOpensWithTheSearchText()
    {
        ExpandedViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = coordinator.makeWindow(QStringLiteral("abc"));
        coordinator.setExpandedWindow(window);
        coordinator.observeWindowClose(window);
        coordinator.presentWindow(window);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(saveWindowScreenshot(window, QStringLiteral("expanded-window.png")));
        QCOMPARE(coordinator.viewModel()->searchText(), QStringLiteral("abc"));
        window->resize(1000, 600);
        QTRY_COMPARE(window->size(), QSize(1000, 600));
        coordinator.closeWindow();
        QVERIFY(!coordinator.expandedWindow());
    }
};

QTEST_MAIN(TestHistoryCoordinatorsX11)
#include "tst_historycoordinators_x11.moc"
