// Records read from their rows: which columns a read takes, decoding them into
// values, and fields read on first access (and large ones dropped again).

#include "ModelContextPrivate.h"
#include "SqliteDatabase.h"

#include <QDateTime>
#include <QMetaObject>
#include <QUuid>
#include <algorithm>

using namespace ModelContextInternal;

namespace {

// A present column as SQLite hands it out for the property's type: its
// integer, or its text or blob bytes. The bytes belong to SQLite (valid
// until the next step) until the value is made.
struct RawColumn
{
    qint64 integer = 0;
    QByteArrayView bytes;
};

RawColumn readRawColumn(const PropertyDescription &p, SqliteStatement &statement, int column)
{
    switch (p.type) {
    case Type::Uuid:
    case Type::Data:
        return RawColumn { 0, statement.columnBlobView(column) };
    case Type::String:
        return RawColumn { 0, statement.columnTextView(column) };
    default:
        return RawColumn { statement.columnInt64(column), {} };
    }
}

// Short texts repeat ("text", "link"): one shared string per distinct value.
using InternedTexts = QHash<QByteArray, QString>;

// The in-memory form of a present column: the one conversion every read uses.
QVariant valueOf(const PropertyDescription &p, const RawColumn &raw, InternedTexts &interned)
{
    switch (p.type) {
    case Type::Uuid:
        return QVariant::fromValue(QUuid::fromRfc4122(raw.bytes));
    case Type::String:
        if (raw.bytes.size() <= 12) {
            auto it
                = interned.constFind(QByteArray::fromRawData(raw.bytes.data(), raw.bytes.size()));
            if (it == interned.constEnd())
                it = interned.insert(raw.bytes.toByteArray(), textFromUtf8(raw.bytes));
            return *it;
        }
        return textFromUtf8(raw.bytes);
    case Type::Data: // present but empty stays an empty, not a null, array
        return raw.bytes.isEmpty() ? QByteArray("") : raw.bytes.toByteArray();
    case Type::Integer64:
        return raw.integer;
    case Type::Boolean:
        return raw.integer != 0;
    case Type::Date:
        return QDateTime::fromMSecsSinceEpoch(raw.integer, Qt::UTC);
    case Type::ToOne:
        return raw.integer; // turned into its object on first read
    case Type::ToMany:
        break;
    }
    return {};
}

} // namespace

QVariant ModelContextInternal::readColumn(
    const PropertyDescription &p, SqliteStatement &statement, int column)
{
    InternedTexts interned;
    return statement.isNull(column) ? QVariant()
                                    : valueOf(p, readRawColumn(p, statement, column), interned);
}

ModelContext::RowLayout ModelContext::rowLayout(const EntityDescription &entity)
{
    RowLayout layout;
    layout.columns.append(QStringLiteral("pk"));
    for (int i = 0; i < entity.properties.size(); ++i) {
        const PropertyDescription &p = entity.property(i);
        if (p.loadsLazily)
            layout.lazyMask |= quint64(1) << i;
        if (!p.isColumn() || p.loadsLazily)
            continue;
        layout.columns.append(quoted(p.name));
        layout.indices.append(i);
    }
    return layout;
}

ModelContext::DecodedRow ModelContext::decodeRow(const EntityDescription &entity,
    const RowLayout &layout, SqliteStatement &statement, QHash<QByteArray, QString> &interned)
{
    DecodedRow row;
    row.primaryKey = statement.columnInt64(0);
    const int columnCount = int(layout.indices.size());
    for (int c = 0; c < columnCount; ++c) {
        if (!statement.isNull(c + 1))
            row.present |= quint64(1) << layout.indices.at(c); // columns come in property order
    }
    // Exactly sized: a history keeps many objects, most fields absent.
    row.values.reserve(size_t(qPopulationCount(row.present)));
    for (int c = 0; c < columnCount; ++c) {
        const int index = layout.indices.at(c);
        if (row.present & (quint64(1) << index)) {
            const PropertyDescription &p = entity.property(index);
            row.values.push_back(valueOf(p, readRawColumn(p, statement, c + 1), interned));
        }
    }
    return row;
}

void ModelContext::loadLazyFields(const PersistentModel *object, int propertyIndex)
{
    // A large field is read alone; the small lazy fields of a record are
    // read together, since whoever shows one of them shows the others.
    const EntityDescription &entity = object->entity();
    const PropertyDescription &wanted = entity.property(propertyIndex);
    QList<int> indices;
    for (int i = 0; i < entity.properties.size(); ++i) {
        const PropertyDescription &p = entity.property(i);
        if (wanted.isReadAlone() ? i == propertyIndex
                                 : (p.loadsLazily && !p.isReadAlone() && !object->isLoaded(i)))
            indices.append(i);
    }
    QStringList columns;
    for (int i : std::as_const(indices))
        columns.append(quoted(entity.property(i).name));
    auto statement
        = m_database.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE pk = ?")
                                 .arg(columns.join(QLatin1Char(',')),
                                     wanted.isLarge ? payloadTable(entity) : quoted(entity.name)));
    QList<QVariant> values(indices.size());
    if (statement) {
        (*statement)->bindInt64(1, object->m_primaryKey);
        auto row = (*statement)->step();
        if (row && *row) {
            for (int c = 0; c < indices.size(); ++c)
                values[c] = readColumn(entity.property(indices.at(c)), **statement, c);
        } else if (!row) {
            qCWarning(lcStore, "Reading %s.%s failed: %s", qPrintable(entity.name),
                qPrintable(wanted.name), qPrintable(row.error().description()));
        }
        (*statement)->reset();
    }
    for (int c = 0; c < indices.size(); ++c) {
        object->storeSlot(indices.at(c), values.at(c));
        object->m_unloaded &= ~(quint64(1) << indices.at(c));
    }
    if (wanted.isReadAlone())
        scheduleLargeFieldRelease(object);
}

void ModelContext::scheduleLargeFieldRelease(const PersistentModel *object)
{
    const EntityDescription &entity = object->entity();
    bool holds = false;
    for (int i = 0; i < entity.properties.size() && !holds; ++i)
        holds = entity.property(i).isReadAlone() && object->isLoaded(i)
            && (object->m_present & (quint64(1) << i));
    if (!holds)
        return;
    d->holdingLarge.insert(object);
    if (d->largeReleaseScheduled)
        return;
    d->largeReleaseScheduled = true;
    QMetaObject::invokeMethod(this, &ModelContext::releaseLargeFields, Qt::QueuedConnection);
}

void ModelContext::releaseLargeFields()
{
    d->largeReleaseScheduled = false;
    const QSet<const PersistentModel *> objects = std::exchange(d->holdingLarge, {});
    for (const PersistentModel *object : objects) {
        // Only what the store holds can be read again; an unsaved value is
        // the only copy.
        if (object->m_state != PersistentModel::State::Stored || object->m_primaryKey <= 0)
            continue;
        const EntityDescription &entity = object->entity();
        for (int i = 0; i < entity.properties.size(); ++i) {
            if (!entity.property(i).isReadAlone() || !object->isLoaded(i)
                || !(object->m_present & (quint64(1) << i)))
                continue;
            const bool pending = std::any_of(object->m_originals.begin(), object->m_originals.end(),
                [i](const auto &o) { return o.index == i; });
            if (pending)
                continue;
            object->storeSlot(i, QVariant());
            object->m_unloaded |= quint64(1) << i;
        }
    }
}
