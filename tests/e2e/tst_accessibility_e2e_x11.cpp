#include "AppHome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// The real application as a screen reader meets it: started on a session
// with the accessibility bus, its windows must be listed under it there.
// Nothing else shows whether Qt Quick's windows are exposed at all: the
// tests inside one process ask Qt directly and would pass either way.
class TestAccessibilityE2E : public QObject
{
    Q_OBJECT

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

    // How many windows the application named `name` lists on the
    // accessibility bus; -1 while it is not registered there.
    [[nodiscard]] int windowsListedBy(const QString &name) const
    {
        QDBusConnection a11y = QDBusConnection::connectToBus(m_a11yAddress, QStringLiteral("a11y"));
        if (!a11y.isConnected() || !a11y.interface())
            return -1;
        const QStringList peers = a11y.interface()->registeredServiceNames().value();
        for (const QString &peer : peers) {
            if (!peer.startsWith(QLatin1Char(':')))
                continue;
            QDBusInterface properties(peer, QStringLiteral("/org/a11y/atspi/accessible/root"),
                QStringLiteral("org.freedesktop.DBus.Properties"), a11y);
            properties.setTimeout(2000);
            const auto read = [&](const char *property) {
                const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"),
                    QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(property));
                return reply.isValid() ? reply.value().variant() : QVariant();
            };
            if (read("Name").toString() == name)
                return read("ChildCount").toInt();
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")
            || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs an X server and a session bus (scripts/with-x-server)");
        const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
        QVERIFY2(QFileInfo(launcher).isExecutable(), "at-spi2-core is not installed");
        m_busLauncher.start(
            launcher, { QStringLiteral("--launch-immediately"), QStringLiteral("--a11y=1") });
        QVERIFY(m_busLauncher.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(!(m_a11yAddress = accessibilityBusAddress()).isEmpty(), 10000);
        QVERIFY(m_home.create());
    }

    void windowsAreListedForScreenReaders()
    {
        QProcessEnvironment env = m_home.environment();
        env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        m_velmora.setProcessEnvironment(env);
        m_velmora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_velmora.start(VELMORA_EXECUTABLE, {});
        QVERIFY2(m_velmora.waitForStarted(), qPrintable(m_velmora.errorString()));
        // The first run shows the welcome guide.
        QTRY_VERIFY_WITH_TIMEOUT(windowsListedBy(QStringLiteral("Velmora")) >= 1, 20000);
    }

    void cleanupTestCase()
    {
        for (QProcess *process : { &m_velmora, &m_busLauncher }) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000))
                process->kill();
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    }
};

QTEST_GUILESS_MAIN(TestAccessibilityE2E)
#include "tst_accessibility_e2e_x11.moc"
