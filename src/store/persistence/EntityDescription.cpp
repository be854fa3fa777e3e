/*
 * Builds an entity's property list and finds properties, derived columns and entities by exact
 * name, scanning in order so that the first match wins.
 */
#include "EntityDescription.h"

PropertyDescription &EntityDescription::addProperty(const char *name,
    PropertyDescription::Type type, bool isOptional, bool isUnique, Loading loading)
{
    PropertyDescription p;
    p.name = QLatin1String(name);
    p.type = type;
    p.isOptional = isOptional;
    p.isUnique = isUnique;
    // Large sets loadsLazily and isLarge, Long sets loadsLazily and loadsAlone, and Eager leaves
    // all three false.
    p.loadsLazily = loading != Loading::Eager;
    p.isLarge = loading == Loading::Large;
    p.loadsAlone = loading == Loading::Long;
    properties.append(p);
    // The reference points into the list: finish with it before the next addProperty(), whose
    // append may move the elements.
    return properties.last();
}

int EntityDescription::indexOf(const QString &propertyName) const
{
    for (int i = 0; i < properties.size(); ++i) {
        if (properties.at(i).name == propertyName)
            return i;
    }
    return -1;
}

int EntityDescription::indexOfDerived(const QString &columnName) const
{
    for (int i = 0; i < derivedColumns.size(); ++i) {
        if (derivedColumns.at(i).name == columnName)
            return i;
    }
    return -1;
}

const EntityDescription *Schema::entity(const QString &name) const
{
    for (const EntityDescription *e : entities) {
        if (e->name == name)
            return e;
    }
    return nullptr;
}
