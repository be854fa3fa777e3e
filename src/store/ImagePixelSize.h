#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <optional>

// Pixel sizes of encoded image data. An image file can hold several
// representations of one picture (the sizes of an icon, the pages of a
// TIFF); the entry records the largest of them. Header reads only, except
// for the fall-back of imagePixelSize, which decodes under the allocation
// limit; so call these off the main thread for data of unknown size.

// The largest of the given representation sizes by area; sizes with a side
// of 0 or less (no fixed pixel size) are skipped; the first wins among equal
// areas; none when nothing is left.
[[nodiscard]] std::optional<QSize> largestRepresentationPixelSize(
    const QList<QSize> &representationSizes);

// The same over the representations in `data`.
[[nodiscard]] std::optional<QSize> largestRepresentationPixelSize(const QByteArray &data);

// The sizes of the representations in `data`, in file order (at most 64; the
// frames of an animation count as one representation).
[[nodiscard]] QList<QSize> imageRepresentationSizes(const QByteArray &data);

// Width and height in pixels: the largest representation, else the size of
// the decoded image, else 0 x 0.
[[nodiscard]] QSize imagePixelSize(const QByteArray &data);
