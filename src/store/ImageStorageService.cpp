/*
 * Names the full-size image files and deletes them from the images folder. Deletions go through
 * removeImageFiles, which checks the text of a path before it looks at the file on disk, and
 * records a failure rather than stopping. The orphan sweep starts at the store:
 * removeOrphanImageFiles gathers the names that entries still use, removeUnreferencedImageFiles
 * compares the folder's listing with them, and the leftovers pass through the same checks.
 */
#include "ImageStorageService.h"

#include "ClipboardItemEntity.h"
#include "Logging.h"
#include "PrivateStorage.h"
#include "SharedModelContainer.h"
#include "persistence/ModelContext.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLoggingCategory &storageLog()
{
    return velmoraLog("Storage");
}

// Refused paths point at a damaged or tampered record; say so once per path.
ImageFileRemovalFailure refuse(const QString &path, const QString &reason)
{
    qCWarning(storageLog()).noquote() << "Refusing to remove" << path << "-" << reason;
    return { path, reason };
}

} // namespace

ImageStorageService::ImageStorageService(std::optional<QString> storageURL,
    std::shared_ptr<const ImageCompressorProtocol> imageCompressor)
    : m_imageCompressor(
        imageCompressor ? std::move(imageCompressor) : std::make_shared<DefaultImageCompressor>())
{
    const QString folder
        = storageURL ? *storageURL : applicationSupportDirectory() + QStringLiteral("/Images");
    // removeImageFiles compares this text with the parent folder of each path, so it must be
    // absolute and cleaned: "/a/b/../Images/" becomes "/a/Images". A trailing slash or ".." kept
    // here would make every path look foreign.
    m_storageURL = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Private to the user; an older, looser folder is tightened at start.
    if (makePrivateFolder(m_storageURL))
        tightenPrivateFolder(m_storageURL);
}

QString ImageStorageService::originalImageFileName(const QUuid &id)
{
    // QUuid writes lower-case hex digits, while isOriginalImageFileName accepts upper case only;
    // without the conversion these files could never be removed. The suffix is added afterwards
    // and stays lower case.
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("_original.png");
}

bool ImageStorageService::isOriginalImageFileName(const QString &name)
{
    // The whole name must match: unlike "$", "\z" does not allow a line break after the last
    // character.
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_original\\.png\\z"));
    return pattern.match(name).hasMatch();
}

ImageFileRemovalResult ImageStorageService::removeImageFiles(const QStringList &paths)
{
    // Each path ends either in the count or in the failures, so the two add up to paths.size(). A
    // path listed twice counts twice once its file is gone.
    ImageFileRemovalResult result;
    for (const QString &path : paths) {
        if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
            result.failures.append(refuse(path, QStringLiteral("not an absolute path")));
            continue;
        }
        // cleanPath resolves "." and "..", so the parent compared below is
        // the folder the path really names (apart from links, handled by
        // refusing anything that is not a regular file).
        const QString cleaned = QDir::cleanPath(path);
        const QFileInfo info(cleaned);
        // Equality rather than a prefix test, so a file in a subfolder of the images folder is
        // refused too.
        if (info.absolutePath() != m_storageURL) {
            result.failures.append(refuse(path, QStringLiteral("not inside the images folder")));
            continue;
        }
        if (!isOriginalImageFileName(info.fileName())) {
            result.failures.append(refuse(path, QStringLiteral("not an image file name")));
            continue;
        }

        const QByteArray native = QFile::encodeName(cleaned);
        struct stat st
        {
        };
        // lstat looks at a link itself, not at its target, so a link fails the regular file test
        // below.
        if (::lstat(native.constData(), &st) != 0) {
            if (errno == ENOENT) {
                ++result.removedCount; // already gone
            } else {
                result.failures.append({ path, QString::fromLocal8Bit(std::strerror(errno)) });
            }
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            result.failures.append(refuse(path, QStringLiteral("not a regular file")));
            continue;
        }
        // The file can vanish between lstat and unlink; ENOENT then still counts as removed.
        if (::unlink(native.constData()) == 0 || errno == ENOENT) {
            ++result.removedCount;
        } else {
            result.failures.append({ path, QString::fromLocal8Bit(std::strerror(errno)) });
        }
    }
    return result;
}

qint64 ImageStorageService::removeUnreferencedImageFiles(const QSet<QString> &referencedFileNames)
{
    QStringList orphans;
    // Without the Subdirectories flag the listing stays in this folder. Paths are collected first
    // and removed after the walk, so the folder does not change under the iterator.
    QDirIterator it(m_storageURL, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (isOriginalImageFileName(name) && !referencedFileNames.contains(name))
            orphans.append(it.filePath());
    }
    // The removal itself keeps to regular files of our names in the folder.
    const ImageFileRemovalResult result = removeImageFiles(orphans);
    // removeImageFiles does not log errors from lstat or unlink, so they are logged here.
    for (const ImageFileRemovalFailure &failure : result.failures)
        qCWarning(storageLog()).noquote() << "Could not remove the unreferenced image file"
                                          << failure.path << "-" << failure.reason;
    return result.removedCount;
}

qint64 removeOrphanImageFiles(ImageStorageService &storage, ModelContext &context)
{
    const auto referencing = context.fetch(FetchDescriptor<ClipboardItemEntity>(
        Predicate::isNotNull(QStringLiteral("originalImagePath"))));
    // Going on with an empty set of names would make every image file look unreferenced and delete
    // them all.
    if (!referencing) {
        qCWarning(storageLog()).noquote()
            << "Unreferenced image files are kept: the store could not list its images -"
            << referencing.error().description();
        return 0;
    }
    // Compared by name: an entry keeps its file even when the store was
    // moved and its recorded folder is another one.
    QSet<QString> names;
    for (const ClipboardItemEntity *item : *referencing) {
        if (const auto path = item->originalImagePath(); path && !path->isEmpty())
            names.insert(QFileInfo(*path).fileName());
    }
    const qint64 removed = storage.removeUnreferencedImageFiles(names);
    if (removed > 0)
        qCInfo(storageLog()).noquote()
            << QStringLiteral("Removed %1 image files that no entry refers to").arg(removed);
    return removed;
}
