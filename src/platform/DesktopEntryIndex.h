#pragma once

#include "DesktopEntry.h"

#include <QCache>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

// The installed applications as the XDG desktop entries describe them: where
// an application with a given identifier is, what it is called and what its
// icon looks like. Main thread only.
class DesktopEntryIndex
{
public:
    virtual ~DesktopEntryIndex() = default;

    // The application entry with this desktop-file ID, the first one in XDG
    // precedence order. None when no folder has one, or the first one found
    // is hidden (deleted) or not an application.
    [[nodiscard]] virtual std::optional<DesktopEntry> entry(const QString &id) const = 0;
    // Every application entry, in precedence order, each ID once.
    [[nodiscard]] virtual QList<DesktopEntry> entries() const = 0;
    // The entry's icon drawn at exactly `size` pixels; null when there is none.
    [[nodiscard]] virtual QImage icon(const DesktopEntry &entry, QSize size) const = 0;

    // The entry a window belongs to by its class names (each entry's
    // StartupWMClass, then its whole ID, then the last dotted part of its ID,
    // ignoring case; WM_CLASS's class name before its instance name), else by
    // its program (each entry's Exec). None when nothing matches. Searches
    // entries() every time; an index may keep the answers instead.
    [[nodiscard]] virtual std::optional<DesktopEntry> entryForWindow(const QString &wmClassName,
        const QString &wmClassInstance, const QString &executablePath) const;

    // The index of this machine's XDG folders, created on first use.
    static DesktopEntryIndex &system();
};

// The index over the XDG "applications" folders (subfolders included, as the
// desktop-file ID rules allow). It is read on first use and kept in memory; a
// file-system watcher marks it stale when one of its folders changes, and it
// is read again on the next look-up, so a newly installed application is
// found without a restart. The window resolutions are kept until then too,
// the most recently used windowResolutionCapacity of them: a window system
// client may name its windows anything, and name them anew at will. A
// resolution whose names and program together are longer than
// longestKeptResolutionKey characters is worked out on every look-up and
// never kept. (Without a running application object there is no watcher,
// and the folders are read again on every look-up.)
class XdgDesktopEntryIndex : public DesktopEntryIndex
{
public:
    // `directories`: folders in precedence order, none for the XDG folders of
    // the environment; `localeKeys`: the localized names to prefer, none for
    // the system locale's.
    explicit XdgDesktopEntryIndex(std::optional<QStringList> directories = std::nullopt,
        std::optional<QStringList> localeKeys = std::nullopt);

    [[nodiscard]] std::optional<DesktopEntry> entry(const QString &id) const override;
    [[nodiscard]] QList<DesktopEntry> entries() const override;
    [[nodiscard]] QImage icon(const DesktopEntry &entry, QSize size) const override;
    [[nodiscard]] std::optional<DesktopEntry> entryForWindow(const QString &wmClassName,
        const QString &wmClassInstance, const QString &executablePath) const override;

    ~XdgDesktopEntryIndex() override;

    static constexpr qsizetype windowResolutionCapacity = 64;
    static constexpr qsizetype longestKeptResolutionKey = 1024;

private:
    void refreshIfNeeded() const;
    void watch(const QStringList &folders) const;

    std::optional<QStringList> m_fixedDirectories;
    std::optional<QStringList> m_fixedLocaleKeys;
    mutable bool m_loaded = false;
    mutable bool m_stale = true; // set by the watcher
    mutable QStringList m_directories;
    mutable QList<DesktopEntry> m_entries;
    mutable QHash<QString, qsizetype> m_byId;
    // (class name, instance name, program) -> index into m_entries, or -1;
    // least recently used out first.
    mutable QCache<QString, qsizetype> m_windowResolutions { windowResolutionCapacity };
    mutable QPointer<QFileSystemWatcher> m_watcher;
};
