#pragma once

#include "persistence/PersistentModel.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

struct EntityDescription;
class ClipboardItemEntity;

// An application history entries were copied from; at most one per bundle
// identifier. Deleting it deletes its entries (cascade). `iconData` is read
// from the store on first access. Every field write notifies, also when the
// value is equal.
class SourceAppInfoEntity : public PersistentModel
{
    Q_OBJECT
    Q_PROPERTY(QString bundleIdentifier READ bundleIdentifier WRITE setBundleIdentifier NOTIFY
            bundleIdentifierChanged)
    Q_PROPERTY(QVariant appName READ appNameVariant WRITE setAppNameVariant NOTIFY appNameChanged)
    Q_PROPERTY(
        QVariant iconData READ iconDataVariant WRITE setIconDataVariant NOTIFY iconDataChanged)
    Q_PROPERTY(
        QDateTime lastUpdated READ lastUpdated WRITE setLastUpdated NOTIFY lastUpdatedChanged)

public:
    enum Field {
        BundleIdentifierField,
        AppNameField,
        IconDataField,
        LastUpdatedField,
        ItemsField,
        FieldCount
    };

    SourceAppInfoEntity(const QString &bundleIdentifier, const std::optional<QString> &appName,
        const std::optional<QByteArray> &iconData, const QDateTime &lastUpdated);
    ~SourceAppInfoEntity() override;

    [[nodiscard]] static const EntityDescription &staticEntity();

    [[nodiscard]] QString bundleIdentifier() const;
    void setBundleIdentifier(const QString &value);
    [[nodiscard]] std::optional<QString> appName() const;
    void setAppName(const std::optional<QString> &value);
    [[nodiscard]] std::optional<QByteArray> iconData() const;
    void setIconData(const std::optional<QByteArray> &value);
    [[nodiscard]] QDateTime lastUpdated() const;
    void setLastUpdated(const QDateTime &value);

    // Every entry of this record's context whose `sourceAppInfo` is this
    // record (unsaved changes included), in store order. Entries not yet
    // inserted are not listed; an unmanaged record lists none.
    [[nodiscard]] QList<ClipboardItemEntity *> items() const;
    // Points each given entry at this record and detaches the entries that
    // are no longer listed.
    void setItems(const QList<ClipboardItemEntity *> &items);

    [[nodiscard]] QVariant appNameVariant() const { return value(AppNameField); }
    void setAppNameVariant(const QVariant &v) { setValue(AppNameField, v); }
    [[nodiscard]] QVariant iconDataVariant() const { return value(IconDataField); }
    void setIconDataVariant(const QVariant &v) { setValue(IconDataField, v); }

Q_SIGNALS:
    void bundleIdentifierChanged();
    void appNameChanged();
    void iconDataChanged();
    void lastUpdatedChanged();
    void itemsChanged();

private:
    friend class ClipboardItemEntity;
    friend struct SourceAppInfoEntityFactory;
    SourceAppInfoEntity(); // an empty object for a stored record
};
