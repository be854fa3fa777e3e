#pragma once

#include "StoreError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement;

// One open SQLite connection (RAII). Main thread only.
class SqliteDatabase
{
public:
    // ":memory:" for a private in-memory database.
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> open(const QString &path);
    // A connection that only reads an existing file, for one thread (a
    // worker's snapshot of the store). It is left out of closeAllForExit: it
    // never writes, and a process that closes everything ends right after.
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> openForReading(const QString &path);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase &) = delete;
    SqliteDatabase &operator=(const SqliteDatabase &) = delete;

    [[nodiscard]] sqlite3 *handle() const { return m_db; }
    // Runs statements without parameters.
    std::optional<StoreError> execute(const QString &sql);
    // A prepared statement, cached by its text; reset before it is returned.
    StoreResult<SqliteStatement *> prepare(const QString &sql);
    [[nodiscard]] StoreError lastError(const QString &context) const;
    [[nodiscard]] qint64 lastInsertRowId() const;
    // The file this connection opened (":memory:" for none).
    [[nodiscard]] QString path() const { return m_path; }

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
    SqliteDatabase(sqlite3 *db, QString path) : m_db(db), m_path(std::move(path)) {}
    static StoreResult<std::unique_ptr<SqliteDatabase>> openWithFlags(const QString &path, int flags, bool registered);
    // An error SQLite reported with `rc`: its message, and for a failure to
    // reach the file also the file's name and the system's reason.
    [[nodiscard]] StoreError makeError(int rc, const QString &sqliteMessage) const;
    sqlite3 *m_db;
    QString m_path;
    bool m_registered = true;
    QHash<QString, std::shared_ptr<SqliteStatement>> m_statements;
};

// A prepared statement (RAII).
class SqliteStatement
{
public:
    SqliteStatement(SqliteDatabase &db, sqlite3_stmt *statement) : m_db(db), m_statement(statement) {}
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;

    void reset();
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

    SqliteDatabase &m_db;
    sqlite3_stmt *m_statement;
    std::vector<QByteArray> m_held;
};
