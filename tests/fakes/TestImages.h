#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

// The image encoded in the given format ("png", "bmp", "tiff", ...).
inline QByteArray encodedImage(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, format).write(image);
    return bytes;
}

// PNG bytes of a w x h picture of one colour.
inline QByteArray testPng(int w, int h, const QColor &colour = QColor(10, 120, 200))
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return encodedImage(image, "png");
}

// A valid little PNG whose header announces a canvas of w x h: what a
// hostile clipboard owner would offer to make us allocate gigabytes.
inline QByteArray pngAnnouncing(quint32 w, quint32 h)
{
    QByteArray png = testPng(2, 2);
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, ...; the
    // chunk's CRC covers its type and its 13 data bytes.
    qToBigEndian(w, png.data() + 16);
    qToBigEndian(h, png.data() + 20);
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : png.mid(12, 4 + 13)) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    qToBigEndian(~crc, png.data() + 12 + 4 + 13);
    return png;
}
