#include "ExcludedAppsService.h"

#include "UserDefaults.h"

#include <QJsonArray>
#include <QJsonValue>

ExcludedAppsService::ExcludedAppsService(
    UserDefaults &userDefaults, AppInfoProvider appInfoProvider, QObject *parent)
    : QObject(parent)
    , m_userDefaults(userDefaults)
    , m_appInfoProvider(std::move(appInfoProvider))
{
    reload();
}

QStringList ExcludedAppsService::defaultBundleIds()
{
    // The desktop's password and key managers: what they copy is a secret.
    return { QStringLiteral("org.gnome.seahorse.Application"),
        QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("org.kde.kwalletmanager5") };
}

QString ExcludedAppsService::storageKey()
{
    return QStringLiteral("excludedAppBundleIdentifiers");
}

void ExcludedAppsService::setBundleIdentifiers(const QSet<QString> &identifiers)
{
    if (identifiers == m_bundleIdentifiers)
        return;
    m_bundleIdentifiers = identifiers;
    Q_EMIT bundleIdentifiersChanged();
}

void ExcludedAppsService::setExcludedApps(QList<ExcludedAppInfo> apps)
{
    // Equal means the same identifiers in the same order; new names or icons
    // are kept but do not count as a change.
    const bool same = apps == m_excludedApps;
    m_excludedApps = std::move(apps);
    if (!same)
        Q_EMIT excludedAppsChanged();
}

bool ExcludedAppsService::isExcluded(const QString &bundleIdentifier) const
{
    return m_bundleIdentifiers.contains(bundleIdentifier);
}

void ExcludedAppsService::writeBundleIdentifiers()
{
    QStringList list(m_bundleIdentifiers.cbegin(), m_bundleIdentifiers.cend());
    list.sort(); // the order means nothing; sorted keeps the file stable
    m_userDefaults.setStringList(storageKey(), list);
}

void ExcludedAppsService::reload()
{
    const QJsonValue stored = m_userDefaults.object(storageKey());
    if (stored.isArray()) {
        // A stray element of another type does not cost the user their list:
        // the strings count, and the stored value is left as it is.
        QSet<QString> identifiers;
        for (const QJsonValue &element : stored.toArray()) {
            if (element.isString())
                identifiers.insert(element.toString());
        }
        setBundleIdentifiers(identifiers);
    } else {
        // First run (or a value that is no list at all): seed and save.
        const QStringList defaults = defaultBundleIds();
        setBundleIdentifiers(QSet<QString>(defaults.cbegin(), defaults.cend()));
        writeBundleIdentifiers();
    }

    QList<ExcludedAppInfo> apps;
    for (const QString &identifier : std::as_const(m_bundleIdentifiers)) {
        if (std::optional<ExcludedAppInfo> info = m_appInfoProvider(identifier))
            apps.append(std::move(*info));
    }
    sortExcludedAppInfosByName(apps);
    setExcludedApps(std::move(apps));
}

void ExcludedAppsService::addApp(const QString &bundleIdentifier)
{
    m_bundleIdentifiers.insert(bundleIdentifier);
    Q_EMIT bundleIdentifiersChanged();
    writeBundleIdentifiers();
    reload();
}

void ExcludedAppsService::removeApp(const QString &bundleIdentifier)
{
    m_bundleIdentifiers.remove(bundleIdentifier);
    Q_EMIT bundleIdentifiersChanged();
    writeBundleIdentifiers();
    reload();
}
