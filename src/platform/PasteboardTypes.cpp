/*
 * Translates between clipboard format names and pasteboard type names, and parses or builds the
 * small text bodies that go with them. Both directions use one table, typeMappings(), where the
 * order of a row's MIME names is the order of preference when an owner offers several. Names
 * outside the table stand for themselves, except that empty names and upper-case protocol targets
 * have no type. Nothing is kept between calls but constant tables built on first use.
 */
#include "PasteboardTypes.h"

#include <QRegularExpression>

namespace {

struct TypeMapping
{
    QString type;
    QStringList mimeTypes;
};

// The MIME names must be written as comparable() returns them, lower case and without spaces,
// because pasteboardTypeForMimeType() looks its normalised key up by exact match.
const QList<TypeMapping> &typeMappings()
{
    static const QList<TypeMapping> mappings = {
        { NSPasteboardTypeString,
            { QStringLiteral("text/plain"), QStringLiteral("text/plain;charset=utf-8") } },
        { NSPasteboardTypeRTF, { QStringLiteral("text/rtf"), QStringLiteral("application/rtf") } },
        { NSPasteboardTypeHTML, { QStringLiteral("text/html") } },
        { NSPasteboardTypeTIFF, { QStringLiteral("image/tiff") } },
        // Qt applications also offer their images as PNG under this name.
        { NSPasteboardTypePNG,
            { QStringLiteral("image/png"), QStringLiteral("application/x-qt-image") } },
        { PasteboardTypeJPEG, { QStringLiteral("image/jpeg") } },
        { PasteboardTypeGIF, { QStringLiteral("image/gif") } },
        { PasteboardTypeBMP,
            { QStringLiteral("image/bmp"), QStringLiteral("image/x-bmp"),
                QStringLiteral("image/x-ms-bmp") } },
        { PasteboardTypeHEIC, { QStringLiteral("image/heic") } },
    };
    return mappings;
}

// MIME type and subtype are case-insensitive and parameters may be spaced
// ("text/plain; charset=UTF-8"); the comparison form drops both differences.
QString comparable(const QString &mimeType)
{
    QString result = mimeType.toLower();
    result.remove(QLatin1Char(' '));
    return result;
}

QList<QUrl> urlsFromLines(const QList<QByteArray> &lines)
{
    QList<QUrl> urls;
    for (QByteArray line : lines) {
        // Also removes the "\r" left over when a list with CRLF line ends is split at "\n".
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(line, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative())
            urls.append(url);
    }
    return urls;
}

// Only NULs at the end go: "abc\0\0" becomes "abc", while one in the middle stays.
QByteArray withoutTrailingNul(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

} // namespace

QString pasteboardTypeForMimeType(const QString &mimeType)
{
    const QString key = comparable(mimeType);
    for (const TypeMapping &mapping : typeMappings()) {
        if (mapping.mimeTypes.contains(key))
            return mapping.type;
    }
    // X11 protocol targets are all upper case ("TARGETS", "SAVE_TARGETS");
    // real formats are MIME names or reverse-domain names.
    static const QRegularExpression protocolTarget(QStringLiteral("^[A-Z0-9_]+$"));
    // Matches the name as the owner wrote it, since the lower-cased key could never fit the
    // pattern. "TARGETS" gives no type; "image/webp" is returned unchanged.
    if (mimeType.isEmpty() || protocolTarget.match(mimeType).hasMatch())
        return {};
    return mimeType;
}

QStringList mimeTypesForPasteboardType(const QString &type)
{
    for (const TypeMapping &mapping : typeMappings()) {
        if (mapping.type == type)
            return mapping.mimeTypes;
    }
    return { type };
}

bool isSameMimeType(const QString &a, const QString &b)
{
    return comparable(a) == comparable(b);
}

bool isPasswordManagerSecret(const QByteArray &hint)
{
    // NULs go first, because trimmed() does not remove them and would stop at one: "secret\n\0"
    // becomes "secret\n", then "secret". The comparison is case-sensitive.
    return withoutTrailingNul(hint).trimmed() == "secret";
}

QList<QUrl> urlsFromURIList(const QByteArray &uriList)
{
    return urlsFromLines(withoutTrailingNul(uriList).split('\n'));
}

QList<QUrl> urlsFromGnomeCopiedFiles(const QByteArray &body)
{
    QList<QByteArray> lines = withoutTrailingNul(body).split('\n');
    if (!lines.isEmpty()) {
        const QByteArray first = lines.first().trimmed();
        // The verb is optional: without it the first line is read as an address like the others.
        // Copy and cut give the same result.
        if (first == "copy" || first == "cut")
            lines.removeFirst();
    }
    return urlsFromLines(lines);
}

QByteArray uriListForURLs(const QList<QUrl> &urls)
{
    QByteArray result;
    // The last address gets a line end too; the empty piece this leaves on splitting is skipped by
    // urlsFromLines().
    for (const QUrl &url : urls)
        result += url.toEncoded() + "\r\n";
    return result;
}

std::optional<QString> offeredFormatForType(const QStringList &formats, const QString &type)
{
    // Our preference is the outer loop, so it beats the owner's order: from
    // "text/plain;charset=utf-8", "text/plain" the second is chosen. The owner's own spelling is
    // returned, as that is the name to request the bytes by.
    for (const QString &mimeType : mimeTypesForPasteboardType(type)) {
        for (const QString &format : formats) {
            if (isSameMimeType(format, mimeType))
                return format;
        }
    }
    return std::nullopt;
}

QStringList typesForFormats(
    const QStringList &formats, const std::optional<QByteArray> &passwordHint)
{
    QStringList types;
    for (const QString &format : formats) {
        QString type = pasteboardTypeForMimeType(format);
        // A hint that was offered but not handed over (or handed over empty)
        // may well be a password manager's: it fails closed.
        if (format == PasswordManagerHintMimeType
            && (!passwordHint || withoutTrailingNul(*passwordHint).trimmed().isEmpty()
                || isPasswordManagerSecret(*passwordHint)))
            type = PasteboardTypeConcealed;
        // Several formats can share a type: "text/plain", "UTF8_STRING" and
        // "text/plain;charset=utf-8" add a single entry, at the place of the first.
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    }
    return types;
}

qint64 clipboardFormatByteLimit(const QString &format)
{
    // The X11 text targets name no MIME type of their own.
    if (format == QLatin1String("UTF8_STRING") || format == QLatin1String("STRING")
        || format == QLatin1String("TEXT") || format == QLatin1String("COMPOUND_TEXT"))
        return kClipboardTextByteLimit;
    const QString type = pasteboardTypeForMimeType(format);
    if (type == NSPasteboardTypeString || type == NSPasteboardTypeRTF
        || type == NSPasteboardTypeHTML)
        return kClipboardTextByteLimit;
    // Both tests are needed: "application/x-qt-image" is an image only through its PNG mapping,
    // and "image/webp" has no row in the table and is caught by its prefix.
    if (imageReadOrder().contains(type) || comparable(format).startsWith(QLatin1String("image/")))
        return kClipboardImageByteLimit;
    return kClipboardOtherByteLimit;
}

const QStringList &imageReadOrder()
{
    static const QStringList order = { NSPasteboardTypePNG, NSPasteboardTypeTIFF,
        PasteboardTypeJPEG, PasteboardTypeGIF, PasteboardTypeBMP, PasteboardTypeHEIC };
    return order;
}

QString decodedPasteboardText(QByteArray bytes)
{
    // Moving the bytes on lets the trimming shorten a buffer nobody else shares in place, without
    // copying a long text. NULs left at the end would become characters of the string.
    return QString::fromUtf8(withoutTrailingNul(std::move(bytes)));
}
