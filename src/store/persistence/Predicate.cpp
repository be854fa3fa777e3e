/*
 * Builds filter trees as plain values and evaluates nothing itself. A leaf carries an operator, a
 * field name and an argument, while And, Or and Not carry only operands. Field names and argument
 * types are not checked here, so a misspelt name passes through unnoticed at this point.
 */
#include "Predicate.h"

#include "PersistentModel.h"

Predicate::Predicate() = default;

Predicate::Predicate(Op op, QString field, QVariant value)
    : m_op(op)
    , m_field(std::move(field))
    , m_value(std::move(value))
{
}

Predicate Predicate::equal(const QString &field, const QVariant &value)
{
    return { Op::Equal, field, value };
}
Predicate Predicate::notEqual(const QString &field, const QVariant &value)
{
    return { Op::NotEqual, field, value };
}
Predicate Predicate::less(const QString &field, const QVariant &value)
{
    return { Op::Less, field, value };
}
Predicate Predicate::lessOrEqual(const QString &field, const QVariant &value)
{
    return { Op::LessOrEqual, field, value };
}
Predicate Predicate::greater(const QString &field, const QVariant &value)
{
    return { Op::Greater, field, value };
}
Predicate Predicate::greaterOrEqual(const QString &field, const QVariant &value)
{
    return { Op::GreaterOrEqual, field, value };
}
Predicate Predicate::isNull(const QString &field)
{
    return { Op::IsNull, field, {} };
}
Predicate Predicate::isNotNull(const QString &field)
{
    return { Op::IsNotNull, field, {} };
}
Predicate Predicate::isTrue(const QString &field)
{
    return { Op::Equal, field, QVariant(true) };
}
Predicate Predicate::refersTo(const QString &field, PersistentModel *object)
{
    // Null gives an Equal with an invalid argument, not an IsNull node.
    return { Op::Equal, field, object ? QVariant::fromValue(object) : QVariant() };
}

Predicate operator&&(const Predicate &a, const Predicate &b)
{
    Predicate p(Predicate::Op::And, {}, {});
    // Operands are copied in order, and chains nest to the left: a && b && c becomes And(And(a,
    // b), c). Being overloaded, the operator evaluates both sides.
    p.m_operands = { a, b };
    return p;
}

Predicate operator||(const Predicate &a, const Predicate &b)
{
    Predicate p(Predicate::Op::Or, {}, {});
    p.m_operands = { a, b };
    return p;
}

Predicate operator!(const Predicate &a)
{
    Predicate p(Predicate::Op::Not, {}, {});
    p.m_operands = { a };
    return p;
}
