#include "ModelContainer.h"

#include "ModelContext.h"
#include "SqliteDatabase.h"

#include <QFileInfo>
#include <QStringList>

namespace {

StoreError incompatible(const QString &message)
{
    return StoreError{StoreError::Code::IncompatibleSchema, message, 0};
}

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
    case Type::String: return QStringLiteral("TEXT");
    case Type::Uuid: // 16 bytes, big-endian
    case Type::Data: return QStringLiteral("BLOB");
    case Type::Integer64:
    case Type::Boolean:
    case Type::Date:
    case Type::ToOne: return QStringLiteral("INTEGER");
    case Type::ToMany: break;
    }
    return {};
}

QString derivedColumnType(const DerivedColumn &derived)
{
    return derived.type == DerivedColumn::Type::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}

// Which derived columns a layout has: bit k for the k-th derived column of
// the schema, counted over its entities in order.
using DerivedMask = quint32;
constexpr DerivedMask kAllDerived = ~DerivedMask(0);

int derivedColumnCount(const Schema &schema)
{
    int count = 0;
    for (const EntityDescription *entity : schema.entities)
        count += int(entity->derivedColumns.size());
    return count;
}

// The derived columns of `entity` in the mask, by their index in the entity.
QList<int> derivedInMask(const Schema &schema, const EntityDescription &entity, DerivedMask mask)
{
    int bit = 0;
    for (const EntityDescription *e : schema.entities) {
        if (e == &entity)
            break;
        bit += int(e->derivedColumns.size());
    }
    QList<int> columns;
    for (int k = 0; k < entity.derivedColumns.size(); ++k) {
        if (mask & (DerivedMask(1) << (bit + k)))
            columns.append(k);
    }
    return columns;
}

QStringList derivedIndexStatements(const EntityDescription &entity, const QList<int> &columns)
{
    QStringList statements;
    for (int k : columns) {
        const DerivedColumn &derived = entity.derivedColumns.at(k);
        if (derived.type != DerivedColumn::Type::Integer64)
            continue; // read back, never searched by value
        statements.append(QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                              .arg(quoted(entity.name + QLatin1Char('_') + derived.name), quoted(entity.name),
                                   quoted(derived.name)));
    }
    return statements;
}

// The statements that create the schema's tables. They also serve as its
// fingerprint: a store whose recorded layout differs was written by another
// schema.
QStringList schemaStatements(const Schema &schema, DerivedMask withDerived = kAllDerived)
{
    QStringList statements;
    for (const EntityDescription *entity : schema.entities) {
        const QList<int> derivedColumns = derivedInMask(schema, *entity, withDerived);
        QStringList columns{QStringLiteral("pk INTEGER PRIMARY KEY AUTOINCREMENT")};
        // Large fields read on first access live in a side table, one row per
        // record, so a scan of the records never pages through their bytes.
        QStringList payloadColumns{QStringLiteral("pk INTEGER PRIMARY KEY REFERENCES %1(pk) ON DELETE CASCADE")
                                       .arg(quoted(entity->name))};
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
                    if (inverse >= 0 && target->property(inverse).deleteRule == PropertyDescription::DeleteRule::Cascade)
                        rule = QStringLiteral("CASCADE");
                }
                column += QStringLiteral(" REFERENCES %1(pk) ON DELETE %2").arg(quoted(p.destinationEntity), rule);
            }
            (p.isLarge ? payloadColumns : p.loadsLazily ? lazyColumns : columns).append(column);
        }
        columns += lazyColumns;
        for (int k : derivedColumns) {
            const DerivedColumn &derived = entity->derivedColumns.at(k);
            columns.append(quoted(derived.name) + QLatin1Char(' ') + derivedColumnType(derived));
        }
        statements.append(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(entity->name), columns.join(QStringLiteral(", "))));
        if (payloadColumns.size() > 1)
            statements.append(QStringLiteral("CREATE TABLE %1 (%2)")
                                  .arg(quoted(entity->name + QStringLiteral("_payload")), payloadColumns.join(QStringLiteral(", "))));
        for (const PropertyDescription &p : entity->properties) {
            // Sorting and filtering by time and following references must not scan.
            if (p.type == PropertyDescription::Type::ToOne || p.type == PropertyDescription::Type::Date) {
                if (p.isOptional && p.type == PropertyDescription::Type::Date)
                    continue;
                statements.append(QStringLiteral("CREATE INDEX %1 ON %2(%3)")
                                      .arg(quoted(entity->name + QLatin1Char('_') + p.name), quoted(entity->name),
                                           quoted(p.name)));
            }
        }
        statements += derivedIndexStatements(*entity, derivedColumns);
    }
    return statements;
}

// A store written before some of the schema's derived columns existed: its
// layout is the schema's with only those in `present`. Adds and fills the
// others in one transaction, so an interrupted upgrade leaves the store as
// it was; entries are never dropped.
std::optional<StoreError> addDerivedColumns(SqliteDatabase &db, const Schema &schema, DerivedMask present)
{
    if (auto error = db.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    auto fail = [&db](StoreError error) -> std::optional<StoreError> {
        db.execute(QStringLiteral("ROLLBACK"));
        return error;
    };
    for (const EntityDescription *entity : schema.entities) {
        const QList<int> missing = derivedInMask(schema, *entity, ~present);
        if (missing.isEmpty())
            continue;
        for (int k : missing) {
            const DerivedColumn &derived = entity->derivedColumns.at(k);
            if (auto error = db.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                            .arg(quoted(entity->name), quoted(derived.name), derivedColumnType(derived))))
                return fail(*error);
        }
        if (auto error = ModelContext::fillDerivedColumns(db, *entity, missing))
            return fail(*error);
        for (const QString &sql : derivedIndexStatements(*entity, missing)) {
            if (auto error = db.execute(sql))
                return fail(*error);
        }
    }
    auto statement = db.prepare(QStringLiteral("UPDATE %1 SET value = ? WHERE key = 'schemaLayout'").arg(kMetaTable));
    if (!statement)
        return fail(statement.error());
    (*statement)->bindText(1, schemaStatements(schema).join(QStringLiteral(";\n")));
    if (auto error = (*statement)->run())
        return fail(*error);
    if (auto error = db.execute(QStringLiteral("COMMIT")))
        return fail(*error);
    return std::nullopt;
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

// The statements of `all` (schemaStatements) that make `entity`'s own
// table, its payload table and its indexes.
struct EntityStatements
{
    QString table;
    QString payload;
    QStringList indexes;
};

EntityStatements statementsOf(const QStringList &all, const EntityDescription &entity)
{
    EntityStatements found;
    const QString table = QStringLiteral("CREATE TABLE %1 (").arg(quoted(entity.name));
    const QString payload = QStringLiteral("CREATE TABLE %1 (").arg(quoted(entity.name + QStringLiteral("_payload")));
    const QString index = QStringLiteral(" ON %1(").arg(quoted(entity.name));
    for (const QString &sql : all) {
        if (sql.startsWith(table))
            found.table = sql;
        else if (sql.startsWith(payload))
            found.payload = sql;
        else if (sql.startsWith(QLatin1String("CREATE INDEX ")) && sql.contains(index))
            found.indexes.append(sql);
    }
    return found;
}

// The stored columns of an entity's own table (not its payload table).
QStringList tableColumns(const EntityDescription &entity, const QList<int> &derivedColumns)
{
    QStringList columns{QStringLiteral("pk")};
    for (const PropertyDescription &p : entity.properties) {
        if (p.isColumn() && !p.isLarge)
            columns.append(p.name);
    }
    for (int k : derivedColumns)
        columns.append(entity.derivedColumns.at(k).name);
    return columns;
}

std::optional<StoreError> setMeta(SqliteDatabase &db, const QString &key, const QString &value)
{
    auto statement = db.prepare(QStringLiteral("UPDATE %1 SET value = ? WHERE key = ?").arg(kMetaTable));
    if (!statement)
        return statement.error();
    (*statement)->bindText(1, value);
    (*statement)->bindText(2, key);
    return (*statement)->run();
}

// A store written by an earlier version whose layout was `earlier` with the
// derived columns in `present`. Each table whose layout changed is made
// anew in the current layout and its records copied over (same keys); the
// payload tables stay, so every record keeps its large fields. Derived
// columns the earlier layout lacked are then filled in. One transaction:
// an interrupted upgrade leaves the store as it was.
//
// Foreign keys are off meanwhile: with them on, dropping the old table
// would delete every payload row (they reference it with ON DELETE
// CASCADE). The keys are checked before the commit instead.
std::optional<StoreError> rebuildTables(SqliteDatabase &db, const Schema &schema, const Schema &earlier,
                                        DerivedMask present)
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
        db.execute(QStringLiteral("ROLLBACK"));
        restore();
        return error;
    };
    const QStringList earlierStatements = schemaStatements(earlier, present);
    const QStringList currentStatements = schemaStatements(schema);
    for (const EntityDescription *entity : schema.entities) {
        const EntityDescription *before = earlier.entity(entity->name);
        const QList<int> derivedBefore = before ? derivedInMask(earlier, *before, present) : QList<int>();
        const EntityStatements now = statementsOf(currentStatements, *entity);
        if (!before)
            return fail(incompatible(QStringLiteral("The earlier layout has no table %1").arg(entity->name)));
        const EntityStatements was = statementsOf(earlierStatements, *before);
        if (was.payload != now.payload)
            return fail(incompatible(QStringLiteral("The large fields of %1 changed").arg(entity->name)));
        if (was.table == now.table && was.indexes == now.indexes)
            continue;
        // The columns both layouts have are copied; the others start empty
        // (derived ones are computed below).
        const QStringList oldColumns = tableColumns(*before, derivedBefore);
        QList<int> allDerived;
        for (int k = 0; k < entity->derivedColumns.size(); ++k)
            allDerived.append(k);
        QStringList copied, sources;
        for (const QString &column : tableColumns(*entity, allDerived)) {
            const int index = entity->indexOf(column);
            if (oldColumns.contains(column)) {
                copied.append(quoted(column));
                sources.append(quoted(column));
            } else if (index >= 0 && !entity->property(index).rebuildExpression.isEmpty()) {
                copied.append(quoted(column));
                sources.append(entity->property(index).rebuildExpression);
            }
        }
        QList<int> missingDerived;
        for (int k : allDerived) {
            if (!oldColumns.contains(entity->derivedColumns.at(k).name))
                missingDerived.append(k);
        }
        const QString name = quoted(entity->name);
        const QString rebuilt = quoted(entity->name + QStringLiteral("_rebuilt"));
        QString create = now.table;
        create.replace(0, QStringLiteral("CREATE TABLE %1 (").arg(name).size(), QStringLiteral("CREATE TABLE %1 (").arg(rebuilt));
        auto sequence = db.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"));
        if (!sequence)
            return fail(sequence.error());
        (*sequence)->bindText(1, entity->name);
        auto seqRow = (*sequence)->step();
        if (!seqRow)
            return fail(seqRow.error());
        const std::optional<qint64> lastKey = *seqRow ? std::optional<qint64>((*sequence)->columnInt64(0)) : std::nullopt;
        (*sequence)->reset();
        const QStringList steps{
            create,
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                .arg(rebuilt, copied.join(QLatin1Char(',')), sources.join(QLatin1Char(',')), name),
            QStringLiteral("DROP TABLE %1").arg(name),
            QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(rebuilt, name),
        };
        for (const QString &sql : steps + now.indexes) {
            if (auto error = db.execute(sql))
                return fail(*error);
        }
        // Keys of deleted records are never given out again: the new table
        // goes on from the old one's last key.
        auto forget = db.prepare(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"));
        if (!forget)
            return fail(forget.error());
        (*forget)->bindText(1, entity->name);
        if (auto error = (*forget)->run())
            return fail(*error);
        auto continueKeys = db.prepare(
            QStringLiteral("INSERT INTO sqlite_sequence (name, seq) SELECT ?, max(?, coalesce((SELECT max(pk) FROM %1), 0))")
                .arg(name));
        if (!continueKeys)
            return fail(continueKeys.error());
        (*continueKeys)->bindText(1, entity->name);
        (*continueKeys)->bindInt64(2, lastKey.value_or(0));
        if (auto error = (*continueKeys)->run())
            return fail(*error);
        if (auto error = ModelContext::fillDerivedColumns(db, *entity, missingDerived))
            return fail(*error);
    }
    if (auto error = setMeta(db, QStringLiteral("schemaVersion"), schema.version.toString()))
        return fail(*error);
    if (auto error = setMeta(db, QStringLiteral("schemaLayout"), currentStatements.join(QStringLiteral(";\n"))))
        return fail(*error);
    auto check = db.prepare(QStringLiteral("PRAGMA foreign_key_check"));
    if (!check)
        return fail(check.error());
    auto violation = (*check)->step();
    (*check)->reset();
    if (!violation)
        return fail(violation.error());
    if (*violation)
        return fail(incompatible(QStringLiteral("Rebuilding the store's tables broke a reference")));
    if (auto error = db.execute(QStringLiteral("COMMIT")))
        return fail(*error);
    restore();
    return std::nullopt;
}


StoreResult<QString> readMeta(SqliteDatabase &db, const QString &key)
{
    auto statement = db.prepare(QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(kMetaTable));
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

std::optional<StoreError> createSchema(SqliteDatabase &db, const Schema &schema)
{
    if (auto error = db.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    auto fail = [&db](StoreError error) -> std::optional<StoreError> {
        db.execute(QStringLiteral("ROLLBACK"));
        return error;
    };
    if (auto error = db.execute(QStringLiteral("CREATE TABLE %1 (key TEXT PRIMARY KEY, value TEXT NOT NULL)").arg(kMetaTable)))
        return fail(*error);
    const QStringList statements = schemaStatements(schema);
    for (const QString &sql : statements) {
        if (auto error = db.execute(sql))
            return fail(*error);
    }
    const QList<std::pair<QString, QString>> meta{
        {QStringLiteral("schemaVersion"), schema.version.toString()},
        {QStringLiteral("schemaLayout"), statements.join(QStringLiteral(";\n"))}};
    for (const auto &[key, value] : meta) {
        auto statement = db.prepare(QStringLiteral("INSERT INTO %1 (key, value) VALUES (?, ?)").arg(kMetaTable));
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

std::optional<StoreError> checkOrCreateSchema(SqliteDatabase &db, const Schema &schema, const QString &path)
{
    // Reading the header is the first real access: a file that is not a
    // SQLite database fails here.
    auto applicationId = pragmaValue(db, QStringLiteral("application_id"));
    if (!applicationId) {
        StoreError error = applicationId.error();
        if (error.code == StoreError::Code::NotAStore)
            error.message = QStringLiteral("The file “%1” is not a history store (%2)").arg(path, error.message);
        return error;
    }
    auto tableCount = pragmaValue(db, QStringLiteral("schema_version"));
    if (!tableCount)
        return tableCount.error();
    if (*applicationId == 0 && *tableCount == 0)
        return createSchema(db, schema); // a new or empty file
    if (*applicationId != kApplicationId)
        return StoreError{StoreError::Code::NotAStore,
                          QStringLiteral("The file “%1” is a database of another application").arg(path), 0};
    auto version = readMeta(db, QStringLiteral("schemaVersion"));
    if (!version)
        return incompatible(QStringLiteral("The store “%1” has no readable schema record (%2)").arg(path, version.error().message));
    for (const Schema::Earlier &earlier : schema.earlier) {
        if (*version != earlier.version.toString())
            continue;
        const Schema earlierSchema{earlier.version, earlier.entities, {}};
        auto layout = readMeta(db, QStringLiteral("schemaLayout"));
        if (!layout)
            return layout.error();
        const int count = derivedColumnCount(earlierSchema);
        for (DerivedMask present = 0; count < 8 && present < (DerivedMask(1) << count); ++present) {
            if (*layout == schemaStatements(earlierSchema, present).join(QStringLiteral(";\n")))
                return rebuildTables(db, schema, earlierSchema, present);
        }
        return incompatible(QStringLiteral("The store “%1” has a different layout than schema version %2")
                                .arg(path, earlier.version.toString()));
    }
    if (*version != schema.version.toString())
        return incompatible(QStringLiteral("The store “%1” was written with schema version %2; this build reads version %3")
                                .arg(path, version->isEmpty() ? QStringLiteral("(none)") : *version, schema.version.toString()));
    auto layout = readMeta(db, QStringLiteral("schemaLayout"));
    if (!layout)
        return layout.error();
    if (*layout == schemaStatements(schema).join(QStringLiteral(";\n")))
        return std::nullopt;
    // Written before some derived columns were declared (any of them; the
    // schema has few)?
    const int derivedCount = derivedColumnCount(schema);
    for (DerivedMask present = 0; derivedCount < 8 && present < (DerivedMask(1) << derivedCount) - 1; ++present) {
        if (*layout == schemaStatements(schema, present).join(QStringLiteral(";\n")))
            return addDerivedColumns(db, schema, present);
    }
    return incompatible(QStringLiteral("The store “%1” has a different layout than schema version %2")
                            .arg(path, schema.version.toString()));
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

StoreResult<std::unique_ptr<ModelContainer>> ModelContainer::create(const Schema &schema,
                                                                    const ModelConfiguration &configuration)
{
    const QString path = configuration.isStoredInMemoryOnly ? QStringLiteral(":memory:") : configuration.storePath;
    if (!configuration.isStoredInMemoryOnly && path.isEmpty())
        return StoreError{StoreError::Code::OpenFailed, QStringLiteral("No store file was given"), 0};
    if (!configuration.isStoredInMemoryOnly && QFileInfo(path).isDir())
        return StoreError{StoreError::Code::OpenFailed,
                          QStringLiteral("The store file “%1” is a folder").arg(path), 0};
    auto database = SqliteDatabase::open(path);
    if (!database)
        return database.error();
    SqliteDatabase &db = **database;
    if (auto error = checkOrCreateSchema(db, schema, path))
        return *error;
    if (!configuration.isStoredInMemoryOnly) {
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
    }
    if (auto error = db.execute(QStringLiteral("PRAGMA foreign_keys = ON")))
        return *error;
    return std::unique_ptr<ModelContainer>(new ModelContainer(schema, configuration, std::move(*database)));
}

ModelContainer::ModelContainer(Schema schema, ModelConfiguration configuration, std::unique_ptr<SqliteDatabase> database)
    : m_schema(std::move(schema)), m_configuration(std::move(configuration)), m_database(std::move(database))
{
    m_mainContext = std::make_unique<ModelContext>(m_schema, *m_database, m_configuration.allowsSave);
}

ModelContainer::~ModelContainer()
{
    m_mainContext.reset(); // its objects go before the connection closes
}
