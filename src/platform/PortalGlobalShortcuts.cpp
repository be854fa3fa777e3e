/*
 * Keeps a set of named shortcuts bound through D-Bus calls whose answers arrive later in
 * callbacks. The constructor probes the portal, and the answer either fails the waiting
 * registrations or queues the first bind. Adding or removing a shortcut edits the shared map and
 * queues a bind, which closes the old session, creates a new one and then binds the whole map in
 * it. Each bind takes a new generation number, and both reply callbacks compare it, so answers to
 * an older bind are dropped. Results and key releases leave as signals.
 */
#include "PortalGlobalShortcuts.h"

#include "Logging.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QRandomGenerator>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's shortcut arrays, on the bus a structure (sa{sv}). D-Bus matches
// structure members by position, so the two operators below must write and read them in this same
// order.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// The token ends up as an element of a D-Bus object path, which allows only letters, digits and
// underscores; a word followed by a decimal number, such as velmora305419896, fits.
QString newToken()
{
    return QStringLiteral("velmora%1").arg(QRandomGenerator::global()->generate());
}

} // namespace

Q_DECLARE_METATYPE(PortalShortcut)

// One outstanding portal request: hands the first Response to its callback
// and goes away.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    PortalRequest(std::function<void(uint, const QVariantMap &)> done, QObject *parent)
        : QObject(parent), m_done(std::move(done))
    {
    }

public Q_SLOTS:
    void response(uint code, const QVariantMap &results)
    {
        if (!m_done)
            return;
        // The callback is moved out and the member emptied before it runs, so a second call
        // returns at the check above. The object is still inside its own slot here, hence
        // deleteLater rather than delete.
        auto done = std::move(m_done);
        m_done = nullptr;
        deleteLater();
        done(code, results);
    }

private:
    std::function<void(uint, const QVariantMap &)> m_done;
};

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject *parent)
    : KeyboardShortcutBackend(parent), m_bus(std::move(bus))
{
    // Without these registrations QtDBus could not marshal the shortcut list into the
    // BindShortcuts call.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<PortalShortcutList>();

    m_bus.connect(portalService, portalPath, shortcutsInterface, QStringLiteral("Deactivated"),
        this, SLOT(handleDeactivated(QDBusMessage)));

    QDBusMessage ask = QDBusMessage::createMethodCall(portalService, portalPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << shortcutsInterface << QStringLiteral("version");
    // The wait is limited to 5000 ms. A timeout is an error like any other, so a silent portal
    // ends as Missing and the shortcuts stored meanwhile are reported Unavailable.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        m_probe = reply.isError() ? Probe::Missing : Probe::Offered;
        if (m_probe == Probe::Missing) {
            qCInfo(velmoraLog("KeyboardShortcuts"))
                << "The desktop portal offers no global shortcuts:" << reply.error().message();
            finishAll(Registration::Unavailable);
        } else {
            // Shortcuts registered during the probe were only stored, because scheduleBind does
            // nothing until the state is Offered. This call binds them.
            scheduleBind();
        }
    });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    closeSession();
}

bool PortalGlobalShortcuts::isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString PortalGlobalShortcuts::triggerText(const KeyboardShortcut &shortcut)
{
    const int key = shortcut.key();
    QString keyName;
    // Qt's letter codes are those of the capitals, while the trigger uses the small letter: Key_V
    // is 86, and 86 - 65 + 97 is 118, 'v'. Function keys count from Key_F1, so Key_F5 gives 4 + 1,
    // "F5".
    if ((key >= 'A' && key <= 'Z'))
        keyName = QChar(char16_t(key - 'A' + 'a'));
    else if (key >= '0' && key <= '9')
        keyName = QChar(char16_t(key));
    else if (KeyboardShortcut::isFunctionKey(key))
        keyName = QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
    else if (key == Qt::Key_Space)
        keyName = QStringLiteral("space");
    else if (key == Qt::Key_Insert)
        keyName = QStringLiteral("Insert");
    else if (key == Qt::Key_Home)
        keyName = QStringLiteral("Home");
    else if (key == Qt::Key_End)
        keyName = QStringLiteral("End");
    // For a key outside this table bind() leaves out the preferred trigger but still asks for the
    // shortcut.
    if (keyName.isEmpty())
        return {};
    QStringList parts;
    if (shortcut.modifiers() & Qt::ControlModifier)
        parts << QStringLiteral("CTRL");
    if (shortcut.modifiers() & Qt::AltModifier)
        parts << QStringLiteral("ALT");
    if (shortcut.modifiers() & Qt::ShiftModifier)
        parts << QStringLiteral("SHIFT");
    if (shortcut.modifiers() & Qt::MetaModifier)
        parts << QStringLiteral("LOGO");
    parts << keyName;
    return parts.join(QLatin1Char('+'));
}

KeyboardShortcutBackend::Registration PortalGlobalShortcuts::registerShortcut(
    const QString &name, const KeyboardShortcut &shortcut)
{
    if (m_probe == Probe::Missing)
        return Registration::Unavailable;
    // Inserting under a known name replaces its combination. The final result follows through
    // registrationFinished.
    m_shortcuts.insert(name, shortcut);
    scheduleBind();
    return Registration::Pending;
}

void PortalGlobalShortcuts::unregisterShortcut(const QString &name)
{
    // An unknown name costs no new session. Removing the last shortcut still queues a bind, which
    // closes the session and stops at the empty map.
    if (m_shortcuts.remove(name) > 0)
        scheduleBind();
}

void PortalGlobalShortcuts::setSuspended(bool suspended)
{
    // The desktop keeps its shortcuts; while suspended they are ignored.
    m_suspended = suspended;
}

void PortalGlobalShortcuts::releaseAll()
{
    m_shortcuts.clear();
    closeSession();
}

void PortalGlobalShortcuts::scheduleBind()
{
    // Changes made in a row share one bind: three registrations set the flag once and queue one
    // call, which then sees all three. The flag is cleared before bind() runs, so a later change
    // can queue another.
    if (m_probe != Probe::Offered || m_bindScheduled)
        return;
    m_bindScheduled = true;
    QMetaObject::invokeMethod(this, [this] {
        m_bindScheduled = false;
        bind();
    }, Qt::QueuedConnection);
}

void PortalGlobalShortcuts::bind()
{
    closeSession();
    // If a second bind starts while the first still waits for its session, the counter goes from 1
    // to 2, and the first callback, which captured 1, returns without touching m_session.
    const quint64 generation = ++m_generation;
    if (m_shortcuts.isEmpty())
        return;
    const QString token = newToken();
    const QVariantMap options { { QStringLiteral("handle_token"), token },
        { QStringLiteral("session_handle_token"), newToken() } };
    request(QStringLiteral("CreateSession"), { options }, token,
        [this, generation](uint response, const QVariantMap &results) {
            if (generation != m_generation)
                return;
            const QVariant handle = results.value(QStringLiteral("session_handle"));
            // The handle is accepted both as an object path and as a plain string; the type test
            // sends strings to toString().
            m_session = handle.canConvert<QDBusObjectPath>() && handle.typeId() != QMetaType::QString
                ? handle.value<QDBusObjectPath>().path()
                : handle.toString();
            if (response != 0 || m_session.isEmpty()) {
                finishAll(Registration::Refused);
                return;
            }
            PortalShortcutList list;
            for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
                // The name serves as id and as description. The id comes back in the bind answer
                // and in Deactivated, where it is looked up in m_shortcuts.
                QVariantMap properties { { QStringLiteral("description"), it.key() } };
                const QString trigger = triggerText(it.value());
                if (!trigger.isEmpty())
                    properties.insert(QStringLiteral("preferred_trigger"), trigger);
                list.append({ it.key(), properties });
            }
            const QString bindToken = newToken();
            request(QStringLiteral("BindShortcuts"),
                { QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(list),
                    QString(), QVariantMap { { QStringLiteral("handle_token"), bindToken } } },
                bindToken, [this, generation](uint response, const QVariantMap &results) {
                    if (generation != m_generation)
                        return;
                    QStringList bound;
                    const QDBusArgument argument
                        = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
                    // When the answer carries no list, the argument is not an array, nothing is
                    // read from it, and each shortcut below counts as Refused.
                    if (argument.currentType() == QDBusArgument::ArrayType) {
                        PortalShortcutList list;
                        argument >> list;
                        for (const PortalShortcut &s : std::as_const(list))
                            bound.append(s.id);
                    }
                    for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it) {
                        // A successful answer is not enough, since the desktop may bind only part
                        // of the set: with two shortcuts asked for and one id returned, one is
                        // Registered and the other Refused.
                        const bool ok = response == 0 && bound.contains(it.key());
                        Q_EMIT registrationFinished(
                            it.key(), ok ? Registration::Registered : Registration::Refused);
                    }
                });
        });
}

void PortalGlobalShortcuts::closeSession()
{
    if (m_session.isEmpty())
        return;
    // The session is an object of its own, so Close goes to its path. Nobody waits for the reply,
    // which lets the destructor use this too.
    m_bus.asyncCall(QDBusMessage::createMethodCall(portalService, m_session,
        QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Close")));
    m_session.clear();
}

void PortalGlobalShortcuts::request(const QString &method, const QList<QVariant> &arguments,
    const QString &token, std::function<void(uint, const QVariantMap &)> done)
{
    // Subscribe to the request's Response before asking, at the path the
    // portal will use for our token, so the answer cannot be missed.
    QString sender = m_bus.baseService().mid(1);
    // The portal derives the request path from the caller's unique bus name, without the colon and
    // with dots as underscores: ":1.42" gives "1_42" and a path ending in "/request/1_42/" plus
    // the token. The token must therefore equal the handle_token in the call's options, or the
    // Response goes to a path nobody listens on.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;

    auto *pending = new PortalRequest(std::move(done), this);
    m_bus.connect(portalService, path, QStringLiteral("org.freedesktop.portal.Request"),
        QStringLiteral("Response"), pending, SLOT(response(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, method);
    call.setArguments(arguments);
    // The watcher belongs to the request object and goes away with it, so its handler cannot run
    // on a deleted `pending`.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), pending);
    connect(watcher, &QDBusPendingCallWatcher::finished, pending, [pending](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError()) {
            qCWarning(velmoraLog("KeyboardShortcuts"))
                << "Global shortcuts request failed:" << w->error().message();
            // A failed call brings no Response, so one is delivered here. The callbacks treat any
            // nonzero code as a refusal; without this the registrations would stay Pending.
            pending->response(2, {});
        }
    });
}

void PortalGlobalShortcuts::finishAll(Registration result)
{
    for (auto it = m_shortcuts.cbegin(); it != m_shortcuts.cend(); ++it)
        Q_EMIT registrationFinished(it.key(), result);
}

void PortalGlobalShortcuts::handleDeactivated(const QDBusMessage &message)
{
    // (session handle, shortcut id, time stamp, options)
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    const QString id = arguments.at(1).toString();
    // Signals from a session already replaced, or for a name removed since, are dropped here.
    // While no session is open m_session is empty and nothing passes.
    if (m_suspended || session.isEmpty() || session != m_session || !m_shortcuts.contains(id))
        return;
    Q_EMIT keyReleased(id);
}

#include "PortalGlobalShortcuts.moc"
