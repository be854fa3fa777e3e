#include "FrontmostApplication.h"

#include "BundleInfo.h"
#include "DesktopEntryIndex.h"
#include "X11FrontmostApplication.h"

#include <QFileInfo>

FrontmostApplication &FrontmostApplication::system()
{
    static X11FrontmostApplication query(DesktopEntryIndex::system());
    return query;
}

namespace {

RunningApplicationInfo fromEntry(const DesktopEntry &entry)
{
    return { entry.id, entry.name, entry.filePath };
}

// "_KDE_NET_WM_DESKTOP_FILE" holds an ID, sometimes with ".desktop" or as a path.
QString desktopIdFromHint(QString hint)
{
    if (hint.contains(QLatin1Char('/')))
        hint = QFileInfo(hint).fileName();
    if (hint.endsWith(QLatin1String(".desktop")))
        hint.chop(int(qstrlen(".desktop")));
    return hint;
}

QString lastDottedPart(const QString &id)
{
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : id.mid(dot + 1);
}

std::optional<DesktopEntry> entryForWindowClass(
    const FrontmostWindowInfo &window, const QList<DesktopEntry> &entries)
{
    QStringList classes;
    for (const QString &name : { window.wmClassName, window.wmClassInstance }) {
        if (!name.isEmpty() && !classes.contains(name))
            classes.append(name);
    }
    if (classes.isEmpty())
        return std::nullopt;
    // Most specific first: the class the entry declares, then its ID.
    for (const QString &name : std::as_const(classes)) {
        for (const DesktopEntry &entry : entries) {
            if (entry.startupWMClass == name)
                return entry;
        }
    }
    for (const QString &name : std::as_const(classes)) {
        for (const DesktopEntry &entry : entries) {
            if (entry.id.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
    }
    for (const QString &name : std::as_const(classes)) {
        for (const DesktopEntry &entry : entries) {
            const QString last = lastDottedPart(entry.id);
            if (!last.isEmpty() && last.compare(name, Qt::CaseInsensitive) == 0)
                return entry;
        }
    }
    return std::nullopt;
}

std::optional<DesktopEntry> entryForExecutable(
    const QString &executable, const QList<DesktopEntry> &entries)
{
    if (executable.isEmpty())
        return std::nullopt;
    for (const DesktopEntry &entry : entries) {
        if (entry.executablePath() == executable)
            return entry;
    }
    return std::nullopt;
}

} // namespace

RunningApplicationInfo resolveRunningApplication(
    const FrontmostWindowInfo &window, const DesktopEntryIndex &index)
{
    if (window.ownProcess) {
        const std::optional<QString> id = BundleInfo::mainBundleIdentifier();
        const std::optional<DesktopEntry> entry = id ? index.entry(*id) : std::nullopt;
        RunningApplicationInfo info;
        info.bundleIdentifier = id;
        info.localizedName = entry && entry->name
            ? entry->name
            : BundleInfo::infoValue(QStringLiteral("CFBundleDisplayName"));
        if (entry)
            info.bundlePath = entry->filePath;
        return info;
    }

    for (const QString &hint :
        { window.gtkApplicationId, desktopIdFromHint(window.kdeDesktopFile) }) {
        if (hint.isEmpty())
            continue;
        if (const std::optional<DesktopEntry> entry = index.entry(hint))
            return fromEntry(*entry);
    }

    const QList<DesktopEntry> entries = index.entries();
    if (const std::optional<DesktopEntry> entry = entryForWindowClass(window, entries))
        return fromEntry(*entry);
    if (const std::optional<DesktopEntry> entry
        = entryForExecutable(window.executablePath, entries))
        return fromEntry(*entry);

    RunningApplicationInfo info;
    if (!window.wmClassName.isEmpty()) {
        info.bundleIdentifier = window.wmClassName;
        info.localizedName = window.wmClassName;
    }
    if (!window.executablePath.isEmpty())
        info.bundlePath = window.executablePath;
    return info;
}
