#pragma once

#include "Predicate.h"
#include "StoreError.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <optional>

class ModelContext;
class PersistentModel;

// A list model of the objects of one entity that match a predicate, in a sort
// order, following its context: an insertion, a deletion, a rollback or a
// field change that moves an object in or out of the result or along the
// order gives the matching row insert, remove or move; any other field write
// of a listed object gives dataChanged for its row. The fetch limit of the
// request is not applied.
//
// Role "object" (Qt::UserRole) holds the PersistentModel* as a QObject*.
// The query holds the objects it lists: they stay alive while listed, and a
// record that leaves the result may be released by its context.
class LiveQuery : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Roles { ObjectRole = Qt::UserRole };

    LiveQuery(ModelContext &context, FetchRequest request, QObject *parent = nullptr);
    ~LiveQuery() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_objects.size()); }
    [[nodiscard]] const QList<PersistentModel *> &objects() const { return m_objects; }
    template <typename T> [[nodiscard]] QList<T *> objectsAs() const
    {
        QList<T *> typed;
        typed.reserve(m_objects.size());
        for (PersistentModel *object : m_objects)
            typed.append(static_cast<T *>(object));
        return typed;
    }
    [[nodiscard]] PersistentModel *objectAt(int row) const { return m_objects.value(row); }
    // The error of the initial fetch, if it failed (the list is then empty).
    [[nodiscard]] const std::optional<StoreError> &fetchError() const { return m_error; }
    // Fetches again from the store (a reset).
    void refetch();

Q_SIGNALS:
    void countChanged();

private:
    void onInserted(PersistentModel *object);
    void onRemoved(PersistentModel *object);
    void onChanged(PersistentModel *object, int propertyIndex);
    [[nodiscard]] bool matches(PersistentModel *object) const;
    [[nodiscard]] int insertionRow(PersistentModel *object) const;
    [[nodiscard]] int rowOf(PersistentModel *object) const;
    void insertObject(PersistentModel *object);
    void removeAt(int row);

    QPointer<ModelContext> m_context;
    FetchRequest m_request;
    QList<int> m_sortFields;
    QList<PersistentModel *> m_objects;
    QSet<PersistentModel *> m_members; // each held once (the context lets go of it on leaving)
    std::optional<StoreError> m_error;
};
