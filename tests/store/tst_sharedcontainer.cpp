// The shared container and the data folder it lives in.
#include "BundleInfo.h"
#include "ClipboardItemEntity.h"
#include "LogCapture.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {
// Set in a child process of this test: open the shared container there and
// report, so the fatal path can be watched from outside.
const char *const kChildFolder = "VELMORA_TEST_OPEN_SHARED_IN";
}

class SharedContainerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        setSharedModelContainerForTesting(nullptr);
        BundleInfo::resetMainBundleIdentifierForTesting();
    }
    void dataFolderFollowsTheBundleIdentifier_data();
    void dataFolderFollowsTheBundleIdentifier();
    void sharedContainerOpensDefaultStoreOnce();
    void folderInTheWayIsLoggedThenOpeningFails();
    void unreadableStoreEndsTheProcess();
};

void SharedContainerTest::dataFolderFollowsTheBundleIdentifier_data()
{
    QTest::addColumn<QString>("identifier"); // null: none
    QTest::addColumn<QString>("folder");
    QTest::newRow("release") << QStringLiteral("com.velmora.app") << QStringLiteral("Velmora");
    QTest::newRow("none") << QString() << QStringLiteral("Velmora");
    QTest::newRow("debug") << QStringLiteral("com.velmora.app.debug") << QStringLiteral("Velmora-Debug");
    QTest::newRow("other") << QStringLiteral("org.example.tool") << QStringLiteral("Velmora-org-example-tool");
}

void SharedContainerTest::dataFolderFollowsTheBundleIdentifier()
{
    QFETCH(QString, identifier);
    QFETCH(QString, folder);
    TestSandbox sandbox;
    BundleInfo::setMainBundleIdentifierForTesting(identifier.isNull() ? std::nullopt : std::optional<QString>(identifier));
    QCOMPARE(applicationSupportDirectory(), sandbox.dataHome() + QLatin1Char('/') + folder);
    QVERIFY(!QFileInfo::exists(applicationSupportDirectory())); // computing it creates nothing
}

void SharedContainerTest::sharedContainerOpensDefaultStoreOnce()
{
    TestSandbox sandbox;
    LogCapture log;
    ModelContainer &container = sharedModelContainer();
    QCOMPARE(&sharedModelContainer(), &container);
    const QString folder = sandbox.dataHome() + QStringLiteral("/Velmora");
    QCOMPARE(container.configuration().storePath, folder + QStringLiteral("/default.store"));
    auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
    container.mainContext().insert(item);
    QVERIFY(!container.mainContext().save());
    QVERIFY(QFile::exists(folder + QStringLiteral("/default.store-wal")));
    QVERIFY(log.messages(QStringLiteral("com.velmora.app.Storage")).isEmpty());

    // The next launch reads the same store from the existing folder.
    setSharedModelContainerForTesting(nullptr);
    const auto count = sharedModelContainer().mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>());
    QCOMPARE(count.value(), 1);
    QVERIFY(log.messages(QStringLiteral("com.velmora.app.Storage")).isEmpty());
}

void SharedContainerTest::folderInTheWayIsLoggedThenOpeningFails()
{
    TestSandbox sandbox;
    QFile blocker(sandbox.dataHome() + QStringLiteral("/Velmora"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    const auto result = openHistoryContainer(applicationSupportDirectory());
    const QStringList errors = log.messages(QStringLiteral("com.velmora.app.Storage"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to create app support dir: ")), qPrintable(errors.first()));
    QVERIFY(!result);
}

void SharedContainerTest::unreadableStoreEndsTheProcess()
{
    TestSandbox sandbox;
    const QString folder = sandbox.dataHome() + QStringLiteral("/Velmora");
    QVERIFY(QDir().mkpath(folder));
    QFile store(folder + QStringLiteral("/default.store"));
    QVERIFY(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(4096, 'x'));
    store.close();

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAllStandardError());
    QVERIFY(child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0);
    QVERIFY2(output.contains(QStringLiteral("Failed to create ModelContainer: StoreError.notAStore")), qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("opened anyway")));
    QCOMPARE(QFileInfo(store.fileName()).size(), 4096); // left as it was
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kChildFolder)) {
        QCoreApplication app(argc, argv);
        (void)sharedModelContainer();
        qWarning("opened anyway");
        return 0;
    }
    QCoreApplication app(argc, argv);
    SharedContainerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedcontainer.moc"
