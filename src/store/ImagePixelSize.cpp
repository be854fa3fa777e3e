/*
 * Finds the pixel size of encoded images by collecting the sizes QImageReader reports and keeping
 * the one with the largest area, with a full decode in imagePixelSize as the last resort.
 */
#include "ImagePixelSize.h"

#include "ImageCompressor.h"

#include <QBuffer>
#include <QImageReader>

namespace {
constexpr int kMaxRepresentations = 64;
}

std::optional<QSize> largestRepresentationPixelSize(const QList<QSize> &representationSizes)
{
    std::optional<QSize> best;
    qint64 bestArea = -1;
    for (const QSize &size : representationSizes) {
        if (size.width() <= 0 || size.height() <= 0)
            continue;
        // Widened before multiplying: 50000 x 50000 is 2,500,000,000, which a 32-bit int cannot
        // hold.
        const qint64 area = qint64(size.width()) * qint64(size.height());
        if (area > bestArea) {
            best = size;
            bestArea = area;
        }
    }
    return best;
}

QList<QSize> imageRepresentationSizes(const QByteArray &data)
{
    QList<QSize> sizes;
    if (data.isEmpty())
        return sizes;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return sizes;
    // A format that tells no size gives an invalid QSize here; it stays in the list and is skipped
    // when the largest is chosen.
    sizes.append(reader.size());
    // Frames of an animation are one picture over time, not alternative
    // representations; and walking them would decode every frame.
    if (reader.supportsAnimation())
        return sizes;
    const int count = std::min(reader.imageCount(), kMaxRepresentations);
    // Image 0 was added above, so a count below 2 adds nothing more.
    for (int i = 1; i < count; ++i) {
        if (!reader.jumpToImage(i))
            break;
        sizes.append(reader.size());
    }
    return sizes;
}

std::optional<QSize> largestRepresentationPixelSize(const QByteArray &data)
{
    return largestRepresentationPixelSize(imageRepresentationSizes(data));
}

QSize imagePixelSize(const QByteArray &data)
{
    if (const auto largest = largestRepresentationPixelSize(data))
        return *largest;
    const QImage decoded = decodeImageData(data);
    if (!decoded.isNull())
        return decoded.size();
    return { 0, 0 };
}
