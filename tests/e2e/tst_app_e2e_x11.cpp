#include "AppHome.h"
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
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // A window of the application as the X server shows it.
    struct ShownWindow
    {
        QString id;
        QString name;
        QRect geometry; // on screen
    };

    // Every viewable window of the application (its class is "velmora"),
    // including the tray icon docked in the tray and open menus.
    [[nodiscard]] static QList<ShownWindow> shownWindows()
    {
        QList<ShownWindow> windows;
        const QStringList ids = run("xdotool", {"search", "--onlyvisible", "--classname", "^velmora$"})
                                    .split('\n', Qt::SkipEmptyParts);
        static const QRegularExpression name(QStringLiteral("Window id: \\S+ \"(.*)\"\n"));
        static const QRegularExpression field(QStringLiteral("^\\s*(Absolute upper-left X|Absolute upper-left Y|"
                                                             "Width|Height|Map State):\\s*(\\S+)"),
                                              QRegularExpression::MultilineOption);
        for (const QString &id : ids) {
            const QString info = run("xwininfo", {"-id", id});
            QMap<QString, QString> fields;
            for (auto it = field.globalMatch(info); it.hasNext();) {
                const auto match = it.next();
                fields.insert(match.captured(1), match.captured(2));
            }
            if (fields.value("Map State") != QLatin1String("IsViewable"))
                continue;
            windows.append({id, name.match(info).captured(1),
                            QRect(fields.value("Absolute upper-left X").toInt(), fields.value("Absolute upper-left Y").toInt(),
                                  fields.value("Width").toInt(), fields.value("Height").toInt())});
        }
        return windows;
    }

    [[nodiscard]] static QList<QSize> visibleWindowSizes()
    {
        QList<QSize> sizes;
        for (const ShownWindow &window : shownWindows())
            sizes.append(window.geometry.size());
        return sizes;
    }

    [[nodiscard]] static bool hasVisibleWindow(const QSize &size) { return visibleWindowSizes().contains(size); }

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
    [[nodiscard]] static bool isPanelShown()
    {
        for (const ShownWindow &window : shownWindows()) {
            if (window.name == QLatin1String("Velmora") && window.geometry.width() >= 300)
                return true;
        }
        return false;
    }

    [[nodiscard]] static std::optional<ShownWindow> trayIcon()
    {
        for (const ShownWindow &window : shownWindows()) {
            if (window.geometry.width() <= 64 && window.geometry.height() <= 64)
                return window;
        }
        return std::nullopt;
    }

    static void clickAt(const QPoint &point, int button)
    {
        run("xdotool", {"mousemove", "--sync", QString::number(point.x()), QString::number(point.y())});
        run("xdotool", {"click", QString::number(button)});
    }

    static void clickTrayIcon(int button)
    {
        const std::optional<ShownWindow> icon = trayIcon();
        QVERIFY2(icon, "no tray icon");
        clickAt(icon->geometry.center(), button);
    }

    // Opens the status menu and chooses its first or its last item (Settings,
    // a separator, Quit).
    static void chooseFromStatusMenu(bool last)
    {
        QStringList before;
        for (const ShownWindow &window : shownWindows())
            before.append(window.id);
        clickTrayIcon(3);
        if (QTest::currentTestFailed())
            return;
        std::optional<ShownWindow> menu;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const ShownWindow &window : shownWindows()) {
                    if (!before.contains(window.id))
                        menu = window;
                }
                return menu.has_value();
            }(),
            10000);
        saveScreenshot("e2e-status-menu.png");
        const QRect area = menu->geometry;
        clickAt(QPoint(area.center().x(), area.top() + area.height() * (last ? 3 : 1) / 4), 1);
    }

    static void saveScreenshot(const QString &name)
    {
        const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        QTest::qWait(500);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name);
    }

    void start()
    {
        m_velmora.setProcessEnvironment(m_home.environment());
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount() >= 0, true, 20000);
        QTest::qWait(1500);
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
            QSKIP("needs an X server (run under xvfb-run)");
        for (const char *tool : {"xclip", "xdotool"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        QVERIFY(m_home.create());
        QVERIFY(m_home.writePreferences(R"({"pollingInterval": 0.5})"));
    }

    void firstRunShowsTheWelcomeGuide()
    {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(hasVisibleWindow(QSize(560, 520)), 10000);
        saveScreenshot("e2e-first-run.png");
        // Escape completes the guide without opening the panel.
        const QString guide = windowIdNamed("Welcome Guide");
        QVERIFY(!guide.isEmpty());
        run("xdotool", {"windowactivate", "--sync", guide});
        // Pressed and released through the server: a key sent to a window
        // that closes on the press would have its release sent as a mere
        // event to the closed window, leaving the key held (and repeating
        // into whichever window gets the focus next).
        run("xdotool", {"key", "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(!hasVisibleWindow(QSize(560, 520)), 10000);
        QVERIFY(!hasVisibleWindow(QSize(728, 600)));
    }

    void copiesAreRecorded()
    {
        const qint64 before = m_home.entryCount();
        QVERIFY(xclipCopy("UTF8_STRING", "first e2e copy"));
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), before + 1, 20000);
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
        launchAgain({"--toggle-panel"});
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
        chooseFromStatusMenu(false);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!windowIdNamed("Settings").isEmpty(), 10000);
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
        QTest::qWait(1000);
        QVERIFY(visibleWindowSizes().isEmpty() || !hasVisibleWindow(QSize(560, 520)));
    }

    // The global shortcut shows the panel and hides it again, whichever
    // window has the keyboard.
    void shortcutTogglesThePanel()
    {
        QVERIFY(!isPanelShown());
        run("xdotool", {"key", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        run("xdotool", {"key", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    }

    // In the open panel, Right enters the list at the newest entry, Down
    // moves to the one before and Return puts it back on the clipboard,
    // without recording it again.
    void returnCopiesTheSelectedEntryBack()
    {
        const qint64 before = m_home.entryCount();
        QCOMPARE(run("xclip", {"-o", "-selection", "clipboard"}), QStringLiteral("second e2e copy"));
        run("xdotool", {"key", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(isPanelShown(), 10000);
        QTest::qWait(500);
        run("xdotool", {"key", "Right", "Down"});
        saveScreenshot("e2e-panel-selection.png");
        run("xdotool", {"key", "Return"});
        QTRY_COMPARE_WITH_TIMEOUT(run("xclip", {"-o", "-selection", "clipboard"}), QStringLiteral("first e2e copy"), 10000);
        QTest::qWait(1500);
        QCOMPARE(m_home.entryCount(), before);
        if (isPanelShown())
            run("xdotool", {"key", "F12"});
        QTRY_VERIFY_WITH_TIMEOUT(!isPanelShown(), 10000);
    }

    // Quit ends the program at once and cleanly, with the history intact.
    void quitFromTheStatusMenu()
    {
        const qint64 before = m_home.entryCount();
        QVERIFY(before >= 2);
        QTRY_VERIFY_WITH_TIMEOUT(trayIcon().has_value(), 10000);
        chooseFromStatusMenu(true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_velmora.waitForFinished(10000));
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
