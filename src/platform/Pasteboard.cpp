#include "Pasteboard.h"

#include "SystemPasteboard.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// Image types in the order an image is taken from the pasteboard: PNG first,
// since it is lossless and is what X11 applications offer most.
const QStringList &imageReadOrder()
{
    static const QStringList order = { NSPasteboardTypePNG, NSPasteboardTypeTIFF,
        PasteboardTypeJPEG, PasteboardTypeGIF, PasteboardTypeBMP, PasteboardTypeHEIC };
    return order;
}

QString decodedText(QByteArray bytes)
{
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

Pasteboard::~Pasteboard() = default;

Pasteboard &Pasteboard::general()
{
    static QPointer<SystemPasteboard> pasteboard;
    if (!pasteboard) {
        // Parented to the application object so it goes with it, before the
        // clipboard it listens to.
        pasteboard = new SystemPasteboard(nullptr, QCoreApplication::instance());
    }
    return *pasteboard;
}

QStringList Pasteboard::types()
{
    return typesForFormats(formats());
}

std::optional<QString> Pasteboard::string(const QString &type)
{
    return stringForType(formats(), type);
}

std::optional<QByteArray> Pasteboard::data(const QString &type)
{
    return dataForType(formats(), type);
}

QList<QUrl> Pasteboard::urls()
{
    return urlsForFormats(formats());
}

QImage Pasteboard::image()
{
    const QStringList available = formats();
    for (const QString &type : imageReadOrder()) {
        if (const auto bytes = dataForType(available, type)) {
            PasteboardSnapshot::Data data;
            data.data.insert(type, *bytes);
            return PasteboardSnapshot(std::move(data)).image();
        }
    }
    return {};
}

PasteboardSnapshot Pasteboard::snapshot()
{
    PasteboardSnapshot::Data data;
    data.changeCount = changeCount();
    const QStringList available = formats();
    if (available.isEmpty())
        return PasteboardSnapshot(std::move(data));

    data.types = typesForFormats(available);
    data.string = stringForType(available, NSPasteboardTypeString);
    for (const QString &type : { NSPasteboardTypeRTF, NSPasteboardTypeHTML }) {
        if (const auto bytes = dataForType(available, type))
            data.data.insert(type, *bytes);
    }
    data.urls = urlsForFormats(available);
    // One image flavour is enough to decode; a second would only double the
    // transfer of what may be a large image.
    for (const QString &type : imageReadOrder()) {
        if (const auto bytes = dataForType(available, type)) {
            data.data.insert(type, *bytes);
            break;
        }
    }

    // An owner that quit while we read has answered the remaining reads with
    // nothing; what was read is not one consistent change, so keep none of it.
    if (formats().isEmpty()) {
        PasteboardSnapshot::Data empty;
        empty.changeCount = data.changeCount;
        return PasteboardSnapshot(std::move(empty));
    }
    return PasteboardSnapshot(std::move(data));
}

QStringList Pasteboard::typesForFormats(const QStringList &formats)
{
    QStringList types;
    for (const QString &format : formats) {
        QString type = pasteboardTypeForMimeType(format);
        if (format == PasswordManagerHintMimeType) {
            const auto hint = formatData(format);
            if (hint && isPasswordManagerSecret(*hint))
                type = PasteboardTypeConcealed;
        }
        if (!type.isEmpty() && !types.contains(type))
            types.append(type);
    }
    return types;
}

std::optional<QByteArray> Pasteboard::dataForType(const QStringList &formats, const QString &type)
{
    for (const QString &mimeType : mimeTypesForPasteboardType(type)) {
        for (const QString &format : formats) {
            // Ask in the owner's own spelling ("text/plain; charset=UTF-8").
            if (isSameMimeType(format, mimeType))
                return formatData(format);
        }
    }
    return std::nullopt;
}

std::optional<QString> Pasteboard::stringForType(const QStringList &formats, const QString &type)
{
    if (const auto bytes = dataForType(formats, type))
        return decodedText(*bytes);
    return std::nullopt;
}

QList<QUrl> Pasteboard::urlsForFormats(const QStringList &formats)
{
    if (formats.contains(URIListMimeType)) {
        if (const auto bytes = formatData(URIListMimeType)) {
            const QList<QUrl> urls = urlsFromURIList(*bytes);
            if (!urls.isEmpty())
                return urls;
        }
    }
    if (formats.contains(GnomeCopiedFilesMimeType)) {
        if (const auto bytes = formatData(GnomeCopiedFilesMimeType))
            return urlsFromGnomeCopiedFiles(*bytes);
    }
    return {};
}
