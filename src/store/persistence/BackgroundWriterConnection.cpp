/*
 * Ties one SQLite connection to the thread whose id sits in an atomic pointer. The constructor
 * stores the creating thread's id, passOn() swaps it for null, takeOver() swaps null for the
 * caller's id, and database() compares it before giving out the connection. The order is therefore
 * open, use and passOn() on one thread, then takeOver(), use and passOn() on the next; Hold does
 * the second round for one scope.
 */
#include "BackgroundWriterConnection.h"

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QThread>

using namespace ModelContextInternal;

namespace {

void *currentThreadId()
{
    return QThread::currentThreadId();
}

} // namespace

BackgroundWriterConnection::BackgroundWriterConnection(std::unique_ptr<SqliteDatabase> database)
    : m_database(std::move(database))
    , m_holder(currentThreadId())
{
}

StoreResult<std::unique_ptr<BackgroundWriterConnection>> BackgroundWriterConnection::open(
    const QString &path)
{
    auto opened = SqliteDatabase::openForBackgroundWriting(path);
    if (!opened)
        return opened.error();
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<BackgroundWriterConnection>(
        new BackgroundWriterConnection(std::move(*opened)));
}

BackgroundWriterConnection::~BackgroundWriterConnection()
{
    void *const holder = m_holder.load();
    // With no holder, or this thread as holder, the member's own destruction closes the
    // connection. Otherwise release() gives up ownership without running that destructor.
    if (holder && holder != currentThreadId()) {
        qCCritical(lcStore,
            "A background writer's connection was dropped by a thread that does "
            "not hold it; it is left open");
        (void)m_database.release();
    }
}

StoreResult<SqliteDatabase *> BackgroundWriterConnection::database(const char *use)
{
    // The check is made only when the pointer is given out, so a caller must not keep the pointer
    // past passOn().
    if (m_holder.load() != currentThreadId()) {
        qCCritical(lcStore,
            "A background writer's connection was used (%s) by a thread that does not hold it; "
            "refused",
            use);
        return StoreError { StoreError::Code::InvalidRequest,
            QStringLiteral("The background writer's connection was used by a thread that does "
                           "not hold it (%1).")
                .arg(QLatin1String(use)),
            0 };
    }
    return m_database.get();
}

StoreResult<SqliteDatabase *> BackgroundWriterConnection::Hold::database(const char *use)
{
    if (!m_connection)
        return StoreError { StoreError::Code::InvalidRequest,
            QStringLiteral("The background writer's connection is not held here (%1).")
                .arg(QLatin1String(use)),
            0 };
    return m_connection->database(use);
}

bool BackgroundWriterConnection::passOn()
{
    void *expected = currentThreadId();
    // Test and clearing are one atomic step, so a thread that is not the holder cannot clear
    // another's hold.
    if (m_holder.compare_exchange_strong(expected, nullptr))
        return true;
    qCCritical(lcStore,
        "A background writer's connection was passed on by a thread that does "
        "not hold it; refused");
    return false;
}

bool BackgroundWriterConnection::takeOver()
{
    void *expected = nullptr;
    // A failed exchange writes the actual holder into `expected`, so the second test accepts a
    // thread that already holds it. Holds are not counted: after two takeovers by one thread, the
    // first passOn() lets go.
    if (m_holder.compare_exchange_strong(expected, currentThreadId())
        || expected == currentThreadId())
        return true;
    qCCritical(lcStore,
        "A background writer's connection was taken over while another thread "
        "holds it; refused");
    return false;
}

bool BackgroundWriterConnection::isHeldHere() const
{
    return m_holder.load() == currentThreadId();
}
