// Change tracking: insertions, deletions and changed fields, written in one
// transaction by save() or discarded by rollback().

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QThread>
#include <algorithm>

using namespace ModelContextInternal;

namespace {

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

bool ModelContext::awaitsSave(const PersistentModel *object) const
{
    return object->m_state == PersistentModel::State::Inserted
        || d->changedSet.contains(const_cast<PersistentModel *>(object));
}

QList<PersistentModel *> ModelContext::pendingObjects() const
{
    return d->inserted + d->changed + d->deleted;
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
    // A file found damaged is never written again in this run: whatever a
    // save would add to it could make the damage worse, and the user was
    // told that it is left alone.
    if (auto damage = m_database.damage())
        return damage;

    if (auto error = m_database.execute(QStringLiteral("BEGIN IMMEDIATE")))
        return error;
    auto fail = [this](StoreError error) -> std::optional<StoreError> {
        // A rollback that fails leaves the connection in the transaction:
        // told with the error, never dropped.
        if (auto rollbackError = m_database.rollback())
            error.message += QStringLiteral("; ending the transaction failed too: ") + rollbackError->message;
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
