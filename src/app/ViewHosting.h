#pragma once

#include "AppLocaleHost.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;
class QWindow;

// How the shell puts views into its windows: one QML engine for every window
// of the application, root views built from their QML modules with initial
// properties, and each window's tree wrapped in an AppLocaleHost.
namespace ViewHosting {

// Picks the scene graph backend before the first window is made. Without a
// graphics device that the display can render with directly (no render node
// under `driFolder`, or an X server without direct rendering: Xvfb, VNC, a
// remote display), OpenGL would run in a software driver that costs tens of
// megabytes of code and buffers and draws no faster than Qt Quick's own
// software renderer, which is chosen then. A backend named by the user
// (QT_QUICK_BACKEND, QSG_RHI_BACKEND) is left alone. Returns whether the
// software renderer was chosen.
bool chooseGraphicsBackend(const QString &driFolder = QStringLiteral("/dev/dri"));
// Whether `driFolder` holds a render node ("renderD128", ...).
[[nodiscard]] bool hasRenderNode(const QString &driFolder);

// Qt Quick keeps compiled QML in a disk cache and loads it back as code, so
// no one else may be able to write there. Before the first engine is made:
// points the cache at "<cacheRoot>/<folderName>/qmlcache", every folder of
// it private (0700) whatever the umask, and empties that folder when it was
// open to others. Where no such folder can be had (a link, a file or
// another user's folder in the way) the cache is switched off. A cache the
// user switched off (QML_DISABLE_DISK_CACHE) stays off. Returns the folder
// in use, empty when the cache is off.
QString keepQmlDiskCachePrivate(const QString &cacheRoot, const QString &folderName);

// Registers Qt Quick's own QML types (Item, the Accessible attached type,
// ...) through `engine`, if they are not registered yet; false, with a
// warning, when they cannot be. They must be registered before any Qt Quick
// item is made or changed while accessibility is active: Qt 6.4 looks up
// the Accessible attached type the first time an item changes, keeps that
// answer for the rest of the run, and with none every item of every window
// is exposed without a name or role, and lists without their entries.
bool registerQuickTypes(QQmlEngine &engine);

// The engine of every window, created on first use with Qt Quick's types
// registered and the application's modules and image providers; it lives
// as long as the application object. Make it before the first window.
[[nodiscard]] QQmlEngine &sharedEngine();

// Builds `typeName` of the QML module `moduleUri` with `properties` set
// before it completes. Null, with a warning, when it cannot be built. The
// caller owns the item.
[[nodiscard]] QQuickItem *createView(QQmlEngine &engine, const QString &moduleUri,
    const QString &typeName, const QVariantMap &properties = {});

// Once `window` is gone, its views with it: the engine's garbage is
// collected, components no window uses any more are dropped, and the
// allocator's free pages go back to the system. For the windows that live
// only while shown (expanded history, settings, guide).
void releaseMemoryWhenGone(QWindow *window, QQmlEngine &engine);

// Where a host sits in a window of a given size.
using HostArea = std::function<QRect(const QSize &windowSize)>;

// Gives the window the background colour of Velmora's palette, now and
// after every change of it, so that the window is never shown black or
// empty: before its first frame is drawn, the window system shows that
// colour. A window made transparent (the panel's rounded corners) keeps its
// transparency where a compositor blends it. hostInWindow() does this.
void followPaletteBackground(QQuickWindow *window);

// Puts an AppLocaleHost over `builder` (called again at every language
// change) into the window: over its whole content, or over `area`, kept
// there as the window is resized. Qt Quick's types are registered first.
AppLocaleHost *hostInWindow(QQuickWindow *window, QQmlEngine &engine,
    AppLocaleHost::ContentBuilder builder, HostArea area = {});

} // namespace ViewHosting
