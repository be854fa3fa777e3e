#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// Pasteboard type names as the rest of the application speaks them, and their
// mapping to the MIME formats that X11 clipboard owners offer.
//
// A format with no name of its own here (say "text/uri-list" or
// "chromium/x-source-url") is listed under its MIME name, so a type test on
// any other name is still an exact name comparison.

inline const QString NSPasteboardTypeString = QStringLiteral("public.utf8-plain-text");
inline const QString NSPasteboardTypeRTF = QStringLiteral("public.rtf");
inline const QString NSPasteboardTypeHTML = QStringLiteral("public.html");
inline const QString NSPasteboardTypeTIFF = QStringLiteral("public.tiff");
inline const QString NSPasteboardTypePNG = QStringLiteral("public.png");
inline const QString PasteboardTypeJPEG = QStringLiteral("public.jpeg");
inline const QString PasteboardTypeGIF = QStringLiteral("com.compuserve.gif");
inline const QString PasteboardTypeBMP = QStringLiteral("com.microsoft.bmp");
inline const QString PasteboardTypeHEIC = QStringLiteral("public.heic");
// Markers by which password managers and similar tools flag what they copy.
inline const QString PasteboardTypeConcealed = QStringLiteral("org.nspasteboard.ConcealedType");
inline const QString PasteboardTypeTransient = QStringLiteral("org.nspasteboard.TransientType");

// The Linux password-manager convention: this format with the content
// "secret" means the same as the concealed marker.
inline const QString PasswordManagerHintMimeType = QStringLiteral("x-kde-passwordManagerHint");
inline const QString URIListMimeType = QStringLiteral("text/uri-list");
inline const QString GnomeCopiedFilesMimeType = QStringLiteral("x-special/gnome-copied-files");

// The type name under which a clipboard format is listed: one of the names
// above, the format itself when it has none, or an empty string for X11
// protocol targets ("TARGETS", "TIMESTAMP", "MULTIPLE", ...), which describe
// no content.
[[nodiscard]] QString pasteboardTypeForMimeType(const QString &mimeType);

// The MIME formats that carry a type, in order of preference. A name with no
// mapping is its own and only format.
[[nodiscard]] QStringList mimeTypesForPasteboardType(const QString &type);

// Whether two MIME names are the same format, ignoring case and spaces
// ("text/plain; charset=UTF-8" is "text/plain;charset=utf-8").
[[nodiscard]] bool isSameMimeType(const QString &a, const QString &b);

// Whether the content of an "x-kde-passwordManagerHint" format marks the
// copy as a secret (surrounding white space and a trailing NUL tolerated).
[[nodiscard]] bool isPasswordManagerSecret(const QByteArray &hint);

// The addresses of a "text/uri-list" (RFC 2483: one per line, CR LF or LF,
// lines starting with '#' are comments). Lines that are not absolute
// addresses are skipped.
[[nodiscard]] QList<QUrl> urlsFromURIList(const QByteArray &uriList);

// The addresses of an "x-special/gnome-copied-files" body, whose first line
// says "copy" or "cut" and is not an address.
[[nodiscard]] QList<QUrl> urlsFromGnomeCopiedFiles(const QByteArray &body);

// "text/uri-list" bytes for these addresses (percent-encoded, CR LF after each).
[[nodiscard]] QByteArray uriListForURLs(const QList<QUrl> &urls);

// The owner's own spelling of the first format of `type` it offers
// ("text/plain; charset=UTF-8"); absent when it offers none.
[[nodiscard]] std::optional<QString> offeredFormatForType(
    const QStringList &formats, const QString &type);

// The type names of a list of formats, in the owner's order, without
// repeats; protocol targets are left out. `passwordHint` is the content of
// an offered "x-kde-passwordManagerHint", absent when the owner did not hand
// it over: "secret", an empty one or an absent one lists it as
// PasteboardTypeConcealed.
[[nodiscard]] QStringList typesForFormats(
    const QStringList &formats, const std::optional<QByteArray> &passwordHint);

// Image types in the order an image is taken from the pasteboard: PNG
// first, since it is lossless and is what X11 applications offer most.
[[nodiscard]] const QStringList &imageReadOrder();

// The most bytes a clipboard owner may send for one format (a MIME name or
// an X11 target name). Each limit is far above any real copy; an owner that
// sends more, or announces more, drops its change rather than filling memory.
//   text, rich text and HTML: 256 MiB;
//   images: the bytes of an uncompressed 200-megapixel image at 4 bytes a
//   pixel, with room for its header (the largest image stored at all);
//   anything else (file lists, markers, an owner's list of formats): 16 MiB.
inline constexpr qint64 kClipboardTextByteLimit = qint64(256) * 1024 * 1024;
inline constexpr qint64 kClipboardImageByteLimit = qint64(200'000'000) * 4 + 1024 * 1024;
inline constexpr qint64 kClipboardOtherByteLimit = qint64(16) * 1024 * 1024;
[[nodiscard]] qint64 clipboardFormatByteLimit(const QString &format);

// Text bytes as a string: UTF-8, trailing NULs dropped.
[[nodiscard]] QString decodedPasteboardText(QByteArray bytes);
