// Folders the program makes are private whatever the umask. The compiled
// QML that Qt Quick keeps on disk is code the program loads back: a folder
// someone else could have planted or opened switches that cache off.
#include "PrivateStorage.h"
#include "SharedModelContainer.h"
#include "ViewHosting.h"

#include <QDirIterator>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

uint modeOf(const QString &path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

class TestPrivateFolders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The whole path under umask 000, as the program starts: every folder
    // made on the way is 0700 and the engine writes its cache there, nowhere
    // else. (Qt reads the cache folder once per process: this runs first.)
    void cacheIsPrivateWhateverTheUmask()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString cacheRoot = home.filePath(QStringLiteral(".cache"));
        const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheRoot));
        const mode_t savedUmask = ::umask(0);
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_CACHE_HOME", savedCache);
            ::umask(savedUmask);
        });

        const QString folder = ViewHosting::keepQmlDiskCachePrivate(cacheRoot, "Velmora");
        QCOMPARE(folder, cacheRoot + "/Velmora/qmlcache");

        QFile source(home.filePath(QStringLiteral("View.qml")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("import QtQml\nQtObject { property int answer: 6 * 7 }\n");
        source.close();
        {
            QQmlEngine engine;
            QQmlComponent component(&engine, QUrl::fromLocalFile(source.fileName()));
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object, qPrintable(component.errorString()));
            QCOMPARE(object->property("answer").toInt(), 42);
        }

        QVERIFY(!QDir(folder).entryList({ QStringLiteral("*.qmlc") }, QDir::Files).isEmpty());
        QStringList folders { cacheRoot };
        for (QDirIterator it(cacheRoot, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                 QDirIterator::Subdirectories);
             it.hasNext();)
            folders.append(it.next());
        QCOMPARE(folders.size(), 3); // .cache, Velmora, qmlcache
        for (const QString &path : std::as_const(folders))
            QVERIFY2(modeOf(path) == 0700u,
                qPrintable(QStringLiteral("%1 is %2").arg(path).arg(modeOf(path), 0, 8)));
    }

    // The history's folder and every folder made on the way to it, from a
    // home that has none of them yet.
    void historyFoldersArePrivateWhateverTheUmask()
    {
        QTemporaryDir home;
        const mode_t savedUmask = ::umask(0);
        const auto restore = qScopeGuard([&] { ::umask(savedUmask); });
        const QString data = home.filePath(".local/share/Velmora");
        {
            auto container = openHistoryContainer(data);
            QVERIFY(container);
        }
        for (const QString &folder :
            { home.filePath(".local"), home.filePath(".local/share"), data, data + "/Images" }) {
            if (QFileInfo::exists(folder))
                QVERIFY2(modeOf(folder) == 0700u,
                    qPrintable(QStringLiteral("%1 is %2").arg(folder).arg(modeOf(folder), 0, 8)));
        }
        QCOMPARE(modeOf(data + "/default.store"), 0600u);
    }

    void plantedOrOpenFolders_data()
    {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<bool>("used");
        QTest::newRow("nothing there") << "" << true;
        QTest::newRow("own folder, open to all") << "open" << true;
        QTest::newRow("a link to an own folder") << "link" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("another user's folder") << "foreign" << false;
        QTest::newRow("a root others may write") << "open root" << false;
    }

    // What others could have put in the way: a folder of this user's that
    // was open is tightened and emptied (its compiled code may have been
    // replaced); a link, a file or another user's folder is not used.
    void plantedOrOpenFolders()
    {
        QFETCH(QString, planted);
        QFETCH(bool, used);
        QTemporaryDir temp;
        const QString root = temp.filePath("cache");
        const QString app = root + "/Velmora";
        QVERIFY(QDir().mkpath(root));
        QVERIFY(::chmod(QFile::encodeName(root).constData(), 0700) == 0);
        const QByteArray savedDisable = qgetenv("QML_DISABLE_DISK_CACHE");
        const QByteArray savedPath = qgetenv("QML_DISK_CACHE_PATH");
        const auto restore = qScopeGuard([&] {
            qputenv("QML_DISABLE_DISK_CACHE", savedDisable);
            qputenv("QML_DISK_CACHE_PATH", savedPath);
        });
        if (planted == "foreign") {
            QVERIFY(QDir().mkpath(app));
            if (::chown(QFile::encodeName(app).constData(), geteuid() + 1, getegid()) != 0)
                QSKIP("this process cannot give a folder to another user");
        } else if (planted == "open") {
            QVERIFY(QDir().mkpath(app + "/qmlcache"));
            QVERIFY(::chmod(QFile::encodeName(app).constData(), 0777) == 0);
            QFile compiled(app + "/qmlcache/planted.qmlc");
            QVERIFY(compiled.open(QIODevice::WriteOnly));
        } else if (planted == "link") {
            QVERIFY(QDir().mkpath(temp.filePath("elsewhere")));
            QVERIFY(QFile::link(temp.filePath("elsewhere"), app));
        } else if (planted == "file") {
            QFile file(app);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (planted == "open root") {
            QVERIFY(::chmod(QFile::encodeName(root).constData(), 0777) == 0);
        }

        const QString folder = ViewHosting::keepQmlDiskCachePrivate(root, "Velmora");
        if (!used) {
            QVERIFY(folder.isEmpty());
            QCOMPARE(qgetenv("QML_DISABLE_DISK_CACHE"), QByteArray("1"));
            QVERIFY(QDir(temp.filePath("elsewhere")).isEmpty());
            return;
        }
        QCOMPARE(folder, app + "/qmlcache");
        QCOMPARE(QFile::decodeName(qgetenv("QML_DISK_CACHE_PATH")), folder);
        QCOMPARE(modeOf(app), 0700u);
        QCOMPARE(modeOf(folder), 0700u);
        QVERIFY(QDir(folder).isEmpty());
    }
};

QTEST_MAIN(TestPrivateFolders)
#include "tst_privatefolders.moc"
