/*
 * Keeps objects held in their contexts, one hold for each however often it is listed. The map is
 * keyed by address, and the QPointer beside each key tells whether the object there is still the
 * one that was held. New objects enter through add() or assignObjects(), and every way out ends in
 * letGo(), which skips objects freed meanwhile.
 */
#include "ModelHolds.h"

#include "ModelContext.h"
#include "PersistentModel.h"

#include <QSet>

namespace {

void letGo(const QPointer<PersistentModel> &object)
{
    // A removed record's object has no context any more, and nothing to release.
    if (object && object->modelContext())
        object->modelContext()->unhold(object.data());
}

} // namespace

ModelHolds::~ModelHolds()
{
    clear();
}

void ModelHolds::add(PersistentModel *object)
{
    if (!object)
        return;
    auto it = m_held.find(object);
    if (it != m_held.end()) {
        if (*it)
            return;
        // Freed, and another object took its address: a new hold.
        *it = object;
    } else {
        m_held.insert(object, object);
    }
    if (ModelContext *context = object->modelContext())
        context->hold(object);
}

void ModelHolds::remove(PersistentModel *object)
{
    const auto it = m_held.find(object);
    if (it == m_held.end())
        return;
    // Copied out first, as the erase destroys the entry.
    const QPointer<PersistentModel> held = *it;
    m_held.erase(it);
    letGo(held);
}

void ModelHolds::clear()
{
    // Emptied before the first unhold, so the loop runs over a map that no call back into this
    // object can change.
    const auto held = std::exchange(m_held, {});
    for (const QPointer<PersistentModel> &object : held)
        letGo(object);
}

void ModelHolds::assignObjects(const QList<PersistentModel *> &objects)
{
    QHash<PersistentModel *, QPointer<PersistentModel>> previous = std::exchange(m_held, {});
    for (PersistentModel *object : objects) {
        if (!object || m_held.contains(object))
            continue;
        auto it = previous.find(object);
        if (it != previous.end() && *it) {
            m_held.insert(object, *it); // already held
            previous.erase(it);
        } else {
            m_held.insert(object, object);
            if (ModelContext *context = object->modelContext())
                context->hold(object);
        }
    }
    // Going from [A, B] to [B, C], only A is left here.
    for (const QPointer<PersistentModel> &object : std::as_const(previous))
        letGo(object);
}
