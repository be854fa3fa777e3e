/*
 * Keeps one pasteboard state in a shared body that the getters read in place. The text is held
 * apart from the byte hash, so string() and data() convert from or to UTF-8 where the asked type
 * calls for it. withString() makes a new body, while takeString() alters the existing one, and
 * only as its sole holder.
 */
#include "PasteboardSnapshot.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// Has to list the types load() may store, as imageReadOrder() does: one missing here would be
// invisible to hasImageData() and image().
const QStringList &imageTypes()
{
    static const QStringList types = { NSPasteboardTypePNG, NSPasteboardTypeTIFF,
        PasteboardTypeJPEG, PasteboardTypeGIF, PasteboardTypeBMP, PasteboardTypeHEIC };
    return types;
}

std::shared_ptr<PasteboardSnapshot::Data> emptyData()
{
    // The static keeps a reference of its own, so use_count() is at least 2 for a default snapshot
    // and takeString() never alters this shared body.
    static const auto empty = std::make_shared<PasteboardSnapshot::Data>();
    return empty;
}

} // namespace

PasteboardSnapshot::PasteboardSnapshot()
    : d(emptyData())
{
}

PasteboardSnapshot::PasteboardSnapshot(Data data)
    : d(std::make_shared<Data>(std::move(data)))
{
}

PasteboardSnapshot PasteboardSnapshot::withString(std::optional<QString> string) const
{
    Data data = *d;
    data.string = std::move(string);
    return PasteboardSnapshot(std::move(data));
}

std::optional<QString> PasteboardSnapshot::takeString()
{
    if (d.use_count() != 1)
        return d->string;
    return std::exchange(d->string, std::nullopt);
}

std::optional<QString> PasteboardSnapshot::string(const QString &type) const
{
    if (type == NSPasteboardTypeString)
        return d->string;
    if (const auto bytes = data(type))
        return QString::fromUtf8(*bytes);
    return std::nullopt;
}

std::optional<QByteArray> PasteboardSnapshot::data(const QString &type) const
{
    if (type == NSPasteboardTypeString) {
        if (d->string)
            return d->string->toUtf8();
        return std::nullopt;
    }
    const auto it = d->data.constFind(type);
    if (it == d->data.constEnd())
        return std::nullopt;
    return *it;
}

bool PasteboardSnapshot::hasImageData() const
{
    for (const QString &type : imageTypes()) {
        // Presence only; image() may still come back null.
        if (d->data.contains(type))
            return true;
    }
    return false;
}

QImage PasteboardSnapshot::image() const
{
    for (const QString &type : imageTypes()) {
        const auto it = d->data.constFind(type);
        if (it == d->data.constEnd())
            continue;
        QByteArray bytes = *it;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The format is read from the bytes: owners do not always label
        // their images truthfully. QImageReader's allocation limit guards
        // against images that claim absurd sizes.
        QImageReader reader(&buffer);
        // The first type present decides: if its bytes do not decode, the rest are not tried.
        return reader.read();
    }
    return {};
}
