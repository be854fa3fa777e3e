#pragma once

#include <QString>
#include <QUrl>

// The application's self-updater, as UpdateService drives it: started once,
// it checks for a newer release on its own schedule and tells its delegate
// what it found; a check the user asks for shows the updater's own dialog.
// It never downloads or runs anything.

// A newer release: its version as shown to people, and the web page to get it from.
struct UpdateItem
{
    QString displayVersionString;
    QUrl downloadURL;

    bool operator==(const UpdateItem &) const = default;
};

// Callbacks of an updater, on the main thread. Every answer has a default;
// a delegate overrides the ones it cares about.
class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;

    // A check found a release newer than the running one.
    virtual void updaterDidFindValidUpdate(const UpdateItem &) { }
    // A check found nothing newer (or there is nothing to check).
    virtual void updaterDidNotFindUpdate() { }
    // A check could not be completed (network or server failure); neither
    // outcome above follows.
    virtual void updaterDidAbortWithError(const QString &) { }

    // Whether the application shows scheduled updates itself, gently (an
    // indicator in its windows) instead of the updater's dialog.
    [[nodiscard]] virtual bool supportsGentleScheduledUpdateReminders() const { return false; }
    // Whether the updater's own dialog should show an update found by a
    // scheduled check; `immediateFocus` tells whether it would take the focus.
    [[nodiscard]] virtual bool standardUserDriverShouldHandleShowingScheduledUpdate(
        const UpdateItem &, bool /*immediateFocus*/) const
    {
        return true;
    }
};

class Updater
{
public:
    virtual ~Updater() = default;

    // Not owned; must outlive the updater or be reset to null.
    virtual void setDelegate(UpdaterDelegate *delegate) = 0;
    // Starts the updater; with automatic checks on, the first check follows
    // on the next turn of the event loop.
    virtual void startUpdater() = 0;
    // Automatic checks: at start and then daily.
    virtual void setAutomaticallyChecksForUpdates(bool enabled) = 0;
    [[nodiscard]] virtual bool automaticallyChecksForUpdates() const = 0;
    // A check the user asked for; its outcome is shown in the updater's own
    // dialog as well as reported to the delegate. Can be called at any time.
    virtual void checkForUpdates() = 0;
};
