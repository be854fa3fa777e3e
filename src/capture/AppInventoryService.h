#pragma once

#include "DesktopEntry.h"
#include "ExcludedAppInfo.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>

class DesktopEntryIndex;

// The applications installed on this machine, for the picker that adds one
// to the excluded list. A load lists the XDG "applications" folders (one
// level deep) off the main thread, draws the icons on the main thread a few
// at a time, and publishes the list sorted by name. Main thread only.
class AppInventoryService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QList<ExcludedAppInfo> excludedAppInfos READ excludedAppInfos NOTIFY
            excludedAppInfosChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr QSize pickerIconSize { 32, 32 };
    static constexpr QSize excludedListIconSize { 24, 24 };

    // `index` draws the icons and must outlive the service.
    explicit AppInventoryService(const DesktopEntryIndex &index, QObject *parent = nullptr);
    // Over the system index.
    explicit AppInventoryService(QObject *parent = nullptr);
    ~AppInventoryService() override;

    // The result of the last completed load, sorted by name.
    [[nodiscard]] const QList<ExcludedAppInfo> &excludedAppInfos() const
    {
        return m_excludedAppInfos;
    }
    // True from the start of a load until one event-loop turn after it ends.
    [[nodiscard]] bool isLoading() const { return m_isLoading; }
    // Empty: no error. Cleared at the start of each load; nothing sets it.
    [[nodiscard]] QString error() const { return m_error; }

    // Scans afresh and publishes. A load started while another runs replaces it.
    Q_INVOKABLE void loadApps();
    // Stops the running load (when its window goes away): the previous list
    // stays, and isLoading still returns to false.
    Q_INVOKABLE void cancelLoad();

    // The folders a load lists, in precedence order (taken once, on first load).
    [[nodiscard]] QStringList applicationDirectories() const;

    // The applications in `directories`: each folder's own ".desktop" files
    // (subfolders are not entered) of Type=Application that are neither
    // hidden nor marked NoDisplay. Each identifier is listed once, from the
    // first folder that has it; a hidden entry there masks later ones.
    // Unreadable folders and files are skipped. Safe on any thread; stops
    // early when `cancelled` becomes true.
    [[nodiscard]] static QList<DesktopEntry> scanApplications(const QStringList &directories,
        const QStringList &localeKeys, const std::atomic_bool *cancelled = nullptr);

    // The application with this identifier, or, when no entry has it, a
    // record that repeats the identifier as its name and has no icon.
    [[nodiscard]] static ExcludedAppInfo appInfo(
        const QString &bundleIdentifier, QSize iconSize, const DesktopEntryIndex &index);
    // The name shown for an entry: its Name, else its file name without the
    // trailing ".desktop".
    [[nodiscard]] static QString displayName(const DesktopEntry &entry);

Q_SIGNALS:
    void excludedAppInfosChanged();
    void isLoadingChanged();
    void errorChanged();

private:
    struct Load;
    void drawIcons(const std::shared_ptr<Load> &load);
    void finish(const std::shared_ptr<Load> &load);
    void setExcludedAppInfos(QList<ExcludedAppInfo> infos);
    void setIsLoading(bool loading);
    void setError(const QString &error);

    const DesktopEntryIndex &m_index;
    mutable QStringList m_applicationDirectories;
    QList<ExcludedAppInfo> m_excludedAppInfos;
    bool m_isLoading = false;
    QString m_error;
    std::shared_ptr<Load> m_load;
};
