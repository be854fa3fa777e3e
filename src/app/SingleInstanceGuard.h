#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// Keeps a second copy of the application from running beside the first, so
// no copy is recorded twice. A lock file in the user's runtime folder
// ($XDG_RUNTIME_DIR), named after the build's data folder so a development
// build can run beside the released one. A lock left by a process that no
// longer runs is taken over.
class SingleInstanceGuard
{
public:
    SingleInstanceGuard();

    enum class Result {
        Acquired,      // this process is the one instance
        HeldByAnother, // another running process holds the lock
        Unavailable,   // the lock file cannot be made (an unwritable folder)
    };

    [[nodiscard]] Result tryLock();
    [[nodiscard]] QString lockFilePath() const { return m_path; }
    // The process id of the holder when another process holds the lock, 0 if unknown.
    [[nodiscard]] qint64 holderProcessId() const;

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
