/*
 * Runs the built program as a child process, drives it from outside with xdotool, xclip and
 * further launches, then judges it by its exit status, its error output and the store file it
 * leaves. Both scenarios create a home of their own, so neither sees the other's store. The first
 * works on the suite's display; the second starts its own X server and passes that display to the
 * program and to the tools. The checks on the file come after the program has ended.
 */
#include "AppHome.h"
#include "SharedModelContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

// How the real application ends when it cannot go on: a store that cannot
// be opened is shown in a dialog and ends the program with status 1, and a
// display that goes away under the running program ends it with status 1,
// its store closed, without a crash.
class TestExitPathsE2E : public QObject
{
    Q_OBJECT

    static QString run(const QString &program, const QStringList &arguments, const QString &display = {})
    {
        QProcess process;
        if (!display.isEmpty()) {
            // A process environment set here replaces the inherited one entirely, so it starts
            // from a full copy and only DISPLAY changes.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            process.setProcessEnvironment(env);
        }
        process.start(program, arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // The ids of the visible windows named exactly `name` on `display`.
    static QStringList visibleWindowsNamed(const QString &name, const QString &display = {})
    {
        // xdotool takes the name as a regular expression, hence the anchors. Dropping empty parts
        // makes no output an empty list, so isEmpty() means no window was found.
        return run("xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"}, display)
            .split('\n', Qt::SkipEmptyParts);
    }

    static void saveScreenshot(const QString &name)
    {
        const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        // Keeps this process's event loop running while the other program gets time to paint its
        // window.
        QTest::qWait(300);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name);
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        // An unreadable file gives empty bytes, which cannot equal the 4096 written by the test,
        // so a vanished store fails the comparison.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (run under xvfb-run)");
        for (const char *tool : {"xdotool", "xclip", "Xvfb"})
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    }

    void storeThatCannotBeOpenedIsShownAndEndsWithStatusOne()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(QDir().mkpath(home.dataFolder()));
        const QByteArray garbage(4096, 'x');
        {
            // The inner scope closes the file, which flushes it to disk before the program starts.
            QFile store(home.storePath());
            QVERIFY(store.open(QIODevice::WriteOnly));
            QCOMPARE(store.write(garbage), garbage.size());
        }

        QProcess velmora;
        QProcessEnvironment env = home.environment();
        env.insert("DISPLAY", qEnvironmentVariable("DISPLAY"));
        velmora.setProcessEnvironment(env);
        velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(velmora.waitForStarted(), qPrintable(velmora.errorString()));

        QStringList dialogs;
        // The assignment inside the condition keeps the ids of the successful poll for the key
        // press below.
        QTRY_VERIFY_WITH_TIMEOUT(!(dialogs = visibleWindowsNamed("Velmora")).isEmpty(), 20000);
        QCOMPARE(velmora.state(), QProcess::Running); // the dialog waits for the user
        saveScreenshot("exitpaths-store-cannot-open.png");
        // Waits until the dialog is active, as the Return that follows names no window and goes to
        // the one with focus.
        run("xdotool", {"windowactivate", "--sync", dialogs.first()});
        run("xdotool", {"key", "Return"});

        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 1);
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        QVERIFY2(output.contains("Failed to create ModelContainer: StoreError.notAStore"), qPrintable(output));
        QCOMPARE(fileBytes(home.storePath()), garbage);
    }

    void losingTheDisplayEndsCleanly()
    {
        // A private X server, so that ending it leaves the suite's own alone.
        QProcess xserver;
        // With -displayfd the server picks a free display number and writes it to standard output
        // once it is ready, so a line "99" becomes ":99" below.
        xserver.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        QVERIFY(xserver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 20000);
        const QString display = ":" + QString::fromLatin1(xserver.readLine()).trimmed();

        AppHome home;
        QVERIFY(home.create());
        QProcessEnvironment env = home.environment();
        env.insert("DISPLAY", display);
        QProcess velmora;
        velmora.setProcessEnvironment(env);
        velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(velmora.waitForStarted(), qPrintable(velmora.errorString()));
        // A count of zero or more means the store can be read.
        QTRY_VERIFY_WITH_TIMEOUT(home.entryCount() >= 0, 20000);

        // The panel open (its views, the QML engine and their threads live),
        // and one copy stored.
        QProcess toggle;
        toggle.setProcessEnvironment(env);
        toggle.start(VELMORA_EXECUTABLE, {"--toggle-panel"});
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindowsNamed("Velmora", display).isEmpty(), 20000);
        QProcess copy;
        copy.setProcessEnvironment(env);
        copy.start("xclip", {"-selection", "clipboard", "-i"});
        QVERIFY(copy.waitForStarted());
        copy.write("kept across the display loss");
        // xclip reads its input to the end before it takes the selection, so without this it would
        // keep waiting.
        copy.closeWriteChannel();
        QVERIFY(copy.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(home.entryCount(), qint64(1), 20000);

        xserver.terminate();
        QVERIFY(xserver.waitForFinished(20000));

        QVERIFY(velmora.waitForFinished(20000));
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        // Checked before the exit code, which means nothing after a crash.
        QVERIFY2(velmora.exitStatus() == QProcess::NormalExit, qPrintable(output));
        QCOMPARE(velmora.exitCode(), 1);
        // Closed as a normal close does: the journal folded into the file.
        QVERIFY2(!QFileInfo::exists(home.storePath() + "-wal"), qPrintable(output));
        QCOMPARE(home.integrityCheck(), QStringLiteral("ok"));
        QCOMPARE(home.entryCount(), qint64(1));
    }
};

QTEST_MAIN(TestExitPathsE2E)

#include "tst_exitpaths_e2e_x11.moc"
