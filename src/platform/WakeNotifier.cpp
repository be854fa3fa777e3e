#include "WakeNotifier.h"

namespace {
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
} // namespace

LogindWakeNotifier::LogindWakeNotifier(QObject *parent)
    : LogindWakeNotifier(QDBusConnection::systemBus(), parent)
{
}

LogindWakeNotifier::LogindWakeNotifier(const QDBusConnection &bus, QObject *parent)
    : WakeNotifier(parent)
{
    if (!bus.isConnected())
        return;
    // A copy, because connect() is non-const; the connection itself is shared.
    QDBusConnection connection = bus;
    m_listening = connection.connect(
        kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

void LogindWakeNotifier::prepareForSleep(bool start)
{
    // true: about to sleep; false: just resumed.
    if (!start)
        Q_EMIT didWake();
}
