#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <optional>

// Decoding any image that reaches us from another application is bounded by
// this many megabytes of pixel memory. A hostile header that announces a
// gigantic canvas is refused before anything is allocated. 256 MB holds an
// 8192 x 8192 RGBA canvas, more than any screenshot of a real desktop.
inline constexpr int kImageDecodeAllocationLimitMB = 256;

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

// Decodes the first image of `data` under the allocation limit. A null image
// when the data is not a readable image or would need more memory than
// `allocationLimitMB`.
[[nodiscard]] QImage decodeImageData(const QByteArray &data, const char *format = nullptr,
    int allocationLimitMB = kImageDecodeAllocationLimitMB);

// PNG encoding of `image`; none when it is null or the encoder fails.
[[nodiscard]] std::optional<QByteArray> encodePNG(const QImage &image);

// `bitmap` scaled down to fit `maxSize` with the aspect ratio kept and both
// sides rounded down (a side that would be 0 becomes 1); the same bitmap when
// it already fits; none for an empty bitmap or a failed scale. The result is
// 8-bit RGBA with premultiplied alpha, drawn with a smooth filter.
[[nodiscard]] std::optional<QImage> downscaledBitmap(const QImage &bitmap, QSizeF maxSize);

// The size `downscaledBitmap` gives a w x h bitmap in `maxSize`.
[[nodiscard]] QSize downscaledPixelSize(QSize size, QSizeF maxSize);
