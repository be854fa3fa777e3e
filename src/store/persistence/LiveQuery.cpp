/*
 * Keeps a sorted list of matching objects in step with a context and reports each difference as a
 * model change. refetch() fills the list from the store; after that the three slots for the
 * context's signals edit it in place, without another fetch. m_objects holds the order and
 * m_members the same objects for quick lookup, so both change together, and each listed object has
 * one hold() on the context that is matched by one unhold() when it leaves.
 */
#include "LiveQuery.h"

#include "EntityDescription.h"
#include "ModelContext.h"
#include "PersistentModel.h"

#include <algorithm>

LiveQuery::LiveQuery(ModelContext &context, FetchRequest request, QObject *parent)
    : QAbstractListModel(parent)
    , m_context(&context)
    , m_request(std::move(request))
{
    // Under a limit, a removed row would have to be replaced by a record outside the list, which
    // the slots never look for.
    m_request.fetchLimit.reset();
    if (const EntityDescription *entity = context.schema().entity(m_request.entityName)) {
        for (const SortDescriptor &sort : m_request.sortBy)
            m_sortFields.append(entity->indexOf(sort.field));
    }
    connect(&context, &ModelContext::objectInserted, this, &LiveQuery::onInserted);
    connect(&context, &ModelContext::objectRemoved, this, &LiveQuery::onRemoved);
    connect(&context, &ModelContext::objectChanged, this, &LiveQuery::onChanged);
    refetch();
}

// A listed object is always alive: it leaves the list when it leaves the
// context (objectRemoved), before its deletion is saved and it is freed.
LiveQuery::~LiveQuery()
{
    // m_context is a QPointer and null once the context is destroyed; there is then nothing to
    // give the holds back to.
    if (m_context) {
        for (PersistentModel *object : std::as_const(m_objects))
            m_context->unhold(object);
    }
}

void LiveQuery::refetch()
{
    beginResetModel();
    const QList<PersistentModel *> previous = std::exchange(m_objects, {});
    m_members.clear();
    m_error.reset();
    if (m_context) {
        auto result = m_context->fetchTransient(m_request);
        if (result)
            m_objects = std::move(*result);
        else
            m_error = result.error();
    }
    for (PersistentModel *object : std::as_const(m_objects)) {
        m_members.insert(object);
        if (m_context)
            m_context->hold(object);
    }
    // The old holds are dropped only after the new ones are taken, so an object in both lists is
    // held throughout.
    if (m_context) {
        for (PersistentModel *object : previous)
            m_context->unhold(object);
    }
    endResetModel();
    Q_EMIT countChanged();
}

int LiveQuery::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_objects.size());
}

QVariant LiveQuery::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_objects.size())
        return {};
    if (role == ObjectRole)
        return QVariant::fromValue(static_cast<QObject *>(m_objects.at(index.row())));
    return {};
}

QHash<int, QByteArray> LiveQuery::roleNames() const
{
    return { { ObjectRole, "object" } };
}

bool LiveQuery::matches(PersistentModel *object) const
{
    if (object->entity().name != m_request.entityName)
        return false;
    // Only these two states count as present in the context; an object in any other state does not
    // match, whatever its fields say.
    if (object->state() != PersistentModel::State::Inserted
        && object->state() != PersistentModel::State::Stored)
        return false;
    return !m_request.predicate || m_context->evaluate(*m_request.predicate, object);
}

int LiveQuery::insertionRow(PersistentModel *object) const
{
    // upper_bound puts the object after those that sort equal to it, so equal ones stay in order
    // of arrival.
    const auto it = std::upper_bound(
        m_objects.begin(), m_objects.end(), object, [this](PersistentModel *a, PersistentModel *b) {
            return m_context->lessThan(m_request.sortBy, a, b);
        });
    return int(it - m_objects.begin());
}

int LiveQuery::rowOf(PersistentModel *object) const
{
    // The list is kept in order, so the object sits where the order puts it;
    // scan only if its sort fields moved without us hearing of it.
    const auto it = std::lower_bound(
        m_objects.begin(), m_objects.end(), object, [this](PersistentModel *a, PersistentModel *b) {
            return m_context->lessThan(m_request.sortBy, a, b);
        });
    // lower_bound stops at the first of several objects that sort equal, so a later one of them is
    // also found by the scan. The result is -1 for an object not in the list.
    if (it != m_objects.end() && *it == object)
        return int(it - m_objects.begin());
    return int(m_objects.indexOf(object));
}

void LiveQuery::insertObject(PersistentModel *object)
{
    const int row = insertionRow(object);
    beginInsertRows({}, row, row);
    m_objects.insert(row, object);
    m_members.insert(object);
    m_context->hold(object);
    endInsertRows();
    Q_EMIT countChanged();
}

void LiveQuery::removeAt(int row)
{
    beginRemoveRows({}, row, row);
    PersistentModel *object = m_objects.takeAt(row);
    m_members.remove(object);
    endRemoveRows();
    // The hold is dropped after the row is gone, since the context may release the object from
    // then on and no view should still reach it through the model.
    m_context->unhold(object);
    Q_EMIT countChanged();
}

void LiveQuery::onInserted(PersistentModel *object)
{
    if (!m_members.contains(object) && matches(object))
        insertObject(object);
}

void LiveQuery::onRemoved(PersistentModel *object)
{
    // Membership decides here, not matches(): a removed object's state or fields need not fit the
    // request any more.
    if (!m_members.contains(object))
        return;
    const int row = rowOf(object);
    if (row >= 0)
        removeAt(row);
}

void LiveQuery::onChanged(PersistentModel *object, int propertyIndex)
{
    // A change can bring an object into the result, so an unlisted one is tested as if it were
    // new.
    if (!m_members.contains(object)) {
        if (matches(object))
            insertObject(object);
        return;
    }
    if (!matches(object)) {
        const int row = rowOf(object);
        if (row >= 0)
            removeAt(row);
        return;
    }
    int row = rowOf(object);
    if (row < 0)
        return;
    if (m_sortFields.contains(propertyIndex)) {
        // Where would it go among the others?
        PersistentModel *self = m_objects.at(row);
        // The search runs on a copy without the object, because its changed sort value may leave
        // the full list out of order, and a binary search needs order.
        QList<PersistentModel *> others = m_objects;
        others.removeAt(row);
        const auto it = std::upper_bound(
            others.begin(), others.end(), self, [this](PersistentModel *a, PersistentModel *b) {
                return m_context->lessThan(m_request.sortBy, a, b);
            });
        const int target = int(it - others.begin());
        if (target != row) {
            // Qt counts the destination in rows before the move, QList::move in rows after it.
            // Moving row 1 to the end of four rows gives target 3 but destination 4; moving row 2
            // to the top gives 0 for both.
            beginMoveRows({}, row, row, {}, target > row ? target + 1 : target);
            m_objects.move(row, target);
            endMoveRows();
            row = target;
        }
    }
    // `row` is the position after any move, so the change is reported where the object now stands.
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, { ObjectRole });
}
