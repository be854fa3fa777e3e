#pragma once

#include <QHash>
#include <QList>
#include <QPointer>

class PersistentModel;

// The holds of one owner (a list model, a query's result) on the objects it
// lists: each listed object is held once, so its context does not release
// it while it is listed. Letting go of an object that was freed meanwhile (a
// saved deletion) is harmless. Main thread only.
class ModelHolds
{
public:
    ModelHolds() = default;
    ModelHolds(const ModelHolds &) = delete;
    ModelHolds &operator=(const ModelHolds &) = delete;
    ~ModelHolds();

    // Holds exactly these objects: the new ones first, then lets go of the
    // others, so an object listed before and after is never let go.
    template <typename T> void assign(const QList<T *> &objects)
    {
        QList<PersistentModel *> list;
        list.reserve(objects.size());
        for (T *object : objects)
            list.append(object);
        assignObjects(list);
    }
    void add(PersistentModel *object);
    void remove(PersistentModel *object);
    void clear();
    [[nodiscard]] qsizetype size() const { return m_held.size(); }

private:
    void assignObjects(const QList<PersistentModel *> &objects);

    QHash<PersistentModel *, QPointer<PersistentModel>> m_held;
};
