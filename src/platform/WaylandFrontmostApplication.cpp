/*
 * Names the application whose window has the focus in a Wayland session, from the window list the
 * compositor sends. Connection keeps a wl_display of its own, binds the wlroots toplevel list or
 * else KWin's window management, and its listeners fill two maps of windows. takeNews() moves
 * events from the socket into those maps; the notifier calls it when data arrives, and
 * activatedWindow() calls it before it looks. frontmostApplication() asks Qt first, then XWayland
 * where there is no wlroots manager, then the maps, and resolves what it found against the desktop
 * entry index. The maps have no lock, so queries belong on the thread that runs the notifier.
 */
#include "WaylandFrontmostApplication.h"

#include "BundleInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <cstring>
#include <map>

#include <poll.h>
#include <wayland-client.h>

#include "plasma-window-management-client-protocol.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

// A window of the wlroots list. Its events write only the pending fields, and "done" copies them
// over: a window reported as active keeps activated == false until its "done" arrives.
struct Toplevel
{
    // What the compositor said last, and what it has confirmed with "done".
    QString pendingAppId;
    bool pendingActivated = false;
    QString appId;
    bool activated = false;
};

// A window as KWin's window management lists it. Its news needs no "done":
// each event stands on its own.
struct PlasmaWindow
{
    // Empty until app_id_changed arrives; a window may still be used without it if its pid is
    // known.
    QString appId;
    bool activated = false;
    // 0 stands for "not told", and activatedWindow() and frontmostApplication() both test for it.
    quint32 pid = 0;
    // Everything the compositor knew at the start has come.
    bool complete = false;
};

// The newest version whose events the listeners below all handle.
constexpr uint32_t plasmaWindowManagementVersion = 16;
// The version from which windows are announced and fetched by uuid.
constexpr uint32_t plasmaWindowByUuidVersion = 13;

} // namespace

// Owns the display connection and every proxy made on it. A null display means that connecting
// failed or that close() has run; nothing here connects again, so that state is final.
struct WaylandFrontmostApplication::Connection
{
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    zwlr_foreign_toplevel_manager_v1 *manager = nullptr;
    // Each key is a live proxy owned by this map: it is destroyed when its entry is erased, either
    // on "closed" or in close().
    std::map<zwlr_foreign_toplevel_handle_v1 *, Toplevel> toplevels;
    // KWin offers its own window management instead (to programs whose
    // desktop entry asks for it); it is bound only where the wlroots list is
    // not offered.
    uint32_t plasmaName = 0;
    uint32_t plasmaVersion = 0;
    org_kde_plasma_window_management *plasmaManager = nullptr;
    std::map<org_kde_plasma_window *, PlasmaWindow> plasmaWindows;
    std::unique_ptr<QSocketNotifier> notifier;

    // Waits for the compositor's answers, two round trips for the wlroots list and three for
    // KWin's. Any failure ends with display null rather than an exception, and isConnected()
    // reports it.
    explicit Connection(const QByteArray &displayName)
    {
        // A null name lets libwayland take the display from the environment.
        display = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
        if (!display)
            return;
        registry = wl_display_get_registry(display);
        // libwayland keeps the pointer to a listener and doesn't copy it, so the table has to
        // outlive this constructor; hence static.
        static const wl_registry_listener registryListener {
            [](void *data, wl_registry *registry, uint32_t name, const char *interface,
                uint32_t version) {
                auto *self = static_cast<Connection *>(data);
                // Only the first manager announced is bound. The version is capped at 3 because
                // handleListener goes as far as the parent event: an offer of 2 binds 2, an offer
                // of 5 binds 3.
                if (!strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name)
                    && !self->manager) {
                    self->manager
                        = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(registry,
                            name, &zwlr_foreign_toplevel_manager_v1_interface,
                            std::min<uint32_t>(version, 3)));
                    // Attached before control returns to the dispatch loop, so that no window the
                    // manager announces is missed.
                    zwlr_foreign_toplevel_manager_v1_add_listener(
                        self->manager, &managerListener, self);
                } else if (!strcmp(interface, org_kde_plasma_window_management_interface.name)) {
                    // Only noted here: globals come in any order, so whether the wlroots list is
                    // missing is known only once the round trip is over.
                    self->plasmaName = name;
                    // An offer of 20 becomes 16. An offer of 12 stays 12, and windows are then
                    // fetched by id instead of uuid.
                    self->plasmaVersion = std::min(version, plasmaWindowManagementVersion);
                }
            },
            [](void *, wl_registry *, uint32_t) {},
        };
        wl_registry_add_listener(registry, &registryListener, this);
        // The manager, then every window with its details (KWin's need a
        // third trip: their objects are asked for once they are announced).
        if (wl_display_roundtrip(display) < 0) {
            close();
            return;
        }
        if (!manager && plasmaName != 0) {
            plasmaManager = static_cast<org_kde_plasma_window_management *>(wl_registry_bind(
                registry, plasmaName, &org_kde_plasma_window_management_interface, plasmaVersion));
            org_kde_plasma_window_management_add_listener(
                plasmaManager, &plasmaManagerListener, this);
        }
        if ((!manager && !plasmaManager) || wl_display_roundtrip(display) < 0
            || (plasmaManager && wl_display_roundtrip(display) < 0)) {
            close();
            return;
        }
        notifier
            = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
        QObject::connect(
            notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { takeNews(); });
    }

    ~Connection() { close(); }

    // Can be called repeatedly, and from any stage of a half-finished constructor. Proxies are
    // destroyed before the display they belong to, since disconnecting doesn't free them. Maps and
    // pointers are cleared as well, so later queries find no window instead of a dangling one.
    void close()
    {
        // Goes before the disconnect, which closes the descriptor it watches.
        notifier.reset();
        if (!display)
            return;
        for (auto &[handle, toplevel] : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        toplevels.clear();
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        manager = nullptr;
        for (auto &[window, state] : plasmaWindows)
            destroyPlasmaWindow(window);
        plasmaWindows.clear();
        // Frees only the client's side of the object; no request is sent.
        if (plasmaManager)
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(plasmaManager));
        plasmaManager = nullptr;
        if (registry)
            wl_registry_destroy(registry);
        registry = nullptr;
        wl_display_disconnect(display);
        display = nullptr;
    }

    // Handles whatever the compositor has sent, without waiting for more.
    void takeNews()
    {
        if (!display)
            return;
        // wl_display_prepare_read() refuses while events are still queued, so these are dispatched
        // until the queue is empty. Once it succeeds, it must be paired with either a read or a
        // cancel.
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                close();
                return;
            }
        }
        // Sends the requests that handlers made while dispatching, such as those fetching a newly
        // announced window.
        wl_display_flush(display);
        pollfd fd { wl_display_get_fd(display), POLLIN, 0 };
        // A timeout of 0 makes poll() return at once, which keeps a query from waiting for a
        // silent compositor.
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            if (wl_display_read_events(display) < 0) {
                close();
                return;
            }
        } else {
            // Gives back the read announced above; without this, another thread reading the same
            // display would wait for it.
            wl_display_cancel_read(display);
        }
        // Reading only queues the events; the listeners run here. An error on a wl_display can't
        // be recovered from, so the connection is given up and its windows with it.
        if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0)
            close();
    }

    // `data` is the Connection passed when the listener was added. Null for a handle no longer in
    // the map, which callers have to check.
    static Toplevel *toplevelOf(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        auto *self = static_cast<Connection *>(data);
        const auto it = self->toplevels.find(handle);
        return it == self->toplevels.end() ? nullptr : &it->second;
    }

    // The entries are matched by position, so they must stay in the protocol's order, with an
    // empty function for each event that is of no interest.
    static inline const zwlr_foreign_toplevel_handle_v1_listener handleListener {
        [](void *, zwlr_foreign_toplevel_handle_v1 *, const char *) {}, // title
        [](void *data, zwlr_foreign_toplevel_handle_v1 *handle, const char *appId) {
            if (Toplevel *toplevel = toplevelOf(data, handle))
                toplevel->pendingAppId = QString::fromUtf8(appId);
        },
        [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}, // output_enter
        [](void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}, // output_leave
        [](void *data, zwlr_foreign_toplevel_handle_v1 *handle, wl_array *state) {
            Toplevel *toplevel = toplevelOf(data, handle);
            if (!toplevel)
                return;
            // The event carries the full set of states, not a change. A window that loses the
            // focus gets an array without "activated", so the flag has to start from false each
            // time.
            toplevel->pendingActivated = false;
            const auto *values = static_cast<const uint32_t *>(state->data);
            // wl_array counts its size in bytes: a size of 8 means two states.
            for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i) {
                if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                    toplevel->pendingActivated = true;
            }
        },
        [](void *data, zwlr_foreign_toplevel_handle_v1 *handle) { // done
            // Both fields change together, so a query never pairs a new app_id with an old focus
            // state.
            if (Toplevel *toplevel = toplevelOf(data, handle)) {
                toplevel->appId = toplevel->pendingAppId;
                toplevel->activated = toplevel->pendingActivated;
            }
        },
        [](void *data, zwlr_foreign_toplevel_handle_v1 *handle) { // closed
            // Erased before the proxy is destroyed, so the map never holds a dead handle that
            // close() would destroy again.
            static_cast<Connection *>(data)->toplevels.erase(handle);
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        },
        [](void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {
        }, // parent
    };

    // ---- KWin's window management ----

    void destroyPlasmaWindow(org_kde_plasma_window *window) const
    {
        // The destroy request exists only from a certain version on, and sending it to an older
        // object would be a protocol error that ends the connection. Older windows are freed on
        // the client's side alone.
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(window))
            >= ORG_KDE_PLASMA_WINDOW_DESTROY_SINCE_VERSION)
            org_kde_plasma_window_destroy(window);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(window));
    }

    // The counterpart of toplevelOf() for KWin's windows, null once the window has been unmapped.
    static PlasmaWindow *plasmaWindowOf(void *data, org_kde_plasma_window *window)
    {
        auto *self = static_cast<Connection *>(data);
        const auto it = self->plasmaWindows.find(window);
        return it == self->plasmaWindows.end() ? nullptr : &it->second;
    }

    // Takes over the window, which lives in plasmaWindows until "unmapped" or close(). A new proxy
    // has its manager's version: at version 3 the window counts as complete at once, at version 16
    // only after initial_state.
    void addPlasmaWindow(org_kde_plasma_window *window)
    {
        if (!window)
            return;
        PlasmaWindow state;
        // Before version 4 there is no sign that the start is over.
        state.complete = wl_proxy_get_version(reinterpret_cast<wl_proxy *>(window))
            < ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION;
        plasmaWindows.emplace(window, state);
        org_kde_plasma_window_add_listener(window, &plasmaWindowListener, this);
    }

    // A generic lambda without captures converts to each callback's own signature, so one object
    // fits them all. The entries can't be left out: libwayland aborts when an event arrives whose
    // listener function is null.
    static constexpr auto ignored = [](auto...) {};

    static inline const org_kde_plasma_window_listener plasmaWindowListener {
        .title_changed = ignored,
        .app_id_changed =
            [](void *data, org_kde_plasma_window *window, const char *appId) {
                if (PlasmaWindow *state = plasmaWindowOf(data, window))
                    state->appId = QString::fromUtf8(appId);
            },
        .state_changed =
            [](void *data, org_kde_plasma_window *window, uint32_t flags) {
                // The flags are the window's whole state, so each event replaces the last one;
                // other bits are ignored.
                if (PlasmaWindow *state = plasmaWindowOf(data, window))
                    state->activated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
            },
        .virtual_desktop_changed = ignored,
        .themed_icon_name_changed = ignored,
        .unmapped =
            [](void *data, org_kde_plasma_window *window) {
                auto *self = static_cast<Connection *>(data);
                // Destroys the proxy only if it was still listed, so that it can't be destroyed
                // twice.
                if (self->plasmaWindows.erase(window) > 0)
                    self->destroyPlasmaWindow(window);
            },
        .initial_state =
            [](void *data, org_kde_plasma_window *window) {
                // Until this arrives activatedWindow() passes the window over, as its app_id or
                // pid may still be on the way.
                if (PlasmaWindow *state = plasmaWindowOf(data, window))
                    state->complete = true;
            },
        .parent_window = ignored,
        .geometry = ignored,
        .icon_changed = ignored,
        .pid_changed =
            [](void *data, org_kde_plasma_window *window, uint32_t pid) {
                if (PlasmaWindow *state = plasmaWindowOf(data, window))
                    state->pid = pid;
            },
        .virtual_desktop_entered = ignored,
        .virtual_desktop_left = ignored,
        .application_menu = ignored,
        .activity_entered = ignored,
        .activity_left = ignored,
        .resource_name_changed = ignored,
    };

    static inline const org_kde_plasma_window_management_listener plasmaManagerListener {
        .show_desktop_changed = ignored,
        .window =
            [](void *data, org_kde_plasma_window_management *manager, uint32_t id) {
                // From the version that names windows by uuid on, the same
                // window comes by window_with_uuid as well.
                auto *self = static_cast<Connection *>(data);
                // At version 12 the window is fetched here; at version 16 this event is skipped
                // and window_with_uuid fetches it. Doing both would list one window under two
                // proxies.
                if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(manager))
                    < plasmaWindowByUuidVersion)
                    self->addPlasmaWindow(org_kde_plasma_window_management_get_window(manager, id));
            },
        .stacking_order_changed = ignored,
        .stacking_order_uuid_changed = ignored,
        .window_with_uuid =
            [](void *data, org_kde_plasma_window_management *manager, uint32_t, const char *uuid) {
                static_cast<Connection *>(data)->addPlasmaWindow(
                    org_kde_plasma_window_management_get_window_by_uuid(manager, uuid));
            },
    };

    static inline const zwlr_foreign_toplevel_manager_v1_listener managerListener {
        [](void *data, zwlr_foreign_toplevel_manager_v1 *,
            zwlr_foreign_toplevel_handle_v1 *handle) {
            // The entry has to exist before the handle's first event, because the handlers drop
            // news of handles they can't find.
            static_cast<Connection *>(data)->toplevels.emplace(handle, Toplevel {});
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, data);
        },
        [](void *data, zwlr_foreign_toplevel_manager_v1 *manager) { // finished
            // The compositor has ended the list. The display and the windows already listed stay,
            // but isConnected() is false from here on, and frontmostApplication() starts to ask
            // XWayland first. KWin's management isn't tried now, since that choice is made only in
            // the constructor.
            auto *self = static_cast<Connection *>(data);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            self->manager = nullptr;
        },
    };
};

// m_connection is set even when connecting fails, so the methods use it without a null check and
// look at its display and managers instead.
WaylandFrontmostApplication::WaylandFrontmostApplication(const DesktopEntryIndex &index,
    const QByteArray &displayName, const QByteArray &xwaylandDisplay)
    : m_index(index)
    , m_connection(std::make_unique<Connection>(displayName))
    , m_xwayland(index, xwaylandDisplay, X11FrontmostApplication::Display::xwayland)
{
}

// Defined here because destroying the Connection needs its complete type, which only this file
// has.
WaylandFrontmostApplication::~WaylandFrontmostApplication() = default;

bool WaylandFrontmostApplication::isConnected() const
{
    return m_connection->display && (m_connection->manager || m_connection->plasmaManager);
}

bool WaylandFrontmostApplication::usesPlasmaWindowManagement() const
{
    return m_connection->display && m_connection->plasmaManager;
}

// Takes in waiting events first, so the answer is current even if the event loop hasn't run since
// the focus changed. The wlroots list carries no process id, so its windows are returned with pid
// 0. A KWin window needs only one of the two: an empty app_id with pid 4242 is returned, an empty
// app_id with pid 0 is passed over.
std::optional<WaylandFrontmostApplication::ActivatedWindow>
WaylandFrontmostApplication::activatedWindow()
{
    m_connection->takeNews();
    for (const auto &[handle, toplevel] : m_connection->toplevels) {
        if (toplevel.activated && !toplevel.appId.isEmpty())
            return ActivatedWindow { toplevel.appId, 0 };
    }
    for (const auto &[window, state] : m_connection->plasmaWindows) {
        if (state.complete && state.activated && (!state.appId.isEmpty() || state.pid != 0))
            return ActivatedWindow { state.appId, state.pid };
    }
    return std::nullopt;
}

// A window known only by its pid gives no answer here, although activatedWindow() returns it.
std::optional<QString> WaylandFrontmostApplication::activatedAppId()
{
    const std::optional<ActivatedWindow> window = activatedWindow();
    if (!window || window->appId.isEmpty())
        return std::nullopt;
    return window->appId;
}

// Goes from the most certain source to the least, and each step runs only if the ones before it
// gave no answer. Empty when no active window is found, or when the clipboard's content didn't
// come from the active XWayland window.
std::optional<RunningApplicationInfo> WaylandFrontmostApplication::frontmostApplication()
{
    FrontmostWindowInfo window;
    // Our windows are X11 windows under XWayland: Qt knows when one of
    // them has the focus, whatever the compositor names them.
    window.ownProcess = QGuiApplication::focusWindow() != nullptr;
    // KWin's window management lists XWayland windows too, but not always
    // as their application (a GTK program came out as its interpreter, or
    // as none); their X11 side names them as an X11 session would.
    if (!window.ownProcess && !m_connection->manager) {
        // Also reached when the connection failed, since manager is null then too, so a focused
        // XWayland window can still be named.
        if (const std::optional<FrontmostWindowInfo> xwayland = m_xwayland.frontmostWindow()) {
            // A copy its client did not make came from a native Wayland
            // program, through the compositor's bridge: no source, rather
            // than the XWayland window KWin would name as active too.
            if (!m_xwayland.clipboardOwnedBy(*xwayland))
                return std::nullopt;
            return resolveRunningApplication(*xwayland, m_index);
        }
    }
    if (!window.ownProcess) {
        const std::optional<ActivatedWindow> activated = activatedWindow();
        if (!activated)
            return std::nullopt;
        const QString &appId = activated->appId;
        // The compositor may report our window as active while Qt has no focus window, so our own
        // application is recognised by its identifier and, below, by its pid.
        if (const auto own = BundleInfo::mainBundleIdentifier(); own && *own == appId) {
            window.ownProcess = true;
        } else if (activated->pid != 0
            && qint64(activated->pid) == QCoreApplication::applicationPid()) {
            window.ownProcess = true;
        } else {
            // The app_id names a desktop file, or at least the window's class.
            window.gtkApplicationId = appId;
            window.wmClassName = appId;
            window.wmClassInstance = appId;
            // KWin tells the window's process: its program is matched
            // against the entries' Exec when the app_id names none.
            if (activated->pid != 0)
                window.executablePath
                    = QFileInfo(QStringLiteral("/proc/%1/exe").arg(activated->pid))
                          .canonicalFilePath();
        }
    }
    // For our own process only ownProcess is set. The executable path stays empty for wlroots
    // windows, whose pid is 0, and also when the /proc link can't be resolved, for instance
    // because the process has ended; the app_id is then all there is to match.
    return resolveRunningApplication(window, m_index);
}
