#include "DesktopEntryIndex.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QThread>

DesktopEntryIndex &DesktopEntryIndex::system()
{
    static XdgDesktopEntryIndex index;
    return index;
}

namespace {

QString lastDottedPart(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : id.mid(dot + 1);
}

// The position in `entries` of the entry a window belongs to, or -1.
qsizetype windowEntryPosition(const QList<DesktopEntry> &entries, const QString &wmClassName,
    const QString &wmClassInstance, const QString &executablePath)
{
    QStringList classes;
    for (const QString &name : { wmClassName, wmClassInstance }) {
        if (!name.isEmpty() && !classes.contains(name))
            classes.append(name);
    }
    // Most specific first: the class the entry declares, then its ID.
    for (const QString &name : std::as_const(classes)) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).startupWMClass == name)
                return i;
        }
    }
    for (const QString &name : std::as_const(classes)) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).id.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    for (const QString &name : std::as_const(classes)) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString last = lastDottedPart(entries.at(i).id);
            if (!last.isEmpty() && last.compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
    }
    if (!executablePath.isEmpty()) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries.at(i).executablePath() == executablePath)
                return i;
        }
    }
    return -1;
}

// The folder whose changes tell that `directory` came into being: itself
// when it exists, else its nearest existing parent.
QString watchableFolder(const QString &directory)
{
    QFileInfo info(directory);
    while (!info.isDir()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return {};
        info = QFileInfo(parent);
    }
    return info.absoluteFilePath();
}

} // namespace

std::optional<DesktopEntry> DesktopEntryIndex::entryForWindow(
    const QString &wmClassName, const QString &wmClassInstance, const QString &executablePath) const
{
    const QList<DesktopEntry> all = entries();
    const qsizetype position
        = windowEntryPosition(all, wmClassName, wmClassInstance, executablePath);
    if (position < 0)
        return std::nullopt;
    return all.at(position);
}

XdgDesktopEntryIndex::XdgDesktopEntryIndex(
    std::optional<QStringList> directories, std::optional<QStringList> localeKeys)
    : m_fixedDirectories(std::move(directories))
    , m_fixedLocaleKeys(std::move(localeKeys))
{
}

XdgDesktopEntryIndex::~XdgDesktopEntryIndex()
{
    delete m_watcher.data(); // gone already when the application object went first
}

void XdgDesktopEntryIndex::watch(const QStringList &folders) const
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!m_watcher) {
        // Without an application on this thread nothing would deliver the
        // watcher's news: read the folders on every look-up instead.
        if (!application || QThread::currentThread() != application->thread()) {
            m_stale = true;
            return;
        }
        // Owned by the application, so it never outlives the event loop's
        // objects; the index learns of that through the guarded pointer.
        m_watcher = new QFileSystemWatcher(application);
        QObject::connect(m_watcher, &QFileSystemWatcher::directoryChanged, m_watcher,
            [this] { m_stale = true; });
    }
    const QStringList current = m_watcher->directories();
    if (!current.isEmpty())
        m_watcher->removePaths(current);
    if (!folders.isEmpty())
        m_watcher->addPaths(folders);
}

void XdgDesktopEntryIndex::refreshIfNeeded() const
{
    const QStringList directories = m_fixedDirectories.value_or(xdgApplicationDirectories());
    if (m_loaded && !m_stale && m_watcher && directories == m_directories)
        return;

    const QStringList localeKeys = m_fixedLocaleKeys.value_or(desktopEntryLocaleKeys());
    m_loaded = true;
    m_stale = false; // a change from here on reads the folders again
    m_directories = directories;
    m_entries.clear();
    m_byId.clear();
    m_windowResolutions.clear();

    // Installing or removing a desktop file changes its folder, and package
    // managers and editors replace files rather than rewrite them: the
    // folders (subfolders included) are what is watched.
    QStringList folders;
    for (const QString &directory : directories) {
        const QString watched = watchableFolder(directory);
        if (!watched.isEmpty() && !folders.contains(watched))
            folders.append(watched);
        QDirIterator it(directory, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            folders.append(it.next());
    }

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
    watch(folders);
}

std::optional<DesktopEntry> XdgDesktopEntryIndex::entryForWindow(
    const QString &wmClassName, const QString &wmClassInstance, const QString &executablePath) const
{
    refreshIfNeeded();
    // Separated by a character no class name or path holds.
    const QString key = wmClassName + QChar(0) + wmClassInstance + QChar(0) + executablePath;
    qsizetype position = -1;
    if (const qsizetype *kept = m_windowResolutions.object(key)) {
        position = *kept;
    } else {
        position = windowEntryPosition(m_entries, wmClassName, wmClassInstance, executablePath);
        if (key.size() <= longestKeptResolutionKey)
            m_windowResolutions.insert(key, new qsizetype(position));
    }
    if (position < 0)
        return std::nullopt;
    return m_entries.at(position);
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
