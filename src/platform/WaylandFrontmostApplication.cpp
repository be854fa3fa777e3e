#include "WaylandFrontmostApplication.h"

#include "BundleInfo.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <cstring>
#include <map>

#include <poll.h>
#include <wayland-client.h>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace {

struct Toplevel
{
    // What the compositor said last, and what it has confirmed with "done".
    QString pendingAppId;
    bool pendingActivated = false;
    QString appId;
    bool activated = false;
};

} // namespace

struct WaylandFrontmostApplication::Connection
{
    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    zwlr_foreign_toplevel_manager_v1 *manager = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1 *, Toplevel> toplevels;
    std::unique_ptr<QSocketNotifier> notifier;

    explicit Connection(const QByteArray &displayName)
    {
        display = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
        if (!display)
            return;
        registry = wl_display_get_registry(display);
        static const wl_registry_listener registryListener {
            [](void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version) {
                auto *self = static_cast<Connection *>(data);
                if (!strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) && !self->manager) {
                    self->manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(wl_registry_bind(
                        registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min<uint32_t>(version, 3)));
                    zwlr_foreign_toplevel_manager_v1_add_listener(self->manager, &managerListener, self);
                }
            },
            [](void *, wl_registry *, uint32_t) {},
        };
        wl_registry_add_listener(registry, &registryListener, this);
        // The manager, then every toplevel with its details.
        if (wl_display_roundtrip(display) < 0 || !manager || wl_display_roundtrip(display) < 0) {
            close();
            return;
        }
        notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] { takeNews(); });
    }

    ~Connection() { close(); }

    void close()
    {
        notifier.reset();
        if (!display)
            return;
        for (auto &[handle, toplevel] : toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        toplevels.clear();
        if (manager)
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
        manager = nullptr;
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
        while (wl_display_prepare_read(display) != 0) {
            if (wl_display_dispatch_pending(display) < 0) {
                close();
                return;
            }
        }
        wl_display_flush(display);
        pollfd fd { wl_display_get_fd(display), POLLIN, 0 };
        if (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN)) {
            if (wl_display_read_events(display) < 0) {
                close();
                return;
            }
        } else {
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0 || wl_display_get_error(display) != 0)
            close();
    }

    static Toplevel *toplevelOf(void *data, zwlr_foreign_toplevel_handle_v1 *handle)
    {
        auto *self = static_cast<Connection *>(data);
        const auto it = self->toplevels.find(handle);
        return it == self->toplevels.end() ? nullptr : &it->second;
    }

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
            toplevel->pendingActivated = false;
            const auto *values = static_cast<const uint32_t *>(state->data);
            for (size_t i = 0; i < state->size / sizeof(uint32_t); ++i) {
                if (values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
                    toplevel->pendingActivated = true;
            }
        },
        [](void *data, zwlr_foreign_toplevel_handle_v1 *handle) { // done
            if (Toplevel *toplevel = toplevelOf(data, handle)) {
                toplevel->appId = toplevel->pendingAppId;
                toplevel->activated = toplevel->pendingActivated;
            }
        },
        [](void *data, zwlr_foreign_toplevel_handle_v1 *handle) { // closed
            static_cast<Connection *>(data)->toplevels.erase(handle);
            zwlr_foreign_toplevel_handle_v1_destroy(handle);
        },
        [](void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}, // parent
    };

    static inline const zwlr_foreign_toplevel_manager_v1_listener managerListener {
        [](void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle) {
            static_cast<Connection *>(data)->toplevels.emplace(handle, Toplevel {});
            zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, data);
        },
        [](void *data, zwlr_foreign_toplevel_manager_v1 *manager) { // finished
            auto *self = static_cast<Connection *>(data);
            zwlr_foreign_toplevel_manager_v1_destroy(manager);
            self->manager = nullptr;
        },
    };
};

WaylandFrontmostApplication::WaylandFrontmostApplication(const DesktopEntryIndex &index, const QByteArray &displayName)
    : m_index(index)
    , m_connection(std::make_unique<Connection>(displayName))
{
}

WaylandFrontmostApplication::~WaylandFrontmostApplication() = default;

bool WaylandFrontmostApplication::isConnected() const
{
    return m_connection->display && m_connection->manager;
}

std::optional<QString> WaylandFrontmostApplication::activatedAppId()
{
    m_connection->takeNews();
    for (const auto &[handle, toplevel] : m_connection->toplevels) {
        if (toplevel.activated && !toplevel.appId.isEmpty())
            return toplevel.appId;
    }
    return std::nullopt;
}

std::optional<RunningApplicationInfo> WaylandFrontmostApplication::frontmostApplication()
{
    FrontmostWindowInfo window;
    // Our windows are X11 windows under XWayland: Qt knows when one of
    // them has the focus, whatever the compositor names them.
    window.ownProcess = QGuiApplication::focusWindow() != nullptr;
    if (!window.ownProcess) {
        const std::optional<QString> appId = activatedAppId();
        if (!appId)
            return std::nullopt;
        if (const auto own = BundleInfo::mainBundleIdentifier(); own && *own == *appId) {
            window.ownProcess = true;
        } else {
            // The app_id names a desktop file, or at least the window's class.
            window.gtkApplicationId = *appId;
            window.wmClassName = *appId;
            window.wmClassInstance = *appId;
        }
    }
    return resolveRunningApplication(window, m_index);
}
