#pragma once

#include "PasteboardRead.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QList>
#include <atomic>
#include <chrono>
#include <memory>

// Reads the X11 CLIPBOARD selection on a thread of its own, over an xcb
// connection of its own, so no clipboard owner can ever hold up the caller.
//
// A read belongs to one change (a Session): first the owner's TARGETS, then
// the bytes of the targets the caller asks for, INCR transfers included.
// Each session has one deadline: a session still asking after
// `changeTimeout` ends (timedOut). The questions that every live client
// answers at once, the X server's replies and the owner's TARGETS, end it
// when they make no progress for `stallTimeout` (stalled). The bytes of a
// target may take the owner until the deadline, before its answer and
// between its chunks alike: a bridge to another clipboard (mutter's, for
// Wayland applications) answers only as its source writes. A newer owner,
// or the owner's departure (XFixes selection events on the reader's
// connection), ends a session at once (ownerChanged), and so does cancel().
// Once a session has ended every further step answers with the same status
// without asking anyone.
//
// Sessions are served one at a time, in the order their steps are asked
// for. Results are delivered as finished futures: wait on them, or co_await
// them on the thread that should continue. Any thread may use this class.
class X11ClipboardReader
{
    class Worker;

public:
    // ownerChanged: a newer owner took the selection, or the owner went
    // away; failed: no X connection (or it broke).
    using Status = PasteboardRead::Status;

    struct Result
    {
        Status status = Status::failed;
        // targets(): the owner's targets (atom names) in its order; empty
        // when the selection has no owner.
        QList<QByteArray> targets;
        // data(): the bytes of each target the owner converted; a refused
        // target is missing.
        QHash<QByteArray, QByteArray> data;
    };

    struct Timeouts
    {
        std::chrono::milliseconds stallTimeout { 2000 };
        std::chrono::milliseconds changeTimeout { 10000 };
    };

    struct SessionState;

    class Session
    {
    public:
        ~Session();
        // The owner's targets.
        [[nodiscard]] QFuture<Result> targets();
        // The bytes of these targets.
        [[nodiscard]] QFuture<Result> data(const QList<QByteArray> &targets);
        // Ends the session at once; pending and later steps answer cancelled.
        void cancel();

    private:
        friend class X11ClipboardReader;
        Session(std::shared_ptr<X11ClipboardReader::Worker> worker,
            std::shared_ptr<SessionState> state);
        std::shared_ptr<X11ClipboardReader::Worker> m_worker;
        std::shared_ptr<SessionState> m_state;
    };

    // Connects to `displayName` (empty: $DISPLAY) and starts the thread.
    X11ClipboardReader(const QByteArray &displayName, Timeouts timeouts);
    explicit X11ClipboardReader(const QByteArray &displayName = {});
    // Ends every session as cancelled and joins the thread (at once, whatever
    // the owner does). Sessions that outlive the reader answer cancelled.
    ~X11ClipboardReader();
    X11ClipboardReader(const X11ClipboardReader &) = delete;
    X11ClipboardReader &operator=(const X11ClipboardReader &) = delete;

    [[nodiscard]] bool isConnected() const;
    // A read of the selection as it is now. The change's clock starts here.
    [[nodiscard]] std::unique_ptr<Session> beginSession();

private:
    std::shared_ptr<Worker> m_worker;
};
