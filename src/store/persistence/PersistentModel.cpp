/*
 * Stores the field values of a model object and carries each write through a fixed sequence. A
 * write is checked and converted, the value before it is recorded, the slot is replaced, listeners
 * are notified, and then the context is told. Reads may change the object too: a lazy field is
 * loaded and a stored key is swapped for its object on first use, which is why the slots are
 * mutable. The state decides how much of this involves the context, since unmanaged and removed
 * objects just keep their values in memory.
 */
#include "PersistentModel.h"

#include "EntityDescription.h"
#include "ModelContext.h"

#include <QDateTime>
#include <QHash>
#include <QMetaMethod>
#include <QThread>
#include <QUuid>

namespace {

// The NOTIFY signal ("<property>Changed()") of each property, per class.
const QList<QMetaMethod> &notifySignals(
    const QMetaObject *metaObject, const EntityDescription &entity)
{
    // Filled on the first notification of a class and kept for the whole run. There is no lock, so
    // it relies on the main thread being the only caller.
    static QHash<const QMetaObject *, QList<QMetaMethod>> cache;
    auto it = cache.find(metaObject);
    if (it == cache.end()) {
        QList<QMetaMethod> signalList;
        for (const PropertyDescription &p : entity.properties) {
            const int index = metaObject->indexOfSignal(
                (p.name + QStringLiteral("Changed()")).toLatin1().constData());
            // A property without a signal still takes a place, so that a property's index is also
            // its position in this list.
            signalList.append(index >= 0 ? metaObject->method(index) : QMetaMethod());
        }
        it = cache.insert(metaObject, signalList);
    }
    return *it;
}

bool isAbsent(const QVariant &v)
{
    // A QVariant made from nullptr is valid to Qt, so it is tested for separately.
    return !v.isValid() || v.metaType() == QMetaType::fromType<std::nullptr_t>();
}

// Brings a written value to the property's own type; an absent value stays
// invalid. Returns false when the value cannot be converted.
bool normalized(const PropertyDescription &p, const QVariant &in, QVariant *out)
{
    if (isAbsent(in)) {
        *out = QVariant();
        return true;
    }
    QMetaType target;
    switch (p.type) {
    case PropertyDescription::Type::Uuid:
        target = QMetaType::fromType<QUuid>();
        break;
    case PropertyDescription::Type::String:
        target = QMetaType::fromType<QString>();
        break;
    case PropertyDescription::Type::Data:
        target = QMetaType::fromType<QByteArray>();
        break;
    case PropertyDescription::Type::Integer64:
        target = QMetaType::fromType<qint64>();
        break;
    case PropertyDescription::Type::Boolean:
        target = QMetaType::fromType<bool>();
        break;
    case PropertyDescription::Type::Date:
        target = QMetaType::fromType<QDateTime>();
        break;
    case PropertyDescription::Type::ToOne:
    case PropertyDescription::Type::ToMany:
        // To-one writes leave setValue() before they get here; a to-many write is refused and ends
        // in its warning.
        return false;
    }
    if (in.metaType() == target) {
        *out = in;
        return true;
    }
    // Converted in a copy, so `out` stays untouched when the conversion fails.
    QVariant converted = in;
    if (!converted.convert(target))
        return false;
    *out = converted;
    return true;
}

} // namespace

PersistentModel::PersistentModel(const EntityDescription &entity)
    : m_entity(&entity)
{
    // Index 63 is the last one that the shifts into m_present and m_unloaded can express.
    Q_ASSERT_X(entity.properties.size() <= 64, "PersistentModel",
        "one bit per property: at most 64 properties");
}

// Keeps m_values dense and in step with m_present. With properties 1, 2 and 4 present, storing
// property 3 gives rank 2: the value goes in at position 2 and that of property 4 moves to 3.
// Changing one without the other would make later reads return another property's value.
void PersistentModel::storeSlot(int index, const QVariant &value) const
{
    const quint64 bit = quint64(1) << index;
    const auto position = m_values.begin() + rank(index);
    if (!value.isValid()) {
        // Clearing a field that is already absent must not erase, because `position` then belongs
        // to a later property or is the end.
        if (m_present & bit) {
            m_values.erase(position);
            m_present &= ~bit;
        }
    } else if (m_present & bit) {
        *position = value;
    } else {
        m_values.insert(position, value);
        m_present |= bit;
    }
}

PersistentModel::~PersistentModel()
{
    // Uses the raw pointer, since modelContext() answers null for a removed object even when
    // m_context is still set.
    if (m_context)
        m_context->forget(this);
}

ModelContext *PersistentModel::modelContext() const
{
    return (m_state == State::Unmanaged || m_state == State::Removed) ? nullptr : m_context;
}

PersistentIdentifier PersistentModel::persistentModelID() const
{
    // Once there is a key the temporary id is reported as 0, so key 7 with temporary id 3 gives
    // the same identity as key 7 alone.
    return PersistentIdentifier { m_entity->name, m_primaryKey,
        m_primaryKey > 0 ? 0 : m_temporaryId };
}

QVariant PersistentModel::value(int index) const
{
    Q_ASSERT(index >= 0 && index < m_entity->properties.size());
    const PropertyDescription &p = m_entity->property(index);
    if (p.type == PropertyDescription::Type::ToOne)
        return QVariant::fromValue(relatedObject(index));
    if (p.type == PropertyDescription::Type::ToMany)
        return {};
    if (!isLoaded(index)) {
        // Only stored records have unloaded fields; a record whose deletion
        // was saved has nothing left to read.
        if (m_context && m_state != State::Removed && m_primaryKey > 0)
            m_context->loadLazyFields(this, index);
        // Cleared even when nothing was loaded, so the next read takes the slot as it is and does
        // not ask the context again.
        m_unloaded &= ~(quint64(1) << index);
    }
    return slotValue(index);
}

QVariant PersistentModel::value(const QString &propertyName) const
{
    const int index = m_entity->indexOf(propertyName);
    return index >= 0 ? value(index) : QVariant();
}

void PersistentModel::setValue(int index, const QVariant &newValue)
{
    Q_ASSERT(index >= 0 && index < m_entity->properties.size());
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_context)
        m_context->willTouch(this);
    const PropertyDescription &p = m_entity->property(index);
    if (p.type == PropertyDescription::Type::ToOne) {
        setRelatedObject(index, isAbsent(newValue) ? nullptr : newValue.value<PersistentModel *>());
        return;
    }
    QVariant stored;
    // A refused value returns before anything is recorded, stored or notified.
    if (!normalized(p, newValue, &stored)) {
        qWarning("%s.%s: a value of type %s cannot be stored", qPrintable(m_entity->name),
            qPrintable(p.name), newValue.metaType().name());
        return;
    }
    if (p.type == PropertyDescription::Type::Date && stored.isValid()) {
        const QDateTime date = stored.toDateTime();
        if (!date.isValid()) {
            // An invalid date has no stored form: kept, it would fail every
            // later save of the context. It is absent, and a required date
            // keeps the value it has.
            if (!p.isOptional) {
                qWarning("%s.%s: an invalid date cannot be stored", qPrintable(m_entity->name),
                    qPrintable(p.name));
                return;
            }
            stored = QVariant();
        } else {
            // Noon at UTC+2 is kept as 10:00 UTC, the same instant.
            stored = QVariant(date.toUTC()); // kept in UTC
        }
    }
    if (m_context && m_writtenByWorker)
        m_context->leftObjectWillChange(this, index);
    // Has to come before the two lines below, because it saves both the old slot and whether the
    // field was loaded.
    recordOriginal(index);
    storeSlot(index, stored);
    // A written field counts as loaded; otherwise the next read would go to the store for it.
    m_unloaded &= ~(quint64(1) << index);
    notifyChanged(index);
    // A companion field's change is told by the field it is made from.
    if (p.isCompanion)
        return;
    if (m_context
        && (m_state == State::Inserted || m_state == State::Stored || m_state == State::Deleted))
        m_context->objectDidChange(this, index);
}

PersistentModel *PersistentModel::relatedObject(int index) const
{
    const QVariant slot = slotValue(index);
    if (!slot.isValid())
        return nullptr;
    // The slot of a to-one field holds either a qint64 key or an object pointer, and its metatype
    // tells which.
    if (slot.metaType() == QMetaType::fromType<qint64>()) {
        // A stored key not yet turned into its object.
        PersistentModel *object = nullptr;
        if (m_context)
            object = m_context->resolve(
                m_entity->property(index).destinationEntity, slot.toLongLong());
        // The key stays in the slot, so a later read tries again.
        if (!object)
            return nullptr;
        storeSlot(index, QVariant::fromValue(object));
        return object;
    }
    return slot.value<PersistentModel *>();
}

void PersistentModel::setRelatedObject(int index, PersistentModel *object)
{
    Q_ASSERT(QThread::currentThread() == thread());
    if (m_context)
        m_context->willTouch(this);
    const PropertyDescription &p = m_entity->property(index);
    if (object && object->entity().name != p.destinationEntity) {
        qWarning("%s.%s: wrong destination type %s", qPrintable(m_entity->name), qPrintable(p.name),
            qPrintable(object->entity().name));
        return;
    }
    // Read before the slot is overwritten. It also swaps a resolvable key for its object, so the
    // original recorded below is then a pointer and not a key.
    PersistentModel *previous = relatedObject(index);
    if (object)
        object->m_kept = true; // this object's field points at it from now on
    if (m_context && m_writtenByWorker)
        m_context->leftObjectWillChange(this, index);
    recordOriginal(index);
    storeSlot(index, object ? QVariant::fromValue(object) : QVariant());
    // Pointing a managed object at an unmanaged one inserts that one into the same context, before
    // listeners hear of the change. An owner that is deleted does not pull it in.
    if (object && m_context && object->state() == State::Unmanaged
        && (m_state == State::Inserted || m_state == State::Stored))
        m_context->insert(object);
    notifyChanged(index);
    relationshipDidChange(index, previous, object);
    if (m_context
        && (m_state == State::Inserted || m_state == State::Stored || m_state == State::Deleted))
        m_context->objectDidChange(this, index);
}

void PersistentModel::relationshipDidChange(int, PersistentModel *, PersistentModel *) { }

void PersistentModel::notifyChanged(int index)
{
    const QMetaMethod &signal = notifySignals(metaObject(), *m_entity).at(index);
    // A direct connection runs the listeners before this returns, so they see the new value, while
    // the context has not had objectDidChange() yet.
    if (signal.isValid())
        signal.invoke(this, Qt::DirectConnection);
}

bool PersistentModel::hasChange(int propertyIndex) const
{
    for (const Original &o : m_originals) {
        if (o.index == propertyIndex)
            return true;
    }
    return false;
}

void PersistentModel::recordOriginal(int index)
{
    // Only stored records can go back to a previous value; an insertion that
    // is rolled back leaves the context with whatever it holds.
    if (!m_context || (m_state != State::Stored && m_state != State::Deleted))
        return;
    // The first value wins: after A to B to C the original is still A.
    for (const Original &o : m_originals) {
        if (o.index == index)
            return;
    }
    // Told once per run of changes, before the first original is added, so hasChanges() is still
    // false during the call.
    if (m_originals.empty())
        m_context->objectWillChange(this, index);
    // The loaded flag separates a lazy field that was never read from one that is truly absent, as
    // both have an invalid slot value.
    m_originals.push_back(Original { index, slotValue(index), isLoaded(index) });
}
