/*
 * Keeps a change count for the compositor's selection and serves its contents from one of two
 * places. A write stores its format list in m_written and hands the same list to the clipboard;
 * while that list is held, reads are answered from it. Once the clipboard reports the write
 * replaced, the list is dropped and reads go through a session begun at m_generation. Both of the
 * clipboard's reports arrive as queued calls.
 */
#include "WaylandPasteboard.h"

#include <QPointer>

namespace {

class WaylandRead : public PasteboardRead
{
public:
    explicit WaylandRead(std::unique_ptr<WaylandClipboard::Session> session)
        : m_session(std::move(session))
    {
    }

    QFuture<Formats> formats() override
    {
        // The conversion runs directly in whichever thread completes the future, or here if it is
        // already complete, so it captures nothing of this object.
        return m_session->targets().then(
            QtFuture::Launch::Sync, [](const WaylandClipboard::Result &result) {
                return Formats { result.status, result.formats };
            });
    }

    QFuture<Data> data(const QStringList &formats) override
    {
        return m_session->data(formats).then(
            QtFuture::Launch::Sync, [](const WaylandClipboard::Result &result) {
                return Data { result.status, result.data };
            });
    }

    void cancel() override { m_session->cancel(); }

private:
    std::unique_ptr<WaylandClipboard::Session> m_session;
};

} // namespace

WaylandPasteboard::WaylandPasteboard(
    const QByteArray &displayName, WaylandClipboard::Timeouts timeouts, QObject *parent)
    : QObject(parent)
{
    // The clipboard calls these on its own thread; the pasteboard takes the
    // news on the main thread. Calls still queued when it has gone are
    // dropped with it.
    QPointer<WaylandPasteboard> self(this);
    WaylandClipboard::Handlers handlers;
    handlers.selectionChanged = [self](quint64 generation, int changes) {
        QMetaObject::invokeMethod(
            self,
            [self, generation, changes] {
                if (self)
                    self->selectionChanged(generation, changes);
            },
            Qt::QueuedConnection);
    };
    handlers.writeReplaced = [self](quint64 id) {
        QMetaObject::invokeMethod(
            self,
            [self, id] {
                // A notice can arrive after a newer write: with 5 and then 6 written, the one for
                // 5 finds m_lastWrite at 6 and keeps the newer list.
                if (self && self->m_lastWrite == id)
                    self->m_written.reset();
            },
            Qt::QueuedConnection);
    };
    m_clipboard = std::make_unique<WaylandClipboard>(displayName, timeouts, std::move(handlers));
    m_generation = m_clipboard->initialGeneration();
}

WaylandPasteboard::~WaylandPasteboard() = default;

void WaylandPasteboard::selectionChanged(quint64 generation, int changes)
{
    // Taken even when nothing is counted, because the next clipboard session begins at this
    // generation.
    m_generation = generation;
    if (changes <= 0)
        return;
    // Several changes may come in one call: a count of 7 with 3 changes becomes 10 and is
    // announced once.
    m_changeCount += changes;
    announceChange();
}

void WaylandPasteboard::write(const PasteboardContents &contents)
{
    ++m_changeCount;
    QList<std::pair<QString, QByteArray>> formats = pasteboardFormatsForContents(contents);
    // Wayland applications ask for text with its charset named.
    for (qsizetype i = 0; i < formats.size(); ++i) {
        if (formats.at(i).first == QLatin1String("text/plain")) {
            // The same bytes go right behind the plain entry, so text/plain, text/html becomes
            // text/plain, text/plain;charset=utf-8, text/html.
            formats.insert(
                i + 1, { QStringLiteral("text/plain;charset=utf-8"), formats.at(i).second });
            break;
        }
    }
    // Copied here because the list itself is moved into the clipboard's write below.
    m_written = formats;
    // The count was raised above and never falls, so each write gets an id of its own.
    m_lastWrite = quint64(m_changeCount);
    // Nothing to write is written as a selection without formats, so that
    // it is ours like any other write and readers find it empty.
    m_clipboard->write(m_lastWrite, std::move(formats));
}

std::unique_ptr<PasteboardRead> WaylandPasteboard::beginClipboardRead()
{
    return std::make_unique<WaylandRead>(m_clipboard->beginSession(m_generation));
}

std::unique_ptr<PasteboardRead> WaylandPasteboard::beginRead()
{
    // An empty list still counts as ours; only an unset one sends the read to the compositor.
    if (m_written)
        return Pasteboard::beginRead();
    return beginClipboardRead();
}

QStringList WaylandPasteboard::formats()
{
    if (m_written) {
        QStringList formats;
        for (const auto &[format, bytes] : std::as_const(*m_written))
            formats.append(format);
        return formats;
    }
    // Blocks the caller until the session answers; the status is dropped, leaving just the list.
    QFuture<PasteboardRead::Formats> future = beginClipboardRead()->formats();
    future.waitForFinished();
    return future.result().formats;
}

std::optional<QByteArray> WaylandPasteboard::formatData(const QString &mimeType)
{
    if (m_written) {
        for (const auto &[format, bytes] : std::as_const(*m_written)) {
            if (format == mimeType)
                return bytes;
        }
        return std::nullopt;
    }
    return beginClipboardRead()->waitForFormat(mimeType);
}
