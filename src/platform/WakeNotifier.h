#pragma once

#include <QDBusConnection>
#include <QObject>

// Tells when the machine has woken from sleep. Main thread.
class WakeNotifier : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void didWake();
};

// Wake events from logind: its PrepareForSleep(false) signal on the system
// bus. Without a system bus or without logind (containers, CI) there are
// simply no wake events; nothing fails and nothing is logged.
class LogindWakeNotifier : public WakeNotifier
{
    Q_OBJECT

public:
    explicit LogindWakeNotifier(QObject *parent = nullptr);
    // The bus to listen on; tests hand in a private bus.
    explicit LogindWakeNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // Whether the subscription to the signal is in place.
    [[nodiscard]] bool isListening() const { return m_listening; }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    bool m_listening = false;
};
