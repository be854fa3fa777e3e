#pragma once

#include "ExcludedAppInfo.h"

#include <QAbstractListModel>
#include <QList>
#include <QQmlParserStatus>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Rows of applications for the settings views: identifier, name (shown
// verbatim) and the address of the icon, empty when there is none. The
// icons are already drawn; they are served by the engine's "remote" image
// provider while the rows hold them.
class AppInfoListModel : public QAbstractListModel, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { BundleIdentifierRole = Qt::UserRole + 1, AppNameRole, IconSourceRole };

    explicit AppInfoListModel(QObject *parent = nullptr);
    ~AppInfoListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return int(m_apps.size()); }
    [[nodiscard]] const QList<ExcludedAppInfo> &apps() const { return m_apps; }
    Q_INVOKABLE [[nodiscard]] QString bundleIdentifierAt(int row) const;
    Q_INVOKABLE [[nodiscard]] int indexOf(const QString &bundleIdentifier) const;

    void classBegin() override { }
    void componentComplete() override;

Q_SIGNALS:
    void countChanged();

protected:
    void setApps(QList<ExcludedAppInfo> apps);

private:
    void releaseIcons();

    QList<ExcludedAppInfo> m_apps;
    QList<QUrl> m_iconSources;
};
