// The system workspace on a real session bus: a file is revealed through the
// file manager's ShowItems call, and the containing folder is opened when no
// file manager answers. Runs in the x11 session for its bus.
#include "SystemWorkspace.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Stands in for a file manager on the bus.
class FileManagerStub : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shownItems;

public Q_SLOTS:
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
    void open(const QUrl &url) { opened.append(url); }
};

class WorkspaceTest : public QObject
{
    Q_OBJECT

private:
    UrlCatcher m_catcher;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_catcher, "open");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void init() { m_catcher.opened.clear(); }

    void containingFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file") << "/home/u/a b.txt" << "/home/u";
        QTest::newRow("folder") << "/home/u/Folder" << "/home/u";
        QTest::newRow("folder with trailing slash") << "/home/u/Folder/" << "/home/u";
        QTest::newRow("top level") << "/etc" << "/";
    }

    void containingFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(SystemWorkspace::containingFolder(path), folder);
    }

    void revealsThroughTheFileManager()
    {
        const QString service = QStringLiteral("com.velmora.test.FileManager%1").arg(QCoreApplication::applicationPid());
        QDBusConnection bus = QDBusConnection::sessionBus();
        FileManagerStub stub;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &stub,
            QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(service));

        SystemWorkspace workspace(service);
        QSignalSpy finished(&workspace, &SystemWorkspace::revealFinished);
        workspace.activateFileViewerSelecting(QStringLiteral("/tmp/a b.txt"));
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().at(1).toBool(), false);
        QCOMPARE(stub.shownItems, QList<QStringList> { { QStringLiteral("file:///tmp/a%20b.txt") } });
        QVERIFY(m_catcher.opened.isEmpty());

        bus.unregisterService(service);
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    }

    void opensTheFolderWhenNoFileManagerAnswers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        SystemWorkspace workspace(QStringLiteral("com.velmora.test.NoFileManagerHere"));
        QSignalSpy finished(&workspace, &SystemWorkspace::revealFinished);
        workspace.activateFileViewerSelecting(path);
        QVERIFY(finished.wait(5000));
        QCOMPARE(finished.first().at(1).toBool(), true);
        QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl::fromLocalFile(dir.path()) });
    }

    void opensAddresses()
    {
        SystemWorkspace workspace;
        QVERIFY(workspace.openURL(QUrl(QStringLiteral("https://example.com/p"))));
        QVERIFY(!workspace.openURL(QUrl()));
        QCOMPARE(m_catcher.opened, QList<QUrl> { QUrl(QStringLiteral("https://example.com/p")) });
    }
};

QTEST_MAIN(WorkspaceTest)
#include "tst_workspace_x11.moc"
