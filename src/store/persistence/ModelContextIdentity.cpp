// One object per stored record (the identity map) and how long objects live:
// holds, keeping, and releasing transient objects nobody holds.

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QMetaObject>
#include <QThread>

using namespace ModelContextInternal;

// Objects enter the identity maps through adopt(), which resolve() and objectsWithKeys() reach
// when a lookup by key finds nothing, and leave them through forget(). resolve() marks its target
// as kept, while objectsWithKeys() adopts rows as transient, which queues them in
// releaseCandidates. unhold() queues an object again when its last hold ends. One queued call of
// releaseUnheld() then deletes the candidates that still pass isReleasable(), so a caller that
// needs a transient object beyond the current turn must hold() or keep() it first.
void ModelContext::forget(PersistentModel *object)
{
    if (d->destroying)
        return;
    if (object->m_primaryKey > 0) {
        IdentityMap &records = d->identity[object->entity().name];
        // The key may by now lead to a different object. Removing by key alone would drop that
        // one's entry and make loadedObjects wrong.
        if (records.value(object->m_primaryKey) == object) {
            records.remove(object->m_primaryKey);
            --d->loadedObjects;
        }
    }
    // These collections are keyed by address. An entry left behind would dangle, or be taken for
    // that of a later object allocated at the same place.
    d->derived.remove(object);
    d->unannounced.remove(object);
    d->madeBy.remove(object);
    d->valuesWhenLeft.remove(object);
    d->writeConditions.remove(object);
    d->holdingLarge.remove(object);
    d->releaseCandidates.remove(object);
    // releaseUnheld() has moved its candidates out of releaseCandidates, so an object freed while
    // it runs must be taken out of that set as well.
    if (d->sweeping)
        d->sweeping->remove(object);
    d->inserted.removeOne(object);
    d->deleted.removeOne(object);
    if (d->changedSet.remove(object))
        d->changed.removeOne(object);
}

// The caller must have found no object for this key in `records`, the map of this same entity. A
// second insert would replace the first object's entry and count the record twice.
PersistentModel *ModelContext::adopt(const EntityDescription &entity, const RowLayout &layout,
    DecodedRow &&row, IdentityMap &records, bool keep)
{
    PersistentModel *object = entity.makeObject();
    object->m_kept = keep;
    object->m_present = row.present;
    object->m_values = std::move(row.values);
    // The row carries no lazy fields. Their bits stay set here until loadLazyFields() reads them.
    object->m_unloaded = layout.lazyMask;
    object->m_context = this;
    object->m_state = PersistentModel::State::Stored;
    object->m_primaryKey = row.primaryKey;
    object->setParent(this);
    records.insert(row.primaryKey, object);
    ++d->loadedObjects;
    // Comes after state, key and m_kept are set, because isReleasable() tests them. The release
    // itself is queued, so the object outlives this call.
    if (!keep)
        scheduleRelease(object);
    return object;
}

PersistentModel *ModelContext::resolve(const QString &entityName, qint64 primaryKey)
{
    // The referring object keeps the pointer in its field: the target stays.
    auto &records = d->identity[entityName];
    if (PersistentModel *existing = records.value(primaryKey)) {
        // The object may already wait in releaseCandidates. The flag is enough to save it, since
        // releaseUnheld() checks again before deleting.
        existing->m_kept = true;
        return existing;
    }
    const EntityDescription *entity = m_schema.entity(entityName);
    if (!entity)
        return nullptr;
    const RowLayout layout = rowLayout(*entity);
    auto statement
        = m_database.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                                 .arg(layout.columns.join(QLatin1Char(',')), quoted(entity->name)));
    if (!statement)
        return nullptr;
    (*statement)->bindInt64(1, primaryKey);
    // An empty result is a failed read and a false one means no such record. Both leave `object`
    // null.
    auto row = (*statement)->step();
    PersistentModel *object = nullptr;
    if (row && *row) {
        QHash<QByteArray, QString> interned;
        object = adopt(
            *entity, layout, decodeRow(*entity, layout, **statement, interned), records, true);
    }
    (*statement)->reset();
    return object;
}

// The result runs parallel to `keys`, with null where a key is not positive or has no record. With
// record 5 stored, keys 5, 0, 5 give the same object at both ends and null between. Nothing is
// marked as kept.
QList<PersistentModel *> ModelContext::objectsWithKeys(
    const QString &entityName, const QList<qint64> &keys)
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
                            .arg(layout.columns.join(QLatin1Char(',')), quoted(entity->name),
                                marks.join(QLatin1Char(',')));
    QHash<QByteArray, QString> interned;
    for (qsizetype start = 0; start < missing.size(); start += kBatch) {
        auto statement = m_database.prepare(sql);
        if (!statement) {
            qCWarning(lcStore, "Reading %s records failed: %s", qPrintable(entityName),
                qPrintable(statement.error().description()));
            return result;
        }
        // All 64 places are bound on each run, since a reused statement would otherwise keep the
        // keys of the run before. With 70 missing keys the second run binds 6 keys and 58 zeros.
        for (qsizetype k = 0; k < kBatch; ++k) {
            const qsizetype at = start + k;
            (*statement)->bindInt64(int(k) + 1, at < missing.size() ? keys.at(missing.at(at)) : 0);
        }
        for (;;) {
            auto row = (*statement)->step();
            // A failed step ends this batch only. Rows already adopted stay, and the next batch is
            // still tried.
            if (!row) {
                qCWarning(lcStore, "Reading %s records failed: %s", qPrintable(entityName),
                    qPrintable(row.error().description()));
                break;
            }
            if (!*row)
                break;
            // A key listed twice can fall into two batches, for example at places 0 and 64 of
            // `missing`. The second read must not make a second object.
            if (!records.value((*statement)->columnInt64(0)))
                adopt(*entity, layout, decodeRow(*entity, layout, **statement, interned), records,
                    false);
        }
        (*statement)->reset();
    }
    // Filled from the map and not from the rows, because rows come in no promised order and a
    // repeated key yields just one row per batch.
    for (qsizetype i : std::as_const(missing))
        result[i] = records.value(keys.at(i));
    return result;
}

void ModelContext::hold(PersistentModel *object)
{
    if (object)
        ++object->m_holds;
}

void ModelContext::unhold(PersistentModel *object)
{
    // An unhold() without a matching hold() is ignored, so the count cannot go below zero and hide
    // a later hold.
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

// True only when deleting the object loses nothing: nobody holds or keeps it, and the store has
// the record with no change pending in m_originals, so it can be read again.
bool ModelContext::isReleasable(const PersistentModel *object)
{
    return !object->m_kept && object->m_holds == 0
        && object->m_state == PersistentModel::State::Stored && object->m_primaryKey > 0
        && object->m_originals.empty();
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
    // Cleared before the sweep, so that an object scheduled by a receiver posts a new call instead
    // of waiting in the set with none to come.
    d->releaseScheduled = false;
    // Only the objects scheduled before this turn: one handed out while
    // this runs (to a receiver of objectReleased) waits for the next.
    QSet<PersistentModel *> candidates = std::exchange(d->releaseCandidates, {});
    // An object freed meanwhile leaves it (forget). The pointer is cleared
    // before this returns, which GCC 12's dangling-pointer check cannot see.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
    d->sweeping = &candidates;
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    // Takes the first element afresh on each pass. A receiver may free other candidates, and
    // forget() then changes this set, which would invalidate a running iterator.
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
    // `candidates` ends with this function, and forget() would otherwise follow a dangling
    // pointer.
    d->sweeping = nullptr;
}
