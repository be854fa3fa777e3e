/*
 * Reads one clipboard change in steps on top of a PasteboardRead. loadTypes() asks for the format
 * names, keeps them in m_formats and derives the type list; load() then looks flavours up in
 * m_formats, requests their bytes in one go and stores the results in m_data, which snapshots are
 * made from. A request that does not come back complete leaves its status in m_status, and load()
 * refuses from then on. Both steps write members after resuming, so the object has to outlive a
 * step in progress.
 */
#include "PasteboardReading.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Text up to this size is decoded on the spot; longer text (decoding 100 MB
// takes seconds) on a pool thread, away from the caller's event loop.
constexpr qsizetype decodeInPlaceBytes = 1024 * 1024;

} // namespace

PasteboardRead::~PasteboardRead() = default;

std::optional<QByteArray> PasteboardRead::waitForFormat(const QString &mimeType)
{
    QFuture<Formats> offered = formats();
    offered.waitForFinished();
    if (offered.result().status != Status::complete || !offered.result().formats.contains(mimeType))
        return std::nullopt;
    QFuture<Data> received = data({ mimeType });
    received.waitForFinished();
    // result() returns a copy sharing the hash that `received` holds, so the iterator stays valid
    // as long as the future lives.
    const auto it = received.result().data.constFind(mimeType);
    if (it == received.result().data.constEnd())
        return std::nullopt;
    return *it;
}

PasteboardReading::PasteboardReading(std::unique_ptr<PasteboardRead> read, qint64 changeCount)
    : m_read(std::move(read))
{
    m_data.changeCount = changeCount;
}

PasteboardReading::~PasteboardReading()
{
    // Nothing that is still on its way is wanted any more.
    if (m_read)
        m_read->cancel();
}

void PasteboardReading::cancel()
{
    // m_status stays as it is here; the step whose request comes back cancelled records it.
    m_read->cancel();
}

QCoro::Task<bool> PasteboardReading::loadTypes()
{
    const PasteboardRead::Formats formats = co_await m_read->formats();
    if (formats.status != Status::complete) {
        m_status = formats.status;
        co_return false;
    }
    m_formats = formats.formats;
    // Stays absent when the hint is offered but not handed over, which typesForFormats() treats
    // like a secret.
    std::optional<QByteArray> hint;
    if (m_formats.contains(PasswordManagerHintMimeType)) {
        const QStringList hintFormat(PasswordManagerHintMimeType);
        const PasteboardRead::Data data = co_await m_read->data(hintFormat);
        if (data.status != Status::complete) {
            m_status = data.status;
            co_return false;
        }
        if (const auto it = data.data.constFind(PasswordManagerHintMimeType);
            it != data.data.constEnd())
            hint = *it;
    }
    m_data.types = typesForFormats(m_formats, hint);
    co_return true;
}

QStringList PasteboardReading::formatsFor(PasteboardFlavour flavour) const
{
    switch (flavour) {
    case PasteboardFlavour::string:
        if (const auto format = offeredFormatForType(m_formats, NSPasteboardTypeString))
            return { *format };
        return {};
    case PasteboardFlavour::rtf:
        if (const auto format = offeredFormatForType(m_formats, NSPasteboardTypeRTF))
            return { *format };
        return {};
    case PasteboardFlavour::html:
        if (const auto format = offeredFormatForType(m_formats, NSPasteboardTypeHTML))
            return { *format };
        return {};
    case PasteboardFlavour::urls: {
        QStringList formats;
        // Both are fetched when offered, because a URI list can turn out to hold no usable address
        // and load() then falls back to the second body.
        for (const QString &format : { URIListMimeType, GnomeCopiedFilesMimeType }) {
            if (m_formats.contains(format))
                formats.append(format);
        }
        return formats;
    }
    case PasteboardFlavour::image:
        // One image flavour is enough to decode; a second would only double
        // the transfer of what may be a large image.
        for (const QString &type : imageReadOrder()) {
            if (const auto format = offeredFormatForType(m_formats, type))
                return { *format };
        }
        return {};
    }
    return {};
}

bool PasteboardReading::isOffered(PasteboardFlavour flavour) const
{
    return !formatsFor(flavour).isEmpty();
}

QCoro::Task<bool> PasteboardReading::load(QList<PasteboardFlavour> flavours)
{
    if (m_status != Status::complete)
        co_return false;
    QStringList wanted;
    QList<PasteboardFlavour> loading;
    for (const PasteboardFlavour flavour : std::as_const(flavours)) {
        // A flavour already loaded, or named twice in this call, is not transferred again.
        if (m_loaded.contains(flavour) || loading.contains(flavour))
            continue;
        loading.append(flavour);
        for (const QString &format : formatsFor(flavour)) {
            if (!wanted.contains(format))
                wanted.append(format);
        }
    }
    // Nothing offered counts as loaded, without a request. Calling this before loadTypes() would
    // land here too, as m_formats is still empty, and later calls would then skip these flavours.
    if (wanted.isEmpty()) {
        m_loaded.append(loading);
        co_return true;
    }

    PasteboardRead::Data read = co_await m_read->data(wanted);
    if (read.status != Status::complete) {
        m_status = read.status;
        co_return false;
    }
    // Marked even if the owner withheld some of the bytes: such a flavour reads as absent and is
    // not asked for again.
    m_loaded.append(loading);

    const auto bytesOf = [&](const QStringList &formats) -> std::optional<QByteArray> {
        for (const QString &format : formats) {
            if (const auto it = read.data.constFind(format); it != read.data.constEnd())
                return *it;
        }
        return std::nullopt;
    };
    for (const PasteboardFlavour flavour : std::as_const(loading)) {
        const QStringList formats = formatsFor(flavour);
        switch (flavour) {
        case PasteboardFlavour::string:
            break; // below
        case PasteboardFlavour::rtf:
            if (const auto bytes = bytesOf(formats))
                m_data.data.insert(NSPasteboardTypeRTF, *bytes);
            break;
        case PasteboardFlavour::html:
            if (const auto bytes = bytesOf(formats))
                m_data.data.insert(NSPasteboardTypeHTML, *bytes);
            break;
        case PasteboardFlavour::urls:
            if (const auto it = read.data.constFind(URIListMimeType); it != read.data.constEnd())
                m_data.urls = urlsFromURIList(*it);
            // Tests the parsed list, not the presence of the format, so a URI list of nothing but
            // comment lines also falls through to the second body.
            if (m_data.urls.isEmpty()) {
                if (const auto it = read.data.constFind(GnomeCopiedFilesMimeType);
                    it != read.data.constEnd())
                    m_data.urls = urlsFromGnomeCopiedFiles(*it);
            }
            break;
        case PasteboardFlavour::image:
            // When bytesOf() finds something, `formats` cannot be empty. The key is the type name,
            // not the owner's format: "image/x-bmp" is stored under PasteboardTypeBMP.
            if (const auto bytes = bytesOf(formats))
                m_data.data.insert(pasteboardTypeForMimeType(formats.constFirst()), *bytes);
            break;
        }
    }
    if (loading.contains(PasteboardFlavour::string)) {
        // Taken out of the read: a long text's bytes go with the work that
        // decodes them and are freed there, not on this thread (freeing
        // hundreds of megabytes takes a while too).
        std::optional<QByteArray> bytes;
        for (const QString &format : formatsFor(PasteboardFlavour::string)) {
            if (const auto it = read.data.find(format); it != read.data.end()) {
                bytes = std::move(*it);
                read.data.erase(it);
                break;
            }
        }
        // 1048576 bytes are still decoded here; one more goes to the pool.
        if (bytes && bytes->size() <= decodeInPlaceBytes) {
            m_data.string = decodedPasteboardText(*bytes);
        } else if (bytes) {
            QFuture<QString> decoding
                = QtConcurrent::run([raw = *std::exchange(bytes, std::nullopt)]() mutable {
                      QString text = decodedPasteboardText(raw);
                      // Drops the lambda's hold on the bytes while still on the pool thread,
                      // instead of leaving it to whichever thread destroys the task.
                      raw = QByteArray();
                      return text;
                  });
            m_data.string = co_await decoding;
        }
    }
    co_return true;
}
