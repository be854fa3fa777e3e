/*
 * Runs KeyboardShortcuts with PortalGlobalShortcuts against a fake portal living in the same
 * process. The portal has its own named bus connection, so calls and signals pass through the bus
 * as they would between two programs. Registration is asynchronous: setShortcut() first gives
 * Pending, and the status settles once the portal's Response arrives or the portal is found to be
 * absent. Cases that want a portal call startPortal() before makePackage(), and cleanup() takes
 * both down again.
 */
#include "KeyboardShortcuts.h"
#include "PortalGlobalShortcuts.h"
#include "TestSandbox.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QtTest>

// Global shortcuts through the desktop portal, against a small portal of the
// test's own on the session bus (the session script starts one bus; the
// test runs with the x11 label for it).

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString name = QStringLiteral("toggleCompactPanel");

// One entry of the BindShortcuts list. The field order is that of the D-Bus structure (sa{sv}), so
// both operators below must keep to it.
struct Bound
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const Bound &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, Bound &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Has to stand at global scope, so the unnamed namespace is closed before it and opened again
// after.
Q_DECLARE_METATYPE(Bound)

namespace {

// Answers CreateSession, BindShortcuts and Session.Close the way the portal
// does: the method returns a request object, the result comes as that
// object's Response signal.
class FakePortal : public QDBusVirtualObject
{
public:
    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    bool grantShortcuts = true;
    QList<Bound> bound;
    // Path of the newest session; deactivate() sends its signal for this one.
    QString session;
    int closedSessions = 0;

    QString introspect(const QString &) const override { return {}; }

    // True means that a reply was sent; false leaves QtDBus to answer with an error. Calls are
    // told apart by member name, whatever object path they were sent to.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // A caller :1.42 becomes 1_42, so with the token t1 its request path is
        // portalPath/request/1_42/t1. The caller can work this out beforehand and listen for the
        // Response before it makes the call.
        QString sender = message.service().mid(1);
        sender.replace('.', '_');
        const auto tokenPath = [&](const QString &kind, const QVariantMap &options,
                                   const char *key) {
            return portalPath + '/' + kind + '/' + sender + '/' + options.value(key).toString();
        };
        if (message.member() == "Get" && message.arguments().value(1).toString() == "version") {
            // Properties.Get returns a variant, so the number is wrapped in QDBusVariant; a bare
            // uint would give the reply another signature.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(uint(1)))));
            return true;
        }
        if (message.member() == "CreateSession") {
            const auto options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString request = tokenPath("request", options, "handle_token");
            session = tokenPath("session", options, "session_handle_token");
            // Reply first, result second: both travel on one connection, so the caller receives
            // them in this order.
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            respond(request, 0,
                { { "session_handle", QVariant::fromValue(QDBusObjectPath(session)) } });
            return true;
        }
        if (message.member() == "BindShortcuts") {
            // The arguments are the session, the shortcuts, a parent window and the options;
            // positions 1 and 3 are used.
            const QDBusArgument list = message.arguments().at(1).value<QDBusArgument>();
            bound.clear();
            list >> bound;
            const auto options = qdbus_cast<QVariantMap>(message.arguments().at(3));
            const QString request = tokenPath("request", options, "handle_token");
            connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // Code 0 carries the result; 1 tells that the user declined, which the package reports
            // as Refused.
            if (grantShortcuts)
                respond(request, 0, { { "shortcuts", QVariant::fromValue(bound) } });
            else
                respond(request, 1, {});
            return true;
        }
        if (message.member() == "Close") {
            ++closedSessions;
            connection.send(message.createReply());
            return true;
        }
        return false;
    }

    void deactivate(const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            portalPath, shortcutsInterface, QStringLiteral("Deactivated"));
        // The argument types fix the signal's signature, osta{sv}, which is why the time is a
        // qulonglong.
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1)
               << QVariantMap {};
        m_bus.send(signal);
    }

private:
    void respond(const QString &request, uint code, const QVariantMap &results)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        signal << code << results;
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
};

} // namespace

// Counts the portal's Deactivated signals as this process's session bus
// connection receives them.
class DeactivationCounter : public QObject
{
    Q_OBJECT

public:
    int count = 0;

public Q_SLOTS:
    void deactivated() { ++count; }
};

class TestKeyboardShortcutsPortal : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<FakePortal> m_portal;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;
    int m_calls = 0;

    void startPortal()
    {
        QDBusConnection bus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fakeportal"));
        QVERIFY(bus.isConnected());
        m_portal = std::make_unique<FakePortal>(bus);
        // SubPath sends calls for the request and session objects below portalPath to the same
        // handler. The object is in place before the service name is claimed, so a call to that
        // name can't come too early.
        QVERIFY(bus.registerVirtualObject(portalPath, m_portal.get(), QDBusConnection::SubPath));
        QVERIFY(bus.registerService(portalService));
    }

    void makePackage()
    {
        m_shortcuts = std::make_unique<KeyboardShortcuts>(
            m_sandbox->defaults(), std::make_unique<PortalGlobalShortcuts>());
        m_calls = 0;
        m_shortcuts->onKeyUp(name, this, [this] { ++m_calls; });
    }

private Q_SLOTS:
    void initTestCase()
    {
        qDBusRegisterMetaType<Bound>();
        qDBusRegisterMetaType<QList<Bound>>();
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a session bus");
    }

    void init() { m_sandbox = std::make_unique<TestSandbox>(); }

    void cleanup()
    {
        // The order matters: the package goes before the portal it talks to, and the object tree
        // is unregistered while the portal still exists. The connection is dropped last, so the
        // next startPortal() can use its name again.
        m_shortcuts.reset();
        if (m_portal) {
            QDBusConnection bus(QStringLiteral("fakeportal"));
            bus.unregisterService(portalService);
            bus.unregisterObject(portalPath, QDBusConnection::UnregisterTree);
            m_portal.reset();
            QDBusConnection::disconnectFromBus(QStringLiteral("fakeportal"));
        }
        m_sandbox.reset();
    }

    void withoutThePortalTheUserBindsTheCommand()
    {
        makePackage();
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        const KeyboardShortcut shortcut(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        // Pending at first, since the absence of a portal is learned from the bus; the final
        // status needs the event loop and is polled.
        QCOMPARE(m_shortcuts->setShortcut(name, shortcut), KeyboardShortcuts::Status::Pending);
        QTRY_COMPARE(m_shortcuts->status(name), KeyboardShortcuts::Status::Unavailable);
        QCOMPARE(failed.count(), 1);
        // Kept: the user's choice, and what the desktop binding should be.
        QCOMPARE(m_shortcuts->shortcut(name), shortcut);
        // Once the answer is known, it comes at once.
        QCOMPARE(m_shortcuts->setShortcut(name, KeyboardShortcut(Qt::Key_F9, {})),
            KeyboardShortcuts::Status::Unavailable);
    }

    void portalBindsTheShortcutAndReportsItsRelease()
    {
        startPortal();
        makePackage();
        QCOMPARE(m_shortcuts->setShortcut(
                     name, KeyboardShortcut(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier)),
            KeyboardShortcuts::Status::Pending);
        QTRY_COMPARE(m_shortcuts->status(name), KeyboardShortcuts::Status::Registered);
        QCOMPARE(m_portal->bound.size(), 1);
        QCOMPARE(m_portal->bound.at(0).id, name);
        // The trigger text has modifiers in capitals and the letter in lower case, unlike the
        // display text "Ctrl+Alt+V".
        QCOMPARE(m_portal->bound.at(0).properties.value("preferred_trigger").toString(),
            QStringLiteral("CTRL+ALT+v"));

        // Signals reach every receiver on one connection in the order sent:
        // once this counter has one, the shortcuts have had it too.
        DeactivationCounter received;
        // The empty service name accepts the signal from whichever sender.
        QVERIFY(QDBusConnection::sessionBus().connect(QString(), portalPath, shortcutsInterface,
            QStringLiteral("Deactivated"), &received, SLOT(deactivated())));
        m_portal->deactivate(name);
        QTRY_COMPARE(m_calls, 1);
        // Three signals are sent, yet m_calls stays at 1: the second has an unknown id and the
        // third arrives during recording. Recording ends only after the counter shows 3, since an
        // earlier end could let the third one count.
        m_portal->deactivate("somethingElse");
        m_shortcuts->beginRecording();
        m_portal->deactivate(name);
        QTRY_COMPARE(received.count, 3);
        m_shortcuts->endRecording();
        QCOMPARE(m_calls, 1);

        // A change opens a new session with the whole set.
        QCOMPARE(m_shortcuts->setShortcut(name, KeyboardShortcut(Qt::Key_F9, {})),
            KeyboardShortcuts::Status::Pending);
        QTRY_COMPARE(m_shortcuts->status(name), KeyboardShortcuts::Status::Registered);
        // The first session has given way to the second; the first binding had none to close.
        QCOMPARE(m_portal->closedSessions, 1);
        QCOMPARE(m_portal->bound.at(0).properties.value("preferred_trigger").toString(),
            QStringLiteral("F9"));
    }

    void declinedBindingIsReported()
    {
        startPortal();
        // Read when BindShortcuts arrives, so it has to be set before setShortcut(); m_portal
        // exists only from startPortal() on.
        m_portal->grantShortcuts = false;
        makePackage();
        QSignalSpy failed(m_shortcuts.get(), &KeyboardShortcuts::registrationFailed);
        m_shortcuts->setShortcut(
            name, KeyboardShortcut(Qt::Key_V, Qt::ControlModifier | Qt::AltModifier));
        QTRY_COMPARE(m_shortcuts->status(name), KeyboardShortcuts::Status::Refused);
        QCOMPARE(failed.count(), 1);
    }
};

QTEST_MAIN(TestKeyboardShortcutsPortal)
#include "tst_keyboardshortcuts_portal_x11.moc"
