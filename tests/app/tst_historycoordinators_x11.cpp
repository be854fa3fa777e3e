#include "ClipboardViewModel.h"
#include "CompactViewCoordinator.h"
#include "CoordinatorServices.h"
#include "ExpandedViewCoordinator.h"
#include "Theme.h"
#include "WindowPresentation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <QAbstractNativeEventFilter>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

// Counts the mouse-button presses the X server reports to this process as
// raw events, as the panel's own monitor receives them. Installed after the
// monitor, it sees each press just before the monitor handles it in the same
// dispatch: once the count has grown, the monitor has had its say.
class RawPressCounter : public QAbstractNativeEventFilter
{
public:
    RawPressCounter()
    {
        if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (const xcb_query_extension_reply_t *extension
                = xcb_get_extension_data(x11->connection(), &xcb_input_id))
                m_opcode = extension->present ? extension->major_opcode : 0;
        }
        qApp->installNativeEventFilter(this);
    }
    ~RawPressCounter() override { qApp->removeNativeEventFilter(this); }

    int presses = 0;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            return false;
        const auto *generic = static_cast<const xcb_ge_generic_event_t *>(message);
        if (m_opcode && generic->extension == m_opcode
            && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
            ++presses;
        return false;
    }

private:
    quint8 m_opcode = 0;
};

} // namespace

// The compact panel and the expanded window on a real X server with a
// window manager: the panel takes the keyboard focus when shown and hides on
// a click outside it, not on one inside.
class TestHistoryCoordinatorsX11 : public QObject, public CoordinatorTestFixture
{
    Q_OBJECT

    static void click(const QPoint &position)
    {
        QProcess::execute(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(position.x()),
                QString::number(position.y()), QStringLiteral("click"), QStringLiteral("1") });
    }

private Q_SLOTS:
    // The windows present themselves without the pauses and fades a person
    // sees; the panel's scene waits a fifth of its usual quiet time.
    void initTestCase()
    {
        WindowPresentation::Timings quick;
        quick.activationPauseMs = 10;
        quick.fadeInMs = 20;
        quick.panelFadeInMs = 20;
        quick.scenePreparationDelayMs = 200;
        WindowPresentation::setTimings(quick);
    }

    void init() { setUpServices(); }

    void cleanup() { tearDownServices(); }

    void panelTakesFocusAndHidesOnOutsideClick()
    {
        CompactViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator.setUpContent(window);
        coordinator.setMainWindow(window);
        const QRect trayIcon(1500, 0, 24, 24);
        coordinator.statusItemScreenFrameProvider
            = [trayIcon] { return std::optional<QRect>(trayIcon); };

        coordinator.togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(coordinator.hasEventMonitor());
        QTRY_COMPARE(window->opacity(), 1.0);

        // Inside the panel, and on the tray icon: the panel stays.
        RawPressCounter seen;
        click(window->geometry().center());
        QTRY_COMPARE(seen.presses, 1);
        QVERIFY(coordinator.isPanelVisible());
        click(trayIcon.center());
        QTRY_COMPARE(seen.presses, 2);
        QVERIFY(coordinator.isPanelVisible());

        // Anywhere else: hidden, and the monitor goes with it.
        click(QPoint(100, 900));
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.isPanelVisible(), 3000);
        QVERIFY(!coordinator.hasEventMonitor());

        // Shown again: focus again; Escape hides it.
        coordinator.togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QProcess::execute(
            QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") });
        QTRY_VERIFY_WITH_TIMEOUT(!coordinator.isPanelVisible(), 3000);
    }

    // At start the panel draws its first frame unseen: mapped off-screen,
    // transparent, without taking the focus from the window in front, then
    // unmapped; it never counts as shown. Its background is the palette's
    // (no compositor here), also after the palette changes.
    void panelSceneIsPreparedWhileHidden()
    {
        CompactViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator.setUpContent(window);
        coordinator.setMainWindow(window);
        QCOMPARE(window->color(), Theme::instance()->window());

        QQuickWindow front;
        front.setGeometry(200, 200, 300, 200);
        front.show();
        front.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&front, 5000));

        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        bool everShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this,
            [&] { everShown = everShown || coordinator.isPanelVisible(); });
        watch.start(5);
        coordinator.prepareSceneWhileHidden();
        QVERIFY(coordinator.isPreparingScene());
        QTRY_VERIFY_WITH_TIMEOUT(coordinator.hasPreparedScene(), 5000);
        QVERIFY(frames.count() >= 1);
        QVERIFY(!window->isVisible());
        QVERIFY(!everShown);
        QVERIFY(window->x() < -5000);
        // Nothing to wait for: a focus change would come from the window
        // manager, so the check gives it a moment.
        QTest::qWait(200);
        QCOMPARE(QGuiApplication::focusWindow(), &front);
        // Once is enough.
        coordinator.prepareSceneWhileHidden();
        QVERIFY(!coordinator.isPreparingScene());

        Theme::instance()->setPrefersDarkColorScheme(!Theme::instance()->isDark());
        QCOMPARE(window->color(), Theme::instance()->window());
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);

        const QRect trayIcon(1500, 0, 24, 24);
        coordinator.togglePanel(trayIcon);
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        QVERIFY(coordinator.isPanelVisible());
        coordinator.hidePanel();
    }

    // The unseen first frame waits until no clipboard change has been seen
    // for a while: copies in quick succession are never held up by it, nor
    // by the building of the panel's views (as the launch sets the panel up).
    void panelSceneWaitsForAQuietClipboard()
    {
        CompactViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator.setUpContent(window, CompactViewCoordinator::ContentBuilding::WhenNeeded);
        coordinator.setMainWindow(window);
        coordinator.prepareSceneWhenQuiet();
        QVERIFY(coordinator.isWaitingToPrepareScene());
        QElapsedTimer busy;
        busy.start();
        const qint64 firstCount = m_services->monitoring->lastChangeCount();
        for (qint64 change = 1;
             busy.elapsed() < 3 * WindowPresentation::timings().scenePreparationDelayMs; ++change) {
            m_services->monitoring->setLastChangeCount(firstCount + change);
            QTest::qWait(WindowPresentation::timings().scenePreparationDelayMs / 4);
            QVERIFY(!coordinator.isPreparingScene());
            QVERIFY(!coordinator.hasPreparedScene());
            QVERIFY(!coordinator.hasContent());
        }
        QVERIFY(coordinator.isWaitingToPrepareScene());
        QTRY_VERIFY_WITH_TIMEOUT(coordinator.hasPreparedScene(), 5000);
        QVERIFY(coordinator.hasContent());
        QVERIFY(!window->isVisible());
        QVERIFY(!coordinator.isWaitingToPrepareScene());
    }

    // Shown while the preparation is still under way: the mapped window comes
    // on screen and takes the focus like any showing.
    void showingDuringThePreparationTakesItOver()
    {
        CompactViewCoordinator coordinator(*m_services->clipboardService, *m_services->monitoring,
            *m_services->images, AppSetting::shared(), ViewHosting::sharedEngine());
        KeyableWindow *window = CompactViewCoordinator::makePanelWindow();
        coordinator.setUpContent(window);
        coordinator.setMainWindow(window);
        coordinator.prepareSceneWhileHidden();
        const QRect trayIcon(1500, 0, 24, 24);
        coordinator.togglePanel(trayIcon);
        QVERIFY(!coordinator.isPreparingScene());
        QVERIFY(coordinator.isPanelVisible());
        QVERIFY(QTest::qWaitForWindowActive(window, 5000));
        // Past the first frame drawn on screen: it stays.
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        window->update();
        QVERIFY(frames.wait(5000));
        QCoreApplication::processEvents();
        QVERIFY(coordinator.isPanelVisible());
        QVERIFY(window->x() >= 0);
        coordinator.togglePanel(trayIcon);
        QVERIFY(!coordinator.isPanelVisible());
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
        QTRY_COMPARE(window->opacity(), 1.0);
        QCOMPARE(coordinator.viewModel()->searchText(), QStringLiteral("abc"));
        window->resize(1000, 600);
        QTRY_COMPARE(window->size(), QSize(1000, 600));
        coordinator.closeWindow();
        QVERIFY(!coordinator.expandedWindow());
    }
};

QTEST_MAIN(TestHistoryCoordinatorsX11)
#include "tst_historycoordinators_x11.moc"
