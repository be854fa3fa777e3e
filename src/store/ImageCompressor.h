#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <optional>

// Decoding any image that reaches us from another application is bounded by
// the canvas its header announces: at most this many pixels (a 200-megapixel
// camera picture is real; a header beyond it is a decompression bomb), and
// only as much pixel memory as that canvas needs. A hostile header is
// refused before anything is allocated.
inline constexpr qint64 kImageMaxPixelCount = 200'000'000;
// Pixel memory a decode may use per announced pixel (16-bit RGBA).
inline constexpr int kImageMaxBytesPerPixel = 8;
// Pixel memory allowed for an image whose header tells no size.
inline constexpr int kImageDecodeAllocationLimitMB = 256;

// Why decodeImageData gave no image.
enum class ImageDecodeFailure {
    none,
    unreadable, // not an image, or its data is damaged
    tooLarge, // the header announces more than kImageMaxPixelCount pixels
};

// Turns encoded image bytes into PNG bytes, optionally scaled down to fit a
// box. Pure: no state, callable from any thread.
class ImageCompressorProtocol
{
public:
    virtual ~ImageCompressorProtocol() = default;
    // PNG bytes of the first image in `data`, scaled down to fit `maxSize`
    // (never enlarged) unless `keepOriginalSize`; none when the data cannot
    // be decoded within the allocation limit or the encoding fails.
    [[nodiscard]] virtual std::optional<QByteArray> pngData(
        const QByteArray &data, QSizeF maxSize, bool keepOriginalSize) const = 0;
};

class DefaultImageCompressor final : public ImageCompressorProtocol
{
public:
    [[nodiscard]] std::optional<QByteArray> pngData(
        const QByteArray &data, QSizeF maxSize, bool keepOriginalSize) const override;
};

// Decodes the first image of `data` under the limits above. With a non-empty
// `fitInto`, a format that can decode at reduced size (JPEG) is decoded
// straight to the size downscaledPixelSize gives; other formats are decoded
// at full size. A null image when the data is not a readable image or its
// header announces too large a canvas; `failure`, when given, says which,
// and `announcedSize` receives the size the header announces (if any).
[[nodiscard]] QImage decodeImageData(const QByteArray &data, const char *format = nullptr,
    QSizeF fitInto = {}, ImageDecodeFailure *failure = nullptr, QSize *announcedSize = nullptr);

// PNG encoding of `image`; none when it is null or the encoder fails.
[[nodiscard]] std::optional<QByteArray> encodePNG(const QImage &image);

// `bitmap` scaled down to fit `maxSize` with the aspect ratio kept and both
// sides rounded down (a side that would be 0 becomes 1); the same bitmap when
// it already fits; none for an empty bitmap or a failed scale. The result is
// 8-bit RGBA with premultiplied alpha, drawn with a smooth filter (a very
// large bitmap is first reduced to a few times the target size, so it is
// never converted whole).
[[nodiscard]] std::optional<QImage> downscaledBitmap(const QImage &bitmap, QSizeF maxSize);

// The size `downscaledBitmap` gives a w x h bitmap in `maxSize`.
[[nodiscard]] QSize downscaledPixelSize(QSize size, QSizeF maxSize);
