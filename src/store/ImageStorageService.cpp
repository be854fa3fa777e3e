#include "ImageStorageService.h"

#include "Logging.h"
#include "SharedModelContainer.h"

#include <QDir>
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
    m_storageURL = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    QDir().mkpath(m_storageURL);
}

QString ImageStorageService::originalImageFileName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("_original.png");
}

bool ImageStorageService::isOriginalImageFileName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\A[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_original\\.png\\z"));
    return pattern.match(name).hasMatch();
}

ImageFileRemovalResult ImageStorageService::removeImageFiles(const QStringList &paths)
{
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
        if (::unlink(native.constData()) == 0 || errno == ENOENT) {
            ++result.removedCount;
        } else {
            result.failures.append({ path, QString::fromLocal8Bit(std::strerror(errno)) });
        }
    }
    return result;
}
