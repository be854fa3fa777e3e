#pragma once

#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

// Keeps a second copy of the application from running beside the first, so
// no copy is recorded twice and no instance deletes what the other shows. A
// lock file named after the build's data folder (a development build runs
// beside the released one), in the first private folder of:
//   1. the user's runtime folder ($XDG_RUNTIME_DIR), when it is a folder of
//      the user's own with mode 0700: where another user may write, a lock
//      and a socket that answers could be planted there;
//   2. "<cache folder>/<name>-<uid>" (~/.cache), made 0700;
//   3. the data folder that holds the store, made 0700: it is the user's
//      and the program's own whenever the store can be used at all.
// Never the shared temporary folder, where another local user could take
// the name first. A folder that is a link, not a folder or another user's
// is passed over; with none left the program must not run (Unavailable).
// A lock left by a process that no longer runs is taken over. The lock
// file is 0600 whatever the umask.
//
// The lock says who answers other launches; what keeps two instances off
// one history is a second lock on the store's own folder, which every
// instance of that history takes whatever its environment: a launch whose
// runtime folder differs from the running instance's (started from a
// terminal without $XDG_RUNTIME_DIR, say) finds it held and must not run.
// That one is held on the folder itself (flock on the open folder), so it
// needs no new file there: a history folder that cannot be written (read
// only, immutable, full) is locked all the same, and the program starts
// and says that new copies cannot be saved. It ends with the process,
// however the process ends. Where the file system does not lock folders
// (some network ones), a lock file in the folder stands in.
//
// While the holder starts (its history opened, old entries expired) it
// says so in a file beside the lock that names its process; a second
// launch waits for an instance that is alive and starting.
class SingleInstanceGuard
{
public:
    SingleInstanceGuard();
    // Tests: the three places given.
    SingleInstanceGuard(const QString &xdgRuntimeDir, const QString &cacheRoot,
        const QString &dataFolder, const QString &name, uint uid);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard &) = delete;
    SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

    enum class Result {
        Acquired, // this process is the one instance (and is starting)
        HeldByAnother, // another running process holds the lock
        // Another running process uses this history but listens elsewhere
        // (another runtime folder): this process must not run (see problem()).
        HistoryInUse,
        // No private folder, the lock file cannot be made there, or the
        // history's folder can be locked neither way.
        Unavailable,
    };

    [[nodiscard]] Result tryLock();
    // Empty when no private folder could be found or made.
    [[nodiscard]] QString lockFilePath() const { return m_path; }
    // The local socket a second launch talks through, beside the lock; empty
    // when the lock path is.
    [[nodiscard]] QString socketPath() const;
    // Why the lock is unavailable, for the user; empty when nothing is wrong.
    [[nodiscard]] QString problem() const { return m_problem; }
    // The process id of the holder when another process holds the lock, 0 if unknown.
    [[nodiscard]] qint64 holderProcessId() const;

    // The holder: its start is over and it answers other launches. Until
    // then (from tryLock's Acquired on) it counts as starting.
    void markStarted();
    // A second launch: whether the holder of the lock is alive and still
    // starting. A note of a process that has ended, or of another process
    // than the holder, does not count.
    [[nodiscard]] bool holderIsStarting() const;

    // The folder for the lock, by the rules above; absent, with `problem`
    // saying why each place was passed over, when there is none.
    [[nodiscard]] static std::optional<QString> privateRuntimeFolder(const QString &xdgRuntimeDir,
        const QString &fallbackRoot, const QString &folderName, const QString &dataFolder, uint uid,
        QString *problem);

private:
    [[nodiscard]] QString startingNotePath() const;
    enum class FolderLock { Taken, Held, Failed };
    // Takes the lock on the history's folder, with the problem when it is
    // held or cannot be taken.
    [[nodiscard]] FolderLock lockHistoryFolder();

    QString m_path;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    // The history's folder; empty when there is none to lock.
    QString m_historyFolder;
    // The open folder whose flock this instance holds; -1 when it holds none.
    int m_historyFolderFd = -1;
    // The lock file that stands in where folders cannot be locked.
    std::unique_ptr<QLockFile> m_historyLockFile;
};
