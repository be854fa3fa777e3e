/*
 * Finds the window the user is working in and the hints that tie it to an application, over an xcb
 * connection that is separate from Qt's. Control runs from frontmostApplication() through
 * frontmostWindow() to the shared Connection, which first settles on a window ID and then reads
 * that window's properties in one batch. The raw replies become Property values, which text() and
 * cardinal() turn into strings and numbers. A window can close between any two requests, so a
 * missing window or reply yields an empty result that callers must test. The last step hands the
 * hints to resolveRunningApplication() with the desktop entry index.
 */
#include "X11FrontmostApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSysInfo>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>

namespace {

// The values index both kAtomNames and Connection::atoms, so a new entry must go before AtomCount
// and at the same position in the name list.
enum Atom {
    NetActiveWindow,
    GtkApplicationId,
    KdeDesktopFile,
    NetWmPid,
    Utf8String,
    Clipboard,
    AtomCount
};

constexpr std::array<const char *, AtomCount> kAtomNames = { "_NET_ACTIVE_WINDOW",
    "_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE", "_NET_WM_PID", "UTF8_STRING", "CLIPBOARD" };

// Text properties are short; a longer value is cut off rather than read whole.
constexpr uint32_t kMaxPropertyWords = 1024;

// Owns a reply or error allocated by xcb.
template <typename T> struct XcbPtr
{
    T *p = nullptr;
    explicit XcbPtr(T *ptr)
        : p(ptr)
    {
    }
    ~XcbPtr() { std::free(p); }
    // Copying is disabled because two owners would free the same reply twice.
    XcbPtr(const XcbPtr &) = delete;
    XcbPtr &operator=(const XcbPtr &) = delete;
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// A property that is not set keeps these defaults: no type, no bytes, but windowExists still true.
// That separates "the window lacks this hint" from "the window is gone".
struct Property
{
    bool windowExists = true;
    xcb_atom_t type = XCB_NONE;
    uint8_t format = 0;
    QByteArray bytes;
};

// Compares the full names first and then only the part before the first dot, ignoring case, since
// one side may carry a domain and the other not: "desk.lan" matches a host called "Desk".
bool isLocalMachine(const QString &machine)
{
    if (machine.isEmpty())
        return true; // clients that do not say are taken to run here
    const QString host = QSysInfo::machineHostName();
    auto shortName = [](const QString &name) { return name.section(QLatin1Char('.'), 0, 0); };
    return machine.compare(host, Qt::CaseInsensitive) == 0
        || shortName(machine).compare(shortName(host), Qt::CaseInsensitive) == 0;
}

bool isOurWindow(quint32 window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    const QWindowList windows = QGuiApplication::allWindows();
    for (const QWindow *w : windows) {
        // The handle() test comes first because winId() would create a native window for a QWindow
        // that has none yet.
        if (w->handle() && w->winId() == window)
            return true;
    }
    return false;
}

} // namespace

struct X11FrontmostApplication::Connection
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = XCB_NONE;
    std::array<xcb_atom_t, AtomCount> atoms {};

    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }

    // Connects, finds the root window of the default screen and resolves the atoms. On false the
    // object may hold a connection in an error state; the destructor still disconnects it.
    bool open(const QByteArray &displayName)
    {
        int screenNumber = 0;
        c = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
        if (!c || xcb_connection_has_error(c))
            return false;
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        // xcb_connect() reports the default screen as a number, but the setup data is only a list
        // to step through. Running out of screens counts as a failed open.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem)
            return false;
        root = it.data->root;

        std::array<xcb_intern_atom_cookie_t, AtomCount> cookies;
        // The names are all sent before the first reply is awaited, so the lookup costs one round
        // trip instead of one for each atom. An atom whose reply fails stays XCB_NONE.
        for (int i = 0; i < AtomCount; ++i)
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(qstrlen(kAtomNames[i])), kAtomNames[i]);
        for (int i = 0; i < AtomCount; ++i) {
            XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
            atoms[i] = reply ? reply->atom : XCB_NONE;
        }
        return !xcb_connection_has_error(c);
    }

    xcb_get_property_cookie_t request(xcb_window_t window, xcb_atom_t atom) const
    {
        return xcb_get_property(
            c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxPropertyWords);
    }

    // Waits for the reply to one request(). Only a bad window error clears windowExists; other
    // failures look like a property that is not set. Both the reply and the error are owned here
    // and freed on every return.
    Property take(xcb_get_property_cookie_t cookie) const
    {
        Property property;
        xcb_generic_error_t *rawError = nullptr;
        XcbPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &rawError));
        XcbPtr<xcb_generic_error_t> error(rawError);
        if (error && error->error_code == XCB_WINDOW)
            property.windowExists = false;
        if (!reply || reply->type == XCB_NONE)
            return property;
        property.type = reply->type;
        property.format = reply->format;
        const int length = xcb_get_property_value_length(reply.p);
        property.bytes
            = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.p)), length);
        return property;
    }

    // Accepts 8-bit data only and stops at the first NUL, because some clients store the
    // terminator or further strings behind it. Anything not typed UTF8_STRING is read as Latin-1.
    QString text(const Property &property) const
    {
        if (property.format != 8)
            return {};
        QByteArray bytes = property.bytes;
        const qsizetype nul = bytes.indexOf('\0');
        if (nul >= 0)
            bytes.truncate(nul);
        return property.type == atoms[Utf8String] ? QString::fromUtf8(bytes)
                                                  : QString::fromLatin1(bytes);
    }

    // Reads the first 32-bit item of a property. xcb delivers format 32 items as 4 bytes each in
    // the machine's byte order, so a plain copy is enough and needs no alignment.
    static std::optional<quint32> cardinal(const Property &property)
    {
        if (property.format != 32 || property.bytes.size() < 4)
            return std::nullopt;
        quint32 value = 0;
        memcpy(&value, property.bytes.constData(), sizeof value);
        return value;
    }

    // XCB_NONE covers both a property that is not published and one that names no window.
    xcb_window_t activeWindow() const
    {
        const Property property = take(request(root, atoms[NetActiveWindow]));
        const std::optional<quint32> window = cardinal(property);
        return window ? *window : XCB_NONE;
    }

    // The focus window, or the nearest ancestor that carries a WM_CLASS.
    xcb_window_t focusedClientWindow() const
    {
        XcbPtr<xcb_get_input_focus_reply_t> focus(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        if (!focus)
            return XCB_NONE;
        xcb_window_t window = focus->focus;
        // Toolkits may put the focus on an inner window without a WM_CLASS, hence the climb. Each
        // level costs two round trips, and the limit of 64 levels keeps the walk finite even if
        // windows are reparented during it.
        for (int depth = 0; depth < 64; ++depth) {
            if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT || window == root)
                return XCB_NONE;
            const Property wmClass = take(request(window, XCB_ATOM_WM_CLASS));
            if (!wmClass.windowExists)
                return XCB_NONE;
            if (!wmClass.bytes.isEmpty())
                return window;
            XcbPtr<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
            if (!tree)
                return XCB_NONE;
            window = tree->parent;
        }
        return XCB_NONE;
    }

    // Whether the CLIPBOARD selection is owned by a window of the client
    // that made `window`. The server gives each client a range of resource
    // IDs of its own, so the bits outside the setup's mask name the client,
    // whichever of its windows (often a hidden one) owns the selection.
    bool clipboardOwnedByClientOf(xcb_window_t window) const
    {
        XcbPtr<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
            c, xcb_get_selection_owner(c, atoms[Clipboard]), nullptr));
        if (!reply || reply->owner == XCB_NONE || window == XCB_NONE)
            return false;
        // With a mask of 0x001fffff, windows 0x02400007 and 0x02400001 both reduce to 0x02400000
        // and belong to one client, while 0x02600001 reduces to 0x02600000 and belongs to another.
        const uint32_t clientBits = ~xcb_get_setup(c)->resource_id_mask;
        return (reply->owner & clientBits) == (window & clientBits);
    }

    // Returns nullopt only when the window no longer exists; hints that are not set are left empty
    // in the result.
    std::optional<FrontmostWindowInfo> describe(xcb_window_t window) const
    {
        // All requests first, then the replies: one round trip.
        const xcb_get_property_cookie_t wmClassCookie = request(window, XCB_ATOM_WM_CLASS);
        const xcb_get_property_cookie_t gtkCookie = request(window, atoms[GtkApplicationId]);
        const xcb_get_property_cookie_t kdeCookie = request(window, atoms[KdeDesktopFile]);
        const xcb_get_property_cookie_t pidCookie = request(window, atoms[NetWmPid]);
        const xcb_get_property_cookie_t machineCookie = request(window, XCB_ATOM_WM_CLIENT_MACHINE);
        const Property wmClass = take(wmClassCookie);
        const Property gtk = take(gtkCookie);
        const Property kde = take(kdeCookie);
        const Property pid = take(pidCookie);
        const Property machine = take(machineCookie);
        if (!wmClass.windowExists)
            return std::nullopt; // closed meanwhile

        FrontmostWindowInfo info;
        info.window = window;
        if (wmClass.format == 8) {
            // WM_CLASS holds two NUL-terminated strings: "xterm\0XTerm\0" splits into "xterm",
            // "XTerm" and an empty rest. value() gives an empty string where a malformed property
            // has fewer parts.
            const QList<QByteArray> parts = wmClass.bytes.split('\0');
            info.wmClassInstance = QString::fromLatin1(parts.value(0));
            info.wmClassName = QString::fromLatin1(parts.value(1));
        }
        info.gtkApplicationId = text(gtk);
        info.kdeDesktopFile = text(kde);

        const bool local = isLocalMachine(text(machine));
        const std::optional<quint32> processId = cardinal(pid);
        // A process ID means something only on the machine that issued it, so one from a remote
        // client must not be looked up in the local /proc. The path stays empty when the link
        // cannot be resolved.
        if (local && processId && *processId > 0) {
            if (qint64(*processId) == QCoreApplication::applicationPid())
                info.ownProcess = true;
            else
                info.executablePath
                    = QFileInfo(QStringLiteral("/proc/%1/exe").arg(*processId)).canonicalFilePath();
        }
        // Recognises our own windows even when the process ID is missing or the machine name does
        // not match.
        info.ownProcess = info.ownProcess || isOurWindow(window);
        return info;
    }
};

X11FrontmostApplication::X11FrontmostApplication(
    const DesktopEntryIndex &index, QByteArray displayName, Display display)
    : m_index(index)
    , m_displayName(std::move(displayName))
    , m_display(display)
{
}

X11FrontmostApplication::~X11FrontmostApplication() = default;

// Returns the open connection, or null when the display cannot be reached. A new Connection is
// stored only after open() succeeded, so a failed attempt leaves nothing behind and the next query
// tries again. The pointer stays owned by m_connection and may be replaced by a later call.
X11FrontmostApplication::Connection *X11FrontmostApplication::connection()
{
    if (m_connection && xcb_connection_has_error(m_connection->c))
        m_connection.reset(); // the server went away or restarted
    if (!m_connection) {
        auto connection = std::make_unique<Connection>();
        if (!connection->open(m_displayName))
            return nullptr;
        m_connection = std::move(connection);
    }
    return m_connection.get();
}

std::optional<FrontmostWindowInfo> X11FrontmostApplication::frontmostWindow()
{
    Connection *x = connection();
    if (!x)
        return std::nullopt;
    xcb_window_t window = x->activeWindow();
    std::optional<FrontmostWindowInfo> info
        = window != XCB_NONE ? x->describe(window) : std::nullopt;
    // The focus is also tried when the active window was named but closed before it could be
    // described.
    if (!info && m_display == Display::x11Session) {
        window = x->focusedClientWindow();
        if (window != XCB_NONE)
            info = x->describe(window);
    }
    return info;
}

// Asks for the owner at the time of the call, so the answer can differ from one given for the same
// window earlier.
bool X11FrontmostApplication::clipboardOwnedBy(const FrontmostWindowInfo &window)
{
    Connection *x = connection();
    return x && x->clipboardOwnedByClientOf(window.window);
}

std::optional<RunningApplicationInfo> X11FrontmostApplication::frontmostApplication()
{
    const std::optional<FrontmostWindowInfo> window = frontmostWindow();
    if (!window)
        return std::nullopt;
    // On XWayland a native Wayland program's copy comes in through the
    // compositor's bridge, whichever window is active (and the active
    // window the compositor names may still be the one before): the active
    // XWayland window made the copy only when its client owns the selection.
    if (m_display == Display::xwayland && !clipboardOwnedBy(*window))
        return std::nullopt;
    return resolveRunningApplication(*window, m_index);
}
