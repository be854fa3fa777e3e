/*
 * Serves a flat list of applications to QML from two parallel lists, the applications and their
 * icon addresses, matched by row. setApps() replaces both inside one model reset and registers
 * each icon with RemoteImageProvider. Each address held there is released when the rows are
 * replaced or the model is destroyed.
 */
#include "AppInfoListModel.h"

#include "RemoteImageProvider.h"

#include <QQmlEngine>

AppInfoListModel::AppInfoListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

AppInfoListModel::~AppInfoListModel()
{
    releaseIcons();
}

void AppInfoListModel::componentComplete()
{
    // Installed once QML has finished creating the object, when its engine can be looked up;
    // without an engine the step is skipped.
    if (QQmlEngine *engine = qmlEngine(this))
        installRemoteImageProvider(*engine);
}

int AppInfoListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_apps.size());
}

QVariant AppInfoListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_apps.size())
        return {};
    const ExcludedAppInfo &app = m_apps.at(index.row());
    switch (role) {
    case BundleIdentifierRole:
        return app.bundleIdentifier;
    case Qt::DisplayRole:
    case AppNameRole:
        return app.appName;
    case IconSourceRole:
        return m_iconSources.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> AppInfoListModel::roleNames() const
{
    // The base class's names are not merged in, so QML reaches the name as "appName" although
    // data() also answers Qt::DisplayRole.
    return { { BundleIdentifierRole, "bundleIdentifier" }, { AppNameRole, "appName" },
        { IconSourceRole, "iconSource" } };
}

QString AppInfoListModel::bundleIdentifierAt(int row) const
{
    return row >= 0 && row < m_apps.size() ? m_apps.at(row).bundleIdentifier : QString();
}

int AppInfoListModel::indexOf(const QString &bundleIdentifier) const
{
    for (int row = 0; row < m_apps.size(); ++row) {
        if (m_apps.at(row).bundleIdentifier == bundleIdentifier)
            return row;
    }
    return -1;
}

void AppInfoListModel::setApps(QList<ExcludedAppInfo> apps)
{
    // Taken before the move below, because count() reads m_apps.
    const int oldCount = count();
    beginResetModel();
    // Must run before the loop: it empties m_iconSources, which is then refilled from row 0. Run
    // later, it would release the new icons.
    releaseIcons();
    m_apps = std::move(apps);
    m_iconSources.reserve(m_apps.size());
    // An application without an icon still appends an empty address; skipping it would shift the
    // icons of all later rows.
    for (const ExcludedAppInfo &app : std::as_const(m_apps)) {
        // The icon is part of the address, so a redrawn icon gets a new one.
        m_iconSources.append(app.hasIcon()
                ? RemoteImageProvider::hold(QUrl(QStringLiteral("appicon:%1?%2")
                                                     .arg(app.bundleIdentifier)
                                                     .arg(app.icon.cacheKey())),
                    app.icon)
                : QUrl());
    }
    endResetModel();
    // Replacing five rows with five others resets the model but leaves the count signal silent.
    if (count() != oldCount)
        Q_EMIT countChanged();
}

void AppInfoListModel::releaseIcons()
{
    for (const QUrl &source : std::as_const(m_iconSources)) {
        if (!source.isEmpty())
            RemoteImageProvider::release(source);
    }
    m_iconSources.clear();
}
