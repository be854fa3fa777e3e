#pragma once

#include "StoreError.h"

#include <QString>
#include <atomic>
#include <memory>
#include <utility>

class SqliteDatabase;

// The connection a save away from the context's thread writes through. It
// is held by one thread at a time and moves between threads only at
// explicit hand-overs: the worker that opens it runs the save's statements,
// the context's thread takes it over to commit (or roll back), and a worker
// takes it over to checkpoint the journal. The holder lets go of it with
// passOn(); the next thread takes it with takeOver().
//
// Every use is checked against the holder, in every build: a use from any
// other thread (or while nobody holds it) is refused and logged as
// critical, never run, since two threads on one SQLite connection opened
// without its mutex corrupt its state.
class BackgroundWriterConnection
{
public:
    // Opens a writing connection to the store file; the calling thread holds
    // it. It makes no checkpoint of its own and is not closed by
    // SqliteDatabase::closeAllForExit: a transaction it leaves open when the
    // process ends is never committed.
    [[nodiscard]] static StoreResult<std::unique_ptr<BackgroundWriterConnection>> open(
        const QString &path);
    // Closes it when held by the calling thread or by none. Destroyed while
    // another thread holds it, it is logged and left open (leaked): closing
    // it under that thread's use would be worse.
    ~BackgroundWriterConnection();
    BackgroundWriterConnection(const BackgroundWriterConnection &) = delete;
    BackgroundWriterConnection &operator=(const BackgroundWriterConnection &) = delete;

    // The connection, for the thread that holds it; an error for any other.
    [[nodiscard]] StoreResult<SqliteDatabase *> database(const char *use);
    // The calling thread, which holds it, lets go of it; no thread may use
    // it until one takes it over. False (and logged) when the calling
    // thread does not hold it.
    bool passOn();
    // The calling thread holds it from now on. False (and logged) when
    // another thread still holds it.
    bool takeOver();
    // Whether the calling thread holds it.
    [[nodiscard]] bool isHeldHere() const;

    // A thread's hold on the connection for one stretch of work: taken over
    // when made, passed on when it ends (or at letGo(), before another
    // thread is given the connection). A thread can so never keep holding
    // a connection it is done with; one that did, and was not the last to
    // let go of it, would leave it to be destroyed while held, and so never
    // closed.
    class Hold
    {
    public:
        explicit Hold(BackgroundWriterConnection *connection)
            : m_connection(connection && connection->takeOver() ? connection : nullptr)
        {
        }
        ~Hold() { letGo(); }
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

        // Whether it was taken over (false for no connection).
        [[nodiscard]] explicit operator bool() const { return m_connection != nullptr; }
        // The connection, while held here; an error otherwise.
        [[nodiscard]] StoreResult<SqliteDatabase *> database(const char *use);
        void letGo()
        {
            if (BackgroundWriterConnection *const connection = std::exchange(m_connection, nullptr))
                connection->passOn();
        }

    private:
        BackgroundWriterConnection *m_connection;
    };

private:
    explicit BackgroundWriterConnection(std::unique_ptr<SqliteDatabase> database);
    std::unique_ptr<SqliteDatabase> m_database;
    // The holding thread's id; null while it is being handed over.
    std::atomic<void *> m_holder;
};
