#include "AppHome.h"
#include "DesktopSession.h"
#include "SharedModelContainer.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

// The real application as a user meets it, under Xvfb with a window manager
// that has a tray: the first run shows the welcome guide, a second launch, a
// click on the tray icon and the global shortcut open the panel, Return in it
// copies an entry back, the status menu opens the settings window and quits,
// and a relaunch keeps the history.
class TestAppE2E : public QObject
{
    Q_OBJECT

    AppHome m_home;
    QProcess m_velmora;

    static QString run(const QString &program, const QStringList &arguments)
    {
        return DesktopSession::run(program, arguments);
    }

    using ShownWindow = DesktopSession::ShownWindow;

    // Every viewable window of the application (its class is "velmora"),
    // including the tray icon docked in the tray and open menus.
    [[nodiscard]] static QList<ShownWindow> shownWindows()
    {
        return DesktopSession::shownWindows("velmora");
    }

    [[nodiscard]] static QList<QSize> visibleWindowSizes()
    {
        QList<QSize> sizes;
        for (const ShownWindow &window : shownWindows())
            sizes.append(window.geometry.size());
        return sizes;
    }

    [[nodiscard]] static bool hasVisibleWindow(const QSize &size)
    {
        return visibleWindowSizes().contains(size);
    }

    [[nodiscard]] static QString windowIdNamed(const QString &title)
    {
        for (const ShownWindow &window : shownWindows()) {
            if (window.name == title)
                return window.id;
        }
        return {};
    }

    // The panel: the large window named after the application (the tray
    // icon and the status menu carry that name too).
    [[nodiscard]] static QString panelId()
    {
        for (const ShownWindow &window : shownWindows()) {
            if (window.name == QLatin1String("Velmora") && window.geometry.width() >= 300)
                return window.id;
        }
        return {};
    }

    [[nodiscard]] static bool isPanelShown() { return !panelId().isEmpty(); }

    [[nodiscard]] static std::optional<ShownWindow> trayIcon()
    {
        for (const ShownWindow &window : shownWindows()) {
            if (window.geometry.width() <= 64 && window.geometry.height() <= 64)
                return window;
        }
        return std::nullopt;
    }

    static void clickTrayIcon(int button)
    {
        const std::optional<ShownWindow> icon = trayIcon();
        QVERIFY2(icon, "no tray icon");
        QVERIFY(DesktopSession::clickAt(icon->geometry.center(), button));
    }

    // The status menu when it is open: a window of the application that is
    // neither the tray icon nor one of `others`.
    [[nodiscard]] static std::optional<ShownWindow> statusMenu(const QStringList &others)
    {
        for (const ShownWindow &window : shownWindows()) {
            if (!others.contains(window.id) && window.geometry.width() > 64)
                return window;
        }
        return std::nullopt;
    }

    // Opens the status menu, chooses its first or its last item (Settings,
    // a separator, Quit) and waits until `done` holds. A menu that did not
    // open, or a click it did not take (a loaded machine can be slow to
    // show it), is tried again from the start; three tries at most.
    static void chooseFromStatusMenu(bool last, const std::function<bool()> &done)
    {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QStringList before;
            for (const ShownWindow &window : shownWindows())
                before.append(window.id);
            clickTrayIcon(3);
            if (QTest::currentTestFailed())
                return;
            std::optional<ShownWindow> menu;
            if (!QTest::qWaitFor([&] { return (menu = statusMenu(before)).has_value(); }, 10000)) {
                qWarning("attempt %d: the status menu did not open", attempt);
                continue;
            }
            // The menu at its final place and size: the same twice in a row.
            (void)QTest::qWaitFor(
                [&] {
                    const std::optional<ShownWindow> now = statusMenu(before);
                    const bool settled = now && menu && now->geometry == menu->geometry;
                    menu = now;
                    return settled;
                },
                5000);
            if (!menu)
                continue;
            saveScreenshot("e2e-status-menu.png");
            const QRect area = menu->geometry;
            if (!DesktopSession::clickAt(
                    QPoint(area.center().x(), area.top() + area.height() * (last ? 3 : 1) / 4), 1))
                return;
            if (QTest::qWaitFor(done, 10000))
                return;
            qWarning("attempt %d: the status menu's item did not take effect", attempt);
            if (statusMenu(before)) {
                run("xdotool", { "key", "Escape" });
                (void)QTest::qWaitFor([&] { return !statusMenu(before).has_value(); }, 10000);
            }
        }
        QTest::qFail("the status menu's item never took effect", __FILE__, __LINE__);
    }

    static void saveScreenshot(const QString &name)
    {
        const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name);
    }

    void start()
    {
        m_velmora.setProcessEnvironment(m_home.environment());
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount() >= 0, true, 20000);
        // The tray icon is docked once the launch is done and monitoring runs.
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 20000);
    }

    void stop()
    {
        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (scripts/with-x-server)");
        for (const char *tool : { "xclip", "xdotool" })
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        QVERIFY(m_home.create());
        QVERIFY(m_home.writePreferences(R"({"pollingInterval": 0.5})"));
    }

    void firstRunShowsTheWelcomeGuide()
    {
        start();
        // A launch that takes this long is logged with where the program
        // was; a guide that never comes fails the test.
        if (!QTest::qWaitFor([] { return hasVisibleWindow(QSize(560, 520)); }, 10000)) {
            for (const ShownWindow &window : shownWindows())
                qWarning("shown: %s \"%s\" %dx%d%+d%+d", qPrintable(window.id),
                    qPrintable(window.name), window.geometry.width(), window.geometry.height(),
                    window.geometry.x(), window.geometry.y());
            qWarning("focused: %s", qPrintable(DesktopSession::focusedWindow()));
            saveScreenshot("e2e-first-run-late.png");
            DesktopSession::logThreadStacks(m_velmora.processId());
            QTRY_VERIFY2_WITH_TIMEOUT(
                hasVisibleWindow(QSize(560, 520)), "the welcome guide was not shown", 50000);
        }
        saveScreenshot("e2e-first-run.png");
        // Escape completes the guide without opening the panel.
        const QString guide = windowIdNamed("Welcome Guide");
        QVERIFY(!guide.isEmpty());
        run("xdotool", { "windowactivate", "--sync", guide });
        // Pressed and released through the server: a key sent to a window
        // that closes on the press would have its release sent as a mere
        // event to the closed window, leaving the key held (and repeating
        // into whichever window gets the focus next).
        run("xdotool", { "key", "Escape" });
        QTRY_VERIFY_WITH_TIMEOUT(!hasVisibleWindow(QSize(560, 520)), 10000);
        QVERIFY(!hasVisibleWindow(QSize(728, 600)));
    }

    void copiesAreRecorded()
    {
        const qint64 before = m_home.entryCount();
        QVERIFY(xclipCopy("UTF8_STRING", "first e2e copy"));
        if (!QTest::qWaitFor([&] { return m_home.entryCount() == before + 1; }, 20000)) {
            qWarning("focused: %s", qPrintable(DesktopSession::focusedWindow()));
            DesktopSession::logThreadStacks(m_velmora.processId());
        }
        QCOMPARE(m_home.entryCount(), before + 1);
        QVERIFY(xclipCopy("UTF8_STRING", "second e2e copy"));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), before + 2, 20000);
    }

    // A second launch hands its request to the running instance, which shows
    // its panel; `--toggle-panel` then hides it. Both end at once.
    void secondLaunchHandsOver()
    {
        QVERIFY(!isPanelShown());
        const auto launchAgain = [this](const QStringList &arguments) {
            QProcess second;
            second.setProcessEnvironment(m_home.environment());
            second.start(VELMORA_EXECUTABLE, arguments);
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(m_velmora.state(), QProcess::Running);
        };
        launchAgain({});
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        saveScreenshot("e2e-after-second-launch.png");
        launchAgain({ "--toggle-panel" });
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    }

    void trayClickTogglesThePanel()
    {
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
        clickTrayIcon(1);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        saveScreenshot("e2e-tray-click-panel.png");
        clickTrayIcon(1);
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    }

    void settingsOpenFromTheStatusMenu()
    {
        chooseFromStatusMenu(false, [] { return !windowIdNamed("Settings").isEmpty(); });
        if (QTest::currentTestFailed())
            return;
        saveScreenshot("e2e-settings-from-menu.png");
        QVERIFY(!isPanelShown());
    }

    void relaunchKeepsTheHistory()
    {
        const qint64 before = m_home.entryCount();
        QVERIFY(before >= 2);
        stop();
        // F12 recorded as the global shortcut meanwhile (a recorded
        // shortcut before the first run would count as onboarding done).
        QFile preferences(m_home.preferencesPath());
        QVERIFY(preferences.open(QIODevice::ReadOnly));
        QJsonObject values = QJsonDocument::fromJson(preferences.readAll()).object();
        preferences.close();
        values.insert("globalShortcut.toggleCompactPanel", QJsonObject { { "key", "F12" } });
        QVERIFY(preferences.open(QIODevice::WriteOnly | QIODevice::Truncate));
        preferences.write(QJsonDocument(values).toJson());
        preferences.close();
        start();
        QCOMPARE(m_home.entryCount(), before);
        // Onboarding was completed: nothing but the tray icon at start.
        // Nothing to wait for: a window shown at launch would be up within
        // this time after the icon.
        QTest::qWait(1000);
        QVERIFY(visibleWindowSizes().isEmpty() || !hasVisibleWindow(QSize(560, 520)));
    }

    // The global shortcut shows the panel and hides it again, whichever
    // window has the keyboard.
    void shortcutTogglesThePanel()
    {
        QVERIFY(!isPanelShown());
        run("xdotool", { "key", "F12" });
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        run("xdotool", { "key", "F12" });
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    }

    // In the open panel, Right enters the list at the newest entry, Down
    // moves to the one before and Return puts it back on the clipboard,
    // without recording it again.
    void returnCopiesTheSelectedEntryBack()
    {
        const qint64 before = m_home.entryCount();
        QCOMPARE(
            run("xclip", { "-o", "-selection", "clipboard" }), QStringLiteral("second e2e copy"));
        run("xdotool", { "key", "F12" });
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        // The keys go to the window that has the keyboard: the panel.
        const QString panel = panelId();
        QTRY_COMPARE_WITH_TIMEOUT(DesktopSession::focusedWindow(), panel, 10000);
        run("xdotool", { "key", "Right", "Down" });
        run("xdotool", { "key", "Return" });
        QTRY_COMPARE_WITH_TIMEOUT(run("xclip", { "-o", "-selection", "clipboard" }),
            QStringLiteral("first e2e copy"), 10000);
        // Taken once the keys have surely been dealt with.
        saveScreenshot("e2e-panel-selection.png");
        // Nothing to wait for: polling twice a second, the program would
        // have recorded its own copy within this time.
        QTest::qWait(1500);
        QCOMPARE(m_home.entryCount(), before);
        if (isPanelShown())
            run("xdotool", { "key", "F12" });
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    }

    // While the panel has the keyboard another program copies (a screenshot
    // key bound to a command that writes the clipboard, say): the copy is
    // recorded, and so is one made right after the panel is hidden.
    void copyWhileThePanelHasTheFocusIsRecorded()
    {
        const qint64 before = m_home.entryCount();
        run("xdotool", { "key", "F12" });
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        const QString panel = panelId();
        QTRY_COMPARE_WITH_TIMEOUT(DesktopSession::focusedWindow(), panel, 10000);
        QVERIFY(xclipCopy("UTF8_STRING", "copied while the panel has the focus"));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), before + 1, 20000);

        run("xdotool", { "key", "F12" });
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
        QVERIFY(xclipCopy("UTF8_STRING", "copied right after the panel closed"));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), before + 2, 20000);
    }

    // Quit ends the program at once and cleanly, with the history intact.
    void quitFromTheStatusMenu()
    {
        const qint64 before = m_home.entryCount();
        QVERIFY(before >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
        chooseFromStatusMenu(true, [this] { return m_velmora.state() == QProcess::NotRunning; });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(m_velmora.state(), QProcess::NotRunning);
        QCOMPARE(m_velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velmora.exitCode(), 0);
        QCOMPARE(m_home.entryCount(), before);
        QCOMPARE(m_home.integrityCheck(), QStringLiteral("ok"));
    }

    void cleanupTestCase()
    {
        if (m_velmora.state() != QProcess::NotRunning) {
            m_velmora.terminate();
            if (!m_velmora.waitForFinished(10000))
                m_velmora.kill();
        }
        if (QGuiApplication::clipboard())
            QGuiApplication::clipboard()->clear();
    }
};

QTEST_MAIN(TestAppE2E)
#include "tst_app_e2e_x11.moc"
