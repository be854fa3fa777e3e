#pragma once

#include "AppInfoListModel.h"

#include <QPointer>

class ExcludedAppsService;

// The rows of the excluded-applications list: every excluded identifier,
// sorted by name. An identifier that no installed application resolves is
// still a row (its identifier as the name, no icon), so it can be removed.
class ExcludedAppsListModel : public AppInfoListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *service READ service WRITE setService NOTIFY serviceChanged)

public:
    explicit ExcludedAppsListModel(QObject *parent = nullptr);

    [[nodiscard]] QObject *service() const;
    void setService(QObject *service);

    // The service's resolved applications plus a row for each identifier it
    // could not resolve, sorted by name.
    [[nodiscard]] static QList<ExcludedAppInfo> rows(
        const QList<ExcludedAppInfo> &resolved, const QSet<QString> &identifiers);

Q_SIGNALS:
    void serviceChanged();

private:
    void refresh();

    QPointer<ExcludedAppsService> m_service;
};
