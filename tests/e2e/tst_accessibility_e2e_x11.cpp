#include "AppHome.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// The events one application sends a screen reader over the accessibility
// bus, in the order they arrive: focus, state, name, selection, active
// descendant and children events, as a screen reader subscribes to them.
class BusEventLog : public QObject
{
    Q_OBJECT

public:
    struct Event
    {
        QString kind; // "Focus:Focus", "Object:StateChanged", ...
        QString detail; // "focused", "showing", ... (empty for most)
        int detail1 = 0;
        QString path;
    };

    // Subscribes as a screen reader does (the application reads the
    // subscriptions as it starts, and again as they change) and logs what
    // `sender` (a unique bus name; any while empty) sends from then on.
    bool listen(const QString &a11yAddress)
    {
        QDBusConnection bus
            = QDBusConnection::connectToBus(a11yAddress, QStringLiteral("a11y-events"));
        if (!bus.isConnected())
            return false;
        for (const char *event : { "Focus::", "Object:StateChanged:",
                 "Object:PropertyChange:AccessibleName", "Object:SelectionChanged:",
                 "Object:ActiveDescendantChanged:", "Object:ChildrenChanged:" }) {
            QDBusMessage message
                = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                    QStringLiteral("/org/a11y/atspi/registry"),
                    QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
            message << QString::fromLatin1(event) << QStringList() << QString();
            if (bus.call(message, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage)
                return false;
        }
        for (const char *interface : { "org.a11y.atspi.Event.Object", "org.a11y.atspi.Event.Focus",
                 "org.a11y.atspi.Event.Window" }) {
            if (!bus.connect(QString(), QString(), QString::fromLatin1(interface), QString(), this,
                    SLOT(received(QDBusMessage))))
                return false;
        }
        return true;
    }

    void setSender(const QString &sender) { m_sender = sender; }
    void clear() { m_events.clear(); }
    [[nodiscard]] const QList<Event> &events() const { return m_events; }

private Q_SLOTS:
    void received(const QDBusMessage &message)
    {
        if (!m_sender.isEmpty() && message.service() != m_sender)
            return;
        Event event;
        event.kind = message.interface().section(QLatin1Char('.'), -1) + QLatin1Char(':')
            + message.member();
        const QVariantList arguments = message.arguments();
        if (arguments.size() >= 2) {
            event.detail = arguments.at(0).toString();
            event.detail1 = arguments.at(1).toInt();
        }
        event.path = message.path();
        m_events << event;
    }

private:
    QString m_sender;
    QList<Event> m_events;
};

// The real application as a screen reader meets it, read over the
// accessibility bus as a screen reader reads it: the bus is up before the
// program starts (a screen reader running since login) and the welcome
// guide was completed on an earlier run, so the first window the program
// builds is its history panel. The tests inside one process ask Qt
// directly and would pass whatever the bus is shown.
class TestAccessibilityE2E : public QObject
{
    Q_OBJECT

    // One object of the accessibility tree, as the bus names it.
    struct Node
    {
        QString service;
        QString path;
    };

    // What a screen reader reads of one object.
    struct Read
    {
        Node node;
        QString name;
        QString role; // AT-SPI's role name ("list item", "push button")
        QString description;
        QList<uint> states; // AT-SPI state numbers set
        QStringList actions;
        int depth = 0;
    };

    // AT-SPI's state numbers.
    static constexpr uint stateFocused = 12;
    static constexpr uint stateShowing = 25;
    static constexpr uint stateVisible = 30;
    static constexpr uint stateIsDefault = 39;

    AppHome m_home;
    QProcess m_busLauncher;
    QProcess m_velmora;
    QString m_a11yAddress;

    [[nodiscard]] static QString accessibilityBusAddress()
    {
        QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
        return address.isValid() ? address.value() : QString();
    }

    [[nodiscard]] QDBusConnection a11yBus() const
    {
        return QDBusConnection::connectToBus(m_a11yAddress, QStringLiteral("a11y"));
    }

    [[nodiscard]] QDBusMessage call(const Node &node, const QString &interface,
        const QString &method, const QVariantList &arguments = {}) const
    {
        QDBusMessage message
            = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        return a11yBus().call(message, QDBus::Block, 2000);
    }

    [[nodiscard]] QVariant property(const Node &node, const char *name) const
    {
        const QDBusMessage reply
            = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                { QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(name) });
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    [[nodiscard]] QList<Node> children(const Node &node) const
    {
        QList<Node> list;
        const QDBusMessage reply = call(
            node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return list;
        const auto argument = reply.arguments().first().value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            Node child;
            QDBusObjectPath path;
            argument.beginStructure();
            argument >> child.service >> path;
            argument.endStructure();
            child.path = path.path();
            list << child;
        }
        argument.endArray();
        return list;
    }

    [[nodiscard]] Read read(const Node &node, int depth) const
    {
        Read result;
        result.node = node;
        result.depth = depth;
        result.name = property(node, "Name").toString();
        result.description = property(node, "Description").toString();
        const QDBusMessage role = call(
            node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRoleName"));
        if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
            result.role = role.arguments().first().toString();
        const QDBusMessage state
            = call(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
            QList<uint> words;
            const auto argument = state.arguments().first().value<QDBusArgument>();
            argument >> words;
            for (int word = 0; word < words.size(); ++word) {
                for (uint bit = 0; bit < 32; ++bit) {
                    if (words.at(word) & (1u << bit))
                        result.states << uint(word) * 32 + bit;
                }
            }
        }
        const QDBusMessage actions
            = call(node, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("GetActions"));
        if (actions.type() == QDBusMessage::ReplyMessage && !actions.arguments().isEmpty()) {
            const auto argument = actions.arguments().first().value<QDBusArgument>();
            argument.beginArray();
            while (!argument.atEnd()) {
                QString name;
                QString description;
                QString keyBinding;
                argument.beginStructure();
                argument >> name >> description >> keyBinding;
                argument.endStructure();
                result.actions << name;
            }
            argument.endArray();
        }
        return result;
    }

    // The root of the application named `name` on the bus, if it is there.
    [[nodiscard]] std::optional<Node> applicationNamed(const QString &name) const
    {
        QDBusConnection bus = a11yBus();
        if (!bus.isConnected() || !bus.interface())
            return std::nullopt;
        const QStringList peers = bus.interface()->registeredServiceNames().value();
        for (const QString &peer : peers) {
            if (!peer.startsWith(QLatin1Char(':')))
                continue;
            const Node root { peer, QStringLiteral("/org/a11y/atspi/accessible/root") };
            if (property(root, "Name").toString() == name)
                return root;
        }
        return std::nullopt;
    }

    // Every object under `node`, depth first, in reading order.
    [[nodiscard]] QList<Read> tree(const Node &node, int depth = 0) const
    {
        QList<Read> list;
        for (const Node &child : children(node)) {
            list << read(child, depth + 1);
            list += tree(child, depth + 1);
        }
        return list;
    }

    // The objects of `all` inside the one at `index` (its subtree).
    [[nodiscard]] static QList<Read> inside(const QList<Read> &all, qsizetype index)
    {
        QList<Read> list;
        for (qsizetype i = index + 1; i < all.size() && all.at(i).depth > all.at(index).depth; ++i)
            list << all.at(i);
        return list;
    }

    [[nodiscard]] static QString describe(const QList<Read> &objects)
    {
        QStringList lines;
        for (const Read &object : objects)
            lines << QString(object.depth * 2, QLatin1Char(' ')) + object.role + " \"" + object.name
                    + "\"";
        return lines.join('\n');
    }

    // The tree of the program this test started (not of a second one
    // started beside it to listen to).
    [[nodiscard]] QList<Read> velmoraTree() const
    {
        const std::optional<Node> root = m_velmora.state() != QProcess::NotRunning
            ? applicationOf(m_velmora.processId())
            : applicationNamed(QStringLiteral("Velmora"));
        return root ? tree(*root) : QList<Read>();
    }

    static void launchAgain(const AppHome &home)
    {
        QProcess second;
        second.setProcessEnvironment(home.environment());
        second.start(VELMORA_EXECUTABLE, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
    }

    static void xdotoolKey(const QString &key)
    {
        QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), key });
    }

    // A second program, started with nothing but the desktop's switch on
    // (no environment override) and the events subscribed before it
    // starts, its events logged from its own connection to the bus.
    BusEventLog m_log;
    AppHome m_listenedHome;
    QProcess m_listened;
    Node m_listenedRoot;

    // The root of the application of process `pid` on the bus.
    [[nodiscard]] std::optional<Node> applicationOf(qint64 pid) const
    {
        QDBusConnection bus = a11yBus();
        if (!bus.isConnected() || !bus.interface())
            return std::nullopt;
        const QStringList peers = bus.interface()->registeredServiceNames().value();
        for (const QString &peer : peers) {
            if (peer.startsWith(QLatin1Char(':'))
                && bus.interface()->servicePid(peer).value() == pid)
                return Node { peer, QStringLiteral("/org/a11y/atspi/accessible/root") };
        }
        return std::nullopt;
    }

    // Starts Velmora in `home` as a desktop with a screen reader running
    // does, and logs what it sends.
    bool startListened(const AppHome &home, QProcess &process)
    {
        process.setProcessEnvironment(home.environment());
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(VELMORA_EXECUTABLE, {});
        if (!process.waitForStarted())
            return false;
        std::optional<Node> root;
        if (!QTest::qWaitFor(
                [&] { return (root = applicationOf(process.processId())).has_value(); }, 20000))
            return false;
        m_listenedRoot = *root;
        m_log.setSender(root->service);
        return true;
    }

    // What a screen reader reads of the object an event came from.
    [[nodiscard]] QString heard(const BusEventLog::Event &event) const
    {
        const Read object = read(Node { m_listenedRoot.service, event.path }, 0);
        return object.role + " \"" + object.name + "\"";
    }

    // The objects that took the focus (focus events), in order, since the
    // log was last cleared.
    [[nodiscard]] QStringList focusesHeard() const
    {
        QStringList list;
        for (const BusEventLog::Event &event : m_log.events()) {
            if (event.kind == QStringLiteral("Focus:Focus"))
                list << heard(event);
        }
        return list;
    }

    // The notifications shown (showing events), in order, since the log was
    // last cleared.
    [[nodiscard]] QStringList notificationsShown() const
    {
        QStringList list;
        for (const BusEventLog::Event &event : m_log.events()) {
            if (event.detail == QStringLiteral("showing") && event.detail1 == 1) {
                const QString object = heard(event);
                if (object.startsWith(QStringLiteral("notification")))
                    list << object;
            }
        }
        return list;
    }

    // Presses `key` and waits until the focus event for `expected`
    // arrives; returns every focus heard on the way, `expected` last.
    QStringList pressAndHear(const QString &key, const QString &expected)
    {
        m_log.clear();
        xdotoolKey(key);
        QStringList list;
        const bool heardIt = QTest::qWaitFor(
            [&] {
                list = focusesHeard();
                return !list.isEmpty() && list.last() == expected;
            },
            10000);
        Q_UNUSED(heardIt); // the caller compares the list
        return list;
    }

    // The objects of the listened program that report the focus.
    [[nodiscard]] QStringList focusedInListened() const
    {
        QStringList focused;
        for (const Read &object : tree(m_listenedRoot)) {
            if (object.states.contains(stateFocused))
                focused << object.role + " \"" + object.name + "\"";
        }
        return focused;
    }

    // Registers this test as a listener for the events a screen reader asks
    // for, as pyatspi's registerEventListener does: only then does Qt send
    // its events over the bus (and forward every key through the registry
    // first), so only then does the program run as it does under one.
    [[nodiscard]] bool listenAsAScreenReader() const
    {
        for (const char *event :
            { "focus:", "object:state-changed", "object:property-change:accessible-name",
                "object:property-change:accessible-description", "object:selection-changed",
                "object:children-changed", "object:active-descendant-changed",
                "object:property-change:accessible-value" }) {
            const QDBusMessage reply = call({ QStringLiteral("org.a11y.atspi.Registry"),
                                                QStringLiteral("/org/a11y/atspi/registry") },
                QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"),
                { QString::fromLatin1(event), QStringList(), QString() });
            if (reply.type() != QDBusMessage::ReplyMessage) {
                qWarning().noquote() << "cannot listen for" << event << reply.errorMessage();
                return false;
            }
        }
        return true;
    }

    // The focused objects, read as "role \"name\"".
    [[nodiscard]] QStringList focusedObjects(QList<Read> *all = nullptr) const
    {
        const QList<Read> objects = velmoraTree();
        if (all)
            *all = objects;
        QStringList focused;
        for (const Read &object : objects) {
            if (object.states.contains(stateFocused))
                focused << object.role + " \"" + object.name + "\"";
        }
        return focused;
    }

    // The listened program's panel, shown anew: with its entries, none
    // selected, and the keyboard on the list.
    void showListenedPanel()
    {
        if (m_listened.state() == QProcess::NotRunning) {
            QVERIFY(m_listenedHome.create());
            QVERIFY(m_listenedHome.writePreferences(
                R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
            QVERIFY(startListened(m_listenedHome, m_listened));
            QTRY_VERIFY_WITH_TIMEOUT(m_listenedHome.entryCount() >= 0, 20000);
            for (const char *text : { "first copy", "second copy", "third copy" }) {
                const qint64 before = m_listenedHome.entryCount();
                QVERIFY(xclipCopy(QStringLiteral("UTF8_STRING"), QByteArray(text)));
                QTRY_COMPARE_WITH_TIMEOUT(m_listenedHome.entryCount(), before + 1, 20000);
            }
        } else {
            // Escape leaves an entry's actions, then closes the panel.
            for (int press = 0; press < 3; ++press) {
                m_log.clear();
                xdotoolKey(QStringLiteral("Escape"));
                const bool closed = QTest::qWaitFor(
                    [&] {
                        for (const BusEventLog::Event &event : m_log.events()) {
                            if (event.detail == QStringLiteral("active") && event.detail1 == 0)
                                return true;
                        }
                        return false;
                    },
                    3000);
                if (closed)
                    break;
            }
        }
        m_log.clear();
        launchAgain(m_listenedHome);
        // The keyboard is back where it was (the list, or the filters left
        // last time); F6 goes round to the list.
        const QString list = QStringLiteral("list \"Clipboard History\"");
        QTRY_VERIFY_WITH_TIMEOUT(!focusesHeard().isEmpty(), 20000);
        for (int press = 0; press < 3 && focusesHeard().constLast() != list; ++press) {
            m_log.clear();
            xdotoolKey(QStringLiteral("F6"));
            QTRY_VERIFY_WITH_TIMEOUT(!focusesHeard().isEmpty(), 10000);
        }
        QCOMPARE(focusesHeard().constLast(), list);
    }

    // Presses `key` until the focus is on an object reading `wanted`
    // (at most `times` presses); false when it never gets there.
    [[nodiscard]] bool pressUntilFocused(
        const QString &key, const QString &wanted, int times = 12) const
    {
        for (int i = 0; i < times; ++i) {
            if (QTest::qWaitFor([&] { return focusedObjects().contains(wanted); }, 1500))
                return true;
            xdotoolKey(key);
        }
        return QTest::qWaitFor([&] { return focusedObjects().contains(wanted); }, 5000);
    }

    // Shows the panel of the running program, with at least one entry in
    // it, and waits until it has the keyboard.
    void showPanel()
    {
        if (m_home.entryCount() <= 0) {
            QVERIFY(xclipCopy(QStringLiteral("UTF8_STRING"), "Meeting moved to Thursday"));
            QTRY_VERIFY_WITH_TIMEOUT(m_home.entryCount() > 0, 20000);
        }
        launchAgain(m_home);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!focusedObjects().isEmpty(), 20000);
    }

    // Starts the program afresh as it starts under a desktop whose
    // accessibility switch is on: no override in its environment.
    void restartVelmora()
    {
        if (m_velmora.state() != QProcess::NotRunning) {
            m_velmora.terminate();
            QVERIFY(m_velmora.waitForFinished(20000));
        }
        m_velmora.setProcessEnvironment(m_home.environment());
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        QVERIFY(QTest::qWaitFor(
            [this] { return applicationOf(m_velmora.processId()).has_value(); }, 20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")
            || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs an X server and a session bus (scripts/with-x-server)");
        for (const char *tool : { "xclip", "xdotool" })
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        QVERIFY2(QFileInfo(launcher).isExecutable(), "at-spi2-core is not installed");
        m_busLauncher.start(
            launcher, { QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1") });
        QVERIFY(m_busLauncher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!(m_a11yAddress = accessibilityBusAddress()).isEmpty(), 10000);
        QVERIFY(m_home.create());
        QVERIFY(
            m_home.writePreferences(R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true})"));
        // The desktop's accessibility switch, as a desktop sets it.
        QDBusInterface status(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
        const QDBusMessage enabled
            = status.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true)));
        QCOMPARE(enabled.type(), QDBusMessage::ReplyMessage);
        QVERIFY(m_log.listen(m_a11yAddress));
    }

    // The panel of a program started with the bus up is read as a list of
    // entries named by their content, with their type, source and age; the
    // header's and the entries' buttons by what they do, each with one press
    // action; and one object has the focus.
    void panelIsReadFromTheFirstWindowOn()
    {
        QProcessEnvironment env = m_home.environment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_velmora.setProcessEnvironment(env);
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(m_home.entryCount() >= 0, 20000);

        const QStringList copies { QStringLiteral("Meeting moved to Thursday"),
            QStringLiteral("git log --oneline") };
        for (const QString &text : copies) {
            const qint64 before = m_home.entryCount();
            QVERIFY(xclipCopy(QStringLiteral("UTF8_STRING"), text.toUtf8()));
            QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), before + 1, 20000);
        }
        // Another launch shows the running program's panel.
        launchAgain(m_home);
        if (QTest::currentTestFailed())
            return;

        // The list of entries, newest first.
        QList<Read> all;
        qsizetype list = -1;
        const auto findList = [&] {
            all = velmoraTree();
            list = -1;
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (all.at(i).role == QStringLiteral("list")
                    && all.at(i).name == QStringLiteral("Clipboard History"))
                    list = i;
            }
            return list >= 0;
        };
        QVERIFY2(QTest::qWaitFor(findList, 20000), qPrintable(describe(all)));
        QStringList entries;
        QString firstDescription;
        for (const Read &object : inside(all, list)) {
            if (object.role != QStringLiteral("list item"))
                continue;
            if (entries.isEmpty())
                firstDescription = object.description;
            entries << object.name;
        }
        QCOMPARE(entries, (QStringList { copies.at(1), copies.at(0) }));
        // Nothing else is in the list, so it is read as a list of two.
        QCOMPARE(property(all.at(list).node, "ChildCount").toInt(), 2);
        QVERIFY2(firstDescription.startsWith(QStringLiteral("Text")), qPrintable(firstDescription));
        QVERIFY2(firstDescription.endsWith(QStringLiteral("ago"))
                || firstDescription.endsWith(QStringLiteral("now")),
            qPrintable(firstDescription));

        // Header buttons by purpose.
        QStringList buttons;
        for (const Read &object : std::as_const(all)) {
            if (object.role == QStringLiteral("push button"))
                buttons << object.name;
        }
        for (const char *purpose : { "Settings", "Open in Larger Window" })
            QVERIFY2(buttons.contains(QLatin1String(purpose)), qPrintable(buttons.join(", ")));

        // Right selects the newest entry; its actions are named buttons,
        // each pressed by one action, and only the entry has the focus.
        xdotoolKey(QStringLiteral("Right"));
        const auto selectedEntry = [&]() -> qsizetype {
            all = velmoraTree();
            for (qsizetype i = 0; i < all.size(); ++i) {
                if (all.at(i).role == QStringLiteral("list item")
                    && all.at(i).states.contains(stateFocused))
                    return i;
            }
            return -1;
        };
        QVERIFY2(QTest::qWaitFor([&] { return selectedEntry() >= 0; }, 10000),
            qPrintable(describe(all)));
        const qsizetype entry = selectedEntry();
        QCOMPARE(all.at(entry).name, copies.at(1));
        QStringList actions;
        for (const Read &object : inside(all, entry)) {
            if (object.role != QStringLiteral("push button"))
                continue;
            actions << object.name;
            QCOMPARE(object.actions.count(QStringLiteral("Press")), 1);
        }
        QCOMPARE(actions,
            (QStringList {
                QStringLiteral("Copy"), QStringLiteral("Bookmark"), QStringLiteral("Delete") }));
        QStringList focused;
        for (const Read &object : std::as_const(all)) {
            if (object.states.contains(stateFocused))
                focused << object.role + " \"" + object.name + "\"";
        }
        QCOMPARE(focused.size(), 1);

        // Tab moves the focus itself onto the first action.
        xdotoolKey(QStringLiteral("Tab"));
        const auto focusedObjects = [&] {
            all = velmoraTree();
            focused.clear();
            for (const Read &object : std::as_const(all)) {
                if (object.states.contains(stateFocused))
                    focused << object.role + " \"" + object.name + "\"";
            }
            return focused;
        };
        QTRY_COMPARE_WITH_TIMEOUT(
            focusedObjects(), QStringList { QStringLiteral("push button \"Copy\"") }, 10000);

        // Its last action asks first: the alert takes the focus on its
        // default button, marked so, and is read with its title and text.
        xdotoolKey(QStringLiteral("shift+Tab"));
        QTRY_COMPARE_WITH_TIMEOUT(
            focusedObjects(), QStringList { QStringLiteral("push button \"Delete\"") }, 10000);
        xdotoolKey(QStringLiteral("Return"));
        // Qt reports the alert's popup, a focus scope, as focused with it.
        QTRY_COMPARE_WITH_TIMEOUT(focusedObjects(),
            (QStringList { QStringLiteral("dialog \"Delete Item?\""),
                QStringLiteral("push button \"Delete\"") }),
            10000);
        qsizetype button = all.size() - 1;
        while (button >= 0
            && !(all.at(button).role == QStringLiteral("push button")
                && all.at(button).states.contains(stateFocused)))
            --button;
        QVERIFY(button >= 0);
        QVERIFY(all.at(button).states.contains(stateIsDefault));
        qsizetype alert = button - 1;
        while (alert >= 0
            && (all.at(alert).depth >= all.at(button).depth
                || all.at(alert).role != QStringLiteral("alert message")))
            --alert;
        QVERIFY2(alert >= 0, qPrintable(describe(all)));
        QCOMPARE(all.at(alert).name, QStringLiteral("Delete Item?"));
        QCOMPARE(all.at(alert).description,
            QStringLiteral("This item will be removed from your history. This can't be undone."));
        // Escape cancels: the keyboard is back on the entry's Delete action,
        // and the entry stays.
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(
            focusedObjects(), QStringList { QStringLiteral("push button \"Delete\"") }, 10000);
        QCOMPARE(m_home.entryCount(), qint64(copies.size()));
    }

    // Each arrow key is announced once: with the list focused and nothing
    // selected, Down and Up select the first entry (only that entry takes
    // the focus, the list is not announced again before it), each Down
    // moves on with one announcement, and Left back on the list leaves the
    // arrows working.
    void entriesAreAnnouncedOncePerMove()
    {
        showListenedPanel();
        if (QTest::currentTestFailed())
            return;
        const QString first = QStringLiteral("list item \"third copy\"");
        const QString second = QStringLiteral("list item \"second copy\"");
        const QString third = QStringLiteral("list item \"first copy\"");
        const QString list = QStringLiteral("list \"Clipboard History\"");
        QCOMPARE(pressAndHear(QStringLiteral("Down"), first), QStringList { first });
        QCOMPARE(pressAndHear(QStringLiteral("Down"), second), QStringList { second });
        QCOMPARE(pressAndHear(QStringLiteral("Down"), third), QStringList { third });
        QCOMPARE(pressAndHear(QStringLiteral("Up"), second), QStringList { second });
        QCOMPARE(focusedInListened(), QStringList { second });
        QCOMPARE(pressAndHear(QStringLiteral("Left"), list), QStringList { list });
        QCOMPARE(pressAndHear(QStringLiteral("Up"), first), QStringList { first });
        QCOMPARE(pressAndHear(QStringLiteral("Left"), list), QStringList { list });
        QCOMPARE(pressAndHear(QStringLiteral("Down"), first), QStringList { first });
    }

    // The filters are heard as the keys move them, in the panel: entering
    // them lands on the selected filter, read with its count, and each of
    // Up, Down, Home and End announces the newly selected one; only that
    // filter reports the focus.
    void filtersAreAnnouncedAsTheyMove()
    {
        showListenedPanel();
        if (QTest::currentTestFailed())
            return;
        const auto filter = [](const char *name) {
            return QStringLiteral("list item \"%1\"").arg(QLatin1String(name));
        };
        // F6 from the entries goes round to the filters.
        QCOMPARE(pressAndHear(QStringLiteral("F6"), filter("All Items")),
            QStringList { filter("All Items") });
        QCOMPARE(focusedInListened(), QStringList { filter("All Items") });
        qsizetype row = -1;
        const QList<Read> all = tree(m_listenedRoot);
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).states.contains(stateFocused))
                row = i;
        }
        QVERIFY(row >= 0);
        QCOMPARE(all.at(row).description, QStringLiteral("Items: 3"));
        QCOMPARE(pressAndHear(QStringLiteral("Down"), filter("Bookmarked")),
            QStringList { filter("Bookmarked") });
        QCOMPARE(
            pressAndHear(QStringLiteral("Down"), filter("Text")), QStringList { filter("Text") });
        // End: the last filter, an application's (the one the copies were
        // made in), heard once.
        m_log.clear();
        xdotoolKey(QStringLiteral("End"));
        QTRY_VERIFY_WITH_TIMEOUT(!focusesHeard().isEmpty(), 10000);
        const QStringList last = focusesHeard();
        QCOMPARE(last.size(), 1);
        QVERIFY2(last.first().startsWith(QStringLiteral("list item \"")), qPrintable(last.first()));
        QVERIFY2(last.first() != filter("Text"), qPrintable(last.first()));
        QCOMPARE(focusedInListened(), last);
        QCOMPARE(pressAndHear(QStringLiteral("Home"), filter("All Items")),
            QStringList { filter("All Items") });
        QCOMPARE(focusedInListened(), QStringList { filter("All Items") });
    }

    // Shift+F10 on a filter opens its menu on the first item, which is
    // highlighted and announced; nothing in the menu is unnamed.
    void filterMenuOpensOnItsFirstItem()
    {
        showListenedPanel();
        if (QTest::currentTestFailed())
            return;
        m_log.clear();
        xdotoolKey(QStringLiteral("F6"));
        QTRY_VERIFY_WITH_TIMEOUT(!focusesHeard().isEmpty(), 10000);
        pressAndHear(QStringLiteral("Home"), QStringLiteral("list item \"All Items\""));
        QCOMPARE(focusedInListened(), QStringList { QStringLiteral("list item \"All Items\"") });
        // The text filter (past bookmarked and the divider).
        pressAndHear(QStringLiteral("Down"), QStringLiteral("list item \"Bookmarked\""));
        pressAndHear(QStringLiteral("Down"), QStringLiteral("list item \"Text\""));
        const QString item = QStringLiteral("menu item \"Clear History…\"");
        QCOMPARE(pressAndHear(QStringLiteral("shift+F10"), item), QStringList { item });
        const QList<Read> all = tree(m_listenedRoot);
        qsizetype menu = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).role == QStringLiteral("popup menu"))
                menu = i;
        }
        QVERIFY2(menu >= 0, qPrintable(describe(all)));
        QCOMPARE(all.at(menu).name, QStringLiteral("Text"));
        const QList<Read> inMenu = inside(all, menu);
        QVERIFY(!inMenu.isEmpty());
        for (const Read &object : inMenu)
            QVERIFY2(!object.name.isEmpty(), qPrintable(describe(inMenu)));
        // Escape closes the menu and leaves the keyboard on the filter.
        QCOMPARE(pressAndHear(QStringLiteral("Escape"), QStringLiteral("list item \"Text\"")),
            QStringList { QStringLiteral("list item \"Text\"") });
    }

    // An alert is announced, title and message, each time it opens, not
    // only the first time: the second Delete of the same window is heard
    // as the alert before its default button.
    void everyOpeningOfAnAlertIsAnnounced()
    {
        showListenedPanel();
        if (QTest::currentTestFailed())
            return;
        const QString entry = QStringLiteral("list item \"third copy\"");
        QCOMPARE(pressAndHear(QStringLiteral("Right"), entry), QStringList { entry });
        pressAndHear(QStringLiteral("Tab"), QStringLiteral("push button \"Copy\""));
        pressAndHear(QStringLiteral("Tab"), QStringLiteral("push button \"Bookmark\""));
        const QString deleteAction = QStringLiteral("push button \"Delete\"");
        QCOMPARE(pressAndHear(QStringLiteral("Tab"), deleteAction), QStringList { deleteAction });
        const QStringList opening { QStringLiteral("alert message \"Delete Item?\""),
            deleteAction };
        for (int opened = 1; opened <= 2; ++opened) {
            QCOMPARE(pressAndHear(QStringLiteral("Return"), deleteAction), opening);
            QString message;
            for (const BusEventLog::Event &event : m_log.events()) {
                if (event.kind == QStringLiteral("Focus:Focus")) {
                    message = read(Node { m_listenedRoot.service, event.path }, 0).description;
                    break;
                }
            }
            QCOMPARE(message,
                QStringLiteral(
                    "This item will be removed from your history. This can't be undone."));
            // Escape cancels: back on the entry's Delete action.
            QCOMPARE(
                pressAndHear(QStringLiteral("Escape"), deleteAction), QStringList { deleteAction });
        }
        QCOMPARE(m_listenedHome.entryCount(), qint64(3));
    }

    // Copying an entry back with Return is heard: a notification saying
    // "Copied" comes up as the confirmation does.
    void copyingBackIsAnnounced()
    {
        showListenedPanel();
        if (QTest::currentTestFailed())
            return;
        const QString entry = QStringLiteral("list item \"third copy\"");
        QCOMPARE(pressAndHear(QStringLiteral("Down"), entry), QStringList { entry });
        m_log.clear();
        xdotoolKey(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(
            notificationsShown(), QStringList { QStringLiteral("notification \"Copied\"") }, 10000);
    }

    // The welcome guide announces each new page with its title as Return
    // (next) brings it, the keyboard staying on next; after Get Started the
    // panel opens with the keyboard where a person can start: with no
    // history yet, the search field.
    void welcomeGuideIsHeardPageByPage()
    {
        AppHome home;
        QProcess guide;
        QVERIFY(home.create());
        QVERIFY(home.writePreferences(R"({"pollingInterval": 0.5})"));
        m_log.clear();
        QVERIFY(startListened(home, guide));
        QTRY_COMPARE_WITH_TIMEOUT(
            focusesHeard().value(0), QStringLiteral("push button \"Next\""), 20000);
        for (const char *title :
            { "How to Open Velmora", "What Velmora Keeps", "Your Data Stays with You" }) {
            m_log.clear();
            xdotoolKey(QStringLiteral("Return"));
            QTRY_COMPARE_WITH_TIMEOUT(notificationsShown(),
                QStringList { QStringLiteral("notification \"%1\"").arg(QLatin1String(title)) },
                10000);
        }
        // The panel comes up with its search field focused, or, should the
        // clipboard's content have been recorded as the program started,
        // its list of entries.
        const QStringList startingPoints { QStringLiteral("text \"Search history\""),
            QStringLiteral("list \"Clipboard History\"") };
        m_log.clear();
        xdotoolKey(QStringLiteral("Return"));
        QStringList focused;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         focused = focusedInListened();
                         return focused.size() == 1 && startingPoints.contains(focused.first());
                     },
                     10000),
            qPrintable(focused.join(", ")));
        QTRY_VERIFY2_WITH_TIMEOUT(focusesHeard().contains(focused.first()),
            qPrintable(focused.first() + " / heard: " + focusesHeard().join(", ")), 10000);
        guide.terminate();
        QVERIFY(guide.waitForFinished(10000));
    }

    // The settings window as a screen reader reads it over the bus, driven
    // by keyboard alone: the check interval slider with its range, its
    // value in words and its warning, Home and End; the application
    // picker's sheet and list named and its rows focused by the arrows, and
    // Escape handing the keyboard back to Add; a storage clear's alert
    // closed with Escape handing it back to its Clear button; the language
    // picker read with its value, and each language its arrows move to
    // announced.
    void settingsWindowIsReadOverTheBus()
    {
        QVERIFY(listenAsAScreenReader());
        QVERIFY(m_home.writePreferences(
            R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true, "appLanguagePreference": "english"})"));
        restartVelmora();
        if (QTest::currentTestFailed())
            return;
        const QString service = applicationOf(m_velmora.processId())->service;
        m_log.setSender(service);
        showPanel();
        if (QTest::currentTestFailed())
            return;
        xdotoolKey(QStringLiteral("ctrl+f"));
        QVERIFY2(
            pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("push button \"Settings\"")),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(
            focusedObjects().contains(QStringLiteral("list \"Settings\"")), 20000);

        // The slider, on the monitoring page.
        xdotoolKey(QStringLiteral("Down"));
        QVERIFY2(
            pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("slider \"Check interval\"")),
            qPrintable(focusedObjects().join(", ")));
        QList<Read> all;
        const auto focusedNode = [&](const QString &role) -> std::optional<Read> {
            all = velmoraTree();
            for (const Read &object : std::as_const(all)) {
                if (object.role == role && object.states.contains(stateFocused))
                    return object;
            }
            return std::nullopt;
        };
        const auto valueOf = [&](const Node &node, const char *name) {
            const QDBusMessage reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"),
                { QStringLiteral("org.a11y.atspi.Value"), QString::fromLatin1(name) });
            return reply.arguments().isEmpty()
                ? -1.0
                : reply.arguments().first().value<QDBusVariant>().variant().toDouble();
        };
        std::optional<Read> slider = focusedNode(QStringLiteral("slider"));
        QVERIFY(slider);
        QCOMPARE(valueOf(slider->node, "MinimumValue"), 0.5);
        QCOMPARE(valueOf(slider->node, "MaximumValue"), 1.5);
        QCOMPARE(valueOf(slider->node, "CurrentValue"), 0.5);
        QCOMPARE(slider->description,
            QStringLiteral("Fast (0.5 s). Checking this often can use more CPU and battery."));
        xdotoolKey(QStringLiteral("End"));
        QTRY_COMPARE_WITH_TIMEOUT(valueOf(slider->node, "CurrentValue"), 1.5, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(property(slider->node, "Description").toString(),
            QStringLiteral("Slow (1.5 s)"), 10000);
        xdotoolKey(QStringLiteral("Home"));
        QTRY_COMPARE_WITH_TIMEOUT(valueOf(slider->node, "CurrentValue"), 0.5, 10000);

        // The picker, from Add.
        const QString add = QStringLiteral("push button \"Add App…\"");
        QVERIFY2(pressUntilFocused(QStringLiteral("Tab"), add, 20),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("Return"));
        const auto pickerShown = [&] {
            all = velmoraTree();
            bool dialog = false;
            bool list = false;
            for (const Read &object : std::as_const(all)) {
                dialog = dialog
                    || (object.role == QStringLiteral("dialog")
                        && object.name == QStringLiteral("Choose an App"));
                list = list
                    || (object.role == QStringLiteral("list")
                        && object.name == QStringLiteral("Choose an App"));
            }
            return dialog && list;
        };
        QVERIFY2(QTest::qWaitFor(pickerShown, 10000), qPrintable(describe(all)));
        xdotoolKey(QStringLiteral("Down"));
        QTRY_VERIFY_WITH_TIMEOUT(focusedNode(QStringLiteral("list item")).has_value(), 10000);
        const QString firstApp = focusedNode(QStringLiteral("list item"))->name;
        QVERIFY(!firstApp.isEmpty());
        xdotoolKey(QStringLiteral("Down"));
        QTRY_VERIFY_WITH_TIMEOUT(focusedNode(QStringLiteral("list item"))
                && focusedNode(QStringLiteral("list item"))->name != firstApp,
            10000);
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(focusedObjects(), QStringList { add }, 10000);

        // A clear's alert on the storage page, closed by Escape.
        QVERIFY2(pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("list \"Settings\""), 30),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("Down"));
        xdotoolKey(QStringLiteral("Down"));
        const QString clearText = QStringLiteral("push button \"Clear Text History\"");
        QVERIFY2(pressUntilFocused(QStringLiteral("Tab"), clearText),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(
            focusedObjects().contains(QStringLiteral("dialog \"Clear Text History?\"")), 10000);
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(focusedObjects(), QStringList { clearText }, 10000);

        // The language picker, on the general page.
        xdotoolKey(QStringLiteral("shift+Tab"));
        QVERIFY2(
            pressUntilFocused(QStringLiteral("shift+Tab"), QStringLiteral("list \"Settings\""), 30),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("Home"));
        const QString picker = QStringLiteral("combo box \"App language\"");
        QVERIFY2(pressUntilFocused(QStringLiteral("Tab"), picker),
            qPrintable(focusedObjects().join(", ")));
        std::optional<Read> combo = focusedNode(QStringLiteral("combo box"));
        QVERIFY(combo);
        qsizetype comboIndex = -1;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (all.at(i).node.path == combo->node.path)
                comboIndex = i;
        }
        QStringList value;
        for (const Read &object : inside(all, comboIndex))
            value << object.role + " \"" + object.name + "\"";
        QCOMPARE(value, QStringList { QStringLiteral("label \"English\"") });
        m_log.clear();
        xdotoolKey(QStringLiteral("space"));
        xdotoolKey(QStringLiteral("Down"));
        const auto announced = [&](const QString &name) {
            for (const BusEventLog::Event &event : m_log.events()) {
                if (event.kind == QStringLiteral("Object:StateChanged")
                    && event.detail == QStringLiteral("focused") && event.detail1 == 1
                    && property({ service, event.path }, "Name").toString() == name)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(announced(QStringLiteral("한국어")), 10000);
        QStringList choices;
        for (const Read &object : velmoraTree()) {
            if (object.role == QStringLiteral("menu item"))
                choices << object.name;
        }
        for (const char *language : { "System Language", "English", "한국어", "日本語", "Deutsch" })
            QVERIFY2(choices.contains(QString::fromUtf8(language)), qPrintable(choices.join(", ")));
        xdotoolKey(QStringLiteral("Down"));
        QTRY_VERIFY_WITH_TIMEOUT(announced(QStringLiteral("日本語")), 10000);
        xdotoolKey(QStringLiteral("Escape"));
        QTRY_COMPARE_WITH_TIMEOUT(focusedObjects(), QStringList { picker }, 10000);
        QCOMPARE(m_velmora.state(), QProcess::Running);

        // Quitting takes the windows down as cleanly.
        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitStatus(), QProcess::NormalExit);
    }

    // With a screen reader listening, choosing another language in the
    // settings window by keyboard (the panel, Ctrl+F, Tab to Settings,
    // Return, Tab to the language picker, Space, Down three times, Return)
    // rebuilds the windows in it: the program stays up, the settings window
    // is titled and read in Spanish, and the keyboard is on the picker.
    void languageSwitchWithAScreenReaderListening()
    {
        QVERIFY(listenAsAScreenReader());
        QVERIFY(m_home.writePreferences(
            R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true, "appLanguagePreference": "english"})"));
        restartVelmora();
        if (QTest::currentTestFailed())
            return;
        showPanel();
        if (QTest::currentTestFailed())
            return;
        xdotoolKey(QStringLiteral("ctrl+f"));
        QVERIFY2(
            pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("push button \"Settings\"")),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("Return"));
        QVERIFY2(
            pressUntilFocused(QStringLiteral("Tab"), QStringLiteral("combo box \"App language\"")),
            qPrintable(focusedObjects().join(", ")));
        xdotoolKey(QStringLiteral("space"));
        for (int i = 0; i < 3; ++i)
            xdotoolKey(QStringLiteral("Down"));
        xdotoolKey(QStringLiteral("Return"));

        const QString spanishTitle = QStringLiteral("Configuración");
        const QString spanishPicker = QStringLiteral("Idioma de la aplicación");
        QList<Read> all;
        const auto rebuilt = [&] {
            if (m_velmora.state() != QProcess::Running)
                return true; // fails below
            all = velmoraTree();
            bool titled = false;
            for (const Read &object : std::as_const(all))
                titled = titled
                    || (object.role == QStringLiteral("frame") && object.name == spanishTitle);
            return titled
                && focusedObjects().contains(QStringLiteral("combo box \"") + spanishPicker + '"');
        };
        QVERIFY2(QTest::qWaitFor(rebuilt, 20000), qPrintable(describe(all)));
        // Still up a while later, once the old trees are gone.
        QTest::qWait(1000);
        QCOMPARE(m_velmora.state(), QProcess::Running);
        QTRY_VERIFY_WITH_TIMEOUT(
            focusedObjects().contains(QStringLiteral("combo box \"") + spanishPicker + '"'), 10000);
        // Every window and control is named.
        all = velmoraTree();
        QStringList nameless;
        for (const Read &object : std::as_const(all)) {
            if (object.name.isEmpty()
                && (object.role == QStringLiteral("frame")
                    || object.role == QStringLiteral("push button")
                    || object.role == QStringLiteral("combo box")
                    || object.role == QStringLiteral("list")))
                nameless << object.role;
        }
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(", ")));
    }

    void cleanupTestCase()
    {
        for (QProcess *process : { &m_velmora, &m_listened, &m_busLauncher }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y-events"));
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityE2E)
#include "tst_accessibility_e2e_x11.moc"
