#include "SingleInstanceGuard.h"

#include "BundleInfo.h"
#include "PrivateStorage.h"
#include "SharedModelContainer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// `folder` as a private folder of `uid`'s: made 0700 when missing (its
// missing parents too), tightened to 0700 when it is the user's.
// Absent, with why, when it is a link, not a folder or another user's.
std::optional<QString> privateFolder(const QString &folder, uint uid, QString *why)
{
    const QByteArray path = QFile::encodeName(folder);
    makeMissingFoldersPrivate(QFileInfo(folder).absolutePath());
    // mkdir never follows a link planted at the path; lstat then checks what
    // is there without following one either.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QStringLiteral("cannot be created (%1)").arg(systemError());
        return std::nullopt;
    }
    struct stat info
    {
    };
    if (::lstat(path.constData(), &info) != 0) {
        *why = QStringLiteral("cannot be read (%1)").arg(systemError());
        return std::nullopt;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("is not a folder");
        return std::nullopt;
    }
    if (info.st_uid != uid) {
        *why = QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
        return std::nullopt;
    }
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *why = QStringLiteral("cannot be made private (%1)").arg(systemError());
        return std::nullopt;
    }
    return folder;
}

// The process that holds a flock on the open file `fd`, as the kernel's
// list of locks names it; 0 when it is not found there (another PID
// namespace, a file system whose device numbers differ from stat's).
qint64 flockHolder(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return 0;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has
    // "->" after the number.
    const QByteArray wanted = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0')
        + ':' + QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(info.st_ino));
    // Read whole: the file gives its size as 0, so atEnd() is true at once.
    const QByteArray lines = locks.readAll();
    for (const QByteArray &line : lines.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != wanted)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        return ok ? pid : 0;
    }
    return 0;
}

bool processIsAlive(qint64 pid)
{
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

SingleInstanceGuard::SingleInstanceGuard()
    : SingleInstanceGuard(QFile::decodeName(qgetenv("XDG_RUNTIME_DIR")),
        QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation),
        applicationSupportDirectory(), appDataFolderName(BundleInfo::mainBundleIdentifier()),
        uint(geteuid()))
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString &xdgRuntimeDir, const QString &cacheRoot,
    const QString &dataFolder, const QString &name, uint uid)
{
    const auto folder
        = privateRuntimeFolder(xdgRuntimeDir, cacheRoot, name, dataFolder, uid, &m_problem);
    if (!folder)
        return;
    m_path = QDir(*folder).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Never treat a lock as stale by its age: a long-running instance keeps
    // it; only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
    if (dataFolder.isEmpty())
        return;
    QString why;
    if (!privateFolder(dataFolder, uid, &why)) {
        m_problem = QStringLiteral("The history's folder %1 %2").arg(dataFolder, why);
        m_lock.reset();
        m_path.clear();
        return;
    }
    m_historyFolder = dataFolder;
    // Where folders cannot be locked; unneeded when the lock above is in
    // the history's folder already.
    if (QDir::cleanPath(*folder) != QDir::cleanPath(dataFolder)) {
        m_historyLockFile = std::make_unique<QLockFile>(
            QDir(dataFolder).filePath(name + QStringLiteral(".lock")));
        m_historyLockFile->setStaleLockTime(0);
    }
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_lock && m_lock->isLocked())
        markStarted();
    if (m_historyFolderFd >= 0)
        ::close(m_historyFolderFd);
}

std::optional<QString> SingleInstanceGuard::privateRuntimeFolder(const QString &xdgRuntimeDir,
    const QString &fallbackRoot, const QString &folderName, const QString &dataFolder, uint uid,
    QString *problem)
{
    QStringList passedOver;
    if (!xdgRuntimeDir.isEmpty()) {
        struct stat info
        {
        };
        QString why;
        if (!QDir::isAbsolutePath(xdgRuntimeDir))
            why = QStringLiteral("is not an absolute path");
        else if (::lstat(QFile::encodeName(xdgRuntimeDir).constData(), &info) != 0)
            why = QStringLiteral("cannot be read (%1)").arg(systemError());
        else if (!S_ISDIR(info.st_mode))
            why = QStringLiteral("is not a folder");
        else if (info.st_uid != uid)
            why = QStringLiteral("belongs to another user (uid %1)").arg(info.st_uid);
        else if ((info.st_mode & 0777) != 0700)
            why = QStringLiteral("has mode %1, not 0700")
                      .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        if (why.isEmpty())
            return xdgRuntimeDir;
        passedOver.append(QStringLiteral("$XDG_RUNTIME_DIR %1 %2").arg(xdgRuntimeDir, why));
    }
    QStringList candidates;
    if (!fallbackRoot.isEmpty())
        candidates.append(
            QDir(fallbackRoot).filePath(folderName + QLatin1Char('-') + QString::number(uid)));
    if (!dataFolder.isEmpty())
        candidates.append(dataFolder);
    for (const QString &candidate : std::as_const(candidates)) {
        QString why;
        if (auto folder = privateFolder(candidate, uid, &why))
            return folder;
        passedOver.append(candidate + QLatin1Char(' ') + why);
    }
    if (problem)
        *problem = QStringLiteral("No private folder can hold the single-instance lock: %1")
                       .arg(passedOver.join(QStringLiteral("; ")));
    return std::nullopt;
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
    if (!locked) {
        if (m_lock->error() == QLockFile::LockFailedError)
            return Result::HeldByAnother;
        m_problem = QStringLiteral("cannot create %1").arg(m_path);
        return Result::Unavailable;
    }
    switch (lockHistoryFolder()) {
    case FolderLock::Taken:
        break;
    case FolderLock::Held:
        m_lock->unlock();
        return Result::HistoryInUse;
    case FolderLock::Failed:
        m_lock->unlock();
        return Result::Unavailable;
    }
    ::chmod(QFile::encodeName(m_path).constData(), 0600);
    // Starting from now on: the note names this process, so one left by an
    // instance that was killed while starting never counts.
    const QByteArray note = QFile::encodeName(startingNotePath());
    const int fd
        = ::open(note.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        if (::write(fd, pid.constData(), size_t(pid.size())) != pid.size())
            ::unlink(note.constData());
        ::close(fd);
    }
    return Result::Acquired;
}

SingleInstanceGuard::FolderLock SingleInstanceGuard::lockHistoryFolder()
{
    if (m_historyFolder.isEmpty() || m_historyFolderFd >= 0)
        return FolderLock::Taken;
    const QByteArray folder = QFile::encodeName(m_historyFolder);
    // Opened for reading only: that is all flock needs, and all a read-only
    // or immutable folder allows. Never inherited by a program started
    // from here, which would keep the history locked after this one ends.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    QString why;
    if (fd < 0) {
        why = systemError();
    } else if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_historyFolderFd = fd;
        return FolderLock::Taken;
    } else if (errno == EWOULDBLOCK) {
        const qint64 pid = flockHolder(fd);
        ::close(fd);
        m_problem = pid > 0
            ? QStringLiteral("Velmora is already running (process %1) on this history, with "
                             "another runtime folder; it cannot be reached from here")
                  .arg(pid)
            : QStringLiteral("Velmora is already running on this history, with another runtime "
                             "folder; it cannot be reached from here");
        return FolderLock::Held;
    } else {
        why = systemError();
        ::close(fd);
    }
    // The file system locks no folders (network ones may refuse a lock
    // asked through a descriptor opened for reading): a lock file instead.
    if (!m_historyLockFile)
        return FolderLock::Taken; // the lock file of this instance is in that folder
    const mode_t umask = ::umask(077);
    const bool locked = m_historyLockFile->tryLock(0);
    ::umask(umask);
    if (locked) {
        ::chmod(QFile::encodeName(m_historyLockFile->fileName()).constData(), 0600);
        return FolderLock::Taken;
    }
    if (m_historyLockFile->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host;
        QString application;
        m_historyLockFile->getLockInfo(&pid, &host, &application);
        m_problem = QStringLiteral(
            "Velmora is already running (process %1) on this history, with another runtime "
            "folder; it cannot be reached from here")
                        .arg(pid);
        return FolderLock::Held;
    }
    m_problem = QStringLiteral("The history's folder %1 can be locked neither itself (%2) nor "
                               "with a lock file in it")
                    .arg(m_historyFolder, why);
    return FolderLock::Failed;
}

QString SingleInstanceGuard::socketPath() const
{
    return m_path.isEmpty() ? QString() : m_path + QStringLiteral(".socket");
}

QString SingleInstanceGuard::startingNotePath() const
{
    return m_path.isEmpty() ? QString() : m_path + QStringLiteral(".starting");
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

void SingleInstanceGuard::markStarted()
{
    if (m_lock && m_lock->isLocked())
        ::unlink(QFile::encodeName(startingNotePath()).constData());
}

bool SingleInstanceGuard::holderIsStarting() const
{
    if (m_path.isEmpty())
        return false;
    QFile note(startingNotePath());
    if (!note.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const qint64 pid = note.readLine(32).trimmed().toLongLong(&ok);
    return ok && pid == holderProcessId() && processIsAlive(pid);
}
