#include "BundleInfo.h"
#include "FakeDesktopEntryIndex.h"
#include "WaylandFrontmostApplication.h"
#include "X11FrontmostApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-server.h>
#include <xcb/xcb.h>

#include "plasma-window-management-server-protocol.h"

namespace {

// A compositor that offers nothing but KWin's window management, at a given
// version (0: not even that, as KWin to a program not installed), on a
// thread of its own. The test changes its windows through perform(), which
// runs on that thread.
class FakeKWin
{
public:
    struct Window
    {
        uint32_t id = 0;
        QByteArray uuid;
        QByteArray appId;
        uint32_t pid = 0;
        bool active = false;
        std::vector<wl_resource *> resources;
    };

    explicit FakeKWin(uint32_t version)
        : m_version(version)
    {
        m_display = wl_display_create();
        const char *name = wl_display_add_socket_auto(m_display);
        if (name)
            m_socketName = name;
        if (m_version > 0)
            wl_global_create(m_display, &org_kde_plasma_window_management_interface, int(m_version),
                this, &bindManager);
        m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        wl_event_loop_add_fd(
            wl_display_get_event_loop(m_display), m_wake, WL_EVENT_READABLE,
            [](int fd, uint32_t, void *data) {
                uint64_t value;
                [[maybe_unused]] const ssize_t n = ::read(fd, &value, sizeof value);
                static_cast<FakeKWin *>(data)->runQueued();
                return 0;
            },
            this);
        m_thread = std::thread([this] {
            while (!m_stopping) {
                wl_event_loop_dispatch(wl_display_get_event_loop(m_display), -1);
                wl_display_flush_clients(m_display);
            }
        });
    }

    ~FakeKWin()
    {
        perform([this] { m_stopping = true; });
        m_thread.join();
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
        ::close(m_wake);
    }

    [[nodiscard]] QByteArray socketName() const { return m_socketName; }

    // Runs `change` on the compositor's thread, then sends what it queued.
    void perform(std::function<void()> change)
    {
        std::unique_lock lock(m_mutex);
        const quint64 ticket = ++m_queuedTickets;
        m_queue.push_back(std::move(change));
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        m_done.wait(lock, [&] { return m_doneTickets >= ticket; });
    }

    void addWindow(const QByteArray &appId, uint32_t pid, bool active)
    {
        perform([=, this] {
            Window &window = m_windows.emplace_back();
            window.id = ++m_lastId;
            window.uuid = "uuid-" + QByteArray::number(window.id);
            window.appId = appId;
            window.pid = pid;
            for (wl_resource *manager : m_managers)
                announce(manager, window);
            if (active)
                activateNow(window.id);
        });
    }

    void activate(uint32_t id)
    {
        perform([=, this] { activateNow(id); });
    }

    void close(uint32_t id)
    {
        perform([=, this] {
            for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
                if (it->id != id)
                    continue;
                for (wl_resource *resource : it->resources) {
                    org_kde_plasma_window_send_unmapped(resource);
                    wl_resource_set_user_data(resource, nullptr);
                }
                m_windows.erase(it);
                return;
            }
        });
    }

private:
    void runQueued()
    {
        std::unique_lock lock(m_mutex);
        while (!m_queue.empty()) {
            std::function<void()> change = std::move(m_queue.front());
            m_queue.erase(m_queue.begin());
            lock.unlock();
            change();
            lock.lock();
            ++m_doneTickets;
        }
        m_done.notify_all();
    }

    void activateNow(uint32_t id)
    {
        for (Window &window : m_windows) {
            const bool active = window.id == id;
            if (active == window.active)
                continue;
            window.active = active;
            for (wl_resource *resource : window.resources)
                org_kde_plasma_window_send_state_changed(resource, stateOf(window));
        }
    }

    static uint32_t stateOf(const Window &window)
    {
        return ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_CLOSEABLE
            | (window.active ? ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE : 0);
    }

    void announce(wl_resource *manager, const Window &window)
    {
        if (wl_resource_get_version(manager)
            >= ORG_KDE_PLASMA_WINDOW_MANAGEMENT_WINDOW_WITH_UUID_SINCE_VERSION)
            org_kde_plasma_window_management_send_window_with_uuid(
                manager, window.id, window.uuid.constData());
        else
            org_kde_plasma_window_management_send_window(manager, window.id);
    }

    Window *find(const std::function<bool(const Window &)> &match)
    {
        for (Window &window : m_windows) {
            if (match(window))
                return &window;
        }
        return nullptr;
    }

    // The window object a client asked for, with everything known of the
    // window; a window gone meanwhile is reported unmapped at once.
    void createWindow(wl_client *client, wl_resource *manager, uint32_t newId, Window *window)
    {
        wl_resource *resource = wl_resource_create(
            client, &org_kde_plasma_window_interface, wl_resource_get_version(manager), newId);
        static const struct org_kde_plasma_window_interface implementation = [] {
            struct org_kde_plasma_window_interface requests
            {
            };
            requests.destroy
                = [](wl_client *, wl_resource *resource) { wl_resource_destroy(resource); };
            return requests;
        }();
        wl_resource_set_implementation(
            resource, &implementation, window, [](wl_resource *resource) {
                if (auto *window = static_cast<Window *>(wl_resource_get_user_data(resource)))
                    std::erase(window->resources, resource);
            });
        if (!window) {
            org_kde_plasma_window_send_unmapped(resource);
            return;
        }
        window->resources.push_back(resource);
        org_kde_plasma_window_send_app_id_changed(resource, window->appId.constData());
        org_kde_plasma_window_send_pid_changed(resource, window->pid);
        org_kde_plasma_window_send_state_changed(resource, stateOf(*window));
        if (wl_resource_get_version(resource) >= ORG_KDE_PLASMA_WINDOW_INITIAL_STATE_SINCE_VERSION)
            org_kde_plasma_window_send_initial_state(resource);
    }

    static void bindManager(wl_client *client, void *data, uint32_t version, uint32_t id)
    {
        auto *self = static_cast<FakeKWin *>(data);
        wl_resource *manager = wl_resource_create(
            client, &org_kde_plasma_window_management_interface, int(version), id);
        static const struct org_kde_plasma_window_management_interface implementation
        {
            .show_desktop = [](wl_client *, wl_resource *, uint32_t) {},
            .get_window =
                [](wl_client *client, wl_resource *manager, uint32_t newId, uint32_t windowId) {
                    auto *self = static_cast<FakeKWin *>(wl_resource_get_user_data(manager));
                    self->createWindow(client, manager, newId,
                        self->find([&](const Window &window) { return window.id == windowId; }));
                },
            .get_window_by_uuid
                = [](wl_client *client, wl_resource *manager, uint32_t newId, const char *uuid) {
                      auto *self = static_cast<FakeKWin *>(wl_resource_get_user_data(manager));
                      self->createWindow(client, manager, newId,
                          self->find([&](const Window &window) { return window.uuid == uuid; }));
                  },
        };
        wl_resource_set_implementation(manager, &implementation, self, [](wl_resource *manager) {
            auto *self = static_cast<FakeKWin *>(wl_resource_get_user_data(manager));
            std::erase(self->m_managers, manager);
        });
        self->m_managers.push_back(manager);
        for (const Window &window : self->m_windows)
            self->announce(manager, window);
    }

    const uint32_t m_version;
    wl_display *m_display = nullptr;
    QByteArray m_socketName;
    int m_wake = -1;
    std::thread m_thread;
    bool m_stopping = false; // compositor thread only

    std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::function<void()>> m_queue;
    quint64 m_queuedTickets = 0;
    quint64 m_doneTickets = 0;

    // Compositor thread only.
    std::list<Window> m_windows;
    std::vector<wl_resource *> m_managers;
    uint32_t m_lastId = 0;
};

// The compositor's X11 side, as KWin's and mutter's window managers are on
// their XWayland display: X11 client windows of the test's own, and the
// root window's _NET_ACTIVE_WINDOW, which names the active one while an
// XWayland window is active and none while a native window is. The
// CLIPBOARD selection is taken by the client of those windows when it
// copies, and by the compositor's bridge (a client of its own) when a
// native Wayland program does.
class XWaylandSide
{
public:
    XWaylandSide()
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_bridge(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection) || xcb_connection_has_error(m_bridge))
            return;
        m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_activeWindow = atom("_NET_ACTIVE_WINDOW");
        m_clipboard = atom("CLIPBOARD");
        m_bridgeWindow = xcb_generate_id(m_bridge);
        xcb_create_window(m_bridge, XCB_COPY_FROM_PARENT, m_bridgeWindow, m_screen->root, 0, 0, 1,
            1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        m_clipboardWindow = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_clipboardWindow, m_screen->root, 0,
            0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    ~XWaylandSide()
    {
        xcb_disconnect(m_bridge);
        xcb_disconnect(m_connection);
    }
    XWaylandSide(const XWaylandSide &) = delete;
    XWaylandSide &operator=(const XWaylandSide &) = delete;

    [[nodiscard]] bool isConnected() const { return m_screen != nullptr; }

    // A client window with the hints a GTK program puts on it (no process
    // ID: this process is not the program).
    xcb_window_t addWindow(
        const QByteArray &instance, const QByteArray &className, const QByteArray &gtkApplicationId)
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_screen->root, 0, 0, 100,
            100, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, 0, nullptr);
        const QByteArray wmClass = instance + '\0' + className + '\0';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
            XCB_ATOM_STRING, 8, uint32_t(wmClass.size()), wmClass.constData());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window,
            atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8, uint32_t(gtkApplicationId.size()),
            gtkApplicationId.constData());
        sync();
        return window;
    }

    // XCB_NONE: a native Wayland window is active.
    void activate(xcb_window_t window)
    {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_screen->root, m_activeWindow,
            XCB_ATOM_WINDOW, 32, 1, &window);
        sync();
    }

    // The windows' client copies: it takes the CLIPBOARD with a hidden window
    // of its own, as toolkits do.
    void copyInXWaylandClient()
    {
        xcb_set_selection_owner(m_connection, m_clipboardWindow, m_clipboard, XCB_CURRENT_TIME);
        sync();
    }

    // A native Wayland program copies: the bridge takes the CLIPBOARD.
    void copyInNativeProgram()
    {
        xcb_set_selection_owner(m_bridge, m_bridgeWindow, m_clipboard, XCB_CURRENT_TIME);
        free(xcb_get_input_focus_reply(m_bridge, xcb_get_input_focus(m_bridge), nullptr));
    }

private:
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t result = reply ? reply->atom : XCB_NONE;
        free(reply);
        return result;
    }

    // Done before anyone else asks.
    void sync()
    {
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

    xcb_connection_t *m_connection;
    xcb_connection_t *m_bridge;
    xcb_screen_t *m_screen = nullptr;
    xcb_atom_t m_activeWindow = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_window_t m_clipboardWindow = XCB_NONE;
    xcb_window_t m_bridgeWindow = XCB_NONE;
};

} // namespace

// The frontmost application where the compositor is KWin, which offers its
// window management instead of the wlroots toplevel list: against a
// compositor of the test's own, at the versions KWin has spoken, with the
// X server of the test standing in for its XWayland display.
class TestPlasmaWindows : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_runtime;
    std::unique_ptr<XWaylandSide> m_xwayland;

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (scripts/with-x-server)");
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_xwayland = std::make_unique<XWaylandSide>();
        QVERIFY(m_xwayland->isConnected());
    }

    // Unless a test says otherwise, a native window is active.
    void init() { m_xwayland->activate(XCB_NONE); }

    void cleanupTestCase() { m_xwayland.reset(); }

    void activeWindowIsTheFrontmostApplication_data()
    {
        QTest::addColumn<uint>("version");
        QTest::newRow("by uuid (Plasma 5.27)") << 16u;
        QTest::newRow("by id, with initial state") << 12u;
        QTest::newRow("by id, no initial state") << 3u;
    }

    void activeWindowIsTheFrontmostApplication()
    {
        QFETCH(uint, version);
        FakeKWin kwin(version);
        QVERIFY(!kwin.socketName().isEmpty());
        kwin.addWindow("org.kde.kate", 0, false);
        kwin.addWindow("org.example.Editor", 0, true);

        FakeDesktopEntryIndex index;
        index.add("org.kde.kate", QStringLiteral("Kate"));
        index.add("org.example.Editor", QStringLiteral("Example Editor"));
        WaylandFrontmostApplication frontmost(index, kwin.socketName());
        QVERIFY(frontmost.isConnected());
        QVERIFY(frontmost.usesPlasmaWindowManagement());
        // Known from the start, without waiting for news.
        QCOMPARE(frontmost.activatedAppId(), std::optional<QString>("org.example.Editor"));
        const auto editor = frontmost.frontmostApplication();
        QVERIFY(editor);
        QCOMPARE(editor->bundleIdentifier, std::optional<QString>("org.example.Editor"));
        QCOMPARE(editor->localizedName, std::optional<QString>("Example Editor"));

        kwin.activate(1);
        QTRY_COMPARE(frontmost.activatedAppId(), std::optional<QString>("org.kde.kate"));
        QCOMPARE(frontmost.frontmostApplication()->localizedName, std::optional<QString>("Kate"));

        // A window opened later, and the active one closed.
        kwin.addWindow("org.example.Editor", 0, true);
        QTRY_COMPARE(frontmost.activatedAppId(), std::optional<QString>("org.example.Editor"));
        kwin.close(3);
        QTRY_COMPARE(frontmost.activatedAppId(), std::nullopt);
        QVERIFY(!frontmost.frontmostApplication());
    }

    // KWin tells each window's process: this program's own XWayland window
    // is this application, and a window whose app_id names no entry is
    // known by its program.
    void windowProcessNamesTheApplication()
    {
        FakeKWin kwin(16);
        QProcess other;
        other.start("sleep", { "30" });
        QVERIFY(other.waitForStarted());
        const auto stop = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(5000);
        });
        const QString sleepProgram
            = QFileInfo(QStringLiteral("/proc/%1/exe").arg(other.processId())).canonicalFilePath();
        QVERIFY(!sleepProgram.isEmpty());

        FakeDesktopEntryIndex index;
        index.add("org.example.Sleeper", QStringLiteral("Sleeper")).exec = sleepProgram + " 30";
        kwin.addWindow("", quint32(QCoreApplication::applicationPid()), true);
        kwin.addWindow("Sleeper-window", quint32(other.processId()), false);
        WaylandFrontmostApplication frontmost(index, kwin.socketName());
        QVERIFY(frontmost.usesPlasmaWindowManagement());

        const auto own = frontmost.frontmostApplication();
        QVERIFY(own);
        QCOMPARE(own->bundleIdentifier, BundleInfo::mainBundleIdentifier());

        kwin.activate(2);
        QTRY_COMPARE(frontmost.activatedAppId(), std::optional<QString>("Sleeper-window"));
        QCOMPARE(frontmost.frontmostApplication()->bundleIdentifier,
            std::optional<QString>("org.example.Sleeper"));
    }

    // An active XWayland window is named by its X11 side, whatever KWin's
    // window management makes of it, and also where KWin does not offer
    // that to a program not installed; native windows are still named by
    // KWin.
    void xwaylandWindowIsNamedByItsX11Side_data()
    {
        QTest::addColumn<uint>("version");
        QTest::newRow("window management granted") << 16u;
        QTest::newRow("not granted") << 0u;
    }

    void xwaylandWindowIsNamedByItsX11Side()
    {
        QFETCH(uint, version);
        FakeKWin kwin(version);
        // KWin lists the XWayland window of a GTK program run by an
        // interpreter under no app_id, with the interpreter's process.
        QProcess interpreter;
        interpreter.start("sleep", { "30" });
        QVERIFY(interpreter.waitForStarted());
        const auto stop = qScopeGuard([&] {
            interpreter.kill();
            interpreter.waitForFinished(5000);
        });
        kwin.addWindow("org.kde.kate", 0, false);
        kwin.addWindow("", quint32(interpreter.processId()), true);

        FakeDesktopEntryIndex index;
        index.add("org.kde.kate", QStringLiteral("Kate"));
        index.add("org.example.GtkEditor", QStringLiteral("GTK Editor"));
        const xcb_window_t gtkWindow
            = m_xwayland->addWindow("gtk-editor", "Gtk-editor", "org.example.GtkEditor");
        m_xwayland->activate(gtkWindow);
        m_xwayland->copyInXWaylandClient();

        WaylandFrontmostApplication frontmost(index, kwin.socketName());
        QCOMPARE(frontmost.usesPlasmaWindowManagement(), version > 0);
        std::optional<RunningApplicationInfo> app = frontmost.frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->bundleIdentifier, std::optional<QString>("org.example.GtkEditor"));
        QCOMPARE(app->localizedName, std::optional<QString>("GTK Editor"));

        // A native window is activated: the X11 side names none.
        kwin.activate(1);
        m_xwayland->activate(XCB_NONE);
        if (version > 0) {
            QTRY_COMPARE(frontmost.activatedAppId(), std::optional<QString>("org.kde.kate"));
            QCOMPARE(
                frontmost.frontmostApplication()->localizedName, std::optional<QString>("Kate"));
        } else {
            QVERIFY(!frontmost.frontmostApplication());
        }

        // And back to the XWayland window.
        kwin.activate(2);
        m_xwayland->activate(gtkWindow);
        app = frontmost.frontmostApplication();
        QVERIFY(app);
        QCOMPARE(app->bundleIdentifier, std::optional<QString>("org.example.GtkEditor"));

        // A native program copies while the XWayland window stays active:
        // neither that window nor KWin's view of it is named.
        m_xwayland->copyInNativeProgram();
        QVERIFY(!frontmost.frontmostApplication());
    }

    // As on GNOME, where mutter's window manager names only XWayland windows
    // as active, and sometimes one that no longer is: the active XWayland
    // window names a copy only when its client took the clipboard for it; a
    // native program's copy, handed over by the compositor's bridge, has no
    // source.
    void xwaylandWindowNamesOnlyTheCopiesItsClientMade()
    {
        FakeDesktopEntryIndex index;
        index.add("org.example.GtkEditor", QStringLiteral("GTK Editor"));
        const xcb_window_t gtkWindow
            = m_xwayland->addWindow("gtk-editor", "Gtk-editor", "org.example.GtkEditor");
        m_xwayland->activate(gtkWindow);
        X11FrontmostApplication xwayland(index, {}, X11FrontmostApplication::Display::xwayland);
        X11FrontmostApplication x11Session(index);

        m_xwayland->copyInXWaylandClient();
        QCOMPARE(
            xwayland.frontmostApplication().value_or(RunningApplicationInfo {}).bundleIdentifier,
            std::optional<QString>("org.example.GtkEditor"));

        m_xwayland->copyInNativeProgram();
        QCOMPARE(xwayland.frontmostWindow().value_or(FrontmostWindowInfo {}).window, gtkWindow);
        QVERIFY(!xwayland.frontmostApplication());
        // On an X11 session every copy is an X11 client's: the active window
        // names it, whoever owns the selection.
        QCOMPARE(
            x11Session.frontmostApplication().value_or(RunningApplicationInfo {}).bundleIdentifier,
            std::optional<QString>("org.example.GtkEditor"));

        m_xwayland->copyInXWaylandClient();
        QVERIFY(xwayland.frontmostApplication());
    }
};

QTEST_MAIN(TestPlasmaWindows)
#include "tst_plasmawindows_x11.moc"
