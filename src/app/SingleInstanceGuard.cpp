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
#include <sys/stat.h>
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
    if (dataFolder.isEmpty() || QDir::cleanPath(*folder) == QDir::cleanPath(dataFolder))
        return;
    QString why;
    if (!privateFolder(dataFolder, uid, &why)) {
        m_problem = QStringLiteral("The history's folder %1 %2").arg(dataFolder, why);
        m_lock.reset();
        m_path.clear();
        return;
    }
    m_storeLockPath = QDir(dataFolder).filePath(name + QStringLiteral(".lock"));
    m_storeLock = std::make_unique<QLockFile>(m_storeLockPath);
    m_storeLock->setStaleLockTime(0);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_lock && m_lock->isLocked())
        markStarted();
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
    bool locked = m_lock->tryLock(0);
    if (locked && m_storeLock && !m_storeLock->tryLock(0)) {
        m_lock->unlock();
        locked = false;
        ::umask(umask);
        if (m_storeLock->error() != QLockFile::LockFailedError) {
            m_problem = QStringLiteral("cannot create %1").arg(m_storeLockPath);
            return Result::Unavailable;
        }
        qint64 pid = 0;
        QString host;
        QString application;
        m_storeLock->getLockInfo(&pid, &host, &application);
        m_problem = QStringLiteral(
            "Velmora is already running (process %1) on this history, with another runtime "
            "folder; it cannot be reached from here")
                        .arg(pid);
        return Result::HistoryInUse;
    }
    ::umask(umask);
    if (locked) {
        ::chmod(QFile::encodeName(m_path).constData(), 0600);
        if (m_storeLock)
            ::chmod(QFile::encodeName(m_storeLockPath).constData(), 0600);
        // Starting from now on: the note names this process, so one left
        // by an instance that was killed while starting never counts.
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
    if (m_lock->error() == QLockFile::LockFailedError)
        return Result::HeldByAnother;
    m_problem = QStringLiteral("cannot create %1").arg(m_path);
    return Result::Unavailable;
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
