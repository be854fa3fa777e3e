#include "ImageIngestGate.h"

#include "ImageCompressor.h"
#include "ImagePixelSize.h"
#include "ImageStorageService.h"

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

QFuture<ImageIngestResult> ImageIngestGate::ingest(ImageIngestSource source, QUuid id)
{
    const QString folder = m_storageURL;
    const QSizeF box = m_thumbnailMaxSize;
    return QtConcurrent::run(&m_pool, [source = std::move(source), id, folder, box]() {
        return runIngest(source, id, folder, box);
    });
}

std::optional<QString> ImageIngestGate::writeOriginalImage(
    const QString &folder, const QByteArray &data, QUuid id)
{
    if (folder.isEmpty() || id.isNull())
        return std::nullopt;
    // Created again on every write, so a folder removed while the program
    // runs comes back with the next image.
    if (!QDir().mkpath(folder))
        return std::nullopt;
    const QString path = QDir(folder).filePath(originalImageFileName(id));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return std::nullopt;
    }
    if (!file.commit())
        return std::nullopt;
    return path;
}

ImageIngestResult ImageIngestGate::runIngest(
    const ImageIngestSource &source, QUuid id, const QString &folder, QSizeF thumbnailMaxSize)
{
    ImageIngestResult result;

    // Bytes announced as PNG become the full-size file unchanged only when
    // they are a PNG that decodes; anything else is re-encoded from the
    // picture we could read.
    QImage picture;
    bool pngUsable = false;
    const QByteArray *measured = nullptr;
    if (source.pngData && hasPNGSignature(*source.pngData)) {
        picture = decodeImageData(*source.pngData, "png");
        pngUsable = !picture.isNull();
        if (pngUsable)
            measured = &*source.pngData;
    }
    if (picture.isNull() && !source.imageData.isEmpty()) {
        picture = decodeImageData(source.imageData);
        measured = &source.imageData;
    }
    // Bytes offered as PNG that are another image format: read them for what
    // they are, and store a real PNG made from the picture.
    if (picture.isNull() && source.pngData) {
        picture = decodeImageData(*source.pngData);
        measured = &*source.pngData;
    }
    if (picture.isNull())
        return result; // refused or unreadable: nothing is written

    result.decoded = true;
    result.pixelSize = largestRepresentationPixelSize(*measured).value_or(picture.size());

    // A failed scale falls back to the full-size picture rather than none.
    result.thumbnail = encodePNG(downscaledBitmap(picture, thumbnailMaxSize).value_or(picture));

    const std::optional<QByteArray> fullSize = pngUsable ? source.pngData : encodePNG(picture);
    if (fullSize)
        result.storedPath = writeOriginalImage(folder, *fullSize, id);
    return result;
}
