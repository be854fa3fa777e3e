#pragma once

#include "Pasteboard.h"

#include <QObject>
#include <QPointer>

class QClipboard;
class QMimeData;

// The X11 CLIPBOARD selection (never PRIMARY) through QClipboard.
//
// X11 has no change count, so one is kept here: it is raised for each
// QClipboard::changed of the CLIPBOARD selection, except the one Qt emits for
// our own write, which write() has already counted.
//
// Reads are synchronous round trips to the owning client. While this process
// owns the selection they are answered from our own data, never by asking the
// X server to ask us (which would wait for the blocked GUI thread forever).
class SystemPasteboard : public QObject, public Pasteboard
{
    Q_OBJECT

public:
    // `clipboard` defaults to the application's; it must outlive this object.
    explicit SystemPasteboard(QClipboard *clipboard = nullptr, QObject *parent = nullptr);
    ~SystemPasteboard() override;

    [[nodiscard]] qint64 changeCount() const override { return m_changeCount; }
    void write(const PasteboardContents &contents) override;

protected:
    [[nodiscard]] QStringList formats() override;
    [[nodiscard]] std::optional<QByteArray> formatData(const QString &mimeType) override;

private:
    void clipboardChanged(int mode);
    [[nodiscard]] const QMimeData *currentMimeData() const;

    QClipboard *m_clipboard;
    qint64 m_changeCount = 0;
    bool m_writing = false;
    // The data of our last write while the clipboard still holds it.
    QPointer<QMimeData> m_written;
};
