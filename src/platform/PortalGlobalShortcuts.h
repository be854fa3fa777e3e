#pragma once

#include "KeyboardShortcutBackend.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QHash>
#include <QVariantMap>
#include <functional>

// Global shortcuts on a Wayland session, through the desktop portal's
// GlobalShortcuts interface (org.freedesktop.portal.GlobalShortcuts). An X11
// grab there sees keys only while one of our XWayland windows has the focus.
//
// Whether the portal offers the interface is asked once (its "version"
// property), never guessed from the desktop's name. Until the answer comes,
// registrations are Pending; without the interface they finish as
// Unavailable, and the user binds the command `velmora --toggle-panel` in
// the desktop's own keyboard settings instead.
//
// The portal binds a session's shortcuts in one request, so every change
// opens a new session with the whole set (the desktop may ask the user to
// confirm). The combination is only the preferred trigger: the desktop has
// the last word. The shortcut's release is the portal's Deactivated signal.
class PortalGlobalShortcuts final : public KeyboardShortcutBackend
{
    Q_OBJECT

public:
    explicit PortalGlobalShortcuts(
        QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    // Whether this is a Wayland session (the X11 grab does not serve there).
    [[nodiscard]] static bool isWaylandSession();

    Registration registerShortcut(const QString &name, const KeyboardShortcut &shortcut) override;
    void unregisterShortcut(const QString &name) override;
    void setSuspended(bool suspended) override;
    void releaseAll() override;

    // The trigger in the shortcut notation of the portal ("CTRL+ALT+v");
    // empty when the key has no name there.
    [[nodiscard]] static QString triggerText(const KeyboardShortcut &shortcut);

private Q_SLOTS:
    void handleDeactivated(const QDBusMessage &message);

private:
    enum class Probe { Asking, Offered, Missing };

    void scheduleBind();
    void bind();
    void closeSession();
    // Calls `method` (which answers with a request object) and hands its
    // Response to `done`.
    void request(const QString &method, const QList<QVariant> &arguments, const QString &token,
        std::function<void(uint, const QVariantMap &)> done);
    void finishAll(Registration result);

    QDBusConnection m_bus;
    Probe m_probe = Probe::Asking;
    bool m_suspended = false;
    bool m_bindScheduled = false;
    quint64 m_generation = 0;
    QString m_session;
    QHash<QString, KeyboardShortcut> m_shortcuts;
};
