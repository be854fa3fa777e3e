// Saves whose statements run on a worker's connection, so that writing a
// copy of hundreds of megabytes never holds up the thread of the context.
//
// The worker runs the statements inside its own transaction and leaves it
// open; the commit runs on the context's thread, in the same turn that makes
// the context mirror it. No read of the context's connection can therefore
// see the new records before the context knows their keys. The worker's
// connection thus serves three threads in turn (the worker, this thread,
// the checkpoint's worker); BackgroundWriterConnection makes each hand-over
// explicit and refuses a use by any thread that does not hold it.

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <functional>
#include <iterator>
#include <sqlite3.h>

#include "BackgroundTask.h"

using namespace ModelContextInternal;

namespace {

// SQLite's own threshold for a checkpoint after a commit (pages).
constexpr int kAutoCheckpointPages = 1000;

// What a failed write put in the journal is of no use, but the next commit
// on the context's thread would cut the journal file back to its size
// limit: hundreds of megabytes to drop after a long copy. The writer's
// worker cuts it instead, at once and unless a reader still needs it.
void cutBackJournal(SqliteDatabase &database)
{
    sqlite3 *db = database.handle();
    sqlite3_busy_timeout(db, 0);
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

} // namespace

bool ModelContext::isSavingInBackground() const
{
    return d->away != nullptr;
}

void ModelContext::willTouch(const PersistentModel *object)
{
    if (d->away && d->away->objects.contains(object))
        settleBackgroundSave();
}

QCoro::Task<std::optional<StoreError>> ModelContext::saveInBackground(LeftChanges leftChanges)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QPointer<ModelContext> self(this);
    // One write at a time, in the order they were asked for.
    while (self && d->away) {
        const std::shared_ptr<Private::BackgroundSave> earlier = d->away;
        QFuture<Private::BackgroundWrite> working = earlier->work;
        co_await working;
        if (self && d->away == earlier)
            settleBackgroundSave();
    }
    if (!self)
        co_return StoreError { StoreError::Code::InvalidRequest,
            QStringLiteral("The store was closed."), 0 };

    const QString path = storePath();
    if (path == QLatin1String(":memory:") || !m_allowsSave || !hasChanges() || m_database.damage())
        co_return save();

    std::optional<StoreError> heldError;
    const QSet<const PersistentModel *> held = heldBack(ConditionWork::None, &heldError);
    QSet<const PersistentModel *> left = leftChanges == LeftChanges::Included
        ? QSet<const PersistentModel *>()
        : changesLeftToWorkers();
    if (!held.isEmpty())
        left = writtenWith(left | held);
    if (heldError) // told once this save has begun, as save() does
        QMetaObject::invokeMethod(
            this, [this, error = *heldError] { Q_EMIT writeHeldBack(error); },
            Qt::QueuedConnection);
    const auto planned = [&left](PersistentModel *object) { return !left.contains(object); };
    if (std::all_of(d->inserted.cbegin(), d->inserted.cend(), std::not_fn(planned))
        && std::all_of(d->changed.cbegin(), d->changed.cend(), std::not_fn(planned))
        && std::all_of(d->deleted.cbegin(), d->deleted.cend(), std::not_fn(planned))) {
        // Nothing but what waits for a retry.
        std::optional<StoreError> error = unwrittenLeftChange(left);
        if (error)
            Q_EMIT saveFailed(*error);
        co_return error;
    }
    auto plan = std::make_shared<WritePlan>();
    if (auto error = planChanges(*plan, left)) {
        Q_EMIT saveFailed(*error);
        co_return error;
    }
    auto away = std::make_shared<Private::BackgroundSave>();
    away->inserted = plan->inserted;
    std::copy_if(
        d->changed.cbegin(), d->changed.cend(), std::back_inserter(away->changed), planned);
    std::copy_if(
        d->deleted.cbegin(), d->deleted.cend(), std::back_inserter(away->deleted), planned);
    for (const QList<PersistentModel *> *list :
        { &away->inserted, &away->changed, &away->deleted }) {
        for (PersistentModel *object : *list)
            away->objects.insert(object);
    }
    for (const HeldUtf8Text &text : plan->utf8Texts)
        away->utf8Fields.emplace_back(text.object, text.propertyIndex);
    away->work = QtConcurrent::run([plan, path]() {
        Private::BackgroundWrite written;
        auto opened = BackgroundWriterConnection::open(path);
        if (!opened) {
            written.error = opened.error();
            return written;
        }
        written.connection = std::shared_ptr<BackgroundWriterConnection>(std::move(*opened));
        if (auto database = written.connection->database("running a save's statements")) {
            written.error = runWritePlan(**database, *plan, written.keys);
            if (written.error)
                cutBackJournal(**database);
        } else {
            written.error = database.error();
        }
        // The statements keep shared copies of the values: they go here.
        plan->statements.clear();
        // Texts written from their UTF-8 bytes are decoded here, after the
        // bytes were written (and SQLite's copy of the record is gone), so
        // that the context's thread is handed the text ready to read.
        if (!written.error) {
            written.decodedTexts.reserve(plan->utf8Texts.size());
            for (HeldUtf8Text &text : plan->utf8Texts)
                written.decodedTexts.push_back(textFromUtf8(std::exchange(text.utf8, {})));
        }
        plan->utf8Texts.clear();
        // The context's thread commits or rolls back.
        written.connection->passOn();
        return written;
    });
    d->away = away;

    QFuture<Private::BackgroundWrite> working = away->work;
    co_await working;
    if (!self)
        co_return StoreError { StoreError::Code::InvalidRequest,
            QStringLiteral("The store was closed."), 0 };
    if (d->away == away)
        settleBackgroundSave();
    co_return away->outcome.value_or(std::nullopt);
}

void ModelContext::settleBackgroundSave()
{
    if (!d->away)
        return;
    const std::shared_ptr<Private::BackgroundSave> away = std::exchange(d->away, nullptr);
    // Only when something needs the store before the worker is done.
    away->work.waitForFinished();
    const Private::BackgroundWrite written = away->work.result();
    // The texts written from UTF-8 bytes now hold the text itself, whether
    // the commit below succeeds or not: the same value in the form every
    // reader takes (nothing changes, nobody is told).
    for (size_t i = 0; i < away->utf8Fields.size() && i < written.decodedTexts.size(); ++i) {
        const auto &[object, index] = away->utf8Fields[i];
        if (object->slotValue(index).metaType() == QMetaType::fromType<QByteArray>())
            replaceWithEquivalentValue(object, index, QVariant(written.decodedTexts[i]));
    }
    std::optional<StoreError> error = written.error;
    SqliteDatabase *connection = nullptr;
    // Let go of when this ends, whatever the outcome: the thread that drops
    // the last reference closes it, whichever that is.
    BackgroundWriterConnection::Hold hold(written.connection.get());
    if (hold) {
        if (auto database = hold.database("ending a background save"))
            connection = *database;
        else if (!error)
            error = database.error();
    } else if (!error) {
        error = StoreError { StoreError::Code::InvalidRequest,
            QStringLiteral("The background save's connection could not be taken over."), 0 };
    }
    if (!error && m_database.damage())
        error = m_database.damage(); // found damaged meanwhile: never committed
    if (error && connection)
        (void)connection->rollback();
    if (!error) {
        // The large write sits in the journal; moving it into the store
        // file is the worker's next job, never this connection's, whose
        // next small commit would otherwise do it.
        sqlite3_wal_autocheckpoint(m_database.handle(), 0);
        error = commitWrite(*connection);
        if (error && d->checkpointsRunning == 0)
            sqlite3_wal_autocheckpoint(m_database.handle(), kAutoCheckpointPages);
    }
    if (error) {
        if (connection && !written.error) {
            // It failed here, after the worker had written everything.
            hold.letGo();
            BackgroundTask::run(
                this,
                [connection = written.connection]() {
                    BackgroundWriterConnection::Hold held(connection.get());
                    if (!held)
                        return false;
                    if (const auto database = held.database("cutting back the journal"))
                        cutBackJournal(**database);
                    return true;
                },
                [](bool) {});
        }
        // Everything stays pending, as after a failed save(). A change
        // that writes a large value is written by a worker again: a later
        // save() on this thread leaves it alone. The rest (short copies,
        // deletions, flags) is written by the next save like any other.
        for (const QList<PersistentModel *> *list : { &away->inserted, &away->changed }) {
            for (PersistentModel *object : *list) {
                if (object->m_context == this && !object->m_writtenByWorker
                    && (object->m_state == PersistentModel::State::Inserted
                        || d->changedSet.contains(object))
                    && needsWorker(object))
                    object->m_writtenByWorker = true;
            }
        }
        d->workerFailure = error;
        away->outcome = error;
        Q_EMIT saveFailed(*error);
        return;
    }

    const auto wasWritten
        = [&away](PersistentModel *object) { return away->objects.contains(object); };
    d->inserted.removeIf(wasWritten);
    d->changed.removeIf(wasWritten);
    d->deleted.removeIf(wasWritten);
    for (PersistentModel *object : std::as_const(away->changed))
        d->changedSet.remove(object);
    away->outcome = std::optional<StoreError>();

    ++d->checkpointsRunning;
    hold.letGo(); // to the worker that checkpoints
    BackgroundTask::run(
        this,
        [connection = written.connection]() {
            BackgroundWriterConnection::Hold held(connection.get());
            const auto database = held.database("checkpointing a background save");
            if (!database)
                return false;
            sqlite3 *db = (*database)->handle();
            int logFrames = -1;
            int copied = -1;
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
            // All of it is in the store file: the journal file is cut back
            // now rather than at the next write, unless a reader still
            // needs it (no wait: writers would wait behind this).
            if (logFrames >= 0 && copied == logFrames) {
                sqlite3_busy_timeout(db, 0);
                sqlite3_wal_checkpoint_v2(
                    db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
            }
            // Let go of here; whichever thread drops it last closes it.
            return true;
        },
        [this](bool) {
            if (--d->checkpointsRunning == 0)
                sqlite3_wal_autocheckpoint(m_database.handle(), kAutoCheckpointPages);
        });
    applySavedChanges(away->inserted, written.keys, away->changed, away->deleted);
}
