/*
 * Turns one set of flavours into the list of format names and bytes offered for it. Absent
 * flavours add no entry, so empty contents give an empty list. An image is encoded only when no
 * ready PNG bytes came with it.
 */
#include "PasteboardContents.h"

#include "PasteboardTypes.h"

#include <QBuffer>
#include <QImageWriter>
#include <algorithm>

QList<std::pair<QString, QByteArray>> pasteboardFormatsForContents(
    const PasteboardContents &contents)
{
    QList<std::pair<QString, QByteArray>> formats;
    if (contents.string)
        formats.append({ QStringLiteral("text/plain"), contents.string->toUtf8() });
    if (contents.html)
        formats.append({ QStringLiteral("text/html"), *contents.html });
    if (contents.rtf) {
        formats.append({ QStringLiteral("text/rtf"), *contents.rtf });
        formats.append({ QStringLiteral("application/rtf"), *contents.rtf });
    }
    // The check also guards the test below: all_of over an empty list is true, and a bare "copy"
    // body would be offered.
    if (!contents.urls.isEmpty()) {
        formats.append({ URIListMimeType, uriListForURLs(contents.urls) });
        const bool allLocalFiles = std::all_of(contents.urls.cbegin(), contents.urls.cend(),
            [](const QUrl &url) { return url.isLocalFile(); });
        if (allLocalFiles) {
            QByteArray body = "copy";
            for (const QUrl &url : contents.urls)
                body += '\n' + url.toEncoded();
            formats.append({ GnomeCopiedFilesMimeType, body });
        }
    }
    const QByteArray png = !contents.png.isEmpty() ? contents.png : pngDataForImage(contents.image);
    if (!png.isEmpty())
        formats.append({ QStringLiteral("image/png"), png });
    return formats;
}

QByteArray pngDataForImage(const QImage &image)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return {};
    return bytes;
}
