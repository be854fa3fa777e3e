#include "ModelContainer.h"

#include "ModelContext.h"
#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QFileInfo>
#include <QStringList>

#include <sqlite3.h>

namespace {

StoreError incompatible(const QString &message)
{
    return StoreError { StoreError::Code::IncompatibleSchema, message, 0 };
}

// The largest journal file left beside the store after a checkpoint.
constexpr qint64 kJournalSizeLimit = 32 * 1024 * 1024;

// Marks a SQLite file as a history store (PRAGMA application_id).
constexpr qint64 kApplicationId = 0x564C4D52; // "VLMR"
const QString kMetaTable = QStringLiteral("store_metadata");

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString columnType(PropertyDescription::Type type)
{
    using Type = PropertyDescription::Type;
    switch (type) {
    case Type::String:
        return QStringLiteral("TEXT");
    case Type::Uuid: // 16 bytes, big-endian
    case Type::Data:
        return QStringLiteral("BLOB");
    case Type::Integer64:
    case Type::Boolean:
    case Type::Date:
    case Type::ToOne:
        return QStringLiteral("INTEGER");
    case Type::ToMany:
        break;
    }
    return {};
}

QString derivedColumnType(const DerivedColumn &derived)
{
    return derived.type == DerivedColumn::Type::Text ? QStringLiteral("TEXT")
                                                     : QStringLiteral("INTEGER");
}

QStringList derivedIndexStatements(const EntityDescription &entity)
{
    QStringList statements;
    for (const DerivedColumn &derived : entity.derivedColumns) {
        if (derived.type != DerivedColumn::Type::Integer64)
            continue; // read back, never searched by value
        statements.append(QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                              .arg(quoted(entity.name + QLatin1Char('_') + derived.name),
                                  quoted(entity.name), quoted(derived.name)));
    }
    return statements;
}

// The statements that create the tables the entities describe.
QStringList schemaStatements(const Schema &schema)
{
    QStringList statements;
    for (const EntityDescription *entity : schema.entities) {
        QStringList columns { QStringLiteral("pk INTEGER PRIMARY KEY AUTOINCREMENT") };
        // Large fields read on first access live in a side table, one row per
        // record, so a scan of the records never pages through their bytes.
        QStringList payloadColumns { QStringLiteral(
            "pk INTEGER PRIMARY KEY REFERENCES %1(pk) ON DELETE CASCADE")
                                         .arg(quoted(entity->name)) };
        QStringList lazyColumns; // after the eagerly read ones: a scan never decodes them
        for (const PropertyDescription &p : entity->properties) {
            if (!p.isColumn())
                continue;
            QString column = quoted(p.name) + QLatin1Char(' ') + columnType(p.type);
            if (!p.isOptional)
                column += QStringLiteral(" NOT NULL");
            if (p.isUnique)
                column += QStringLiteral(" UNIQUE");
            if (p.type == PropertyDescription::Type::ToOne) {
                // The inverse's rule decides what deleting the target does;
                // the context carries it out, the key only must stay valid.
                const EntityDescription *target = schema.entity(p.destinationEntity);
                QString rule = QStringLiteral("SET NULL");
                if (target) {
                    const int inverse = target->indexOf(p.inverseName);
                    if (inverse >= 0
                        && target->property(inverse).deleteRule
                            == PropertyDescription::DeleteRule::Cascade)
                        rule = QStringLiteral("CASCADE");
                }
                column += QStringLiteral(" REFERENCES %1(pk) ON DELETE %2")
                              .arg(quoted(p.destinationEntity), rule);
            }
            (p.isLarge ? payloadColumns : p.loadsLazily ? lazyColumns : columns).append(column);
        }
        columns += lazyColumns;
        for (const DerivedColumn &derived : entity->derivedColumns)
            columns.append(quoted(derived.name) + QLatin1Char(' ') + derivedColumnType(derived));
        statements.append(QStringLiteral("CREATE TABLE %1 (%2)")
                              .arg(quoted(entity->name), columns.join(QStringLiteral(", "))));
        if (payloadColumns.size() > 1)
            statements.append(QStringLiteral("CREATE TABLE %1 (%2)")
                                  .arg(quoted(entity->name + QStringLiteral("_payload")),
                                      payloadColumns.join(QStringLiteral(", "))));
        for (const PropertyDescription &p : entity->properties) {
            // Sorting and filtering by time and following references must not scan.
            if (p.type == PropertyDescription::Type::ToOne
                || p.type == PropertyDescription::Type::Date) {
                if (p.isOptional && p.type == PropertyDescription::Type::Date)
                    continue;
                statements.append(QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                                      .arg(quoted(entity->name + QLatin1Char('_') + p.name),
                                          quoted(entity->name), quoted(p.name)));
            }
        }
        statements += derivedIndexStatements(*entity);
        for (const QStringList &indexColumns : entity->compoundIndexes) {
            QStringList quotedColumns;
            for (const QString &column : indexColumns)
                quotedColumns.append(quoted(column));
            statements.append(
                QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                    .arg(quoted(
                             entity->name + QLatin1Char('_') + indexColumns.join(QLatin1Char('_'))),
                        quoted(entity->name), quotedColumns.join(QStringLiteral(", "))));
        }
        for (const EntityDescription::PartialIndex &index : entity->partialIndexes) {
            QStringList quotedColumns;
            for (const QString &column : index.columns)
                quotedColumns.append(quoted(column));
            statements.append(QStringLiteral("CREATE INDEX %1 ON %2(%3) WHERE %4")
                                  .arg(quoted(entity->name + QLatin1Char('_')
                                           + index.columns.join(QLatin1Char('_'))),
                                      quoted(entity->name),
                                      quotedColumns.join(QStringLiteral(", ")), index.where));
        }
    }
    return statements;
}

const QString kLayoutSeparator = QStringLiteral(";\n");

// One SQLite connection of the C API, closed on every path.
struct ScratchConnection
{
    sqlite3 *db = nullptr;
    ~ScratchConnection() { sqlite3_close(db); }
};

// The tables, columns and indexes of a connection's main database, one
// line each, sorted, as SQLite itself reports them (PRAGMA table_xinfo,
// index_list, index_xinfo): what the store really holds, whatever text it
// recorded. The store's own record table and SQLite's tables are left out.
// Columns are compared by name, not position: a column added to a table
// lands at its end whatever place the entities give it, and every read
// names its columns.
StoreResult<QStringList> structureOf(sqlite3 *db)
{
    QStringList lines;
    const auto fail = [db](const QString &what) {
        return StoreError { StoreError::Code::SqlFailed,
            QStringLiteral("Reading the %1 failed: %2")
                .arg(what, QString::fromUtf8(sqlite3_errmsg(db))),
            sqlite3_extended_errcode(db) };
    };
    // Every row of `sql` (with `name` bound to ?1 when given), its columns
    // joined by "|".
    const auto rows = [db](const char *sql, const QString &name, QStringList *into) -> bool {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            return false;
        const QByteArray utf8 = name.toUtf8();
        if (!name.isNull())
            sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QStringList columns;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto *text
                    = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                columns.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            into->append(columns.join(QLatin1Char('|')));
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    };
    QStringList tables;
    if (!rows("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
              "ESCAPE '\\' AND name <> 'store_metadata' ORDER BY name",
            QString(), &tables))
        return fail(QStringLiteral("store's tables"));
    for (const QString &table : std::as_const(tables)) {
        QStringList columns;
        if (!rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?1)",
                table, &columns))
            return fail(QStringLiteral("columns of “%1”").arg(table));
        for (const QString &column : std::as_const(columns))
            lines.append(QStringLiteral("table %1 column %2").arg(table, column));
        QStringList indexes;
        if (!rows("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY "
                  "name",
                table, &indexes))
            return fail(QStringLiteral("indexes of “%1”").arg(table));
        for (const QString &index : std::as_const(indexes)) {
            const QString indexName = index.section(QLatin1Char('|'), 0, 0);
            QStringList keys;
            if (!rows("SELECT seqno, name, \"desc\", coll, key FROM pragma_index_xinfo(?1)",
                    indexName, &keys))
                return fail(QStringLiteral("index “%1”").arg(indexName));
            lines.append(QStringLiteral("table %1 index %2 on %3")
                             .arg(table, index, keys.join(QLatin1Char(','))));
        }
    }
    lines.sort();
    return lines;
}

// Whether the store on `db` really has the tables, columns and indexes of
// `layout`: they are made from its statements in a private database and
// compared with what SQLite reports of each. A recorded layout text alone
// proves nothing (a store changed behind the program's back, an upgrade
// step that does not make what its layout says); a store that differs is
// refused as incompatible before anything is written to it.
std::optional<StoreError> checkStructure(
    SqliteDatabase &db, const StoreLayout &layout, const QString &path)
{
    ScratchConnection expected;
    if (sqlite3_open_v2(
            ":memory:", &expected.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK)
        return StoreError { StoreError::Code::OpenFailed,
            QStringLiteral("No private database could be made to check the store's layout"), 0 };
    for (const QString &sql : layout.statements.split(kLayoutSeparator)) {
        char *message = nullptr;
        if (sqlite3_exec(expected.db, sql.toUtf8().constData(), nullptr, nullptr, &message)
            != SQLITE_OK) {
            const QString text = QString::fromUtf8(message ? message : "");
            sqlite3_free(message);
            return incompatible(QStringLiteral("The layout of version %1 cannot be made: %2")
                                    .arg(layout.version, text));
        }
    }
    const StoreResult<QStringList> wanted = structureOf(expected.db);
    if (!wanted)
        return wanted.error();
    const StoreResult<QStringList> found = structureOf(db.handle());
    if (!found)
        return found.error();
    if (*found == *wanted)
        return std::nullopt;
    QStringList missing;
    QStringList unexpected;
    for (const QString &line : *wanted)
        if (!found->contains(line))
            missing.append(line);
    for (const QString &line : *found)
        if (!wanted->contains(line))
            unexpected.append(line);
    QString difference;
    if (!missing.isEmpty())
        difference += QStringLiteral("; missing: ") + missing.join(QStringLiteral("; "));
    if (!unexpected.isEmpty())
        difference
            += QStringLiteral("; not in the layout: ") + unexpected.join(QStringLiteral("; "));
    return incompatible(
        QStringLiteral("The store “%1” does not have the tables and indexes of the layout of "
                       "version %2 that it records%3")
            .arg(path, layout.version, difference));
}

// The layouts a store of the schema may have been written with: the given
// ones, or the entities' own as the only one.
QList<StoreLayout> layoutsOf(const Schema &schema)
{
    if (!schema.layouts.isEmpty())
        return schema.layouts;
    return { StoreLayout {
        schema.version.toString(), schemaStatements(schema).join(kLayoutSeparator), {} } };
}

StoreResult<qint64> pragmaValue(SqliteDatabase &db, const QString &pragma)
{
    auto statement = db.prepare(QStringLiteral("PRAGMA ") + pragma);
    if (!statement)
        return statement.error();
    auto row = (*statement)->step();
    if (!row)
        return row.error();
    const qint64 value = *row ? (*statement)->columnInt64(0) : 0;
    (*statement)->reset();
    return value;
}

std::optional<StoreError> setMeta(SqliteDatabase &db, const QString &key, const QString &value)
{
    auto statement
        = db.prepare(QStringLiteral("UPDATE %1 SET value = ? WHERE key = ?").arg(kMetaTable));
    if (!statement)
        return statement.error();
    (*statement)->bindText(1, value);
    (*statement)->bindText(2, key);
    return (*statement)->run();
}

// Ends a failed transaction. A rollback that fails too is told with the
// error that caused it: the connection may still be inside the transaction.
StoreError rolledBack(SqliteDatabase &db, StoreError error)
{
    if (auto rollbackError = db.rollback())
        error.message
            += QStringLiteral("; ending the transaction failed too: ") + rollbackError->message;
    return error;
}

// Brings a store written with layout `from` (an index into `layouts`) to the
// last layout by the steps of every layout after it, in order. One
// transaction: an interrupted upgrade leaves the store as it was.
//
// Foreign keys are off meanwhile: with them on, a step that makes a table
// anew and drops the old one would delete every row that references it
// (the payload rows reference their records with ON DELETE CASCADE). The
// keys are checked before the commit instead.
std::optional<StoreError> upgradeStore(SqliteDatabase &db, const Schema &schema,
    const QList<StoreLayout> &layouts, qsizetype from, const QString &path)
{
    const StoreResult<qint64> foreignKeys = pragmaValue(db, QStringLiteral("foreign_keys"));
    if (!foreignKeys)
        return foreignKeys.error();
    if (auto error = db.execute(QStringLiteral("PRAGMA foreign_keys = OFF")))
        return error;
    auto restore = [&db, on = *foreignKeys != 0] {
        if (on)
            (void)db.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    };
    if (auto error = db.execute(QStringLiteral("BEGIN IMMEDIATE"))) {
        restore();
        return error;
    }
    auto fail = [&db, &restore](StoreError error) -> std::optional<StoreError> {
        error = rolledBack(db, std::move(error));
        restore();
        return error;
    };
    for (qsizetype to = from + 1; to < layouts.size(); ++to) {
        const StoreLayout &layout = layouts.at(to);
        for (const StoreLayout::Step &step : layout.upgrade) {
            if (!step.sql.isEmpty()) {
                if (auto error = db.execute(step.sql))
                    return fail(*error);
                continue;
            }
            const EntityDescription *entity = schema.entity(step.entity);
            const int derived = entity ? entity->indexOfDerived(step.derivedColumn) : -1;
            if (derived < 0)
                return fail(incompatible(QStringLiteral(
                    "The upgrade to layout %1 fills %2.%3, which this build does not know")
                                             .arg(to + 1)
                                             .arg(step.entity, step.derivedColumn)));
            if (auto error = ModelContext::fillDerivedColumns(db, *entity, { derived }, step.where))
                return fail(*error);
        }
    }
    // What the steps made must be the newest layout, or nothing is kept.
    if (auto error = checkStructure(db, layouts.last(), path))
        return fail(*error);
    if (auto error = setMeta(db, QStringLiteral("schemaVersion"), layouts.last().version))
        return fail(*error);
    if (auto error = setMeta(db, QStringLiteral("schemaLayout"), layouts.last().statements))
        return fail(*error);
    auto check = db.prepare(QStringLiteral("PRAGMA foreign_key_check"));
    if (!check)
        return fail(check.error());
    auto violation = (*check)->step();
    (*check)->reset();
    if (!violation)
        return fail(violation.error());
    if (*violation)
        return fail(
            incompatible(QStringLiteral("Upgrading the store “%1” broke a reference").arg(path)));
    if (auto error = db.execute(QStringLiteral("COMMIT")))
        return fail(*error);
    restore();
    return std::nullopt;
}

StoreResult<QString> readMeta(SqliteDatabase &db, const QString &key)
{
    auto statement
        = db.prepare(QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(kMetaTable));
    if (!statement)
        return statement.error();
    (*statement)->bindText(1, key);
    auto row = (*statement)->step();
    if (!row)
        return row.error();
    QString value = *row ? (*statement)->columnText(0) : QString();
    (*statement)->reset();
    return value;
}

std::optional<StoreError> createSchema(SqliteDatabase &db, const StoreLayout &layout)
{
    if (auto error = db.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    auto fail = [&db](StoreError error) -> std::optional<StoreError> {
        return rolledBack(db, std::move(error));
    };
    if (auto error
        = db.execute(QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT NOT NULL)")
                         .arg(kMetaTable)))
        return fail(*error);
    for (const QString &sql : layout.statements.split(kLayoutSeparator)) {
        if (auto error = db.execute(sql))
            return fail(*error);
    }
    const QList<std::pair<QString, QString>> meta { { QStringLiteral("schemaVersion"),
                                                        layout.version },
        { QStringLiteral("schemaLayout"), layout.statements } };
    for (const auto &[key, value] : meta) {
        auto statement = db.prepare(
            QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?)").arg(kMetaTable));
        if (!statement)
            return fail(statement.error());
        (*statement)->bindText(1, key);
        (*statement)->bindText(2, value);
        if (auto error = (*statement)->run())
            return fail(*error);
    }
    if (auto error = db.execute(QStringLiteral("PRAGMA application_id = %1").arg(kApplicationId)))
        return fail(*error);
    if (auto error = db.execute(QStringLiteral("COMMIT")))
        return fail(*error);
    return std::nullopt;
}

std::optional<StoreError> checkOrCreateSchema(
    SqliteDatabase &db, const Schema &schema, const QString &path)
{
    const QList<StoreLayout> layouts = layoutsOf(schema);
    // Reading the header is the first real access: a file that is not a
    // SQLite database fails here.
    auto applicationId = pragmaValue(db, QStringLiteral("application_id"));
    if (!applicationId) {
        StoreError error = applicationId.error();
        if (error.code == StoreError::Code::NotAStore)
            error.message = QStringLiteral("The file “%1” is not a history store (%2)")
                                .arg(path, error.message);
        return error;
    }
    auto tableCount = pragmaValue(db, QStringLiteral("schema_version"));
    if (!tableCount)
        return tableCount.error();
    if (*applicationId == 0 && *tableCount == 0)
        return createSchema(db, layouts.last()); // a new or empty file
    if (*applicationId != kApplicationId)
        return StoreError { StoreError::Code::NotAStore,
            QStringLiteral("The file “%1” is a database of another application").arg(path), 0 };
    auto version = readMeta(db, QStringLiteral("schemaVersion"));
    if (!version)
        return incompatible(QStringLiteral("The store “%1” has no readable schema record (%2)")
                                .arg(path, version.error().message));
    auto layout = readMeta(db, QStringLiteral("schemaLayout"));
    if (!layout)
        return layout.error();
    bool versionKnown = false;
    for (qsizetype i = layouts.size() - 1; i >= 0; --i) {
        if (layouts.at(i).version != *version)
            continue;
        versionKnown = true;
        if (layouts.at(i).statements != *layout)
            continue;
        // The store must be what it says it is before it is read or upgraded.
        if (auto error = checkStructure(db, layouts.at(i), path))
            return error;
        if (i == layouts.size() - 1)
            return std::nullopt;
        return upgradeStore(db, schema, layouts, i, path);
    }
    if (versionKnown)
        return incompatible(
            QStringLiteral("The store “%1” has a different layout than schema version %2")
                .arg(path, *version));
    return incompatible(QStringLiteral(
        "The store “%1” was written with schema version %2; this build reads version %3")
                            .arg(path, version->isEmpty() ? QStringLiteral("(none)") : *version,
                                layouts.last().version));
}

} // namespace

ModelConfiguration ModelConfiguration::inMemory()
{
    ModelConfiguration configuration;
    configuration.isStoredInMemoryOnly = true;
    return configuration;
}

ModelConfiguration ModelConfiguration::atPath(const QString &storePath)
{
    ModelConfiguration configuration;
    configuration.storePath = storePath;
    return configuration;
}

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::create(
    const Schema &schema, const ModelConfiguration &configuration)
{
    const QString path
        = configuration.isStoredInMemoryOnly ? QStringLiteral(":memory:") : configuration.storePath;
    if (!configuration.isStoredInMemoryOnly && path.isEmpty())
        return StoreError { StoreError::Code::OpenFailed, QStringLiteral("No store file was given"),
            0 };
    if (!configuration.isStoredInMemoryOnly && QFileInfo(path).isDir())
        return StoreError { StoreError::Code::OpenFailed,
            QStringLiteral("The store file “%1” is a folder").arg(path), 0 };
    auto database = SqliteDatabase::open(path);
    if (!database)
        return database.error();
    if (auto error = checkOrCreateSchema(**database, schema, path)) {
        // A folder that takes no new file (read-only, immutable, full) with
        // no journal beside the store: the history is still shown, read as
        // it is, and every save fails as on a store that cannot be written.
        database = SqliteDatabase::openAsItIs(path, *error);
        if (!database)
            return *error;
        if (auto asItIsError = checkOrCreateSchema(**database, schema, path))
            return *asItIsError;
        qCWarning(ModelContextInternal::lcStore).noquote() << QStringLiteral(
            "The store “%1” is opened to be read only: its folder takes no new file, so new "
            "copies cannot be saved")
                                                                  .arg(path);
    }
    SqliteDatabase &db = **database;
    // A store read as it is is never written through this connection.
    if (!configuration.isStoredInMemoryOnly && !SqliteDatabase::isOpenAsItIs(path)) {
        auto mode = db.prepare(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (!mode)
            return mode.error();
        auto row = (*mode)->step();
        if (!row)
            return row.error();
        (*mode)->reset();
        // With WAL, NORMAL keeps the store consistent after a crash; at most
        // the last commits before a power loss are lost.
        if (auto error = db.execute(QStringLiteral("PRAGMA synchronous = NORMAL")))
            return *error;
        // A large copy passes through the journal; once it is in the store
        // file the journal file is cut back instead of keeping its size.
        if (auto error
            = db.execute(QStringLiteral("PRAGMA journal_size_limit = %1").arg(kJournalSizeLimit)))
            return *error;
    }
    if (auto error = db.execute(QStringLiteral("PRAGMA foreign_keys = ON")))
        return *error;
    return std::unique_ptr<ModelContainer>(
        new ModelContainer(schema, configuration, std::move(*database)));
}

QString ModelContainer::layoutOfEntities(const Schema &schema)
{
    return schemaStatements(schema).join(kLayoutSeparator);
}

ModelContainer::ModelContainer(
    Schema schema, ModelConfiguration configuration, std::unique_ptr<SqliteDatabase> database)
    : m_schema(std::move(schema))
    , m_configuration(std::move(configuration))
    , m_database(std::move(database))
{
    m_mainContext
        = std::make_unique<ModelContext>(m_schema, *m_database, m_configuration.allowsSave);
}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset(); // its objects go before the connection closes
}
