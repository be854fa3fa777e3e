#include "ImageIngestGate.h"

#include "ImageCompressor.h"
#include "ImagePixelSize.h"
#include "ImageStorageService.h"
#include "Logging.h"
#include "PrivateStorage.h"

#include <QDir>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace {

bool hasPNGSignature(const QByteArray &data)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    return data.startsWith(signature);
}

} // namespace

ImageIngestGate::ImageIngestGate(QString storageURL, QSizeF thumbnailMaxSize)
    : m_storageURL(std::move(storageURL))
    , m_thumbnailMaxSize(thumbnailMaxSize)
{
    // One thread, kept for the whole run: operations are serialised in the
    // order they were asked for.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    m_pool.setObjectName(QStringLiteral("ImageIngestGate"));
}

ImageIngestGate::~ImageIngestGate()
{
    m_pool.waitForDone();
}

QString ImageIngestGate::originalImageFileName(QUuid id)
{
    return ImageStorageService::originalImageFileName(id);
}

QFuture<std::optional<QByteArray>> ImageIngestGate::makeThumbnail(QByteArray data)
{
    const QSizeF box = m_thumbnailMaxSize;
    return QtConcurrent::run(&m_pool, [data = std::move(data), box]() {
        return DefaultImageCompressor().pngData(data, box, false);
    });
}

QFuture<std::optional<QString>> ImageIngestGate::saveOriginalImage(QByteArray data, QUuid id)
{
    const QString folder = m_storageURL;
    return QtConcurrent::run(&m_pool,
        [folder, data = std::move(data), id]() { return writeOriginalImage(folder, data, id); });
}

QFuture<std::optional<QString>> ImageIngestGate::retryOriginalImage(QByteArray data, QUuid id)
{
    const QString folder = m_storageURL;
    return QtConcurrent::run(&m_pool, [folder, data = std::move(data), id]() {
        QString failure;
        return writeOriginalImage(folder, data, id, &failure) ? std::nullopt
                                                              : std::optional<QString>(failure);
    });
}

QFuture<ImageIngestResult> ImageIngestGate::ingest(ImageIngestSource source, QUuid id)
{
    const QString folder = m_storageURL;
    const QSizeF box = m_thumbnailMaxSize;
    return QtConcurrent::run(&m_pool, [source = std::move(source), id, folder, box]() {
        return runIngest(source, id, folder, box);
    });
}

std::optional<QString> ImageIngestGate::writeOriginalImage(
    const QString &folder, const QByteArray &data, QUuid id, QString *failure)
{
    if (folder.isEmpty() || id.isNull())
        return std::nullopt;
    const QString path = QDir(folder).filePath(originalImageFileName(id));
    // The entry then keeps no path (never one to a file that is not there);
    // the loss of the full-size picture is not silent.
    const auto failed = [&path, failure](const QString &reason) -> std::optional<QString> {
        qCCritical(velmoraLog("Storage")).noquote()
            << QStringLiteral("Failed to write the full-size image file “%1”: %2")
                   .arg(path, reason);
        if (failure)
            *failure = reason;
        return std::nullopt;
    };
    // Created again on every write, so a folder removed while the program
    // runs comes back with the next image.
    if (!makePrivateFolder(folder))
        return failed(QStringLiteral("the folder “%1” could not be created").arg(folder));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // Readable by the user alone, from the first byte on.
    if (!file.setPermissions(kPrivateFilePermissions)) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (file.write(data) != data.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        return failed(reason);
    }
    if (!file.commit())
        return failed(file.errorString());
    return path;
}

ImageIngestResult ImageIngestGate::runIngest(
    const ImageIngestSource &source, QUuid id, const QString &folder, QSizeF thumbnailMaxSize)
{
    ImageIngestResult result;

    // Bytes announced as PNG become the full-size file unchanged when they
    // are a PNG that decodes; only the thumbnail is decoded from them, so a
    // large camera picture is never re-encoded. Anything else is re-encoded
    // from the picture we could read.
    QImage picture;
    bool pngUsable = false;
    const QByteArray *measured = nullptr;
    QSize refusedSize; // an announced canvas beyond the limit, for the log
    const auto decode = [&](const QByteArray &data, const char *format, QSizeF fitInto) {
        ImageDecodeFailure failure = ImageDecodeFailure::none;
        QSize announced;
        QImage image = decodeImageData(data, format, fitInto, &failure, &announced);
        if (failure == ImageDecodeFailure::tooLarge)
            refusedSize = announced;
        return image;
    };
    if (source.pngData && hasPNGSignature(*source.pngData)) {
        picture = decode(*source.pngData, "png", thumbnailMaxSize);
        pngUsable = !picture.isNull();
        if (pngUsable)
            measured = &*source.pngData;
    }
    if (picture.isNull() && !source.imageData.isEmpty()) {
        picture = decode(source.imageData, nullptr, {});
        measured = &source.imageData;
    }
    // Bytes offered as PNG that are another image format: read them for what
    // they are, and store a real PNG made from the picture.
    if (picture.isNull() && source.pngData && !hasPNGSignature(*source.pngData)) {
        picture = decode(*source.pngData, nullptr, {});
        measured = &*source.pngData;
    }
    if (picture.isNull()) {
        // Refused or unreadable: nothing is written, but the copy is not
        // lost without a word.
        if (refusedSize.isValid()) {
            qCWarning(velmoraLog("Storage")).noquote() << QStringLiteral(
                "Refused a copied image of %1 x %2 pixels: larger than %3 megapixels")
                                                              .arg(refusedSize.width())
                                                              .arg(refusedSize.height())
                                                              .arg(kImageMaxPixelCount / 1'000'000);
        } else {
            qCWarning(velmoraLog("Storage")).noquote()
                << QStringLiteral("A copied image could not be decoded and was not stored");
        }
        return result;
    }

    result.decoded = true;
    result.pixelSize = largestRepresentationPixelSize(*measured).value_or(picture.size());

    // A failed scale falls back to the decoded picture rather than none.
    result.thumbnail = encodePNG(downscaledBitmap(picture, thumbnailMaxSize).value_or(picture));

    const std::optional<QByteArray> fullSize = pngUsable ? source.pngData : encodePNG(picture);
    picture = QImage(); // free the pixels before the write
    if (fullSize) {
        result.storedPath = writeOriginalImage(folder, *fullSize, id, &result.writeFailure);
        if (!result.storedPath)
            result.unwrittenOriginal = fullSize;
    }
    return result;
}
