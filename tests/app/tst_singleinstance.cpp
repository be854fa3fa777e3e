#include "BundleInfo.h"
#include "InstanceChannel.h"
#include "SingleInstanceGuard.h"

#include <QtTest>

#include <atomic>
#include <csignal>

#include <sys/stat.h>
#include <unistd.h>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    static uint mode(const QString &path)
    {
        struct stat info
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
    }

private Q_SLOTS:
    // Without a usable runtime folder the lock goes to a private folder of
    // this user's in the cache folder, else to the store's own folder; one
    // that someone else could have planted is passed over, and with none
    // left there is no place at all.
    void fallbackFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("nothing there") << ""
                                       << "cache";
        QTest::newRow("own folder, too open") << "open folder"
                                              << "cache";
        QTest::newRow("link to a folder") << "link"
                                          << "data";
        QTest::newRow("a file") << "file"
                                << "data";
        QTest::newRow("another user's folder") << "foreign"
                                               << "data";
        QTest::newRow("link, and a file for the data folder") << "link+file"
                                                              << "";
    }

    void fallbackFolder()
    {
        QFETCH(QString, planted);
        QFETCH(QString, chosen);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const uint uid = uint(geteuid());
        const QString folder = temp.filePath("Velmora-" + QString::number(uid));
        const QString dataFolder = temp.filePath("share/Velmora");
        if (planted == "open folder" || planted == "foreign") {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
            if (planted == "foreign"
                && ::chown(QFile::encodeName(folder).constData(), uid + 1, getegid()) != 0)
                QSKIP("this process cannot give a folder to another user");
        } else if (planted.startsWith("link")) {
            QVERIFY(QDir().mkdir(temp.filePath("elsewhere")));
            QVERIFY(QFile::link(temp.filePath("elsewhere"), folder));
        } else if (planted == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        if (planted.endsWith("+file")) {
            QVERIFY(QDir().mkpath(temp.filePath("share")));
            QFile file(dataFolder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QString problem;
        const auto result = SingleInstanceGuard::privateRuntimeFolder(
            QString(), temp.path(), "Velmora", dataFolder, uid, &problem);
        if (chosen.isEmpty()) {
            QVERIFY(!result);
            QVERIFY2(problem.contains(folder) && problem.contains(dataFolder), qPrintable(problem));
            return;
        }
        const QString expected = chosen == "cache" ? folder : dataFolder;
        QCOMPARE(result, std::optional<QString>(expected));
        QCOMPARE(mode(expected), 0700u);
        if (planted == "foreign")
            QCOMPARE(mode(folder), 0777u); // another user's folder is left alone
    }

    // The runtime folder is trusted only when it is the user's own and
    // nobody else may use it (mode 0700): where another user can write, a
    // lock and a socket that answers could be planted.
    void runtimeDirIsUsedWhenItIsTheUsers_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("used");
        QTest::newRow("own folder") << "runtime" << true;
        QTest::newRow("unset") << "" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("mode 0755") << "0755" << false;
        QTest::newRow("mode 0770") << "0770" << false;
        QTest::newRow("mode 1777") << "1777" << false;
        QTest::newRow("a link to an own folder") << "link" << false;
        QTest::newRow("another user's") << "foreign" << false;
    }

    void runtimeDirIsUsedWhenItIsTheUsers()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, used);
        QTemporaryDir temp;
        const QString own = temp.filePath("runtime");
        QVERIFY(QDir().mkdir(own));
        QVERIFY(::chmod(QFile::encodeName(own).constData(), 0700) == 0);
        QFile(temp.filePath("file")).open(QIODevice::WriteOnly);
        QString given
            = runtime.isEmpty() || runtime == "relative" ? runtime : temp.filePath(runtime);
        if (runtime == "link") {
            QVERIFY(QFile::link(own, given));
        } else if (runtime.size() == 4 && runtime.at(0).isDigit()) {
            QVERIFY(QDir().mkdir(given));
            QVERIFY(::chmod(QFile::encodeName(given).constData(), runtime.toUInt(nullptr, 8)) == 0);
        } else if (runtime == "foreign") {
            QVERIFY(QDir().mkdir(given));
            QVERIFY(::chmod(QFile::encodeName(given).constData(), 0700) == 0);
            if (::chown(QFile::encodeName(given).constData(), geteuid() + 1, getegid()) != 0)
                QSKIP("this process cannot give a folder to another user");
        }
        const auto result = SingleInstanceGuard::privateRuntimeFolder(
            given, temp.path(), "Velmora", temp.filePath("data"), uint(geteuid()), nullptr);
        QCOMPARE(result,
            std::optional<QString>(
                used ? given : temp.filePath("Velmora-" + QString::number(geteuid()))));
    }

    // A second launch meets an instance that holds the lock and is slow to
    // start (its loop does not run yet): it waits as long as that instance
    // says it is starting, and is answered once the start is over. One that
    // has started and does not answer is given up on at the deadline.
    void secondLaunchWaitsForAStartingInstance_data()
    {
        QTest::addColumn<bool>("starting");
        QTest::newRow("starting") << true;
        QTest::newRow("started, not answering") << false;
    }

    void secondLaunchWaitsForAStartingInstance()
    {
        QFETCH(bool, starting);
        QTemporaryDir temp;
        const QString runtime = temp.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        const uint uid = uint(geteuid());
        SingleInstanceGuard running(runtime, temp.path(), temp.filePath("data"), "Velmora", uid);
        QCOMPARE(running.tryLock(), SingleInstanceGuard::Result::Acquired);
        InstanceChannel listening(running.socketPath());
        QList<InstanceChannel::Request> taken;
        QVERIFY(
            listening.listen([&taken](InstanceChannel::Request asked) { taken.append(asked); }));
        if (!starting)
            running.markStarted();

        SingleInstanceGuard second(runtime, temp.path(), temp.filePath("data"), "Velmora", uid);
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::HeldByAnother);
        QCOMPARE(second.holderIsStarting(), starting);
        constexpr int patienceMs = 300;
        QDeadlineTimer pastPatience(patienceMs + 200);
        std::atomic<int> result { -1 };
        std::unique_ptr<QThread> launch(QThread::create([&] {
            const InstanceChannel channel(second.socketPath());
            result = int(channel.trySend(InstanceChannel::Request::TogglePanel,
                QDeadlineTimer(patienceMs), [&second] { return second.holderIsStarting(); }));
        }));
        launch->start();
        // The running instance is busy with its start, past the second
        // launch's patience, and only then answers.
        while (!pastPatience.hasExpired() && result == -1)
            QThread::msleep(10);
        if (starting) {
            QCOMPARE(result.load(), -1);
            running.markStarted();
            QTRY_COMPARE(result.load(), int(InstanceChannel::SendResult::Answered));
            QCOMPARE(
                taken, QList<InstanceChannel::Request> { InstanceChannel::Request::TogglePanel });
        } else {
            // Still no turn of the event loop: the request is never taken.
            const QDeadlineTimer giveUp(30'000);
            while (result == -1 && !giveUp.hasExpired())
                QThread::msleep(10);
            QCOMPARE(result.load(), int(InstanceChannel::SendResult::NoAnswer));
        }
        launch->wait();
    }

    // Two launches of one history whose environments name different
    // runtime folders: the second cannot reach the first, and does not run
    // beside it either; once the first has ended it can.
    void historyInUseFromAnotherRuntimeFolder()
    {
        QTemporaryDir temp;
        const uint uid = uint(geteuid());
        for (const char *runtime : { "first", "second" }) {
            QVERIFY(QDir().mkdir(temp.filePath(runtime)));
            QVERIFY(::chmod(QFile::encodeName(temp.filePath(runtime)).constData(), 0700) == 0);
        }
        const QString data = temp.filePath("share/Velmora");
        auto first = std::make_unique<SingleInstanceGuard>(
            temp.filePath("first"), temp.path(), data, "Velmora", uid);
        QCOMPARE(first->tryLock(), SingleInstanceGuard::Result::Acquired);
        QCOMPARE(mode(data), 0700u);

        SingleInstanceGuard second(temp.filePath("second"), temp.path(), data, "Velmora", uid);
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::HistoryInUse);
        QVERIFY2(second.problem().contains(QString::number(QCoreApplication::applicationPid())),
            qPrintable(second.problem()));
        QVERIFY(!QFile::exists(second.lockFilePath()));
        first.reset();
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::Acquired);
    }

    // The history's folder is locked as it is, with no file made in it: a
    // folder that takes no new file (immutable, read-only, full) is locked
    // all the same, and still keeps a launch from another runtime folder
    // off the history.
    void historyFolderIsLockedWithoutANewFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("writable") << "writable";
        QTest::newRow("mode 0500") << "0500";
        QTest::newRow("immutable") << "immutable";
    }

    void historyFolderIsLockedWithoutANewFile()
    {
        QFETCH(QString, folder);
        QTemporaryDir temp;
        const uint uid = uint(geteuid());
        for (const char *runtime : { "first", "second" }) {
            QVERIFY(QDir().mkdir(temp.filePath(runtime)));
            QVERIFY(::chmod(QFile::encodeName(temp.filePath(runtime)).constData(), 0700) == 0);
        }
        const QString data = temp.filePath("share/Velmora");
        QVERIFY(QDir().mkpath(data));
        QFile store(data + "/default.store");
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.close();
        const QByteArray native = QFile::encodeName(data);
        QVERIFY(::chmod(native.constData(), folder == "0500" ? 0500 : 0700) == 0);
        if (folder == "immutable" && QProcess::execute("chattr", { "+i", data }) != 0)
            QSKIP("this process cannot make a folder immutable");
        const auto writable = qScopeGuard([&] {
            if (folder == "immutable")
                QProcess::execute("chattr", { "-i", data });
            ::chmod(native.constData(), 0700);
        });
        const QStringList before
            = QDir(data).entryList(QDir::AllEntries | QDir::System | QDir::Hidden);

        auto first = std::make_unique<SingleInstanceGuard>(
            temp.filePath("first"), temp.path(), data, "Velmora", uid);
        QVERIFY2(first->tryLock() == SingleInstanceGuard::Result::Acquired,
            qPrintable(first->problem()));
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
        SingleInstanceGuard second(temp.filePath("second"), temp.path(), data, "Velmora", uid);
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::HistoryInUse);
        QVERIFY2(second.problem().contains(QString::number(QCoreApplication::applicationPid())),
            qPrintable(second.problem()));
        first.reset();
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::Acquired);
        QCOMPARE(QDir(data).entryList(QDir::AllEntries | QDir::System | QDir::Hidden), before);
    }

    // The history's lock belongs to a process and ends with it, however it
    // ends: a holder killed with SIGKILL leaves nothing that keeps the next
    // launch out. While it runs, the launch is refused and told which
    // process holds the history.
    void historyLockEndsWithItsProcess()
    {
        QTemporaryDir temp;
        const uint uid = uint(geteuid());
        QVERIFY(QDir().mkdir(temp.filePath("runtime")));
        QVERIFY(::chmod(QFile::encodeName(temp.filePath("runtime")).constData(), 0700) == 0);
        const QString data = temp.filePath("share/Velmora");
        QVERIFY(QDir().mkpath(data));
        // Another process holds the history's folder as a running instance
        // would (flock(1) locks a folder as the guard does, then becomes the
        // command).
        QProcess holder;
        holder.start("flock", { "--exclusive", "--no-fork", data, "sleep", "60" });
        QVERIFY2(holder.waitForStarted(), qPrintable(holder.errorString()));
        const auto stop = qScopeGuard([&holder] {
            holder.kill();
            holder.waitForFinished();
        });
        const auto command = [&holder] {
            QFile comm(QStringLiteral("/proc/%1/comm").arg(holder.processId()));
            return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
        };
        QTRY_COMPARE_WITH_TIMEOUT(command(), QByteArray("sleep"), 20'000); // locked by now
        SingleInstanceGuard guard(temp.filePath("runtime"), temp.path(), data, "Velmora", uid);
        QCOMPARE(guard.tryLock(), SingleInstanceGuard::Result::HistoryInUse);
        QVERIFY(!QFile::exists(guard.lockFilePath())); // the runtime lock is let go again
        QVERIFY2(guard.problem().contains(QStringLiteral("(process %1)").arg(holder.processId())),
            qPrintable(guard.problem()));
        QCOMPARE(::kill(pid_t(holder.processId()), SIGKILL), 0);
        QVERIFY(holder.waitForFinished());
        QTRY_COMPARE(guard.tryLock(), SingleInstanceGuard::Result::Acquired);
    }

    // A socket path too long for a socket address (a deep home folder, a
    // long runtime folder) is listened on and reached all the same, at
    // each length around the limits: 107 bytes for an address, less for
    // the listener's temporary name.
    void longSocketPathIsReached_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("99 bytes") << 99; // the listener's temporary name just fits
        QTest::newRow("100 bytes") << 100;
        QTest::newRow("107 bytes, the longest address") << 107;
        QTest::newRow("108 bytes") << 108;
        QTest::newRow("300 bytes") << 300;
    }

    void longSocketPathIsReached()
    {
        QFETCH(int, length);
        QTemporaryDir temp;
        const QString tail = "/Velmora.lock.socket";
        // The runtime folder, in pieces a folder name can hold.
        const qsizetype wanted = length - tail.size();
        QString runtime = temp.path();
        QVERIFY(wanted - runtime.size() >= 2);
        while (runtime.size() < wanted) {
            const qsizetype left = wanted - runtime.size() - 1;
            qsizetype piece = std::min<qsizetype>(200, left);
            if (left - piece == 1)
                --piece; // room for one more "/r"
            runtime += "/" + QString(piece, 'r');
        }
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        const uint uid = uint(geteuid());
        SingleInstanceGuard running(runtime, temp.path(), temp.filePath("data"), "Velmora", uid);
        QCOMPARE(running.tryLock(), SingleInstanceGuard::Result::Acquired);
        QCOMPARE(QFile::encodeName(running.socketPath()).size(), length);
        InstanceChannel listening(running.socketPath());
        QList<InstanceChannel::Request> taken;
        QVERIFY(
            listening.listen([&taken](InstanceChannel::Request asked) { taken.append(asked); }));
        QVERIFY(QFileInfo(running.socketPath()).exists());
        running.markStarted();

        SingleInstanceGuard second(runtime, temp.path(), temp.filePath("data"), "Velmora", uid);
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::HeldByAnother);
        std::atomic<int> answered { -1 };
        std::unique_ptr<QThread> launch(QThread::create([&] {
            const InstanceChannel channel(second.socketPath());
            answered = channel.send(InstanceChannel::Request::TogglePanel, 20'000) ? 1 : 0;
        }));
        launch->start();
        QTRY_VERIFY_WITH_TIMEOUT(answered != -1, 30'000);
        launch->wait();
        QCOMPARE(answered.load(), 1);
        QCOMPARE(taken, QList<InstanceChannel::Request> { InstanceChannel::Request::TogglePanel });
    }

    // The note of a start names its process: one left by an instance that
    // was killed while starting, or by another process, does not count.
    void startingNoteOfAnotherProcessDoesNotCount()
    {
        QTemporaryDir temp;
        const QString runtime = temp.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime));
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
        const uint uid = uint(geteuid());
        SingleInstanceGuard running(runtime, temp.path(), temp.filePath("data"), "Velmora", uid);
        QCOMPARE(running.tryLock(), SingleInstanceGuard::Result::Acquired);
        SingleInstanceGuard second(runtime, temp.path(), temp.filePath("data"), "Velmora", uid);
        QCOMPARE(second.tryLock(), SingleInstanceGuard::Result::HeldByAnother);
        QVERIFY(second.holderIsStarting());
        QFile note(running.lockFilePath() + ".starting");
        QVERIFY(note.open(QIODevice::WriteOnly | QIODevice::Truncate));
        note.write(QByteArray::number(qint64(getppid())) + "\n");
        note.close();
        QVERIFY(!second.holderIsStarting());
        running.markStarted();
        QVERIFY(!QFile::exists(note.fileName()));
        QVERIFY(!second.holderIsStarting());
    }

    // The whole guard without XDG_RUNTIME_DIR: lock and socket land in the
    // private folder inside the user's cache folder, whatever another user
    // put in the shared temporary folder. When that folder is planted (a
    // link), they go to the store's own folder, and a second guard still
    // finds the first; only with no private place left is there no lock,
    // no socket, and a message naming each place. The lock is 0600 whatever
    // the umask.
    void guardWithoutRuntimeDir()
    {
        QTemporaryDir temp;
        QTemporaryDir home;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(".cache")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(".local/share")));
        const mode_t savedUmask = ::umask(0);
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTmp);
            qputenv("XDG_CACHE_HOME", savedCache);
            qputenv("XDG_DATA_HOME", savedData);
            ::umask(savedUmask);
        });
        const QString name = appDataFolderName(BundleInfo::mainBundleIdentifier());
        const QString uid = QString::number(geteuid());
        // What another local user could leave in the temporary folder.
        QVERIFY(QDir().mkdir(temp.filePath("elsewhere")));
        QVERIFY(QFile::link(temp.filePath("elsewhere"), temp.filePath(name + "-" + uid)));
        const QString folder = home.filePath(".cache/" + name + "-" + uid);
        {
            SingleInstanceGuard guard;
            QCOMPARE(guard.lockFilePath(), folder + "/" + name + ".lock");
            QCOMPARE(guard.socketPath(), folder + "/" + name + ".lock.socket");
            QCOMPARE(guard.tryLock(), SingleInstanceGuard::Result::Acquired);
            QCOMPARE(mode(folder), 0700u);
            QCOMPARE(mode(guard.lockFilePath()), 0600u);
        }
        QCOMPARE(
            QDir(temp.filePath("elsewhere")).entryList(QDir::Files | QDir::System | QDir::Hidden),
            QStringList());

        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(temp.path(), folder));
        const QString dataFolder = home.filePath(".local/share/" + name);
        {
            SingleInstanceGuard guard;
            QCOMPARE(guard.lockFilePath(), dataFolder + "/" + name + ".lock");
            QCOMPARE(guard.tryLock(), SingleInstanceGuard::Result::Acquired);
            QCOMPARE(mode(dataFolder), 0700u);
            QCOMPARE(mode(guard.lockFilePath()), 0600u);
            SingleInstanceGuard another;
            QCOMPARE(another.tryLock(), SingleInstanceGuard::Result::HeldByAnother);
        }

        QVERIFY(QDir(dataFolder).removeRecursively());
        QFile(dataFolder).open(QIODevice::WriteOnly);
        SingleInstanceGuard guard;
        QCOMPARE(guard.tryLock(), SingleInstanceGuard::Result::Unavailable);
        QVERIFY(guard.lockFilePath().isEmpty());
        QVERIFY(guard.problem().contains(folder));
        QVERIFY(guard.problem().contains(dataFolder));
        InstanceChannel channel(guard.socketPath());
        QVERIFY(!channel.listen([](InstanceChannel::Request) {}));
        QVERIFY(!channel.send(InstanceChannel::Request::ShowPanel, 100));
        QCOMPARE(
            QDir(temp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
