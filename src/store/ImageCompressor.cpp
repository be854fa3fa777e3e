#include "ImageCompressor.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>

namespace {
// Pictures above this many pixels are reduced to kPreReductionFactor times
// the target before the smooth filter runs.
constexpr qint64 kPreReductionPixelCount = 16'000'000;
constexpr int kPreReductionFactor = 4;
} // namespace

QImage decodeImageData(const QByteArray &data, const char *format, QSizeF fitInto,
    ImageDecodeFailure *failure, QSize *announcedSize)
{
    ImageDecodeFailure ignored;
    ImageDecodeFailure &why = failure ? *failure : ignored;
    why = ImageDecodeFailure::unreadable;
    if (announcedSize)
        *announcedSize = {};
    if (data.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    if (format)
        reader.setDecideFormatFromContent(false);

    // The header decides how much the decode may allocate; check it
    // ourselves as well, since not every image plugin routes its allocation
    // through the reader's limit.
    int limitMB = kImageDecodeAllocationLimitMB;
    const QSize announced = reader.size();
    if (announced.isValid()) {
        if (announcedSize)
            *announcedSize = announced;
        const qint64 pixels = qint64(announced.width()) * qint64(announced.height());
        if (pixels > kImageMaxPixelCount) {
            why = ImageDecodeFailure::tooLarge;
            return {};
        }
        const qint64 needed = pixels * kImageMaxBytesPerPixel / (1024 * 1024) + 1;
        limitMB = int(std::max<qint64>(limitMB, needed));
        if (!fitInto.isEmpty() && reader.format() == "jpeg") {
            const QSize target = downscaledPixelSize(announced, fitInto);
            if (target.isValid() && target != announced)
                reader.setScaledSize(target);
        }
    }
    reader.setAllocationLimit(limitMB);

    QImage image;
    if (!reader.read(&image))
        return {};
    if (qint64(image.sizeInBytes()) > qint64(limitMB) * 1024 * 1024)
        return {};
    why = ImageDecodeFailure::none;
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
    // screenshot to RGBA would copy tens of megabytes for nothing. The smooth
    // filter works on 32-bit pixels and converts its source first; a very
    // large picture is therefore reduced in its own format (nearest pixel)
    // to a few times the target first, so a camera picture is never copied
    // whole.
    QImage source = bitmap;
    const QSize intermediate = target * kPreReductionFactor;
    if (qint64(bitmap.width()) * bitmap.height() > kPreReductionPixelCount
        && bitmap.width() > intermediate.width() && bitmap.height() > intermediate.height()) {
        source = bitmap.scaled(intermediate, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (source.isNull())
            return std::nullopt;
    }
    const QImage scaled = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (scaled.isNull() || scaled.size() != target)
        return std::nullopt;
    return scaled;
}

std::optional<QByteArray> DefaultImageCompressor::pngData(
    const QByteArray &data, QSizeF maxSize, bool keepOriginalSize) const
{
    const QImage decoded = decodeImageData(data, nullptr, keepOriginalSize ? QSizeF() : maxSize);
    if (decoded.isNull())
        return std::nullopt;
    if (keepOriginalSize)
        return encodePNG(decoded);
    // A failed downscale still yields a (full-size) PNG rather than none.
    return encodePNG(downscaledBitmap(decoded, maxSize).value_or(decoded));
}
