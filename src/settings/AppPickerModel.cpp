/*
 * Builds the picker's rows from an inventory, a service of excluded identifiers and a search text.
 * A change to any of the three leads to refresh(), which filters the whole inventory again and
 * passes the result to the base class's setApps(). Loading and error state are not stored here but
 * read from the inventory on request, with its signals forwarded. Both services are held through
 * QPointer, so they are not owned and read as null once destroyed.
 */
#include "AppPickerModel.h"

#include "AppInventoryService.h"
#include "ExcludedAppsService.h"

#include <QSet>

AppPickerModel::AppPickerModel(QObject *parent)
    : AppInfoListModel(parent)
{
}

QObject *AppPickerModel::inventory() const
{
    return m_inventory;
}

void AppPickerModel::setInventory(QObject *inventory)
{
    // An object of another type casts to null and so acts like clearing the inventory.
    auto *service = qobject_cast<AppInventoryService *>(inventory);
    if (service == m_inventory)
        return;
    // Without this the previous inventory would go on triggering refreshes and forwarding its
    // signals.
    if (m_inventory)
        m_inventory->disconnect(this);
    m_inventory = service;
    if (m_inventory) {
        connect(m_inventory, &AppInventoryService::excludedAppInfosChanged, this,
            &AppPickerModel::refresh);
        connect(m_inventory, &AppInventoryService::isLoadingChanged, this,
            &AppPickerModel::isLoadingChanged);
        connect(m_inventory, &AppInventoryService::errorChanged, this,
            &AppPickerModel::hasErrorChanged);
    }
    // The rows are rebuilt before any signal goes out, so handlers already see the new list.
    // Loading and error state come from the inventory, so replacing it announces them too.
    refresh();
    Q_EMIT inventoryChanged();
    Q_EMIT isLoadingChanged();
    Q_EMIT hasErrorChanged();
}

QObject *AppPickerModel::excludedAppsService() const
{
    return m_excludedAppsService;
}

void AppPickerModel::setExcludedAppsService(QObject *service)
{
    auto *excluded = qobject_cast<ExcludedAppsService *>(service);
    if (excluded == m_excludedAppsService)
        return;
    if (m_excludedAppsService)
        m_excludedAppsService->disconnect(this);
    m_excludedAppsService = excluded;
    if (m_excludedAppsService)
        connect(m_excludedAppsService, &ExcludedAppsService::bundleIdentifiersChanged, this,
            &AppPickerModel::refresh);
    refresh();
    Q_EMIT excludedAppsServiceChanged();
}

void AppPickerModel::setSearchText(const QString &text)
{
    if (text == m_searchText)
        return;
    m_searchText = text;
    refresh();
    Q_EMIT searchTextChanged();
}

bool AppPickerModel::isLoading() const
{
    return m_inventory && m_inventory->isLoading();
}

bool AppPickerModel::hasError() const
{
    return m_inventory && !m_inventory->error().isEmpty();
}

void AppPickerModel::loadApps()
{
    if (m_inventory)
        m_inventory->loadApps();
}

void AppPickerModel::cancelLoad()
{
    if (m_inventory)
        m_inventory->cancelLoad();
}

QList<ExcludedAppInfo> AppPickerModel::filteredApps(const QList<ExcludedAppInfo> &installed,
    const QList<ExcludedAppInfo> &excluded, const QString &searchText)
{
    // A set keeps the test for each installed application a single lookup instead of a scan of the
    // excluded list.
    QSet<QString> excludedIds;
    for (const ExcludedAppInfo &app : excluded)
        excludedIds.insert(app.bundleIdentifier);
    QList<ExcludedAppInfo> result;
    for (const ExcludedAppInfo &app : installed) {
        if (excludedIds.contains(app.bundleIdentifier))
            continue;
        // Either field is enough: "edit" keeps an application named "Text Editor", while "edit "
        // with a trailing space does not match that name.
        if (!searchText.isEmpty() && !app.appName.contains(searchText, Qt::CaseInsensitive)
            && !app.bundleIdentifier.contains(searchText, Qt::CaseInsensitive))
            continue;
        result.append(app);
    }
    return result;
}

void AppPickerModel::refresh()
{
    QList<ExcludedAppInfo> excluded;
    // With no service set the list stays empty, and no application is held back as excluded.
    if (m_excludedAppsService) {
        // Every excluded identifier counts, also one the service could not
        // resolve to a name.
        for (const QString &identifier : m_excludedAppsService->bundleIdentifiers())
            excluded.append({ identifier, identifier, QImage() });
    }
    // Without an inventory the model is emptied rather than keeping the old rows.
    setApps(m_inventory ? filteredApps(m_inventory->excludedAppInfos(), excluded, m_searchText)
                        : QList<ExcludedAppInfo>());
}
