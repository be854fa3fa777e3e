#include "StoreFailureMonitor.h"

#include "SharedModelContainer.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

namespace {

// The monitor that holds SQLite's error observer.
StoreFailureMonitor *g_observing = nullptr;

QString errorKind(const StoreError &error)
{
    return StoreError::codeName(error.code) + QLatin1Char('/') + QString::number(error.sqliteCode);
}

} // namespace

StoreFailureMonitor::StoreFailureMonitor(ModelContainer &container, QObject *parent)
    : QObject(parent)
    , m_storePath(container.configuration().isStoredInMemoryOnly ? QStringLiteral(":memory:")
                                                                 : container.configuration().storePath)
{
    ModelContext &context = container.mainContext();
    connect(&context, &ModelContext::saveFailed, this, &StoreFailureMonitor::noteSaveFailure);
    connect(&context, &ModelContext::didSave, this, &StoreFailureMonitor::noteSaveSuccess);

    // Reads fail on a damaged file as well (a view's fetch, say). The
    // observer may be called on any thread, in the middle of a save: it only
    // queues the note for this object's thread (dropped if it is gone).
    const QString path = m_storePath;
    g_observing = this;
    SqliteDatabase::setErrorObserver([this, path](const QString &errorPath, const StoreError &error) {
        if (errorPath != path || !error.isCorruption())
            return;
        QMetaObject::invokeMethod(this, [this, error] { noteDamage(error); }, Qt::QueuedConnection);
    });
}

StoreFailureMonitor::~StoreFailureMonitor()
{
    if (g_observing != this)
        return; // a later monitor took the observer over
    g_observing = nullptr;
    SqliteDatabase::setErrorObserver({});
}

void StoreFailureMonitor::noteSaveFailure(const StoreError &error)
{
    if (error.isCorruption())
        noteDamage(error);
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
    m_loggedKinds.clear();
}

void StoreFailureMonitor::noteDamage(const StoreError &error)
{
    if (m_damaged)
        return;
    m_damaged = true;
    qCCritical(storageLogger()).noquote()
        << QStringLiteral("The history store “%1” is damaged: %2").arg(m_storePath, error.message);
    // Told on a later turn, never from inside the failing save or fetch.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT storeDamaged(m_storePath); }, Qt::QueuedConnection);
}
