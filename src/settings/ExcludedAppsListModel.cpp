/*
 * Keeps the list of excluded applications in step with the service. Either of two service signals
 * runs refresh(), which merges the resolved applications with the bare identifiers through rows().
 * The result is compared with the current rows and reaches the base class only if something
 * differs.
 */
#include "ExcludedAppsListModel.h"

#include "ExcludedAppsService.h"

ExcludedAppsListModel::ExcludedAppsListModel(QObject *parent)
    : AppInfoListModel(parent)
{
}

QObject *ExcludedAppsListModel::service() const
{
    return m_service;
}

void ExcludedAppsListModel::setService(QObject *service)
{
    auto *excluded = qobject_cast<ExcludedAppsService *>(service);
    if (excluded == m_service)
        return;
    if (m_service)
        m_service->disconnect(this);
    m_service = excluded;
    if (m_service) {
        connect(m_service, &ExcludedAppsService::excludedAppsChanged, this,
            &ExcludedAppsListModel::refresh);
        connect(m_service, &ExcludedAppsService::bundleIdentifiersChanged, this,
            &ExcludedAppsListModel::refresh);
    }
    refresh();
    Q_EMIT serviceChanged();
}

QList<ExcludedAppInfo> ExcludedAppsListModel::rows(
    const QList<ExcludedAppInfo> &resolved, const QSet<QString> &identifiers)
{
    QList<ExcludedAppInfo> rows;
    QSet<QString> listed;
    for (const ExcludedAppInfo &app : resolved) {
        // Drops resolved entries that are no longer excluded, and repeats of one already listed.
        // With A, A and B resolved and A and C excluded, this loop yields A and the next one adds
        // C.
        if (identifiers.contains(app.bundleIdentifier) && !listed.contains(app.bundleIdentifier)) {
            rows.append(app);
            listed.insert(app.bundleIdentifier);
        }
    }
    for (const QString &identifier : identifiers) {
        if (!listed.contains(identifier))
            rows.append({ identifier, identifier, QImage() });
    }
    // Sorted after both loops, because a QSet has no fixed order and its rows were appended last.
    sortExcludedAppInfosByName(rows);
    return rows;
}

void ExcludedAppsListModel::refresh()
{
    const QList<ExcludedAppInfo> next = m_service
        ? rows(m_service->excludedApps(), m_service->bundleIdentifiers())
        : QList<ExcludedAppInfo>();
    // Same identifiers, same names and same icons: nothing to redraw.
    bool same = next.size() == apps().size();
    // The size test comes first, so the index is valid in both lists; the loop ends at the first
    // difference.
    for (qsizetype i = 0; same && i < next.size(); ++i) {
        const ExcludedAppInfo &a = next.at(i);
        const ExcludedAppInfo &b = apps().at(i);
        same = a.bundleIdentifier == b.bundleIdentifier && a.appName == b.appName
            && a.icon.cacheKey() == b.icon.cacheKey();
    }
    // A reset makes views rebuild their rows, so a second signal for the same change costs only
    // the comparison.
    if (!same)
        setApps(next);
}
