#include "WakeNotifier.h"

#include <QDBusMessage>
#include <QProcess>
#include <QtTest>

// Runs a private message bus that stands in for the system bus, with a
// client that owns logind's name and emits its signal.
class TestWakeNotifier : public QObject
{
    Q_OBJECT

private:
    QProcess m_daemon;
    QString m_address;

    static void emitPrepareForSleep(QDBusConnection &bus, bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(
            "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << start;
        QVERIFY(bus.send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_daemon.start("dbus-daemon", { "--session", "--nofork", "--print-address" });
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
            QSKIP("dbus-daemon is not available");
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
    }

    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }

    void wakesOnlyOnResume()
    {
        QDBusConnection listener = QDBusConnection::connectToBus(m_address, "listener");
        QDBusConnection logind = QDBusConnection::connectToBus(m_address, "logind");
        QVERIFY(listener.isConnected() && logind.isConnected());
        QVERIFY(logind.registerService("org.freedesktop.login1"));

        LogindWakeNotifier notifier(listener);
        QVERIFY(notifier.isListening());
        QSignalSpy woke(&notifier, &WakeNotifier::didWake);

        emitPrepareForSleep(logind, true);
        emitPrepareForSleep(logind, false);
        QVERIFY(woke.wait(5000));
        // Nothing to wait for: a second wake would follow within this time.
        QTest::qWait(100);
        QCOMPARE(woke.count(), 1);

        QDBusConnection::disconnectFromBus("listener");
        QDBusConnection::disconnectFromBus("logind");
    }

    void noBusIsNotAnError()
    {
        QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
        LogindWakeNotifier notifier(none);
        QVERIFY(!notifier.isListening());
        QDBusConnection::disconnectFromBus("none");
        // The real system bus may or may not be there; either way this works.
        LogindWakeNotifier systemNotifier;
    }
};

QTEST_GUILESS_MAIN(TestWakeNotifier)
#include "tst_wakenotifier.moc"
