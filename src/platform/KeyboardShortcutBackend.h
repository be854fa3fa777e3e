#pragma once

#include "KeyboardShortcut.h"

#include <QObject>
#include <QString>

// The system-wide side of global shortcuts: takes a key combination from
// every application for a shortcut name and reports its release. One
// implementation per desktop mechanism (X11 key grabs, the desktop portal);
// tests hand in their own.
class KeyboardShortcutBackend : public QObject
{
    Q_OBJECT

public:
    enum class Registration {
        Registered,  // the combination is ours now
        Pending,     // asked for; registrationFinished tells the outcome
        Refused,     // another client holds it
        Unavailable, // this desktop offers no system-wide shortcuts to us
        NoSuchKey,   // the keyboard layout has no key for the combination
    };
    Q_ENUM(Registration)

    using QObject::QObject;

    // Takes `shortcut` for `name`, replacing what `name` held before. On
    // refusal, `name` holds nothing.
    virtual Registration registerShortcut(const QString &name, const KeyboardShortcut &shortcut) = 0;
    virtual void unregisterShortcut(const QString &name) = 0;
    // While suspended the combinations are given back to the other
    // applications (so a recorder can see them); resuming takes them again
    // and reports refusals through registrationFinished.
    virtual void setSuspended(bool suspended) = 0;
    // Gives every combination back (at exit).
    virtual void releaseAll() = 0;

Q_SIGNALS:
    // The combination of `name` was released after a press (one per press,
    // however long the key was held).
    void keyReleased(const QString &name);
    // The outcome of a Pending registration, or a later change (a refusal
    // after resuming or after the keyboard mapping changed).
    void registrationFinished(const QString &name, KeyboardShortcutBackend::Registration result);
};
