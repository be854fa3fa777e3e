#pragma once

#include "AppInfoListModel.h"

#include <QPointer>

class AppInventoryService;
class ExcludedAppsService;

// The picker's candidates: the installed applications that are not excluded
// yet, in the inventory's order, narrowed by the search text (a name or an
// identifier containing it, case-insensitively; the text is used as typed).
// Also loads the inventory and cancels a running load.
class AppPickerModel : public AppInfoListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *inventory READ inventory WRITE setInventory NOTIFY inventoryChanged)
    Q_PROPERTY(QObject *excludedAppsService READ excludedAppsService WRITE setExcludedAppsService
            NOTIFY excludedAppsServiceChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY hasErrorChanged)

public:
    explicit AppPickerModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *inventory() const;
    void setInventory(QObject *inventory);
    [[nodiscard]] QObject *excludedAppsService() const;
    void setExcludedAppsService(QObject *service);
    [[nodiscard]] QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    [[nodiscard]] bool isLoading() const;
    [[nodiscard]] bool hasError() const;

    Q_INVOKABLE void loadApps();
    Q_INVOKABLE void cancelLoad();

    [[nodiscard]] static QList<ExcludedAppInfo> filteredApps(
        const QList<ExcludedAppInfo> &installed, const QList<ExcludedAppInfo> &excluded,
        const QString &searchText);

Q_SIGNALS:
    void inventoryChanged();
    void excludedAppsServiceChanged();
    void searchTextChanged();
    void isLoadingChanged();
    void hasErrorChanged();

private:
    void refresh();

    QPointer<AppInventoryService> m_inventory;
    QPointer<ExcludedAppsService> m_excludedAppsService;
    QString m_searchText;
};
