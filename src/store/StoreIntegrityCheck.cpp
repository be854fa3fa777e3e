#include "StoreIntegrityCheck.h"

#include "SharedModelContainer.h"
#include "persistence/SqliteDatabase.h"

#include <QMetaObject>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

namespace {

// The findings of PRAGMA quick_check are rows of text ("ok" alone is none);
// the first few say enough.
constexpr int kMostFindingsTold = 5;

} // namespace

void IntegrityCheckStop::request()
{
    QMutexLocker lock(&m_mutex);
    m_requested = true;
    if (m_connection)
        sqlite3_interrupt(m_connection);
}

void IntegrityCheckStop::attach(sqlite3 *connection)
{
    QMutexLocker lock(&m_mutex);
    m_connection = connection;
    if (m_requested)
        sqlite3_interrupt(connection);
}

void IntegrityCheckStop::detach()
{
    QMutexLocker lock(&m_mutex);
    m_connection = nullptr;
}

StoreIntegrityCheck::StoreIntegrityCheck(QString storePath, QObject *parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
{
}

StoreIntegrityCheck::~StoreIntegrityCheck()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
}

void StoreIntegrityCheck::start()
{
    if (m_thread.joinable() || m_stop.isRequested())
        return;
    m_thread = std::thread([this] {
        QString finding;
        const Outcome outcome = checkStore(m_storePath, m_stop, &finding);
        // Queued to this object: dropped when it is gone (its destructor
        // joins this thread first, so `this` is valid here).
        QMetaObject::invokeMethod(
            this, [this, outcome, finding] { Q_EMIT finished(outcome, finding); },
            Qt::QueuedConnection);
    });
}

void StoreIntegrityCheck::stop()
{
    m_stop.request();
}

StoreIntegrityCheck::Outcome StoreIntegrityCheck::checkStore(
    const QString &storePath, IntegrityCheckStop &stop, QString *finding)
{
    if (stop.isRequested())
        return Outcome::Stopped;
    auto opened = SqliteDatabase::openForReading(storePath);
    if (!opened) {
        qCWarning(storageLogger()).noquote()
            << QStringLiteral("The store could not be checked: ") + opened.error().description();
        return Outcome::NotChecked;
    }
    SqliteDatabase &db = **opened;
    stop.attach(db.handle());
    const auto detach = qScopeGuard([&stop] { stop.detach(); });
    const auto failed = [&stop, finding](const StoreError &error) {
        if (stop.isRequested() || (error.sqliteCode & 0xff) == SQLITE_INTERRUPT)
            return Outcome::Stopped;
        // Damage met by the check's own reads is recorded by the connection
        // as damage met in use.
        if (error.isCorruption()) {
            if (finding)
                *finding = error.message;
            return Outcome::Damaged;
        }
        qCWarning(storageLogger()).noquote()
            << QStringLiteral("The store could not be checked: ") + error.description();
        return Outcome::NotChecked;
    };

    // Each table with its indexes is one step, in a read transaction of its
    // own: the journal can be copied into the file between steps.
    QStringList tables;
    {
        auto list = db.prepare(QStringLiteral(
            "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rootpage"));
        if (!list)
            return failed(list.error());
        for (;;) {
            auto row = (*list)->step();
            if (!row)
                return failed(row.error());
            if (!*row)
                break;
            tables.append((*list)->columnText(0));
        }
    }
    for (const QString &table : std::as_const(tables)) {
        if (stop.isRequested())
            return Outcome::Stopped;
        auto check = db.prepare(QStringLiteral("SELECT quick_check FROM pragma_quick_check(?1)"));
        if (!check)
            return failed(check.error());
        (*check)->bindText(1, table);
        QStringList findings;
        for (;;) {
            auto row = (*check)->step();
            if (!row)
                return failed(row.error());
            if (!*row)
                break;
            const QString text = (*check)->columnText(0);
            if (text != QLatin1String("ok") && findings.size() < kMostFindingsTold)
                findings.append(text);
        }
        if (stop.isRequested())
            return Outcome::Stopped;
        if (!findings.isEmpty()) {
            const StoreError error = db.reportDamage(findings.join(QStringLiteral("; ")));
            if (finding)
                *finding = error.message;
            return Outcome::Damaged;
        }
    }
    return Outcome::Sound;
}
