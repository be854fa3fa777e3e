/*
 * Builds the application list in three stages: a pool thread scans the desktop files, the main
 * thread turns the entries into records with icons slice by slice, and a queued last step ends the
 * loading state. One shared Load carries a run's data through these stages. m_load points at the
 * newest run; a replaced run is only flagged as cancelled and winds down by itself without
 * publishing.
 */
#include "AppInventoryService.h"

#include "DesktopEntryIndex.h"
#include "MainQueue.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSet>
#include <QTimer>
#include <QtConcurrent>

namespace {
// Icons are drawn on the main thread (icon themes are not thread-safe), in
// slices short enough that the windows stay responsive.
constexpr qint64 kIconSliceMs = 8;
} // namespace

// The state of one run, kept alive by the callbacks that capture it even after m_load has moved
// on. The flag is atomic because the scan thread reads it while the main thread may set it; the
// other fields are used on the main thread alone.
struct AppInventoryService::Load
{
    std::atomic_bool cancelled { false };
    QList<DesktopEntry> entries;
    QList<ExcludedAppInfo> infos;
    qsizetype next = 0;
};

AppInventoryService::AppInventoryService(const DesktopEntryIndex &index, QObject *parent)
    : QObject(parent)
    , m_index(index)
{
}

AppInventoryService::AppInventoryService(QObject *parent)
    : AppInventoryService(DesktopEntryIndex::system(), parent)
{
}

AppInventoryService::~AppInventoryService()
{
    // Only asks the scan to stop and does not wait: the worker captures copies and the shared
    // Load, never the service.
    if (m_load)
        m_load->cancelled = true;
}

QStringList AppInventoryService::applicationDirectories() const
{
    // An empty answer is not remembered, so the next call asks again.
    if (m_applicationDirectories.isEmpty())
        m_applicationDirectories = xdgApplicationDirectories();
    return m_applicationDirectories;
}

QList<DesktopEntry> AppInventoryService::scanApplications(const QStringList &directories,
    const QStringList &localeKeys, const std::atomic_bool *cancelled)
{
    QList<DesktopEntry> found;
    QSet<QString> seen;
    for (const QString &directory : directories) {
        const QDir dir(directory);
        const QStringList names
            = dir.entryList({ QStringLiteral("*.desktop") }, QDir::Files, QDir::Name);
        for (const QString &fileName : names) {
            if (cancelled && cancelled->load())
                return found;
            if (!fileName.endsWith(QLatin1String(".desktop"))) // the name filter ignores case
                continue;
            const QString id = fileName.chopped(int(qstrlen(".desktop")));
            if (id.isEmpty() || seen.contains(id))
                continue;
            const std::optional<DesktopEntry> entry
                = readDesktopEntry(dir.filePath(fileName), id, localeKeys);
            // A file that gives no entry does not claim its ID, so a file of the same name in a
            // later folder can still supply the application.
            if (!entry)
                continue;
            // The first entry with an ID speaks for it, even when it hides it.
            seen.insert(id);
            if (entry->isApplication() && !entry->hidden && !entry->noDisplay)
                found.append(*entry);
        }
    }
    return found;
}

QString AppInventoryService::displayName(const DesktopEntry &entry)
{
    if (entry.name)
        return *entry.name;
    QString name = QFileInfo(entry.filePath).fileName();
    if (name.endsWith(QLatin1String(".desktop")))
        name.chop(int(qstrlen(".desktop")));
    return name;
}

ExcludedAppInfo AppInventoryService::appInfo(
    const QString &bundleIdentifier, QSize iconSize, const DesktopEntryIndex &index)
{
    const std::optional<DesktopEntry> entry = index.entry(bundleIdentifier);
    if (!entry)
        return { bundleIdentifier, bundleIdentifier, QImage() };
    return { bundleIdentifier, displayName(*entry), index.icon(*entry, iconSize) };
}

void AppInventoryService::loadApps()
{
    setIsLoading(true);
    setError(QString());
    if (m_load)
        m_load->cancelled = true;
    auto load = std::make_shared<Load>();
    m_load = load;

    const QStringList directories = applicationDirectories();
    const QStringList localeKeys = desktopEntryLocaleKeys();
    auto *watcher = new QFutureWatcher<QList<DesktopEntry>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, load] {
        // A cancelled scan also arrives here, with a partial list; drawIcons must still run so
        // that finish can end the loading state.
        load->entries = watcher->result();
        watcher->deleteLater();
        drawIcons(load);
    });
    watcher->setFuture(QtConcurrent::run([directories, localeKeys, load] {
        return scanApplications(directories, localeKeys, &load->cancelled);
    }));
}

void AppInventoryService::cancelLoad()
{
    if (m_load)
        m_load->cancelled = true;
}

void AppInventoryService::drawIcons(const std::shared_ptr<Load> &load)
{
    QElapsedTimer slice;
    slice.start();
    while (load->next < load->entries.size()) {
        if (load->cancelled) {
            finish(load);
            return;
        }
        const DesktopEntry &entry = load->entries.at(load->next++);
        load->infos.append({ entry.id, displayName(entry), m_index.icon(entry, pickerIconSize) });
        // The time is checked after drawing, so each slice advances by at least one entry however
        // slow its icon is. At 3 ms an icon, the third one reaches 9 ms and yields; the next slice
        // resumes at `next`.
        if (slice.elapsed() >= kIconSliceMs && load->next < load->entries.size()) {
            QTimer::singleShot(0, this, [this, load] { drawIcons(load); });
            return;
        }
    }
    // Checked again because a run with no entries skips the loop and its check. An empty run that
    // was not cancelled publishes an empty list.
    if (!load->cancelled) {
        sortExcludedAppInfosByName(load->infos);
        setExcludedAppInfos(std::move(load->infos));
    }
    finish(load);
}

void AppInventoryService::finish(const std::shared_ptr<Load> &load)
{
    // The list is published first; the loading state drops on the next turn.
    MainQueue::async(this, [this, load] {
        if (m_load != load)
            return; // a newer load owns the state
        m_load.reset();
        setIsLoading(false);
    });
}

void AppInventoryService::setExcludedAppInfos(QList<ExcludedAppInfo> infos)
{
    // Compared before the move empties `infos`. Equality looks at identifiers and their order, so
    // changed names or icons are stored without a signal.
    const bool same = infos == m_excludedAppInfos;
    m_excludedAppInfos = std::move(infos);
    if (!same)
        Q_EMIT excludedAppInfosChanged();
}

void AppInventoryService::setIsLoading(bool loading)
{
    if (loading == m_isLoading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void AppInventoryService::setError(const QString &error)
{
    m_error = error;
    Q_EMIT errorChanged();
}
