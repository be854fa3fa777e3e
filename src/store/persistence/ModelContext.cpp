#include "ModelContext.h"

#include "EntityDescription.h"
#include "SqliteDatabase.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <QUuid>
#include <algorithm>

namespace {

using Type = PropertyDescription::Type;

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Large fields read on first access live in a side table, so that reading
// the other fields of many records never pages through image bytes.
QString payloadTable(const EntityDescription &entity)
{
    return quoted(entity.name + QStringLiteral("_payload"));
}

// The SQL expression of a stored field in a query over the entity's table.
QString columnExpression(const EntityDescription &entity, const PropertyDescription &p)
{
    if (!p.isLarge)
        return quoted(p.name);
    return QStringLiteral("(SELECT %1 FROM %2 WHERE pk = %3.pk)").arg(quoted(p.name), payloadTable(entity), quoted(entity.name));
}

Q_LOGGING_CATEGORY(lcStore, "velmora.store", QtWarningMsg)

// A present column as SQLite hands it out for the property's type: its
// integer, or its text or blob bytes. The bytes belong to SQLite (valid
// until the next step) until the value is made.
struct RawColumn
{
    qint64 integer = 0;
    QByteArrayView bytes;
};

RawColumn readRawColumn(const PropertyDescription &p, SqliteStatement &statement, int column)
{
    switch (p.type) {
    case Type::Uuid:
    case Type::Data: return RawColumn{0, statement.columnBlobView(column)};
    case Type::String: return RawColumn{0, statement.columnTextView(column)};
    default: return RawColumn{statement.columnInt64(column), {}};
    }
}

// Short texts repeat ("text", "link"): one shared string per distinct value.
using InternedTexts = QHash<QByteArray, QString>;

// The in-memory form of a present column: the one conversion every read uses.
QVariant valueOf(const PropertyDescription &p, const RawColumn &raw, InternedTexts &interned)
{
    switch (p.type) {
    case Type::Uuid: return QVariant::fromValue(QUuid::fromRfc4122(raw.bytes));
    case Type::String:
        if (raw.bytes.size() <= 12) {
            auto it = interned.constFind(QByteArray::fromRawData(raw.bytes.data(), raw.bytes.size()));
            if (it == interned.constEnd())
                it = interned.insert(raw.bytes.toByteArray(), QString::fromUtf8(raw.bytes));
            return *it;
        }
        return QString::fromUtf8(raw.bytes);
    case Type::Data: // present but empty stays an empty, not a null, array
        return raw.bytes.isEmpty() ? QByteArray("") : raw.bytes.toByteArray();
    case Type::Integer64: return raw.integer;
    case Type::Boolean: return raw.integer != 0;
    case Type::Date: return QDateTime::fromMSecsSinceEpoch(raw.integer, Qt::UTC);
    case Type::ToOne: return raw.integer; // turned into its object on first read
    case Type::ToMany: break;
    }
    return {};
}

// A column's value in its property's in-memory form (invalid for NULL).
QVariant readColumn(const PropertyDescription &p, SqliteStatement &statement, int column)
{
    InternedTexts interned;
    return statement.isNull(column) ? QVariant() : valueOf(p, readRawColumn(p, statement, column), interned);
}

// How a derived column is stored and compared: an optional 64-bit integer
// or an optional text.
const PropertyDescription &derivedProperty(const DerivedColumn &column)
{
    static const PropertyDescription integer = [] {
        PropertyDescription d;
        d.type = Type::Integer64;
        d.isOptional = true;
        return d;
    }();
    static const PropertyDescription text = [] {
        PropertyDescription d;
        d.type = Type::String;
        d.isOptional = true;
        return d;
    }();
    return column.type == DerivedColumn::Type::Text ? text : integer;
}

// A text column's value may be held as its UTF-8 bytes (half the memory of
// a QString for Latin text); as a QString it compares like a stored field.
QVariant derivedComparable(const DerivedColumn &column, const QVariant &value)
{
    if (column.type == DerivedColumn::Type::Text && value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromUtf8(value.toByteArray());
    return value;
}

StoreError invalidRequest(const QString &message)
{
    return StoreError{StoreError::Code::InvalidRequest, message, 0};
}

bool isAbsent(const QVariant &v)
{
    return !v.isValid() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

// The value as SQLite keeps it: invalid (NULL), qint64, QString or QByteArray.
// Returns false when `v` does not fit the property's type.
bool toSql(const PropertyDescription &p, const QVariant &v, QVariant *out)
{
    if (isAbsent(v)) {
        *out = QVariant();
        return true;
    }
    switch (p.type) {
    case Type::Uuid: {
        QUuid uuid;
        if (v.metaType() == QMetaType::fromType<QUuid>())
            uuid = v.value<QUuid>();
        else if (v.metaType() == QMetaType::fromType<QString>())
            uuid = QUuid::fromString(v.toString());
        else
            return false;
        *out = uuid.toRfc4122();
        return true;
    }
    case Type::String:
        if (v.metaType() != QMetaType::fromType<QString>())
            return false;
        *out = v;
        return true;
    case Type::Data:
        if (v.metaType() != QMetaType::fromType<QByteArray>())
            return false;
        *out = v;
        return true;
    case Type::Integer64:
    case Type::Boolean: {
        const int id = v.metaType().id();
        const bool isNumber = id == QMetaType::Bool || id == QMetaType::Int || id == QMetaType::UInt
            || id == QMetaType::LongLong || id == QMetaType::ULongLong || id == QMetaType::Long
            || id == QMetaType::ULong || id == QMetaType::Short || id == QMetaType::UShort;
        if (!isNumber || (p.type == Type::Boolean && id != QMetaType::Bool))
            return false;
        *out = qint64(p.type == Type::Boolean ? (v.toBool() ? 1 : 0) : v.toLongLong());
        return true;
    }
    case Type::Date:
        if (v.metaType() != QMetaType::fromType<QDateTime>() || !v.toDateTime().isValid())
            return false;
        *out = v.toDateTime().toMSecsSinceEpoch();
        return true;
    case Type::ToOne: {
        if (v.metaType() == QMetaType::fromType<qint64>()) {
            *out = v;
            return true;
        }
        auto *object = v.value<PersistentModel *>();
        if (!object) {
            *out = QVariant();
            return true;
        }
        *out = object->persistentModelID().primaryKey > 0 ? QVariant(object->persistentModelID().primaryKey)
                                                          : QVariant(qint64(-1));
        return true;
    }
    case Type::ToMany:
        return false;
    }
    return false;
}

void bind(SqliteStatement &statement, int index, const QVariant &sqlValue)
{
    if (!sqlValue.isValid())
        statement.bindNull(index);
    else if (sqlValue.metaType() == QMetaType::fromType<qint64>())
        statement.bindInt64(index, sqlValue.toLongLong());
    else if (sqlValue.metaType() == QMetaType::fromType<QString>())
        statement.bindText(index, sqlValue.toString());
    else
        statement.bindBlob(index, sqlValue.toByteArray());
}

// Binds a derived column's value (a text column's as text, also when it is
// held as UTF-8 bytes). Returns false when the value does not fit the
// column's type.
bool bindDerived(SqliteStatement &statement, int index, const DerivedColumn &column, const QVariant &value)
{
    if (column.type == DerivedColumn::Type::Text && value.metaType() == QMetaType::fromType<QByteArray>()) {
        statement.bindUtf8Text(index, value.toByteArray());
        return true;
    }
    QVariant v;
    if (!toSql(derivedProperty(column), value, &v))
        return false;
    bind(statement, index, v);
    return true;
}

// SQLite's order: NULL first, then numbers, then text, then blobs.
int compareSql(const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid(), bn = !b.isValid();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    if (a.metaType() == QMetaType::fromType<qint64>()) {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.metaType() == QMetaType::fromType<QString>()) {
        const int c = QString::compare(a.toString(), b.toString(), Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    const int c = a.toByteArray().compare(b.toByteArray());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Turns a predicate into a WHERE clause; every value goes into `binds`,
// never into the SQL text.
struct SqlBuilder
{
    const EntityDescription &entity;
    QList<QVariant> binds;
    QString error;

    QString build(const Predicate &p)
    {
        switch (p.op()) {
        case Predicate::Op::True:
            return QStringLiteral("1");
        case Predicate::Op::And:
        case Predicate::Op::Or: {
            QStringList parts;
            for (const Predicate &operand : p.operands())
                parts.append(QLatin1Char('(') + build(operand) + QLatin1Char(')'));
            return parts.join(p.op() == Predicate::Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
        }
        case Predicate::Op::Not:
            return QStringLiteral("NOT (") + build(p.operands().constFirst()) + QLatin1Char(')');
        default:
            break;
        }
        const int index = entity.indexOf(p.field());
        const int derived = index < 0 ? entity.indexOfDerived(p.field()) : -1;
        if (derived < 0 && (index < 0 || !entity.property(index).isColumn())) {
            error = QStringLiteral("%1 has no stored field “%2”").arg(entity.name, p.field());
            return QStringLiteral("0");
        }
        const PropertyDescription &property
            = derived >= 0 ? derivedProperty(entity.derivedColumns.at(derived)) : entity.property(index);
        const QString column = derived >= 0 ? quoted(p.field()) : columnExpression(entity, property);
        if (p.op() == Predicate::Op::IsNull)
            return column + QStringLiteral(" IS NULL");
        if (p.op() == Predicate::Op::IsNotNull)
            return column + QStringLiteral(" IS NOT NULL");
        QVariant sqlValue;
        if (!toSql(property, p.argument(), &sqlValue)) {
            error = QStringLiteral("A value of type %1 cannot be compared with %2.%3")
                        .arg(QString::fromLatin1(p.argument().metaType().name()), entity.name, p.field());
            return QStringLiteral("0");
        }
        if (!sqlValue.isValid()) {
            // Comparing with an absent value: only == and != have a meaning.
            if (p.op() == Predicate::Op::Equal)
                return column + QStringLiteral(" IS NULL");
            if (p.op() == Predicate::Op::NotEqual)
                return column + QStringLiteral(" IS NOT NULL");
            return QStringLiteral("0");
        }
        binds.append(sqlValue);
        QString op;
        switch (p.op()) {
        case Predicate::Op::Equal: op = QStringLiteral(" = ?"); break;
        case Predicate::Op::NotEqual: op = QStringLiteral(" <> ?"); break;
        case Predicate::Op::Less: op = QStringLiteral(" < ?"); break;
        case Predicate::Op::LessOrEqual: op = QStringLiteral(" <= ?"); break;
        case Predicate::Op::Greater: op = QStringLiteral(" > ?"); break;
        case Predicate::Op::GreaterOrEqual: op = QStringLiteral(" >= ?"); break;
        default: break;
        }
        // Two-valued: a comparison with NULL is false (never NULL), so NOT
        // gives the same answer as the in-memory evaluation.
        return QStringLiteral("(%1 IS NOT NULL AND %1%2)").arg(column, op);
    }
};

QList<int> stateOrderedEntities(const Schema &schema)
{
    // Entities without to-one references first, so that a new record's
    // references can name the keys of records inserted in the same save.
    QList<int> order;
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < schema.entities.size(); ++i) {
            bool hasToOne = false;
            for (const PropertyDescription &p : schema.entities.at(i)->properties)
                hasToOne = hasToOne || p.type == Type::ToOne;
            if (hasToOne == (pass == 1))
                order.append(i);
        }
    }
    return order;
}

} // namespace

// Objects of stored records by primary key. Keys are handed out in
// ascending order from 1, so a plain array indexed by key is both the
// smallest and the fastest map; stray large keys go to a hash.
class IdentityMap
{
public:
    [[nodiscard]] PersistentModel *value(qint64 key) const
    {
        if (key > 0 && key < kDenseLimit)
            return size_t(key) < m_dense.size() ? m_dense[size_t(key)] : nullptr;
        return m_sparse.value(key);
    }
    void insert(qint64 key, PersistentModel *object)
    {
        if (key > 0 && key < kDenseLimit) {
            if (size_t(key) >= m_dense.size())
                m_dense.resize(std::max(size_t(key) + 1, m_dense.size() * 2), nullptr);
            m_dense[size_t(key)] = object;
        } else {
            m_sparse.insert(key, object);
        }
    }
    void remove(qint64 key)
    {
        if (key > 0 && key < kDenseLimit) {
            if (size_t(key) < m_dense.size())
                m_dense[size_t(key)] = nullptr;
        } else {
            m_sparse.remove(key);
        }
    }
    void reserveKeys(qint64 largestKey)
    {
        if (largestKey > 0 && largestKey < kDenseLimit && size_t(largestKey) >= m_dense.size())
            m_dense.resize(size_t(largestKey) + 1, nullptr);
    }

private:
    static constexpr qint64 kDenseLimit = qint64(1) << 24;
    std::vector<PersistentModel *> m_dense;
    QHash<qint64, PersistentModel *> m_sparse;
};

struct ModelContext::Private
{
    // Records of the store that have an object: Stored and Deleted ones.
    QHash<QString, IdentityMap> identity;
    QList<PersistentModel *> inserted;
    QList<PersistentModel *> deleted;
    QList<PersistentModel *> changed;
    QSet<PersistentModel *> changedSet;
    quint64 nextTemporaryId = 1;
    quint64 nextInsertOrder = 1;
    // Derived column values per object, one slot per column of its entity
    // (empty: not yet computed).
    QHash<const PersistentModel *, std::vector<std::optional<QVariant>>> derived;
    // Objects that may hold bytes of large fields read from the store.
    QSet<const PersistentModel *> holdingLarge;
    bool largeReleaseScheduled = false;
    // Transient objects to release on the next turn if nobody holds them.
    QSet<PersistentModel *> releaseCandidates;
    bool releaseScheduled = false;
    QSet<PersistentModel *> *sweeping = nullptr; // the candidates being released
    qint64 loadedObjects = 0; // objects in the identity maps
    FailureInjector injector;
    std::optional<StoreError> nextSaveFailure;
    std::optional<StoreError> nextFetchFailure;
    bool destroying = false;
};

ModelContext::ModelContext(const Schema &schema, SqliteDatabase &database, bool allowsSave)
    : m_schema(schema), m_database(database), m_allowsSave(allowsSave), d(std::make_unique<Private>())
{
}

ModelContext::~ModelContext()
{
    d->destroying = true;
    // Children are deleted by ~QObject after this body; they must not call back.
    for (QObject *child : children()) {
        if (auto *object = qobject_cast<PersistentModel *>(child))
            object->m_context = nullptr;
    }
}

void ModelContext::forget(PersistentModel *object)
{
    if (d->destroying)
        return;
    if (object->m_primaryKey > 0) {
        IdentityMap &records = d->identity[object->entity().name];
        if (records.value(object->m_primaryKey) == object) {
            records.remove(object->m_primaryKey);
            --d->loadedObjects;
        }
    }
    d->derived.remove(object);
    d->holdingLarge.remove(object);
    d->releaseCandidates.remove(object);
    if (d->sweeping)
        d->sweeping->remove(object);
    d->inserted.removeOne(object);
    d->deleted.removeOne(object);
    if (d->changedSet.remove(object))
        d->changed.removeOne(object);
}

void ModelContext::insert(PersistentModel *object, Retention retention)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!object)
        return;
    if (object->m_context && object->m_context != this) {
        qWarning("ModelContext::insert: the object belongs to another context");
        return;
    }
    if (object->m_state == PersistentModel::State::Removed) {
        qWarning("ModelContext::insert: a deleted record cannot be inserted again");
        return;
    }
    if (object->m_state != PersistentModel::State::Unmanaged)
        return;
    if (!m_schema.entity(object->entity().name)) {
        qWarning("ModelContext::insert: %s is not in this store's schema", qPrintable(object->entity().name));
        return;
    }
    object->m_context = this;
    object->setParent(this);
    object->m_state = PersistentModel::State::Inserted;
    // A target of a to-one reference was kept when the reference was set.
    if (retention == Retention::Kept)
        object->m_kept = true;
    object->m_temporaryId = d->nextTemporaryId++;
    object->m_insertOrder = d->nextInsertOrder++;
    d->inserted.append(object);
    const EntityDescription &entity = object->entity();
    for (int i = 0; i < entity.properties.size(); ++i) {
        if (entity.property(i).type != Type::ToOne)
            continue;
        if (PersistentModel *target = object->relatedObject(i)) {
            if (target->m_state == PersistentModel::State::Unmanaged)
                insert(target);
        }
    }
    Q_EMIT objectInserted(object);
    for (int i = 0; i < entity.properties.size(); ++i) {
        if (entity.property(i).type == Type::ToOne) {
            if (PersistentModel *target = object->relatedObject(i))
                object->relationshipDidChange(i, nullptr, target);
        }
    }
}

void ModelContext::remove(PersistentModel *object)
{
    QSet<PersistentModel *> visited;
    removeObject(object, visited);
}

void ModelContext::removeObject(PersistentModel *object, QSet<PersistentModel *> &visited)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!object || object->m_context != this || visited.contains(object))
        return;
    if (object->m_state != PersistentModel::State::Inserted && object->m_state != PersistentModel::State::Stored)
        return;
    visited.insert(object);
    const EntityDescription &entity = object->entity();
    for (int i = 0; i < entity.properties.size(); ++i) {
        const PropertyDescription &p = entity.property(i);
        if (p.type != Type::ToMany || p.deleteRule != PropertyDescription::DeleteRule::Cascade)
            continue;
        const QList<PersistentModel *> dependants = relatedObjects(object, i);
        for (PersistentModel *dependant : dependants)
            removeObject(dependant, visited);
    }
    if (object->m_state == PersistentModel::State::Inserted) {
        d->inserted.removeOne(object);
        object->m_state = PersistentModel::State::Unmanaged;
    } else {
        object->m_state = PersistentModel::State::Deleted;
        d->deleted.append(object);
    }
    Q_EMIT objectRemoved(object);
    for (int i = 0; i < entity.properties.size(); ++i) {
        if (entity.property(i).type == Type::ToOne) {
            if (PersistentModel *target = object->relatedObject(i))
                object->relationshipDidChange(i, target, nullptr);
        }
    }
}

QList<PersistentModel *> ModelContext::relatedObjects(PersistentModel *owner, int toManyIndex)
{
    if (!owner || owner->m_context != this)
        return {};
    const PropertyDescription &p = owner->entity().property(toManyIndex);
    auto related = fetchObjects(FetchRequest{p.destinationEntity, Predicate::refersTo(p.inverseName, owner), {}, std::nullopt},
                                true);
    if (!related) {
        qWarning("ModelContext: reading %s.%s failed: %s", qPrintable(owner->entity().name), qPrintable(p.name),
                 qPrintable(related.error().description()));
        return {};
    }
    return *related;
}

bool ModelContext::hasChanges() const
{
    return !d->inserted.isEmpty() || !d->deleted.isEmpty() || !d->changed.isEmpty();
}

void ModelContext::objectWillChange(PersistentModel *object, int)
{
    if (!d->changedSet.contains(object)) {
        d->changedSet.insert(object);
        d->changed.append(object);
    }
}

void ModelContext::objectDidChange(PersistentModel *object, int propertyIndex)
{
    forgetDerivedValues(object, propertyIndex);
    Q_EMIT objectChanged(object, propertyIndex);
}

void ModelContext::forgetDerivedValues(const PersistentModel *object, int changedPropertyIndex)
{
    auto it = d->derived.find(object);
    if (it == d->derived.end())
        return;
    const QList<DerivedColumn> &columns = object->entity().derivedColumns;
    for (int k = 0; k < columns.size() && size_t(k) < it->size(); ++k) {
        if (changedPropertyIndex < 0 || columns.at(k).dependsOn.contains(changedPropertyIndex))
            (*it)[size_t(k)].reset();
    }
}

QVariant ModelContext::derivedValue(const PersistentModel *object, int derivedIndex) const
{
    const QList<DerivedColumn> &columns = object->entity().derivedColumns;
    if (derivedIndex < 0 || derivedIndex >= columns.size())
        return {};
    auto &cached = d->derived[object];
    if (cached.size() < size_t(columns.size()))
        cached.resize(size_t(columns.size()));
    auto &slot = cached[size_t(derivedIndex)];
    if (slot)
        return *slot;
    QVariant value = columns.at(derivedIndex).compute([object](int index) { return object->value(index); });
    // A text is kept only until the save that writes it.
    if (columns.at(derivedIndex).type == DerivedColumn::Type::Text && !awaitsSave(object))
        return value;
    slot = value;
    return value;
}

bool ModelContext::awaitsSave(const PersistentModel *object) const
{
    return object->m_state == PersistentModel::State::Inserted
        || d->changedSet.contains(const_cast<PersistentModel *>(object));
}

std::optional<QVariant> ModelContext::knownDerivedValue(const PersistentModel *object, int derivedIndex) const
{
    const auto it = d->derived.constFind(object);
    if (it == d->derived.cend() || derivedIndex < 0 || size_t(derivedIndex) >= it->size())
        return std::nullopt;
    return (*it)[size_t(derivedIndex)];
}

void ModelContext::releaseDerivedTexts(const PersistentModel *object)
{
    auto it = d->derived.find(object);
    if (it == d->derived.end())
        return;
    const QList<DerivedColumn> &columns = object->entity().derivedColumns;
    for (int k = 0; k < columns.size() && size_t(k) < it->size(); ++k) {
        if (columns.at(k).type == DerivedColumn::Type::Text)
            (*it)[size_t(k)].reset();
    }
}

void ModelContext::setDerivedValue(PersistentModel *object, const QString &columnName, const QVariant &value)
{
    if (!object || (object->m_context && object->m_context != this))
        return;
    const int index = object->entity().indexOfDerived(columnName);
    if (index < 0)
        return;
    if (object->m_context && object->entity().derivedColumns.at(index).type == DerivedColumn::Type::Text
        && !awaitsSave(object))
        return; // nothing to write: a text is not kept in memory
    if (!object->m_context && !d->derived.contains(object)) {
        // Supplied ahead of the insertion: dropped with the object if it
        // never comes in.
        connect(object, &QObject::destroyed, this, [this, object] { d->derived.remove(object); });
    }
    auto &cached = d->derived[object];
    if (cached.size() < size_t(object->entity().derivedColumns.size()))
        cached.resize(size_t(object->entity().derivedColumns.size()));
    cached[size_t(index)] = value;
}

std::optional<StoreError> ModelContext::fillDerivedColumns(SqliteDatabase &database, const EntityDescription &entity,
                                                           const QList<int> &derivedIndices)
{
    if (derivedIndices.isEmpty())
        return std::nullopt;
    QList<int> fields;
    for (int k : derivedIndices) {
        for (int index : entity.derivedColumns.at(k).dependsOn) {
            if (!fields.contains(index))
                fields.append(index);
        }
    }
    QStringList columns{QStringLiteral("pk")};
    for (int index : std::as_const(fields))
        columns.append(quoted(entity.property(index).name));
    QStringList assignments;
    for (int k : derivedIndices)
        assignments.append(quoted(entity.derivedColumns.at(k).name) + QStringLiteral(" = ?"));
    const QString select = QStringLiteral("SELECT %1 FROM %2 WHERE pk > ? ORDER BY pk LIMIT 2048")
                               .arg(columns.join(QLatin1Char(',')), quoted(entity.name));
    const QString update = QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                               .arg(quoted(entity.name), assignments.join(QLatin1Char(',')));
    struct Record
    {
        qint64 pk = 0;
        QHash<int, QVariant> fields;
        QList<QVariant> derived;
    };
    // In batches, so that no more than a few thousand records' texts are in
    // memory; each batch is computed on every core.
    qint64 last = 0;
    for (;;) {
        QList<Record> batch;
        auto statement = database.prepare(select);
        if (!statement)
            return statement.error();
        (*statement)->bindInt64(1, last);
        for (;;) {
            auto row = (*statement)->step();
            if (!row) {
                (*statement)->reset();
                return row.error();
            }
            if (!*row)
                break;
            Record record;
            record.pk = (*statement)->columnInt64(0);
            for (int c = 0; c < fields.size(); ++c)
                record.fields.insert(fields.at(c), readColumn(entity.property(fields.at(c)), **statement, c + 1));
            last = record.pk;
            batch.append(std::move(record));
        }
        (*statement)->reset();
        if (batch.isEmpty())
            return std::nullopt;
        QtConcurrent::blockingMap(batch, [&entity, &derivedIndices](Record &record) {
            for (int k : derivedIndices)
                record.derived.append(entity.derivedColumns.at(k).compute(
                    [&record](int index) { return record.fields.value(index); }));
            record.fields.clear();
        });
        for (const Record &record : std::as_const(batch)) {
            auto write = database.prepare(update);
            if (!write)
                return write.error();
            for (qsizetype k = 0; k < record.derived.size(); ++k) {
                if (!bindDerived(**write, int(k) + 1, entity.derivedColumns.at(derivedIndices.at(k)), record.derived.at(k)))
                    (*write)->bindNull(int(k) + 1);
            }
            (*write)->bindInt64(int(record.derived.size()) + 1, record.pk);
            if (auto error = (*write)->run())
                return error;
        }
    }
}

std::optional<StoreError> ModelContext::injectedFailure(Operation operation)
{
    auto &next = operation == Operation::Save ? d->nextSaveFailure : d->nextFetchFailure;
    if (next) {
        auto error = std::move(next);
        next.reset();
        return error;
    }
    if (d->injector)
        return d->injector(operation);
    return std::nullopt;
}

void ModelContext::setFailureInjectorForTesting(FailureInjector injector)
{
    d->injector = std::move(injector);
}

void ModelContext::failNextForTesting(Operation operation, const StoreError &error)
{
    (operation == Operation::Save ? d->nextSaveFailure : d->nextFetchFailure) = error;
}

std::optional<StoreError> ModelContext::save()
{
    std::optional<StoreError> error = writeChanges();
    if (error)
        Q_EMIT saveFailed(*error);
    return error;
}

std::optional<StoreError> ModelContext::writeChanges()
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_allowsSave)
        return StoreError{StoreError::Code::InvalidRequest, QStringLiteral("This store does not allow saving."), 0};
    if (!hasChanges())
        return injectedFailure(Operation::Save);

    if (auto error = m_database.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    auto fail = [this](StoreError error) -> std::optional<StoreError> {
        m_database.execute(QStringLiteral("ROLLBACK"));
        return error;
    };

    QHash<PersistentModel *, qint64> newKeys;
    auto keyOf = [&](PersistentModel *target) -> QVariant {
        if (!target)
            return {};
        if (target->m_state == PersistentModel::State::Stored)
            return target->m_primaryKey;
        if (auto it = newKeys.constFind(target); it != newKeys.constEnd())
            return *it;
        return {}; // deleted or never inserted: the reference is not kept
    };
    auto sqlValueOf = [&](PersistentModel *object, int index, QVariant *out) -> bool {
        const PropertyDescription &p = object->entity().property(index);
        if (p.type == Type::ToOne) {
            *out = keyOf(object->relatedObject(index));
            return true;
        }
        return toSql(p, object->value(index), out);
    };

    // Inserts, targets of references first.
    for (int entityIndex : stateOrderedEntities(m_schema)) {
        const EntityDescription &entity = *m_schema.entities.at(entityIndex);
        QStringList columns, marks, lazyColumns, lazyMarks{QStringLiteral("?")};
        QList<int> indices, lazyIndices;
        for (int i = 0; i < entity.properties.size(); ++i) {
            const PropertyDescription &p = entity.property(i);
            if (!p.isColumn())
                continue;
            (p.isLarge ? lazyColumns : columns).append(quoted(p.name));
            (p.isLarge ? lazyMarks : marks).append(QStringLiteral("?"));
            (p.isLarge ? lazyIndices : indices).append(i);
        }
        for (const DerivedColumn &derived : entity.derivedColumns) {
            columns.append(quoted(derived.name));
            marks.append(QStringLiteral("?"));
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quoted(entity.name), columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        const QString payloadSql = QStringLiteral("INSERT INTO %1 (pk,%2) VALUES (%3)")
                                       .arg(payloadTable(entity), lazyColumns.join(QLatin1Char(',')),
                                            lazyMarks.join(QLatin1Char(',')));
        for (PersistentModel *object : std::as_const(d->inserted)) {
            if (object->entity().name != entity.name)
                continue;
            auto statement = m_database.prepare(sql);
            if (!statement)
                return fail(statement.error());
            for (int c = 0; c < indices.size(); ++c) {
                QVariant v;
                if (!sqlValueOf(object, indices.at(c), &v))
                    return fail(invalidRequest(QStringLiteral("%1.%2 holds a value of the wrong type")
                                                   .arg(entity.name, entity.property(indices.at(c)).name)));
                bind(**statement, c + 1, v);
            }
            for (int k = 0; k < entity.derivedColumns.size(); ++k) {
                if (!bindDerived(**statement, int(indices.size()) + k + 1, entity.derivedColumns.at(k),
                        derivedValue(object, k)))
                    return fail(invalidRequest(QStringLiteral("%1.%2 computed a value of the wrong type")
                                                   .arg(entity.name, entity.derivedColumns.at(k).name)));
            }
            if (auto error = (*statement)->run())
                return fail(*error);
            const qint64 key = m_database.lastInsertRowId();
            newKeys.insert(object, key);
            if (lazyIndices.isEmpty())
                continue;
            auto payload = m_database.prepare(payloadSql);
            if (!payload)
                return fail(payload.error());
            (*payload)->bindInt64(1, key);
            for (int c = 0; c < lazyIndices.size(); ++c) {
                QVariant v;
                if (!sqlValueOf(object, lazyIndices.at(c), &v))
                    return fail(invalidRequest(QStringLiteral("%1.%2 holds a value of the wrong type")
                                                   .arg(entity.name, entity.property(lazyIndices.at(c)).name)));
                bind(**payload, c + 2, v);
            }
            if (auto error = (*payload)->run())
                return fail(*error);
        }
    }

    // Updates of the changed fields of stored records.
    for (PersistentModel *object : std::as_const(d->changed)) {
        if (object->m_state != PersistentModel::State::Stored)
            continue;
        const EntityDescription &entity = object->entity();
        for (const bool lazy : {false, true}) {
            QStringList assignments;
            QList<QVariant> values;
            for (const auto &original : object->m_originals) {
                const PropertyDescription &p = entity.property(original.index);
                if (p.isLarge != lazy)
                    continue;
                QVariant v;
                if (!sqlValueOf(object, original.index, &v))
                    return fail(invalidRequest(QStringLiteral("%1.%2 holds a value of the wrong type").arg(entity.name, p.name)));
                assignments.append(quoted(p.name) + QStringLiteral(" = ?"));
                values.append(v);
            }
            for (int k = 0; !lazy && k < entity.derivedColumns.size(); ++k) {
                const DerivedColumn &derived = entity.derivedColumns.at(k);
                const bool affected = std::any_of(object->m_originals.begin(), object->m_originals.end(),
                                                  [&derived](const auto &o) { return derived.dependsOn.contains(o.index); });
                if (!affected)
                    continue;
                const QVariant v = derivedComparable(derived, derivedValue(object, k));
                QVariant sqlValue;
                if (!toSql(derivedProperty(derived), v, &sqlValue))
                    return fail(invalidRequest(QStringLiteral("%1.%2 computed a value of the wrong type")
                                                   .arg(entity.name, derived.name)));
                assignments.append(quoted(derived.name) + QStringLiteral(" = ?"));
                values.append(sqlValue);
            }
            if (assignments.isEmpty())
                continue;
            auto statement = m_database.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                                                    .arg(lazy ? payloadTable(entity) : quoted(entity.name),
                                                         assignments.join(QLatin1Char(','))));
            if (!statement)
                return fail(statement.error());
            for (int i = 0; i < values.size(); ++i)
                bind(**statement, i + 1, values.at(i));
            (*statement)->bindInt64(int(values.size()) + 1, object->m_primaryKey);
            if (auto error = (*statement)->run())
                return fail(*error);
        }
    }

    // Deletions.
    for (PersistentModel *object : std::as_const(d->deleted)) {
        const EntityDescription &entity = object->entity();
        QStringList tables{quoted(entity.name)};
        for (const PropertyDescription &p : entity.properties) {
            if (p.isLarge) {
                tables.prepend(payloadTable(entity));
                break;
            }
        }
        for (const QString &table : std::as_const(tables)) {
            auto statement = m_database.prepare(QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(table));
            if (!statement)
                return fail(statement.error());
            (*statement)->bindInt64(1, object->m_primaryKey);
            if (auto error = (*statement)->run())
                return fail(*error);
        }
    }

    if (auto error = injectedFailure(Operation::Save))
        return fail(*error);
    if (auto error = m_database.execute(QStringLiteral("COMMIT")))
        return fail(*error);

    // Committed: the context now mirrors the store.
    for (PersistentModel *object : std::as_const(d->inserted)) {
        object->m_primaryKey = newKeys.value(object);
        object->m_state = PersistentModel::State::Stored;
        d->identity[object->entity().name].insert(object->m_primaryKey, object);
        ++d->loadedObjects;
        scheduleLargeFieldRelease(object);
        releaseDerivedTexts(object);
        scheduleRelease(object);
    }
    for (PersistentModel *object : std::as_const(d->changed)) {
        object->m_originals.clear();
        scheduleLargeFieldRelease(object);
        releaseDerivedTexts(object);
        scheduleRelease(object);
    }
    for (PersistentModel *object : std::as_const(d->deleted)) {
        object->m_state = PersistentModel::State::Removed;
        object->m_originals.clear();
        d->identity[object->entity().name].remove(object->m_primaryKey);
        --d->loadedObjects;
        // Nothing can bring the record back: the object goes once the
        // current work has returned to the event loop. Views dropped it
        // when it was deleted; awaiting code holds it in a QPointer.
        object->deleteLater();
    }
    d->inserted.clear();
    d->changed.clear();
    d->changedSet.clear();
    d->deleted.clear();
    Q_EMIT didSave();
    return std::nullopt;
}

void ModelContext::rollback()
{
    Q_ASSERT(QThread::currentThread() == thread());
    const auto inserted = std::exchange(d->inserted, {});
    const auto changed = std::exchange(d->changed, {});
    const auto deleted = std::exchange(d->deleted, {});
    d->changedSet.clear();

    for (PersistentModel *object : inserted) {
        d->derived.remove(object);
        object->m_state = PersistentModel::State::Unmanaged;
        Q_EMIT objectRemoved(object);
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (entity.property(i).type == Type::ToOne) {
                if (PersistentModel *target = object->relatedObject(i))
                    object->relationshipDidChange(i, target, nullptr);
            }
        }
    }
    for (PersistentModel *object : changed) {
        d->derived.remove(object);
        const auto originals = std::exchange(object->m_originals, {});
        for (const auto &original : originals) {
            if (object->entity().property(original.index).isCompanion) {
                object->storeSlot(original.index, original.value);
                if (original.wasLoaded)
                    object->m_unloaded &= ~(quint64(1) << original.index);
                else
                    object->m_unloaded |= quint64(1) << original.index;
                continue;
            }
            const bool isToOne = object->entity().property(original.index).type == Type::ToOne;
            PersistentModel *before = isToOne ? object->relatedObject(original.index) : nullptr;
            object->storeSlot(original.index, original.value);
            if (original.wasLoaded)
                object->m_unloaded &= ~(quint64(1) << original.index);
            else
                object->m_unloaded |= quint64(1) << original.index;
            object->notifyChanged(original.index);
            if (isToOne)
                object->relationshipDidChange(original.index, before, object->relatedObject(original.index));
            Q_EMIT objectChanged(object, original.index);
        }
        scheduleRelease(object);
    }
    for (PersistentModel *object : deleted) {
        object->m_state = PersistentModel::State::Stored;
        scheduleRelease(object);
        Q_EMIT objectInserted(object);
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (entity.property(i).type == Type::ToOne) {
                if (PersistentModel *target = object->relatedObject(i))
                    object->relationshipDidChange(i, nullptr, target);
            }
        }
    }
    Q_EMIT didRollback();
}

bool ModelContext::evaluate(const Predicate &predicate, const PersistentModel *object) const
{
    switch (predicate.op()) {
    case Predicate::Op::True:
        return true;
    case Predicate::Op::And:
        for (const Predicate &operand : predicate.operands()) {
            if (!evaluate(operand, object))
                return false;
        }
        return true;
    case Predicate::Op::Or:
        for (const Predicate &operand : predicate.operands()) {
            if (evaluate(operand, object))
                return true;
        }
        return false;
    case Predicate::Op::Not:
        return !evaluate(predicate.operands().constFirst(), object);
    default:
        break;
    }
    const EntityDescription &entity = object->entity();
    const int index = entity.indexOf(predicate.field());
    const int derived = index < 0 ? entity.indexOfDerived(predicate.field()) : -1;
    if (derived < 0 && (index < 0 || !entity.property(index).isColumn()))
        return false;
    const PropertyDescription &p
        = derived >= 0 ? derivedProperty(entity.derivedColumns.at(derived)) : entity.property(index);
    QVariant fieldValue;
    if (p.type == Type::ToOne) {
        PersistentModel *target = object->relatedObject(index);
        if (predicate.op() == Predicate::Op::IsNull)
            return !target;
        if (predicate.op() == Predicate::Op::IsNotNull)
            return target;
        auto *wanted = isAbsent(predicate.argument()) ? nullptr : predicate.argument().value<PersistentModel *>();
        if (predicate.op() == Predicate::Op::Equal)
            return target == wanted;
        if (predicate.op() == Predicate::Op::NotEqual)
            return wanted ? (target && target != wanted) : target != nullptr;
        return false;
    }
    if (!toSql(p,
            derived >= 0 ? derivedComparable(entity.derivedColumns.at(derived), derivedValue(object, derived))
                         : object->value(index),
            &fieldValue))
        return false;
    if (predicate.op() == Predicate::Op::IsNull)
        return !fieldValue.isValid();
    if (predicate.op() == Predicate::Op::IsNotNull)
        return fieldValue.isValid();
    QVariant argument;
    if (!toSql(p, predicate.argument(), &argument))
        return false;
    if (!argument.isValid()) {
        if (predicate.op() == Predicate::Op::Equal)
            return !fieldValue.isValid();
        if (predicate.op() == Predicate::Op::NotEqual)
            return fieldValue.isValid();
        return false;
    }
    if (!fieldValue.isValid())
        return false;
    const int c = compareSql(fieldValue, argument);
    switch (predicate.op()) {
    case Predicate::Op::Equal: return c == 0;
    case Predicate::Op::NotEqual: return c != 0;
    case Predicate::Op::Less: return c < 0;
    case Predicate::Op::LessOrEqual: return c <= 0;
    case Predicate::Op::Greater: return c > 0;
    case Predicate::Op::GreaterOrEqual: return c >= 0;
    default: return false;
    }
}

bool ModelContext::lessThan(const QList<SortDescriptor> &sortBy, const PersistentModel *a,
                            const PersistentModel *b) const
{
    const EntityDescription &entity = a->entity();
    for (const SortDescriptor &sort : sortBy) {
        const int index = entity.indexOf(sort.field);
        if (index < 0)
            continue;
        QVariant va, vb;
        toSql(entity.property(index), entity.property(index).type == Type::ToOne
                                          ? QVariant::fromValue(a->relatedObject(index)) : a->value(index), &va);
        toSql(entity.property(index), entity.property(index).type == Type::ToOne
                                          ? QVariant::fromValue(b->relatedObject(index)) : b->value(index), &vb);
        const int c = compareSql(va, vb);
        if (c != 0)
            return sort.order == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    // Store order: stored records by key, then unsaved insertions in order.
    const bool aStored = a->m_primaryKey > 0, bStored = b->m_primaryKey > 0;
    if (aStored != bStored)
        return aStored;
    if (aStored)
        return a->m_primaryKey < b->m_primaryKey;
    return a->m_insertOrder < b->m_insertOrder;
}

void ModelContext::sortObjects(QList<PersistentModel *> &objects, const QList<SortDescriptor> &sortBy) const
{
    if (objects.size() < 2)
        return;
    // Sort keys are taken once per object (as the store compares them), not
    // once per comparison.
    const EntityDescription &entity = objects.first()->entity();
    struct Keyed
    {
        PersistentModel *object;
        qsizetype keyOffset;
    };
    QList<int> indices;
    QList<bool> ascending;
    for (const SortDescriptor &sort : sortBy) {
        const int index = entity.indexOf(sort.field);
        if (index >= 0 && entity.property(index).isColumn()) {
            indices.append(index);
            ascending.append(sort.order == Qt::AscendingOrder);
        }
    }
    if (indices.size() == 1) {
        // The common case (newest first): one integer or date key.
        const PropertyDescription &p = entity.property(indices.first());
        if (p.type == Type::Date || p.type == Type::Integer64 || p.type == Type::Boolean) {
            struct Fast
            {
                bool hasKey;
                qint64 key;
                qint64 order;
                PersistentModel *object;
            };
            std::vector<Fast> fast;
            fast.reserve(size_t(objects.size()));
            const int index = indices.first();
            const quint64 bit = quint64(1) << index;
            for (PersistentModel *object : std::as_const(objects)) {
                qint64 key = 0;
                bool hasKey = false;
                if (object->isLoaded(index)) {
                    // Read in place: a QVariant copy per object is a large
                    // part of sorting a whole history.
                    if (object->m_present & bit) {
                        const QVariant &v = object->m_values[size_t(object->rank(index))];
                        hasKey = true;
                        if (p.type != Type::Date)
                            key = v.toLongLong();
                        else if (v.metaType() == QMetaType::fromType<QDateTime>())
                            key = static_cast<const QDateTime *>(v.constData())->toMSecsSinceEpoch();
                        else
                            key = v.toDateTime().toMSecsSinceEpoch();
                    }
                } else {
                    const QVariant v = object->value(index);
                    hasKey = v.isValid();
                    key = !hasKey ? 0 : p.type == Type::Date ? v.toDateTime().toMSecsSinceEpoch() : v.toLongLong();
                }
                const qint64 order = object->m_primaryKey > 0 ? object->m_primaryKey
                                                              : (qint64(1) << 62) + qint64(object->m_insertOrder);
                fast.push_back(Fast{hasKey, key, order, object});
            }
            const bool asc = ascending.first();
            const auto before = [asc](const Fast &a, const Fast &b) {
                if (a.hasKey != b.hasKey) // NULL sorts first ascending
                    return asc ? !a.hasKey : !b.hasKey;
                if (a.key != b.key)
                    return asc ? a.key < b.key : a.key > b.key;
                return a.order < b.order;
            };
            // Records are read in key order and mostly stored in time order,
            // so newest first is usually the exact reverse: two linear checks
            // spare the sort (ties fail the second check and are sorted).
            if (!std::is_sorted(fast.begin(), fast.end(), before)) {
                std::reverse(fast.begin(), fast.end());
                if (!std::is_sorted(fast.begin(), fast.end(), before))
                    std::sort(fast.begin(), fast.end(), before);
            }
            for (qsizetype i = 0; i < objects.size(); ++i)
                objects[i] = fast[size_t(i)].object;
            return;
        }
    }
    std::vector<QVariant> keys;
    keys.reserve(size_t(objects.size() * indices.size()));
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(objects.size()));
    for (PersistentModel *object : std::as_const(objects)) {
        keyed.push_back(Keyed{object, qsizetype(keys.size())});
        for (int index : std::as_const(indices)) {
            const PropertyDescription &p = entity.property(index);
            QVariant key;
            toSql(p, p.type == Type::ToOne ? QVariant::fromValue(object->relatedObject(index)) : object->value(index), &key);
            keys.push_back(std::move(key));
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        for (qsizetype k = 0; k < indices.size(); ++k) {
            const QVariant &ka = keys[size_t(a.keyOffset + k)];
            const QVariant &kb = keys[size_t(b.keyOffset + k)];
            int c;
            if (ka.isValid() && kb.isValid() && ka.metaType() == QMetaType::fromType<qint64>())
                c = ka.toLongLong() < kb.toLongLong() ? -1 : (ka.toLongLong() > kb.toLongLong() ? 1 : 0);
            else
                c = compareSql(ka, kb);
            if (c != 0)
                return ascending.at(k) ? c < 0 : c > 0;
        }
        return lessThan({}, a.object, b.object); // store order
    });
    for (qsizetype i = 0; i < objects.size(); ++i)
        objects[i] = keyed[size_t(i)].object;
}

StoreResult<QList<PersistentModel *>> ModelContext::fetch(const FetchRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (auto error = injectedFailure(Operation::Fetch))
        return *error;
    return fetchObjects(request, true);
}

StoreResult<QList<PersistentModel *>> ModelContext::fetchTransient(const FetchRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (auto error = injectedFailure(Operation::Fetch))
        return *error;
    return fetchObjects(request, false);
}

StoreResult<qint64> ModelContext::fetchCount(const FetchRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (auto error = injectedFailure(Operation::Fetch))
        return *error;
    // Without unsaved changes of the entity the store answers alone, and no
    // record is read into an object.
    const EntityDescription *entity = m_schema.entity(request.entityName);
    const auto pending = [&](const QList<PersistentModel *> &objects) {
        return std::any_of(objects.cbegin(), objects.cend(),
            [&](const PersistentModel *object) { return object->entity().name == request.entityName; });
    };
    if (entity && !request.fetchLimit && !pending(d->inserted) && !pending(d->changed) && !pending(d->deleted)) {
        SqlBuilder builder{*entity, {}, {}};
        const QString where = request.predicate ? builder.build(*request.predicate) : QString();
        if (!builder.error.isEmpty())
            return invalidRequest(builder.error);
        QString sql = QStringLiteral("SELECT count(*) FROM %1").arg(quoted(entity->name));
        if (!where.isEmpty())
            sql += QStringLiteral(" WHERE ") + where;
        auto prepared = m_database.prepare(sql);
        if (!prepared)
            return prepared.error();
        SqliteStatement &statement = **prepared;
        for (int i = 0; i < builder.binds.size(); ++i)
            bind(statement, i + 1, builder.binds.at(i));
        auto row = statement.step();
        if (!row) {
            statement.reset();
            return row.error();
        }
        const qint64 count = *row ? statement.columnInt64(0) : 0;
        statement.reset();
        return count;
    }
    auto result = fetchObjects(request);
    if (!result)
        return result.error();
    return qint64(result->size());
}

StoreResult<QList<PersistentModel *>> ModelContext::fetchObjects(const FetchRequest &request, bool keep)
{
    const EntityDescription *entity = m_schema.entity(request.entityName);
    if (!entity)
        return invalidRequest(QStringLiteral("No entity named “%1” in this store").arg(request.entityName));
    if (request.fetchLimit && *request.fetchLimit < 0)
        return invalidRequest(QStringLiteral("A fetch limit cannot be negative"));

    SqlBuilder builder{*entity, {}, {}};
    const QString where = request.predicate ? builder.build(*request.predicate) : QString();
    if (!builder.error.isEmpty())
        return invalidRequest(builder.error);
    QStringList orderBy;
    for (const SortDescriptor &sort : request.sortBy) {
        const int index = entity->indexOf(sort.field);
        if (index < 0 || !entity->property(index).isColumn())
            return invalidRequest(QStringLiteral("%1 cannot be sorted by “%2”").arg(entity->name, sort.field));
        orderBy.append(columnExpression(*entity, entity->property(index)) + (sort.order == Qt::AscendingOrder ? QStringLiteral(" ASC")
                                                                                : QStringLiteral(" DESC")));
    }
    orderBy.append(QStringLiteral("pk ASC"));

    const RowLayout layout = rowLayout(*entity);

    // Unsaved changes of stored records can make the store's answer stale
    // for them; they are judged in memory below. A limit must leave room
    // for the ones the store would count but memory drops.
    auto &records = d->identity[entity->name];
    qint64 stale = 0;
    for (PersistentModel *object : std::as_const(d->changed))
        stale += object->entity().name == entity->name ? 1 : 0;
    for (PersistentModel *object : std::as_const(d->deleted))
        stale += object->entity().name == entity->name ? 1 : 0;

    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(layout.columns.join(QLatin1Char(',')), quoted(entity->name));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // Without a limit every record is read anyway: reading the table in key
    // order and sorting in memory beats following an index, which costs one
    // random table lookup per record.
    const bool sortInStore = request.fetchLimit.has_value();
    if (sortInStore)
        sql += QStringLiteral(" ORDER BY ") + orderBy.join(QLatin1Char(','));
    else
        sql += QStringLiteral(" ORDER BY pk ASC");
    if (request.fetchLimit)
        sql += QStringLiteral(" LIMIT %1").arg(qint64(*request.fetchLimit) + stale);

    if (!request.predicate && !request.fetchLimit) {
        // Reading every record: size the identity map once.
        auto largest = m_database.prepare(QStringLiteral("SELECT max(pk) FROM %1").arg(quoted(entity->name)));
        if (largest) {
            auto row = (*largest)->step();
            if (row && *row)
                records.reserveKeys((*largest)->columnInt64(0));
            (*largest)->reset();
        }
    }

    auto prepared = m_database.prepare(sql);
    if (!prepared)
        return prepared.error();
    SqliteStatement &statement = **prepared;
    for (int i = 0; i < builder.binds.size(); ++i)
        bind(statement, i + 1, builder.binds.at(i));

    QList<PersistentModel *> result;
    QSet<PersistentModel *> seen;
    bool needsSort = !sortInStore && !request.sortBy.isEmpty();
    // A record that already has an object: the object stands for it, with
    // its unsaved changes judged in memory.
    auto takeExisting = [&](PersistentModel *existing) {
        if (existing->m_state == PersistentModel::State::Deleted)
            return;
        if (d->changedSet.contains(existing)) {
            seen.insert(existing);
            needsSort = true;
            if (request.predicate && !evaluate(*request.predicate, existing))
                return;
        }
        result.append(existing);
    };
    QHash<QByteArray, QString> interned; // short repeated texts ("text", "plain") share one string
    for (;;) {
        auto row = statement.step();
        if (!row)
            return row.error();
        if (!*row)
            break;
        const qint64 pk = statement.columnInt64(0);
        if (PersistentModel *existing = records.value(pk)) {
            takeExisting(existing);
            continue;
        }
        result.append(adopt(*entity, layout, decodeRow(*entity, layout, statement, interned), records, keep));
    }
    statement.reset();

    // Unsaved insertions and changed records the store did not return.
    auto consider = [&](PersistentModel *object) {
        if (object->entity().name != entity->name || seen.contains(object))
            return;
        if (object->m_state != PersistentModel::State::Inserted && object->m_state != PersistentModel::State::Stored)
            return;
        seen.insert(object);
        if (request.predicate && !evaluate(*request.predicate, object))
            return;
        result.append(object);
        needsSort = true;
    };
    for (PersistentModel *object : std::as_const(d->changed))
        consider(object);
    for (PersistentModel *object : std::as_const(d->inserted))
        consider(object);

    if (needsSort)
        sortObjects(result, request.sortBy);
    if (request.fetchLimit && result.size() > *request.fetchLimit)
        result.resize(*request.fetchLimit);
    if (keep) {
        // Also the records that already had an object (and unsaved ones).
        for (PersistentModel *object : std::as_const(result))
            object->m_kept = true;
    }
    return result;
}

QString ModelContext::storePath() const
{
    return m_database.path();
}

QList<PersistentModel *> ModelContext::objectsWithKeys(const QString &entityName, const QList<qint64> &keys)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QList<PersistentModel *> result(keys.size(), nullptr);
    const EntityDescription *entity = m_schema.entity(entityName);
    if (!entity)
        return result;
    auto &records = d->identity[entityName];
    QList<qsizetype> missing;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (PersistentModel *existing = records.value(keys.at(i)))
            result[i] = existing;
        else if (keys.at(i) > 0)
            missing.append(i);
    }
    if (missing.isEmpty())
        return result;
    // One statement of a fixed shape (unused places hold a key no record
    // has), so it is prepared once and reused.
    constexpr qsizetype kBatch = 64;
    const RowLayout layout = rowLayout(*entity);
    QStringList marks;
    for (qsizetype i = 0; i < kBatch; ++i)
        marks.append(QStringLiteral("?"));
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE pk IN (%3)")
                            .arg(layout.columns.join(QLatin1Char(',')), quoted(entity->name), marks.join(QLatin1Char(',')));
    QHash<QByteArray, QString> interned;
    for (qsizetype start = 0; start < missing.size(); start += kBatch) {
        auto statement = m_database.prepare(sql);
        if (!statement) {
            qCWarning(lcStore, "Reading %s records failed: %s", qPrintable(entityName),
                      qPrintable(statement.error().description()));
            return result;
        }
        for (qsizetype k = 0; k < kBatch; ++k) {
            const qsizetype at = start + k;
            (*statement)->bindInt64(int(k) + 1, at < missing.size() ? keys.at(missing.at(at)) : 0);
        }
        for (;;) {
            auto row = (*statement)->step();
            if (!row) {
                qCWarning(lcStore, "Reading %s records failed: %s", qPrintable(entityName),
                          qPrintable(row.error().description()));
                break;
            }
            if (!*row)
                break;
            if (!records.value((*statement)->columnInt64(0)))
                adopt(*entity, layout, decodeRow(*entity, layout, **statement, interned), records, false);
        }
        (*statement)->reset();
    }
    for (qsizetype i : std::as_const(missing))
        result[i] = records.value(keys.at(i));
    return result;
}

QList<PersistentModel *> ModelContext::pendingObjects() const
{
    return d->inserted + d->changed + d->deleted;
}

qint64 ModelContext::storeOrder(const PersistentModel *object)
{
    return object->m_primaryKey > 0 ? object->m_primaryKey : (qint64(1) << 62) + qint64(object->m_insertOrder);
}

PersistentModel *ModelContext::resolve(const QString &entityName, qint64 primaryKey)
{
    // The referring object keeps the pointer in its field: the target stays.
    auto &records = d->identity[entityName];
    if (PersistentModel *existing = records.value(primaryKey)) {
        existing->m_kept = true;
        return existing;
    }
    const EntityDescription *entity = m_schema.entity(entityName);
    if (!entity)
        return nullptr;
    const RowLayout layout = rowLayout(*entity);
    auto statement = m_database.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                                            .arg(layout.columns.join(QLatin1Char(',')), quoted(entity->name)));
    if (!statement)
        return nullptr;
    (*statement)->bindInt64(1, primaryKey);
    auto row = (*statement)->step();
    PersistentModel *object = nullptr;
    if (row && *row) {
        QHash<QByteArray, QString> interned;
        object = adopt(*entity, layout, decodeRow(*entity, layout, **statement, interned), records, true);
    }
    (*statement)->reset();
    return object;
}

ModelContext::RowLayout ModelContext::rowLayout(const EntityDescription &entity)
{
    RowLayout layout;
    layout.columns.append(QStringLiteral("pk"));
    for (int i = 0; i < entity.properties.size(); ++i) {
        const PropertyDescription &p = entity.property(i);
        if (p.loadsLazily)
            layout.lazyMask |= quint64(1) << i;
        if (!p.isColumn() || p.loadsLazily)
            continue;
        layout.columns.append(quoted(p.name));
        layout.indices.append(i);
    }
    return layout;
}

ModelContext::DecodedRow ModelContext::decodeRow(const EntityDescription &entity, const RowLayout &layout,
                                                SqliteStatement &statement, QHash<QByteArray, QString> &interned)
{
    DecodedRow row;
    row.primaryKey = statement.columnInt64(0);
    const int columnCount = int(layout.indices.size());
    for (int c = 0; c < columnCount; ++c) {
        if (!statement.isNull(c + 1))
            row.present |= quint64(1) << layout.indices.at(c); // columns come in property order
    }
    // Exactly sized: a history keeps many objects, most fields absent.
    row.values.reserve(size_t(qPopulationCount(row.present)));
    for (int c = 0; c < columnCount; ++c) {
        const int index = layout.indices.at(c);
        if (row.present & (quint64(1) << index)) {
            const PropertyDescription &p = entity.property(index);
            row.values.push_back(valueOf(p, readRawColumn(p, statement, c + 1), interned));
        }
    }
    return row;
}

PersistentModel *ModelContext::adopt(const EntityDescription &entity, const RowLayout &layout, DecodedRow &&row,
                                     IdentityMap &records, bool keep)
{
    PersistentModel *object = entity.makeObject();
    object->m_kept = keep;
    object->m_present = row.present;
    object->m_values = std::move(row.values);
    object->m_unloaded = layout.lazyMask;
    object->m_context = this;
    object->m_state = PersistentModel::State::Stored;
    object->m_primaryKey = row.primaryKey;
    object->setParent(this);
    records.insert(row.primaryKey, object);
    ++d->loadedObjects;
    if (!keep)
        scheduleRelease(object);
    return object;
}

void ModelContext::hold(PersistentModel *object)
{
    if (object)
        ++object->m_holds;
}

void ModelContext::unhold(PersistentModel *object)
{
    if (!object || object->m_holds <= 0)
        return;
    if (--object->m_holds == 0 && object->m_context == this)
        scheduleRelease(object);
}

void ModelContext::keep(PersistentModel *object)
{
    if (object && object->m_context == this)
        object->m_kept = true;
}

qint64 ModelContext::loadedObjectCount() const
{
    return d->loadedObjects;
}

bool ModelContext::isReleasable(const PersistentModel *object)
{
    return !object->m_kept && object->m_holds == 0 && object->m_state == PersistentModel::State::Stored
        && object->m_primaryKey > 0 && object->m_originals.empty();
}

void ModelContext::scheduleRelease(PersistentModel *object)
{
    if (!isReleasable(object))
        return;
    d->releaseCandidates.insert(object);
    if (d->releaseScheduled)
        return;
    d->releaseScheduled = true;
    QMetaObject::invokeMethod(this, &ModelContext::releaseUnheld, Qt::QueuedConnection);
}

void ModelContext::releaseUnheld()
{
    d->releaseScheduled = false;
    // Only the objects scheduled before this turn: one handed out while
    // this runs (to a receiver of objectReleased) waits for the next.
    QSet<PersistentModel *> candidates = std::exchange(d->releaseCandidates, {});
    d->sweeping = &candidates; // an object freed meanwhile leaves it (forget)
    while (!candidates.isEmpty()) {
        PersistentModel *object = *candidates.cbegin();
        candidates.erase(candidates.cbegin());
        if (!isReleasable(object))
            continue;
        Q_EMIT objectReleased(object);
        if (!isReleasable(object)) // a receiver held or kept it
            continue;
        delete object; // leaves the identity map (forget)
    }
    d->sweeping = nullptr;
}

void ModelContext::loadLazyFields(const PersistentModel *object, int propertyIndex)
{
    // A large field is read alone; the small lazy fields of a record are
    // read together, since whoever shows one of them shows the others.
    const EntityDescription &entity = object->entity();
    const PropertyDescription &wanted = entity.property(propertyIndex);
    QList<int> indices;
    for (int i = 0; i < entity.properties.size(); ++i) {
        const PropertyDescription &p = entity.property(i);
        if (wanted.isReadAlone() ? i == propertyIndex
                                 : (p.loadsLazily && !p.isReadAlone() && !object->isLoaded(i)))
            indices.append(i);
    }
    QStringList columns;
    for (int i : std::as_const(indices))
        columns.append(quoted(entity.property(i).name));
    auto statement = m_database.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                                            .arg(columns.join(QLatin1Char(',')),
                                                 wanted.isLarge ? payloadTable(entity) : quoted(entity.name)));
    QList<QVariant> values(indices.size());
    if (statement) {
        (*statement)->bindInt64(1, object->m_primaryKey);
        auto row = (*statement)->step();
        if (row && *row) {
            for (int c = 0; c < indices.size(); ++c)
                values[c] = readColumn(entity.property(indices.at(c)), **statement, c);
        } else if (!row) {
            qCWarning(lcStore, "Reading %s.%s failed: %s", qPrintable(entity.name), qPrintable(wanted.name),
                      qPrintable(row.error().description()));
        }
        (*statement)->reset();
    }
    for (int c = 0; c < indices.size(); ++c) {
        object->storeSlot(indices.at(c), values.at(c));
        object->m_unloaded &= ~(quint64(1) << indices.at(c));
    }
    if (wanted.isReadAlone())
        scheduleLargeFieldRelease(object);
}

void ModelContext::scheduleLargeFieldRelease(const PersistentModel *object)
{
    const EntityDescription &entity = object->entity();
    bool holds = false;
    for (int i = 0; i < entity.properties.size() && !holds; ++i)
        holds = entity.property(i).isReadAlone() && object->isLoaded(i) && (object->m_present & (quint64(1) << i));
    if (!holds)
        return;
    d->holdingLarge.insert(object);
    if (d->largeReleaseScheduled)
        return;
    d->largeReleaseScheduled = true;
    QMetaObject::invokeMethod(this, &ModelContext::releaseLargeFields, Qt::QueuedConnection);
}

void ModelContext::releaseLargeFields()
{
    d->largeReleaseScheduled = false;
    const QSet<const PersistentModel *> objects = std::exchange(d->holdingLarge, {});
    for (const PersistentModel *object : objects) {
        // Only what the store holds can be read again; an unsaved value is
        // the only copy.
        if (object->m_state != PersistentModel::State::Stored || object->m_primaryKey <= 0)
            continue;
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (!entity.property(i).isReadAlone() || !object->isLoaded(i) || !(object->m_present & (quint64(1) << i)))
                continue;
            const bool pending = std::any_of(object->m_originals.begin(), object->m_originals.end(),
                                             [i](const auto &o) { return o.index == i; });
            if (pending)
                continue;
            object->storeSlot(i, QVariant());
            object->m_unloaded |= quint64(1) << i;
        }
    }
}
