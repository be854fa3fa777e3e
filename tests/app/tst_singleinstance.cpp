#include "BundleInfo.h"
#include "InstanceChannel.h"
#include "SingleInstanceGuard.h"

#include <QtTest>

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
    // this user's; one that someone else could have planted is refused.
    void fallbackFolder_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nothing there") << "" << true;
        QTest::newRow("own folder, too open") << "open folder" << true;
        QTest::newRow("link to a folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's folder") << "foreign" << false;
    }

    void fallbackFolder()
    {
        QFETCH(QString, planted);
        QFETCH(bool, accepted);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Another user's folder is played by one of ours checked for another uid.
        const uint uid = planted == "foreign" ? uint(geteuid()) + 1 : uint(geteuid());
        const QString folder = temp.filePath("Velmora-" + QString::number(uid));
        if (planted == "open folder" || planted == "foreign") {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
        } else if (planted == "link") {
            QVERIFY(QDir().mkdir(temp.filePath("elsewhere")));
            QVERIFY(QFile::link(temp.filePath("elsewhere"), folder));
        } else if (planted == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QString problem;
        const auto result = SingleInstanceGuard::privateRuntimeFolder(
            QString(), temp.path(), "Velmora", uid, &problem);
        if (accepted) {
            QCOMPARE(result, std::optional<QString>(folder));
            QCOMPARE(mode(folder), 0700u);
            QVERIFY(problem.isEmpty());
        } else {
            QVERIFY(!result);
            QVERIFY2(problem.contains(folder), qPrintable(problem));
            if (planted == "foreign")
                QCOMPARE(mode(folder), 0777u); // another user's folder is left alone
        }
    }

    void runtimeDirIsUsedWhenItIsTheUsers_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::addColumn<bool>("used");
        QTest::newRow("own folder") << "runtime" << true;
        QTest::newRow("unset") << "" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a file") << "file" << false;
    }

    void runtimeDirIsUsedWhenItIsTheUsers()
    {
        QFETCH(QString, runtime);
        QFETCH(bool, used);
        QTemporaryDir temp;
        QVERIFY(QDir().mkdir(temp.filePath("runtime")));
        QFile(temp.filePath("file")).open(QIODevice::WriteOnly);
        const QString given
            = runtime.isEmpty() || runtime == "relative" ? runtime : temp.filePath(runtime);
        const auto result = SingleInstanceGuard::privateRuntimeFolder(
            given, temp.path(), "Velmora", uint(geteuid()), nullptr);
        QCOMPARE(result,
            std::optional<QString>(
                used ? given : temp.filePath("Velmora-" + QString::number(geteuid()))));
    }

    // The whole guard without XDG_RUNTIME_DIR: lock and socket land in the
    // private folder inside the user's cache folder, whatever another user
    // put in the shared temporary folder; a folder planted there leaves no
    // lock, no socket and a message naming it. The lock is 0600 whatever
    // the umask.
    void guardWithoutRuntimeDir()
    {
        QTemporaryDir temp;
        QTemporaryDir home;
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(".cache")));
        const mode_t savedUmask = ::umask(0);
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            qputenv("TMPDIR", savedTmp);
            qputenv("XDG_CACHE_HOME", savedCache);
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
        SingleInstanceGuard guard;
        QCOMPARE(guard.tryLock(), SingleInstanceGuard::Result::Unavailable);
        QVERIFY(guard.lockFilePath().isEmpty());
        QVERIFY(guard.problem().contains(folder));
        InstanceChannel channel(guard.socketPath());
        QVERIFY(!channel.listen([](InstanceChannel::Request) {}));
        QVERIFY(!channel.send(InstanceChannel::Request::ShowPanel, 100));
        QCOMPARE(
            QDir(temp.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
