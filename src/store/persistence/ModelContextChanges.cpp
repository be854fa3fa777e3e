// Change tracking: insertions, deletions and changed fields, written in one
// transaction by save() or discarded by rollback().

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QThread>
#include <algorithm>
#include <iterator>

using namespace ModelContextInternal;

namespace {

// Returns positions in schema.entities, not entities. Pass 0 takes those with no to-one property
// and pass 1 the rest, each in schema order. With entity 0 holding a to-one and entity 1 holding
// none, the result is [1, 0].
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

void ModelContext::insert(PersistentModel *object, Retention retention)
{
    insert(object, retention, Announcement::AtOnce);
}

// Sends the signal that an insertion with Announcement::WhenSaved put off. Taking the object out
// of the waiting set decides whether anything is sent, so calling this for an object already
// announced does nothing, and applySavedChanges() can call it for every insertion it wrote.
void ModelContext::announce(PersistentModel *object)
{
    if (!object || !d->unannounced.remove(object))
        return;
    // An object that left the context while it waited is not reported; it has only lost its place
    // in the waiting set.
    if (object->m_state == PersistentModel::State::Inserted
        || object->m_state == PersistentModel::State::Stored)
        Q_EMIT objectInserted(object);
}

// Writes straight into the slot and calls neither objectWillChange() nor objectDidChange(), so
// this method does not make the record a pending change. A field that is not loaded is left alone.
void ModelContext::replaceWithEquivalentValue(
    PersistentModel *object, int propertyIndex, const QVariant &value)
{
    if (object && object->m_context == this && object->isLoaded(propertyIndex))
        object->storeSlot(propertyIndex, value);
}

// Takes an unmanaged object into the context, followed by the unmanaged targets of its to-one
// references. An object that is already managed here is accepted silently and nothing is repeated,
// which also covers one that was reached through a reference before.
void ModelContext::insert(PersistentModel *object, Retention retention, Announcement announcement)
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
    // An object dropped by remove(), rollback() or takeBack() is Unmanaged again but keeps
    // m_context, so it passes these checks and can be inserted a second time.
    if (object->m_state != PersistentModel::State::Unmanaged)
        return;
    if (!m_schema.entity(object->entity().name)) {
        qWarning("ModelContext::insert: %s is not in this store's schema",
            qPrintable(object->entity().name));
        return;
    }
    object->m_context = this;
    object->setParent(this);
    // The state changes before the references are followed. If A refers to B and B back to A, the
    // call for B finds A already Inserted and the recursion ends.
    object->m_state = PersistentModel::State::Inserted;
    // A target of a to-one reference was kept when the reference was set.
    if (retention == Retention::Kept)
        object->m_kept = true;
    object->m_temporaryId = d->nextTemporaryId++;
    object->m_insertOrder = d->nextInsertOrder++;
    d->inserted.append(object);
    // Noted at the moment of insertion, so targets pulled in by the loop below enter the running
    // record through their own call.
    if (d->recording)
        d->recording->m_inserted.append(object);
    const EntityDescription &entity = object->entity();
    for (int i = 0; i < entity.properties.size(); ++i) {
        if (entity.property(i).type != Type::ToOne)
            continue;
        if (PersistentModel *target = object->relatedObject(i)) {
            if (target->m_state == PersistentModel::State::Unmanaged)
                insert(target);
        }
    }
    // While the object is in this set, objectDidChange() sends nothing for it either, and a
    // removal before the save passes without objectRemoved.
    if (announcement == Announcement::WhenSaved)
        d->unannounced.insert(object);
    else
        Q_EMIT objectInserted(object);
    // A second pass over the references, because by now every target has been taken in and the
    // object itself is announced or marked as waiting. The arguments are the old target and the
    // new one, so null to target means a link was made.
    for (int i = 0; i < entity.properties.size(); ++i) {
        if (entity.property(i).type == Type::ToOne) {
            if (PersistentModel *target = object->relatedObject(i))
                object->relationshipDidChange(i, nullptr, target);
        }
    }
}

// One visited set serves the whole cascade, so a record that is reachable by several paths, or by
// a cycle of cascading relations, is handled once.
void ModelContext::remove(PersistentModel *object)
{
    QSet<PersistentModel *> visited;
    removeObject(object, visited);
}

// Deletes depth first: the dependants of cascading to-many relations are finished before the
// object itself changes state. Objects of another context and null are ignored.
void ModelContext::removeObject(PersistentModel *object, QSet<PersistentModel *> &visited)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!object || object->m_context != this || visited.contains(object))
        return;
    // Also a dependant reached by a cascade: a save away that writes it
    // ends first, so it is deleted as the stored record it then is.
    willTouch(object);
    // Tested after willTouch(), since a save that ends there can turn an Inserted object into a
    // Stored one, and the branch taken further down depends on which it is.
    if (object->m_state != PersistentModel::State::Inserted
        && object->m_state != PersistentModel::State::Stored)
        return;
    visited.insert(object);
    const EntityDescription &entity = object->entity();
    for (int i = 0; i < entity.properties.size(); ++i) {
        const PropertyDescription &p = entity.property(i);
        if (p.type != Type::ToMany || p.deleteRule != PropertyDescription::DeleteRule::Cascade)
            continue;
        // Held as a list of its own, because each recursive call reports broken links while this
        // loop is still running.
        const QList<PersistentModel *> dependants = relatedObjects(object, i);
        for (PersistentModel *dependant : dependants)
            removeObject(dependant, visited);
    }
    // Nothing of a deletion needs a worker: whatever large change the
    // object waited with is not written any more.
    endLeftToWorkers(object);
    // A record that was never written has nothing to delete in the database, so it just leaves the
    // pending list together with its work number and write condition. A stored one has to wait in
    // d->deleted until a save runs its DELETE.
    if (object->m_state == PersistentModel::State::Inserted) {
        d->inserted.removeOne(object);
        d->madeBy.remove(object);
        d->writeConditions.remove(object);
        object->m_state = PersistentModel::State::Unmanaged;
        if (d->recording)
            d->recording->m_dropped.append(object);
    } else {
        // Any entry in d->changed stays where it is. planChanges() skips updates for objects that
        // are not Stored, and rollback() still needs the original values to restore the record.
        object->m_state = PersistentModel::State::Deleted;
        d->deleted.append(object);
        if (d->recording)
            d->recording->m_deleted.append(object);
    }
    // Listeners that never heard of the insertion are not told of the removal.
    if (!d->unannounced.remove(object))
        Q_EMIT objectRemoved(object);
    // The links are reported as broken, target to null, though the object's own reference is left
    // in place. rollback() and takeBack() read that reference again to report the link as
    // restored.
    for (int i = 0; i < entity.properties.size(); ++i) {
        if (entity.property(i).type == Type::ToOne) {
            if (PersistentModel *target = object->relatedObject(i))
                object->relationshipDidChange(i, target, nullptr);
        }
    }
}

// Changes that are held back or left to workers count too, so this can still be true after a
// save() that returned no error.
bool ModelContext::hasChanges() const
{
    return !d->inserted.isEmpty() || !d->deleted.isEmpty() || !d->changed.isEmpty();
}

// The list keeps the order of first change and the set makes the lookup quick. The two must be
// altered together: an object left only in the set would never be listed again and its later
// changes would not be written.
void ModelContext::objectWillChange(PersistentModel *object, int)
{
    if (!d->changedSet.contains(object)) {
        d->changedSet.insert(object);
        d->changed.append(object);
    }
}

void ModelContext::objectDidChange(PersistentModel *object, int propertyIndex)
{
    // Forgotten before the signal, so that a listener asking for a derived value gets one computed
    // from the new field.
    forgetDerivedValues(object, propertyIndex);
    if (!d->unannounced.contains(object))
        Q_EMIT objectChanged(object, propertyIndex);
}

// A deletion alone does not count here, which is what takeBack() relies on: a record that is only
// being deleted is no reason to keep an insertion it refers to.
bool ModelContext::awaitsSave(const PersistentModel *object) const
{
    return object->m_state == PersistentModel::State::Inserted
        || d->changedSet.contains(const_cast<PersistentModel *>(object));
}

// The same object can appear twice: a stored record that was changed and then deleted is in both
// lists.
QList<PersistentModel *> ModelContext::pendingObjects() const
{
    return d->inserted + d->changed + d->deleted;
}

// Writes what may be written now in one transaction and leaves two groups pending: changes marked
// for workers and insertions whose condition is unmet. An unmet condition is reported by
// writeHeldBack alone, so the result can be empty while insertions are still waiting.
std::optional<StoreError> ModelContext::save()
{
    // A save away from the main thread ends first: this one writes after it.
    settleBackgroundSave();
    std::optional<StoreError> heldError;
    const QSet<const PersistentModel *> held = heldBack(ConditionWork::None, &heldError);
    const QSet<const PersistentModel *> left = changesLeftToWorkers();
    // Held insertions are widened by writtenWith() so that whatever refers to one of them waits as
    // well. With nothing held, the set left to workers can be used directly, as
    // changesLeftToWorkers() has already widened it.
    std::optional<StoreError> error
        = writeChanges(held.isEmpty() ? left : writtenWith(left | held));
    // Asked only after a successful write, so a failure of this transaction takes precedence over
    // an older one of a worker.
    if (!error)
        error = unwrittenLeftChange(left);
    if (error)
        Q_EMIT saveFailed(*error);
    if (heldError)
        Q_EMIT writeHeldBack(*heldError);
    return error;
}

// Attaches a test that must pass before the insertion is written. The callable returns an error
// while the record has to wait and nothing once it may go. Only a pending insertion of this
// context accepts one; for anything else the call has no effect.
void ModelContext::setWriteCondition(PersistentModel *insertion, WriteCondition ready)
{
    if (insertion && insertion->m_context == this
        && insertion->m_state == PersistentModel::State::Inserted)
        d->writeConditions.insert(insertion, std::move(ready));
}

// Conditions are dropped when they are asked and found met, not when they become met, so this can
// be true for a record that the next save() will write.
bool ModelContext::hasChangesHeldBack() const
{
    return !d->writeConditions.isEmpty();
}

// Asks every condition again and drops those now met. Nothing is written and the unmet error is
// discarded; a later save picks up the released insertions.
void ModelContext::retryWriteConditions()
{
    std::optional<StoreError> unmet;
    (void)heldBack(ConditionWork::Away, &unmet);
}

// Returns just the insertions with an unmet condition, without the records that refer to them;
// callers add those through writtenWith(). The error pointer must not be null, and of several
// unmet conditions the first one asked supplies the error.
QSet<const PersistentModel *> ModelContext::heldBack(
    ConditionWork work, std::optional<StoreError> *error)
{
    QSet<const PersistentModel *> held;
    // A condition may start work that changes the context later, never now;
    // each is asked through a copy all the same.
    for (const PersistentModel *object : d->writeConditions.keys()) {
        // Looked up again for each key, because the list of keys was taken before the loop and an
        // entry may have gone since.
        const auto it = d->writeConditions.constFind(object);
        if (it == d->writeConditions.constEnd())
            continue;
        const WriteCondition ready = *it;
        std::optional<StoreError> unmet = ready(work);
        if (!unmet) {
            d->writeConditions.remove(object);
            continue;
        }
        held.insert(object);
        if (!*error)
            *error = std::move(unmet);
    }
    return held;
}

// Writes on this thread what save() would leave to workers. Ordinary changes go first in one
// transaction, then each change marked for a worker in a transaction of its own group, so one that
// fails does not keep the others from being written. The first error is returned, though each
// failure is signalled.
std::optional<StoreError> ModelContext::saveEverythingHere()
{
    settleBackgroundSave();
    std::optional<StoreError> heldError;
    const QSet<const PersistentModel *> held
        = writtenWith(heldBack(ConditionWork::Here, &heldError));
    std::optional<StoreError> error = writeChanges(writtenWith(changesLeftToWorkers() | held));
    if (error)
        Q_EMIT saveFailed(*error);
    // Then each change left to workers on its own.
    QList<PersistentModel *> left;
    // Collected up front because every successful writeChanges() below removes entries from these
    // three lists.
    for (const QList<PersistentModel *> *list : { &d->inserted, &d->changed, &d->deleted }) {
        for (PersistentModel *object : *list) {
            if (object->m_writtenByWorker && !left.contains(object))
                left.append(object);
        }
    }
    QSet<const PersistentModel *> tried;
    for (PersistentModel *object : std::as_const(left)) {
        // A successful write clears m_writtenByWorker through applySavedChanges(), so the flag
        // shows what an earlier group already covered. The tried set covers the failed groups,
        // whose flags are still set.
        if (!object->m_writtenByWorker || tried.contains(object))
            continue; // written with another, or tried with it
        const QSet<const PersistentModel *> group = writtenWith({ object }) - held;
        tried.unite(group);
        // writeChanges() is told what to leave out, so the group is expressed by its complement.
        // With A to D pending and A and B in the group, C and D are excluded, together with
        // everything held.
        QSet<const PersistentModel *> others = held;
        for (const QList<PersistentModel *> *list : { &d->inserted, &d->changed, &d->deleted }) {
            for (const PersistentModel *pending : *list) {
                if (!group.contains(pending))
                    others.insert(pending);
            }
        }
        if (std::optional<StoreError> failed = writeChanges(others)) {
            Q_EMIT saveFailed(*failed);
            if (!error)
                error = failed;
        }
    }
    // Here an unmet condition also becomes the return value when nothing else failed, unlike in
    // save(): the caller asked for everything, and something remains unwritten.
    if (heldError) {
        Q_EMIT writeHeldBack(*heldError);
        if (!error)
            error = heldError;
    }
    return error;
}

// Looks at the flag alone. Records that must wait only because they refer to a flagged one are
// found by changesLeftToWorkers().
bool ModelContext::hasChangesForWorkers() const
{
    for (const QList<PersistentModel *> *list : { &d->inserted, &d->changed, &d->deleted }) {
        for (const PersistentModel *object : *list) {
            if (object->m_writtenByWorker)
                return true;
        }
    }
    return false;
}

QSet<const PersistentModel *> ModelContext::changesLeftToWorkers() const
{
    QSet<const PersistentModel *> left;
    for (const QList<PersistentModel *> *list : { &d->inserted, &d->changed, &d->deleted }) {
        for (const PersistentModel *object : *list) {
            if (object->m_writtenByWorker)
                left.insert(object);
        }
    }
    return writtenWith(std::move(left));
}

// Widens a set of pending objects to those that have to be written in the same transaction. First
// come the deletions made by the same recorded work, so that a replaced record is not deleted
// while its replacement is still unwritten; then come the records that refer to an insertion in
// the set.
QSet<const PersistentModel *> ModelContext::writtenWith(QSet<const PersistentModel *> left) const
{
    if (left.isEmpty())
        return left;
    // The deletions made by the work that made these insertions.
    QSet<quint64> works;
    for (const PersistentModel *object : std::as_const(left)) {
        if (object->m_state == PersistentModel::State::Inserted)
            if (const auto it = d->madeBy.constFind(object); it != d->madeBy.constEnd())
                works.insert(*it);
    }
    if (!works.isEmpty()) {
        for (const PersistentModel *object : std::as_const(d->deleted)) {
            if (const auto it = d->madeBy.constFind(object);
                it != d->madeBy.constEnd() && works.contains(*it))
                left.insert(object);
        }
    }
    // Whatever refers to an insertion among them goes with it.
    for (bool grew = true; grew;) {
        grew = false;
        for (const QList<PersistentModel *> *list : { &d->inserted, &d->changed }) {
            for (const PersistentModel *object : *list) {
                if (left.contains(object))
                    continue;
                const EntityDescription &entity = object->entity();
                for (int i = 0; i < entity.properties.size(); ++i) {
                    if (entity.property(i).type != Type::ToOne)
                        continue;
                    const PersistentModel *target = object->relatedObject(i);
                    // Only a target that is still Inserted ties its referrer to it. A stored
                    // target already has a key, so the reference can be written at any time.
                    if (target && target->m_state == PersistentModel::State::Inserted
                        && left.contains(target)) {
                        left.insert(object);
                        grew = true;
                        break;
                    }
                }
            }
        }
    }
    return left;
}

// Turns the pending lists into SQL with its values and changes no row. The order is inserts,
// updates, deletions, and runWritePlan() depends on it: a value of kind NewKey names an insertion
// whose statement has to run earlier. On an error the plan is left half filled and must not be
// run.
std::optional<StoreError> ModelContext::planChanges(
    WritePlan &plan, const QSet<const PersistentModel *> &excluded)
{
    // Maps an object to its position in plan.inserted, which is also its position in the keys that
    // runWritePlan() collects.
    QHash<PersistentModel *, int> insertionOf;
    // Chooses how a reference is written. A stored target gives its primary key directly. A target
    // planned as the third insertion gives NewKey with insertion 2, which is replaced by keys[2]
    // when the statement is bound.
    auto keyOf = [&](PersistentModel *target) -> PlannedValue {
        if (!target)
            return {};
        if (target->m_state == PersistentModel::State::Stored)
            return PlannedValue { PlannedValue::Kind::Sql, QVariant(target->m_primaryKey), -1 };
        if (auto it = insertionOf.constFind(target); it != insertionOf.constEnd())
            return PlannedValue { PlannedValue::Kind::NewKey, {}, *it };
        return {}; // deleted or never inserted: the reference is not kept
    };
    // Returns false when the value does not fit the property's type, which ends the planning
    // before any transaction has begun.
    auto plannedValueOf = [&](PersistentModel *object, int index, PlannedValue *out) -> bool {
        const PropertyDescription &p = object->entity().property(index);
        if (p.type == Type::ToOne) {
            *out = keyOf(object->relatedObject(index));
            return true;
        }
        const QVariant value = object->value(index);
        if (p.type == Type::String && value.metaType() == QMetaType::fromType<QByteArray>()) {
            // Bound as it is: the bytes are not copied again to be written.
            *out = PlannedValue { PlannedValue::Kind::Utf8Text, value, -1 };
            // The plan also notes which object and field these bytes came from.
            plan.utf8Texts.push_back(HeldUtf8Text { object, index, value.toByteArray() });
            return true;
        }
        out->kind = PlannedValue::Kind::Sql;
        return toSql(p, value, &out->value);
    };
    auto plannedDerived
        = [](const DerivedColumn &column, const QVariant &value, PlannedValue *out) -> bool {
        if (column.type == DerivedColumn::Type::Text
            && value.metaType() == QMetaType::fromType<QByteArray>()) {
            *out = PlannedValue { PlannedValue::Kind::Utf8Text, value, -1 };
            return true;
        }
        out->kind = PlannedValue::Kind::Sql;
        return toSql(derivedProperty(column), value, &out->value);
    };

    // Inserts, targets of references first.
    for (int entityIndex : stateOrderedEntities(m_schema)) {
        const EntityDescription &entity = *m_schema.entities.at(entityIndex);
        // The marks for the large fields start with one for the pk column, which the SQL text
        // names itself. Two large fields a and b give (pk,a,b) and three marks.
        QStringList columns, marks, lazyColumns, lazyMarks { QStringLiteral("?") };
        QList<int> indices, lazyIndices;
        for (int i = 0; i < entity.properties.size(); ++i) {
            const PropertyDescription &p = entity.property(i);
            if (!p.isColumn())
                continue;
            (p.isLarge ? lazyColumns : columns).append(quoted(p.name));
            (p.isLarge ? lazyMarks : marks).append(QStringLiteral("?"));
            (p.isLarge ? lazyIndices : indices).append(i);
        }
        // Derived columns follow the ordinary ones, and the values below are laid out the same
        // way. With three columns and two derived ones, the values at 0 to 2 are fields and those
        // at 3 and 4 are derived. Changing one order without the other would bind values to the
        // wrong columns.
        for (const DerivedColumn &derived : entity.derivedColumns) {
            columns.append(quoted(derived.name));
            marks.append(QStringLiteral("?"));
        }
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                .arg(quoted(entity.name), columns.join(QLatin1Char(',')),
                                    marks.join(QLatin1Char(',')));
        const QString payloadSql
            = QStringLiteral("INSERT INTO %1 (pk,%2) VALUES (%3)")
                  .arg(payloadTable(entity), lazyColumns.join(QLatin1Char(',')),
                      lazyMarks.join(QLatin1Char(',')));
        for (PersistentModel *object : std::as_const(d->inserted)) {
            if (object->entity().name != entity.name || excluded.contains(object))
                continue;
            // The current size of plan.inserted is the index this object gets when it is appended
            // below. The two must stay equal, or the new row id would be filed under another
            // object.
            PlannedStatement insert { sql, {}, int(plan.inserted.size()) };
            insert.values.resize(size_t(indices.size() + entity.derivedColumns.size()));
            for (int c = 0; c < indices.size(); ++c) {
                if (!plannedValueOf(object, indices.at(c), &insert.values[size_t(c)]))
                    return invalidRequest(
                        QStringLiteral("%1.%2 holds a value of the wrong type")
                            .arg(entity.name, entity.property(indices.at(c)).name));
            }
            for (int k = 0; k < entity.derivedColumns.size(); ++k) {
                if (!plannedDerived(entity.derivedColumns.at(k), derivedValue(object, k),
                        &insert.values[size_t(indices.size() + k)]))
                    return invalidRequest(QStringLiteral("%1.%2 computed a value of the wrong type")
                                              .arg(entity.name, entity.derivedColumns.at(k).name));
            }
            const int insertion = int(plan.inserted.size());
            plan.statements.push_back(std::move(insert));
            plan.inserted.append(object);
            insertionOf.insert(object, insertion);
            if (lazyIndices.isEmpty())
                continue;
            // The payload row takes the key of the record just planned, so both rows share one pk.
            // Its own insertion number is -1 so that running it does not overwrite that key.
            PlannedStatement payload { payloadSql, {}, -1 };
            payload.values.resize(size_t(lazyIndices.size() + 1));
            payload.values[0] = PlannedValue { PlannedValue::Kind::NewKey, {}, insertion };
            for (int c = 0; c < lazyIndices.size(); ++c) {
                if (!plannedValueOf(object, lazyIndices.at(c), &payload.values[size_t(c + 1)]))
                    return invalidRequest(
                        QStringLiteral("%1.%2 holds a value of the wrong type")
                            .arg(entity.name, entity.property(lazyIndices.at(c)).name));
            }
            plan.statements.push_back(std::move(payload));
        }
    }

    // Updates of the changed fields of stored records.
    for (PersistentModel *object : std::as_const(d->changed)) {
        // New records have all their fields in the INSERT already, and deleted ones need no update
        // even if they were changed before.
        if (object->m_state != PersistentModel::State::Stored || excluded.contains(object))
            continue;
        const EntityDescription &entity = object->entity();
        // Ordinary and large fields are in different tables, so one record can need two UPDATE
        // statements: the first round builds the one for the record's table, the second the one
        // for its payload table.
        for (const bool lazy : { false, true }) {
            QStringList assignments;
            std::vector<PlannedValue> values;
            // m_originals has an entry for each changed field, so untouched fields are neither
            // read nor written.
            for (const auto &original : object->m_originals) {
                const PropertyDescription &p = entity.property(original.index);
                if (p.isLarge != lazy)
                    continue;
                PlannedValue v;
                if (!plannedValueOf(object, original.index, &v))
                    return invalidRequest(QStringLiteral("%1.%2 holds a value of the wrong type")
                                              .arg(entity.name, p.name));
                assignments.append(quoted(p.name) + QStringLiteral(" = ?"));
                values.push_back(std::move(v));
            }
            // Derived columns are in the record's table, hence only the first round. One is
            // recomputed if any changed field is among those it depends on, large ones included:
            // changing only a large field that a derived column depends on gives an UPDATE of that
            // column and another of the payload.
            for (int k = 0; !lazy && k < entity.derivedColumns.size(); ++k) {
                const DerivedColumn &derived = entity.derivedColumns.at(k);
                const bool affected
                    = std::any_of(object->m_originals.begin(), object->m_originals.end(),
                        [&derived](const auto &o) { return derived.dependsOn.contains(o.index); });
                if (!affected)
                    continue;
                const QVariant v = derivedComparable(derived, derivedValue(object, k));
                PlannedValue sqlValue;
                if (!toSql(derivedProperty(derived), v, &sqlValue.value))
                    return invalidRequest(QStringLiteral("%1.%2 computed a value of the wrong type")
                                              .arg(entity.name, derived.name));
                assignments.append(quoted(derived.name) + QStringLiteral(" = ?"));
                values.push_back(std::move(sqlValue));
            }
            // Without an assignment there would be no valid UPDATE, and this table has nothing to
            // change for the record.
            if (assignments.isEmpty())
                continue;
            // Goes last because the WHERE clause holds the final placeholder: two assignments use
            // parameters 1 and 2 and the key is parameter 3.
            values.push_back(
                PlannedValue { PlannedValue::Kind::Sql, QVariant(object->m_primaryKey), -1 });
            plan.statements.push_back(
                PlannedStatement { QStringLiteral("UPDATE %1 SET %2 WHERE pk = ?")
                                       .arg(lazy ? payloadTable(entity) : quoted(entity.name),
                                           assignments.join(QLatin1Char(','))),
                    std::move(values), -1 });
        }
    }

    // Deletions.
    for (PersistentModel *object : std::as_const(d->deleted)) {
        if (excluded.contains(object))
            continue;
        const EntityDescription &entity = object->entity();
        // A record with large fields has a row in each of two tables. The payload table is put in
        // front, so its row is deleted before the record it belongs to, the reverse of the order
        // used for inserting.
        QStringList tables { quoted(entity.name) };
        for (const PropertyDescription &p : entity.properties) {
            if (p.isLarge) {
                tables.prepend(payloadTable(entity));
                break;
            }
        }
        for (const QString &table : std::as_const(tables)) {
            plan.statements.push_back(PlannedStatement {
                QStringLiteral("DELETE FROM %1 WHERE pk = ?").arg(table),
                { PlannedValue { PlannedValue::Kind::Sql, QVariant(object->m_primaryKey), -1 } },
                -1 });
        }
    }
    return std::nullopt;
}

// Runs the statements inside a transaction and, when all succeed, leaves it open for commitWrite()
// to end. Any failure after BEGIN rolls it back here. It works from the plan and the database it
// is given and alters no object, so the caller applies the keys only once the commit has
// succeeded.
std::optional<StoreError> ModelContextInternal::runWritePlan(
    SqliteDatabase &database, const WritePlan &plan, std::vector<qint64> &keys)
{
    // IMMEDIATE takes SQLite's write lock at the start, so a competing writer is met here and not
    // halfway through the plan. If this fails no transaction is open, so the error is returned
    // without a rollback.
    if (auto error = database.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    auto fail = [&database](StoreError error) -> std::optional<StoreError> {
        // A rollback that fails leaves the connection in the transaction:
        // told with the error, never dropped.
        if (auto rollbackError = database.rollback())
            error.message
                += QStringLiteral("; ending the transaction failed too: ") + rollbackError->message;
        return error;
    };
    // One place for each planned insertion, zero until its INSERT has run.
    keys.assign(size_t(plan.inserted.size()), 0);
    for (const PlannedStatement &planned : plan.statements) {
        auto statement = database.prepare(planned.sql);
        if (!statement)
            return fail(statement.error());
        for (size_t i = 0; i < planned.values.size(); ++i) {
            const PlannedValue &value = planned.values[i];
            // SQLite counts parameters from 1, the values from 0.
            const int index = int(i) + 1;
            switch (value.kind) {
            case PlannedValue::Kind::Sql:
                bind(**statement, index, value.value);
                break;
            case PlannedValue::Kind::Utf8Text:
                (*statement)->bindUtf8Text(index, value.value.toByteArray());
                break;
            case PlannedValue::Kind::NewKey:
                (*statement)->bindInt64(index, keys[size_t(value.insertion)]);
                break;
            }
        }
        if (auto error = (*statement)->run())
            return fail(*error);
        // Read straight after the statement, since the next INSERT, a payload row for example,
        // would replace SQLite's last row id.
        if (planned.insertion >= 0)
            keys[size_t(planned.insertion)] = database.lastInsertRowId();
    }
    return std::nullopt;
}

// Tells whether writing the object involves a value of at least kWorkerValueBytes. A new record is
// judged by all its columns and a stored one by its changed fields, as those are what would be
// written; in any other state the answer is no.
bool ModelContext::needsWorker(const PersistentModel *object) const
{
    const auto isLarge = [](const QVariant &value) {
        if (value.metaType() == QMetaType::fromType<QByteArray>())
            return value.toByteArray().size() >= kWorkerValueBytes;
        if (value.metaType() != QMetaType::fromType<QString>())
            return false;
        // At most three UTF-8 bytes per UTF-16 unit, at least one.
        const QString text = value.toString();
        // Only lengths that leave the answer open are encoded. Were the limit 300 bytes, 99 units
        // could give at most 297 and 300 units give at least 300, so both are settled by counting;
        // from 100 to 299 units the text is converted and measured.
        if (text.size() >= kWorkerValueBytes || text.size() * 3 < kWorkerValueBytes)
            return text.size() >= kWorkerValueBytes;
        return text.toUtf8().size() >= kWorkerValueBytes;
    };
    const EntityDescription &entity = object->entity();
    if (object->m_state == PersistentModel::State::Inserted) {
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (entity.property(i).isColumn() && isLarge(object->slotValue(i)))
                return true;
        }
        return false;
    }
    if (object->m_state != PersistentModel::State::Stored)
        return false;
    for (const auto &original : object->m_originals) {
        if (isLarge(object->slotValue(original.index)))
            return true;
    }
    return false;
}

// Ends the waiting for a worker. The flag and the remembered values belong together: values left
// behind would let unwrittenLeftChange() report a change that is no longer waiting. For an object
// that was not waiting this does nothing.
void ModelContext::endLeftToWorkers(PersistentModel *object)
{
    object->m_writtenByWorker = false;
    d->valuesWhenLeft.remove(object);
}

// Has to run before the slot is overwritten, because it reads the old value from there. Only the
// first value of each property is kept: after 1 becomes 2 and then 3, the list still says 1.
void ModelContext::leftObjectWillChange(PersistentModel *object, int propertyIndex)
{
    QList<std::pair<int, QVariant>> &values = d->valuesWhenLeft[object];
    for (const auto &[index, value] : std::as_const(values)) {
        if (index == propertyIndex)
            return;
    }
    values.append({ propertyIndex, object->slotValue(propertyIndex) });
}

// Looks for a change made to a record after it was left to a worker, which the save just done did
// not include. Only objects in the given set are considered, and the first difference found is
// reported.
std::optional<StoreError> ModelContext::unwrittenLeftChange(
    const QSet<const PersistentModel *> &left) const
{
    for (auto it = d->valuesWhenLeft.cbegin(); it != d->valuesWhenLeft.cend(); ++it) {
        if (!left.contains(it.key()))
            continue;
        for (const auto &[index, value] : it.value()) {
            // A field that was changed and then set back to the same value counts as unchanged.
            if (it.key()->slotValue(index) == value)
                continue;
            // The last recorded worker failure explains why the record is still waiting; a general
            // error stands in when none is recorded.
            StoreError error = d->workerFailure.value_or(StoreError {
                StoreError::Code::SqlFailed, QStringLiteral("an earlier save away failed"), 0 });
            error.message = QStringLiteral("A change to a record that waits for a worker to "
                                           "write it was not saved: ")
                + error.message;
            return error;
        }
    }
    return std::nullopt;
}

// Writes every pending change except the excluded objects, which stay pending. The objects and
// lists are updated only after the commit, so after an error the same changes are still there for
// another attempt.
std::optional<StoreError> ModelContext::writeChanges(const QSet<const PersistentModel *> &excluded)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (!m_allowsSave)
        return StoreError { StoreError::Code::InvalidRequest,
            QStringLiteral("This store does not allow saving."), 0 };
    if (!hasChanges())
        return injectedFailure(Operation::Save);
    // A file found damaged is never written again in this run: whatever a
    // save would add to it could make the damage worse, and the user was
    // told that it is left alone.
    if (auto damage = m_database.damage())
        return damage;

    // With every pending object excluded, it returns before a transaction is opened and without
    // didSave.
    if (!excluded.isEmpty()) {
        bool nothingToWrite = true;
        for (const QList<PersistentModel *> *list : { &d->inserted, &d->changed, &d->deleted }) {
            nothingToWrite = nothingToWrite
                && std::all_of(list->cbegin(), list->cend(),
                    [&](const PersistentModel *object) { return excluded.contains(object); });
        }
        if (nothingToWrite)
            return std::nullopt;
    }

    WritePlan plan;
    if (auto error = planChanges(plan, excluded))
        return error;
    std::vector<qint64> keys;
    if (auto error = runWritePlan(m_database, plan, keys))
        return error;
    if (auto error = commitWrite(m_database))
        return error;
    // The lists are emptied before applySavedChanges() runs, because that sends signals, and a
    // listener that changes a record must find fresh lists to add to. plan.inserted is passed on,
    // not d->inserted: it is ordered by entity, as the keys are.
    if (excluded.isEmpty()) {
        d->inserted.clear();
        d->changedSet.clear();
        applySavedChanges(
            plan.inserted, keys, std::exchange(d->changed, {}), std::exchange(d->deleted, {}));
        return std::nullopt;
    }
    const auto written
        = [&excluded](PersistentModel *object) { return !excluded.contains(object); };
    // For a partial write the objects written are copied out first, then removed from the pending
    // lists, and the set is brought in line with the changed list. As in the full case, all of
    // this is done before any signal is sent.
    QList<PersistentModel *> changed, deleted;
    std::copy_if(d->changed.cbegin(), d->changed.cend(), std::back_inserter(changed), written);
    std::copy_if(d->deleted.cbegin(), d->deleted.cend(), std::back_inserter(deleted), written);
    d->inserted.removeIf(written);
    d->changed.removeIf(written);
    d->deleted.removeIf(written);
    for (PersistentModel *object : std::as_const(changed))
        d->changedSet.remove(object);
    applySavedChanges(plan.inserted, keys, changed, deleted);
    return std::nullopt;
}

// Ends the transaction that runWritePlan() left open, by COMMIT or, if that fails, by a rollback.
// SQLite can keep a transaction open after a failed COMMIT, and the next BEGIN on the connection
// would then fail.
std::optional<StoreError> ModelContext::commitWrite(SqliteDatabase &database)
{
    auto fail = [&database](StoreError error) -> std::optional<StoreError> {
        if (auto rollbackError = database.rollback())
            error.message
                += QStringLiteral("; ending the transaction failed too: ") + rollbackError->message;
        return error;
    };
    if (auto error = injectedFailure(Operation::Save))
        return fail(*error);
    if (auto error = database.execute(QStringLiteral("COMMIT")))
        return fail(*error);
    return std::nullopt;
}

// Brings the objects in line with a committed write. The inserted list and the keys run in
// parallel: keys[1] is the primary key of inserted.at(1). Deletions are handled after changes
// because a record can be in both lists and has to end as Removed.
void ModelContext::applySavedChanges(const QList<PersistentModel *> &inserted,
    const std::vector<qint64> &keys, const QList<PersistentModel *> &changed,
    const QList<PersistentModel *> &deleted)
{
    // Committed: the context now mirrors the store. The caller has taken
    // the objects out of the pending lists.
    for (const QList<PersistentModel *> *list : { &inserted, &changed, &deleted }) {
        for (PersistentModel *object : *list) {
            endLeftToWorkers(object);
            d->madeBy.remove(object);
            d->writeConditions.remove(object);
        }
    }
    // All insertions get their key, state and identity entry before the first is announced, so a
    // listener that follows a reference from one new record to another finds both stored.
    for (qsizetype i = 0; i < inserted.size(); ++i) {
        PersistentModel *object = inserted.at(i);
        object->m_primaryKey = keys[size_t(i)];
        object->m_state = PersistentModel::State::Stored;
        d->identity[object->entity().name].insert(object->m_primaryKey, object);
        ++d->loadedObjects;
    }
    // Told now, as the stored records they are, while the values supplied
    // with them (a long text's folded start) are still known.
    for (PersistentModel *object : inserted)
        announce(object);
    // A separate loop, so that no release is scheduled until all announcements have been made.
    for (PersistentModel *object : inserted) {
        scheduleLargeFieldRelease(object);
        releaseDerivedTexts(object);
        scheduleRelease(object);
    }
    for (PersistentModel *object : changed) {
        // The values just written are the new baseline: a later change must be compared with them,
        // and a later rollback must return to them.
        object->m_originals.clear();
        scheduleLargeFieldRelease(object);
        releaseDerivedTexts(object);
        scheduleRelease(object);
    }
    for (PersistentModel *object : deleted) {
        // Removed is final: insert() refuses the object from now on, and its key no longer leads
        // to it.
        object->m_state = PersistentModel::State::Removed;
        object->m_originals.clear();
        d->identity[object->entity().name].remove(object->m_primaryKey);
        --d->loadedObjects;
        // Nothing can bring the record back: the object goes once the
        // current work has returned to the event loop. Views dropped it
        // when it was deleted; awaiting code holds it in a QPointer.
        object->deleteLater();
    }
    Q_EMIT didSave();
}

// Returns the context to its last saved state. Insertions become unmanaged, changed fields get
// their old values, then deletions become stored records again. The pending lists are taken over
// at the start, so whatever a listener changes during the signals is pending anew and is not lost
// at the end.
void ModelContext::rollback()
{
    Q_ASSERT(QThread::currentThread() == thread());
    // A save away is not undone: it ends (and commits) first.
    settleBackgroundSave();
    const auto inserted = std::exchange(d->inserted, {});
    const auto changed = std::exchange(d->changed, {});
    const auto deleted = std::exchange(d->deleted, {});
    d->changedSet.clear();
    for (const QList<PersistentModel *> *list : { &inserted, &changed, &deleted }) {
        for (PersistentModel *object : *list)
            endLeftToWorkers(object);
    }
    d->madeBy.clear();
    d->writeConditions.clear();

    for (PersistentModel *object : inserted) {
        d->derived.remove(object);
        // The object keeps its context and field values, so code still holding it can read it or
        // insert it again.
        object->m_state = PersistentModel::State::Unmanaged;
        if (!d->unannounced.remove(object))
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
        // Taken out before the fields are restored, so that a change a listener makes meanwhile
        // starts its own originals.
        const auto originals = std::exchange(object->m_originals, {});
        for (const auto &original : originals) {
            // Companion fields are put back silently, without notifyChanged() or objectChanged.
            if (object->entity().property(original.index).isCompanion) {
                object->storeSlot(original.index, original.value);
                // Each property has one bit in a 64-bit mask, set while it is not loaded; index 3
                // is the bit with value 8. A field that was not loaded before its change is marked
                // so again, so that the restored slot is not taken for its real content. Indices
                // must stay below 64.
                if (original.wasLoaded)
                    object->m_unloaded &= ~(quint64(1) << original.index);
                else
                    object->m_unloaded |= quint64(1) << original.index;
                continue;
            }
            const bool isToOne = object->entity().property(original.index).type == Type::ToOne;
            // Read before the slot is overwritten, as the report below needs both the target being
            // left and the one restored.
            PersistentModel *before = isToOne ? object->relatedObject(original.index) : nullptr;
            object->storeSlot(original.index, original.value);
            if (original.wasLoaded)
                object->m_unloaded &= ~(quint64(1) << original.index);
            else
                object->m_unloaded |= quint64(1) << original.index;
            object->notifyChanged(original.index);
            if (isToOne)
                object->relationshipDidChange(
                    original.index, before, object->relatedObject(original.index));
            Q_EMIT objectChanged(object, original.index);
        }
        scheduleRelease(object);
    }
    for (PersistentModel *object : deleted) {
        // Runs after the changed fields are restored, so a record that was changed and then
        // deleted comes back with its old references, and those are the links reported here.
        // Listeners heard objectRemoved at the deletion, which is why it is announced as inserted.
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

// Runs the given function and returns which objects it inserted, deleted or dropped, for
// takeBack() to undo. Recordings can be nested: the previous one is set aside and continued
// afterwards, and it also receives the inner changes.
ModelContext::ChangeRecord ModelContext::recordChanges(const std::function<void()> &makeChanges)
{
    Q_ASSERT(QThread::currentThread() == thread());
    ChangeRecord record;
    // The pointer refers to a local variable and is valid only until makeChanges() returns, so the
    // outer recording is put back right after.
    ChangeRecord *const outer = std::exchange(d->recording, &record);
    makeChanges();
    d->recording = outer;
    // Told apart from other work's changes when some are left to workers.
    const quint64 work = d->nextWork++;
    for (const QList<QPointer<PersistentModel>> *list : { &record.m_inserted, &record.m_deleted }) {
        for (const QPointer<PersistentModel> &object : *list) {
            // An object can have been destroyed, dropped or saved by the time the function
            // returns; only one that is still pending is given the number.
            if (object && object->m_context == this
                && (object->m_state == PersistentModel::State::Inserted
                    || object->m_state == PersistentModel::State::Deleted))
                d->madeBy.insert(object.data(), work);
        }
    }
    if (outer) {
        outer->m_inserted += record.m_inserted;
        outer->m_deleted += record.m_deleted;
        outer->m_dropped += record.m_dropped;
    }
    return record;
}

// Undoes the insertions, deletions and drops of one record while other pending work stays. Changed
// field values are not restored. What has been saved in the meantime is left as it is, since each
// step acts only on objects still in the state the record put them in.
void ModelContext::takeBack(const ChangeRecord &record)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QSet<const PersistentModel *> recorded;
    for (const QList<QPointer<PersistentModel>> *list :
        { &record.m_inserted, &record.m_deleted, &record.m_dropped }) {
        for (const QPointer<PersistentModel> &object : *list) {
            if (object && object->m_context == this) {
                recorded.insert(object.data());
                // Done for all of them before any state is read, as a save ending here can move
                // objects on to Stored or Removed.
                willTouch(object.data());
            }
        }
    }
    // Reports an object's references as made or broken; the references themselves do not change.
    const auto announceLinks = [](PersistentModel *object, bool linked) {
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (entity.property(i).type != Type::ToOne)
                continue;
            if (PersistentModel *target = object->relatedObject(i))
                object->relationshipDidChange(
                    i, linked ? nullptr : target, linked ? target : nullptr);
        }
    };
    // An insertion still needed by pending work outside the record stays.
    const auto neededElsewhere = [&](PersistentModel *object) {
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (entity.property(i).type != Type::ToMany)
                continue;
            for (PersistentModel *referrer : relatedObjects(object, i)) {
                if (!recorded.contains(referrer) && awaitsSave(referrer))
                    return true;
            }
        }
        return false;
    };
    QSet<const PersistentModel *> madeHere;
    for (const QPointer<PersistentModel> &object : record.m_inserted)
        madeHere.insert(object.data());

    // The choice is made for all insertions before the first one leaves, so that the signals sent
    // below cannot influence it.
    QList<PersistentModel *> leaving;
    for (const QPointer<PersistentModel> &object : record.m_inserted) {
        if (object && object->m_context == this
            && object->m_state == PersistentModel::State::Inserted && !neededElsewhere(object))
            leaving.append(object.data());
    }
    for (PersistentModel *object : std::as_const(leaving)) {
        d->inserted.removeOne(object);
        d->derived.remove(object);
        d->madeBy.remove(object);
        d->writeConditions.remove(object);
        object->m_state = PersistentModel::State::Unmanaged;
        endLeftToWorkers(object);
        if (!d->unannounced.remove(object))
            Q_EMIT objectRemoved(object);
        announceLinks(object, false);
    }
    for (const QPointer<PersistentModel> &object : record.m_dropped) {
        // One the record made itself is gone again, as it should be.
        if (!object || object->m_context != this || madeHere.contains(object.data())
            || object->m_state != PersistentModel::State::Unmanaged)
            continue;
        // Set directly and not through insert(), so no new temporary id or insert order is given
        // out. The object joins the end of the pending list.
        object->m_state = PersistentModel::State::Inserted;
        d->inserted.append(object.data());
        Q_EMIT objectInserted(object.data());
        announceLinks(object.data(), true);
    }
    for (const QPointer<PersistentModel> &object : record.m_deleted) {
        // A deletion that has been saved in the meantime is Removed, or the object is already
        // gone, and neither can be brought back.
        if (!object || object->m_context != this
            || object->m_state != PersistentModel::State::Deleted)
            continue;
        d->deleted.removeOne(object.data());
        d->madeBy.remove(object.data());
        object->m_state = PersistentModel::State::Stored;
        endLeftToWorkers(object.data());
        scheduleRelease(object.data());
        Q_EMIT objectInserted(object.data());
        announceLinks(object.data(), true);
    }
}
