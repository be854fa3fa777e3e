#pragma once

#include <QList>
#include <QString>
#include <QVersionNumber>
#include <functional>

class PersistentModel;

// One stored property of an entity, in declaration order. The order is the
// column order of the entity's table.
struct PropertyDescription
{
    enum class Type {
        Uuid, // QUuid
        String, // QString
        Data, // QByteArray
        Integer64, // qint64
        Boolean, // bool
        Date, // QDateTime (read back in UTC)
        ToOne, // a reference to one object of `destinationEntity`
        ToMany, // the inverse list of a to-one reference; not a column
    };
    enum class DeleteRule {
        Nullify, // deleting the owner leaves the related objects in place
        Cascade, // deleting the owner deletes the related objects too
    };

    QString name;
    Type type = Type::String;
    bool isOptional = false;
    bool isUnique = false;
    // Not read by a fetch; read from the store on first access. Fields that
    // lists of many records never show load lazily.
    bool loadsLazily = false;
    // Large byte fields: kept apart from the record so that reading many
    // records never pages through their bytes. Always lazy.
    bool isLarge = false;
    // A lazy field that can be very long (a copied text): read alone on
    // first access, never with the record's other lazy fields, and dropped
    // again like a large field's bytes. Its column stays in the record's
    // table, after the eagerly read ones.
    bool loadsAlone = false;
    // Written by the model together with another field it is made from (a
    // text's preview), before that field: its changes (and undoing them) are
    // not reported by the context on their own, the other field's change
    // tells about both.
    bool isCompanion = false;
    // Read alone and dropped again after use.
    [[nodiscard]] bool isReadAlone() const { return isLarge || loadsAlone; }
    QString destinationEntity; // ToOne, ToMany
    QString inverseName; // ToOne, ToMany
    DeleteRule deleteRule = DeleteRule::Nullify;

    [[nodiscard]] bool isColumn() const { return type != Type::ToMany; }
};

// A value the store keeps beside a record's fields and computes from them,
// so that a fetch can filter by it through an index (for example a digest of
// long content, which no index over the content itself could serve). It is
// not a property of the model: the context computes it when a record is
// saved with changes to a field it depends on, and a predicate can name it
// like a stored field. Its values are 64-bit integers or absent, or, for a
// text column, text (its UTF-8 bytes as a QByteArray, or a QString) or
// absent. A text column is kept for reading back, not for filtering: it has
// no index, and its values are not held in memory once they are saved.
struct DerivedColumn
{
    // The record's value of a property, by index (absent: invalid).
    using FieldReader = std::function<QVariant(int propertyIndex)>;
    enum class Type { Integer64, Text };

    QString name;
    Type type = Type::Integer64;
    QList<int> dependsOn; // indices of eagerly read properties
    std::function<QVariant(const FieldReader &field)> compute;
};

// The stored shape of one model type and how to make an object for a record
// read back from the store.
struct EntityDescription
{
    QString name; // also the table name
    QList<PropertyDescription> properties;
    // Columns after the properties' (the integer ones indexed). A store
    // written before one was declared gets it by a step of the layout that
    // added it (StoreLayout::Step::fill computes it for every record).
    QList<DerivedColumn> derivedColumns;
    // Indexes over several columns (property names, in order), after the
    // one-column indexes of times, references and derived integers; each is
    // named after the entity and its columns.
    QList<QStringList> compoundIndexes;
    // Indexes of only the records for which `where` (SQL over the columns)
    // holds, after the compound ones, named as those are. A query is served
    // by one only where its own condition states `where` as it stands.
    struct PartialIndex
    {
        QStringList columns;
        QString where;
    };
    QList<PartialIndex> partialIndexes;
    // An empty object (no creation values) to be filled from a stored record.
    std::function<PersistentModel *()> makeObject;

    // How a property is read back: with the record, on first access (Long:
    // alone, see PropertyDescription::loadsAlone), or on first access from
    // the side table of large byte fields.
    enum class Loading { Eager, Lazy, Long, Large };

    // Appends a property (declaration order is column order) and returns it,
    // so relationship details can be filled in.
    PropertyDescription &addProperty(const char *name, PropertyDescription::Type type,
        bool isOptional, bool isUnique = false, Loading loading = Loading::Eager);

    [[nodiscard]] int indexOf(const QString &propertyName) const;
    [[nodiscard]] int indexOfDerived(const QString &columnName) const;
    [[nodiscard]] const PropertyDescription &property(int index) const
    {
        return properties.at(index);
    }
};

// One released layout of a store: its tables word for word as the release
// that wrote it made them, and the way to it from the layout before. A
// released layout never changes; a new one is added after it.
struct StoreLayout
{
    // One step of the way from the layout before: a statement run as it
    // stands, or (with `entity`) the derived column `derivedColumn` of the
    // current entity `entity` computed for every record, or for those that
    // match the SQL condition `where`.
    struct Step
    {
        QString sql;
        QString entity;
        QString derivedColumn;
        QString where;

        static Step run(QString sql) { return Step { std::move(sql), {}, {}, {} }; }
        static Step fill(QString entity, QString derivedColumn, QString where = {})
        {
            return Step { {}, std::move(entity), std::move(derivedColumn), std::move(where) };
        }
    };

    QString version; // recorded in the store as "schemaVersion"
    QString statements; // the CREATE statements joined by ";\n", recorded as "schemaLayout"
    QList<Step> upgrade; // from the layout before (none for the first)
};

// The model types of a store and the version written into its file.
struct Schema
{
    QVersionNumber version;
    QList<const EntityDescription *> entities;
    // Every layout a store of this schema was ever written with, oldest
    // first; the last is the one the entities describe, and new stores get
    // it. A store recorded with any of them is brought to the last by the
    // steps of the ones after it, in one transaction. Without layouts, the
    // one layout is the entities' own (tests' small schemas).
    QList<StoreLayout> layouts;

    [[nodiscard]] const EntityDescription *entity(const QString &name) const;
};
