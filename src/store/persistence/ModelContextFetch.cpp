// Fetching: queries over the store merged with unsaved changes, which are
// matched and ordered in memory as the store would.

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QDateTime>
#include <QThread>
#include <algorithm>

using namespace ModelContextInternal;

// Answers fetch requests by running SQL over the store and merging in the changes not yet saved.
// fetch, fetchTransient and relatedObjects go through fetchObjects, which turns each row into the
// one object for its key, then adds unsaved objects, sorts and cuts to the limit. evaluate repeats
// the predicate in memory, and sortObjects with lessThan repeats the ordering, so both have to
// agree with the SQL built for the same request. fetchCount lets the store count alone when
// nothing unsaved could alter the answer. The three public fetches assert that they run on the
// context's own thread.
StoreResult<QList<PersistentModel *>> ModelContext::fetch(const FetchRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (auto error = injectedFailure(Operation::Fetch))
        return *error;
    return fetchObjects(request, true);
}

// Differs from fetch in passing false for keep: the results are not marked as kept here. An object
// that was already kept stays so, because fetchObjects sets the mark but does not clear it.
StoreResult<QList<PersistentModel *>> ModelContext::fetchTransient(const FetchRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (auto error = injectedFailure(Operation::Fetch))
        return *error;
    return fetchObjects(request, false);
}

// Returns how many objects the request matches, from a count(*) where possible and otherwise from
// the length of the fetched list.
StoreResult<qint64> ModelContext::fetchCount(const FetchRequest &request)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (auto error = injectedFailure(Operation::Fetch))
        return *error;
    // Without unsaved changes of the entity the store answers alone, and no
    // record is read into an object.
    const EntityDescription *entity = m_schema.entity(request.entityName);
    const auto pending = [&](const QList<PersistentModel *> &objects) {
        return std::any_of(objects.cbegin(), objects.cend(), [&](const PersistentModel *object) {
            return object->entity().name == request.entityName;
        });
    };
    // A limit rules out the short way because count(*) would count past it. One pending object of
    // the entity is enough to rule it out too, since a changed field may move a record into or out
    // of the predicate. An unknown entity also falls through, and fetchObjects reports it.
    if (entity && !request.fetchLimit && !pending(d->inserted) && !pending(d->changed)
        && !pending(d->deleted)) {
        SqlBuilder builder { *entity, {}, {} };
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

// Validates the request, reads matching rows, replaces rows by existing objects where there are
// any, and then merges, sorts and cuts. An unknown entity, a negative limit, a predicate the
// builder rejects or a sort field that is not a column gives an error before any record is read.
// With keep, each object in the final list is marked, so those cut off by the limit are not marked
// by that last step.
StoreResult<QList<PersistentModel *>> ModelContext::fetchObjects(
    const FetchRequest &request, bool keep)
{
    const EntityDescription *entity = m_schema.entity(request.entityName);
    if (!entity)
        return invalidRequest(
            QStringLiteral("No entity named “%1” in this store").arg(request.entityName));
    // SQLite takes a negative LIMIT as no limit at all, so it must not reach the SQL. Zero passes
    // and gives an empty list.
    if (request.fetchLimit && *request.fetchLimit < 0)
        return invalidRequest(QStringLiteral("A fetch limit cannot be negative"));

    SqlBuilder builder { *entity, {}, {} };
    const QString where = request.predicate ? builder.build(*request.predicate) : QString();
    if (!builder.error.isEmpty())
        return invalidRequest(builder.error);
    QStringList orderBy;
    for (const SortDescriptor &sort : request.sortBy) {
        const int index = entity->indexOf(sort.field);
        if (index < 0 || !entity->property(index).isColumn())
            return invalidRequest(
                QStringLiteral("%1 cannot be sorted by “%2”").arg(entity->name, sort.field));
        orderBy.append(columnExpression(*entity, entity->property(index))
            + (sort.order == Qt::AscendingOrder ? QStringLiteral(" ASC")
                                                : QStringLiteral(" DESC")));
    }
    // The key as last term makes the order total: with a limit it settles which of several equal
    // records get in, and it matches the tie-break in lessThan.
    orderBy.append(QStringLiteral("pk ASC"));

    const RowLayout layout = rowLayout(*entity);

    // Unsaved changes of stored records can make the store's answer stale
    // for them; they are judged in memory below. A limit must leave room
    // for the ones the store would count but memory drops.
    auto &records = d->identity[entity->name];
    // With a limit of 10, two changed records and one deleted, the statement asks for 13 rows:
    // even if all three drop out, ten remain. An object in both sets is counted twice, which
    // merely reads a row more.
    qint64 stale = 0;
    for (PersistentModel *object : std::as_const(d->changed))
        stale += object->entity().name == entity->name ? 1 : 0;
    for (PersistentModel *object : std::as_const(d->deleted))
        stale += object->entity().name == entity->name ? 1 : 0;

    QString sql = QStringLiteral("SELECT %1 FROM %2")
                      .arg(layout.columns.join(QLatin1Char(',')), quoted(entity->name));
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // Without a limit every record that matches is read anyway: reading in
    // key order and sorting in memory beats following the sort's index,
    // which costs one random table lookup per record.
    const bool sortInStore = request.fetchLimit.has_value();
    if (sortInStore)
        sql += QStringLiteral(" ORDER BY ") + orderBy.join(QLatin1Char(','));
    else if (!where.isEmpty())
        // The key order as an expression: the table's own order would have
        // the planner pass over an index that serves the condition and read
        // every record to find a few; the matches are sorted instead.
        sql += QStringLiteral(" ORDER BY +pk ASC");
    else
        sql += QStringLiteral(" ORDER BY pk ASC");
    if (request.fetchLimit)
        sql += QStringLiteral(" LIMIT %1").arg(qint64(*request.fetchLimit) + stale);

    if (!request.predicate && !request.fetchLimit) {
        // Reading every record: size the identity map once.
        auto largest = m_database.prepare(
            QStringLiteral("SELECT max(pk) FROM %1").arg(quoted(entity->name)));
        // A failure here is passed over, since the number serves only to reserve space. On an
        // empty table max(pk) is NULL, which reads as 0.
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
    // Changed objects already judged while reading rows, including those that failed the
    // predicate, so that consider does not judge them again.
    QSet<PersistentModel *> seen;
    // Without a limit the rows come in key order, so a requested sort is still to be done. With
    // one they arrive sorted, and sorting again is needed only if unsaved changes are mixed in.
    bool needsSort = !sortInStore && !request.sortBy.isEmpty();
    // A record that already has an object: the object stands for it, with
    // its unsaved changes judged in memory.
    auto takeExisting = [&](PersistentModel *existing) {
        // The row of a deleted object stays in the store until the deletion is saved, so the query
        // can still return it.
        if (existing->m_state == PersistentModel::State::Deleted)
            return;
        // The row was matched and placed by its stored values. The object may hold others, so it
        // is tested again and the list sorted again. An unchanged object skips both, as the
        // store's answer holds for it.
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
        // An existing object wins over the row just read: this keeps one object per key and leaves
        // its unsaved values untouched. Rows without an object are the ones decoded.
        if (PersistentModel *existing = records.value(pk)) {
            takeExisting(existing);
            continue;
        }
        result.append(
            adopt(*entity, layout, decodeRow(*entity, layout, statement, interned), records, keep));
    }
    statement.reset();

    // Unsaved insertions and changed records the store did not return.
    auto consider = [&](PersistentModel *object) {
        if (object->entity().name != entity->name || seen.contains(object))
            return;
        // Objects in any other state, such as deleted ones that are still listed as changed, are
        // left out.
        if (object->m_state != PersistentModel::State::Inserted
            && object->m_state != PersistentModel::State::Stored)
            return;
        // Marking before the test means an object listed as both changed and inserted is still
        // added at most once.
        seen.insert(object);
        if (request.predicate && !evaluate(*request.predicate, object))
            return;
        result.append(object);
        needsSort = true;
    };
    // A changed record can match now although its stored values did not, in which case no row came
    // back for it.
    for (PersistentModel *object : std::as_const(d->changed))
        consider(object);
    for (PersistentModel *object : std::as_const(d->inserted))
        consider(object);

    // Sorting has to come before the cut. With a limit of 2, rows 10 and 20 and an unsaved 15, the
    // ascending result is 10, 15; cutting first would lose the 15.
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

// Finds the members of a to-many relationship from the other side, by fetching the destination
// objects whose inverse field refers to the owner. Unsaved links count, as fetchObjects merges
// them. No sort is asked for, so the result is in store order. A failed fetch is logged and gives
// an empty list, which the caller cannot tell from having no members.
QList<PersistentModel *> ModelContext::relatedObjects(PersistentModel *owner, int toManyIndex)
{
    if (!owner || owner->m_context != this)
        return {};
    const PropertyDescription &p = owner->entity().property(toManyIndex);
    auto related = fetchObjects(FetchRequest { p.destinationEntity,
                                    Predicate::refersTo(p.inverseName, owner), {}, std::nullopt },
        true);
    if (!related) {
        qWarning("ModelContext: reading %s.%s failed: %s", qPrintable(owner->entity().name),
            qPrintable(p.name), qPrintable(related.error().description()));
        return {};
    }
    return *related;
}

// Decides in memory whether an object matches, recursing through And, Or and Not and comparing
// single fields in the form the store would hold. A name that is neither a column nor a derived
// column, or a value that toSql cannot convert, counts as no match.
bool ModelContext::evaluate(const Predicate &predicate, const PersistentModel *object) const
{
    switch (predicate.op()) {
    case Predicate::Op::True:
        return true;
    case Predicate::Op::And:
        // An And without operands is true, and an Or without operands is false.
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
    // Derived columns are looked up only when no field has the name, so a field takes precedence.
    const int derived = index < 0 ? entity.indexOfDerived(predicate.field()) : -1;
    if (derived < 0 && (index < 0 || !entity.property(index).isColumn()))
        return false;
    const PropertyDescription &p = derived >= 0 ? derivedProperty(entity.derivedColumns.at(derived))
                                                : entity.property(index);
    QVariant fieldValue;
    // Relationships are compared by object pointer, so the test does not depend on the target
    // having a key yet.
    if (p.type == Type::ToOne) {
        PersistentModel *target = object->relatedObject(index);
        if (predicate.op() == Predicate::Op::IsNull)
            return !target;
        if (predicate.op() == Predicate::Op::IsNotNull)
            return target;
        auto *wanted = isAbsent(predicate.argument())
            ? nullptr
            : predicate.argument().value<PersistentModel *>();
        if (predicate.op() == Predicate::Op::Equal)
            return target == wanted;
        // An object without a target does not count as different from a wanted one, just as NULL
        // <> x is not true in SQL. With an absent argument the test becomes whether there is a
        // target.
        if (predicate.op() == Predicate::Op::NotEqual)
            return wanted ? (target && target != wanted) : target != nullptr;
        return false;
    }
    if (!toSql(p,
            derived >= 0 ? derivedComparable(
                entity.derivedColumns.at(derived), derivedValue(object, derived))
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
    // Equal to an absent value means is null, and not equal means is not null; the ordering
    // operators match nothing.
    if (!argument.isValid()) {
        if (predicate.op() == Predicate::Op::Equal)
            return !fieldValue.isValid();
        if (predicate.op() == Predicate::Op::NotEqual)
            return fieldValue.isValid();
        return false;
    }
    // A null field fails the remaining comparisons, NotEqual included: null against 5 gives false,
    // as in SQL.
    if (!fieldValue.isValid())
        return false;
    const int c = compareSql(fieldValue, argument);
    switch (predicate.op()) {
    case Predicate::Op::Equal:
        return c == 0;
    case Predicate::Op::NotEqual:
        return c != 0;
    case Predicate::Op::Less:
        return c < 0;
    case Predicate::Op::LessOrEqual:
        return c <= 0;
    case Predicate::Op::Greater:
        return c > 0;
    case Predicate::Op::GreaterOrEqual:
        return c >= 0;
    default:
        return false;
    }
}

// Orders two objects of the same entity by the sort fields in turn, the first difference deciding.
// Sort fields that the entity does not have are skipped. With an empty sortBy this is plain store
// order, which is how sortObjects uses it for ties.
bool ModelContext::lessThan(
    const QList<SortDescriptor> &sortBy, const PersistentModel *a, const PersistentModel *b) const
{
    const EntityDescription &entity = a->entity();
    for (const SortDescriptor &sort : sortBy) {
        const int index = entity.indexOf(sort.field);
        if (index < 0)
            continue;
        QVariant va, vb;
        toSql(entity.property(index),
            entity.property(index).type == Type::ToOne
                ? QVariant::fromValue(a->relatedObject(index))
                : a->value(index),
            &va);
        toSql(entity.property(index),
            entity.property(index).type == Type::ToOne
                ? QVariant::fromValue(b->relatedObject(index))
                : b->value(index),
            &vb);
        const int c = compareSql(va, vb);
        if (c != 0)
            return sort.order == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    // Store order: stored records by key, then unsaved insertions in order.
    const bool aStored = a->m_primaryKey > 0, bStored = b->m_primaryKey > 0;
    // Keys 7 and 9 come first in that order, followed by unsaved objects by their insertion
    // number.
    if (aStored != bStored)
        return aStored;
    if (aStored)
        return a->m_primaryKey < b->m_primaryKey;
    return a->m_insertOrder < b->m_insertOrder;
}

// Sorts the list in place. The objects must all be of one entity, since the first one's
// description is used for the whole list.
void ModelContext::sortObjects(
    QList<PersistentModel *> &objects, const QList<SortDescriptor> &sortBy) const
{
    if (objects.size() < 2)
        return;
    // Sort keys are taken once per object (as the store compares them), not
    // once per comparison.
    const EntityDescription &entity = objects.first()->entity();
    struct Keyed
    {
        PersistentModel *object;
        // Where the object's keys start in the flat keys vector. With two sort columns the third
        // object has offset 4 and owns keys 4 and 5.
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
                // Tells a missing value from a real 0, as key is 0 in both cases.
                bool hasKey;
                qint64 key;
                qint64 order;
                PersistentModel *object;
            };
            std::vector<Fast> fast;
            fast.reserve(size_t(objects.size()));
            const int index = indices.first();
            // Field indices must stay below 64 for this shift to be valid.
            const quint64 bit = quint64(1) << index;
            for (PersistentModel *object : std::as_const(objects)) {
                qint64 key = 0;
                bool hasKey = false;
                // A field that is not loaded goes through value() below; the direct access to
                // m_values is for loaded ones. There a clear bit means no value, and the slot is
                // found by rank(index), not by the field index itself.
                if (object->isLoaded(index)) {
                    // Read in place: a QVariant copy per object is a large
                    // part of sorting a whole history.
                    if (object->m_present & bit) {
                        const QVariant &v = object->m_values[size_t(object->rank(index))];
                        hasKey = true;
                        if (p.type != Type::Date)
                            key = v.toLongLong();
                        else if (v.metaType() == QMetaType::fromType<QDateTime>())
                            key = static_cast<const QDateTime *>(v.constData())
                                      ->toMSecsSinceEpoch();
                        else
                            key = v.toDateTime().toMSecsSinceEpoch();
                    }
                } else {
                    const QVariant v = object->value(index);
                    hasKey = v.isValid();
                    key = !hasKey              ? 0
                        : p.type == Type::Date ? v.toDateTime().toMSecsSinceEpoch()
                                               : v.toLongLong();
                }
                // Stored records use their key; unsaved ones are put after them by adding 2 to the
                // power of 62, so insertion number 3 becomes 4611686018427387907. This is the same
                // number storeOrder gives.
                const qint64 order = object->m_primaryKey > 0
                    ? object->m_primaryKey
                    : (qint64(1) << 62) + qint64(object->m_insertOrder);
                fast.push_back(Fast { hasKey, key, order, object });
            }
            const bool asc = ascending.first();
            const auto before = [asc](const Fast &a, const Fast &b) {
                if (a.hasKey != b.hasKey) // NULL sorts first ascending
                    return asc ? !a.hasKey : !b.hasKey;
                if (a.key != b.key)
                    return asc ? a.key < b.key : a.key > b.key;
                // Ties go by rising store order whether the sort is ascending or descending, as
                // the trailing pk ASC does in SQL. It also gives a fixed result although std::sort
                // is not stable.
                return a.order < b.order;
            };
            // Records are read in key order and mostly stored in time order,
            // so newest first is usually the exact reverse: two linear checks
            // spare the sort (ties fail the second check and are sorted).
            if (!std::is_sorted(fast.begin(), fast.end(), before)) {
                // Newest first with times 10, 20, 30 for keys 1, 2, 3 reverses to 30, 20, 10 and
                // passes the second check. With times 10, 20, 20 the reverse puts key 3 before key
                // 2, so the check fails and the sort yields keys 2, 3, 1.
                std::reverse(fast.begin(), fast.end());
                if (!std::is_sorted(fast.begin(), fast.end(), before))
                    std::sort(fast.begin(), fast.end(), before);
            }
            for (qsizetype i = 0; i < objects.size(); ++i)
                objects[i] = fast[size_t(i)].object;
            return;
        }
    }
    // The general way, for several sort columns, other types, or none at all, when just the store
    // order is applied.
    std::vector<QVariant> keys;
    keys.reserve(size_t(objects.size() * indices.size()));
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(objects.size()));
    for (PersistentModel *object : std::as_const(objects)) {
        keyed.push_back(Keyed { object, qsizetype(keys.size()) });
        for (int index : std::as_const(indices)) {
            const PropertyDescription &p = entity.property(index);
            QVariant key;
            toSql(p,
                p.type == Type::ToOne ? QVariant::fromValue(object->relatedObject(index))
                                      : object->value(index),
                &key);
            keys.push_back(std::move(key));
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed &a, const Keyed &b) {
        for (qsizetype k = 0; k < indices.size(); ++k) {
            const QVariant &ka = keys[size_t(a.keyOffset + k)];
            const QVariant &kb = keys[size_t(b.keyOffset + k)];
            int c;
            // Integers are compared directly, without the call to compareSql. Testing the type of
            // one side relies on both keys coming from the same column.
            if (ka.isValid() && kb.isValid() && ka.metaType() == QMetaType::fromType<qint64>())
                c = ka.toLongLong() < kb.toLongLong() ? -1
                                                      : (ka.toLongLong() > kb.toLongLong() ? 1 : 0);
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

// Folds store order into one number: the key for a stored record, otherwise an insertion number
// moved above the keys. Comparing two results orders objects as lessThan does without sort fields,
// as long as keys stay below 2 to the power of 62.
qint64 ModelContext::storeOrder(const PersistentModel *object)
{
    return object->m_primaryKey > 0 ? object->m_primaryKey
                                    : (qint64(1) << 62) + qint64(object->m_insertOrder);
}
