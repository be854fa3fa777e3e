#include "Theme.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QtTest>

// Stands in for the desktop's settings portal on the test session bus:
// answers Read for the appearance colour scheme the way the real portal
// does (a variant inside a variant) and emits SettingChanged.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint colorScheme = 1;
    int reads = 0;

    void change(uint scheme)
    {
        colorScheme = scheme;
        Q_EMIT SettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme"), QDBusVariant(QVariant(scheme)));
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        ++reads;
        if (ns != QLatin1String("org.freedesktop.appearance")
            || key != QLatin1String("color-scheme"))
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(colorScheme))));
    }

Q_SIGNALS:
    void SettingChanged(const QString &ns, const QString &key, const QDBusVariant &value);
};

class TestControlsPortal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsThePortalColorScheme()
    {
        // The portal speaks from a connection of its own, as the real one
        // does from its own process.
        QDBusConnection bus = QDBusConnection::connectToBus(
            QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
        if (!bus.isConnected() || !QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus");
        FakeSettingsPortal portal;
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        if (!bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")))
            QSKIP("a settings portal already runs on this bus");

        Theme *theme = Theme::instance();
        const QPalette light = QGuiApplication::palette();
        QVERIFY(!theme->isDark());

        theme->watchDesktopColorScheme();
        QTRY_VERIFY(theme->isDark());
        QCOMPARE(portal.reads, 1);
        QCOMPARE(theme->prefersDarkColorScheme(), std::optional<bool>(true));

        portal.change(2); // prefer light
        QTRY_VERIFY(!theme->isDark());
        QCOMPARE(QGuiApplication::palette(), light);

        portal.change(1);
        QTRY_VERIFY(theme->isDark());
        portal.change(0); // no preference: the desktop's own palette
        QTRY_VERIFY(!theme->isDark());
        QCOMPARE(theme->prefersDarkColorScheme(), std::nullopt);

        bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
};

QTEST_MAIN(TestControlsPortal)
#include "tst_controls_portal_x11.moc"
