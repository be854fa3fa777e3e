#include "SettingsViewModel.h"

#include "QmlModules.h"

// Whoever builds the view model hosts the settings views.
VELMORA_LINK_QML_MODULE(Velmora_Settings);

SettingsViewModel::SettingsViewModel(ExcludedAppsService &excludedAppsService,
    ModelContainer &modelContainer, DeleteItemsAndAssets performDeleteItemsAndAssets, QObject *parent)
    : QObject(parent)
    , m_excludedAppsService(excludedAppsService)
    , m_modelContainer(modelContainer)
    , m_performDeleteItemsAndAssets(std::move(performDeleteItemsAndAssets))
{
}
