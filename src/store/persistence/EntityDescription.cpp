#include "EntityDescription.h"

int EntityDescription::indexOf(const QString &propertyName) const
{
    for (int i = 0; i < properties.size(); ++i) {
        if (properties.at(i).name == propertyName)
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
