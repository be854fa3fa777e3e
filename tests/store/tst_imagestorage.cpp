/*
 * Checks where original images are kept, which files may be deleted there, and that the history is
 * readable by its owner only. Each test that touches the disk builds its own sandbox, puts files,
 * folders or links in it, runs the storage code and then looks at what is left. File names tie the
 * parts together: an entry's id determines its image's name, and both explicit removal and the
 * orphan sweep act only on names of that form. The sweep also consults the stored entries, so an
 * entry has to be saved before its file counts as in use.
 */
#include "ClipboardItemEntity.h"
#include "ImageIngestGate.h"
#include "ImageStorageService.h"
#include "LogCapture.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContext.h"

#include <QtTest>

namespace {
// The canonical form of a name: an upper-case UUID without braces, then a lower-case suffix.
// fileNames() derives this very string from an id.
const QString kName = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D_original.png");

// Creates missing parent folders first, as opening a file does not. A failing QVERIFY returns from
// this helper only, so the calling test runs on with its failure recorded. The default content is
// no real image, which is enough because only names and file types matter here.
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
        // Without an argument the folder comes from the data home, which the sandbox redirects. It
        // must therefore exist before the service is constructed.
        QCOMPARE(storage.storageURL(), sandbox.dataHome() + "/Velmora/Images");
        QVERIFY(QFileInfo(storage.storageURL()).isDir());
    }

    void uncreatableFolderIsIgnored()
    {
        TestSandbox sandbox;
        writeFile(sandbox.root() + "/blocker");
        // "blocker" is a regular file, so no folder can be made under it. The constructor carries
        // on and keeps the configured path, leaving later file operations to report the problem.
        ImageStorageService storage(sandbox.root() + "/blocker/Images");
        QCOMPARE(storage.storageURL(), sandbox.root() + "/blocker/Images");
        QVERIFY(!QFileInfo(storage.storageURL()).exists());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("canonical") << kName << true;
        // The check is case-sensitive, so a lower-case name is foreign even though it spells the
        // same UUID.
        QTest::newRow("lower-case") << kName.toLower() << false;
        QTest::newRow("braces") << "{" + kName << false;
        QTest::newRow("other suffix") << QString(kName).replace(".png", ".jpg") << false;
        // Guards against a pattern that ends in a plain "$", which also matches just before a
        // final newline.
        QTest::newRow("trailing newline") << kName + "\n" << false;
        // Dropping the first character leaves seven hex digits in the first group instead of
        // eight.
        QTest::newRow("short") << kName.mid(1) << false;
    }

    void fileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(ImageStorageService::isOriginalImageFileName(name), valid);
        // The id is given in lower case while kName is in upper case, so the name builder has to
        // normalise the case.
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
        // A file that is already gone counts as removed, so the total is 2 though only one file
        // was on disk. Repeating a removal is thus no failure.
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
        // A folder and, below, a symbolic link carry perfectly valid image names. The name alone
        // must not decide; the entry has to be a regular file as well.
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

        // The list also holds the images folder itself, a relative path and an empty string. None
        // of them may be resolved into something that can be deleted.
        const QStringList paths = { outside, dotDot, otherName, nested, folderNamedLikeImage,
            linkNamedLikeImage, folder, "relative/" + kName, "" };
        LogCapture log;
        const ImageFileRemovalResult result = storage.removeImageFiles(paths);
        QCOMPARE(result.removedCount, 0);
        // The failed paths come back in the order and spelling they were passed in, so the one
        // with "/../" is not reported in its cleaned form.
        QCOMPARE(result.failedPaths(), paths);
        for (const auto &failure : result.failures)
            QVERIFY2(!failure.reason.isEmpty(), qPrintable(failure.path));
        // Each refused path gets its own warning, nine for this list.
        QCOMPARE(log.messages("com.velmora.app.Storage", QtWarningMsg).size(), paths.size());

        // The file inside the folder shows that nothing was deleted recursively. "victim" shows
        // that the link was not followed to its target.
        for (const QString &path :
            { outside, otherName, nested, victim, folderNamedLikeImage + "/inside.png" })
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(linkNamedLikeImage).isSymLink());
        QVERIFY(QFileInfo(folder).isDir());
    }

    // What an interrupted capture leaves (a file written, its entry never
    // committed) is removed at start; the files of stored entries and
    // everything that is not one of our image files stay.
    void orphanImageFilesAreRemoved()
    {
        TestSandbox sandbox;
        auto container = openHistoryContainer(sandbox.root() + "/data");
        QVERIFY(container);
        ImageStorageService storage(sandbox.root() + "/data/Images");
        const QString folder = storage.storageURL();

        auto *kept = new ClipboardItemEntity(ClipboardItemEntity::ItemType::image);
        const QString keptPath
            = folder + "/" + ImageStorageService::originalImageFileName(kept->id());
        kept->setOriginalImagePath(keptPath);
        (*container)->mainContext().insert(kept);
        // save() returns something that is true on error, hence the negation. The entry must be
        // saved for the sweep to find its path among the stored ones.
        QVERIFY(!(*container)->mainContext().save());

        const QString orphan = folder + "/" + kName;
        const QString victim = sandbox.root() + "/victim.png";
        // One of these names is the orphan's in lower case. The two are separate files only on a
        // case-sensitive file system, which this test relies on.
        const QStringList untouched = { keptPath, folder + "/notes.txt",
            folder + "/" + kName.toLower(), folder + "/sub/" + kName, victim };
        for (const QString &path : untouched + QStringList { orphan })
            writeFile(path);
        // The link has a valid name and no entry refers to it, yet it stays because it is not a
        // regular file.
        const QString link = folder + "/0C1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D_original.png";
        QVERIFY(QFile::link(victim, link));

        // Only the orphan is counted: a regular file directly in the folder, with a canonical name
        // and no entry pointing to it.
        QCOMPARE(removeOrphanImageFiles(storage, (*container)->mainContext()), 1);
        QVERIFY(!QFile::exists(orphan));
        for (const QString &path : untouched)
            QVERIFY2(QFile::exists(path), qPrintable(path));
        QVERIFY(QFileInfo(link).isSymLink());
    }

    // The history is the user's alone: folders 0700, files 0600, including
    // an older folder made with looser modes, whatever the umask.
    void historyFilesArePrivate()
    {
        TestSandbox sandbox;
        const QString data = sandbox.root() + "/data";
        const QString images = data + "/Images";
        const QString oldImage = images + "/" + kName;
        // The files and folders exist before the store is opened, so the modes have to be
        // corrected on existing ones and not just set on creation.
        writeFile(oldImage);
        writeFile(data + "/default.store-wal", "");
        // Qt keeps one hex digit each for owner, current user, group and others. 0x6644 is thus
        // mode 0644, and 0x7755 below is 0755.
        const auto loose = QFileDevice::Permissions(0x6644);
        for (const QString &path : { data, images })
            QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x7755)));
        for (const QString &path : { oldImage, data + "/default.store-wal" })
            QVERIFY(QFile::setPermissions(path, loose));

        auto container = openHistoryContainer(data);
        QVERIFY(container);
        ImageStorageService storage(images);
        const auto written
            = ImageIngestGate::writeOriginalImage(images, "png", QUuid::createUuid());
        QVERIFY(written);

        // Qt reports the rights of the owner and of the current user separately. Both sets are
        // expected because the test process owns these files.
        const auto folderMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
            | QFileDevice::ExeUser;
        const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser;
        for (const QString &path : { data, images })
            QCOMPARE(QFileInfo(path).permissions(), folderMode);
        // Exact equality makes any group or other bit a failure. default.store is not written by
        // the test, so it must have come from opening the container.
        for (const QString &path :
            { data + "/default.store", data + "/default.store-wal", oldImage, *written })
            QCOMPARE(QFileInfo(path).permissions(), fileMode);

        // A fresh folder is private from the start.
        const QString fresh = sandbox.root() + "/fresh/Images";
        ImageStorageService freshStorage(fresh);
        QCOMPARE(QFileInfo(fresh).permissions(), folderMode);
    }
};

QTEST_GUILESS_MAIN(TestImageStorage)
#include "tst_imagestorage.moc"
