#pragma once

#include "ClipboardDeletionResult.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class ClipboardItemEntity;
class ExcludedAppsService;
class ModelContainer;
class ModelContext;

// The settings pages' view model: the operations that span several services.
// Built once by the application delegate and kept for the run; the settings
// coordinator only hands it to each new settings view tree.
class SettingsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the application delegate")

public:
    using DeleteItemsAndAssets = std::function<ClipboardDeletionResult(
        const QList<ClipboardItemEntity *> &items, ModelContext &context)>;

    SettingsViewModel(ExcludedAppsService &excludedAppsService, ModelContainer &modelContainer,
        DeleteItemsAndAssets performDeleteItemsAndAssets, QObject *parent = nullptr);

    [[nodiscard]] ExcludedAppsService &excludedAppsService() const { return m_excludedAppsService; }
    [[nodiscard]] ModelContainer &modelContainer() const { return m_modelContainer; }
    [[nodiscard]] const DeleteItemsAndAssets &performDeleteItemsAndAssets() const
    {
        return m_performDeleteItemsAndAssets;
    }

private:
    ExcludedAppsService &m_excludedAppsService;
    ModelContainer &m_modelContainer;
    DeleteItemsAndAssets m_performDeleteItemsAndAssets;
};
