#pragma once

#include "Pasteboard.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

class QClipboard;
class QMimeData;
class X11ClipboardReader;

// The X11 CLIPBOARD selection (never PRIMARY) through QClipboard.
//
// X11 has no change count, so one is kept here: it is raised for each
// QClipboard::changed of the CLIPBOARD selection, except the one Qt emits for
// our own write, which write() has already counted. Each change counted from
// the signal is also announced (announceChange()), from inside it.
//
// Another client's contents are read by an X11ClipboardReader: its own
// thread and its own X connection, with deadlines, so read() never waits on
// the owner and the synchronous reads wait at most as long as the reader's
// deadlines allow. While this process owns the selection every read is
// answered from our own data (what write() put there), never by asking the
// X server to ask us. Without an X11 display (another Qt platform) reads go
// through QClipboard.
class SystemPasteboard : public QObject, public Pasteboard
{
    Q_OBJECT

public:
    // `clipboard` defaults to the application's; it must outlive this object.
    explicit SystemPasteboard(QClipboard *clipboard = nullptr, QObject *parent = nullptr);
    // The same with the reader's deadlines given (tests).
    SystemPasteboard(QClipboard *clipboard, std::chrono::milliseconds stallTimeout,
        std::chrono::milliseconds changeTimeout, QObject *parent = nullptr);
    ~SystemPasteboard() override;

    [[nodiscard]] qint64 changeCount() const override { return m_changeCount; }
    void write(const PasteboardContents &contents) override;

protected:
    [[nodiscard]] std::unique_ptr<PasteboardRead> beginRead() override;
    [[nodiscard]] QStringList formats() override;
    [[nodiscard]] std::optional<QByteArray> formatData(const QString &mimeType) override;

private:
    void clipboardChanged(int mode);
    [[nodiscard]] const QMimeData *currentMimeData() const;
    // Whether reads are answered in this process (we own the selection, or
    // there is no X11 reader).
    [[nodiscard]] bool readsInProcess() const;
    [[nodiscard]] std::unique_ptr<PasteboardRead> beginX11Read();

    QClipboard *m_clipboard;
    qint64 m_changeCount = 0;
    bool m_writing = false;
    // The data of our last write while the clipboard still holds it.
    QPointer<QMimeData> m_written;
    std::unique_ptr<X11ClipboardReader> m_reader;
};
