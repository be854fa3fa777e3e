#pragma once

#include "PasteboardRead.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

// The regular Wayland selection (never the primary one) through the data
// control protocol of the compositor: ext-data-control-v1 where it is
// offered, else wlr-data-control. It has a wl_display connection of its own,
// served on a thread of its own, so neither the compositor nor a clipboard
// owner can ever hold up the caller.
//
// The selection's generation goes up by one with every selection event. The
// owner hears of the changes made by other clients through `selectionChanged`
// (called on the clipboard's thread): the generation now, and how many of the
// events since the last call were other clients' changes. Our own writes are
// not among them: the events that arrive while a write is on its way to the
// compositor are held back until the compositor has answered, and then
// counted less the writes.
//
// Reads work as the X11 reader's do: a Session belongs to one generation;
// first the offer's formats (MIME types, known as soon as the offer is), then
// the bytes of the formats asked for, each through a pipe. The owner writes
// them as it produces them, and may pause for seconds before and between
// its writes; a session still asking after `changeTimeout` ends (timedOut).
// A newer selection ends it at once (ownerChanged), and so does cancel().
// Once ended, every further step answers with the same status without
// asking anyone. Sessions are served one at a time, in the order their
// steps are asked for. Any thread may use this class.
class WaylandClipboard
{
    class Worker;

public:
    using Status = PasteboardRead::Status;

    struct Result
    {
        Status status = Status::failed;
        // targets(): the offer's formats in its order (the X11 text names
        // folded into "text/plain"); empty when there is no selection.
        QStringList formats;
        // data(): the bytes of each format the owner sent.
        QHash<QString, QByteArray> data;
    };

    struct Timeouts
    {
        // How long a client reading our own selection may take nothing
        // before we stop serving it.
        std::chrono::milliseconds stallTimeout { 2000 };
        std::chrono::milliseconds changeTimeout { 10000 };
    };

    struct Handlers
    {
        // Clipboard thread. `changes` may be 0 (only our own write happened).
        std::function<void(quint64 generation, int changes)> selectionChanged;
        // Clipboard thread: the selection written by write(id, ...) was taken
        // by another client.
        std::function<void(quint64 id)> writeReplaced;
    };

    struct SessionState;

    class Session
    {
    public:
        ~Session();
        [[nodiscard]] QFuture<Result> targets();
        [[nodiscard]] QFuture<Result> data(const QStringList &formats);
        void cancel();

    private:
        friend class WaylandClipboard;
        Session(std::shared_ptr<Worker> worker, std::shared_ptr<SessionState> state);
        std::shared_ptr<Worker> m_worker;
        std::shared_ptr<SessionState> m_state;
    };

    // Connects to `displayName` (empty: $WAYLAND_DISPLAY), binds the data
    // control of the first seat and starts the thread. Not connected when
    // there is no compositor or it offers neither protocol.
    WaylandClipboard(const QByteArray &displayName, Timeouts timeouts, Handlers handlers);
    // Ends every session as cancelled and joins the thread; our selection,
    // if we hold it, goes with the connection.
    ~WaylandClipboard();
    WaylandClipboard(const WaylandClipboard &) = delete;
    WaylandClipboard &operator=(const WaylandClipboard &) = delete;

    [[nodiscard]] bool isConnected() const;
    // Which protocol is in use: "ext_data_control_manager_v1" or
    // "zwlr_data_control_manager_v1"; empty when not connected.
    [[nodiscard]] QString protocolName() const;
    // The generation of the selection found when connecting.
    [[nodiscard]] quint64 initialGeneration() const;

    // A read of the selection at `generation`: a later selection ends it.
    [[nodiscard]] std::unique_ptr<Session> beginSession(quint64 generation);

    // Takes the selection with these formats (MIME type, bytes), served to
    // every reader until another client takes it (writeReplaced(id)).
    void write(quint64 id, QList<std::pair<QString, QByteArray>> formats);

private:
    std::shared_ptr<Worker> m_worker;
};

// The clipboard formats of an offer's MIME types, in its order, each with
// the MIME type it is read from and whether that one is Latin-1 text. The
// X11 names some clients offer as well are folded in: "UTF8_STRING" reads as
// "text/plain" when no text/plain is offered, "STRING" only when no UTF-8
// text is; "TEXT" and "COMPOUND_TEXT" are dropped.
struct WaylandFormatSource
{
    QString mimeType;
    bool latin1 = false;
};
[[nodiscard]] QList<std::pair<QString, WaylandFormatSource>> waylandClipboardFormats(
    const QStringList &mimeTypes);
