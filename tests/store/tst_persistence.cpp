// The object store layer under the history entities: save/rollback semantics,
// identity, relationships, lazy fields, fetches over unsaved changes and the
// store file's guard against foreign or incompatible files.
#include "ClipboardItemEntity.h"
#include "DuplicateKey.h"
#include "EarlierLayouts.h"
#include "SearchableText.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/EntityDescription.h"
#include "persistence/LiveQuery.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/ModelHolds.h"
#include "persistence/SqliteDatabase.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// Creates or opens the store file at the path with the current schema. A failure is logged and
// comes back as null. The caller owns the container. Tests end its scope or reset it when they
// want the next open to read the file and not objects still in memory.
std::unique_ptr<ModelContainer> openAt(const QString &path)
{
    auto result = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
    if (!result) {
        qWarning() << result.error().description();
        return nullptr;
    }
    return std::move(*result);
}

// A store without a file, for tests that need no second container on the same data. The schema is
// the same as for a file, so uniqueness, cascades and SQL predicates are exercised here too.
std::unique_ptr<ModelContainer> inMemory()
{
    return std::move(*ModelContainer::create(historySchema(), ModelConfiguration::inMemory()));
}

// Inserts a text entry stamped ageSeconds before now, so a larger age sorts as older: 300 comes
// before 200 in ascending order. The entry stays pending until the test saves the context, and the
// returned pointer is the context's own object.
ClipboardItemEntity *addText(ModelContext &context, const QString &text, qint64 ageSeconds = 0)
{
    auto *item = new ClipboardItemEntity(ItemType::text);
    item->setTextContent(text);
    item->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds));
    context.insert(item);
    return item;
}

QStringList texts(const QList<ClipboardItemEntity *> &items)
{
    QStringList result;
    for (auto *item : items)
        result.append(item->textContent().value_or(QStringLiteral("<none>")));
    return result;
}

// Fetches without predicate or limit. An error is turned into an empty list, so the tests about
// failing fetches call fetch() directly and look at the error themselves.
QList<ClipboardItemEntity *> fetchAll(ModelContext &context, QList<SortDescriptor> sort = {})
{
    auto result
        = context.fetch(FetchDescriptor<ClipboardItemEntity>(std::nullopt, std::move(sort)));
    return result ? *result : QList<ClipboardItemEntity *> {};
}

// The error handed to the context's failure hooks. Its own code, Injected, keeps it apart from
// errors SQLite raises, and tests recognise it by the message.
const StoreError kDiskFull { StoreError::Code::Injected, QStringLiteral("disk full"), 0 };

// Runs one SQL statement on a store file through a separate connection, as
// another process would.
void executeBehindTheStore(const QString &path, const char *sql)
{
    sqlite3 *db = nullptr;
    // sqlite3_open creates the file when it doesn't exist yet. The guard test depends on that to
    // make another application's database at the store's path.
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char *message = nullptr;
    // sqlite3_exec runs several statements separated by semicolons, which the lazy field test uses
    // to change three tables at once. With no transaction opened here, each statement is committed
    // by the time the call returns.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    QVERIFY2(rc == SQLITE_OK, message);
    sqlite3_close(db);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and takes a slot ending in _data
// as the row source of the slot with the same name before it. The class has no fields: each test
// builds its own container, so no state passes from one to the next.
class PersistenceTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyFieldSurvivesReopening();
    void fetchReturnsOneObjectPerRecord();
    void lazyFieldsAreReadOnFirstAccess();
    void failedSaveKeepsEveryChangePending();
    void uniqueIdCollisionFailsTheWholeSave();
    void rollbackRestoresTheLastSavedState();
    void takeBackUndoesOnlyTheRecordedChanges();
    void deletingAnAppCascadesToItsItems();
    void relationshipInverseFollowsAssignments();
    void writeToDeletedEntryNeverResurrectsIt();
    void fetchSeesUnsavedChanges();
    void fetchLimitCountsUnsavedChanges();
    void sortOrderIsTheSameInStoreAndInMemory_data();
    void sortOrderIsTheSameInStoreAndInMemory();
    void predicatesMatchInStoreAndInMemory_data();
    void predicatesMatchInStoreAndInMemory();
    void badRequestsAndInjectedFetchFailuresReportErrors();
    void nestedUseOfAQueryNeverRestartsTheOuterOne();
    void storeFileIsGuarded_data();
    void storeFileIsGuarded();
    void newStoreUsesWriteAheadLog();
    void invalidDateIsStoredAsAbsent();
    void storeWithoutKeyDigestsIsUpgradedInPlace();
    void storeWithoutFoldedSearchTextIsUpgradedInPlace();
    void foldedSearchTextIsSavedButNotKept();
    void storeOfThePreviousLayoutIsRebuiltKeepingEveryEntry();
    void longTextIsReadOnlyWhenAskedFor();
    void savedDeletionsAreFreedAndHoldersSeeIt();
    void thumbnailBytesAreReleasedWhenNoReaderHoldsThem();
    void unheldObjectsAreReleasedAndReadAgainFresh();
    void objectsWithPendingChangesAreNeverReleased_data();
    void objectsWithPendingChangesAreNeverReleased();
};

// Sets fields of several kinds, closes the store and reads them through a second container. The
// first container is gone by then, so the compared values can only come from the file.
void PersistenceTest::everyFieldSurvivesReopening()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    QUuid id;
    // The 123 milliseconds matter: a store that kept whole seconds would return a different time.
    // The second date differs from this one, so two mixed up date columns would show as well.
    const QDateTime captured = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const QDateTime modified = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);
    {
        auto container = openAt(path);
        QVERIFY(container);
        auto &context = container->mainContext();
        auto *app = new SourceAppInfoEntity(QStringLiteral("org.example.editor"),
            QStringLiteral("Editor"), QByteArray("icon"), captured);
        auto *item = new ClipboardItemEntity(ItemType::file);
        id = item->id();
        item->setTimestamp(captured);
        item->setTextContent(QString("")); // present but empty: not the same as absent
        item->setTextRichContent(QByteArray());
        item->setFilePath(QStringLiteral("/tmp/ä b"));
        item->setFileURLs(QByteArray(R"(["file:\/\/\/tmp\/a"])"));
        // 5,000,000,000 is above 4,294,967,295, the largest unsigned 32-bit value, so a size
        // narrowed anywhere on the way to the file and back would come out wrong.
        item->setFileSizeBytes(Q_INT64_C(5'000'000'000));
        item->setFileModifiedAt(modified);
        // A negative width has to survive as it is. The height is left unset on purpose, and the
        // check after reopening expects its default of 0.
        item->setImageWidth(-1);
        item->setIsBookmarked(true);
        item->setSourceAppInfo(app);
        context.insert(item); // also inserts the app it refers to
        QCOMPARE(app->state(), PersistentModel::State::Inserted);
        QVERIFY(!context.save());
    }
    auto container = openAt(path);
    QVERIFY(container);
    const auto items = fetchAll(container->mainContext());
    QCOMPARE(items.size(), 1);
    ClipboardItemEntity *item = items.first();
    QCOMPARE(item->id(), id);
    QCOMPARE(item->timestamp(), captured);
    QCOMPARE(item->type(), QStringLiteral("file"));
    // QString() and QString("") compare equal, so the point of this check is that the optional
    // holds a value at all. Text saved as absent would come back as std::nullopt and fail.
    QCOMPARE(item->textContent(), std::optional<QString>(QString()));
    QCOMPARE(item->textRichContent(), std::optional<QByteArray>(QByteArray()));
    // Optional fields that were not set come back as std::nullopt and not as empty values, the
    // counterpart of the two checks above.
    QCOMPARE(item->textSubType(), std::nullopt);
    QCOMPARE(item->linkTitle(), std::nullopt);
    QCOMPARE(item->imageThumbnail(), std::nullopt);
    QCOMPARE(item->filePath(), QStringLiteral("/tmp/ä b"));
    QCOMPARE(item->fileURLs(), QByteArray(R"(["file:\/\/\/tmp\/a"])"));
    QCOMPARE(item->fileSizeBytes(), Q_INT64_C(5'000'000'000));
    QCOMPARE(item->fileModifiedAt(), modified);
    QCOMPARE(item->imageWidth(), -1);
    QCOMPARE(item->imageHeight(), 0);
    QVERIFY(item->isBookmarked());
    QVERIFY(item->sourceAppInfo());
    QCOMPARE(item->sourceAppInfo()->bundleIdentifier(), QStringLiteral("org.example.editor"));
    QCOMPARE(item->sourceAppInfo()->appName(), QStringLiteral("Editor"));
    QCOMPARE(item->sourceAppInfo()->iconData(), QByteArray("icon"));
    QCOMPARE(item->sourceAppInfo()->lastUpdated(), captured);
}

// Within one context a record has one object, whichever fetch finds it. Two entries with the same
// text make sure identity follows the record and not the content.
void PersistenceTest::fetchReturnsOneObjectPerRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        auto container = openAt(path);
        addText(container->mainContext(), QStringLiteral("same"));
        addText(container->mainContext(), QStringLiteral("same"));
        QVERIFY(!container->mainContext().save());
    }
    auto container = openAt(path);
    auto &context = container->mainContext();
    const auto first = fetchAll(context);
    // This fetch takes another route to a record that is already loaded: a predicate on the id in
    // place of the full list. It must find the loaded object and not build a second one, or edits
    // made through one pointer would be missing from the other.
    const auto byId = context.fetch(FetchDescriptor<ClipboardItemEntity>(
        Predicate::equal(QStringLiteral("id"), first.at(1)->id())));
    QVERIFY(byId);
    QCOMPARE(byId->size(), 1);
    // Fetched separately, the same record is the same object, with equal identity.
    QCOMPARE(byId->first(), first.at(1));
    QCOMPARE(byId->first()->persistentModelID(), first.at(1)->persistentModelID());
    // Equal identities must also hash equally, or a QHash keyed by them would miss its own
    // entries.
    QCOMPARE(qHash(byId->first()->persistentModelID()), qHash(first.at(1)->persistentModelID()));
    // Equal content, different records.
    QVERIFY(first.at(0) != first.at(1));
    QVERIFY(!(first.at(0)->persistentModelID() == first.at(1)->persistentModelID()));
    // Saving an insertion gives it its lasting identity.
    auto *fresh = addText(context, QStringLiteral("new"));
    // Before the first save there is no record to name, so the identity is temporary. Code that
    // keeps an identity for later has to take it after the save.
    QVERIFY(fresh->persistentModelID().isTemporary());
    QVERIFY(!context.save());
    QVERIFY(!fresh->persistentModelID().isTemporary());
    // The saved insertion is listed through the very object that was inserted, and last, after the
    // two older records.
    QCOMPARE(fetchAll(context).last(), fresh);
}

// Shows when a field is read by changing the file after the fetch: a field read with the row would
// still give the old value, one read on first access gives the new one.
void PersistenceTest::lazyFieldsAreReadOnFirstAccess()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        auto container = openAt(path);
        auto *item = new ClipboardItemEntity(ItemType::image);
        item->setImageThumbnail(QByteArray("old thumbnail"));
        item->setTextRichContent(QByteArray("old rich"));
        item->setImageWidth(10);
        item->setImageHeight(20);
        container->mainContext().insert(item);
        container->mainContext().insert(new SourceAppInfoEntity(QStringLiteral("a"), std::nullopt,
            QByteArray("old icon"), QDateTime::currentDateTimeUtc()));
        QVERIFY(!container->mainContext().save());
    }
    auto container = openAt(path);
    auto &context = container->mainContext();
    // Both fetches come before the file is changed, and no lazy field may be touched in between.
    // Reading one here would load it early and spoil the checks that follow.
    const auto items = fetchAll(context);
    const auto apps = context.fetch(FetchDescriptor<SourceAppInfoEntity>());
    QVERIFY(apps);
    // Change the bytes behind the store: an eager fetch would still show the old ones.
    executeBehindTheStore(path,
        "UPDATE ClipboardItemEntity_payload SET imageThumbnail = x'6e6577', textRichContent = NULL;"
        "UPDATE SourceAppInfoEntity_payload SET iconData = x'6e6577';"
        "UPDATE ClipboardItemEntity SET imageWidth = 11, imageHeight = 21;");
    QCOMPARE(items.first()->imageThumbnail(), QByteArray("new"));
    // The update set this column to NULL, so the first read finds it absent even though the entry
    // was saved with rich text.
    QCOMPARE(items.first()->textRichContent(), std::nullopt);
    QCOMPARE(apps->first()->iconData(), QByteArray("new"));
    // Small fields that lists never show are read on first access too, together.
    QCOMPARE(items.first()->imageWidth(), 11);
    // Reading the width just now loaded the height with it, as 21. The file now says 22, yet the
    // next read still gives 21, which proves that one access filled both fields.
    executeBehindTheStore(path, "UPDATE ClipboardItemEntity SET imageHeight = 22;");
    QCOMPARE(items.first()->imageHeight(), 21);
    // The pending value hides the one read before. Rolling back has to give the value the store
    // now holds, not the pending one and not the one the entry was first saved with.
    items.first()->setImageThumbnail(QByteArray("pending"));
    context.rollback();
    QCOMPARE(items.first()->imageThumbnail(), QByteArray("new"));

    // A lazy field written before it was ever read, then rolled back, is
    // unread again: the next read goes to the store.
    auto reopened = openAt(path);
    // A new container is needed here, because in the first one the thumbnail has already been
    // read. In this one it is written without ever being read, so there is no earlier value in
    // memory to go back to.
    auto *item = fetchAll(reopened->mainContext()).first();
    item->setImageThumbnail(QByteArray("pending"));
    // The rollback comes before the file is changed again. If it had fetched or made up a value at
    // this point, the later bytes would not be seen.
    reopened->mainContext().rollback();
    executeBehindTheStore(
        path, "UPDATE ClipboardItemEntity_payload SET imageThumbnail = x'6c61746572';");
    QCOMPARE(item->imageThumbnail(), QByteArray("later"));
}

// Puts an insertion, an edit and a deletion into one save that fails, then checks three views: the
// context still shows the changes, the file has none of them, and the next save writes them all.
void PersistenceTest::failedSaveKeepsEveryChangePending()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        auto container = openAt(path);
        auto &context = container->mainContext();
        auto *kept = addText(context, QStringLiteral("kept"));
        auto *doomed = addText(context, QStringLiteral("doomed"));
        QVERIFY(!context.save());

        addText(context, QStringLiteral("inserted"));
        kept->setIsBookmarked(true);
        context.remove(doomed);
        // Arms a single failure for the next save. The save after that goes through without any
        // reset, which the second half of the test relies on.
        context.failNextForTesting(ModelContext::Operation::Save, kDiskFull);
        const auto error = context.save();
        QVERIFY(error);
        QCOMPARE(error->localizedDescription(), QStringLiteral("disk full"));
        // Nothing reached the file, and the context still shows the changes.
        QVERIFY(context.hasChanges());
        // The fetch merges pending changes: "doomed" is missing because its deletion is pending,
        // and "inserted" is listed although no row for it exists.
        QCOMPARE(texts(fetchAll(context)),
            (QStringList { QStringLiteral("kept"), QStringLiteral("inserted") }));
        QVERIFY(kept->isBookmarked());
        {
            // A second container on the same file sees only what was committed, so it lists
            // "doomed" and not "inserted". It is closed again before the next save.
            auto other = openAt(path);
            QCOMPARE(texts(fetchAll(other->mainContext())),
                (QStringList { QStringLiteral("kept"), QStringLiteral("doomed") }));
        }
        // The next successful save stores all of it.
        QVERIFY(!context.save());
        QVERIFY(!context.hasChanges());
        // The pointer can still be read after the saved deletion because removed objects are freed
        // later, by the event loop, and control has not returned to it in this test.
        QCOMPARE(doomed->state(), PersistentModel::State::Removed);
    }
    auto container = openAt(path);
    const auto items = fetchAll(container->mainContext());
    QCOMPARE(texts(items), (QStringList { QStringLiteral("kept"), QStringLiteral("inserted") }));
    QVERIFY(items.first()->isBookmarked());
}

// Save is all or nothing for real SQL errors too, not just for injected ones: a valid insertion
// next to a clashing one must stay pending and go through once the clash is gone.
void PersistenceTest::uniqueIdCollisionFailsTheWholeSave()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    auto *first = addText(context, QStringLiteral("a"));
    QVERIFY(!context.save());
    auto *other = addText(context, QStringLiteral("b"));
    auto *clash = addText(context, QStringLiteral("c"));
    // Gives the new entry the id of a record already stored. Nothing objects at this point; the
    // clash comes out in the save.
    clash->setId(first->id());
    const auto error = context.save();
    QVERIFY(error);
    QCOMPARE(error->code, StoreError::Code::SqlFailed);
    // "b" has nothing wrong with it, but its state must not claim to be stored when the save as a
    // whole failed.
    QCOMPARE(other->state(), PersistentModel::State::Inserted);
    // Removing an entry that was never stored just drops the pending insertion, so the next save
    // has no clash left and stores "b".
    context.remove(clash);
    QVERIFY(!context.save());
    QCOMPARE(other->state(), PersistentModel::State::Stored);
}

// Mixes an insertion, repeated edits and a deletion, then checks that rollback restores values and
// states, tells listeners about it, and leaves nothing for a later save to write.
void PersistenceTest::rollbackRestoresTheLastSavedState()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    auto *changed = addText(context, QStringLiteral("original"));
    auto *deleted = addText(context, QStringLiteral("deleted"));
    QVERIFY(!context.save());

    auto *inserted = addText(context, QStringLiteral("inserted"));
    changed->setTextContent(QStringLiteral("edited"));
    // The second edit must not replace the remembered value: rollback has to return "original" and
    // not "edited", the value just before the last write.
    changed->setTextContent(QStringLiteral("edited twice"));
    changed->setIsBookmarked(true);
    context.remove(deleted);
    QVERIFY(deleted->isDeleted());

    // The spies are set up after the edits and the deletion, so they count only what rollback
    // itself emits.
    QSignalSpy textSpy(changed, &ClipboardItemEntity::textContentChanged);
    QSignalSpy bookmarkSpy(changed, &ClipboardItemEntity::isBookmarkedChanged);
    QSignalSpy removedSpy(&context, &ModelContext::objectRemoved);
    QSignalSpy insertedSpy(&context, &ModelContext::objectInserted);
    context.rollback();

    QCOMPARE(changed->textContent(), QStringLiteral("original"));
    QVERIFY(!changed->isBookmarked());
    // Two edits to the text still give one signal, because rollback goes straight back to the
    // saved value and doesn't step through the values in between.
    QCOMPARE(textSpy.size(), 1);
    QCOMPARE(bookmarkSpy.size(), 1);
    // An insertion that is rolled back leaves the context but not memory at once, so its state can
    // still be read here.
    QCOMPARE(inserted->state(), PersistentModel::State::Unmanaged);
    QCOMPARE(deleted->state(), PersistentModel::State::Stored);
    // To listeners, taking back the insertion is a removal and undoing the deletion is an
    // insertion. A view that follows these two signals stays right through a rollback.
    QCOMPARE(removedSpy.size(), 1);
    QCOMPARE(insertedSpy.size(), 1);
    QVERIFY(!context.hasChanges());
    QCOMPARE(texts(fetchAll(context)),
        (QStringList { QStringLiteral("original"), QStringLiteral("deleted") }));
    // Nothing left to write.
    QVERIFY(!context.save());
    QCOMPARE(texts(fetchAll(context)),
        (QStringList { QStringLiteral("original"), QStringLiteral("deleted") }));
}

// A piece of work takes back its own insertions and deletions only: other
// pending changes stay, and an inserted record another pending entry still
// refers to stays with it.
void PersistenceTest::takeBackUndoesOnlyTheRecordedChanges()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    // Saved first, so that undoing its deletion brings it back as Stored. The entries below are
    // not saved and go back to Inserted.
    auto *deleted = addText(context, QStringLiteral("deleted"));
    QVERIFY(!context.save());
    auto *pendingBefore = addText(context, QStringLiteral("pending before"));
    auto *droppedAgain = addText(context, QStringLiteral("dropped again"));

    SourceAppInfoEntity *shared = nullptr;
    SourceAppInfoEntity *ownApp = nullptr;
    ClipboardItemEntity *inserted = nullptr;
    // The function runs at once, inside the call, and what it inserts and deletes is noted in the
    // returned record. The pointers are declared outside so they can be checked afterwards.
    const ModelContext::ChangeRecord record = context.recordChanges([&] {
        shared = new SourceAppInfoEntity(QStringLiteral("shared"), QStringLiteral("S"),
            std::nullopt, QDateTime::currentDateTimeUtc());
        ownApp = new SourceAppInfoEntity(QStringLiteral("own"), QStringLiteral("O"), std::nullopt,
            QDateTime::currentDateTimeUtc());
        inserted = addText(context, QStringLiteral("inserted"));
        // Only the recorded entry uses ownApp, so nothing outside the record needs it and it goes
        // when that entry goes. The other application gets a user from outside further down.
        inserted->setSourceAppInfo(ownApp);
        context.insert(shared);
        context.remove(deleted);
        // This entry was pending before the recording began. The record covers its removal but not
        // its insertion, so taking back returns it to Inserted.
        context.remove(droppedAgain);
    });
    QVERIFY(!record.isEmpty());
    // Work outside the record comes to need one of its insertions.
    auto *pendingAfter = addText(context, QStringLiteral("pending after"));
    // From here on a pending entry outside the record depends on a recorded insertion. Taking back
    // "shared" regardless would leave this entry pointing at a record that is not in the store.
    pendingAfter->setSourceAppInfo(shared);

    context.takeBack(record);
    QCOMPARE(inserted->state(), PersistentModel::State::Unmanaged);
    QCOMPARE(ownApp->state(), PersistentModel::State::Unmanaged);
    QCOMPARE(shared->state(), PersistentModel::State::Inserted);
    QCOMPARE(deleted->state(), PersistentModel::State::Stored);
    QCOMPARE(droppedAgain->state(), PersistentModel::State::Inserted);
    QCOMPARE(pendingBefore->state(), PersistentModel::State::Inserted);
    QVERIFY(!context.save());
    QStringList stored = texts(fetchAll(context));
    // Sorted because the test is about which entries are left; the order in which the store lists
    // them doesn't matter here.
    stored.sort();
    QCOMPARE(stored,
        (QStringList { QStringLiteral("deleted"), QStringLiteral("dropped again"),
            QStringLiteral("pending after"), QStringLiteral("pending before") }));
    QCOMPARE(pendingAfter->sourceAppInfo(), shared);
    // One application is left, the shared one. A count of two would mean that ownApp had been
    // written even though its insertion was taken back.
    QCOMPARE(context.fetchCount(FetchDescriptor<SourceAppInfoEntity>()).value(), 1);
}

// Covers a saved entry, a pending one and one without this application. The cascade takes effect
// in the context as soon as remove() is called, before any save.
void PersistenceTest::deletingAnAppCascadesToItsItems()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    auto *app = new SourceAppInfoEntity(
        QStringLiteral("a"), QStringLiteral("A"), std::nullopt, QDateTime::currentDateTimeUtc());
    context.insert(app);
    auto *saved = addText(context, QStringLiteral("saved"));
    saved->setSourceAppInfo(app);
    auto *other = addText(context, QStringLiteral("other app"));
    QVERIFY(!context.save());
    auto *pending = addText(context, QStringLiteral("pending"));
    pending->setSourceAppInfo(app);

    context.remove(app);
    QVERIFY(saved->isDeleted());
    // The pending entry has no row to delete, so the cascade ends it as Unmanaged, while the saved
    // one is marked deleted and waits for the save.
    QCOMPARE(pending->state(), PersistentModel::State::Unmanaged);
    QVERIFY(!other->isDeleted());
    QVERIFY(!context.save());
    QCOMPARE(texts(fetchAll(context)), QStringList { QStringLiteral("other app") });
    QCOMPARE(context.fetchCount(FetchDescriptor<SourceAppInfoEntity>()).value(), 0);
}

// The relationship can be set from either side, by an entry's application or by an application's
// list of entries, and the other side must follow without a save or a fetch.
void PersistenceTest::relationshipInverseFollowsAssignments()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    auto *a = new SourceAppInfoEntity(
        QStringLiteral("a"), std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    auto *b = new SourceAppInfoEntity(
        QStringLiteral("b"), std::nullopt, std::nullopt, QDateTime::currentDateTimeUtc());
    context.insert(a);
    context.insert(b);
    auto *item = addText(context, QStringLiteral("x"));
    QSignalSpy aItems(a, &SourceAppInfoEntity::itemsChanged);
    QSignalSpy bItems(b, &SourceAppInfoEntity::itemsChanged);

    item->setSourceAppInfo(a);
    QCOMPARE(a->items(), QList<ClipboardItemEntity *> { item });
    item->setSourceAppInfo(b);
    QVERIFY(a->items().isEmpty());
    QCOMPARE(b->items(), QList<ClipboardItemEntity *> { item });
    // Application "a" is told twice: when it gains the entry and when it loses it to "b". Missing
    // the second signal would leave the entry in a view of "a".
    QCOMPARE(aItems.size(), 2);
    QVERIFY(!context.save());

    // Deleting the entry takes it out of items and leaves the record.
    context.remove(item);
    QVERIFY(b->items().isEmpty());
    QVERIFY(!context.save());
    QVERIFY(!b->isDeleted());
    // One signal for gaining the entry and one for losing it through the deletion. The saves in
    // between add none.
    QCOMPARE(bItems.size(), 2);

    auto *c1 = addText(context, QStringLiteral("c1"));
    auto *c2 = addText(context, QStringLiteral("c2"));
    a->setItems({ c1, c2 });
    QCOMPARE(c2->sourceAppInfo(), a);
    // setItems() replaces the whole list. An entry left out loses its application but stays in the
    // context, so c1 ends with none and c2 is unaffected.
    a->setItems({ c2 });
    QCOMPARE(c1->sourceAppInfo(), nullptr);
    QCOMPARE(a->items(), QList<ClipboardItemEntity *> { c2 });
}

// Something that still holds a pointer may write to an entry after the user deleted it. The write
// may change the object in memory but must not bring the record back, whether the deletion is
// already saved or still pending.
void PersistenceTest::writeToDeletedEntryNeverResurrectsIt()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    auto container = openAt(path);
    auto &context = container->mainContext();
    auto *link = new ClipboardItemEntity(ItemType::link);
    link->setTextContent(QStringLiteral("https://example.org"));
    context.insert(link);
    QVERIFY(!context.save());
    context.remove(link);
    QVERIFY(!context.save());

    // Page metadata arriving late, then an unrelated save.
    link->setLinkTitle(QStringLiteral("Example"));
    // Inserting an object whose deletion was saved has no effect on the store. Without this rule,
    // late work that ends with an insert would restore a deleted entry.
    context.insert(link);
    addText(context, QStringLiteral("later"));
    QVERIFY(!context.save());
    // The value is kept on the object, so the late writer can read back what it wrote, while the
    // fetch below shows that no record came of it.
    QCOMPARE(link->linkTitle(), QStringLiteral("Example"));
    QCOMPARE(texts(fetchAll(context)), QStringList { QStringLiteral("later") });
    auto other = openAt(path);
    QCOMPARE(texts(fetchAll(other->mainContext())), QStringList { QStringLiteral("later") });

    // The same while the deletion is still pending.
    auto *pending = fetchAll(context).first();
    // The edit comes after the deletion and before the save. The save has to delete the row and
    // not treat the edit as a reason to keep it.
    context.remove(pending);
    pending->setIsBookmarked(true);
    QVERIFY(!context.save());
    QVERIFY(fetchAll(context).isEmpty());
}

// A fetch combines stored rows with pending insertions, edits and deletions. Saved ages are 300,
// 200 and 100 seconds, and all later changes stay unsaved.
void PersistenceTest::fetchSeesUnsavedChanges()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    auto *oldest = addText(context, QStringLiteral("oldest"), 300);
    auto *middle = addText(context, QStringLiteral("middle"), 200);
    auto *deleted = addText(context, QStringLiteral("deleted"), 100);
    QVERIFY(!context.save());

    addText(context, QStringLiteral("newest"), 0);
    addText(context, QStringLiteral("ancient"), 1000);
    context.remove(deleted);
    // With an age of 50 seconds the entry now belongs between "newest" at 0 and "middle" at 200.
    // The stored row still says 300, so sorting by rows alone would put it after "middle".
    oldest->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-50)); // moves along the order
    const QList<SortDescriptor> newestFirst { { QStringLiteral("timestamp"),
        Qt::DescendingOrder } };
    QCOMPARE(texts(fetchAll(context, newestFirst)),
        (QStringList { QStringLiteral("newest"), QStringLiteral("oldest"), QStringLiteral("middle"),
            QStringLiteral("ancient") }));

    // A predicate is judged on current values, not on the stored row.
    middle->setIsBookmarked(true);
    // The row of "middle" still says not bookmarked, so SQL alone would find nothing. The match
    // has to come from the object's unsaved value.
    const auto bookmarked = context.fetch(
        FetchDescriptor<ClipboardItemEntity>(Predicate::isTrue(QStringLiteral("isBookmarked"))));
    QCOMPARE(texts(*bookmarked), QStringList { QStringLiteral("middle") });
    const auto notBookmarked = context.fetchCount(
        FetchDescriptor<ClipboardItemEntity>(!Predicate::isTrue(QStringLiteral("isBookmarked"))));
    // Of five entries one is deleted and one is bookmarked, which leaves three. fetchCount has to
    // apply pending changes just as fetch does.
    QCOMPARE(notBookmarked.value(), 3);
}

// Entry i is 100 - i seconds old, so newest first gives 4, 3, 2, 1, 0. Pending changes then push
// the first two out of the top, and a limit of 2 must still return two entries.
void PersistenceTest::fetchLimitCountsUnsavedChanges()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    for (int i = 0; i < 5; ++i)
        addText(context, QString::number(i), 100 - i);
    QVERIFY(!context.save());
    const QList<SortDescriptor> newestFirst { { QStringLiteral("timestamp"),
        Qt::DescendingOrder } };
    // The two newest stored rows drop out in memory; the limit still fills.
    auto all = fetchAll(context, newestFirst);
    context.remove(all.at(0));
    // With "4" removed and "3" moved to 1000 seconds ago, the right answer is "2", "1". Reading
    // only two rows from the store and then applying the changes would leave the result short.
    all.at(1)->setTimestamp(QDateTime::currentDateTimeUtc().addSecs(-1000));
    FetchDescriptor<ClipboardItemEntity> request(std::nullopt, newestFirst, 2);
    QCOMPARE(
        texts(*context.fetch(request)), (QStringList { QStringLiteral("2"), QStringLiteral("1") }));
    // A limit of zero means no entries at all; it is not taken as having no limit.
    request.fetchLimit = 0;
    QVERIFY(context.fetch(request)->isEmpty());
}

// A fetch with a limit is sorted by SQLite, one without in memory; both must
// agree, equal timestamps included (the history lists rely on a stable order).
void PersistenceTest::sortOrderIsTheSameInStoreAndInMemory_data()
{
    // The rows move the oldest and newest entries around a, b and c, which share one timestamp.
    // Ties must come out the same on both paths wherever their neighbours were inserted.
    QTest::addColumn<QStringList>("insertionOrder");
    QTest::newRow("mixed") << QStringList { "a", "b", "c", "older", "newest" };
    QTest::newRow("newest first") << QStringList { "newest", "a", "b", "c", "older" };
    QTest::newRow("oldest first") << QStringList { "older", "a", "b", "c", "newest" };
}

void PersistenceTest::sortOrderIsTheSameInStoreAndInMemory()
{
    QFETCH(QStringList, insertionOrder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    // Taken once and used for all entries. Reading the clock for each one could give a, b and c
    // different times, and there would be no tie left to test.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    {
        auto stored = openAt(path);
        auto &context = stored->mainContext();
        for (const QString &text : insertionOrder) {
            const qint64 age = text == QLatin1String("older") ? 100
                : text == QLatin1String("newest")             ? 0
                                                              : 50;
            addText(context, text)->setTimestamp(now.addSecs(-age)); // a, b and c share one time
        }
        QVERIFY(!context.save());
    }
    for (const Qt::SortOrder order : { Qt::DescendingOrder, Qt::AscendingOrder }) {
        const QList<SortDescriptor> sort { { QStringLiteral("timestamp"), order } };
        // Each path gets a container of its own, so neither can profit from objects or an order
        // the other has already loaded.
        auto sortedInMemory = openAt(path);
        const QStringList all = texts(fetchAll(sortedInMemory->mainContext(), sort));
        auto sortedByStore = openAt(path);
        // The limit equals the number of entries: it selects the path sorted by SQLite without
        // cutting anything off, so the two lists can be compared whole.
        const FetchDescriptor<ClipboardItemEntity> limited(std::nullopt, sort, 5);
        QCOMPARE(texts(*sortedByStore->mainContext().fetch(limited)), all);
        QCOMPARE(all.size(), 5);
        // Two lists that agree could both be wrong, so one position is fixed as well: "newest"
        // comes first when descending and at index 4 when ascending.
        QCOMPARE(all.at(order == Qt::DescendingOrder ? 0 : 4), QStringLiteral("newest"));
    }
}

// Each row pairs a predicate with the texts it must match, in insertion order. The data are the
// four entries built by the test below, and the cut-off here must stay the same as the one used
// there.
void PersistenceTest::predicatesMatchInStoreAndInMemory_data()
{
    QTest::addColumn<Predicate>("predicate");
    QTest::addColumn<QStringList>("expected");
    const QDateTime cutoff = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    const QString ts = QStringLiteral("timestamp"), text = QStringLiteral("textContent");
    // less() is strict. "old" lies 1 ms before the cut-off and matches, the entry exactly at the
    // cut-off does not, and "old bookmarked" is early enough but excluded by its bookmark.
    QTest::newRow("expired and not bookmarked, cut-off itself kept")
        << (Predicate::less(ts, cutoff) && !Predicate::isTrue(QStringLiteral("isBookmarked")))
        << QStringList { QStringLiteral("old") };
    QTest::newRow("duplicate candidates of a type")
        << (Predicate::equal(QStringLiteral("type"), QStringLiteral("text"))
               && Predicate::isNotNull(text))
        << QStringList { QStringLiteral("old"), QStringLiteral("old bookmarked"),
               QStringLiteral("at cut-off") };
    // This follows SQL, where comparing NULL with a value is not true. The link entry has no text
    // and is therefore missing from the result.
    QTest::newRow("!= never matches an absent value")
        << Predicate::notEqual(text, QStringLiteral("old"))
        << QStringList { QStringLiteral("old bookmarked"), QStringLiteral("at cut-off") };
    // Plain SQL would leave the absent value out here as well, since NOT NULL is still NULL.
    // Negation is expected to turn "no match" into "match", so the link entry is listed, and the
    // in-memory check has to agree.
    QTest::newRow("negated comparison does match an absent value")
        << !Predicate::equal(text, QStringLiteral("old"))
        << QStringList { QStringLiteral("old bookmarked"), QStringLiteral("at cut-off"),
               QStringLiteral("<none>") };
    // An empty QVariant stands for the absent value, and equality with it finds the entries whose
    // field is not set.
    QTest::newRow("equal to absent")
        << Predicate::equal(text, QVariant()) << QStringList { QStringLiteral("<none>") };
    QTest::newRow("or") << (Predicate::equal(text, QStringLiteral("old"))
        || Predicate::equal(QStringLiteral("type"), QStringLiteral("link")))
                        << QStringList { QStringLiteral("old"), QStringLiteral("<none>") };
    // The value must reach SQLite as data. Pasted into the statement's text, the quotes would end
    // the string and the rest would be read as a condition that matches every row.
    QTest::newRow("text with quotes is data")
        << Predicate::equal(text, QStringLiteral("x' OR '1'='1")) << QStringList {};
}

void PersistenceTest::predicatesMatchInStoreAndInMemory()
{
    QFETCH(Predicate, predicate);
    QFETCH(QStringList, expected);
    // Builds the same four entries in both containers. Only the save that follows for one of them
    // decides whether SQL or the in-memory check judges the predicate.
    auto build = [](ModelContext &context) {
        const QDateTime cutoff = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
        addText(context, QStringLiteral("old"))->setTimestamp(cutoff.addMSecs(-1));
        auto *bookmarked = addText(context, QStringLiteral("old bookmarked"));
        bookmarked->setTimestamp(cutoff.addSecs(-10));
        bookmarked->setIsBookmarked(true);
        addText(context, QStringLiteral("at cut-off"))->setTimestamp(cutoff);
        auto *link = new ClipboardItemEntity(ItemType::link); // no text content
        link->setTimestamp(cutoff.addSecs(10));
        context.insert(link);
    };
    // Stored rows are judged by SQL, pending ones in memory: both must agree.
    auto stored = inMemory();
    build(stored->mainContext());
    QVERIFY(!stored->mainContext().save());
    auto pending = inMemory();
    build(pending->mainContext());
    for (auto *container : { stored.get(), pending.get() }) {
        const auto result
            = container->mainContext().fetch(FetchDescriptor<ClipboardItemEntity>(predicate));
        // The error is read only when the fetch failed, since a successful result has none to
        // give.
        QVERIFY2(result, qPrintable(result ? QString() : result.error().description()));
        QCOMPARE(texts(*result), expected);
    }
}

// Covers three kinds of failure: requests that don't fit the schema, a failure armed for one
// operation, and a failure hook that stays in place until it is cleared.
void PersistenceTest::badRequestsAndInjectedFetchFailuresReportErrors()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    addText(context, QStringLiteral("x"));
    const auto unknownField = context.fetch(
        FetchDescriptor<ClipboardItemEntity>(Predicate::equal(QStringLiteral("nope"), 1)));
    QVERIFY(!unknownField);
    QCOMPARE(unknownField.error().code, StoreError::Code::InvalidRequest);
    // The field exists but holds a date, and the value is text. That is reported as an invalid
    // request; a quiet empty result would look as if nothing matched.
    const auto wrongType = context.fetch(FetchDescriptor<ClipboardItemEntity>(
        Predicate::equal(QStringLiteral("timestamp"), QStringLiteral("yesterday"))));
    QVERIFY(!wrongType);
    QCOMPARE(wrongType.error().code, StoreError::Code::InvalidRequest);

    context.failNextForTesting(ModelContext::Operation::Fetch, kDiskFull);
    const auto failed = context.fetch(FetchDescriptor<ClipboardItemEntity>());
    QVERIFY(!failed);
    QCOMPARE(failed.error().message, QStringLiteral("disk full"));
    QCOMPARE(context.fetch(FetchDescriptor<ClipboardItemEntity>())->size(), 1); // only the next one

    int saves = 0;
    // Unlike the one-time failure above, this function is asked on each operation and decides by
    // its kind. Returning std::nullopt lets the operation go ahead.
    context.setFailureInjectorForTesting(
        [&saves](ModelContext::Operation op) -> std::optional<StoreError> {
            if (op != ModelContext::Operation::Save)
                return std::nullopt;
            ++saves;
            return kDiskFull;
        });
    // save() returns the error, so a plain QVERIFY on it means that the save failed. Failing twice
    // in a row shows that the hook is not used up.
    QVERIFY(context.save());
    QVERIFY(context.save());
    QCOMPARE(saves, 2);
    context.setFailureInjectorForTesting({});
    // With the hook cleared, the entry pending since the start of the test can finally be saved;
    // the two failed attempts did no lasting harm.
    QVERIFY(!context.save());
}

// A query run again while an earlier run of it is still stepping (a nested
// use) gets a statement of its own: the outer run goes on where it was. A
// statement that fails to prepare names what was prepared.
void PersistenceTest::nestedUseOfAQueryNeverRestartsTheOuterOne()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    for (int i = 0; i < 3; ++i)
        addText(context, QStringLiteral("entry %1").arg(i), 10 - i);
    QVERIFY(!context.save());
    SqliteDatabase &db = context.database();
    // Ordering by pk makes the rows predictable: the entries come in the order of their record
    // keys, "entry 0" first, whatever their timestamps.
    const QString sql
        = QStringLiteral("SELECT \"textContent\" FROM ClipboardItemEntity ORDER BY pk");
    auto outer = db.prepare(sql);
    QVERIFY(outer);
    // The first dereference unwraps the result of step(), which may hold an error; the value
    // inside says whether there is a row.
    QVERIFY(*(*outer)->step());
    QCOMPARE((*outer)->columnText(0), QStringLiteral("entry 0"));
    auto inner = db.prepare(sql);
    QVERIFY(inner);
    // The outer statement stands on its first row. Handing the same one out again would make both
    // loops share a single position, and the inner run would move or restart the outer one.
    QVERIFY(*inner != *outer);
    QStringList innerTexts;
    while (*(*inner)->step())
        innerTexts.append((*inner)->columnText(0));
    (*inner)->reset();
    QCOMPARE(innerTexts.size(), 3);
    // The inner run has read all three rows in the meantime, yet the outer run goes on with its
    // second row.
    QVERIFY(*(*outer)->step());
    QCOMPARE((*outer)->columnText(0), QStringLiteral("entry 1"));
    (*outer)->reset();
    // Both done: the text's statement is handed out again, not a third.
    auto again = db.prepare(sql);
    // After both were reset, either may be reused. Resetting is what makes a statement available
    // again, so code that prepares one has to reset it when it is done.
    QVERIFY(*again == *outer || *again == *inner);
    (*again)->reset();

    auto broken = db.prepare(QStringLiteral("SELECT nothing FROM nowhere"));
    QVERIFY(!broken);
    QVERIFY2(
        broken.error().message.contains(QStringLiteral("preparing “SELECT nothing FROM nowhere”")),
        qPrintable(broken.error().message));
}

// A row gives either raw bytes for the file or SQL to run on it. SQL that starts with CREATE
// builds a foreign database from nothing; other SQL alters a real store. The expected code is a
// StoreError code, or -1 when opening must succeed.
void PersistenceTest::storeFileIsGuarded_data()
{
    QTest::addColumn<QByteArray>("setupSql");
    QTest::addColumn<QByteArray>("rawBytes");
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("not a database")
        << QByteArray() << QByteArray(4096, 'x') << int(StoreError::Code::NotAStore);
    QTest::newRow("another application's database")
        << QByteArray("CREATE TABLE notes(body TEXT);") << QByteArray()
        << int(StoreError::Code::NotAStore);
    QTest::newRow("another schema version")
        << QByteArray("UPDATE store_metadata SET value = '2.0.0' WHERE key = 'schemaVersion';")
        << QByteArray() << int(StoreError::Code::IncompatibleSchema);
    QTest::newRow("another layout") << QByteArray(
        "UPDATE store_metadata SET value = 'CREATE TABLE x' WHERE key = 'schemaLayout';")
                                    << QByteArray() << int(StoreError::Code::IncompatibleSchema);
    // QByteArray("") is empty but not null, unlike QByteArray(). The test tells the two apart with
    // isNull(), so this row really writes a file of zero bytes.
    QTest::newRow("empty file becomes a store") << QByteArray() << QByteArray("") << -1;
}

void PersistenceTest::storeFileIsGuarded()
{
    QFETCH(QByteArray, setupSql);
    QFETCH(QByteArray, rawBytes);
    QFETCH(int, expectedCode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    if (!rawBytes.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(rawBytes);
    } else if (setupSql.startsWith("CREATE")) {
        executeBehindTheStore(path, setupSql.constData());
    } else {
        {
            auto container = openAt(path);
            // Gives the store something to lose. The container's scope ends before the SQL runs,
            // so the file is altered while no container has it open.
            addText(container->mainContext(), QStringLiteral("keep me"));
            QVERIFY(!container->mainContext().save());
        }
        executeBehindTheStore(path, setupSql.constData());
    }
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Read before the attempt to open, so that it can be compared byte for byte afterwards. Even a
    // small change to a file that is then refused would show.
    const QByteArray before = original.readAll();
    original.close();

    auto result = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
    if (expectedCode < 0) {
        QVERIFY(result);
        return;
    }
    QVERIFY(!result);
    QCOMPARE(int(result.error().code), expectedCode);
    QVERIFY(!result.error().description().isEmpty());
    // Never a silent reset: the file is left as it was.
    QVERIFY(original.open(QIODevice::ReadOnly));
    QCOMPARE(original.readAll(), before);
}

// Checks the journal mode through its side files. SQLite normally removes them when the last
// connection closes, so the container must still be open when they are looked for.
void PersistenceTest::newStoreUsesWriteAheadLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    auto container = openAt(path);
    addText(container->mainContext(), QStringLiteral("x"));
    QVERIFY(!container->mainContext().save());
    QVERIFY(QFile::exists(path + QStringLiteral("-wal")));
    QVERIFY(QFile::exists(path + QStringLiteral("-shm")));
}

// A date that cannot be stored (a broken link's modification time, say)
// must not make this and every later save of the context fail.
void PersistenceTest::invalidDateIsStoredAsAbsent()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    auto container = openAt(path);
    auto &context = container->mainContext();
    auto *file = new ClipboardItemEntity(ItemType::file);
    file->setFilePath(QStringLiteral("/tmp/broken-link"));
    file->setFileModifiedAt(QDateTime());
    // The setter itself turns an invalid date into an absent one, so the object already shows
    // before any save what the file will hold.
    QCOMPARE(file->fileModifiedAt(), std::nullopt);
    // A new entry already has a timestamp. As that field can't be absent, an invalid value is
    // ignored and this one must still be there after reopening.
    const QDateTime timestamp = file->timestamp();
    file->setTimestamp(QDateTime()); // a required date keeps its value
    QCOMPARE(file->timestamp(), timestamp);
    context.insert(file);
    QCOMPARE(context.save(), std::nullopt);

    // A stored date overwritten with an invalid one becomes absent too.
    file->setFileModifiedAt(QDateTime::currentDateTimeUtc());
    QCOMPARE(context.save(), std::nullopt);
    // 30 February doesn't exist, so this QDateTime is invalid without being null. It has to be
    // handled like the empty date above.
    file->setFileModifiedAt(QDateTime(QDate(2024, 2, 30), QTime(10, 0)));
    // Another change in the same save. If the bad date made the save fail, this entry would be
    // stuck with it.
    addText(context, QStringLiteral("later"));
    QCOMPARE(context.save(), std::nullopt);

    auto other = openAt(path);
    const auto stored = other->mainContext().fetch(FetchDescriptor<ClipboardItemEntity>(
        Predicate::equal(QStringLiteral("type"), QStringLiteral("file"))));
    QCOMPARE(stored->size(), 1);
    QCOMPARE(stored->first()->fileModifiedAt(), std::nullopt);
    QCOMPARE(stored->first()->timestamp(), timestamp);
}

// A store written before the key digest existed keeps every entry; the
// digests of its entries are computed when it is opened, so a new copy of
// an old text replaces it.
void PersistenceTest::storeWithoutKeyDigestsIsUpgradedInPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    {
        // The first released layout: no digest column, no index.
        EarlierSchema first = historySchemaAtLayout(1);
        // Creates the file with the old schema, so what is opened later is a store in the earlier
        // layout and not a current one with a column taken away.
        auto written = ModelContainer::create(schemaOf(first), ModelConfiguration::atPath(path));
        QVERIFY(written);
        auto &container = *written;
        // The accented letter is a single code point here. The lookup after the upgrade spells it
        // as "e" followed by U+0301, a combining accent.
        addText(container->mainContext(), QStringLiteral("caf\u00E9"), 60);
        addText(container->mainContext(), QStringLiteral("other"), 30);
        QVERIFY(!container->mainContext().save());
    }

    auto upgraded = openAt(path);
    QVERIFY(upgraded);
    auto &context = upgraded->mainContext();
    // Ages of 60 and 30 seconds put the accented text first when sorted by ascending timestamp.
    // Both entries have to survive the upgrade.
    QCOMPARE(texts(fetchAll(context, { { QStringLiteral("timestamp") } })),
        (QStringList { QStringLiteral("caf\u00E9"), QStringLiteral("other") }));
    const QString column = ClipboardItemEntity::duplicateKeyDigestColumn();
    // The entry is found by a digest computed from the other spelling of the same text. This shows
    // that the upgrade filled in the column, and that both spellings give one key.
    const auto byDigest = context.fetch(FetchDescriptor<ClipboardItemEntity>(
        Predicate::equal(column, duplicateKeyDigest(QStringLiteral("cafe\u0301")))));
    QVERIFY(byDigest);
    QCOMPARE(texts(*byDigest), QStringList { QStringLiteral("caf\u00E9") });
    upgraded.reset();
    // Opening it again finds the new layout and changes nothing.
    QVERIFY(openAt(path));
}

// Every entry's folded search text as the store keeps it, by id.
static QHash<QUuid, QVariant> storedFoldedTexts(ModelContext &context)
{
    // The folded text is a derived column and not a field of the entry, so it is read with SQL. If
    // the statement can't be prepared the result is empty, which the callers' comparisons then
    // catch.
    QHash<QUuid, QVariant> result;
    auto statement
        = context.database().prepare(QStringLiteral("SELECT id, \"%1\" FROM ClipboardItemEntity")
                                         .arg(ClipboardItemEntity::foldedSearchTextColumn()));
    if (!statement)
        return result;
    // The loop condition is false when step() fails, and the check inside ends it when no row is
    // left. A stored NULL becomes an empty QVariant, so it stays distinct from an empty text.
    while (auto row = (*statement)->step()) {
        if (!*row)
            break;
        result.insert(QUuid::fromRfc4122((*statement)->columnBlobView(0)),
            (*statement)->isNull(1) ? QVariant() : QVariant((*statement)->columnBlob(1)));
    }
    (*statement)->reset();
    return result;
}

// A store as this version wrote it before the folded search text was kept
// (its layout has the key digest but not that column), with entries of every
// type, long and wide texts among them: opening it adds the column filled
// for every entry, and keeps every entry and its digest.
void PersistenceTest::storeWithoutFoldedSearchTextIsUpgradedInPlace()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    // The layout with the key digest and without the folded text.
    EarlierSchema digestOnly = historySchemaAtLayout(2);
    // Makes sure the earlier layout really lacks the column. If it had it, the upgrade would have
    // nothing to add and the test would pass without testing anything.
    QVERIFY(digestOnly.entries.indexOfDerived(ClipboardItemEntity::foldedSearchTextColumn()) < 0);
    const Schema &previous = schemaOf(digestOnly);
    QHash<QUuid, QVariant> expected; // what folding the entry's fields gives (its start)
    {
        auto container = ModelContainer::create(previous, ModelConfiguration::atPath(path));
        QVERIFY(container);
        ModelContext &context = (*container)->mainContext();
        auto *app = new SourceAppInfoEntity(QStringLiteral("org.example.Editor"),
            QStringLiteral("Éditeur"), std::nullopt, QDateTime::currentDateTimeUtc());
        context.insert(app);
        // Texts with letters outside ASCII, whose length in UTF-8 bytes differs from their number
        // of characters, next to one plain word.
        const QStringList words { QStringLiteral("Straße"), QStringLiteral("Café"),
            QStringLiteral("東京"), QStringLiteral("한국어"), QStringLiteral("🎉"),
            QStringLiteral("plain") };
        for (int i = 0; i < 600; ++i) {
            auto *item = new ClipboardItemEntity(ItemType(i % 4));
            const QString word = words.at(i % words.size());
            // Entry 4 takes words.at(4), the emoji. At 4 bytes each, 20,000 of them make 80,000
            // bytes of UTF-8, which exercises the shortening of long texts at a character wider
            // than one byte.
            if (i % 4 == 0 || i % 4 == 1)
                item->setTextContent(i == 4 ? word.repeated(20'000) + QStringLiteral(" End")
                                            : word + QString::number(i));
            if (i % 4 == 1) {
                item->setLinkURL(QStringLiteral("https://example.org/%1").arg(i));
                item->setLinkTitle(QStringLiteral("Title ") + word);
            } else if (i % 4 == 2) {
                item->setFilePath(QStringLiteral("/home/u/Dokumente"));
                item->setFileURLs(QJsonDocument(
                    QJsonArray { QStringLiteral("file:///home/u/Dokumente/%1.pdf").arg(word) })
                                      .toJson(QJsonDocument::Compact));
            }
            // Half of the entries have an application. Its name is not among the searchable fields
            // collected below, so it must not turn up in the stored text.
            item->setSourceAppInfo(i % 2 ? app : nullptr);
            context.insert(item);
            const SearchableFields fields { item->textContent(), item->linkURL(), item->linkTitle(),
                item->linkDescription(), item->filePath(), item->fileURLs() };
            const QString own = searchableOwnText(fields);
            // Of a long text, the start the store keeps.
            const QByteArray folded = foldedForSearch(own).toUtf8();
            // An entry without any searchable text expects an absent value and not an empty one.
            // The others expect the folded text cut to the length the store keeps.
            expected.insert(item->id(),
                own.isEmpty()
                    ? QVariant()
                    : QVariant(folded.first(utf8PrefixLength(folded, kStoredFoldedTextBytes))));
        }
        QVERIFY(!context.save());
    }
    // With 600 ids in the map no entry replaced another, so the comparison after the upgrade
    // really covers them all.
    QCOMPARE(expected.size(), 600);

    auto upgraded = openAt(path);
    QVERIFY(upgraded);
    auto &context = upgraded->mainContext();
    const QHash<QUuid, QVariant> stored = storedFoldedTexts(context);
    QCOMPARE(stored.size(), expected.size());
    // Equal sizes together with every expected id being found mean that the two sets are the same,
    // with no extra row in the store.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QVERIFY2(stored.contains(it.key()), qPrintable(it.key().toString()));
        QCOMPARE(stored.value(it.key()), it.value());
    }
    QCOMPARE(fetchAll(context).size(), 600);
    // "plain5" comes from i = 5: words.at(5) is "plain", and 5 % 4 is 1, which gives the entry a
    // text. Finding it by digest shows that the older derived column survived the upgrade.
    const auto byDigest = context.fetch(FetchDescriptor<ClipboardItemEntity>(
        Predicate::equal(ClipboardItemEntity::duplicateKeyDigestColumn(),
            duplicateKeyDigest(QStringLiteral("plain5")))));
    QVERIFY(byDigest);
    QCOMPARE(texts(*byDigest), QStringList { QStringLiteral("plain5") });
    upgraded.reset();
    // Opening it again finds the new layout and changes nothing.
    QVERIFY(openAt(path));
}

// A store written by the previous version (the text read with each record,
// no preview) with entries of every type, rich texts, thumbnails and long
// texts: opening it rebuilds the entry table in the new layout. Every entry
// keeps its key, fields, large fields, application and derived columns, and
// gets its preview; the payload rows all stay.
void PersistenceTest::storeOfThePreviousLayoutIsRebuiltKeepingEveryEntry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    // The last layout of version 1.0.0.
    EarlierSchema earlier = historySchemaAtLayout(3);
    // Confirms that the starting point really is the earlier schema version before anything is
    // built on it.
    QCOMPARE(earlier.schema.version, QVersionNumber(1, 0, 0));
    const Schema &previous = schemaOf(earlier);
    // What an entry held before the upgrade. The optionals keep absent values apart from empty
    // ones, so a rebuild that turned one into the other would be noticed.
    struct Expected
    {
        std::optional<QString> text;
        std::optional<QByteArray> rich;
        std::optional<QByteArray> thumbnail;
        bool hasApp = false;
    };
    QHash<QUuid, Expected> expected;
    QHash<QUuid, qint64> keys;
    // The two derived columns as the old file holds them, by entry id. They are compared with the
    // rebuilt table directly, so a value that was lost or changed on the way shows up.
    QHash<QUuid, std::pair<QVariant, QVariant>> derived;
    // One repetition is 2 code points but 3 UTF-16 units, so the text has 6,000 of one and 9,000
    // of the other. A preview cut by code points in SQL would differ from one cut by QString
    // length.
    const QString wide
        = QStringLiteral("\U0001F389a").repeated(3000); // code points differ from code units
    {
        auto container = ModelContainer::create(previous, ModelConfiguration::atPath(path));
        QVERIFY(container);
        ModelContext &context = (*container)->mainContext();
        auto *app = new SourceAppInfoEntity(QStringLiteral("org.example.Editor"),
            QStringLiteral("Editor"), QByteArray("icon"), QDateTime::currentDateTimeUtc());
        context.insert(app);
        for (int i = 0; i < 400; ++i) {
            auto *item = new ClipboardItemEntity(ItemType(i % 4));
            Expected e;
            // The fields are spread by remainders: text on two of four types, rich text on every
            // eighth entry, a thumbnail on the type without text or path, an application on every
            // third. Present and absent values therefore appear in many combinations.
            if (i % 4 == 0 || i % 4 == 1) {
                e.text = i == 0 ? wide
                    : i == 4    ? QStringLiteral("x").repeated(100'000)
                                : QStringLiteral("text %1").arg(i);
                item->setTextContent(e.text);
            }
            if (i % 8 == 0) {
                e.rich = QByteArray("{\\rtf1 ") + QByteArray::number(i) + '}';
                item->setTextRichContent(e.rich);
            }
            if (i % 4 == 3) {
                e.thumbnail = QByteArray("png") + QByteArray::number(i);
                item->setImageThumbnail(e.thumbnail);
            }
            e.hasApp = i % 3 == 0;
            item->setSourceAppInfo(e.hasApp ? app : nullptr);
            context.insert(item);
            expected.insert(item->id(), e);
        }
        QVERIFY(!context.save());
        // Some keys given out and freed: they stay used after the rebuild.
        auto all = context.fetch(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(all);
        for (ClipboardItemEntity *item : std::as_const(*all))
            keys.insert(item->id(), ModelContext::storeOrder(item));
        // Takes the next key and is then deleted, so the highest key ever given out belongs to no
        // remaining entry. The last part of the test depends on this gap.
        auto *last = new ClipboardItemEntity(ItemType::text);
        last->setTextContent(QStringLiteral("deleted"));
        context.insert(last);
        QVERIFY(!context.save());
        context.remove(last);
        QVERIFY(!context.save());
        auto statement = context.database().prepare(
            QStringLiteral("SELECT id, \"%1\", \"%2\" FROM ClipboardItemEntity")
                .arg(ClipboardItemEntity::duplicateKeyDigestColumn(),
                    ClipboardItemEntity::foldedSearchTextColumn()));
        QVERIFY(statement);
        while (auto row = (*statement)->step()) {
            if (!*row)
                break;
            derived.insert(QUuid::fromRfc4122((*statement)->columnBlobView(0)),
                { (*statement)->isNull(1) ? QVariant() : QVariant((*statement)->columnInt64(1)),
                    (*statement)->isNull(2) ? QVariant() : QVariant((*statement)->columnBlob(2)) });
        }
        (*statement)->reset();
    }
    QCOMPARE(derived.size(), 400);

    auto upgraded = openAt(path);
    QVERIFY(upgraded);
    ModelContext &context = upgraded->mainContext();
    // Runs a query that gives one number. Any failure to get a row returns -1, which can't be
    // mistaken for a count.
    auto count = [&context](const QString &sql) {
        auto statement = context.database().prepare(sql);
        auto row = (*statement)->step();
        const qint64 value = row && *row ? (*statement)->columnInt64(0) : -1;
        (*statement)->reset();
        return value;
    };
    QCOMPARE(
        count(QStringLiteral("SELECT count(*) FROM ClipboardItemEntity_payload")), qint64(400));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check")), qint64(0));
    const auto all = context.fetch(FetchDescriptor<ClipboardItemEntity>());
    QVERIFY(all);
    QCOMPARE(all->size(), 400);
    for (ClipboardItemEntity *item : std::as_const(*all)) {
        QVERIFY(expected.contains(item->id()));
        const Expected &e = expected.value(item->id());
        // The record key must not change: payload rows refer to it, and it is the entry's place in
        // the store's order.
        QCOMPARE(ModelContext::storeOrder(item), keys.value(item->id()));
        // The old layout had no preview. The one filled in by the upgrade must equal what the
        // class itself computes from the whole text.
        QCOMPARE(item->textPreview(), ClipboardItemEntity::textPreviewOf(e.text));
        QCOMPARE(item->textContent(), e.text);
        QCOMPARE(item->textRichContent(), e.rich);
        QCOMPARE(item->imageThumbnail(), e.thumbnail);
        QCOMPARE(item->sourceAppInfo() != nullptr, e.hasApp);
    }
    auto statement = context.database().prepare(
        QStringLiteral("SELECT id, \"%1\", \"%2\" FROM ClipboardItemEntity")
            .arg(ClipboardItemEntity::duplicateKeyDigestColumn(),
                ClipboardItemEntity::foldedSearchTextColumn()));
    QVERIFY(statement);
    int rows = 0;
    while (auto row = (*statement)->step()) {
        if (!*row)
            break;
        const auto pair = derived.value(QUuid::fromRfc4122((*statement)->columnBlobView(0)));
        QCOMPARE((*statement)->isNull(1) ? QVariant() : QVariant((*statement)->columnInt64(1)),
            pair.first);
        QCOMPARE((*statement)->isNull(2) ? QVariant() : QVariant((*statement)->columnBlob(2)),
            pair.second);
        ++rows;
    }
    (*statement)->reset();
    // Counts the rows compared. A loop that stopped early on an error would otherwise pass with
    // only part of the table checked.
    QCOMPARE(rows, 400);
    // A new entry takes a key never given out before.
    auto *fresh = addText(context, QStringLiteral("fresh"));
    QVERIFY(!context.save());
    // The highest remaining key plus one is the key of the deleted entry. With keys up to 400 that
    // entry had 401, so the new one must get at least 402.
    QVERIFY(ModelContext::storeOrder(fresh) > std::ranges::max(keys.values()) + 1);
    // Deleting an entry still takes its payload row with it.
    context.remove(all->first());
    QVERIFY(!context.save());
    // 400 entries plus the fresh one minus the one just deleted gives 400 again. A payload row
    // left behind would make it 401.
    QCOMPARE(
        count(QStringLiteral("SELECT count(*) FROM ClipboardItemEntity_payload")), qint64(400));
    upgraded.reset();
    QVERIFY(openAt(path)); // the new layout: nothing more to do
}

// Fetching entries never reads their whole texts; a row has the preview,
// and the text is read when asked for (and not kept after that turn).
void PersistenceTest::longTextIsReadOnlyWhenAskedFor()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    // 400,000 times 5 characters plus 3 makes 2,000,003, far more than a preview needs.
    const QString text = QStringLiteral("word ").repeated(400'000) + QStringLiteral("end");
    {
        auto container = openAt(path);
        addText(container->mainContext(), text);
        addText(container->mainContext(), QStringLiteral("short"));
        QVERIFY(!container->mainContext().save());
    }
    auto container = openAt(path);
    // Sorted by text, "short" comes before "word ...", so the long entry is at index 1. The order
    // has to be right even though the fetched rows carry only previews.
    auto all = fetchAll(container->mainContext(), { { QStringLiteral("textContent") } });
    QCOMPARE(all.size(), 2);
    ClipboardItemEntity *item = all.at(1);
    QCOMPARE(all.at(0)->textPreview(), std::optional<QString>(QStringLiteral("short")));
    QCOMPARE(item->textPreview()->size(), ClipboardItemEntity::kTextPreviewLength);
    QVERIFY(text.startsWith(*item->textPreview()));
    QCOMPARE(item->textContent(), std::optional<QString>(text));
    QCOMPARE(item->textSubType(), std::nullopt); // read without the text
    // Gives the event loop one turn, after which the text is no longer kept. The next read has to
    // fetch it again and return the same content.
    QTest::qWait(0);
    QCOMPARE(item->textContent(), std::optional<QString>(text));
}

// A saved entry's folded text is in the store, written with the entry and
// rewritten when a text field changes; the context does not keep it in
// memory once it is saved.
void PersistenceTest::foldedSearchTextIsSavedButNotKept()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    // The position of the derived column in the entity's description, which the two calls on the
    // context take in place of a name.
    const int column = ClipboardItemEntity::staticEntity().indexOfDerived(
        ClipboardItemEntity::foldedSearchTextColumn());
    auto *item = addText(context, QStringLiteral("Crème BRÛLÉE"));
    // The entry is not saved yet, so the value is computed from its fields: lower case and without
    // accents.
    QCOMPARE(context.derivedValue(item, column).toByteArray(), QByteArray("creme brulee"));
    QVERIFY(!context.save());
    // knownDerivedValue() reports only what is in memory. After the save there is nothing, while
    // the store has the text, as the next check shows.
    QCOMPARE(context.knownDerivedValue(item, column), std::nullopt);
    QCOMPARE(
        storedFoldedTexts(context).value(item->id()).toByteArray(), QByteArray("creme brulee"));

    // Changing one searchable field rewrites the whole folded text: the title is added after the
    // entry's own text, separated by a space.
    item->setLinkTitle(QStringLiteral("Dessert"));
    QVERIFY(!context.save());
    QCOMPARE(storedFoldedTexts(context).value(item->id()).toByteArray(),
        QByteArray("creme brulee dessert"));
    // Fields outside the searchable text leave it as it is.
    item->setIsBookmarked(true);
    QVERIFY(!context.save());
    QCOMPARE(storedFoldedTexts(context).value(item->id()).toByteArray(),
        QByteArray("creme brulee dessert"));
}

// Entries whose deletion was saved are freed once control returns to the
// event loop; whoever held one in a QPointer sees it gone.
void PersistenceTest::savedDeletionsAreFreedAndHoldersSeeIt()
{
    auto container = inMemory();
    auto &context = container->mainContext();
    QList<QPointer<ClipboardItemEntity>> held;
    for (int i = 0; i < 50; ++i) {
        auto *image = new ClipboardItemEntity(ItemType::image);
        // Each thumbnail is 20 KB filled with its own byte value, so the objects being freed have
        // real content.
        image->setImageThumbnail(QByteArray(20 * 1024, char(i)));
        context.insert(image);
        held.append(image);
    }
    QPointer<ClipboardItemEntity> kept = addText(context, QStringLiteral("kept"));
    QVERIFY(!context.save());
    // Takes the last image out of the list. 49 deletions are then saved, and this entry's deletion
    // is made after the save and stays pending.
    QPointer<ClipboardItemEntity> pending = held.takeLast();
    for (ClipboardItemEntity *image : std::as_const(held))
        context.remove(image);
    QVERIFY(!context.save());
    context.remove(pending);

    // Carries out deferred deletions without running an event loop. Until this call the removed
    // objects still exist, so pointers to them can be used within the same turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const auto &image : std::as_const(held))
        QVERIFY(!image);
    QVERIFY(kept);
    QVERIFY(pending); // an unsaved deletion can still be rolled back
    context.rollback();
    // Two are left: the text entry and the image whose deletion was rolled back. The saved
    // deletions can't be undone.
    QCOMPARE(fetchAll(context).size(), 2);
    // Counts the entry objects the context has as QObject children, so a freed entry that was
    // merely hidden from fetches would still be noticed.
    QCOMPARE(context.findChildren<ClipboardItemEntity *>().size(), 2);
}

// The context drops thumbnail bytes it read once the current work is done:
// a reader's copy stays valid, and the next read fetches them anew.
void PersistenceTest::thumbnailBytesAreReleasedWhenNoReaderHoldsThem()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("default.store"));
    // The tests below use isDetached(): it is false as long as another QByteArray shares the same
    // data. That makes it visible whether the entry still holds the bytes, without asking the
    // entry.
    const QByteArray bytes(20 * 1024, 'p');
    {
        auto container = openAt(path);
        auto *image = new ClipboardItemEntity(ItemType::image);
        image->setImageThumbnail(bytes);
        container->mainContext().insert(image);
        // The entry shares the buffer until its thumbnail is saved. The context can let go of it
        // only after the save, when the file has the bytes.
        QVERIFY(!bytes.isDetached());
        QVERIFY(!container->mainContext().save());
        // Letting go happens in an event posted for later, so the posted events have to run before
        // the check.
        QCoreApplication::sendPostedEvents();
        QVERIFY(bytes.isDetached()); // the bytes written are not kept either
        QCOMPARE(image->imageThumbnail(), std::optional<QByteArray>(bytes));
    }
    auto container = openAt(path);
    ClipboardItemEntity *image = fetchAll(container->mainContext()).first();
    QByteArray read = image->imageThumbnail().value();
    QVERIFY(!read.isDetached()); // shared with the entry for now
    QCoreApplication::sendPostedEvents();
    QVERIFY(read.isDetached()); // the reader's copy is the only one
    QCOMPARE(read, bytes);
    QCOMPARE(image->imageThumbnail(), std::optional<QByteArray>(bytes));

    // An unsaved thumbnail is the only copy: it stays.
    image->setImageThumbnail(QByteArray("new"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(image->imageThumbnail(), std::optional<QByteArray>(QByteArray("new")));
    QVERIFY(!container->mainContext().save());
    QCoreApplication::sendPostedEvents();
    // Once saved, the thumbnail may be dropped like any other, and the read then returns the new
    // bytes from the store.
    QCOMPARE(image->imageThumbnail(), std::optional<QByteArray>(QByteArray("new")));
}

namespace {

// A store file of `count` text entries "t1".."t<count>" (record keys 1..count),
// closed again so that none of them is loaded when it is opened next.
QString writeTexts(const QTemporaryDir &dir, int count)
{
    const QString path = dir.filePath(QStringLiteral("default.store"));
    auto container = openAt(path);
    for (int i = 1; i <= count; ++i)
        addText(container->mainContext(), QStringLiteral("t%1").arg(i), count - i);
    // QVERIFY contains a plain return on failure, which doesn't compile in a function that returns
    // a value. The lambda gives it a void function to return from.
    [&] { QVERIFY(!container->mainContext().save()); }();
    return path;
}

// Both ends are included: keyRange(1, 5) gives five keys. The list is empty when first is greater
// than last.
QList<qint64> keyRange(qint64 first, qint64 last)
{
    QList<qint64> keys;
    for (qint64 key = first; key <= last; ++key)
        keys.append(key);
    return keys;
}

// Reads one record by key without fetch(), because objects handed out by fetch() are not released.
// The result lives only until the next turn of the event loop unless something holds it or it has
// pending changes. The cast is valid because the entity asked for is the class's own.
ClipboardItemEntity *entryWithKey(ModelContext &context, qint64 key)
{
    return static_cast<ClipboardItemEntity *>(
        context.objectsWithKeys(ClipboardItemEntity::staticEntity().name, { key }).constFirst());
}

} // namespace

// Objects read by key live while something holds them; the others go on the
// next turn of the event loop, and reading the record again makes a fresh
// object with what the store holds.
void PersistenceTest::unheldObjectsAreReleasedAndReadAgainFresh()
{
    QTemporaryDir dir;
    auto container = openAt(writeTexts(dir, 20));
    ModelContext &context = container->mainContext();
    QSignalSpy released(&context, &ModelContext::objectReleased);
    const QString entity = ClipboardItemEntity::staticEntity().name;

    const QList<PersistentModel *> first = context.objectsWithKeys(entity, keyRange(1, 20));
    // QPointers become null when their object is destroyed, so they show which objects went
    // without touching freed memory.
    QList<QPointer<PersistentModel>> watched(first.cbegin(), first.cend());
    QCOMPARE(context.loadedObjectCount(), 20);
    ModelHolds holds;
    // Holds the objects of keys 1 to 5. The other 15 have no holder and may be released at the
    // next turn.
    holds.assign(first.mid(0, 5));
    // Until control returns to the event loop every object stays, and the
    // same key gives the same object.
    QCOMPARE(context.objectsWithKeys(entity, keyRange(1, 20)), first);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(released.count(), 15);
    QCOMPARE(context.loadedObjectCount(), 5);
    for (int i = 0; i < 20; ++i)
        QCOMPARE(bool(watched.at(i)), i < 5);
    // The held objects are still the ones handed out for these keys. If new ones were made, a
    // holder and a later reader would see different objects for one record.
    QCOMPARE(context.objectsWithKeys(entity, keyRange(1, 5)), first.mid(0, 5));

    // A saved change, then nobody holds it: the next read shows the saved text.
    auto *held = static_cast<ClipboardItemEntity *>(first.at(0));
    held->setTextContent(QStringLiteral("edited"));
    QVERIFY(!context.save());
    // Dropping the holds after the save lets all five objects go. The edit is in the store by now,
    // so nothing is lost with them.
    holds.clear();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!watched.at(0));
    QCOMPARE(context.loadedObjectCount(), 0);
    ClipboardItemEntity *fresh = entryWithKey(context, 1);
    QCOMPARE(fresh->textContent(), std::optional<QString>(QStringLiteral("edited")));
    // The object is new but the record is the same, so its key has not changed.
    QCOMPARE(fresh->persistentModelID().primaryKey, 1);

    // A live query holds what it lists, and only while it lists it.
    QPointer<PersistentModel> queried;
    {
        // The query's scope is the point here: its object survives a turn of the event loop inside
        // the block and is gone after one outside it.
        LiveQuery query(context,
            FetchDescriptor<ClipboardItemEntity>(
                Predicate::equal(QStringLiteral("textContent"), QStringLiteral("t20"))));
        QCOMPARE(query.count(), 1);
        queried = query.objectAt(0);
        QCoreApplication::sendPostedEvents();
        QVERIFY(queried);
    }
    QCoreApplication::sendPostedEvents();
    QVERIFY(!queried);

    // What fetch() hands out stays: its callers keep raw pointers.
    QPointer<ClipboardItemEntity> fetched = fetchAll(context).constLast();
    QCoreApplication::sendPostedEvents();
    QVERIFY(fetched);
    // All 20 entries stay loaded after a turn of the event loop, although no ModelHolds or query
    // holds them.
    QCOMPARE(context.loadedObjectCount(), 20);
}

// The first column lists steps separated by spaces, which the test carries out in order. The
// second says whether the object must survive the event loop afterwards: true as long as a change
// is still pending, false once it was saved or rolled back.
void PersistenceTest::objectsWithPendingChangesAreNeverReleased_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("keptUntilDone");
    QTest::newRow("field changed") << "change" << true;
    QTest::newRow("deleted") << "delete" << true;
    QTest::newRow("change saved") << "change save" << false;
    QTest::newRow("change rolled back") << "change rollback" << false;
    QTest::newRow("deletion rolled back") << "delete rollback" << false;
}

// An object with unsaved changes is their only copy: it stays until they are
// saved or rolled back.
void PersistenceTest::objectsWithPendingChangesAreNeverReleased()
{
    QFETCH(QString, change);
    QFETCH(bool, keptUntilDone);
    QTemporaryDir dir;
    auto container = openAt(writeTexts(dir, 3));
    ModelContext &context = container->mainContext();
    // No hold is taken on the entry, so only its pending changes can keep it alive.
    QPointer<ClipboardItemEntity> entry = entryWithKey(context, 2);
    // Any step other than "change", "delete" or "save" is taken as a rollback, so a new kind of
    // step needs a branch of its own.
    for (const QString &step : change.split(QLatin1Char(' '))) {
        if (step == QLatin1String("change"))
            entry->setTextContent(QStringLiteral("unsaved"));
        else if (step == QLatin1String("delete"))
            context.remove(entry);
        else if (step == QLatin1String("save"))
            QVERIFY(!context.save());
        else
            context.rollback();
    }
    QCoreApplication::sendPostedEvents();
    // Outside a running event loop the plain call can leave deferred deletions waiting, so they
    // are asked for by name. Otherwise an object already marked for deletion could pass as kept.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(bool(entry), keptUntilDone);
    if (!keptUntilDone)
        return;
    // Reading the key again must return the object with the unsaved change. A second object built
    // from the row would show the old state next to it.
    QCOMPARE(entryWithKey(context, 2), entry.data());
    QVERIFY(context.hasChanges());
    // The rollback removes the only reason to keep the object, so it goes at the next turn and the
    // last read shows the saved text "t2" again.
    context.rollback();
    QCoreApplication::sendPostedEvents();
    QVERIFY(!entry);
    QCOMPARE(entryWithKey(context, 2)->textContent(), std::optional<QString>(QStringLiteral("t2")));
}

// Starts the tests with a QCoreApplication, which the posted events and deferred deletions need,
// and without a graphical session.
QTEST_GUILESS_MAIN(PersistenceTest)
#include "tst_persistence.moc"
