#pragma once

#include "PersistentModel.h"
#include "Predicate.h"
#include "StoreError.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class IdentityMap;
class SqliteDatabase;
class SqliteStatement;
struct Schema;
struct EntityDescription;
namespace ModelContextInternal {
struct WritePlan;
}

// The main context of a container: the one place where model objects are
// inserted, changed, deleted, saved and fetched. Main thread only.
//
// - One object per stored record while any object of it is alive (identity
//   map); the context owns every object it manages (QObject parent). An
//   object whose deletion was saved is freed when control returns to the
//   event loop (deleteLater): code that keeps one across an await holds it
//   in a QPointer. Insertions that were rolled back stay valid until the
//   context goes.
// - Objects of stored records are made when something reads them and may be
//   released again, so that reading through a long history does not keep
//   every entry in memory. An object is either kept (for the context's life)
//   or transient:
//   * kept: every object that fetch(), relatedObjects() or a to-one
//     reference hands out, every insertion made with Retention::Kept (the
//     default), and whatever keep() names. Code that has always kept raw
//     pointers to what it fetched or inserted stays valid.
//   * transient: objects made by objectsWithKeys() and fetchTransient(),
//     insertions made with Retention::Transient once their save succeeded,
//     and any other object read along the way (a fetch count, the rows past
//     a fetch limit). Such an object lives while an owner holds it (hold(),
//     or ModelHolds). Once nobody holds it, it is stored, and it has no
//     unsaved change, it is released on a later turn of the event loop
//     (objectReleased, then deleted): never during the call that handed it
//     out, so a caller may use what it got until it returns to the event
//     loop. A QPointer to it reads null afterwards; the next read of the
//     record makes a fresh object with the stored values.
//   Objects with unsaved changes (inserted, changed, deleted but not saved)
//   are never released. A nested event loop counts as a later turn: code
//   that runs one holds the transient objects it uses across it. Handing a
//   transient object out through fetch() (or keep()) makes it kept, so an
//   object never goes from under a caller of the older, keeping calls.
// - Bytes of large fields read from the store are dropped again on the next
//   turn of the event loop (and after a save that wrote them); the next read
//   fetches them anew. Whoever still holds a copy keeps it: byte arrays are
//   shared, so the bytes live exactly as long as a reader needs them.
// - Fetches include unsaved changes: inserted objects that match, changed
//   objects by their current values, never deleted ones.
// - save() writes every pending change in one SQLite transaction. On failure
//   the transaction rolls back and every change stays pending, so a later
//   successful save stores it.
// - rollback() discards every pending change: inserted objects leave,
//   deleted objects come back, changed fields revert (and notify).
// - A write to an object whose deletion was saved stays in memory; no later
//   save brings the record back.
class ModelContext : public QObject
{
    Q_OBJECT

public:
    ModelContext(const Schema &schema, SqliteDatabase &database, bool allowsSave);
    ~ModelContext() override;

    // Whether an insertion stays for the context's life or, once saved, is
    // released like a transient object when nothing holds it.
    enum class Retention { Kept, Transient };
    // Takes ownership. Also inserts unmanaged objects it refers to (those
    // are kept: the object's field points at them). Inserting an object
    // already in the context does nothing; an object whose deletion was
    // saved cannot come back (ignored with a warning).
    void insert(PersistentModel *object, Retention retention = Retention::Kept);
    // When observers hear of an insertion (objectInserted): at once, or
    // only once it is saved (before the save's didSave) or announce() is
    // called, whichever comes first. An insertion dropped before that
    // (removed, rolled back) is never heard of.
    enum class Announcement { AtOnce, WhenSaved };
    void insert(PersistentModel *object, Retention retention, Announcement announcement);
    // Tells of an insertion made with Announcement::WhenSaved now, if it
    // was not told of yet and is still in the context.
    void announce(PersistentModel *object);
    // Replaces a field's value by the same value in another form (a text
    // for its UTF-8 bytes): no change is recorded and nobody is told.
    void replaceWithEquivalentValue(
        PersistentModel *object, int propertyIndex, const QVariant &value);
    // Deletes the object (and, by cascade rules, its dependants) at the next
    // save. Deleting an unsaved insertion just drops it.
    void remove(PersistentModel *object);

    // Returns no value on success, else the error (nothing was written).
    // Changes that a save away failed to write and that need a worker
    // (hasChangesForWorkers) are not written here: they stay pending, with
    // whatever refers to them and the deletions the same piece of work made
    // (recordChanges), for a worker to write; the rest is written. A field
    // changed on such an object since it was left to workers is not in the
    // file either: save() then fails with the worker's error, after writing
    // the rest, until a worker has written it (or the field is back to the
    // value the worker was given).
    std::optional<StoreError> save();
    // As save(), but writes on this thread whatever is pending, changes
    // left to workers included, after waiting for a save away: for the end
    // of the program, when no window is left to keep responsive. What this
    // thread would write goes first, then each change left to workers in a
    // transaction of its own, so one that does not fit costs no other.
    // Returns the first error, if any.
    std::optional<StoreError> saveEverythingHere();
    // Whether pending changes are left to a worker to write: those of a
    // save away that failed and hold a value of at least kWorkerValueBytes
    // (a long copy, say), until one writes them or the change is undone.
    [[nodiscard]] bool hasChangesForWorkers() const;
    // A change that writes a value at least this large (in bytes) is one
    // for a worker: written on this thread it would hold it up.
    static constexpr qint64 kWorkerValueBytes = 1024 * 1024;
    // An insertion whose record may be written only once something outside
    // the store is (its image file, say). `ready` is asked on this thread by
    // every save that would write it, with what it may do to be met: only
    // answer (save(), saveInBackground()), start its work elsewhere
    // (retryWriteConditions()), or do it now, waiting for it
    // (saveEverythingHere()). While it answers with an error, the insertion
    // stays pending (with whatever is writtenWith it), the rest is written,
    // and writeHeldBack tells the error; that alone does not fail the save
    // for its caller. Once it answers none, the insertion is written as any
    // other. The condition goes with the insertion (written, removed, rolled
    // back).
    enum class ConditionWork { None, Away, Here };
    using WriteCondition = std::function<std::optional<StoreError>(ConditionWork work)>;
    void setWriteCondition(PersistentModel *insertion, WriteCondition ready);
    // Asks every write condition to start its work away (a retry).
    void retryWriteConditions();
    // Whether an insertion waits for its write condition.
    [[nodiscard]] bool hasChangesHeldBack() const;
    // As save(), for changes that hold large values: the statements run on
    // a connection of its own on a worker thread, so writing them never
    // holds up this thread; the commit (a few milliseconds) and what
    // follows it happen here, on a later turn of the event loop. Until then
    // the changes read as pending, as they would before a save. A save away
    // already is awaited first. Whatever else writes meanwhile waits for
    // it: save() and rollback(), or a change to (or deletion of) an object
    // it writes, block until it has ended. A store held in memory only is
    // saved here, at once. When it fails, its changes stay pending, and
    // those that need a worker are left to workers (hasChangesForWorkers).
    // Changes already left to workers are written only when `leftChanges`
    // says so (a retry): a save away that writes a short copy never writes
    // a long one that failed again, nor fails with it.
    enum class LeftChanges { Skipped, Included };
    QCoro::Task<std::optional<StoreError>> saveInBackground(
        LeftChanges leftChanges = LeftChanges::Skipped);
    [[nodiscard]] bool isSavingInBackground() const;
    void rollback();
    [[nodiscard]] bool hasChanges() const;

    // The insertions and deletions one piece of work made (recordChanges),
    // so that when the save that was to write them fails, exactly these can
    // be taken back (takeBack) while every other pending change stays
    // pending for the next save. Field changes are not recorded.
    class ChangeRecord
    {
    public:
        [[nodiscard]] bool isEmpty() const
        {
            return m_inserted.isEmpty() && m_deleted.isEmpty() && m_dropped.isEmpty();
        }

    private:
        friend class ModelContext;
        QList<QPointer<PersistentModel>> m_inserted; // unsaved insertions made
        QList<QPointer<PersistentModel>> m_deleted; // stored records deleted
        QList<QPointer<PersistentModel>> m_dropped; // unsaved insertions removed again
    };
    // Runs `makeChanges` (which must not return to the event loop) and
    // returns the insertions and deletions it made through this context,
    // cascades and inserted references included.
    [[nodiscard]] ChangeRecord recordChanges(const std::function<void()> &makeChanges);
    // Undoes the recorded changes that are still pending, and nothing else:
    // deleted records come back, removed insertions are inserted again, and
    // insertions leave, except one that an insertion or change outside the
    // record still refers to (it stays, to be saved with that one). A save
    // away that writes any of them ends first.
    void takeBack(const ChangeRecord &record);

    // The objects it returns are kept (see above).
    [[nodiscard]] StoreResult<QList<PersistentModel *>> fetch(const FetchRequest &request);
    // As fetch(), but objects it makes are transient: the caller holds what
    // it uses past the current turn of the event loop.
    [[nodiscard]] StoreResult<QList<PersistentModel *>> fetchTransient(const FetchRequest &request);
    template <typename T>
    [[nodiscard]] StoreResult<QList<T *>> fetchTransient(const FetchDescriptor<T> &descriptor)
    {
        return typed<T>(fetchTransient(static_cast<const FetchRequest &>(descriptor)));
    }
    template <typename T>
    [[nodiscard]] StoreResult<QList<T *>> fetch(const FetchDescriptor<T> &descriptor)
    {
        return typed<T>(fetch(static_cast<const FetchRequest &>(descriptor)));
    }
    // Number of objects a fetch would return (limit applied).
    [[nodiscard]] StoreResult<qint64> fetchCount(const FetchRequest &request);

    // The objects on the other side of a to-many property of `owner` (the
    // inverse of a to-one reference), unsaved changes included.
    [[nodiscard]] QList<PersistentModel *> relatedObjects(PersistentModel *owner, int toManyIndex);

    // The value of the entity's derived column `derivedIndex` for the
    // object's current fields: the one supplied by setDerivedValue, else
    // computed (and kept until a field it depends on changes).
    [[nodiscard]] QVariant derivedValue(const PersistentModel *object, int derivedIndex) const;
    // The value derivedValue would give without computing it: the supplied
    // or already computed one, if any. A text column's value is not kept
    // once the object is saved.
    [[nodiscard]] std::optional<QVariant> knownDerivedValue(
        const PersistentModel *object, int derivedIndex) const;
    // Supplies a derived column's value computed elsewhere (off the main
    // thread, say) for the object's current fields, also before the object
    // is inserted (it then holds from the insertion on); a text column's
    // value is taken only while the object awaits a save. The caller vouches
    // that it is what the column's function gives; a later change of a
    // field it depends on discards it.
    void setDerivedValue(PersistentModel *object, const QString &columnName, const QVariant &value);
    // Computes the derived columns `derivedIndices` of `entity` for every
    // record already in the store (opening a store written before those
    // columns existed), or only for the records that match the SQL
    // condition `where` when one is given.
    [[nodiscard]] static std::optional<StoreError> fillDerivedColumns(SqliteDatabase &database,
        const EntityDescription &entity, const QList<int> &derivedIndices,
        const QString &where = {});

    // The store's connection, for reads of many records that make no
    // objects (main thread only), and the file it opened (":memory:" for a
    // private in-memory store), for a connection of its own on a worker.
    [[nodiscard]] SqliteDatabase &database() const { return m_database; }
    [[nodiscard]] QString storePath() const;
    // The objects of the stored records with these keys, in the same order:
    // the loaded ones as they are, the others read in batches of a query
    // each (transient). A key without a record gives null.
    [[nodiscard]] QList<PersistentModel *> objectsWithKeys(
        const QString &entityName, const QList<qint64> &keys);

    // An owner keeps a transient object alive while it holds it; holds are
    // counted. Holding or letting go of a kept object changes nothing.
    void hold(PersistentModel *object);
    void unhold(PersistentModel *object);
    // Keeps the object for the context's life.
    void keep(PersistentModel *object);
    // Objects of stored records currently in memory (tests, benchmarks).
    [[nodiscard]] qint64 loadedObjectCount() const;
    // Every object with unsaved changes: insertions, changed records and
    // deletions, of every entity.
    [[nodiscard]] QList<PersistentModel *> pendingObjects() const;
    // Where an object stands among records that tie on every sort field:
    // stored records by key, then unsaved insertions in insertion order.
    [[nodiscard]] static qint64 storeOrder(const PersistentModel *object);

    // Does `object` match `predicate` by its current in-memory values?
    [[nodiscard]] bool evaluate(const Predicate &predicate, const PersistentModel *object) const;
    // Orders two objects of one entity as a fetch with `sortBy` would.
    [[nodiscard]] bool lessThan(const QList<SortDescriptor> &sortBy, const PersistentModel *a,
        const PersistentModel *b) const;

    // Tests: the injector is asked before every save and fetch; an error it
    // returns makes that operation fail with it (a save fails inside its
    // transaction, after its statements ran, so the rollback path is real).
    enum class Operation { Save, Fetch };
    using FailureInjector = std::function<std::optional<StoreError>(Operation)>;
    void setFailureInjectorForTesting(FailureInjector injector);
    // Makes only the next operation of that kind fail.
    void failNextForTesting(Operation operation, const StoreError &error);

    [[nodiscard]] const Schema &schema() const { return m_schema; }

Q_SIGNALS:
    // An object became part of the context's contents: inserted, or a
    // deletion undone by rollback.
    void objectInserted(PersistentModel *object);
    // An object left the context's contents: deleted (saved or not), or an
    // insertion undone by rollback.
    void objectRemoved(PersistentModel *object);
    // A field of a managed object was written (after its NOTIFY signal).
    void objectChanged(PersistentModel *object, int propertyIndex);
    void didSave();
    // A save failed; its changes stay pending. Emitted before save() returns.
    void saveFailed(const StoreError &error);
    void didRollback();
    // A save left an insertion pending because its write condition is not
    // met (see setWriteCondition); emitted after the save ended.
    void writeHeldBack(const StoreError &error);
    // A transient object nobody held is about to be freed; whoever caches
    // it drops it now. Its record stays in the store.
    void objectReleased(PersistentModel *object);

private:
    friend class PersistentModel;
    template <typename T>
    static StoreResult<QList<T *>> typed(StoreResult<QList<PersistentModel *>> &&result)
    {
        if (!result)
            return result.error();
        QList<T *> list;
        list.reserve(result->size());
        for (PersistentModel *object : std::as_const(*result))
            list.append(static_cast<T *>(object));
        return list;
    }
    struct Private;

    void objectWillChange(PersistentModel *object, int propertyIndex);
    void forget(PersistentModel *object);
    StoreResult<QList<PersistentModel *>> fetchObjects(
        const FetchRequest &request, bool keep = false);
    void removeObject(PersistentModel *object, QSet<PersistentModel *> &visited);
    void objectDidChange(PersistentModel *object, int propertyIndex);
    PersistentModel *resolve(const QString &entityName, qint64 primaryKey);
    struct RowLayout
    {
        QStringList columns; // "pk", then the eagerly read columns
        QList<int> indices; // property index of each eagerly read column
        quint64 lazyMask = 0;
    };
    static RowLayout rowLayout(const EntityDescription &entity);
    // The eagerly read fields of one record, decoded from its row but not yet
    // an object.
    struct DecodedRow
    {
        qint64 primaryKey = 0;
        quint64 present = 0;
        std::vector<QVariant> values;
    };
    static DecodedRow decodeRow(const EntityDescription &entity, const RowLayout &layout,
        SqliteStatement &statement, QHash<QByteArray, QString> &interned);
    // Makes the object of a decoded record and enters it in `records`.
    PersistentModel *adopt(const EntityDescription &entity, const RowLayout &layout,
        DecodedRow &&row, IdentityMap &records, bool keep);
    // Releases, on the next turn of the event loop, the object if by then
    // nothing holds it and it has no unsaved change.
    void scheduleRelease(PersistentModel *object);
    void releaseUnheld();
    [[nodiscard]] static bool isReleasable(const PersistentModel *object);
    void loadLazyFields(const PersistentModel *object, int propertyIndex);
    std::optional<StoreError> injectedFailure(Operation operation);
    // The work of save(), which reports its failure: every pending change
    // but the `excluded` ones. Nothing to write is no failure.
    std::optional<StoreError> writeChanges(const QSet<const PersistentModel *> &excluded);
    // The pending changes left to workers (writtenWith them).
    [[nodiscard]] QSet<const PersistentModel *> changesLeftToWorkers() const;
    // The pending objects that go with `objects` into one transaction: they
    // themselves, the pending objects that refer to their insertions (or the
    // reference would be lost), and the deletions the same piece of work
    // made with those insertions (written before them, they would take an
    // older copy of the same content out of the file while the new one is
    // still unwritten).
    [[nodiscard]] QSet<const PersistentModel *> writtenWith(
        QSet<const PersistentModel *> objects) const;
    // Whether the pending change of `object` writes a value of at least
    // kWorkerValueBytes.
    [[nodiscard]] bool needsWorker(const PersistentModel *object) const;
    // Its change is no longer left to workers (written, or undone).
    void endLeftToWorkers(PersistentModel *object);
    // Called before a field of an object left to workers changes: the value
    // the worker was given is kept, to tell an unwritten change (save()).
    void leftObjectWillChange(PersistentModel *object, int propertyIndex);
    // The insertions whose write conditions are not met, asking each; the
    // first answer, if any, in `error`.
    [[nodiscard]] QSet<const PersistentModel *> heldBack(
        ConditionWork work, std::optional<StoreError> *error);
    // The error save() reports for a change it could not write because its
    // object is left to workers, among `left`; none when there is none.
    [[nodiscard]] std::optional<StoreError> unwrittenLeftChange(
        const QSet<const PersistentModel *> &left) const;
    // The statements that write every pending change but the `excluded`.
    std::optional<StoreError> planChanges(
        ModelContextInternal::WritePlan &plan, const QSet<const PersistentModel *> &excluded = {});
    // Commits the transaction a plan ran in (rolled back on failure).
    std::optional<StoreError> commitWrite(SqliteDatabase &database);
    // After a commit: the written objects, already out of the pending
    // lists, are now as stored.
    void applySavedChanges(const QList<PersistentModel *> &inserted,
        const std::vector<qint64> &keys, const QList<PersistentModel *> &changed,
        const QList<PersistentModel *> &deleted);
    // Ends the save that is away, waiting for its worker if it still
    // runs, and commits it; nothing when none is.
    void settleBackgroundSave();
    // Called before an object is changed or deleted: a save away that
    // writes it ends first.
    void willTouch(const PersistentModel *object);
    void sortObjects(QList<PersistentModel *> &objects, const QList<SortDescriptor> &sortBy) const;
    // Large-field bytes held by the object are dropped on the next turn.
    void scheduleLargeFieldRelease(const PersistentModel *object);
    void releaseLargeFields();
    void forgetDerivedValues(const PersistentModel *object, int changedPropertyIndex);
    // Inserted or changed, not yet saved.
    [[nodiscard]] bool awaitsSave(const PersistentModel *object) const;
    // Saved: the values of text columns are not kept in memory.
    void releaseDerivedTexts(const PersistentModel *object);

    const Schema &m_schema;
    SqliteDatabase &m_database;
    bool m_allowsSave;
    std::unique_ptr<Private> d;
};
