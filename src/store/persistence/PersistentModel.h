#pragma once

#include "EntityDescription.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <vector>

class ModelContext;

// Identity of a stored record: its entity and primary key. An object that was
// inserted but not yet saved has a temporary identity, replaced by the
// record's key once the insertion is saved.
struct PersistentIdentifier
{
    QString entityName;
    qint64 primaryKey = 0; // > 0 once stored
    quint64 temporaryId = 0; // > 0 while only inserted

    [[nodiscard]] bool isTemporary() const { return primaryKey <= 0; }
    friend bool operator==(const PersistentIdentifier &a, const PersistentIdentifier &b)
    {
        return a.entityName == b.entityName && a.primaryKey == b.primaryKey
            && a.temporaryId == b.temporaryId;
    }
    friend size_t qHash(const PersistentIdentifier &id, size_t seed = 0)
    {
        return qHashMulti(seed, id.entityName, id.primaryKey, id.temporaryId);
    }
};

// Base of every model type kept by the object store. A context keeps at most
// one object per stored record, so two pointers to objects of one context are
// equal exactly when they denote the same record; field values play no part.
//
// Field values live in a QVariant per property (an invalid QVariant is an
// absent value). Subclasses expose typed getters and setters over
// value()/setValue() and one NOTIFY signal per property, named
// "<property>Changed". Every write notifies, also when the value is equal.
//
// Main thread only.
class PersistentModel : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Unmanaged, // built and not inserted, or an insertion that was rolled back
        Inserted, // inserted, not yet saved
        Stored, // has a record in the store
        Deleted, // deleted in the context, the record still exists until the next save
        Removed, // deletion saved: the record is gone; writes are kept in memory only
    };

    ~PersistentModel() override;

    [[nodiscard]] const EntityDescription &entity() const { return *m_entity; }
    [[nodiscard]] State state() const { return m_state; }
    // The context managing this object; null when unmanaged or removed.
    [[nodiscard]] ModelContext *modelContext() const;
    [[nodiscard]] PersistentIdentifier persistentModelID() const;
    // Deleted in its context (saved or not).
    [[nodiscard]] bool isDeleted() const
    {
        return m_state == State::Deleted || m_state == State::Removed;
    }
    // Fields changed since the last save (only tracked for stored records).
    [[nodiscard]] bool hasChanges() const { return !m_originals.empty(); }
    // Whether that field was written since the last save (stored records).
    [[nodiscard]] bool hasChange(int propertyIndex) const;

    // Raw access by property index, for the store and generic code. Reading a
    // lazy field loads it. Writing notifies like the typed setters.
    [[nodiscard]] QVariant value(int propertyIndex) const;
    void setValue(int propertyIndex, const QVariant &value);
    [[nodiscard]] QVariant value(const QString &propertyName) const;

protected:
    explicit PersistentModel(const EntityDescription &entity);

    // A to-one reference; resolves a stored key to its object on first read.
    [[nodiscard]] PersistentModel *relatedObject(int propertyIndex) const;
    void setRelatedObject(int propertyIndex, PersistentModel *object);
    // Called after a to-one reference changed from `previous` to `current`.
    virtual void relationshipDidChange(
        int propertyIndex, PersistentModel *previous, PersistentModel *current);
    // Emits the NOTIFY signal of a property.
    void notifyChanged(int propertyIndex);
    // Creation values: set without notifying or recording a change.
    void setInitialValue(int propertyIndex, const QVariant &value)
    {
        storeSlot(propertyIndex, value);
    }

private:
    friend class ModelContext;

    struct Original
    {
        int index;
        QVariant value;
        bool wasLoaded;
    };

    void recordOriginal(int index);
    // Only present values are kept, in property order: a history holds many
    // objects and most of their optional fields are absent.
    [[nodiscard]] int rank(int index) const
    {
        return qPopulationCount(m_present & ((quint64(1) << index) - 1));
    }
    [[nodiscard]] QVariant slotValue(int index) const
    {
        return (m_present & (quint64(1) << index)) ? m_values[size_t(rank(index))] : QVariant();
    }
    void storeSlot(int index, const QVariant &value) const;
    [[nodiscard]] bool isLoaded(int index) const { return !(m_unloaded & (quint64(1) << index)); }

    const EntityDescription *m_entity;
    ModelContext *m_context = nullptr;
    State m_state = State::Unmanaged;
    // Lifetime in its context (see ModelContext): owners holding it, and
    // whether it is kept for the context's whole life.
    int m_holds = 0;
    bool m_kept = false;
    // Its pending change, which writes a large value, was sent to a worker
    // whose save failed: it is written by a worker again, never by the
    // context's thread (a long copy would hold that thread for seconds).
    // Cleared once it is written, deleted or its change is undone.
    bool m_writtenByWorker = false;
    qint64 m_primaryKey = 0;
    quint64 m_temporaryId = 0;
    quint64 m_insertOrder = 0;
    mutable quint64 m_unloaded = 0; // bit per lazy property not yet read from the store
    mutable quint64 m_present = 0; // bit per property holding a value
    mutable std::vector<QVariant> m_values;
    std::vector<Original> m_originals; // first value of each field changed since the last save
};

Q_DECLARE_METATYPE(PersistentModel *)
