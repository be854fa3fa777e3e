#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class BookmarkPolicy;
class ClipboardContentPolicy;
class HistoryRetentionPolicy;
class MonitoringPolicy;

// The settings objects the pages bind to, for one view tree: the shared
// capture, content, retention and bookmark policies, and the included-types
// switches over the capture policy's excluded types. The policies' own
// setters persist at once.
class SettingsPolicies : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *monitoringPolicy READ monitoringPolicy CONSTANT)
    Q_PROPERTY(QObject *contentPolicy READ contentPolicy CONSTANT)
    Q_PROPERTY(QObject *retentionPolicy READ retentionPolicy CONSTANT)
    Q_PROPERTY(QObject *bookmarkPolicy READ bookmarkPolicy CONSTANT)
    // Raw values of the types capture ignores, sorted.
    Q_PROPERTY(QStringList excludedTypes READ excludedTypes NOTIFY excludedTypesChanged)
    // "text", "link", "file", "image".
    Q_PROPERTY(QStringList itemTypes READ itemTypes CONSTANT)

public:
    explicit SettingsPolicies(QObject *parent = nullptr);

    [[nodiscard]] QObject *monitoringPolicy() const;
    [[nodiscard]] QObject *contentPolicy() const;
    [[nodiscard]] QObject *retentionPolicy() const;
    [[nodiscard]] QObject *bookmarkPolicy() const;
    [[nodiscard]] QStringList excludedTypes() const;
    [[nodiscard]] QStringList itemTypes() const;

    Q_INVOKABLE [[nodiscard]] bool isTypeIncluded(const QString &rawType) const;
    // Changes the set in place: the type leaves it (included) or joins it,
    // "excludedClipboardTypes" is written and observers are told, also when
    // the set was already that way. An unknown type does nothing.
    Q_INVOKABLE void setTypeIncluded(const QString &rawType, bool included);
    Q_INVOKABLE [[nodiscard]] QString itemTypeDisplayName(const QString &rawType) const;
    // The polling interval's label: fast, normal, slow, or the seconds.
    Q_INVOKABLE [[nodiscard]] QString pollingIntervalLabel(double interval) const;

Q_SIGNALS:
    void excludedTypesChanged();

private:
    QPointer<MonitoringPolicy> m_monitoringPolicy;
};
