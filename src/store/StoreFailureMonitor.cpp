#include "StoreFailureMonitor.h"

#include "ClipboardItemEntity.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <sqlite3.h>

namespace {

// The monitor that holds SQLite's error observer.
StoreFailureMonitor *g_observing = nullptr;

// Neither kept nor awaited: a finished task frees itself, and its outcome
// reaches the monitor through the context's signals.
QCoro::Task<> saveAway(QPointer<ModelContext> context)
{
    if (context)
        co_await context->saveInBackground(ModelContext::LeftChanges::Included);
}

QString errorKind(const StoreError &error)
{
    return StoreError::codeName(error.code) + QLatin1Char('/') + QString::number(error.sqliteCode);
}

} // namespace

StoreFailureMonitor::StoreFailureMonitor(ModelContainer &container, QObject *parent)
    : QObject(parent)
    , m_context(container.mainContext())
    , m_storePath(container.configuration().isStoredInMemoryOnly
              ? QStringLiteral(":memory:")
              : container.configuration().storePath)
{
    connect(&m_context, &ModelContext::saveFailed, this, &StoreFailureMonitor::noteSaveFailure);
    connect(&m_context, &ModelContext::didSave, this, &StoreFailureMonitor::noteSaveSuccess);
    // A copy held back (its image file not written) is a failed save too.
    connect(&m_context, &ModelContext::writeHeldBack, this, &StoreFailureMonitor::noteSaveFailure);
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &StoreFailureMonitor::retrySave);

    // Reads fail on a damaged file as well (a view's fetch, say). The
    // observer may be called on any thread, in the middle of a save: it only
    // queues the note for this object's thread (dropped if it is gone).
    const QString path = m_storePath;
    g_observing = this;
    SqliteDatabase::setErrorObserver(
        [this, path](const QString &errorPath, const StoreError &error) {
            if (errorPath != path || !error.isCorruption())
                return;
            QMetaObject::invokeMethod(
                this, [this, error] { noteDamage(error); }, Qt::QueuedConnection);
        });
}

StoreFailureMonitor::~StoreFailureMonitor()
{
    if (g_observing != this)
        return; // a later monitor took the observer over
    g_observing = nullptr;
    SqliteDatabase::setErrorObserver({});
}

StoreFailureMonitor::SaveFailureCause StoreFailureMonitor::causeOf(const StoreError &error)
{
    switch (error.sqliteCode & 0xff) {
    case SQLITE_FULL:
        return SaveFailureCause::DiskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
        return SaveFailureCause::NotWritable;
    default:
        break;
    }
    // Errors of writing the file come as I/O errors with the system's reason,
    // and so do those of the files beside it (images).
    if (error.sqliteCode == 0 || (error.sqliteCode & 0xff) == SQLITE_IOERR) {
        if (error.message.contains(QLatin1String("No space left on device"))
            || error.message.contains(QLatin1String("Disk quota exceeded")))
            return SaveFailureCause::DiskFull;
        if (error.message.contains(QLatin1String("Operation not permitted"))
            || error.message.contains(QLatin1String("Permission denied"))
            || error.message.contains(QLatin1String("Read-only file system")))
            return SaveFailureCause::NotWritable;
    }
    return SaveFailureCause::Other;
}

int StoreFailureMonitor::unsavedCopyCount() const
{
    int count = 0;
    const QString entity = ClipboardItemEntity::staticEntity().name;
    for (const PersistentModel *object : m_context.pendingObjects()) {
        if (object->state() == PersistentModel::State::Inserted && object->entity().name == entity)
            ++count;
    }
    return count;
}

int StoreFailureMonitor::saveBeforeQuitting(int unfinished)
{
    m_retry.stop();
    // Long copies included: no window is left to keep responsive.
    if (!m_damaged && m_context.hasChanges())
        (void)m_context.saveEverythingHere(); // a failure is logged by noteSaveFailure
    const int lost = unsavedCopyCount() + unfinished;
    if (lost > 0)
        qCCritical(storageLogger()).noquote()
            << QStringLiteral("Quitting with %1 %2 that could not be saved to “%3”: %4 lost")
                   .arg(lost)
                   .arg(lost == 1 ? QStringLiteral("copy") : QStringLiteral("copies"), m_storePath,
                       lost == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
    return lost;
}

void StoreFailureMonitor::setRetryIntervalForTesting(int milliseconds)
{
    m_firstRetryMs = milliseconds;
    m_retryMs = milliseconds;
    if (m_retry.isActive())
        m_retry.start(m_retryMs);
}

void StoreFailureMonitor::noteSaveFailure(const StoreError &error)
{
    if (error.isCorruption())
        noteDamage(error);
    if (!m_damaged && !error.isCorruption()) {
        if (!m_retry.isActive()) {
            m_retry.start(m_retryMs);
            m_retryMs = std::min(m_retryMs * 2, std::max(kLongestRetryMs, m_firstRetryMs));
        }
        const SaveFailureCause cause = causeOf(error);
        if (!m_toldCauses.contains(int(cause))) {
            m_toldCauses.insert(int(cause));
            // Told on a later turn, never from inside the failing save.
            QMetaObject::invokeMethod(
                this,
                [this, cause, detail = error.localizedDescription()] {
                    Q_EMIT saveFailureToBeTold(cause, m_storePath, detail);
                },
                Qt::QueuedConnection);
        }
    }
    if (m_loggedKinds.contains(errorKind(error)))
        return;
    m_loggedKinds.insert(errorKind(error));
    QString line = QStringLiteral("Failed to save the history: ") + error.message;
    if (error.sqliteCode != 0)
        line += QStringLiteral(" (SQLite %1)").arg(error.sqliteCode);
    if (!error.isCorruption())
        line += QStringLiteral("; the changes stay pending until a save succeeds");
    qCCritical(storageLogger()).noquote() << line;
}

void StoreFailureMonitor::noteSaveSuccess()
{
    // A save of the other changes leaves a long copy that failed to a
    // worker: its cause lasts. It is not told again, and its retry keeps
    // the interval it has reached, or one copy after another would have
    // it written (and fail) again and again.
    if (m_context.hasChangesForWorkers() || m_context.hasChangesHeldBack()) {
        if (!m_retry.isActive())
            m_retry.start(m_retryMs);
        return;
    }
    m_loggedKinds.clear();
    m_toldCauses.clear();
    m_retry.stop();
    m_retryMs = m_firstRetryMs;
}

void StoreFailureMonitor::retrySave()
{
    if (m_damaged || !m_context.hasChanges())
        return;
    // A failure schedules the next try (noteSaveFailure); a success ends it.
    // A long copy is retried by a worker, as it was first written: this
    // thread never waits for it (nor for a save away that is still running).
    // What this thread writes goes first, on its own: a short copy is never
    // lost with a long one that does not fit.
    // A copy held back for its image file has that file tried again.
    m_context.retryWriteConditions();
    if (m_context.isSavingInBackground()) {
        saveAway(&m_context);
        return;
    }
    (void)m_context.save();
    if (m_context.hasChangesForWorkers())
        saveAway(&m_context);
}

void StoreFailureMonitor::noteDamage(const StoreError &error)
{
    if (m_damaged)
        return;
    m_damaged = true;
    m_retry.stop();
    qCCritical(storageLogger()).noquote()
        << QStringLiteral("The history store “%1” is damaged: %2").arg(m_storePath, error.message);
    // Told on a later turn, never from inside the failing save or fetch.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT storeDamaged(m_storePath); }, Qt::QueuedConnection);
}
