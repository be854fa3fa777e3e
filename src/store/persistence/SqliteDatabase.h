#pragma once

#include "StoreError.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

class SqliteStatement;

// One open SQLite connection (RAII). Main thread only.
class SqliteDatabase
{
public:
    // ":memory:" for a private in-memory database.
    [[nodiscard]] static StoreResult<std::unique_ptr<SqliteDatabase>> open(const QString &path);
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

private:
    explicit SqliteDatabase(sqlite3 *db) : m_db(db) {}
    sqlite3 *m_db;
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
    SqliteDatabase &m_db;
    sqlite3_stmt *m_statement;
};
