#include "SystemPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopedValueRollback>

namespace {

const QString qtImageMimeType = QStringLiteral("application/x-qt-image");

} // namespace

SystemPasteboard::SystemPasteboard(QClipboard *clipboard, QObject *parent)
    : QObject(parent)
    , m_clipboard(clipboard ? clipboard : QGuiApplication::clipboard())
{
    connect(m_clipboard, &QClipboard::changed, this,
        [this](QClipboard::Mode mode) { clipboardChanged(mode); });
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
}

const QMimeData *SystemPasteboard::currentMimeData() const
{
    // While we own the selection Qt answers with our own QMimeData; only a
    // foreign owner is asked over the X server. This keeps every read from
    // waiting on the GUI thread for an answer only the GUI thread could give.
    return m_clipboard->mimeData(QClipboard::Clipboard);
}

QStringList SystemPasteboard::formats()
{
    const QMimeData *mimeData = currentMimeData();
    return mimeData ? mimeData->formats() : QStringList();
}

std::optional<QByteArray> SystemPasteboard::formatData(const QString &mimeType)
{
    const QMimeData *mimeData = currentMimeData();
    if (!mimeData || !mimeData->hasFormat(mimeType))
        return std::nullopt;
    QByteArray bytes = mimeData->data(mimeType);
    // An image put on the clipboard inside this process is a QImage, not bytes.
    if (bytes.isEmpty() && mimeType == qtImageMimeType && mimeData->hasImage())
        bytes = pngDataForImage(qvariant_cast<QImage>(mimeData->imageData()));
    return bytes;
}
