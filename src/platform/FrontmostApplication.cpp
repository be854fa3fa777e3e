/*
 * Chooses one focus query for the process and turns the facts a query gathers about a window into
 * an application's identity. The choice is made on the first call to system() and kept, so later
 * changes to the session are not noticed. Resolution works on its two arguments and the program's
 * own bundle information: it returns at the first desktop entry that fits and otherwise falls back
 * to the raw window facts.
 */
#include "FrontmostApplication.h"

#include "BundleInfo.h"
#include "DesktopEntryIndex.h"
#include "Pasteboard.h"
#include "WaylandFrontmostApplication.h"
#include "WaylandPasteboard.h"
#include "X11FrontmostApplication.h"

#include <QFileInfo>

FrontmostApplication &FrontmostApplication::system()
{
    // Where the clipboard is the compositor's, so is the question of which
    // application copied: XWayland sees only X11 windows. Where it is
    // XWayland's (GNOME), the X11 side names XWayland windows alone.
    static FrontmostApplication *query = []() -> FrontmostApplication * {
        // The pointer form of dynamic_cast gives null for another pasteboard type, so control goes
        // on to the X11 query.
        if (dynamic_cast<WaylandPasteboard *>(&Pasteboard::general()))
            return new WaylandFrontmostApplication(DesktopEntryIndex::system());
        // A variable that is set but empty counts as no Wayland session.
        const bool xwayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
        return new X11FrontmostApplication(DesktopEntryIndex::system(), QByteArray(),
            xwayland ? X11FrontmostApplication::Display::xwayland
                     : X11FrontmostApplication::Display::x11Session);
    }();
    return *query;
}

namespace {

RunningApplicationInfo fromEntry(const DesktopEntry &entry)
{
    return { entry.id, entry.name, entry.filePath };
}

// "_KDE_NET_WM_DESKTOP_FILE" holds an ID, sometimes with ".desktop" or as a path.
QString desktopIdFromHint(QString hint)
{
    // The folder goes first, then the suffix: "/usr/share/applications/org.kde.kate.desktop"
    // becomes "org.kde.kate.desktop", then "org.kde.kate".
    if (hint.contains(QLatin1Char('/')))
        hint = QFileInfo(hint).fileName();
    if (hint.endsWith(QLatin1String(".desktop")))
        hint.chop(int(qstrlen(".desktop")));
    return hint;
}

} // namespace

RunningApplicationInfo resolveRunningApplication(
    const FrontmostWindowInfo &window, const DesktopEntryIndex &index)
{
    // This branch always returns, so our own window is never matched by its class, even when the
    // index has no entry for us.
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
        // A hint without an entry does not end the search: the next hint is tried, then the window
        // class.
        if (hint.isEmpty())
            continue;
        if (const std::optional<DesktopEntry> entry = index.entry(hint))
            return fromEntry(*entry);
    }

    if (const std::optional<DesktopEntry> entry
        = index.entryForWindow(window.wmClassName, window.wmClassInstance, window.executablePath))
        return fromEntry(*entry);

    // With neither a class name nor a program path, all three fields stay unset.
    RunningApplicationInfo info;
    if (!window.wmClassName.isEmpty()) {
        info.bundleIdentifier = window.wmClassName;
        info.localizedName = window.wmClassName;
    }
    if (!window.executablePath.isEmpty())
        info.bundlePath = window.executablePath;
    return info;
}
