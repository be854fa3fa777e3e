#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class PersistentModel;

// A fetch filter over the stored fields of one entity. The store evaluates it
// as SQL with bound parameters; objects with unsaved changes are evaluated in
// memory with the same meaning. A comparison with an absent field value is
// false (also for !=); use isNull/isNotNull to test for absence.
//
//   Predicate::equal("type", "text") && Predicate::notEqual("id", id)
//   Predicate::less("timestamp", cutoff) && !Predicate::isTrue("isBookmarked")
//
// Values: QUuid, QString, QByteArray, qint64/int, bool, QDateTime, or a
// PersistentModel* for a to-one field (compares record identity).
class Predicate
{
public:
    enum class Op {
        True,
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        IsNull,
        IsNotNull,
        And,
        Or,
        Not
    };

    Predicate(); // matches everything

    static Predicate equal(const QString &field, const QVariant &value);
    static Predicate notEqual(const QString &field, const QVariant &value);
    static Predicate less(const QString &field, const QVariant &value);
    static Predicate lessOrEqual(const QString &field, const QVariant &value);
    static Predicate greater(const QString &field, const QVariant &value);
    static Predicate greaterOrEqual(const QString &field, const QVariant &value);
    static Predicate isNull(const QString &field);
    static Predicate isNotNull(const QString &field);
    // A Boolean field is true.
    static Predicate isTrue(const QString &field);
    // The to-one field refers to `object`.
    static Predicate refersTo(const QString &field, PersistentModel *object);

    friend Predicate operator&&(const Predicate &a, const Predicate &b);
    friend Predicate operator||(const Predicate &a, const Predicate &b);
    friend Predicate operator!(const Predicate &a);

    [[nodiscard]] Op op() const { return m_op; }
    [[nodiscard]] const QString &field() const { return m_field; }
    [[nodiscard]] const QVariant &argument() const { return m_value; }
    [[nodiscard]] const QList<Predicate> &operands() const { return m_operands; }

private:
    Predicate(Op op, QString field, QVariant value);

    Op m_op = Op::True;
    QString m_field;
    QVariant m_value;
    QList<Predicate> m_operands;
};

struct SortDescriptor
{
    QString field;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// What to fetch. Without a sort order the result comes in the store's order
// (records by age of their insertion, unsaved insertions last). Records that
// tie on every sort field keep that order too.
struct FetchRequest
{
    QString entityName;
    std::optional<Predicate> predicate;
    QList<SortDescriptor> sortBy;
    std::optional<int> fetchLimit;
};

// A FetchRequest typed by its model type: ModelContext::fetch(FetchDescriptor<T>)
// returns QList<T *>.
template <typename T> struct FetchDescriptor : FetchRequest
{
    FetchDescriptor() { entityName = T::staticEntity().name; }
    explicit FetchDescriptor(std::optional<Predicate> p, QList<SortDescriptor> sort = {},
        std::optional<int> limit = std::nullopt)
    {
        entityName = T::staticEntity().name;
        predicate = std::move(p);
        sortBy = std::move(sort);
        fetchLimit = limit;
    }
};
