#include "AppHome.h"
#include "ClipboardItemEntity.h"
#include "DamagedStore.h"
#include "DesktopSession.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContext.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <memory>

#include <sqlite3.h>
#include <sys/stat.h>

// Failures the user must learn of, with the real application: a store
// found damaged while it runs is told in a dialog; a store that cannot be
// opened is shown in a dialog and ends the program with status 1; a display
// that goes away under the running program ends it with status 1, its
// store closed, without a crash.
class TestFailuresE2E : public QObject
{
    Q_OBJECT

    static QString run(
        const QString &program, const QStringList &arguments, const QString &display = {})
    {
        QProcess process;
        if (!display.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", display);
            process.setProcessEnvironment(env);
        }
        process.start(program, arguments);
        if (!process.waitForFinished(10000)) {
            qWarning("%s %s did not end within 10 s", qPrintable(program),
                qPrintable(arguments.join(' ')));
            process.kill();
            process.waitForFinished(1000);
        }
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    // Starts the program in `home` on the X display `display`; `channels`
    // says whether its errors go to the test's output or are kept to read.
    static bool launch(QProcess &velmora, const AppHome &home, const QString &display,
        QProcess::ProcessChannelMode channels)
    {
        QProcessEnvironment env = home.environment();
        env.insert("DISPLAY", display);
        velmora.setProcessEnvironment(env);
        velmora.setProcessChannelMode(channels);
        velmora.start(VELMORA_EXECUTABLE, {});
        return velmora.waitForStarted();
    }

    // Ends a process a failed check left running.
    static void killIfRunning(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    // The ids of the visible windows named exactly `name` on `display`.
    static QStringList visibleWindowsNamed(const QString &name, const QString &display = {})
    {
        return run("xdotool", { "search", "--onlyvisible", "--name", "^" + name + "$" }, display)
            .split('\n', Qt::SkipEmptyParts);
    }

    // Whether a window named exactly `name` is mapped on the screen of
    // `display`. The panel draws its first frame mapped far off-screen a
    // moment after the launch; that showing does not count.
    static bool windowOnScreen(const QString &name, const QString &display)
    {
        static const QRegularExpression corner(
            QStringLiteral("Absolute upper-left (X|Y):\\s*(-?\\d+)"));
        for (const QString &id : visibleWindowsNamed(name, display)) {
            const QString info = run("xwininfo", { "-id", id, "-stats" }, display);
            if (!info.contains("Map State: IsViewable"))
                continue;
            bool onScreen = true;
            for (auto it = corner.globalMatch(info); it.hasNext();)
                onScreen = onScreen && it.next().captured(2).toInt() >= 0;
            if (onScreen)
                return true;
        }
        return false;
    }

    static void saveScreenshot(const QString &name)
    {
        const QString folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/" + name);
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The number of copies the program's last line at quit counts as lost
    // for the store at `storePath`; -1 when it says none.
    static int copiesCountedLost(const QString &output, const QString &storePath)
    {
        const QRegularExpression lost(
            QStringLiteral("Quitting with (\\d+) cop(y|ies) that could not be saved to “%1”")
                .arg(QRegularExpression::escape(storePath)));
        const QRegularExpressionMatch match = lost.match(output);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (scripts/with-x-server)");
        for (const char *tool : { "xdotool", "xclip", "xwininfo", "Xvfb" })
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    }

    void damagedStoreIsToldInADialog()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        {
            auto container = openHistoryContainer(home.dataFolder());
            QVERIFY(container);
            for (int i = 0; i < 20; ++i) {
                auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
                item->setTextContent(QStringLiteral("entry %1").arg(i));
                (*container)->mainContext().insert(item);
            }
            QVERIFY(!(*container)->mainContext().save());
        }
        QVERIFY(damageEntryTable(home.storePath()));

        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        QVERIFY2(
            launch(velmora, home, qEnvironmentVariable("DISPLAY"), QProcess::ForwardedErrorChannel),
            qPrintable(velmora.errorString()));

        // The panel's first read may meet the damage already; else a copy
        // does (copies made before monitoring starts are taken as seen).
        const QString title = QStringLiteral("Velmora’s history is damaged");
        // A program that takes long over it is logged with where it was, and
        // given more time; one that never tells fails the test.
        for (int attempt = 0; attempt < 60 && visibleWindowsNamed(title).isEmpty(); ++attempt) {
            if (attempt == 15) {
                qWarning("no dialog after %d copies; running: %d", attempt,
                    int(velmora.state() == QProcess::Running));
                DesktopSession::logThreadStacks(velmora.processId());
            }
            QVERIFY(xclipCopy(
                "UTF8_STRING", "copied onto a damaged store " + QByteArray::number(attempt)));
            (void)QTest::qWaitFor([&] { return !visibleWindowsNamed(title).isEmpty(); }, 1000);
        }
        const QStringList dialogs = visibleWindowsNamed(title);
        QCOMPARE(dialogs.size(), 1);
        saveScreenshot("failures-store-damaged.png");
        // From now on the file is left alone, as the dialog says: copies
        // and quitting leave its bytes as they are.
        const QByteArray afterDialog = fileBytes(home.storePath());
        // The program goes on (the dialog does not hold it up) and does not
        // tell it twice.
        QVERIFY(xclipCopy("UTF8_STRING", "one more copy"));
        // Nothing to wait for: a second dialog would come within this time.
        QTest::qWait(2000);
        QCOMPARE(visibleWindowsNamed(title).size(), 1);
        run("xdotool", { "windowactivate", "--sync", dialogs.first() });
        run("xdotool", { "key", "Return" });
        QTRY_VERIFY_WITH_TIMEOUT(visibleWindowsNamed(title).isEmpty(), 10000);
        QCOMPARE(velmora.state(), QProcess::Running);
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitCode(), 0);
        QCOMPARE(fileBytes(home.storePath()), afterDialog);
    }

    // A store file that cannot be written (immutable): copies go on, the
    // failed save is told in a dialog saying what to do, and quitting with
    // copies still unsaved logs how many are lost and ends with status 2.
    void unsavedCopiesAreToldAndCountedAtQuit()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        {
            auto container = openHistoryContainer(home.dataFolder());
            QVERIFY(container);
        }
        if (QProcess::execute("chattr", { "+i", home.storePath() }) != 0)
            QSKIP("this process cannot make a file immutable");
        const auto writable = qScopeGuard([&home] {
            QProcess::execute("chattr", { "-i", home.storePath() });
        });

        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        QVERIFY2(launch(velmora, home, qEnvironmentVariable("DISPLAY"), QProcess::SeparateChannels),
            qPrintable(velmora.errorString()));
        const QString title = QStringLiteral("Velmora cannot save new copies");
        for (int attempt = 0; attempt < 60 && visibleWindowsNamed(title).isEmpty(); ++attempt) {
            QVERIFY(xclipCopy(
                "UTF8_STRING", "copied onto a read-only store " + QByteArray::number(attempt)));
            (void)QTest::qWaitFor([&] { return !visibleWindowsNamed(title).isEmpty(); }, 1000);
        }
        QCOMPARE(visibleWindowsNamed(title).size(), 1);
        saveScreenshot("failures-store-not-writable.png");
        QCOMPARE(velmora.state(), QProcess::Running);
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 2);
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        QVERIFY2(copiesCountedLost(output, home.storePath()) >= 1, qPrintable(output));
    }

    // A copied picture whose full-size file cannot be written (the Images
    // folder immutable) is a failed save: told in the same window, kept
    // pending, and counted at quit with status 2. It is never stored as its
    // thumbnail alone.
    void unwritableImageFileIsToldAndCountedAtQuit()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        {
            auto container = openHistoryContainer(home.dataFolder());
            QVERIFY(container);
        }
        const QString images = home.dataFolder() + "/Images";
        QVERIFY(QDir().mkpath(images));
        if (QProcess::execute("chattr", { "+i", images }) != 0)
            QSKIP("this process cannot make a folder immutable");
        const auto writable = qScopeGuard([&images] {
            QProcess::execute("chattr", { "-i", images });
        });

        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        QVERIFY2(launch(velmora, home, qEnvironmentVariable("DISPLAY"), QProcess::SeparateChannels),
            qPrintable(velmora.errorString()));
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 90));
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
        const QString title = QStringLiteral("Velmora cannot save new copies");
        for (int attempt = 0; attempt < 20 && visibleWindowsNamed(title).isEmpty(); ++attempt) {
            QVERIFY(xclipCopy("image/png", png));
            (void)QTest::qWaitFor([&] { return !visibleWindowsNamed(title).isEmpty(); }, 1500);
        }
        QCOMPARE(visibleWindowsNamed(title).size(), 1);
        saveScreenshot("failures-image-folder-not-writable.png");
        QCOMPARE(home.entryCount(), 0);
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 2);
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        QVERIFY2(copiesCountedLost(output, home.storePath()) >= 1, qPrintable(output));
        QCOMPARE(home.entryCount(), 0);
    }

    // The store's files stop being writable while the program runs (the
    // journal first, so saves fail; then the index and the store file):
    // quitting counts the unsaved copies and ends with status 2. Closing the
    // store makes no checkpoint then; one would write the mapped index the
    // system now refuses, and the program would end with SIGBUS.
    void filesThatStopBeingWritableEndWithStatusTwo()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        QVERIFY2(launch(velmora, home, qEnvironmentVariable("DISPLAY"), QProcess::SeparateChannels),
            qPrintable(velmora.errorString()));
        // Copied until it is recorded: the first copies may come while it
        // starts. One text each time, so a copy recorded late merges with the
        // first instead of adding an entry after the count was taken.
        for (int attempt = 0; attempt < 60 && home.entryCount() < 1; ++attempt) {
            QVERIFY(xclipCopy("UTF8_STRING", "saved before the files were refused"));
            (void)QTest::qWaitFor([&] { return home.entryCount() >= 1; }, 1000);
        }
        const qint64 saved = home.entryCount();
        QCOMPARE(saved, 1);

        const QString journal = home.storePath() + "-wal";
        const QString index = home.storePath() + "-shm";
        const auto writable = qScopeGuard([&] {
            QProcess::execute("chattr", { "-i", home.storePath(), journal, index });
        });
        if (QProcess::execute("chattr", { "+i", journal }) != 0)
            QSKIP("this process cannot make a file immutable");
        const QString title = QStringLiteral("Velmora cannot save new copies");
        for (int attempt = 0; attempt < 60 && visibleWindowsNamed(title).isEmpty(); ++attempt) {
            QVERIFY(xclipCopy("UTF8_STRING", "refused copy " + QByteArray::number(attempt)));
            (void)QTest::qWaitFor([&] { return !visibleWindowsNamed(title).isEmpty(); }, 1000);
        }
        QCOMPARE(visibleWindowsNamed(title).size(), 1);
        QCOMPARE(QProcess::execute("chattr", { "+i", index, home.storePath() }), 0);

        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 2);
        // The journal stayed beside the store: the next open reads the copy
        // saved before the files were refused.
        QProcess::execute("chattr", { "-i", home.storePath(), journal, index });
        QVERIFY(QFileInfo(journal).size() > 0);
        auto reopened = openHistoryContainer(home.dataFolder());
        QVERIFY(reopened);
        QCOMPARE(
            *(*reopened)->mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>()), saved);
    }

    void storeThatCannotBeOpenedIsShownAndEndsWithStatusOne_data()
    {
        // How the dialog ends: the user's Return, or the session's signals.
        QTest::addColumn<int>("signal");
        QTest::newRow("Return") << 0;
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void storeThatCannotBeOpenedIsShownAndEndsWithStatusOne()
    {
        QFETCH(int, signal);
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(QDir().mkpath(home.dataFolder()));
        const QByteArray garbage(4096, 'x');
        {
            QFile store(home.storePath());
            QVERIFY(store.open(QIODevice::WriteOnly));
            QCOMPARE(store.write(garbage), garbage.size());
        }

        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        // Its errors are kept: the test reads them.
        QVERIFY2(launch(velmora, home, qEnvironmentVariable("DISPLAY"), QProcess::SeparateChannels),
            qPrintable(velmora.errorString()));

        QStringList dialogs;
        QTRY_VERIFY_WITH_TIMEOUT(!(dialogs = visibleWindowsNamed("Velmora")).isEmpty(), 20000);
        QCOMPARE(velmora.state(), QProcess::Running); // the dialog waits for the user
        if (signal == 0) {
            saveScreenshot("failures-store-cannot-open.png");
            run("xdotool", { "windowactivate", "--sync", dialogs.first() });
            run("xdotool", { "key", "Return" });
        } else {
            QCOMPARE(::kill(pid_t(velmora.processId()), signal), 0);
        }

        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(velmora.exitCode(), 1);
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        QVERIFY2(output.contains("Failed to create ModelContainer: StoreError.notAStore"),
            qPrintable(output));
        QCOMPARE(fileBytes(home.storePath()), garbage);
    }

    // Launches that meet a starting instance: two at the same moment, and
    // toggles while the first one is starting. Every later launch hands its
    // request over (none says the first does not answer), and the toggles
    // take effect in order once the first has started.
    void launchesWhileStartingHandOver()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        QProcess first;
        QProcess second;
        const auto stopAll = qScopeGuard([&] {
            for (QProcess *process : { &first, &second })
                killIfRunning(*process);
        });
        for (QProcess *process : { &first, &second }) {
            process->setProcessEnvironment(home.environment());
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        first.start(VELMORA_EXECUTABLE, {});
        second.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(first.waitForStarted() && second.waitForStarted());
        // One of the two hands over and ends; the other runs.
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 20000);
        QProcess &ended = first.state() == QProcess::NotRunning ? first : second;
        QProcess &running = &ended == &first ? second : first;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        QCOMPARE(running.state(), QProcess::Running);

        // Either way the panel is asked to show; two toggles hide and show
        // it again, a third hides it.
        const auto toggle = [&home] {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(home.environment());
            process->start(VELMORA_EXECUTABLE, { "--toggle-panel" });
            return process;
        };
        const auto third = toggle();
        QVERIFY(third->waitForFinished(20000));
        QCOMPARE(third->exitCode(), 0);
        const auto fourth = toggle();
        QVERIFY(fourth->waitForFinished(20000));
        QCOMPARE(fourth->exitCode(), 0);
        QVERIFY2(
            QTest::qWaitFor(
                [] { return windowOnScreen("Velmora", qEnvironmentVariable("DISPLAY")); }, 20000),
            "the panel did not come on screen");
        const auto fifth = toggle();
        QVERIFY(fifth->waitForFinished(20000));
        QCOMPARE(fifth->exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !windowOnScreen("Velmora", qEnvironmentVariable("DISPLAY")), 10000);
        running.terminate();
        QVERIFY(running.waitForFinished(20000));
        QCOMPARE(running.exitCode(), 0);
    }

    // The store's journal files left beside it, as a session ended by a
    // kill leaves them; false when they could not be.
    static bool leaveJournalBeside(const QString &storePath)
    {
        sqlite3 *db = nullptr;
        bool left = sqlite3_open_v2(QFile::encodeName(storePath).constData(), &db,
                        SQLITE_OPEN_READWRITE, nullptr)
            == SQLITE_OK;
        int persist = 1;
        left = left
            && sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist) == SQLITE_OK
            && sqlite3_exec(
                   db, "SELECT count(*) FROM ClipboardItemEntity", nullptr, nullptr, nullptr)
                == SQLITE_OK;
        sqlite3_close(db);
        return left && QFile::exists(storePath + "-wal") && QFile::exists(storePath + "-shm");
    }

    // A history folder that takes no new file: the lock needs none, so the
    // program starts whenever the store can be opened. Immutable with the
    // journal beside, it saves into the journal as ever; mounted read-only,
    // it tells that new copies cannot be saved and quitting counts them
    // (status 2). Without the journal (SQLite cannot make one there) the
    // history is read as it is, and new copies are told and counted the
    // same way.
    void historyFolderThatTakesNoFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("immutable, journal beside") << "immutable" << true << "saves";
        QTest::newRow("read-only mount, journal beside") << "read-only" << true << "cannot save";
        // No journal beside the store (as a clean quit leaves it): SQLite
        // cannot make one, and the history is read as it is.
        QTest::newRow("immutable, no journal") << "immutable" << false << "cannot save";
        QTest::newRow("read-only mount, no journal") << "read-only" << false << "cannot save";
    }

    void historyFolderThatTakesNoFile()
    {
        QFETCH(QString, folder);
        QFETCH(bool, journal);
        QFETCH(QString, outcome);
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        {
            auto container = openHistoryContainer(home.dataFolder());
            QVERIFY(container);
        }
        if (journal)
            QVERIFY(leaveJournalBeside(home.storePath()));
        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        QProcessEnvironment env = home.environment();
        velmora.setProcessEnvironment(env);
        velmora.setProcessChannelMode(QProcess::SeparateChannels);
        const auto writable = qScopeGuard([&home] {
            QProcess::execute("chattr", { "-i", home.dataFolder() });
        });
        if (folder == "immutable") {
            if (QProcess::execute("chattr", { "+i", home.dataFolder() }) != 0)
                QSKIP("this process cannot make a folder immutable");
            velmora.start(VELMORA_EXECUTABLE, {});
        } else {
            // Mounted read-only in a mount namespace of the program's own.
            const QString mountReadOnly = QStringLiteral(
                "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" && ");
            if (QProcess::execute(
                    "unshare", { "-m", "sh", "-c", mountReadOnly + "true", home.dataFolder() })
                != 0)
                QSKIP("this process cannot mount a folder read-only");
            velmora.start("unshare",
                { "-m", "sh", "-c", mountReadOnly + "exec \"$1\"", home.dataFolder(),
                    VELMORA_EXECUTABLE });
        }
        QVERIFY2(velmora.waitForStarted(), qPrintable(velmora.errorString()));

        const qint64 before = home.entryCount();
        const QString title = QStringLiteral("Velmora cannot save new copies");
        const auto done = [&] {
            return outcome == "saves" ? home.entryCount() > before
                                      : !visibleWindowsNamed(title).isEmpty();
        };
        for (int attempt = 0; attempt < 60 && !done() && velmora.state() == QProcess::Running;
             ++attempt) {
            QVERIFY(xclipCopy("UTF8_STRING",
                "copied into a folder that takes no file " + QByteArray::number(attempt)));
            (void)QTest::qWaitFor(done, 1000);
        }
        QVERIFY2(velmora.state() == QProcess::Running,
            qPrintable(QString::fromUtf8(velmora.readAllStandardError())));
        QVERIFY(done());
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitStatus(), QProcess::NormalExit);
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        if (outcome == "saves") {
            QVERIFY2(velmora.exitCode() == 0, qPrintable(output));
            QVERIFY(home.entryCount() > before);
            return;
        }
        QVERIFY2(velmora.exitCode() == 2, qPrintable(output));
        QVERIFY2(copiesCountedLost(output, home.storePath()) >= 1, qPrintable(output));
    }

    // A launch that must not run says why in a window, not only on its
    // error output: here the history is in use by an instance that listens
    // in another runtime folder. Closing the window ends it with status 1;
    // the running instance goes on.
    void refusedLaunchSaysWhyInAWindow()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        QProcess first;
        QProcess second;
        const auto stopAll = qScopeGuard([&] {
            for (QProcess *process : { &first, &second })
                killIfRunning(*process);
        });
        QVERIFY2(
            launch(first, home, qEnvironmentVariable("DISPLAY"), QProcess::ForwardedErrorChannel),
            qPrintable(first.errorString()));
        // Started once the store is there and the first start is over.
        QTRY_VERIFY_WITH_TIMEOUT(home.entryCount() >= 0
                && !QFile::exists(home.filePath("runtime")
                    + QStringLiteral("/%1.lock.starting")
                          .arg(appDataFolderName(BundleInfo::releaseIdentifier()))),
            20000);

        const QString otherRuntime = home.filePath("other-runtime");
        QVERIFY(QDir().mkpath(otherRuntime));
        QCOMPARE(::chmod(QFile::encodeName(otherRuntime).constData(), 0700), 0);
        QProcessEnvironment env = home.environment();
        env.insert("XDG_RUNTIME_DIR", otherRuntime);
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::SeparateChannels);
        second.start(VELMORA_EXECUTABLE, {});
        QVERIFY(second.waitForStarted());
        QStringList windows;
        const auto secondsWindows = [&second] {
            return run("xdotool",
                { "search", "--onlyvisible", "--pid", QString::number(second.processId()) })
                .split('\n', Qt::SkipEmptyParts);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!(windows = secondsWindows()).isEmpty(), 20000);
        QCOMPARE(second.state(), QProcess::Running); // the window waits for the person
        saveScreenshot("failures-history-in-use.png");
        run("xdotool", { "windowactivate", "--sync", windows.first() });
        run("xdotool", { "key", "Return" });
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString output = QString::fromUtf8(second.readAllStandardError());
        QVERIFY2(
            output.contains(QStringLiteral("already running (process %1)").arg(first.processId())),
            qPrintable(output));
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
    }

    // A runtime folder so deep that the instance socket's path does not fit
    // in a socket address (107 bytes): later launches reach the running
    // instance all the same, at once.
    void longRuntimeFolderIsReached()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        const QString runtime
            = home.filePath("runtime/" + QString(60, 'r') + "/" + QString(60, 's'));
        QVERIFY(QDir().mkpath(runtime));
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
        QProcessEnvironment env = home.environment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess first;
        const auto stop = qScopeGuard([&first] { killIfRunning(first); });
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(VELMORA_EXECUTABLE, {});
        QVERIFY(first.waitForStarted());
        // Started: it holds the lock, and its start is over (a launch made
        // before it took the lock would be the instance itself).
        const QString lock
            = runtime + "/" + appDataFolderName(BundleInfo::releaseIdentifier()) + ".lock";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(lock) && !QFile::exists(lock + ".starting"), 20000);
        for (int launchNumber = 0; launchNumber < 2; ++launchNumber) {
            QProcess toggle;
            toggle.setProcessEnvironment(env);
            toggle.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QElapsedTimer took;
            took.start();
            toggle.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
            QVERIFY(toggle.waitForFinished(30000));
            QCOMPARE(toggle.exitCode(), 0);
            qInfo("launch %d handed over in %lld ms", launchNumber, took.elapsed());
        }
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(20000));
        QCOMPARE(first.exitCode(), 0);
    }

    // A debug log, as a person asked to send one makes it: every category
    // on, accessibility on (a screen reader), copies made and the panel
    // opened. The log holds Qt's messages as asked, and no copied text.
    void debugLogHoldsNoCopiedText()
    {
        AppHome home;
        QVERIFY(home.create());
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        QProcessEnvironment env = home.environment();
        env.insert("QT_LOGGING_RULES", "*.debug=true");
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        QProcess velmora;
        const auto stop = qScopeGuard([&velmora] { killIfRunning(velmora); });
        velmora.setProcessEnvironment(env);
        // To a file: a pipe the test does not read at each moment would fill
        // and hold the program up.
        velmora.setProcessChannelMode(QProcess::MergedChannels);
        velmora.setStandardOutputFile(home.filePath("velmora.log"));
        velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY(velmora.waitForStarted());
        // Copied until two are recorded (copies made while it starts are
        // taken as seen).
        for (int attempt = 0; attempt < 60 && home.entryCount() < 2; ++attempt) {
            QVERIFY(xclipCopy("UTF8_STRING", "kept out of the log " + QByteArray::number(attempt)));
            (void)QTest::qWaitFor([&] { return home.entryCount() >= 2; }, 1000);
        }
        QVERIFY(home.entryCount() >= 2);
        QProcess toggle;
        toggle.setProcessEnvironment(home.environment());
        toggle.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
        QVERIFY2(
            QTest::qWaitFor(
                [] { return windowOnScreen("Velmora", qEnvironmentVariable("DISPLAY")); }, 20000),
            "the panel did not come on screen");
        // Each row is named for accessibility as it is made, before Qt
        // Quick's own messages about it.
        const auto rowsMade = [&home] {
            static const QRegularExpression row(QStringLiteral("HistoryEntryView_\\w+\\((0x\\w+)"));
            QSet<QString> rows;
            const QString log = QString::fromUtf8(fileBytes(home.filePath("velmora.log")));
            for (auto it = row.globalMatch(log); it.hasNext();)
                rows.insert(it.next().captured(1));
            return rows.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(rowsMade() >= 2, 20000);
        velmora.terminate();
        QVERIFY(velmora.waitForFinished(20000));
        QCOMPARE(velmora.exitCode(), 0);
        const QByteArray log = fileBytes(home.filePath("velmora.log"));
        QVERIFY2(log.contains("qt.quick."), "the rules did not turn Qt's debug messages on");
        // Searched for as a whole: a short marker can turn up inside the
        // addresses Qt's messages print.
        const qsizetype at = log.indexOf("kept out of the log");
        QVERIFY2(
            at < 0, log.mid(std::max<qsizetype>(0, log.lastIndexOf('\n', at)), 400).constData());
    }

    void losingTheDisplayEndsCleanly()
    {
        // A private X server, so that ending it leaves the suite's own alone.
        QProcess xserver;
        xserver.start(
            "Xvfb", { "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp" });
        QVERIFY(xserver.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine(), 20000);
        const QString display = ":" + QString::fromLatin1(xserver.readLine()).trimmed();

        AppHome home;
        QVERIFY(home.create());
        // No welcome guide: while a window of its own is in front, Velmora
        // records nothing.
        QVERIFY(
            home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        QProcessEnvironment env = home.environment();
        env.insert("DISPLAY", display);
        QProcess velmora;
        // Neither process outlives a failed check.
        const auto stopAll = qScopeGuard([&] {
            for (QProcess *process : { &velmora, &xserver })
                killIfRunning(*process);
        });
        QVERIFY2(launch(velmora, home, display, QProcess::SeparateChannels),
            qPrintable(velmora.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(home.entryCount() >= 0, 20000);

        // One copy stored, then the panel open (its views, the QML engine
        // and their threads live).
        // Copies made before monitoring starts are taken as seen: copy
        // again until one is stored.
        for (int attempt = 0; attempt < 10 && home.entryCount() < 1; ++attempt) {
            QProcess copy;
            copy.setProcessEnvironment(env);
            copy.start("xclip", { "-selection", "clipboard", "-i" });
            QVERIFY(copy.waitForStarted());
            copy.write("kept across the display loss " + QByteArray::number(attempt));
            copy.closeWriteChannel();
            QVERIFY(copy.waitForFinished(10000));
            (void)QTest::qWaitFor([&] { return home.entryCount() >= 1; }, 1000);
        }
        const qint64 stored = home.entryCount();
        QVERIFY(stored >= 1);
        QProcess toggle;
        toggle.setProcessEnvironment(env);
        toggle.start(VELMORA_EXECUTABLE, { "--toggle-panel" });
        QVERIFY(toggle.waitForFinished(20000));
        QCOMPARE(toggle.exitCode(), 0);
        // Waited for once: QTRY looks again after its loop, and a look that
        // falls on the moment the panel is mapped anew (after its unseen
        // first frame) reads it as gone.
        QVERIFY2(QTest::qWaitFor([&] { return windowOnScreen("Velmora", display); }, 20000),
            "the panel did not come on screen");

        xserver.terminate();
        QVERIFY(xserver.waitForFinished(20000));

        QVERIFY(velmora.waitForFinished(20000));
        const QString output = QString::fromUtf8(velmora.readAllStandardError());
        QVERIFY2(velmora.exitStatus() == QProcess::NormalExit, qPrintable(output));
        QCOMPARE(velmora.exitCode(), 1);
        // Either the main thread closed the store as a normal close does (the
        // journal folded into the file), or, when the thread that met the
        // loss could not reach the main thread in time (waiting for a frame
        // it was drawing), the store was left untouched with its journal.
        // Both keep every committed copy.
        const bool closedByMainThread
            = output.contains("the display connection was lost; the history store was closed");
        QVERIFY2(
            closedByMainThread || output.contains("the display connection was lost; Velmora ends"),
            qPrintable(output));
        if (closedByMainThread)
            QVERIFY2(!QFileInfo::exists(home.storePath() + "-wal"), qPrintable(output));
        QCOMPARE(home.integrityCheck(), QStringLiteral("ok"));
        QCOMPARE(home.entryCount(), stored);
        // Nothing was torn down from another thread under the main thread's
        // feet.
        QVERIFY2(!output.contains("from another thread"), qPrintable(output));
    }
};

QTEST_MAIN(TestFailuresE2E)

#include "tst_failures_e2e_x11.moc"
