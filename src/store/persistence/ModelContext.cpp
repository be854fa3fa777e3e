// Construction and teardown of the context, the store it reads, and the
// failures tests inject into saves and fetches.

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

namespace ModelContextInternal {

Q_LOGGING_CATEGORY(lcStore, "velmora.store", QtWarningMsg)

} // namespace ModelContextInternal

ModelContext::ModelContext(const Schema &schema, SqliteDatabase &database, bool allowsSave)
    : m_schema(schema)
    , m_database(database)
    , m_allowsSave(allowsSave)
    , d(std::make_unique<Private>())
{
}

ModelContext::~ModelContext()
{
    d->destroying = true;
    // A save still away is dropped: its worker's transaction ends with its
    // connection, uncommitted.
    if (d->away)
        d->away->work.waitForFinished();
    // Children are deleted by ~QObject after this body; they must not call back.
    for (QObject *child : children()) {
        if (auto *object = qobject_cast<PersistentModel *>(child))
            object->m_context = nullptr;
    }
}

QString ModelContext::storePath() const
{
    return m_database.path();
}

std::optional<StoreError> ModelContext::injectedFailure(Operation operation)
{
    auto &next = operation == Operation::Save ? d->nextSaveFailure : d->nextFetchFailure;
    if (next) {
        auto error = std::move(next);
        next.reset();
        return error;
    }
    if (d->injector)
        return d->injector(operation);
    return std::nullopt;
}

void ModelContext::setFailureInjectorForTesting(FailureInjector injector)
{
    d->injector = std::move(injector);
}

void ModelContext::failNextForTesting(Operation operation, const StoreError &error)
{
    (operation == Operation::Save ? d->nextSaveFailure : d->nextFetchFailure) = error;
}
