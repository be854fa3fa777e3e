#include "SqliteDatabase.h"

#include <QStringDecoder>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// The process-wide state below is never destroyed: connections may still
// close (and report errors) while static objects are being destroyed.
QMutex &observerMutex()
{
    static auto *mutex = new QMutex;
    return *mutex;
}

SqliteDatabase::ErrorObserver &errorObserver()
{
    static auto *observer = new SqliteDatabase::ErrorObserver;
    return *observer;
}

// Called under the lock, so an observer that is being removed is never
// called afterwards from another thread.
void tellObserver(const QString &path, const StoreError &error)
{
    QMutexLocker lock(&observerMutex());
    if (const auto &observer = errorObserver())
        observer(path, error);
}

// Errors of reaching the file rather than of the statement: SQLite's own
// words ("unable to open database file") name neither the file nor why.
bool isFileAccessError(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

// SQLite needs to write the store file and to create its journal files
// ("-wal", "-shm") beside it. When it cannot open a store that exists, the
// system error it reports may belong to a later step (a look-up of a journal
// that was never made gives "No such file or directory"), so the real cause
// is found by trying what SQLite needs: writing the file, then making a file
// in its folder.
QString storeAccessReason(const QString &path)
{
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        return {};
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    const QByteArray folderName = QFile::encodeName(folder);
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("its folder “%1” does not exist").arg(folder);
    // Asked without opening the file: closing a descriptor of it would drop
    // the POSIX locks of every connection of this process to it.
    if (file.exists()
        && ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), W_OK, AT_EACCESS) != 0)
        return QStringLiteral("the file cannot be written: %1")
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray probe = folderName + "/.velmora-write-check-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return QStringLiteral("no file can be made in its folder “%1” for the journal files "
                              "“%2-wal” and “%2-shm”: %3")
            .arg(folder, file.fileName(), QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    ::unlink(probe.constData());
    return {};
}

// Why the operating system refused, when it did; else why SQLite did.
QString fileAccessReason(sqlite3 *db, int rc, const QString &path = {})
{
    if ((rc & 0xff) == SQLITE_CANTOPEN || rc == SQLITE_READONLY_CANTINIT
        || rc == SQLITE_READONLY_DIRECTORY || rc == SQLITE_IOERR_ACCESS
        || ((rc & 0xff) == SQLITE_READONLY && SqliteDatabase::isOpenAsItIs(path))) {
        if (const QString reason = storeAccessReason(path); !reason.isEmpty())
            return reason;
    }
    if (db) {
        if (const int systemError = sqlite3_system_errno(db); systemError != 0)
            return QString::fromLocal8Bit(std::strerror(systemError));
        if ((rc & 0xff) == SQLITE_READONLY && sqlite3_db_readonly(db, "main") == 1)
            return QStringLiteral("the file can only be read");
    }
    return {};
}

QString withFileAndReason(const QString &message, const QString &path, const QString &reason)
{
    if (path == QLatin1String(":memory:"))
        return message;
    return reason.isEmpty() ? QStringLiteral("%1 (the store “%2”)").arg(message, path)
                            : QStringLiteral("%1 (the store “%2”: %3)").arg(message, path, reason);
}

// Files found damaged in this run, with the error that found it.
QMutex &damageMutex()
{
    static auto *mutex = new QMutex;
    return *mutex;
}

QHash<QString, StoreError> &damagedFiles()
{
    static auto *files = new QHash<QString, StoreError>;
    return *files;
}

// Files a write failed on in this run because they could not be written
// (no room, no permission, an error of the disk).
QSet<QString> &unwritableFiles()
{
    static auto *files = new QSet<QString>;
    return *files;
}

void noteUnwritable(const QString &path)
{
    QMutexLocker lock(&damageMutex());
    unwritableFiles().insert(path);
}

// Files opened with openAsItIs in this run.
QSet<QString> &asItIsFiles()
{
    static auto *files = new QSet<QString>;
    return *files;
}

// The URI that opens `path` read-only as an immutable file.
QByteArray asItIsUri(const QString &path)
{
    return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded()
        + "?mode=ro&immutable=1";
}

// Whether every file of the store that exists may be written now. A
// checkpoint writes the store file and the "-shm" index, which SQLite holds
// mapped: a write into a mapped page the system refuses is not an error
// SQLite can report but SIGBUS, the end of the process.
//
// Asked without opening the files: closing any descriptor of a file drops
// every POSIX lock this process holds on it, the locks of the connections
// still open included.
bool storeFilesWritable(const QString &path)
{
    for (const char *suffix : { "", "-wal", "-shm" }) {
        const QByteArray name = QFile::encodeName(path) + suffix;
        if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
            return false;
    }
    return true;
}

// Closing the last connection to a file copies its journal into the file
// (a checkpoint). None runs, and the journal stays beside the file for the
// next open to read, when the file was found damaged (it stays exactly as
// it was found), when a write on it failed in this run for want of room or
// permission, or when its files cannot be written now: a checkpoint then
// fails at best and ends the process with SIGBUS at worst. Nothing
// committed is lost either way.
void closeConnection(sqlite3 *db, const QString &path)
{
    if (!db)
        return;
    bool checkpoint = path != QLatin1String(":memory:") && !SqliteDatabase::damageOf(path);
    if (checkpoint) {
        QMutexLocker lock(&damageMutex());
        checkpoint = !unwritableFiles().contains(path) && !asItIsFiles().contains(path);
    }
    if (checkpoint)
        checkpoint = storeFilesWritable(path);
    if (!checkpoint)
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}

// The SQL a statement runs, shortened for an error text.
QString operationText(const char *sql)
{
    QString text = QString::fromUtf8(sql ? sql : "").simplified();
    constexpr qsizetype kLength = 80;
    if (text.size() > kLength)
        text = text.left(kLength) + QStringLiteral("…");
    return text;
}

} // namespace

std::optional<StoreError> SqliteDatabase::damageOf(const QString &path)
{
    QMutexLocker lock(&damageMutex());
    const auto it = damagedFiles().constFind(path);
    if (it == damagedFiles().constEnd())
        return std::nullopt;
    return *it;
}

std::optional<StoreError> SqliteDatabase::damage() const
{
    return damageOf(m_path);
}

StoreError SqliteDatabase::reportDamage(const QString &finding)
{
    return makeError(SQLITE_CORRUPT, QStringLiteral("the store is damaged: %1").arg(finding),
        QStringLiteral("checking the store"));
}

void SqliteDatabase::forgetDamageForTesting()
{
    QMutexLocker lock(&damageMutex());
    damagedFiles().clear();
    unwritableFiles().clear();
    asItIsFiles().clear();
}

bool SqliteDatabase::isOpenAsItIs(const QString &path)
{
    QMutexLocker lock(&damageMutex());
    return asItIsFiles().contains(path);
}

namespace {

// Every open connection, for closeAllForExit.
QMutex &registryMutex()
{
    static auto *mutex = new QMutex;
    return *mutex;
}

QSet<SqliteDatabase *> &openConnections()
{
    static auto *connections = new QSet<SqliteDatabase *>;
    return *connections;
}

} // namespace

void SqliteDatabase::closeAllForExit()
{
    QMutexLocker lock(&registryMutex());
    for (SqliteDatabase *database : std::as_const(openConnections())) {
        database->m_statements.clear();
        closeConnection(database->m_db, database->m_path);
        database->m_db = nullptr;
    }
    openConnections().clear();
}

static std::function<void(SqliteDatabase &)> &openHook()
{
    static auto *hook = new std::function<void(SqliteDatabase &)>;
    return *hook;
}

void SqliteDatabase::setOpenHookForTesting(std::function<void(SqliteDatabase &)> hook)
{
    openHook() = std::move(hook);
}

void SqliteDatabase::setErrorObserver(ErrorObserver observer)
{
    QMutexLocker lock(&observerMutex());
    errorObserver() = std::move(observer);
}

StoreResult<std::unique_ptr<SqliteDatabase>> SqliteDatabase::open(const QString &path)
{
    return openWithFlags(
        path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, true);
}

StoreResult<std::unique_ptr<SqliteDatabase>> SqliteDatabase::openForReading(const QString &path)
{
    if (isOpenAsItIs(path))
        return openWithFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
            false, false, asItIsUri(path));
    return openWithFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, false, false);
}

StoreResult<std::unique_ptr<SqliteDatabase>> SqliteDatabase::openAsItIs(
    const QString &path, const StoreError &failure)
{
    const int primary = failure.sqliteCode & 0xff;
    if (path.isEmpty() || path == QLatin1String(":memory:")
        || (primary != SQLITE_CANTOPEN && primary != SQLITE_READONLY))
        return failure;
    // A "-wal" file may hold commits that are not in the store file yet:
    // an immutable open would not read them.
    const QFileInfo file(path);
    if (!file.isFile() || file.size() == 0 || QFileInfo::exists(path + QStringLiteral("-wal")))
        return failure;
    const QString reason = storeAccessReason(path);
    if (!reason.startsWith(QLatin1String("no file can be made")))
        return failure;
    auto opened = openWithFlags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
        true, true, asItIsUri(path));
    if (!opened)
        return opened;
    QMutexLocker lock(&damageMutex());
    asItIsFiles().insert(path);
    return opened;
}

StoreResult<std::unique_ptr<SqliteDatabase>> SqliteDatabase::openForBackgroundWriting(
    const QString &path)
{
    if (isOpenAsItIs(path)) {
        StoreError error { StoreError::Code::OpenFailed,
            withFileAndReason(
                QStringLiteral("The store can only be read"), path, storeAccessReason(path)),
            SQLITE_READONLY };
        noteUnwritable(path);
        tellObserver(path, error);
        return error;
    }
    auto opened = openWithFlags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, false, true);
    if (!opened)
        return opened;
    SqliteDatabase &database = **opened;
    sqlite3_wal_autocheckpoint(database.m_db, 0);
    // As the main connection: references checked, no sync on each commit
    // (the commit runs on the main thread).
    for (const char *pragma : { "PRAGMA foreign_keys = ON", "PRAGMA synchronous = NORMAL" }) {
        if (auto error = database.execute(QString::fromLatin1(pragma)))
            return *error;
    }
    return opened;
}

StoreResult<std::unique_ptr<SqliteDatabase>> SqliteDatabase::openWithFlags(
    const QString &path, int flags, bool registered, bool hooked, const QByteArray &uri)
{
    sqlite3 *db = nullptr;
    const QByteArray name = !uri.isEmpty()  ? uri
        : path == QLatin1String(":memory:") ? QByteArray(":memory:")
                                            : QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        if (const QString reason = fileAccessReason(db, rc, path); !reason.isEmpty())
            message += QStringLiteral(": ") + reason;
        StoreError error { StoreError::Code::OpenFailed,
            QStringLiteral("The store file “%1” could not be opened: %2").arg(path, message), rc };
        sqlite3_close(db);
        tellObserver(path, error);
        return error;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, 2000);
    std::unique_ptr<SqliteDatabase> database(new SqliteDatabase(db, path));
    database->m_registered = registered;
    if (registered) {
        QMutexLocker lock(&registryMutex());
        openConnections().insert(database.get());
    }
    if (!registered && !hooked)
        return database;
    if (openHook())
        openHook()(*database);
    return database;
}

StoreError SqliteDatabase::makeError(
    int rc, const QString &sqliteMessage, const QString &context) const
{
    StoreError error { (rc & 0xff) == SQLITE_NOTADB ? StoreError::Code::NotAStore
                                                    : StoreError::Code::SqlFailed,
        sqliteMessage, rc };
    if (isFileAccessError(rc))
        error.message
            = withFileAndReason(sqliteMessage, m_path, fileAccessReason(m_db, rc, m_path));
    if (!context.isEmpty())
        error.message += QStringLiteral(" (%1)").arg(context);
    if (isFileAccessError(rc) && m_path != QLatin1String(":memory:"))
        noteUnwritable(m_path);
    if (error.isCorruption() && m_path != QLatin1String(":memory:")) {
        QMutexLocker lock(&damageMutex());
        if (!damagedFiles().contains(m_path))
            damagedFiles().insert(m_path, error);
    }
    tellObserver(m_path, error);
    return error;
}

SqliteDatabase::~SqliteDatabase()
{
    if (m_registered) {
        QMutexLocker lock(&registryMutex());
        openConnections().remove(this);
    }
    m_statements.clear(); // finalize before closing
    closeConnection(m_db, m_path);
}

std::optional<StoreError> SqliteDatabase::execute(const QString &sql)
{
    char *message = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK)
        return std::nullopt;
    const QString text = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return makeError(sqlite3_extended_errcode(m_db), text,
        QStringLiteral("running “%1”").arg(operationText(sql.toUtf8().constData())));
}

std::optional<StoreError> SqliteDatabase::rollback()
{
    // Nothing to end: SQLite rolled the transaction back itself (it does
    // on some errors, a full disk among them).
    if (sqlite3_get_autocommit(m_db))
        return std::nullopt;
    return execute(QStringLiteral("ROLLBACK"));
}

qint64 SqliteDatabase::maxValueBytes() const
{
    return sqlite3_limit(m_db, SQLITE_LIMIT_LENGTH, -1);
}

StoreResult<SqliteStatement *> SqliteDatabase::prepare(const QString &sql)
{
    auto &cached = m_statements[sql];
    for (const std::unique_ptr<SqliteStatement> &statement : cached) {
        if (statement->m_inUse)
            continue;
        statement->reset();
        statement->m_inUse = true;
        return statement.get();
    }
    if (cached.size() >= 8)
        qWarning("SqliteDatabase: %d statements of one text in use; one is never reset: %s",
            int(cached.size()), qPrintable(operationText(sql.toUtf8().constData())));
    sqlite3_stmt *statement = nullptr;
    const QByteArray utf8 = sql.toUtf8();
    const int rc = sqlite3_prepare_v3(
        m_db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (rc != SQLITE_OK) {
        if (cached.empty())
            m_statements.erase(sql);
        return lastError(QStringLiteral("preparing “%1”").arg(operationText(utf8.constData())));
    }
    cached.push_back(std::make_unique<SqliteStatement>(*this, statement));
    cached.back()->m_inUse = true;
    return cached.back().get();
}

StoreError SqliteDatabase::lastError(const QString &context) const
{
    return makeError(
        sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)), context);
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
    m_held.clear();
    m_bindError.reset();
    m_inUse = false;
}

QString SqliteStatement::operation() const
{
    return operationText(sqlite3_sql(m_statement));
}

void SqliteStatement::noteBind(int rc, int index, qsizetype bytes)
{
    if (rc == SQLITE_OK || m_bindError)
        return;
    QString message = QString::fromUtf8(sqlite3_errstr(rc));
    if ((rc & 0xff) == SQLITE_TOOBIG)
        message = QStringLiteral("a value of %1 bytes is longer than the store's limit of %2 bytes")
                      .arg(bytes)
                      .arg(m_db.maxValueBytes());
    m_bindError = m_db.makeError(
        rc, message, QStringLiteral("binding parameter %1 of “%2”").arg(index).arg(operation()));
}

namespace {

// Values at least this long are bound without SQLite's copy: the statement
// holds them until its bindings are cleared.
constexpr qsizetype kHeldBindingSize = 64 * 1024;

} // namespace

const char *SqliteStatement::hold(const QByteArray &bytes)
{
    m_held.push_back(bytes);
    return m_held.back().constData();
}

void SqliteStatement::bindNull(int index)
{
    noteBind(sqlite3_bind_null(m_statement, index), index, 0);
}

void SqliteStatement::bindInt64(int index, qint64 value)
{
    noteBind(sqlite3_bind_int64(m_statement, index, value), index, 0);
}

void SqliteStatement::bindText(int index, const QString &value)
{
    bindUtf8Text(index, value.toUtf8());
}

void SqliteStatement::bindUtf8Text(int index, const QByteArray &utf8)
{
    int rc;
    if (utf8.size() >= kHeldBindingSize)
        rc = sqlite3_bind_text64(m_statement, index, hold(utf8), sqlite3_uint64(utf8.size()),
            SQLITE_STATIC, SQLITE_UTF8);
    else
        rc = sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
            SQLITE_TRANSIENT, SQLITE_UTF8);
    noteBind(rc, index, utf8.size());
}

void SqliteStatement::bindBlob(int index, const QByteArray &value)
{
    // A zero-length blob must stay a blob (present, empty), never NULL.
    noteBind(sqlite3_bind_blob64(m_statement, index, value.isEmpty() ? "" : value.constData(),
                 sqlite3_uint64(value.size()), SQLITE_TRANSIENT),
        index, value.size());
}

StoreResult<bool> SqliteStatement::step()
{
    if (m_bindError) {
        StoreError error = *m_bindError;
        reset();
        return error;
    }
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE) {
        m_inUse = false; // done: a later prepare() may hand it out again
        return false;
    }
    StoreError error = m_db.lastError(QStringLiteral("running “%1”").arg(operation()));
    sqlite3_reset(m_statement);
    m_inUse = false;
    return error;
}

std::optional<StoreError> SqliteStatement::run()
{
    for (;;) {
        auto r = step();
        if (!r || !*r) {
            // Bound values (SQLite's copies, or the long ones the statement
            // holds): a 100 MB text would stay in memory with the cached
            // statement until its next use.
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

QString textFromUtf8(QByteArrayView utf8)
{
    if (!utf8.startsWith("\xef\xbb\xbf"))
        return QString::fromUtf8(utf8);
    QStringDecoder decoder(QStringDecoder::Utf8,
        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(utf8);
}

QString SqliteStatement::columnText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return textFromUtf8(QByteArrayView(text, size));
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
