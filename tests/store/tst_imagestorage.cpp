#include "ImageStorageService.h"
#include "LogCapture.h"
#include "TestSandbox.h"

#include <QtTest>

namespace {
const QString kName = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D_original.png");

void writeFile(const QString &path, const QByteArray &bytes = "png")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}
} // namespace

class TestImageStorage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultFolderIsCreatedInDataFolder()
    {
        TestSandbox sandbox;
        ImageStorageService storage;
        QCOMPARE(storage.storageURL(), sandbox.dataHome() + "/Velmora/Images");
        QVERIFY(QFileInfo(storage.storageURL()).isDir());
    }

    void uncreatableFolderIsIgnored()
    {
        TestSandbox sandbox;
        writeFile(sandbox.root() + "/blocker");
        ImageStorageService storage(sandbox.root() + "/blocker/Images");
        QCOMPARE(storage.storageURL(), sandbox.root() + "/blocker/Images");
        QVERIFY(!QFileInfo(storage.storageURL()).exists());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("canonical") << kName << true;
        QTest::newRow("lower-case") << kName.toLower() << false;
        QTest::newRow("braces") << "{" + kName << false;
        QTest::newRow("other suffix") << QString(kName).replace(".png", ".jpg") << false;
        QTest::newRow("trailing newline") << kName + "\n" << false;
        QTest::newRow("short") << kName.mid(1) << false;
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(ImageStorageService::isOriginalImageFileName(name), valid);
        const QUuid id("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
        QCOMPARE(ImageStorageService::originalImageFileName(id), kName);
    }

    void removesImageFilesAndCountsMissingOnes()
    {
        TestSandbox sandbox;
        ImageStorageService storage(sandbox.root() + "/Images");
        const QString present = storage.storageURL() + "/" + kName;
        const QString missing
            = storage.storageURL() + "/FFFFFFFF-4E5F-4A6B-8C7D-9E0F1A2B3C4D_original.png";
        writeFile(present);
        const ImageFileRemovalResult result = storage.removeImageFiles({ present, missing });
        QCOMPARE(result.removedCount, 2);
        QVERIFY(result.failures.isEmpty());
        QVERIFY(!QFile::exists(present));
    }

    // A stored path is outside input: only this application's image files in
    // the images folder may be removed, whatever a record says.
    void refusesEverythingElse()
    {
        TestSandbox sandbox;
        ImageStorageService storage(sandbox.root() + "/Images");
        const QString folder = storage.storageURL();
        const QString outside = sandbox.root() + "/" + kName;
        const QString otherName = folder + "/notes.txt";
        const QString nested = folder + "/sub/" + kName;
        const QString folderNamedLikeImage
            = folder + "/0B1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D_original.png";
        const QString linkNamedLikeImage
            = folder + "/0C1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D_original.png";
        const QString victim = sandbox.root() + "/victim.png";
        writeFile(outside);
        writeFile(otherName);
        writeFile(nested);
        writeFile(victim);
        QVERIFY(QDir().mkpath(folderNamedLikeImage));
        writeFile(folderNamedLikeImage + "/inside.png");
        QVERIFY(QFile::link(victim, linkNamedLikeImage));
        const QString dotDot = folder + "/../" + kName; // cleans to `outside`

        const QStringList paths = { outside, dotDot, otherName, nested, folderNamedLikeImage,
            linkNamedLikeImage, folder, "relative/" + kName, "" };
        LogCapture log;
        const ImageFileRemovalResult result = storage.removeImageFiles(paths);
        QCOMPARE(result.removedCount, 0);
        QCOMPARE(result.failedPaths(), paths);
        for (const auto &failure : result.failures)
            QVERIFY2(!failure.reason.isEmpty(), qPrintable(failure.path));
        QCOMPARE(log.messages("com.velmora.app.Storage", QtWarningMsg).size(), paths.size());

        for (const QString &path :
            { outside, otherName, nested, victim, folderNamedLikeImage + "/inside.png" })
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(linkNamedLikeImage).isSymLink());
        QVERIFY(QFileInfo(folder).isDir());
    }
};

QTEST_GUILESS_MAIN(TestImageStorage)
#include "tst_imagestorage.moc"
