#pragma once

#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>

// Keeps a second copy of the application from running beside the first, so
// no copy is recorded twice. A lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR), named after the build's data folder so a development
// build can run beside the released one. A lock left by a process that no
// longer runs is taken over.
//
// Without a usable $XDG_RUNTIME_DIR the lock goes to a folder of this user's
// own inside the user's cache folder (~/.cache), never into the shared
// temporary folder, where another local user could take the name first or
// plant a lock and a socket that answers. That folder is made 0700 and must
// be a real folder owned by the user; one that is not is refused, and the
// program runs without the check. The lock file is 0600 whatever the umask.
class SingleInstanceGuard
{
public:
    SingleInstanceGuard();

    enum class Result {
        Acquired, // this process is the one instance
        HeldByAnother, // another running process holds the lock
        Unavailable, // no private folder, or the lock file cannot be made there
    };

    [[nodiscard]] Result tryLock();
    // Empty when no private runtime folder could be found or made.
    [[nodiscard]] QString lockFilePath() const { return m_path; }
    // The local socket a second launch talks through, beside the lock; empty
    // when the lock path is.
    [[nodiscard]] QString socketPath() const;
    // Why the lock is unavailable, for the user; empty when nothing is wrong.
    [[nodiscard]] QString problem() const { return m_problem; }
    // The process id of the holder when another process holds the lock, 0 if unknown.
    [[nodiscard]] qint64 holderProcessId() const;

    // The folder for the lock: `xdgRuntimeDir` when it is a folder owned by
    // `uid`, else "<fallbackRoot>/<folderName>-<uid>", created 0700 (a looser
    // one of the user's own is tightened). Absent, with `problem` set, when
    // that folder is a link, not a folder, or owned by someone else.
    [[nodiscard]] static std::optional<QString> privateRuntimeFolder(const QString &xdgRuntimeDir,
        const QString &fallbackRoot, const QString &folderName, uint uid, QString *problem);

private:
    QString m_path;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
};
