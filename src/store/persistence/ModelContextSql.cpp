// SQL text and values as SQLite keeps, binds and orders them.

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QDateTime>
#include <QUuid>

namespace ModelContextInternal {

// Values pass through toSql(), which gives one of four forms: invalid for NULL, qint64, QString or
// QByteArray. bind() and compareSql() work on these forms only. SqlBuilder::build() walks a
// predicate recursively, writing a ? for each value and appending the value to `binds` in the same
// order, so the caller must bind them in list order. Derived columns take the same path with a
// description borrowed from derivedProperty(). After build() the caller must look at `error`,
// because a predicate that cannot be translated still yields valid SQL.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The suffix is added before quoting, so that it lands inside the quotes: Note becomes
// "Note_payload".
QString payloadTable(const EntityDescription &entity)
{
    return quoted(entity.name + QStringLiteral("_payload"));
}

QString columnExpression(const EntityDescription &entity, const PropertyDescription &p)
{
    if (!p.isLarge)
        return quoted(p.name);
    // The subquery is tied to the outer row by the entity's table name, so the outer query must
    // not give that table an alias. A record without a row in the side table reads as NULL.
    return QStringLiteral("(SELECT %1 FROM %2 WHERE pk = %3.pk)")
        .arg(quoted(p.name), payloadTable(entity), quoted(entity.name));
}

// The two descriptions are built once and live until the program ends, so the reference stays
// valid. They carry no name, which is why build() takes a derived column's name from the
// predicate.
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

QVariant derivedComparable(const DerivedColumn &column, const QVariant &value)
{
    if (column.type == DerivedColumn::Type::Text
        && value.metaType() == QMetaType::fromType<QByteArray>())
        return QString::fromUtf8(value.toByteArray());
    return value;
}

StoreError invalidRequest(const QString &message)
{
    return StoreError { StoreError::Code::InvalidRequest, message, 0 };
}

// A variant holding nullptr counts as absent too, but one holding a null QString does not, since
// the variant itself is valid.
bool isAbsent(const QVariant &v)
{
    return !v.isValid() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

// Types are matched exactly, without QVariant's own conversions: the text "5" is refused for an
// integer. `*out` is written only when the result is true.
bool toSql(const PropertyDescription &p, const QVariant &v, QVariant *out)
{
    // Absent values pass for every type, even ToMany. Whether the property is optional is not
    // checked here.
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
        // An integer property also takes a bool, stored as 1 or 0, but a boolean property takes
        // nothing else, so an int 1 is refused there.
        if (!isNumber || (p.type == Type::Boolean && id != QMetaType::Bool))
            return false;
        *out = qint64(p.type == Type::Boolean ? (v.toBool() ? 1 : 0) : v.toLongLong());
        return true;
    }
    // Stored as milliseconds since 1970 in UTC, so one second past the epoch is 1000. The value's
    // time zone is not kept, and reading gives UTC.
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
        // An object without a positive key becomes -1 and not NULL. Keys start at 1, so comparing
        // with it matches no record, whereas NULL would match the records that have no target.
        auto *object = v.value<PersistentModel *>();
        if (!object) {
            *out = QVariant();
            return true;
        }
        *out = object->persistentModelID().primaryKey > 0
            ? QVariant(object->persistentModelID().primaryKey)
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

bool bindDerived(
    SqliteStatement &statement, int index, const DerivedColumn &column, const QVariant &value)
{
    // Bytes are bound directly, because toSql() would refuse a QByteArray for a text property.
    if (column.type == DerivedColumn::Type::Text
        && value.metaType() == QMetaType::fromType<QByteArray>()) {
        statement.bindUtf8Text(index, value.toByteArray());
        return true;
    }
    QVariant v;
    if (!toSql(derivedProperty(column), value, &v))
        return false;
    bind(statement, index, v);
    return true;
}

// Beyond NULL, the type of `a` alone picks the comparison, so both values should come from the
// same column.
int compareSql(const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid(), bn = !b.isValid();
    // Two NULLs count as equal, unlike with SQL's = operator, as sorting needs a consistent
    // answer.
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

QString SqlBuilder::build(const Predicate &p)
{
    switch (p.op()) {
    case Predicate::Op::True:
        return QStringLiteral("1");
    case Predicate::Op::And:
    case Predicate::Op::Or: {
        QStringList parts;
        // Each operand gets its own parentheses, since AND binds tighter than OR: an Or inside an
        // And would otherwise be regrouped.
        for (const Predicate &operand : p.operands())
            parts.append(QLatin1Char('(') + build(operand) + QLatin1Char(')'));
        return parts.join(
            p.op() == Predicate::Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case Predicate::Op::Not:
        // A Not must carry an operand, as constFirst() may not be called on an empty list.
        return QStringLiteral("NOT (") + build(p.operands().constFirst()) + QLatin1Char(')');
    default:
        break;
    }
    const int index = entity.indexOf(p.field());
    // A stored property wins over a derived column of the same name, which is looked up only when
    // no property is found.
    const int derived = index < 0 ? entity.indexOfDerived(p.field()) : -1;
    // The clause 0 merely keeps the text well formed. Under a Not it would match every record, so
    // the result must not be run once `error` is set. A later error replaces an earlier one.
    if (derived < 0 && (index < 0 || !entity.property(index).isColumn())) {
        error = QStringLiteral("%1 has no stored field “%2”").arg(entity.name, p.field());
        return QStringLiteral("0");
    }
    const PropertyDescription &property = derived >= 0
        ? derivedProperty(entity.derivedColumns.at(derived))
        : entity.property(index);
    const QString column = derived >= 0 ? quoted(p.field()) : columnExpression(entity, property);
    // The null tests come before toSql() because they use no argument, and they add nothing to
    // `binds`.
    if (p.op() == Predicate::Op::IsNull)
        return column + QStringLiteral(" IS NULL");
    if (p.op() == Predicate::Op::IsNotNull)
        return column + QStringLiteral(" IS NOT NULL");
    QVariant sqlValue;
    if (!toSql(property, p.argument(), &sqlValue)) {
        error
            = QStringLiteral("A value of type %1 cannot be compared with %2.%3")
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
    // Only reached when the clause will contain a ?. The column is written twice but the mark
    // once: price < 5 gives ("price" IS NOT NULL AND "price" < ?) with the single value 5. An
    // append before the early returns above would shift all later values by one place.
    binds.append(sqlValue);
    QString op;
    switch (p.op()) {
    case Predicate::Op::Equal:
        op = QStringLiteral(" = ?");
        break;
    case Predicate::Op::NotEqual:
        op = QStringLiteral(" <> ?");
        break;
    case Predicate::Op::Less:
        op = QStringLiteral(" < ?");
        break;
    case Predicate::Op::LessOrEqual:
        op = QStringLiteral(" <= ?");
        break;
    case Predicate::Op::Greater:
        op = QStringLiteral(" > ?");
        break;
    case Predicate::Op::GreaterOrEqual:
        op = QStringLiteral(" >= ?");
        break;
    default:
        break;
    }
    // Two-valued: a comparison with NULL is false (never NULL), so NOT
    // gives the same answer as the in-memory evaluation.
    return QStringLiteral("(%1 IS NOT NULL AND %1%2)").arg(column, op);
}

} // namespace ModelContextInternal
