#include "DesktopEntryIndex.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>

DesktopEntryIndex &DesktopEntryIndex::system()
{
    static XdgDesktopEntryIndex index;
    return index;
}

XdgDesktopEntryIndex::XdgDesktopEntryIndex(
    std::optional<QStringList> directories, std::optional<QStringList> localeKeys)
    : m_fixedDirectories(std::move(directories))
    , m_fixedLocaleKeys(std::move(localeKeys))
{
}

QHash<QString, QDateTime> XdgDesktopEntryIndex::folderStamps(const QStringList &directories) const
{
    // Installing or removing a desktop file changes its folder's time, and
    // package managers and editors replace files rather than rewrite them.
    QHash<QString, QDateTime> stamps;
    for (const QString &directory : directories) {
        stamps.insert(directory, QFileInfo(directory).lastModified());
        QDirIterator it(directory, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString sub = it.next();
            stamps.insert(sub, it.fileInfo().lastModified());
        }
    }
    return stamps;
}

void XdgDesktopEntryIndex::refreshIfNeeded() const
{
    const QStringList directories = m_fixedDirectories.value_or(xdgApplicationDirectories());
    QHash<QString, QDateTime> stamps = folderStamps(directories);
    if (m_loaded && directories == m_directories && stamps == m_stamps)
        return;

    const QStringList localeKeys = m_fixedLocaleKeys.value_or(desktopEntryLocaleKeys());
    m_loaded = true;
    m_directories = directories;
    m_stamps = std::move(stamps);
    m_entries.clear();
    m_byId.clear();

    // The first file with an ID decides, even a hidden one or one that is not
    // an application: it masks the same ID in later folders.
    QSet<QString> seen;
    for (const QString &directory : directories) {
        QStringList relativePaths;
        const QDir base(directory);
        QDirIterator it(directory, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.endsWith(QLatin1String(".desktop")))
                relativePaths.append(base.relativeFilePath(path));
        }
        relativePaths.sort();
        for (const QString &relative : relativePaths) {
            QString id = relative.chopped(int(qstrlen(".desktop")));
            id.replace(QLatin1Char('/'), QLatin1Char('-'));
            if (id.isEmpty() || seen.contains(id))
                continue;
            const std::optional<DesktopEntry> entry
                = readDesktopEntry(base.filePath(relative), id, localeKeys);
            if (!entry)
                continue; // unreadable: as if it were not there
            seen.insert(id);
            if (entry->hidden || !entry->isApplication())
                continue;
            m_byId.insert(id, m_entries.size());
            m_entries.append(*entry);
        }
    }
}

std::optional<DesktopEntry> XdgDesktopEntryIndex::entry(const QString &id) const
{
    refreshIfNeeded();
    const auto it = m_byId.constFind(id);
    if (it == m_byId.constEnd())
        return std::nullopt;
    return m_entries.at(*it);
}

QList<DesktopEntry> XdgDesktopEntryIndex::entries() const
{
    refreshIfNeeded();
    return m_entries;
}

QImage XdgDesktopEntryIndex::icon(const DesktopEntry &entry, QSize size) const
{
    return applicationIcon(entry, size);
}
