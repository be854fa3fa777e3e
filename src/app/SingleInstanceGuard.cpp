#include "SingleInstanceGuard.h"

#include "BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

SingleInstanceGuard::SingleInstanceGuard()
{
    const QString name = appDataFolderName(BundleInfo::mainBundleIdentifier());
    // The fallback lies in the user's own cache folder: in the shared
    // temporary folder another local user could take the name first and so
    // switch the check off.
    const QString fallbackRoot
        = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!fallbackRoot.isEmpty())
        QDir().mkpath(fallbackRoot);
    const auto folder = privateRuntimeFolder(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")),
        fallbackRoot, name, uint(geteuid()), &m_problem);
    if (!folder)
        return;
    m_path = QDir(*folder).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Never treat a lock as stale by its age: a long-running instance keeps
    // it; only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

std::optional<QString> SingleInstanceGuard::privateRuntimeFolder(const QString &xdgRuntimeDir,
    const QString &fallbackRoot, const QString &folderName, uint uid, QString *problem)
{
    struct stat info
    {
    };
    if (!xdgRuntimeDir.isEmpty() && QDir::isAbsolutePath(xdgRuntimeDir)
        && ::stat(QFile::encodeName(xdgRuntimeDir).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == uid)
        return xdgRuntimeDir;

    const QString folder
        = QDir(fallbackRoot).filePath(folderName + QLatin1Char('-') + QString::number(uid));
    const QByteArray path = QFile::encodeName(folder);
    const auto refuse = [&](const QString &why) -> std::optional<QString> {
        if (problem)
            *problem = QStringLiteral("%1 %2, so it cannot hold the single-instance lock")
                           .arg(folder, why);
        return std::nullopt;
    };
    // mkdir never follows a link planted at the path; lstat then checks what
    // is there without following one either.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return refuse(QStringLiteral("cannot be created (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (::lstat(path.constData(), &info) != 0)
        return refuse(QStringLiteral("cannot be read (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(info.st_mode))
        return refuse(QStringLiteral("is not a folder"));
    if (info.st_uid != uid)
        return refuse(QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid));
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return refuse(QStringLiteral("cannot be made private (%1)")
                          .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return folder;
}

SingleInstanceGuard::Result SingleInstanceGuard::tryLock()
{
    if (!m_lock)
        return Result::Unavailable;
    if (m_lock->isLocked())
        return Result::Acquired;
    // Readable by this user only, whatever the umask: it names the process.
    const mode_t umask = ::umask(077);
    const bool locked = m_lock->tryLock(0);
    ::umask(umask);
    if (locked) {
        ::chmod(QFile::encodeName(m_path).constData(), 0600);
        return Result::Acquired;
    }
    if (m_lock->error() == QLockFile::LockFailedError)
        return Result::HeldByAnother;
    m_problem = QStringLiteral("cannot create %1").arg(m_path);
    return Result::Unavailable;
}

QString SingleInstanceGuard::socketPath() const
{
    return m_path.isEmpty() ? QString() : m_path + QStringLiteral(".socket");
}

qint64 SingleInstanceGuard::holderProcessId() const
{
    if (!m_lock)
        return 0;
    qint64 pid = 0;
    QString hostname;
    QString application;
    if (!m_lock->getLockInfo(&pid, &hostname, &application))
        return 0;
    return pid;
}
