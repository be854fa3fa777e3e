#pragma once

#include "ExcludedAppInfo.h"
#include "ExcludedAppsExcluding.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class UserDefaults;

// The applications whose copies are never recorded: the persisted set of
// their identifiers (the authority for isExcluded) and, for display, the
// same applications sorted by name. Main thread only.
//
// On first run the platform's password and key managers are excluded and
// written back at once, before the first clipboard poll.
class ExcludedAppsService : public QObject, public ExcludedAppsExcluding
{
    Q_OBJECT
    Q_PROPERTY(QList<ExcludedAppInfo> excludedApps READ excludedApps NOTIFY excludedAppsChanged)
    Q_PROPERTY(QSet<QString> bundleIdentifiers READ bundleIdentifiers WRITE setBundleIdentifiers
            NOTIFY bundleIdentifiersChanged)

public:
    using AppInfoProvider
        = std::function<std::optional<ExcludedAppInfo>(const QString &bundleIdentifier)>;

    // Reads (and on first run seeds) the stored list.
    ExcludedAppsService(
        UserDefaults &userDefaults, AppInfoProvider appInfoProvider, QObject *parent = nullptr);

    // The identifiers excluded when nothing has been stored yet.
    [[nodiscard]] static QStringList defaultBundleIds();
    // "excludedAppBundleIdentifiers": an array of strings, order meaningless.
    [[nodiscard]] static QString storageKey();

    [[nodiscard]] const QList<ExcludedAppInfo> &excludedApps() const { return m_excludedApps; }
    [[nodiscard]] const QSet<QString> &bundleIdentifiers() const { return m_bundleIdentifiers; }
    // Stores the set; observers hear of it only when it differs. Not written
    // to the preferences (callers write under storageKey and reload).
    void setBundleIdentifiers(const QSet<QString> &identifiers);
    [[nodiscard]] UserDefaults &userDefaults() const { return m_userDefaults; }

    [[nodiscard]] bool isExcluded(const QString &bundleIdentifier) const override;

    // Rebuilds both lists from the stored value.
    Q_INVOKABLE void reload();
    // Both notify even when nothing changes, write the set and reload.
    Q_INVOKABLE void addApp(const QString &bundleIdentifier);
    Q_INVOKABLE void removeApp(const QString &bundleIdentifier);

Q_SIGNALS:
    void excludedAppsChanged();
    void bundleIdentifiersChanged();

private:
    void setExcludedApps(QList<ExcludedAppInfo> apps);
    void writeBundleIdentifiers();

    QList<ExcludedAppInfo> m_excludedApps;
    QSet<QString> m_bundleIdentifiers;
    UserDefaults &m_userDefaults;
    AppInfoProvider m_appInfoProvider;
};
