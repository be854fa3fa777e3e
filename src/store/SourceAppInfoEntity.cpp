/*
 * Describes an application record to the persistence layer and gives typed access to its fields.
 * The values live in the PersistentModel base, addressed by the Field enum, and the accessors
 * convert between QVariant and the C++ types. The link to the entries is held on their side:
 * items() asks the context for them, and setItems() rewrites each entry's sourceAppInfo.
 */
#include "SourceAppInfoEntity.h"

#include "ClipboardItemEntity.h"
#include "persistence/EntityDescription.h"
#include "persistence/ModelContext.h"

struct SourceAppInfoEntityFactory
{
    // A plain function pointer to this stands in for the private default constructor, which the
    // friend declaration opens to it.
    static PersistentModel *make() { return new SourceAppInfoEntity(); }
};

const EntityDescription &SourceAppInfoEntity::staticEntity()
{
    using T = PropertyDescription::Type;
    // Built once, on the first call. Properties are added in the order of the Field enum, whose
    // values the accessors use, so a change to one needs the same change in the other.
    static const EntityDescription entity = [] {
        EntityDescription e;
        e.name = QStringLiteral("SourceAppInfoEntity");
        using L = EntityDescription::Loading;
        e.addProperty("bundleIdentifier", T::String, false, true);
        e.addProperty("appName", T::String, true);
        e.addProperty("iconData", T::Data, true, false, L::Large);
        e.addProperty("lastUpdated", T::Date, false);
        e.addProperty("items", T::ToMany, false);
        // last() is the "items" property just added; another addProperty in between would put
        // these settings on the wrong one.
        e.properties.last().destinationEntity = QStringLiteral("ClipboardItemEntity");
        e.properties.last().inverseName = QStringLiteral("sourceAppInfo");
        e.properties.last().deleteRule = PropertyDescription::DeleteRule::Cascade;
        e.makeObject = &SourceAppInfoEntityFactory::make;
        return e;
    }();
    return entity;
}

SourceAppInfoEntity::SourceAppInfoEntity()
    : PersistentModel(staticEntity())
{
}

SourceAppInfoEntity::SourceAppInfoEntity(const QString &bundleIdentifier,
    const std::optional<QString> &appName, const std::optional<QByteArray> &iconData,
    const QDateTime &lastUpdated)
    : PersistentModel(staticEntity())
{
    setInitialValue(BundleIdentifierField, bundleIdentifier);
    // An absent name or icon is not set at all, so no empty value stands in for it.
    if (appName)
        setInitialValue(AppNameField, *appName);
    if (iconData)
        setInitialValue(IconDataField, *iconData);
    setInitialValue(LastUpdatedField, lastUpdated.toUTC());
}

SourceAppInfoEntity::~SourceAppInfoEntity() = default;

QString SourceAppInfoEntity::bundleIdentifier() const
{
    return value(BundleIdentifierField).toString();
}
void SourceAppInfoEntity::setBundleIdentifier(const QString &v)
{
    setValue(BundleIdentifierField, v);
}

std::optional<QString> SourceAppInfoEntity::appName() const
{
    const QVariant v = value(AppNameField);
    // An invalid QVariant means no name; a stored empty string is valid and comes back as a
    // present, empty name.
    return v.isValid() ? std::optional<QString>(v.toString()) : std::nullopt;
}

void SourceAppInfoEntity::setAppName(const std::optional<QString> &v)
{
    setValue(AppNameField, v ? QVariant(*v) : QVariant());
}

std::optional<QByteArray> SourceAppInfoEntity::iconData() const
{
    const QVariant v = value(IconDataField);
    return v.isValid() ? std::optional<QByteArray>(v.toByteArray()) : std::nullopt;
}

void SourceAppInfoEntity::setIconData(const std::optional<QByteArray> &v)
{
    setValue(IconDataField, v ? QVariant(*v) : QVariant());
}

QDateTime SourceAppInfoEntity::lastUpdated() const
{
    return value(LastUpdatedField).toDateTime();
}
void SourceAppInfoEntity::setLastUpdated(const QDateTime &v)
{
    setValue(LastUpdatedField, v);
}

QList<ClipboardItemEntity *> SourceAppInfoEntity::items() const
{
    QList<ClipboardItemEntity *> result;
    ModelContext *context = modelContext();
    if (!context)
        return result;
    const auto related
        = context->relatedObjects(const_cast<SourceAppInfoEntity *>(this), ItemsField);
    // The cast relies on "items" having ClipboardItemEntity as its destination entity.
    for (PersistentModel *object : related)
        result.append(static_cast<ClipboardItemEntity *>(object));
    return result;
}

void SourceAppInfoEntity::setItems(const QList<ClipboardItemEntity *> &newItems)
{
    // Taken as a list before any entry is changed. With A and B current and B and C given, A is
    // detached, then B and C are pointed here. Without a context the list is empty, so nothing is
    // detached.
    const QList<ClipboardItemEntity *> current = items();
    for (ClipboardItemEntity *item : current) {
        if (!newItems.contains(item))
            item->setSourceAppInfo(nullptr);
    }
    for (ClipboardItemEntity *item : newItems)
        item->setSourceAppInfo(this);
}
