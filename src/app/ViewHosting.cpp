#include "ViewHosting.h"

#include "FilePreviewProvider.h"
#include "PrivateStorage.h"
#include "QmlModules.h"
#include "RemoteImageProvider.h"
#include "StoredImageProvider.h"
#include "SymbolImageProvider.h"
#include "Theme.h"
#include "WindowActivation.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QThreadPool>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include <xcb/xcb.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

VELMORA_LINK_QML_MODULE(Velmora_Core);
VELMORA_LINK_QML_MODULE(Velmora_Settings);
VELMORA_LINK_QML_MODULE(Velmora_Browser);
VELMORA_LINK_QML_MODULE(Velmora_Items);
VELMORA_LINK_QML_MODULE(Velmora_Windows);

namespace ViewHosting {

namespace {
constexpr char followsPaletteProperty[] = "_velmora_followsPaletteBackground";

// Whether the X server renders OpenGL directly on a device (DRI3 or DRI2);
// true where the windows are not X11 windows and the question does not arise.
bool displayRendersDirectly()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return true;
    bool direct = false;
    for (const char *name : { "DRI3", "DRI2" }) {
        const xcb_query_extension_cookie_t cookie
            = xcb_query_extension(connection, uint16_t(std::strlen(name)), name);
        if (xcb_query_extension_reply_t *reply
            = xcb_query_extension_reply(connection, cookie, nullptr)) {
            direct = direct || reply->present;
            std::free(reply);
        }
    }
    return direct;
}

// Whether Qt Quick's own QML types are known to the type system.
bool quickTypesRegistered()
{
    return qmlTypeId("QtQuick", 6, 0, "Item") >= 0;
}
} // namespace

bool registerQuickTypes(QQmlEngine &engine)
{
    if (quickTypesRegistered())
        return true;
    // Qt Quick registers its types when the module is first imported; a
    // resource address compiles at once, so they are known on return.
    QQmlComponent component(&engine);
    component.setData(QByteArrayLiteral("import QtQuick\nQtObject {}\n"),
        QUrl(QStringLiteral("qrc:/velmora/views/QuickTypes.qml")));
    if (!quickTypesRegistered()) {
        qWarning().noquote() << "Qt Quick's types could not be registered:"
                             << component.errorString();
        return false;
    }
    return true;
}

bool hasRenderNode(const QString &driFolder)
{
    return !QDir(driFolder)
                .entryList({ QStringLiteral("renderD*") }, QDir::System | QDir::Files)
                .isEmpty();
}

bool chooseGraphicsBackend(const QString &driFolder)
{
    if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")
        || !qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        return false;
    if (hasRenderNode(driFolder) && displayRendersDirectly())
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

QString keepQmlDiskCachePrivate(const QString &cacheRoot, const QString &folderName)
{
    if (!qEnvironmentVariableIsEmpty("QML_DISABLE_DISK_CACHE"))
        return {};
    bool wasOpen = false;
    const std::optional<QString> folder = makePrivateFolderBelow(
        cacheRoot, folderName + QStringLiteral("/qmlcache"), uint(::geteuid()), &wasOpen);
    if (!folder) {
        qWarning().noquote() << "No private folder for the QML cache under" << cacheRoot
                             << "; the cache is off";
        qputenv("QML_DISABLE_DISK_CACHE", "1");
        qunsetenv("QML_DISK_CACHE_PATH");
        return {};
    }
    if (wasOpen) {
        // Anyone could have put compiled code there.
        QDir cache(*folder);
        for (const QString &name : cache.entryList(QDir::Files | QDir::Hidden | QDir::System))
            cache.remove(name);
    }
    qputenv("QML_DISK_CACHE_PATH", QFile::encodeName(*folder));
    return *folder;
}

QQmlEngine &sharedEngine()
{
    static QPointer<QQmlEngine> engine;
    if (!engine) {
        // Released when the application object goes, after every window but
        // before the application stops delivering events: the engine's image
        // loading thread is ended through an event.
        engine = new QQmlEngine;
        qAddPostRoutine([] { delete engine.data(); });
        addVelmoraQmlImportPath(engine);
        // Before any window or item of the application exists.
        registerQuickTypes(*engine);
        // Symbols, remote link previews, stored thumbnails and app icons,
        // file previews and icons.
        installImageProviders(engine);
        installRemoteImageProvider(*engine);
        installItemImageProviders(engine);
        installFilePreviewProviders(engine);
    }
    return *engine;
}

QQuickItem *createView(QQmlEngine &engine, const QString &moduleUri, const QString &typeName,
    const QVariantMap &properties)
{
    QQmlComponent component(&engine);
    // A resource address: the engine compiles a component from a scheme it
    // reads synchronously at once, imports included. Under any other scheme
    // it finishes on a later turn of the event loop, and the nested loop
    // below would let events in while the launch routine is half done.
    component.setData(QStringLiteral("import %1\n%2 {}\n").arg(moduleUri, typeName).toUtf8(),
        QUrl(QStringLiteral("qrc:/velmora/views/%1.qml").arg(typeName)));
    if (component.isLoading()) {
        // Only a module outside the resources would load asynchronously.
        QEventLoop loop;
        QObject::connect(&component, &QQmlComponent::statusChanged, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!component.isReady()) {
        qWarning().noquote() << "Cannot load" << typeName << ":" << component.errorString();
        return nullptr;
    }
    QObject *object = component.beginCreate(engine.rootContext());
    if (object) {
        component.setInitialProperties(object, properties);
        component.completeCreate();
    }
    if (!object || component.isError()) {
        delete object;
        qWarning().noquote() << "Cannot build" << typeName << ":" << component.errorString();
        return nullptr;
    }
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        qWarning().noquote() << typeName << "is not an Item";
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

void releaseMemoryWhenGone(QWindow *window, QQmlEngine &engine)
{
    QObject::connect(window, &QObject::destroyed, &engine, [&engine] {
        // On a later turn, after the deletions the views queued as they went.
        QTimer::singleShot(0, &engine, [&engine] {
            engine.collectGarbage();
            engine.trimComponentCache();
#if defined(__GLIBC__)
            // Off the main thread: it walks the whole heap.
            QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
        });
    });
}

void followPaletteBackground(QQuickWindow *window)
{
    if (!window || window->property(followsPaletteProperty).toBool())
        return;
    // A window left transparent on purpose stays so where a compositor
    // blends it; without a compositor it would show black.
    if (window->color().alpha() < 255 && isCompositingManagerRunning())
        return;
    window->setProperty(followsPaletteProperty, true);
    Theme *theme = Theme::instance();
    window->setColor(theme->window());
    QObject::connect(
        theme, &Theme::changed, window, [window, theme] { window->setColor(theme->window()); });
}

AppLocaleHost *hostInWindow(
    QQuickWindow *window, QQmlEngine &engine, AppLocaleHost::ContentBuilder builder, HostArea area)
{
    followPaletteBackground(window);
    // The host is sized below, before it builds anything from QML.
    registerQuickTypes(engine);
    auto *host = new AppLocaleHost(window->contentItem());
    // The host retranslates this engine when the language changes.
    QQmlEngine::setContextForObject(host, engine.rootContext());
    const auto place = [host, window, area] {
        const QRect rect = area ? area(window->size()) : QRect(QPoint(), window->size());
        host->setPosition(rect.topLeft());
        host->setSize(rect.size());
    };
    place();
    QObject::connect(window, &QWindow::widthChanged, host, place);
    QObject::connect(window, &QWindow::heightChanged, host, place);
    host->setContentBuilder(std::move(builder));
    return host;
}

} // namespace ViewHosting
