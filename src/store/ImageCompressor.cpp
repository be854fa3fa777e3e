#include "ImageCompressor.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <cmath>

QImage decodeImageData(const QByteArray &data, const char *format, int allocationLimitMB)
{
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    if (format)
        reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(allocationLimitMB);
    // Check the announced canvas ourselves as well: not every image plugin
    // routes its allocation through the reader's limit.
    const QSize announced = reader.size();
    if (announced.isValid()) {
        const qint64 bytes = qint64(announced.width()) * qint64(announced.height()) * 4;
        if (bytes > qint64(allocationLimitMB) * 1024 * 1024)
            return {};
    }
    QImage image;
    if (!reader.read(&image))
        return {};
    const qint64 bytes = qint64(image.sizeInBytes());
    if (bytes > qint64(allocationLimitMB) * 1024 * 1024)
        return {};
    return image;
}

std::optional<QByteArray> encodePNG(const QImage &image)
{
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return std::nullopt;
    return bytes;
}

QSize downscaledPixelSize(QSize size, QSizeF maxSize)
{
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0)
        return {};
    if (w <= maxSize.width() && h <= maxSize.height())
        return size;
    const double scale = std::min(maxSize.height() / double(h), maxSize.width() / double(w));
    const int newWidth = std::max(1, int(std::floor(double(w) * scale)));
    const int newHeight = std::max(1, int(std::floor(double(h) * scale)));
    return { newWidth, newHeight };
}

std::optional<QImage> downscaledBitmap(const QImage &bitmap, QSizeF maxSize)
{
    if (bitmap.isNull() || bitmap.width() <= 0 || bitmap.height() <= 0)
        return std::nullopt;
    const QSize target = downscaledPixelSize(bitmap.size(), maxSize);
    if (!target.isValid())
        return std::nullopt;
    if (target == bitmap.size())
        return bitmap;
    // Scale first, convert the small result: converting a full-size
    // screenshot to RGBA would copy tens of megabytes for nothing.
    const QImage scaled = bitmap.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (scaled.isNull() || scaled.size() != target)
        return std::nullopt;
    return scaled;
}

std::optional<QByteArray> DefaultImageCompressor::pngData(
    const QByteArray &data, QSizeF maxSize, bool keepOriginalSize) const
{
    const QImage decoded = decodeImageData(data);
    if (decoded.isNull())
        return std::nullopt;
    if (keepOriginalSize)
        return encodePNG(decoded);
    // A failed downscale still yields a (full-size) PNG rather than none.
    return encodePNG(downscaledBitmap(decoded, maxSize).value_or(decoded));
}
