/*
 * Checks that deleting history entries also clears away their image files, in an order that cannot
 * lose a file whose entry survives: the store is saved first, and files go only after that save
 * succeeded. init() builds an in-memory store and an image folder inside a sandbox for each test.
 * The deletion tests insert entries, call deleteItemsAndAssets() and compare the complete result,
 * then check the store, the disk or the log to see that the result tells the truth.
 */
#include "ClipboardDeletionPipeline.h"
#include "ClipboardItemEntity.h"
#include "ImageStorageService.h"
#include "LogCapture.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"

#include <QtTest>

namespace {
const QString kPipelineCategory = QStringLiteral("com.velmora.app.ClipboardDeletionPipeline");
using Type = ClipboardItemEntity::ItemType;
} // namespace

class TestDeletionPipeline : public QObject
{
    Q_OBJECT

private:
    // The three members are optional or pointers so that each test can build them anew. The
    // storage folder lies inside the sandbox, so the sandbox has to exist first.
    std::optional<TestSandbox> m_sandbox;
    std::unique_ptr<ModelContainer> m_container;
    std::optional<ImageStorageService> m_storage;

    ModelContext &context() { return m_container->mainContext(); }

    // Leaves the entry unsaved; the caller decides when to save. Without a path the field stays
    // unset, which is a different case from passing an empty string.
    ClipboardItemEntity *insert(Type type, std::optional<QString> imagePath = std::nullopt)
    {
        auto *item = new ClipboardItemEntity(type);
        if (imagePath)
            item->setOriginalImagePath(imagePath);
        context().insert(item);
        return item;
    }

    // An image entry with its file on disk.
    ClipboardItemEntity *insertImageWithFile()
    {
        auto *item = new ClipboardItemEntity(Type::image);
        // The file name is derived from the entry's id, so the entry has to be created before its
        // file.
        const QString path = m_storage->storageURL() + "/"
            + ImageStorageService::originalImageFileName(item->id());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write("png");
        item->setOriginalImagePath(path);
        context().insert(item);
        return item;
    }

    qint64 storedCount()
    {
        auto count = context().fetchCount(FetchDescriptor<ClipboardItemEntity>());
        // A failed count gives -1, which can equal no expected number, so the comparison in the
        // test fails.
        return count ? *count : -1;
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox.emplace();
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        QVERIFY(opened);
        m_container = std::move(*opened);
        m_storage.emplace(m_sandbox->root() + "/Images");
    }

    void cleanup()
    {
        // Reverse order of init(), so the sandbox holding the image folder goes last.
        m_storage.reset();
        m_container.reset();
        m_sandbox.reset();
    }

    void emptyRequestTouchesNothing()
    {
        insert(Type::text); // an unsaved change that must stay unsaved
        QSignalSpy saves(&context(), &ModelContext::didSave);
        const auto result = deleteItemsAndAssets({}, context(), *m_storage);
        // The fields are, in order: entries requested, entries deleted, files removed, paths that
        // could not be removed, whether the save succeeded, and the error text. An empty request
        // counts as a success.
        QCOMPARE(result, (ClipboardDeletionResult { 0, 0, 0, {}, true, std::nullopt }));
        QCOMPARE(saves.count(), 0);
        QVERIFY(context().hasChanges());
    }

    void collectsEachImagePathOnceInOrder()
    {
        const QList<ClipboardItemEntity *> items = {
            insert(Type::image, "/a"),
            insert(Type::text, "/text"),
            insert(Type::image, ""),
            insert(Type::image),
            insert(Type::image, "/b"),
            insert(Type::image, "/a"),
            insert(Type::file, "/file"),
            insert(Type::link, "/link"),
        };
        // Only image entries with a non-empty path contribute, in order of first appearance. The
        // text, file and link paths, the empty and the unset path and the second "/a" drop out.
        QCOMPARE(collectImagePaths(items), (QStringList { "/a", "/b" }));
    }

    void deletesSavesThenRemovesFiles()
    {
        ClipboardItemEntity *image = insertImageWithFile();
        const QString path = *image->originalImagePath();
        ClipboardItemEntity *sharedPath = insert(Type::image, path);
        ClipboardItemEntity *gone = insertImageWithFile();
        // Takes the file away beforehand while the entry still names it.
        QVERIFY(QFile::remove(*gone->originalImagePath()));
        const QList<ClipboardItemEntity *> items
            = { insert(Type::text), image, sharedPath, gone, insert(Type::image, "") };
        // The entries must be in the store first, so that the deletion removes saved rows and not
        // mere pending inserts.
        QVERIFY(!context().save());

        QSignalSpy saves(&context(), &ModelContext::didSave);
        LogCapture log;
        const auto result = deleteItemsAndAssets(items, context(), *m_storage);
        // The shared path is tried once; the file already gone counts as removed.
        QCOMPARE(result, (ClipboardDeletionResult { 5, 5, 2, {}, true, std::nullopt }));
        QCOMPARE(saves.count(), 1);
        QCOMPARE(storedCount(), 0);
        QVERIFY(!QFile::exists(path));
        // A file that was already missing is not worth a log message either.
        QVERIFY(log.messages(kPipelineCategory).isEmpty());
    }

    void fileThatCannotBeRemovedDoesNotUndoTheDeletion()
    {
        // A folder where the image file should be: refused, left alone.
        auto *image = new ClipboardItemEntity(Type::image);
        const QString path = m_storage->storageURL() + "/"
            + ImageStorageService::originalImageFileName(image->id());
        QVERIFY(QDir().mkpath(path));
        image->setOriginalImagePath(path);
        context().insert(image);
        const QList<ClipboardItemEntity *> items = { image, insert(Type::text) };
        QVERIFY(!context().save());

        const auto result = deleteItemsAndAssets(items, context(), *m_storage);
        // Both entries are deleted and the save stands. The folder shows up only as a failed path,
        // with no file counted as removed.
        QCOMPARE(result, (ClipboardDeletionResult { 2, 2, 0, { path }, true, std::nullopt }));
        QCOMPARE(storedCount(), 0);
        QVERIFY(QFileInfo(path).isDir());
    }

    void failedSaveRollsBackAndKeepsFiles()
    {
        ClipboardItemEntity *image = insertImageWithFile();
        const QList<ClipboardItemEntity *> items
            = { image, insert(Type::text), insert(Type::link) };
        QVERIFY(!context().save());

        // Set after the setup save, since it hits the next save only. That also lets the second
        // deletion below succeed.
        context().failNextForTesting(
            ModelContext::Operation::Save, StoreError { StoreError::Code::Injected, "disk full" });
        LogCapture log;
        const auto result = deleteItemsAndAssets(items, context(), *m_storage);
        QCOMPARE(result, (ClipboardDeletionResult { 3, 0, 0, {}, false, QString("disk full") }));
        QCOMPARE(log.messages(kPipelineCategory),
            QStringList { "Failed to persist deletions: disk full" });
        // The files are not touched when the save fails, as the restored entries still refer to
        // them.
        QVERIFY(QFile::exists(*image->originalImagePath()));
        // The rollback must leave no pending removals behind, or a later unrelated save would
        // carry them out.
        QVERIFY(!context().hasChanges());
        QCOMPARE(storedCount(), 3);

        // The entries are intact: a later deletion goes through.
        const auto retry = deleteItemsAndAssets(items, context(), *m_storage);
        // The same pointers are used again, which works only because the rollback kept the entries
        // alive. Three are deleted, and the one image file goes with them.
        QCOMPARE(retry, (ClipboardDeletionResult { 3, 3, 1, {}, true, std::nullopt }));
        QVERIFY(!QFile::exists(*image->originalImagePath()));
    }
};

QTEST_GUILESS_MAIN(TestDeletionPipeline)
#include "tst_deletionpipeline.moc"
