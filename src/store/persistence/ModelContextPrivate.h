#pragma once

// What the files of ModelContext share: the identity map, the context's
// private state, the helpers that turn values and predicates into SQL, and
// the one that reads a column back into a value.

#include "BackgroundWriterConnection.h"
#include "EntityDescription.h"
#include "ModelContext.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QSet>
#include <QString>
#include <QVariant>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace ModelContextInternal {

using Type = PropertyDescription::Type;

Q_DECLARE_LOGGING_CATEGORY(lcStore)

QString quoted(const QString &name);
// Large fields read on first access live in a side table, so that reading
// the other fields of many records never pages through image bytes.
QString payloadTable(const EntityDescription &entity);
// The SQL expression of a stored field in a query over the entity's table.
QString columnExpression(const EntityDescription &entity, const PropertyDescription &p);
// A column's value in its property's in-memory form (invalid for NULL).
QVariant readColumn(const PropertyDescription &p, SqliteStatement &statement, int column);
// How a derived column is stored and compared: an optional 64-bit integer
// or an optional text.
const PropertyDescription &derivedProperty(const DerivedColumn &column);
// A text column's value may be held as its UTF-8 bytes (half the memory of
// a QString for Latin text); as a QString it compares like a stored field.
QVariant derivedComparable(const DerivedColumn &column, const QVariant &value);
StoreError invalidRequest(const QString &message);
bool isAbsent(const QVariant &v);
// The value as SQLite keeps it: invalid (NULL), qint64, QString or QByteArray.
// Returns false when `v` does not fit the property's type.
bool toSql(const PropertyDescription &p, const QVariant &v, QVariant *out);
void bind(SqliteStatement &statement, int index, const QVariant &sqlValue);
// Binds a derived column's value (a text column's as text, also when it is
// held as UTF-8 bytes). Returns false when the value does not fit the
// column's type.
bool bindDerived(
    SqliteStatement &statement, int index, const DerivedColumn &column, const QVariant &value);
// SQLite's order: NULL first, then numbers, then text, then blobs.
int compareSql(const QVariant &a, const QVariant &b);

// The statements of one save with the values they bind, made on the
// context's thread and runnable on any connection to the store on any one
// thread: values are shared copies (nothing large is copied to make a plan)
// and are turned into SQLite's form only when bound.
struct PlannedValue
{
    enum class Kind {
        Sql, // `value` as toSql() gives it
        Utf8Text, // `value`: a text's UTF-8 bytes
        NewKey, // the key of the plan's insertion number `insertion`
    };
    Kind kind = Kind::Sql;
    QVariant value;
    int insertion = -1;
};
struct PlannedStatement
{
    QString sql;
    std::vector<PlannedValue> values;
    int insertion = -1; // an INSERT that makes the key of this insertion
};
// A text field held as its UTF-8 bytes (a long copy, never held as UTF-16
// while it is written): the worker that writes it also decodes it, so the
// context hands its observers the text as they read it, not the bytes.
struct HeldUtf8Text
{
    PersistentModel *object = nullptr;
    int propertyIndex = -1;
    QByteArray utf8;
};
struct WritePlan
{
    std::vector<PlannedStatement> statements;
    QList<PersistentModel *> inserted; // by insertion number
    std::vector<HeldUtf8Text> utf8Texts;
};
// Begins an immediate transaction and runs the plan's statements; `keys`
// receives the key of each insertion. On failure the transaction is rolled
// back; on success it is left open for the caller to commit.
std::optional<StoreError> runWritePlan(
    SqliteDatabase &database, const WritePlan &plan, std::vector<qint64> &keys);

// Turns a predicate into a WHERE clause; every value goes into `binds`,
// never into the SQL text.
struct SqlBuilder
{
    const EntityDescription &entity;
    QList<QVariant> binds;
    QString error;

    QString build(const Predicate &p);
};

} // namespace ModelContextInternal

// Objects of stored records by primary key. Keys are handed out in
// ascending order from 1, so a plain array indexed by key is both the
// smallest and the fastest map; stray large keys go to a hash.
class IdentityMap
{
public:
    [[nodiscard]] PersistentModel *value(qint64 key) const
    {
        if (key > 0 && key < kDenseLimit)
            return size_t(key) < m_dense.size() ? m_dense[size_t(key)] : nullptr;
        return m_sparse.value(key);
    }
    void insert(qint64 key, PersistentModel *object)
    {
        if (key > 0 && key < kDenseLimit) {
            if (size_t(key) >= m_dense.size())
                m_dense.resize(std::max(size_t(key) + 1, m_dense.size() * 2), nullptr);
            m_dense[size_t(key)] = object;
        } else {
            m_sparse.insert(key, object);
        }
    }
    void remove(qint64 key)
    {
        if (key > 0 && key < kDenseLimit) {
            if (size_t(key) < m_dense.size())
                m_dense[size_t(key)] = nullptr;
        } else {
            m_sparse.remove(key);
        }
    }
    void reserveKeys(qint64 largestKey)
    {
        if (largestKey > 0 && largestKey < kDenseLimit && size_t(largestKey) >= m_dense.size())
            m_dense.resize(size_t(largestKey) + 1, nullptr);
    }

private:
    static constexpr qint64 kDenseLimit = qint64(1) << 24;
    std::vector<PersistentModel *> m_dense;
    QHash<qint64, PersistentModel *> m_sparse;
};

struct ModelContext::Private
{
    // Records of the store that have an object: Stored and Deleted ones.
    QHash<QString, IdentityMap> identity;
    QList<PersistentModel *> inserted;
    QList<PersistentModel *> deleted;
    QList<PersistentModel *> changed;
    QSet<PersistentModel *> changedSet;
    quint64 nextTemporaryId = 1;
    quint64 nextInsertOrder = 1;
    // Derived column values per object, one slot per column of its entity
    // (empty: not yet computed).
    QHash<const PersistentModel *, std::vector<std::optional<QVariant>>> derived;
    // Objects that may hold bytes of large fields read from the store.
    QSet<const PersistentModel *> holdingLarge;
    bool largeReleaseScheduled = false;
    // Transient objects to release on the next turn if nobody holds them.
    QSet<PersistentModel *> releaseCandidates;
    bool releaseScheduled = false;
    QSet<PersistentModel *> *sweeping = nullptr; // the candidates being released
    qint64 loadedObjects = 0; // objects in the identity maps
    FailureInjector injector;
    std::optional<StoreError> nextSaveFailure;
    std::optional<StoreError> nextFetchFailure;
    bool destroying = false;
    // Where recordChanges collects the insertions and deletions being made.
    ChangeRecord *recording = nullptr;
    // The piece of work (recordChanges) that made each pending insertion or
    // deletion, while it is pending.
    QHash<const PersistentModel *, quint64> madeBy;
    quint64 nextWork = 1;
    // Objects left to workers whose fields were changed since: the values
    // the failed save away was given.
    QHash<const PersistentModel *, QList<std::pair<int, QVariant>>> valuesWhenLeft;
    // Why the last save away failed: what save() reports for a change it
    // leaves to workers.
    std::optional<StoreError> workerFailure;
    // Insertions written only once their condition is met.
    QHash<const PersistentModel *, WriteCondition> writeConditions;

    // A save whose statements run on a worker's connection
    // (saveInBackground): what it writes, and the work.
    struct BackgroundWrite
    {
        // Its transaction open on success; passed on by the worker, for the
        // context's thread to take over.
        std::shared_ptr<BackgroundWriterConnection> connection;
        std::optional<StoreError> error;
        std::vector<qint64> keys;
        // The plan's UTF-8 texts decoded, in its order (on success).
        std::vector<QString> decodedTexts;
    };
    struct BackgroundSave
    {
        QList<PersistentModel *> inserted, changed, deleted;
        QSet<const PersistentModel *> objects;
        // The fields of the plan's UTF-8 texts, in its order.
        std::vector<std::pair<PersistentModel *, int>> utf8Fields;
        QFuture<BackgroundWrite> work;
        // Set once it was committed or failed.
        std::optional<std::optional<StoreError>> outcome;
    };
    std::shared_ptr<BackgroundSave> away;
    // Insertions whose objectInserted waits for their save (or announce()).
    QSet<const PersistentModel *> unannounced;
    // Checkpoints of large writes running on workers; while any runs, this
    // context's connection makes none itself.
    int checkpointsRunning = 0;
};
