#pragma once

#include "Pasteboard.h"
#include "WaylandClipboard.h"

#include <QObject>
#include <memory>
#include <optional>

// The regular Wayland selection through the compositor's data control
// (WaylandClipboard), for Wayland sessions whose compositor offers it; our
// own windows may stay X11 windows under XWayland, this does not use them.
//
// The change count moves on the main thread with every selection event of
// another client, and announceChange() follows at once. Our own write()
// raises it before it returns, and the selection event the compositor then
// sends for it does not raise it again.
//
// Another client's contents are read on the clipboard's thread with its
// deadlines, so read() never waits on the owner. While our last write is
// the selection, every read is answered from our own data.
class WaylandPasteboard : public QObject, public Pasteboard
{
    Q_OBJECT

public:
    // `displayName` empty: $WAYLAND_DISPLAY.
    explicit WaylandPasteboard(const QByteArray &displayName = {},
        WaylandClipboard::Timeouts timeouts = {}, QObject *parent = nullptr);
    ~WaylandPasteboard() override;

    // Whether the compositor was reached and offers a data control.
    [[nodiscard]] bool isConnected() const { return m_clipboard->isConnected(); }
    [[nodiscard]] QString protocolName() const { return m_clipboard->protocolName(); }

    [[nodiscard]] qint64 changeCount() const override { return m_changeCount; }
    void write(const PasteboardContents &contents) override;

protected:
    [[nodiscard]] std::unique_ptr<PasteboardRead> beginRead() override;
    [[nodiscard]] QStringList formats() override;
    [[nodiscard]] std::optional<QByteArray> formatData(const QString &mimeType) override;

private:
    void selectionChanged(quint64 generation, int changes);
    [[nodiscard]] std::unique_ptr<PasteboardRead> beginClipboardRead();

    std::unique_ptr<WaylandClipboard> m_clipboard;
    qint64 m_changeCount = 0;
    // The clipboard's generation that the count stands for.
    quint64 m_generation = 0;
    quint64 m_lastWrite = 0;
    // The formats of our last write while it is the selection.
    std::optional<QList<std::pair<QString, QByteArray>>> m_written;
};
