#include "SystemPasteboard.h"

#include "X11ClipboardReader.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMutex>
#include <QScopedValueRollback>

namespace {

const QString qtImageMimeType = QStringLiteral("application/x-qt-image");
const QString plainTextMimeType = QStringLiteral("text/plain");

// Where the bytes of a clipboard format come from: an X11 target, and
// whether that target's text is Latin-1 (STRING) rather than UTF-8.
struct Source
{
    QByteArray target;
    bool latin1 = false;
};

// The clipboard formats of an owner's targets, in its order. The X11 text
// targets are named as MIME formats: UTF8_STRING is "text/plain" (and is
// what "text/plain" is read from whenever it is offered, since it is sure to
// be UTF-8); STRING stands in only when no UTF-8 text is offered. Every
// other target keeps its name; protocol targets are left for the type
// mapping to drop.
QList<std::pair<QString, Source>> formatsOfTargets(const QList<QByteArray> &targets)
{
    const bool utf8String = targets.contains("UTF8_STRING");
    bool utf8Text = utf8String;
    for (const QByteArray &target : targets) {
        if (isSameMimeType(QString::fromLatin1(target), plainTextMimeType)
            || isSameMimeType(
                QString::fromLatin1(target), QStringLiteral("text/plain;charset=utf-8")))
            utf8Text = true;
    }

    QList<std::pair<QString, Source>> formats;
    const auto add = [&](const QString &format, Source source) {
        for (const auto &entry : std::as_const(formats)) {
            if (entry.first == format)
                return;
        }
        formats.append({ format, std::move(source) });
    };
    for (const QByteArray &target : targets) {
        const QString name = QString::fromUtf8(target);
        if (target == "UTF8_STRING" || (utf8String && name == plainTextMimeType))
            add(plainTextMimeType, { "UTF8_STRING" });
        else if (target == "STRING") {
            if (!utf8Text)
                add(plainTextMimeType, { target, true });
        } else if (target == "TEXT" || target == "COMPOUND_TEXT")
            continue; // text in an encoding of the owner's choice
        else
            add(name, { target });
    }
    return formats;
}

// A read of another client's contents through the reader thread. The
// results are put into shape on the reader thread as they arrive.
class X11Read : public PasteboardRead
{
public:
    explicit X11Read(std::unique_ptr<X11ClipboardReader::Session> session)
        : m_session(std::move(session))
        , m_sources(std::make_shared<Sources>())
    {
    }

    QFuture<Formats> formats() override
    {
        return m_session->targets().then(QtFuture::Launch::Sync,
            [sources = m_sources](const X11ClipboardReader::Result &result) {
                Formats formats;
                formats.status = result.status;
                const QMutexLocker lock(&sources->mutex);
                sources->byFormat.clear();
                for (const auto &[format, source] : formatsOfTargets(result.targets)) {
                    formats.formats.append(format);
                    sources->byFormat.insert(format, source);
                }
                return formats;
            });
    }

    QFuture<Data> data(const QStringList &formats) override
    {
        QList<QByteArray> targets;
        QHash<QString, Source> wanted;
        {
            const QMutexLocker lock(&m_sources->mutex);
            for (const QString &format : formats) {
                const auto it = m_sources->byFormat.constFind(format);
                if (it == m_sources->byFormat.constEnd())
                    continue;
                wanted.insert(format, *it);
                if (!targets.contains(it->target))
                    targets.append(it->target);
            }
        }
        return m_session->data(targets).then(
            QtFuture::Launch::Sync, [wanted](const X11ClipboardReader::Result &result) {
                Data data;
                data.status = result.status;
                for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
                    const auto bytes = result.data.constFind(it->target);
                    if (bytes == result.data.constEnd())
                        continue;
                    data.data.insert(
                        it.key(), it->latin1 ? QString::fromLatin1(*bytes).toUtf8() : *bytes);
                }
                return data;
            });
    }

    void cancel() override { m_session->cancel(); }

private:
    struct Sources
    {
        QMutex mutex;
        QHash<QString, Source> byFormat;
    };

    std::unique_ptr<X11ClipboardReader::Session> m_session;
    std::shared_ptr<Sources> m_sources;
};

} // namespace

SystemPasteboard::SystemPasteboard(QClipboard *clipboard, QObject *parent)
    : SystemPasteboard(clipboard, X11ClipboardReader::Timeouts().stallTimeout,
        X11ClipboardReader::Timeouts().changeTimeout, parent)
{
}

SystemPasteboard::SystemPasteboard(QClipboard *clipboard, std::chrono::milliseconds stallTimeout,
    std::chrono::milliseconds changeTimeout, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard ? clipboard : QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this,
        [this](QClipboard::Mode mode) { clipboardChanged(mode); });
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto reader = std::make_unique<X11ClipboardReader>(
            QByteArray(), X11ClipboardReader::Timeouts { stallTimeout, changeTimeout });
        if (reader->isConnected())
            m_reader = std::move(reader);
    }
}

SystemPasteboard::~SystemPasteboard() = default;

void SystemPasteboard::write(const PasteboardContents &contents)
{
    // Counted here rather than from the signal, so the count is right the
    // moment write() returns whatever the platform does with its signals.
    ++m_changeCount;
    const QScopedValueRollback writing(m_writing, true);

    // Nothing to write is written as data without formats rather than by
    // giving the selection up: Qt reports a give-up a second time when X11
    // confirms it, which would count our one change twice. To every reader
    // the clipboard is just as empty.
    auto *mimeData = new QMimeData;
    for (const auto &[format, bytes] : pasteboardFormatsForContents(contents))
        mimeData->setData(format, bytes);
    m_written = mimeData;
    m_clipboard->setMimeData(mimeData, QClipboard::Clipboard);
}

void SystemPasteboard::clipboardChanged(int mode)
{
    if (mode != QClipboard::Clipboard || m_writing)
        return;
    // X11 may report another client's change only after our own later write
    // has replaced it. While the clipboard still holds exactly what we wrote,
    // its contents are that write, which is already counted.
    if (m_written && m_clipboard->mimeData(QClipboard::Clipboard) == m_written.data())
        return;
    ++m_changeCount;
    // The X server announced this change (the owner's XFixes notify behind
    // QClipboard::changed): a watcher may look now rather than at its poll.
    announceChange();
}

const QMimeData *SystemPasteboard::currentMimeData() const
{
    // Only called while we own the selection (or without an X11 reader):
    // Qt answers with our own QMimeData, nothing goes over the X server.
    return m_clipboard->mimeData(QClipboard::Clipboard);
}

bool SystemPasteboard::readsInProcess() const
{
    // Qt knows without asking the server whether it holds the selection: it
    // took it on this thread, and hears on this thread when it is taken.
    return !m_reader || m_clipboard->ownsClipboard();
}

std::unique_ptr<PasteboardRead> SystemPasteboard::beginX11Read()
{
    return std::make_unique<X11Read>(m_reader->beginSession());
}

std::unique_ptr<PasteboardRead> SystemPasteboard::beginRead()
{
    if (readsInProcess())
        return Pasteboard::beginRead();
    return beginX11Read();
}

QStringList SystemPasteboard::formats()
{
    if (!readsInProcess()) {
        QFuture<PasteboardRead::Formats> future = beginX11Read()->formats();
        future.waitForFinished();
        return future.result().formats;
    }
    const QMimeData *mimeData = currentMimeData();
    return mimeData ? mimeData->formats() : QStringList();
}

std::optional<QByteArray> SystemPasteboard::formatData(const QString &mimeType)
{
    if (!readsInProcess()) {
        return beginX11Read()->waitForFormat(mimeType);
    }
    const QMimeData *mimeData = currentMimeData();
    if (!mimeData || !mimeData->hasFormat(mimeType))
        return std::nullopt;
    QByteArray bytes = mimeData->data(mimeType);
    // An image put on the clipboard inside this process is a QImage, not bytes.
    if (bytes.isEmpty() && mimeType == qtImageMimeType && mimeData->hasImage())
        bytes = pngDataForImage(qvariant_cast<QImage>(mimeData->imageData()));
    return bytes;
}
