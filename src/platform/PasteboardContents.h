#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// One set of flavours to put on the pasteboard in a single write. Every
// flavour that is present is offered together; an all-empty value clears the
// pasteboard.
struct PasteboardContents
{
    // The plain string (NSPasteboardTypeString), offered as UTF-8 "text/plain".
    std::optional<QString> string = {};
    // RTF data (NSPasteboardTypeRTF), offered unchanged as "text/rtf" and "application/rtf".
    std::optional<QByteArray> rtf = {};
    // HTML data ("public.html"), offered unchanged as "text/html".
    std::optional<QByteArray> html = {};
    // Addresses, in order, offered as "text/uri-list"; when they are all local
    // files also as "x-special/gnome-copied-files", which file managers paste.
    QList<QUrl> urls = {};
    // An image, offered as "image/png": `png` as it stands when not empty,
    // otherwise `image` encoded as PNG. A null image offers nothing.
    QByteArray png = {};
    QImage image = {};

    [[nodiscard]] bool isEmpty() const
    {
        return !string && !rtf && !html && urls.isEmpty() && png.isEmpty() && image.isNull();
    }
};

// The clipboard formats (MIME name, bytes), in offer order, by which `contents`
// is put on the X11 clipboard.
[[nodiscard]] QList<std::pair<QString, QByteArray>> pasteboardFormatsForContents(
    const PasteboardContents &contents);

// PNG bytes of an image; empty when it is null or cannot be encoded.
[[nodiscard]] QByteArray pngDataForImage(const QImage &image);
