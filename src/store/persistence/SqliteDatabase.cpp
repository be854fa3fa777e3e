#include "SqliteDatabase.h"

#include <QFile>
#include <sqlite3.h>

StoreResult<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path == QLatin1String(":memory:") ? ":memory:" : QFile::encodeName(path).constData(),
                                   &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        StoreError error{StoreError::Code::OpenFailed,
                         QStringLiteral("The store file “%1” could not be opened: %2")
                             .arg(path, QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))),
                         rc};
        sqlite3_close(db);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    return std::unique_ptr<SqliteDatabase>(new SqliteDatabase(db));
}

SqliteDatabase::~SqliteDatabase()
{
    m_statements.clear(); // finalize before closing
    sqlite3_close(m_db);
}

std::optional<StoreError> SqliteDatabase::execute(const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return std::nullopt;
    StoreError error{StoreError::Code::SqlFailed, QString::fromUtf8(message ? message : sqlite3_errstr(rc)), rc};
    sqlite3_free(message);
    return error;
}

StoreResult<SqliteStatement *> SqliteDatabase::prepare(const QString &sql)
{
    auto &cached = m_statements[sql];
    if (cached) {
        cached->reset();
        return cached.get();
    }
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                                      &statement, nullptr);
    if (rc != SQLITE_OK) {
        m_statements.remove(sql);
        return lastError(QStringLiteral("prepare"));
    }
    cached = std::make_shared<SqliteStatement>(*this, statement);
    return cached.get();
}

StoreError SqliteDatabase::lastError(const QString &context) const
{
    const int rc = sqlite3_extended_errcode(m_db);
    StoreError::Code code = StoreError::Code::SqlFailed;
    if ((rc & 0xff) == SQLITE_NOTADB)
        code = StoreError::Code::NotAStore;
    Q_UNUSED(context);
    return StoreError{code, QString::fromUtf8(sqlite3_errmsg(m_db)), rc};
}

qint64 SqliteDatabase::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_statement);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
}

void SqliteStatement::bindNull(int index)
{
    sqlite3_bind_null(m_statement, index);
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bindText(int index, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                        SQLITE_UTF8);
}

void SqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // A zero-length blob must stay a blob (present, empty), never NULL.
    sqlite3_bind_blob64(m_statement, index, value.isEmpty() ? "" : value.constData(), sqlite3_uint64(value.size()),
                        SQLITE_TRANSIENT);
}

StoreResult<bool> SqliteStatement::step()
{
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    StoreError error = m_db.lastError(QStringLiteral("step"));
    sqlite3_reset(m_statement);
    return error;
}

std::optional<StoreError> SqliteStatement::run()
{
    for (;;) {
        auto r = step();
        if (!r || !*r) {
            // Bound values are SQLite's own copies: a 100 MB text would stay
            // in memory with the cached statement until its next use.
            reset();
            return r ? std::nullopt : std::optional<StoreError>(r.error());
        }
    }
}

bool SqliteStatement::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 SqliteStatement::columnInt64(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

QString SqliteStatement::columnText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QString::fromUtf8(text, size);
}

QByteArray SqliteStatement::columnBlob(int column) const
{
    const void *data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    if (!data || size == 0)
        return QByteArray(""); // present but empty (not null)
    return QByteArray(static_cast<const char *>(data), size);
}

QByteArrayView SqliteStatement::columnTextView(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QByteArrayView(text, size);
}

QByteArrayView SqliteStatement::columnBlobView(int column) const
{
    const void *data = sqlite3_column_blob(m_statement, column);
    const int size = sqlite3_column_bytes(m_statement, column);
    return QByteArrayView(static_cast<const char *>(data), data ? size : 0);
}
