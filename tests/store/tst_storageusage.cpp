/*
 * Checks the folders and byte counts StorageUsageService reports against real files in a sandbox.
 * The size tests add files with writeFile() and compare sums, using sizes that make a wrongly
 * counted entry show in the total.
 */
#include "StorageUsageService.h"
#include "TestSandbox.h"

#include <QtTest>

namespace {
// Creates missing parent folders, so callers can name nested paths directly. A failed QVERIFY
// returns from this helper only: the failure is recorded, but the calling test goes on.
void writeFile(const QString &path, qint64 size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(size, 'x'));
}
} // namespace

class TestStorageUsage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sharedUsesDataFolder()
    {
        TestSandbox sandbox;
        auto &service = StorageUsageService::shared();
        QCOMPARE(service.storeDirectoryURL(), sandbox.dataHome() + "/Velmora");
        QCOMPARE(service.imagesDirectoryURL(), sandbox.dataHome() + "/Velmora/Images");
    }

    void databaseSizeSumsTheStoreFiles()
    {
        TestSandbox sandbox;
        const QString folder = sandbox.root() + "/data-folder";
        StorageUsageService service(folder);
        QCOMPARE(service.databaseSize(), 0);
        writeFile(folder + "/default.store", 4096);
        QCOMPARE(service.databaseSize(), 4096); // missing -shm and -wal count 0
        writeFile(folder + "/default.store-wal", 100);
        QDir().mkpath(folder + "/default.store-shm"); // a folder counts 0
        writeFile(folder + "/other.store", 999);
        // 4096 + 100: neither the folder named like the -shm file nor the 999 bytes of another
        // store are added.
        QCOMPARE(service.databaseSize(), 4196);
    }

    void imagesSizeCountsVisibleRegularFilesAtAnyDepth()
    {
        TestSandbox sandbox;
        StorageUsageService service(sandbox.root() + "/data-folder");
        const QString images = service.imagesDirectoryURL();
        QCOMPARE(service.imagesSize(images), 0); // no folder
        writeFile(images + "/a_original.png", 10);
        writeFile(images + "/.hidden", 1000);
        writeFile(images + "/sub/b.png", 20);
        writeFile(images + "/sub/deeper/c.png", 30);
        writeFile(images + "/.hiddenfolder/d.png", 2000);
        writeFile(sandbox.root() + "/outside.png", 4000);
        QVERIFY(QFile::link(sandbox.root() + "/outside.png", images + "/link.png"));
        // 10 + 20 + 30. Each excluded entry has its own size, so a wrong sum tells which one
        // slipped in: 1060 would mean the hidden file, 2060 the hidden folder's content, 4060 the
        // link's target.
        QCOMPARE(service.imagesSize(images), 60);
    }
};

QTEST_GUILESS_MAIN(TestStorageUsage)
#include "tst_storageusage.moc"
