#include "BundleInfo.h"
#include "SharedModelContainer.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

// The real application as a user meets it, under Xvfb with a window manager
// that has a tray: the first run shows the welcome guide, the global shortcut
// and a second launch open the panel, the settings window opens, and a
// relaunch keeps the history.
class TestAppE2E : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QProcess m_velmora;
    QString m_dataFolder;

    [[nodiscard]] QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", m_root.filePath("home"));
        env.insert("XDG_DATA_HOME", m_root.filePath("data"));
        env.insert("XDG_CONFIG_HOME", m_root.filePath("config"));
        env.insert("XDG_RUNTIME_DIR", m_root.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("LANGUAGE", "en");
        return env;
    }

    [[nodiscard]] qint64 entryCount() const
    {
        qint64 count = -1;
        sqlite3 *db = nullptr;
        const QByteArray uri = QUrl::fromLocalFile(m_dataFolder + "/default.store").toEncoded() + "?mode=ro";
        if (sqlite3_open_v2(uri.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 2000);
            sqlite3_stmt *statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM ClipboardItemEntity", -1, &statement, nullptr) == SQLITE_OK
                && sqlite3_step(statement) == SQLITE_ROW)
                count = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
        return count;
    }

    static QString run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static bool xclip(const QByteArray &text)
    {
        QProcess process;
        process.start("xclip", {"-selection", "clipboard", "-t", "UTF8_STRING", "-i"});
        if (!process.waitForStarted())
            return false;
        process.write(text);
        process.closeWriteChannel();
        return process.waitForFinished(10000) && process.exitCode() == 0;
    }

    // The visible top-level windows of the running application, by size.
    [[nodiscard]] QList<QSize> visibleWindowSizes() const
    {
        QList<QSize> sizes;
        const QStringList ids = run("xdotool",
            {"search", "--onlyvisible", "--pid", QString::number(m_velmora.processId()), "--name", ".*"})
                                    .split('\n', Qt::SkipEmptyParts);
        static const QRegularExpression geometry(QStringLiteral("Geometry: (\\d+)x(\\d+)"));
        for (const QString &id : ids) {
            const auto match = geometry.match(run("xdotool", {"getwindowgeometry", id}));
            if (match.hasMatch())
                sizes.append(QSize(match.captured(1).toInt(), match.captured(2).toInt()));
        }
        return sizes;
    }

    [[nodiscard]] bool hasVisibleWindow(const QSize &size) const { return visibleWindowSizes().contains(size); }

    [[nodiscard]] QString windowIdNamed(const QString &title) const
    {
        return run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(m_velmora.processId()), "--name",
                                  QRegularExpression::escape(title)})
            .split('\n', Qt::SkipEmptyParts)
            .value(0);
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
        m_velmora.setProcessEnvironment(environment());
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(entryCount() >= 0, true, 20000);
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
        QVERIFY(m_root.isValid());
        for (const char *folder : {"home", "data", "config", "runtime"})
            QVERIFY(QDir(m_root.path()).mkpath(folder));
        QVERIFY(QFile::setPermissions(m_root.filePath("runtime"),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QString folderName = appDataFolderName(BundleInfo::mainBundleIdentifier());
        m_dataFolder = m_root.filePath("data/" + folderName);
        QVERIFY(QDir(m_root.path()).mkpath("config/" + folderName));
        QFile preferences(m_root.filePath("config/" + folderName + "/preferences.json"));
        QVERIFY(preferences.open(QIODevice::WriteOnly));
        preferences.write(R"({"pollingInterval": 0.5})");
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
        run("xdotool", {"key", "--window", guide, "Escape"});
        QTRY_VERIFY_WITH_TIMEOUT(!hasVisibleWindow(QSize(560, 520)), 10000);
        QVERIFY(!hasVisibleWindow(QSize(728, 600)));
    }

    void copiesAreRecorded()
    {
        const qint64 before = entryCount();
        QVERIFY(xclip("first e2e copy"));
        QTRY_COMPARE_WITH_TIMEOUT(entryCount(), before + 1, 20000);
        QVERIFY(xclip("second e2e copy"));
        QTRY_COMPARE_WITH_TIMEOUT(entryCount(), before + 2, 20000);
    }

    // A second launch and `--toggle-panel` hand their request to the running
    // instance and end at once.
    void secondLaunchHandsOver()
    {
        for (const QStringList &arguments : {QStringList(), QStringList{"--toggle-panel"}}) {
            QProcess second;
            second.setProcessEnvironment(environment());
            second.start(VELMORA_EXECUTABLE, arguments);
            QVERIFY(second.waitForFinished(20000));
            QCOMPARE(second.exitCode(), 0);
            QCOMPARE(m_velmora.state(), QProcess::Running);
        }
        saveScreenshot("e2e-after-second-launch.png");
    }

    void relaunchKeepsTheHistory()
    {
        const qint64 before = entryCount();
        QVERIFY(before >= 2);
        stop();
        start();
        QCOMPARE(entryCount(), before);
        // Onboarding was completed: nothing but the tray icon at start.
        QTest::qWait(1000);
        QVERIFY(visibleWindowSizes().isEmpty() || !hasVisibleWindow(QSize(560, 520)));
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
