#pragma once

#include "KeyboardShortcut.h"
#include "KeyboardShortcutBackend.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class UserDefaults;

// Named global shortcuts: the combination recorded for each name is kept in
// the preferences, one key per name, "globalShortcut.<name>" (the JSON object
// described at KeyboardShortcut; no value means the name has no shortcut),
// and taken system-wide through a backend: X11 key grabs, or the desktop
// portal on Wayland sessions.
//
// A name's combination is registered once the name is in use: a key-up
// handler was added for it, a shortcut was set for it, or a recorder shows
// it (ensureRegistered). A registration that fails (another application
// holds the combination, or the desktop offers no global shortcuts) is
// logged, emitted as registrationFailed and kept as the name's status, which
// the recorder shows at its field. Main thread only.
class KeyboardShortcuts : public QObject
{
    Q_OBJECT

public:
    enum class Status {
        NoShortcut,  // nothing recorded
        Registered,  // the combination works system-wide
        Pending,     // the desktop has not answered yet
        Refused,     // another application holds the combination
        Unavailable, // no system-wide shortcuts here: bind the command yourself
        NoSuchKey,   // the keyboard layout has no key for it
        NotAllowed,  // a plain key: would take ordinary typing from every application
    };
    Q_ENUM(Status)

    // `backend` may be null: then no combination is ever registered and
    // every status with a shortcut is Unavailable.
    KeyboardShortcuts(UserDefaults &defaults, std::unique_ptr<KeyboardShortcutBackend> backend,
        QObject *parent = nullptr);
    ~KeyboardShortcuts() override;

    // Over the standard preferences and the backend of this session (the
    // portal on Wayland, key grabs on X11); created on first use. Its grabs
    // are released when the application is about to quit.
    static KeyboardShortcuts &shared();
    // Points shared() at another instance (not owned); nullptr goes back to
    // the owned one, created again on next use.
    static void setSharedForTesting(KeyboardShortcuts *shortcuts);
    // The backend the shared instance uses in this session; null when the
    // session has none (no X11 connection and no Wayland session).
    [[nodiscard]] static std::unique_ptr<KeyboardShortcutBackend> createSystemBackend();

    [[nodiscard]] static QString defaultsKey(const QString &name);

    // The recorded shortcut of `name`; none when nothing (usable) is stored.
    [[nodiscard]] std::optional<KeyboardShortcut> shortcut(const QString &name) const;
    [[nodiscard]] bool hasShortcut(const QString &name) const { return shortcut(name).has_value(); }

    // Records `shortcut` for `name` (none removes it) and registers it.
    //  - NotAllowed: a combination without Control, Alt or Super whose key
    //    is not a function key; nothing changes.
    //  - Refused / NoSuchKey: the combination cannot be taken; nothing is
    //    stored and the previous shortcut stays registered.
    //  - Registered, Pending, Unavailable: stored.
    Status setShortcut(const QString &name, const std::optional<KeyboardShortcut> &shortcut);
    // Removes the recorded shortcut of each name (no name has a default).
    void reset(const QStringList &names);

    // `handler` runs each time the combination of `name` is released after
    // a press, once per press. It is dropped with `context`.
    void onKeyUp(const QString &name, QObject *context, std::function<void()> handler);
    // Registers the stored combination of `name` if that has not happened.
    void ensureRegistered(const QString &name);
    [[nodiscard]] Status status(const QString &name) const;

    // While any recording runs the combinations are given back, so pressing
    // the current shortcut records it instead of triggering it. Calls nest.
    void beginRecording();
    void endRecording();
    [[nodiscard]] bool isRecording() const { return m_recordingDepth > 0; }

    // Gives every combination back (at exit; the names stay recorded).
    void releaseAll();

Q_SIGNALS:
    void shortcutChanged(const QString &name);
    void statusChanged(const QString &name);
    // A combination the system would not give us; also kept as status(name).
    void registrationFailed(const QString &name, KeyboardShortcuts::Status status);

private:
    void registerName(const QString &name);
    void applyBackendResult(const QString &name, KeyboardShortcutBackend::Registration result);
    void setStatus(const QString &name, Status status);
    void handleKeyReleased(const QString &name);

    struct Handler {
        QPointer<QObject> context;
        std::function<void()> run;
    };

    UserDefaults &m_defaults;
    std::unique_ptr<KeyboardShortcutBackend> m_backend;
    QHash<QString, QList<Handler>> m_handlers;
    // Names in use, with their registration status.
    QHash<QString, Status> m_status;
    int m_recordingDepth = 0;
};
