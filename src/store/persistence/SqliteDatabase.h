#pragma once

#include "StoreError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The text whose UTF-8 bytes these are, exactly: unlike QString::fromUtf8,
// a leading U+FEFF is kept (in a stored text it is a character, never a
// byte order mark).
[[nodiscard]] QString textFromUtf8(QByteArrayView utf8);

class SqliteStatement;

// One open SQLite connection (RAII), opened without SQLite's own mutex: one
// thread uses it at a time. The store's main connection is the main
// thread's; a reading connection belongs to the worker that opened it; a
// background writer's connection moves between threads, and only through
// BackgroundWriterConnection, which checks each use against its holder.
class SqliteDatabase
{
public:
    // ":memory:" for a private in-memory database.
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> open(const QString &path);
    // A connection that only reads an existing file, for one thread (a
    // worker's snapshot of the store). It is left out of closeAllForExit: it
    // never writes, and a process that closes everything ends right after.
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> openForReading(
        const QString &path);
    // A connection that writes the file away from the main thread; opened
    // only by BackgroundWriterConnection, which owns it. Like openForReading
    // it is left out of closeAllForExit: a transaction it leaves open when
    // the process ends is never committed. It makes no checkpoint of its own.
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> openForBackgroundWriting(
        const QString &path);
    // The store `path` opened to be read as it is, when `failure` (the
    // first access of a read-write connection to it) failed only because its
    // folder takes no new file, so SQLite cannot make the journal files of a
    // WAL store ("-wal", "-shm") beside it. A store with no "-wal" file has
    // every commit in the file itself: it is opened read-only and immutable
    // (SQLite neither locks it nor looks for a journal), which is sound only
    // while nothing else writes it: the history's folder lock keeps every
    // other instance away, and nothing can make the journal a writer needs.
    // Every write on it then fails with SQLITE_READONLY, as a file access
    // error. From then on openForReading opens the file the same way and
    // openForBackgroundWriting refuses it. Returns `failure` when the store
    // is not in that state (a "-wal" file beside it, a folder that takes a
    // file, an error of another kind).
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> openAsItIs(
        const QString &path, const StoreError &failure);
    // Whether this process opened `path` with openAsItIs.
    [[nodiscard]] static bool isOpenAsItIs(const QString &path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    // Runs statements without parameters.
    std::optional<StoreError> execute(const QString &sql);
    // A prepared statement, cached by its text; reset before it is returned.
    // It is in use until it is reset or has stepped to its end (run() does
    // both); while it is, the same text gets another statement of its own,
    // so a nested use never restarts an outer one.
    StoreResult<SqliteStatement *> prepare(const QString &sql);
    // SQLite's last error on this connection; `context` names the operation
    // that failed ("preparing …", "running …").
    [[nodiscard]] StoreError lastError(const QString &context) const;
    // Ends a transaction that failed: a ROLLBACK whose own failure is
    // reported (the connection may be left inside the transaction then).
    [[nodiscard]] std::optional<StoreError> rollback();
    [[nodiscard]] qint64 lastInsertRowId() const;
    // The file this connection opened (":memory:" for none).
    [[nodiscard]] QString path() const { return m_path; }
    // SQLite's length limit for one text or byte value on this connection.
    [[nodiscard]] qint64 maxValueBytes() const;

    // A file that any connection in this process found damaged
    // (SQLITE_CORRUPT, SQLITE_NOTADB) is never written again in this run:
    // writes on it are refused with the error that found the damage, and
    // closing its connections leaves the file as it is (no checkpoint).
    // Closing makes no checkpoint either when a connection failed to write
    // the file in this run (a full disk, no permission) or its files cannot
    // be written now: the journal stays for the next open.
    [[nodiscard]] std::optional<StoreError> damage() const;
    // Damage a check found rather than an operation (a finding of PRAGMA
    // quick_check, in `finding`'s words): recorded and told to the error
    // observer exactly as SQLITE_CORRUPT met in use. Returns that error.
    StoreError reportDamage(const QString &finding);
    [[nodiscard]] static std::optional<StoreError> damageOf(const QString &path);
    // Tests: forget every damaged file and every file opened as it is.
    static void forgetDamageForTesting();

    // Told of every error SQLite reports on any connection, with the file of
    // that connection, on the thread that met it. One observer per process;
    // an empty function removes it. The observer must be quick and must not
    // use a connection or set an observer itself.
    using ErrorObserver = std::function<void(const QString &path, const StoreError &error)>;
    static void setErrorObserver(ErrorObserver observer);
    // For a process that must end at once, with other code still holding
    // connections: closes every open connection (finishing the WAL journal
    // as a normal close does). No connection may be used afterwards; the
    // caller ends the process next.
    static void closeAllForExit();
    // Tests: run on every connection right after it opened (to set a size
    // limit with PRAGMA max_page_count, say); an empty function removes it.
    static void setOpenHookForTesting(std::function<void(SqliteDatabase &)> hook);

private:
    SqliteDatabase(sqlite3 *db, QString path)
        : m_db(db)
        , m_path(std::move(path))
    {
    }
    static StoreResult<std::unique_ptr<SqliteDatabase>> openWithFlags(const QString &path,
        int flags, bool registered, bool hooked = true, const QByteArray &uri = {});
    // An error SQLite reported with `rc`: its message, for a failure to
    // reach the file also the file's name and the system's reason, then the
    // operation that failed (`context`).
    [[nodiscard]] StoreError makeError(
        int rc, const QString &sqliteMessage, const QString &context = {}) const;
    friend class SqliteStatement;
    sqlite3 *m_db;
    QString m_path;
    bool m_registered = true;
    // Every statement made for a text; those not in use are handed out again.
    std::unordered_map<QString, std::vector<std::unique_ptr<SqliteStatement>>> m_statements;
};

// A prepared statement (RAII).
class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase &db, sqlite3_stmt *statement)
        : m_db(db)
        , m_statement(statement)
    {
    }
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    // Ends its use: back to the start, bindings cleared.
    void reset();
    // A binding SQLite refuses (a value over its length limit, say) is kept
    // and makes the next step() fail with it: nothing runs half-bound.
    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindText(int index, const QString &value);
    // Text given as its UTF-8 bytes.
    void bindUtf8Text(int index, const QByteArray &utf8);
    void bindBlob(int index, const QByteArray &value);

    // true: a row is available; false: done. An error comes back as error().
    StoreResult<bool> step();
    // Steps to the end; for statements without result rows.
    std::optional<StoreError> run();

    [[nodiscard]] bool isNull(int column) const;
    [[nodiscard]] qint64 columnInt64(int column) const;
    [[nodiscard]] QString columnText(int column) const;
    [[nodiscard]] QByteArray columnBlob(int column) const;
    // The text or blob bytes without copying; valid until the next step.
    [[nodiscard]] QByteArrayView columnTextView(int column) const;
    [[nodiscard]] QByteArrayView columnBlobView(int column) const;

private:
    // Keeps a bound value's bytes until the bindings are cleared.
    const char *hold(const QByteArray &bytes);
    void noteBind(int rc, int index, qsizetype bytes);
    // What the statement does, for error texts ("INSERT INTO …").
    [[nodiscard]] QString operation() const;
    friend class SqliteDatabase;

    SqliteDatabase &m_db;
    sqlite3_stmt *m_statement;
    std::vector<QByteArray> m_held;
    bool m_inUse = false;
    std::optional<StoreError> m_bindError;
};
