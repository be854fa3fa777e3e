#include "Pasteboard.h"

#include "SystemPasteboard.h"
#include "WaylandPasteboard.h"

#include <QCoreApplication>
#include <QPointer>
#include <functional>

namespace {

// A read answered on the spot from the synchronous reads: the owner is this
// process or a fake, so nothing can keep it waiting.
class ImmediateRead : public PasteboardRead
{
public:
    explicit ImmediateRead(Pasteboard &pasteboard, std::function<QStringList()> formats,
        std::function<std::optional<QByteArray>(const QString &)> formatData)
        : m_pasteboard(pasteboard)
        , m_count(pasteboard.changeCount())
        , m_formats(std::move(formats))
        , m_formatData(std::move(formatData))
    {
    }

    QFuture<Formats> formats() override
    {
        Formats result;
        result.status = status();
        if (result.status == Status::complete)
            result.formats = m_formats();
        // The owner went while we read: what was read is not that change.
        result.status = status();
        if (result.status != Status::complete)
            result.formats.clear();
        return QtFuture::makeReadyFuture(result);
    }

    QFuture<Data> data(const QStringList &formats) override
    {
        Data result;
        result.status = status();
        for (const QString &format : formats) {
            if (result.status != Status::complete)
                break;
            if (const auto bytes = m_formatData(format))
                result.data.insert(format, *bytes);
            result.status = status();
        }
        if (result.status != Status::complete)
            result.data.clear();
        return QtFuture::makeReadyFuture(result);
    }

    void cancel() override { m_cancelled = true; }

private:
    [[nodiscard]] Status status() const
    {
        if (m_cancelled)
            return Status::cancelled;
        return m_pasteboard.changeCount() == m_count ? Status::complete : Status::ownerChanged;
    }

    Pasteboard &m_pasteboard;
    const qint64 m_count;
    std::function<QStringList()> m_formats;
    std::function<std::optional<QByteArray>(const QString &)> m_formatData;
    bool m_cancelled = false;
};

} // namespace

Pasteboard::~Pasteboard() = default;

void Pasteboard::setChangeAnnouncedHandler(std::function<void()> handler)
{
    m_changeAnnounced = std::move(handler);
}

void Pasteboard::announceChange()
{
    if (m_changeAnnounced)
        m_changeAnnounced();
}

Pasteboard &Pasteboard::general()
{
    static QPointer<QObject> owner;
    static Pasteboard *pasteboard = nullptr;
    if (!owner) {
        // Parented to the application object so it goes with it, before the
        // clipboard it listens to.
        QObject *application = QCoreApplication::instance();
        // On a Wayland session the compositor's data control reaches every
        // client's copies, whichever window has the focus; XWayland's bridge
        // does not. Without it (or without Wayland) the X11 selection it is.
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            auto *wayland = new WaylandPasteboard({}, {}, application);
            if (wayland->isConnected()) {
                owner = wayland;
                pasteboard = wayland;
            } else {
                delete wayland;
            }
        }
        if (!owner) {
            auto *system = new SystemPasteboard(nullptr, application);
            owner = system;
            pasteboard = system;
        }
    }
    return *pasteboard;
}

std::unique_ptr<PasteboardRead> Pasteboard::beginRead()
{
    return std::make_unique<ImmediateRead>(
        *this, [this] { return formats(); },
        [this](const QString &format) { return formatData(format); });
}

std::unique_ptr<PasteboardReading> Pasteboard::read()
{
    const qint64 count = changeCount();
    return std::make_unique<PasteboardReading>(beginRead(), count);
}

QStringList Pasteboard::types()
{
    return typesOfFormats(formats());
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

    data.types = typesOfFormats(available);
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

QStringList Pasteboard::typesOfFormats(const QStringList &formats)
{
    std::optional<QByteArray> hint;
    if (formats.contains(PasswordManagerHintMimeType))
        hint = formatData(PasswordManagerHintMimeType);
    return typesForFormats(formats, hint);
}

std::optional<QByteArray> Pasteboard::dataForType(const QStringList &formats, const QString &type)
{
    // Asked in the owner's own spelling ("text/plain; charset=UTF-8").
    if (const auto format = offeredFormatForType(formats, type))
        return formatData(*format);
    return std::nullopt;
}

std::optional<QString> Pasteboard::stringForType(const QStringList &formats, const QString &type)
{
    if (const auto bytes = dataForType(formats, type))
        return decodedPasteboardText(*bytes);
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
