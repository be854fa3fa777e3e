/*
 * Creates folders and files with owner-only modes and tightens existing ones. It calls POSIX
 * directly, so the mode is given at creation and a link can be told from what it points to. The
 * two functions that make a private folder leave the levels above it to makeMissingFoldersPrivate
 * and then check their own target with lstat. Failures come back as return values, except in
 * tightenPrivateFolder, which simply stops.
 */
#include "PrivateStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kFolderMode = S_IRWXU;
constexpr mode_t kFileMode = S_IRUSR | S_IWUSR;

// lstat looks at a link itself, so a link to a folder does not count as a folder.
bool isFolder(const QByteArray &native)
{
    struct stat st
    {
    };
    return ::lstat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool makeMissingFoldersPrivate(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    const QStringList components = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &component : components) {
        // The path grows one level at a time: "/a//b/../c" is cleaned to "/a/c", then "/a" and
        // "/a/c" are made in turn. EEXIST is the normal case for levels already there.
        current += QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(current);
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st
    {
    };
    // EEXIST also covers a plain file, so the end result is checked. stat follows links, so a
    // linked folder is accepted here, unlike in isFolder.
    return ::stat(QFile::encodeName(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(path);
    if (!isFolder(native)) {
        const QString parent = QFileInfo(path).absolutePath();
        if (!makeMissingFoldersPrivate(parent))
            return false;
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
            return false;
    }
    // Needed after EEXIST, when the name may belong to a file or a link.
    if (!isFolder(native))
        return false;
    ::chmod(native.constData(), kFolderMode);
    return true;
}

void tightenPrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (!isFolder(native))
        return;
    ::chmod(native.constData(), kFolderMode);
    const int folder = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR *entries = ::fdopendir(folder);
    // Only a successful fdopendir takes over the descriptor; on failure it must be closed by hand.
    if (!entries) {
        ::close(folder);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        struct stat st
        {
        };
        // Names are resolved against the open folder, not its path. Subfolders, links, "." and
        // ".." are not regular files and are skipped.
        if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if ((st.st_mode & 07777) != kFileMode)
            ::fchmodat(folder, entry->d_name, kFileMode, 0);
    }
    ::closedir(entries); // closes `folder` too
}

bool ensurePrivateFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its content. O_NOFOLLOW makes the open fail when the
    // last component is a link.
    const int fd
        = ::open(native.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0)
        return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(fd, kFileMode);
    ::close(fd);
    return true;
}

std::optional<QString> makePrivateFolderBelow(
    const QString &base, const QString &relative, uint uid, bool *wasOpen)
{
    if (wasOpen)
        *wasOpen = false;
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return std::nullopt;
    const QString cleanBase = QDir::cleanPath(base);
    // The base is the user's own cache or data root: made private when it
    // is missing, never changed when it is there, only checked.
    {
        const QByteArray native = QFile::encodeName(cleanBase);
        if (!isFolder(native)) {
            if (!makeMissingFoldersPrivate(QFileInfo(cleanBase).absolutePath()))
                return std::nullopt;
            if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
                return std::nullopt;
        }
        struct stat st
        {
        };
        // A base of mode 0755 passes and one of 0775 is refused, because group members could
        // rename what lies in it.
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid
            || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
            return std::nullopt;
    }
    QString path = cleanBase;
    for (const QString &component : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // ".." would lead out of the folders checked so far, so such a path is refused, not
        // resolved.
        if (component == QLatin1String(".") || component == QLatin1String(".."))
            return std::nullopt;
        path += QLatin1Char('/') + component;
        const QByteArray native = QFile::encodeName(path);
        // mkdir never follows a link planted at the path; lstat then looks
        // at what is there without following one either.
        if (::mkdir(native.constData(), kFolderMode) != 0 && errno != EEXIST)
            return std::nullopt;
        struct stat st
        {
        };
        if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid)
            return std::nullopt;
        if ((st.st_mode & 07777) != kFolderMode) {
            if (::chmod(native.constData(), kFolderMode) != 0)
                return std::nullopt;
            // `st` still holds the mode from before the chmod: 0755 & 077 is 055, so the folder
            // was open to others. A folder of 0500 is also changed to 0700 but not reported.
            if ((st.st_mode & 077) != 0 && wasOpen)
                *wasOpen = true;
        }
    }
    return path;
}
