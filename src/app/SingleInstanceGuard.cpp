#include "SingleInstanceGuard.h"

#include "BundleInfo.h"

#include <QDir>
#include <QStandardPaths>

SingleInstanceGuard::SingleInstanceGuard()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_path = QDir(folder).filePath(appDataFolderName(BundleInfo::mainBundleIdentifier()) + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Never treat a lock as stale by its age: a long-running instance keeps
    // it; only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

SingleInstanceGuard::Result SingleInstanceGuard::tryLock()
{
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return Result::Acquired;
    return m_lock->error() == QLockFile::LockFailedError ? Result::HeldByAnother : Result::Unavailable;
}

qint64 SingleInstanceGuard::holderProcessId() const
{
    qint64 pid = 0;
    QString hostname;
    QString application;
    if (!m_lock->getLockInfo(&pid, &hostname, &application))
        return 0;
    return pid;
}
