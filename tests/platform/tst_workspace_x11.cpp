// The system workspace on a real session bus: files are revealed through the
// file manager's ShowItems call, and the folder that holds them is opened
// with xdg-open when no file manager answers; a reveal that neither shows,
// or one of no file, is reported. Runs in the x11 session for its bus.
#include "SystemWorkspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Stands in for a file manager on the bus.
class FileManagerStub : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    // One entry per call, so that two files sent in one call look different from two calls with
    // one file each.
    QList<QStringList> shownItems;

public Q_SLOTS:
    // The class info above sets the D-Bus interface name, and the slot's name and argument types
    // form the method that callers must match: a string list, then a string.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shownItems.append(uris);
    }
};

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this slot by the name "open" given to setUrlHandler, so renaming it
    // means changing the registrations too.
    void open(const QUrl &url) { opened.append(url); }
};

class WorkspaceTest : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so it outlasts the handlers, which are unset in
    // cleanupTestCase().
    UrlCatcher m_catcher;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        // With both schemes caught, a test can prove that a reveal did not go through
        // QDesktopServices, and no real browser or file window opens.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    // Runs before each test function and each data row, so the addresses caught by one never count
    // for the next.
    void init() { m_catcher.opened.clear(); }

    void containingFolder_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file") << QStringList { "/home/u/a b.txt" } << "/home/u";
        QTest::newRow("folder") << QStringList { "/home/u/Folder" } << "/home/u";
        // The trailing slash does not make the folder its own container: the result is still its
        // parent.
        QTest::newRow("folder with trailing slash")
            << QStringList { "/home/u/Folder/" } << "/home/u";
        QTest::newRow("top level") << QStringList { "/etc" } << "/";
        QTest::newRow("files of one folder")
            << QStringList { "/home/u/a", "/home/u/b", "/home/u/Folder/" } << "/home/u";
        // Here "x" and "xy" begin alike but are different folders, so the common part ends at
        // /home/u.
        QTest::newRow("files of two folders")
            << QStringList { "/home/u/x/a", "/home/u/y/b", "/home/u/xy/c" } << "/home/u";
        // Compared letter by letter, the shared beginning would be /home/u, which does not hold
        // /home/user/a. Whole path components have to match, which leaves /home.
        QTest::newRow("a name that only begins alike")
            << QStringList { "/home/user/a", "/home/u/b" } << "/home";
        QTest::newRow("nothing in common but the root")
            << QStringList { "/etc/a", "/home/b" } << "/";
        QTest::newRow("none") << QStringList() << "";
    }

    void containingFolder()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, folder);
        QCOMPARE(SystemWorkspace::containingFolder(paths), folder);
    }

    void revealsThroughTheFileManager()
    {
        // The process id keeps runs that share a bus from claiming the same name, and a private
        // name keeps a real file manager out of the test.
        const QString service = QStringLiteral("com.velmora.test.FileManager%1")
                                    .arg(QCoreApplication::applicationPid());
        QDBusConnection bus = QDBusConnection::sessionBus();
        FileManagerStub stub;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &stub,
            QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(service));

        SystemWorkspace workspace(service);
        QSignalSpy finished(&workspace, &SystemWorkspace::revealFinished);
        workspace.activateFileViewerSelecting({ QStringLiteral("/tmp/a b.txt") });
        QVERIFY(finished.wait(5000));
        // Argument 1 of the signal tells whether the reveal fell back to opening the folder, and
        // argument 2 whether something was shown. The file manager answered, so they are false and
        // true.
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(finished.first().at(2).toBool(), true);
        // Several files go to the file manager in one call.
        workspace.activateFileViewerSelecting(
            { QStringLiteral("/tmp/a b.txt"), QStringLiteral("/tmp/x/c") });
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.at(1).at(2).toBool(), true);
        // The stub receives file URIs, not paths, so the space in "a b.txt" arrives as %20.
        QCOMPARE(stub.shownItems,
            (QList<QStringList> { { QStringLiteral("file:///tmp/a%20b.txt") },
                { QStringLiteral("file:///tmp/a%20b.txt"), QStringLiteral("file:///tmp/x/c") } }));
        QVERIFY(m_catcher.opened.isEmpty());

        bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    // With no file manager on the bus the folder goes to xdg-open, whose
    // exit says whether it was shown. No xdg-open, an xdg-open that finds
    // nothing for folders, or a folder that is gone: the reveal failed. An
    // xdg-open still running the folder's window counts as shown.
    void opensTheFolderWhenNoFileManagerAnswers_data()
    {
        QTest::addColumn<QString>("opener"); // the body of xdg-open; none: not installed
        QTest::addColumn<bool>("folderExists");
        QTest::addColumn<QStringList>("names"); // the files revealed, in the folder
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("shown");
        // The script appends its first argument as a line to a log beside itself, named after its
        // own path. More than one call would leave more than one line.
        const QString record = QStringLiteral("printf '%s\\n' \"$1\" >> \"$0.log\"\n");
        const QStringList one { QStringLiteral("picture.png") };
        QTest::newRow("folder shown") << record + "exit 0" << true << one << true << true;
        // The files lie at different depths, but the folder common to all of them is the temporary
        // folder itself, so that is what gets opened.
        QTest::newRow("folder of several files shown")
            << record + "exit 0" << true << QStringList { "a.png", "sub/b.png", "sub/c/" } << true
            << true;
        QTest::newRow("no xdg-open") << QString() << true << one << false << false;
        QTest::newRow("nothing opens folders") << record + "exit 3" << true << one << true << false;
        // /bin/sleep is given by full path because PATH holds only the temporary folder during the
        // test. With exec the sleep takes the place of the shell, so the started process itself
        // keeps running.
        QTest::newRow("folder window kept open")
            << record + "exec /bin/sleep 30" << true << one << true << true;
        // A missing folder is noticed before xdg-open is started: the script would exit with 0,
        // yet no log may appear.
        QTest::newRow("folder gone") << record + "exit 0" << false << one << false << false;
        QTest::newRow("no file") << record + "exit 0" << true << QStringList() << false << false;
    }

    void opensTheFolderWhenNoFileManagerAnswers()
    {
        QFETCH(QString, opener);
        QFETCH(bool, folderExists);
        QFETCH(QStringList, names);
        QFETCH(bool, opened);
        QFETCH(bool, shown);
        QTemporaryDir bin;
        QTemporaryDir dir;
        const QString folder = folderExists ? dir.path() : dir.filePath(QStringLiteral("gone"));
        // The files named here are never created. Only the folder's existence differs between the
        // rows.
        QStringList paths;
        for (const QString &name : names)
            paths.append(folder + QLatin1Char('/') + name);
        const QString xdgOpen = bin.filePath(QStringLiteral("xdg-open"));
        if (!opener.isEmpty()) {
            QFile script(xdgOpen);
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\n" + opener.toUtf8() + "\n");
            // Closing flushes the script to disk before anything tries to run it.
            script.close();
            QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QByteArray path0 = qgetenv("PATH");
        // PATH is replaced, not extended, so an xdg-open installed on the machine cannot be found
        // in the row that has none. The guard below restores it even when a failed check returns
        // early.
        qputenv("PATH", QFile::encodeName(bin.path()));
        const auto restorePath = qScopeGuard([&] { qputenv("PATH", path0); });

        // Starts as the opposite of what is expected, so a callback that never runs cannot pass
        // for a right answer.
        bool answer = !shown;
        int answers = 0;
        {
            SystemWorkspace workspace(QStringLiteral("com.velmora.test.NoFileManagerHere"));
            QSignalSpy finished(&workspace, &SystemWorkspace::revealFinished);
            QObject window;
            workspace.activateFileViewerSelecting(paths, &window, [&](bool wasShown) {
                answer = wasShown;
                ++answers;
            });
            QCOMPARE(answers, 0); // never from inside the call
            // An opener that keeps running is reported only after the time limit has passed, so
            // the wait must be longer than that limit.
            QVERIFY(finished.wait(SystemWorkspace::folderOpenerRunningMeansShownMs + 5000));
            // The fallback is flagged even when it fails; with no file to reveal it is never
            // tried.
            QCOMPARE(finished.first().at(1).toBool(), !names.isEmpty());
            QCOMPARE(finished.first().at(2).toBool(), shown);
            QCOMPARE(answers, 1);
            QCOMPARE(answer, shown);
        }
        QFile log(xdgOpen + QStringLiteral(".log"));
        if (opened) {
            QVERIFY(log.open(QIODevice::ReadOnly));
            // Exactly one line with the folder's path: xdg-open ran once and was given the folder,
            // not a file in it.
            QCOMPARE(QString::fromUtf8(log.readAll()), folder + QLatin1Char('\n'));
        } else {
            QVERIFY(!log.exists());
        }
        // Nothing goes through the desktop's URL handlers.
        QVERIFY(m_catcher.opened.isEmpty());
    }

    // The answer is dropped when the window that asked has gone.
    void answerForAGoneWindowIsDropped()
    {
        QTemporaryDir dir;
        SystemWorkspace workspace(QStringLiteral("com.velmora.test.NoFileManagerHere"));
        QSignalSpy finished(&workspace, &SystemWorkspace::revealFinished);
        auto *window = new QObject;
        int answers = 0;
        workspace.activateFileViewerSelecting(
            { dir.filePath(QStringLiteral("gone/a.txt")) }, window, [&](bool) { ++answers; });
        // The window goes before the event loop runs again, so the answer is still pending. The
        // signal must arrive all the same; only the callback is dropped.
        delete window;
        QVERIFY(finished.wait(5000));
        QCOMPARE(answers, 0);
    }

    void opensAddresses()
    {
        SystemWorkspace workspace;
        QVERIFY(workspace.openURL(QUrl(QStringLiteral("https://example.com/p"))));
        // An empty address is refused and never reaches the handler, so the catcher holds just the
        // first one.
        QVERIFY(!workspace.openURL(QUrl()));
        QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.com/p")) });
    }
};

// QDesktopServices needs a GUI application object, which QTEST_MAIN creates and the guiless
// variant does not.
QTEST_MAIN(WorkspaceTest)
#include "tst_workspace_x11.moc"
