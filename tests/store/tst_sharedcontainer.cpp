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

// The container and the bundle identifier are process-wide, so the tests share them through
// cleanup() alone. The open that ends the process runs in a child started from this same binary,
// with main() choosing the role.
class SharedContainerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also when a QVERIFY has
    // returned early, so no row inherits the container or identifier of the one before. The test's
    // local sandbox is already destroyed by then.
    void cleanup()
    {
        setSharedModelContainerForTesting(nullptr);
        BundleInfo::resetMainBundleIdentifierForTesting();
    }
    void dataFolderFollowsTheBundleIdentifier_data();
    void dataFolderFollowsTheBundleIdentifier();
    void sharedContainerOpensDefaultStoreOnce();
    void folderInTheWayIsLoggedThenOpeningFails();
    void unreadableStoreEndsTheProcess_data();
    void unreadableStoreEndsTheProcess();
};

void SharedContainerTest::dataFolderFollowsTheBundleIdentifier_data()
{
    QTest::addColumn<QString>("identifier"); // null: none
    QTest::addColumn<QString>("folder");
    QTest::newRow("release") << QStringLiteral("com.velmora.app") << QStringLiteral("Velmora");
    QTest::newRow("none") << QString() << QStringLiteral("Velmora");
    QTest::newRow("debug") << QStringLiteral("com.velmora.app.debug")
                           << QStringLiteral("Velmora-Debug");
    // An identifier outside the application's own keeps its full name in the folder, with dots
    // turned into hyphens: org.example.tool gives Velmora-org-example-tool.
    QTest::newRow("other") << QStringLiteral("org.example.tool")
                           << QStringLiteral("Velmora-org-example-tool");
}

void SharedContainerTest::dataFolderFollowsTheBundleIdentifier()
{
    QFETCH(QString, identifier);
    QFETCH(QString, folder);
    TestSandbox sandbox;
    // isNull() and not isEmpty() picks the "none" row. The explicit optional is needed because
    // std::nullopt and a QString have no common type for the conditional.
    BundleInfo::setMainBundleIdentifierForTesting(
        identifier.isNull() ? std::nullopt : std::optional<QString>(identifier));
    QCOMPARE(applicationSupportDirectory(), sandbox.dataHome() + QLatin1Char('/') + folder);
    QVERIFY(!QFileInfo::exists(applicationSupportDirectory())); // computing it creates nothing
}

void SharedContainerTest::sharedContainerOpensDefaultStoreOnce()
{
    TestSandbox sandbox;
    LogCapture log;
    ModelContainer &container = sharedModelContainer();
    // Addresses are compared: the second call must hand back the same object, not open the store
    // again.
    QCOMPARE(&sharedModelContainer(), &container);
    const QString folder = sandbox.dataHome() + QStringLiteral("/Velmora");
    QCOMPARE(container.configuration().storePath, folder + QStringLiteral("/default.store"));
    auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
    container.mainContext().insert(item);
    // save() returns an error when it fails and nothing on success, hence the negation.
    QVERIFY(!container.mainContext().save());
    // The store is in WAL mode and still open here, so the commit leaves its journal beside the
    // file; SQLite removes the journal when the last connection closes cleanly.
    QVERIFY(QFile::exists(folder + QStringLiteral("/default.store-wal")));
    QVERIFY(log.messages(QStringLiteral("com.velmora.app.Storage")).isEmpty());

    // The next launch reads the same store from the existing folder.
    setSharedModelContainerForTesting(nullptr);
    // With the shared container cleared, this call opens the store anew. A count of 1 therefore
    // comes from the file and not from the earlier context's memory. The reference taken above
    // belongs to the earlier container and must not be used from here on.
    const auto count
        = sharedModelContainer().mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>());
    QCOMPARE(count.value(), 1);
    QVERIFY(log.messages(QStringLiteral("com.velmora.app.Storage")).isEmpty());
}

void SharedContainerTest::folderInTheWayIsLoggedThenOpeningFails()
{
    TestSandbox sandbox;
    // A plain file with the folder's name keeps the folder from being created, which holds for
    // root too, unlike removed permissions.
    QFile blocker(sandbox.dataHome() + QStringLiteral("/Velmora"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogCapture log;
    // This function hands the failure back to its caller, so it can be tested in this process;
    // sharedModelContainer() would end it.
    const auto result = openHistoryContainer(applicationSupportDirectory());
    const QStringList errors = log.messages(QStringLiteral("com.velmora.app.Storage"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Failed to create app support dir: ")),
        qPrintable(errors.first()));
    QVERIFY(!result);
}

// A store that cannot be opened ends the process with status 1 (no crash,
// no core dump) and a message naming the file and the reason; the user's
// file is left exactly as it was.
void SharedContainerTest::unreadableStoreEndsTheProcess_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a store") << QStringLiteral(
        "garbage") << QStringLiteral("Failed to create ModelContainer: StoreError.notAStore");
    // What a read-only folder or mount does to a store in WAL mode, in a
    // form that holds for root as well: its journal cannot be opened.
    QTest::newRow("journal cannot be opened")
        << QStringLiteral("blocked-wal")
        << QStringLiteral("Failed to create ModelContainer: StoreError.sqlFailed (SQLite 14): "
                          "unable to open database "
                          "file (the store “%1”: Is a directory)");
}

void SharedContainerTest::unreadableStoreEndsTheProcess()
{
    QFETCH(QString, fixture);
    QFETCH(QString, expected);
    TestSandbox sandbox;
    const QString folder = sandbox.dataHome() + QStringLiteral("/Velmora");
    const QString storePath = folder + QStringLiteral("/default.store");
    QVERIFY(QDir().mkpath(folder));
    if (fixture == QLatin1String("garbage")) {
        QFile store(storePath);
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(QByteArray(4096, 'x'));
    } else {
        // The container is a temporary that closes at the end of this statement, leaving a valid
        // store. The next line checks that its journal went with it, as the folder made after that
        // needs the name free.
        QVERIFY(openHistoryContainer(folder));
        QVERIFY(!QFileInfo::exists(storePath + QStringLiteral("-wal")));
        QVERIFY(QDir().mkpath(storePath + QStringLiteral("-wal")));
    }
    QFile store(storePath);
    QVERIFY(store.open(QIODevice::ReadOnly));
    // Read after the fixture is complete and before the child starts, so any difference at the end
    // is the child's doing.
    const QByteArray before = store.readAll();
    store.close();

    QProcess child;
    // Taken after the sandbox is set up, so the child inherits the environment as it is now.
    // main() looks only at whether the added variable is set, not at its value.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildFolder), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(30000));
    const QString output = QString::fromUtf8(child.readAllStandardError());
    // Checked before the exit code, which means nothing after a crash; the child's output serves
    // as the failure message.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit, qPrintable(output));
    QCOMPARE(child.exitCode(), 1);
    // arg() is called only for a row with a placeholder, since QString::arg() warns when there is
    // none to replace.
    QVERIFY2(output.contains(
                 expected.contains(QStringLiteral("%1")) ? expected.arg(storePath) : expected),
        qPrintable(output));
    QVERIFY(!output.contains(QStringLiteral("opened anyway")));
    QVERIFY(store.open(QIODevice::ReadOnly));
    QCOMPARE(store.readAll(), before); // left as it was
}

int main(int argc, char **argv)
{
    // Decided before Qt Test starts, otherwise the child would run the tests itself and start
    // further children.
    if (qEnvironmentVariableIsSet(kChildFolder)) {
        QCoreApplication app(argc, argv);
        (void)sharedModelContainer();
        // Reached only if the open returned; the parent looks for this text and for the exit code
        // 0 that follows.
        qWarning("opened anyway");
        return 0;
    }
    QCoreApplication app(argc, argv);
    SharedContainerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharedcontainer.moc"
