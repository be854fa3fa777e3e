// Values of derived columns: computed from an object's fields, supplied from
// elsewhere, forgotten when a field they depend on changes, and filled in for
// records stored before the columns existed.

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QtConcurrent/QtConcurrentMap>

using namespace ModelContextInternal;

// Caches derived column values per object in d->derived, one optional slot per column in the order
// of the entity's derivedColumns, where an empty slot means the value is not known. derivedValue
// fills slots on demand and setDerivedValue fills them from outside; forgetDerivedValues empties
// those that depend on a changed field, and releaseDerivedTexts empties the text ones. A text
// computed for an object with no save ahead is returned without being cached. fillDerivedColumns
// leaves this cache alone and computes straight from table rows.
void ModelContext::forgetDerivedValues(const PersistentModel *object, int changedPropertyIndex)
{
    auto it = d->derived.find(object);
    if (it == d->derived.end())
        return;
    const QList<DerivedColumn> &columns = object->entity().derivedColumns;
    for (int k = 0; k < columns.size() && size_t(k) < it->size(); ++k) {
        // A negative index empties all slots; index 3 empties just the columns whose dependsOn
        // lists 3.
        if (changedPropertyIndex < 0 || columns.at(k).dependsOn.contains(changedPropertyIndex))
            (*it)[size_t(k)].reset();
    }
}

QVariant ModelContext::derivedValue(const PersistentModel *object, int derivedIndex) const
{
    const QList<DerivedColumn> &columns = object->entity().derivedColumns;
    if (derivedIndex < 0 || derivedIndex >= columns.size())
        return {};
    // operator[] creates the entry on first use, and the resize then gives a fresh object its
    // empty slots.
    auto &cached = d->derived[object];
    if (cached.size() < size_t(columns.size()))
        cached.resize(size_t(columns.size()));
    auto &slot = cached[size_t(derivedIndex)];
    if (slot)
        return *slot;
    // compute gets a reader by field index, not the object, which lets the same function run on
    // plain rows in fillDerivedColumns.
    QVariant value
        = columns.at(derivedIndex).compute([object](int index) { return object->value(index); });
    // A text is kept only until the save that writes it.
    if (columns.at(derivedIndex).type == DerivedColumn::Type::Text && !awaitsSave(object))
        return value;
    slot = value;
    return value;
}

// Looks without computing or creating an entry. nullopt means the value is not known, while an
// optional holding an invalid QVariant means it is known to be absent.
std::optional<QVariant> ModelContext::knownDerivedValue(
    const PersistentModel *object, int derivedIndex) const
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
        // The other types stay cached; a text asked for later is computed again by derivedValue.
        if (columns.at(k).type == DerivedColumn::Type::Text)
            (*it)[size_t(k)].reset();
    }
}

void ModelContext::setDerivedValue(
    PersistentModel *object, const QString &columnName, const QVariant &value)
{
    if (!object || (object->m_context && object->m_context != this))
        return;
    const int index = object->entity().indexOfDerived(columnName);
    if (index < 0)
        return;
    if (object->m_context
        && object->entity().derivedColumns.at(index).type == DerivedColumn::Type::Text
        && !awaitsSave(object))
        return; // nothing to write: a text is not kept in memory
    // The contains check ties the connection to the first supplied value: the entry made below
    // keeps later calls from connecting again.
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

// Walks the table in key order, computing and writing the given columns; returns the first error,
// or nullopt once no rows are left. The indices must be valid for the entity. The where text is
// spliced in as SQL, so it must be a complete condition without placeholders: just the key is
// bound.
std::optional<StoreError> ModelContext::fillDerivedColumns(SqliteDatabase &database,
    const EntityDescription &entity, const QList<int> &derivedIndices, const QString &where)
{
    if (derivedIndices.isEmpty())
        return std::nullopt;
    QList<int> fields;
    for (int k : derivedIndices) {
        for (int index : entity.derivedColumns.at(k).dependsOn) {
            // Columns depending on fields 1, 2 and 2, 5 give the list 1, 2, 5, so a shared field
            // is read once.
            if (!fields.contains(index))
                fields.append(index);
        }
    }
    QStringList columns { QStringLiteral("pk") };
    for (int index : std::as_const(fields))
        columns.append(quoted(entity.property(index).name));
    QStringList assignments;
    for (int k : derivedIndices)
        assignments.append(quoted(entity.derivedColumns.at(k).name) + QStringLiteral(" = ?"));
    // Paging continues from the last key, not from an offset, so rows that stop matching the
    // condition after their update do not shift the next batch.
    const QString select
        = QStringLiteral("SELECT %1 FROM %2 WHERE pk > ?%3 ORDER BY pk LIMIT 2048")
              .arg(columns.join(QLatin1Char(',')), quoted(entity.name),
                  where.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(where));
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
                record.fields.insert(
                    fields.at(c), readColumn(entity.property(fields.at(c)), **statement, c + 1));
            last = record.pk;
            batch.append(std::move(record));
        }
        (*statement)->reset();
        if (batch.isEmpty())
            return std::nullopt;
        // Each record is handled by one task and the database is not touched here, but compute has
        // to bear being called from several threads at once. Values are appended in the order of
        // derivedIndices, which is also the order of the placeholders in the update.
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
                // A value that bindDerived does not take is written as NULL.
                if (!bindDerived(**write, int(k) + 1,
                        entity.derivedColumns.at(derivedIndices.at(k)), record.derived.at(k)))
                    (*write)->bindNull(int(k) + 1);
            }
            (*write)->bindInt64(int(record.derived.size()) + 1, record.pk);
            if (auto error = (*write)->run())
                return error;
        }
    }
}
