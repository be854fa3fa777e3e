#include "X11ClipboardReader.h"
#include "ClipboardWorkerThread.h"
#include "Logging.h"
#include "PasteboardTypes.h"

#include <QPromise>
#include <QSet>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

using Clock = std::chrono::steady_clock;
using Status = X11ClipboardReader::Status;
using Result = X11ClipboardReader::Result;

struct X11ClipboardReader::SessionState
{
    // Set by cancel() on any thread; looked at by the reader thread.
    std::atomic<bool> cancelled { false };
    const Clock::time_point deadline;

    // Reader thread only.
    bool started = false;
    std::optional<Status> endStatus;
    xcb_window_t owner = XCB_NONE;
    quint64 generation = 0;

    explicit SessionState(Clock::time_point deadline)
        : deadline(deadline)
    {
    }
};

namespace {

struct Job
{
    std::shared_ptr<X11ClipboardReader::SessionState> session;
    bool targets = false;
    QList<QByteArray> names;
    QPromise<Result> promise;
};

void finish(Job &job, Result result)
{
    job.promise.start();
    job.promise.addResult(std::move(result));
    job.promise.finish();
}

Result ended(Status status)
{
    Result result;
    result.status = status;
    return result;
}

// Whose answer a wait is for, which decides how long a silence may last.
enum class Awaited {
    // The X server's own replies, and an owner's list of targets: every
    // live owner answers those at once, so a silence of the stall time is
    // a hang.
    prompt,
    // The bytes of a target, before the owner's answer and between its
    // INCR chunks. A bridge hands over only what its own source has
    // written: mutter's, for a Wayland application's copy, answers once
    // the application has written all of it (16 MiB at a time), however
    // long that takes, and a large image takes the application seconds to
    // encode. Such a silence cannot be told from a hang; only the change's
    // deadline ends it.
    ownersBytes,
};

// The largest GetProperty answer: everything the property holds.
constexpr uint32_t wholeProperty = 0x1fffffff;

// The GetProperty length (in 32-bit units) that holds `room` bytes and one
// unit more, so that a value longer than `room` shows as such.
uint32_t propertyUnitsFor(qint64 room)
{
    return uint32_t(std::min<qint64>(wholeProperty, std::max<qint64>(room, 0) / 4 + 1));
}

void logTooLarge(const QByteArray &target, qint64 limit)
{
    qCWarning(velmoraLog("Clipboard")).nospace()
        << "Clipboard change dropped: its owner sends more than " << limit / (1024 * 1024)
        << " MiB of \"" << target.constData() << "\"";
}

// An owner's TARGETS: 4 bytes an atom.
constexpr qint64 kTargetsByteLimit = qint64(kClipboardFormatCountLimit) * 4;
// Names asked for at once: one round trip for the batch, and between
// batches the session's deadline, its cancellation and a new owner are
// looked at, whether the names were known or not.
constexpr size_t kAtomNameBatch = 1024;
// Atom names the reader remembers; past that it forgets them all and starts
// again, so an owner with endless targets cannot grow it.
constexpr qsizetype kCachedAtomLimit = 4096;

} // namespace

class X11ClipboardReader::Worker : private ClipboardWorkerThread<Job>
{
public:
    // Sessions wake the thread when they are cancelled.
    using ClipboardWorkerThread<Job>::wake;

    Worker(const QByteArray &displayName, Timeouts timeouts)
        : m_timeouts(timeouts)
    {
        m_connection
            = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection) || m_wakeFd < 0 || !setUp()) {
            if (m_connection)
                xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_thread = std::thread([this] { run(); });
    }

    ~Worker()
    {
        stop();
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // Ends the thread at once; every step asked for, before or after,
    // answers cancelled.
    void stop()
    {
        for (Job &job : stopThread([] {}))
            finish(job, ended(Status::cancelled));
    }

    [[nodiscard]] bool isConnected() const { return m_connection != nullptr; }
    [[nodiscard]] Timeouts timeouts() const { return m_timeouts; }

    QFuture<Result> enqueue(
        std::shared_ptr<SessionState> session, bool targets, QList<QByteArray> names)
    {
        Job job;
        job.session = std::move(session);
        job.targets = targets;
        job.names = std::move(names);
        QFuture<Result> future = job.promise.future();
        bool accepted = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_connection && !m_stopping) {
                m_jobs.push_back(std::move(job));
                accepted = true;
            }
        }
        if (accepted)
            wake();
        else
            finish(job, ended(m_connection ? Status::cancelled : Status::failed));
        return future;
    }

private:
    bool setUp()
    {
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
        if (!screen)
            return false;
        m_root = screen->root;

        const xcb_query_extension_reply_t *xfixes
            = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present)
            return false;
        m_xfixesFirstEvent = xfixes->first_event;
        free(xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, 1, 0), nullptr));

        m_clipboard = internNow("CLIPBOARD");
        m_targets = internNow("TARGETS");
        m_incr = internNow("INCR");
        m_property = internNow("VELMORA_CLIPBOARD");
        if (!m_clipboard || !m_targets || !m_incr || !m_property)
            return false;

        // A window of our own to hear of every new owner and every departure.
        m_listener = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_listener, m_root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_xfixes_select_selection_input(m_connection, m_listener, m_clipboard,
            XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        xcb_flush(m_connection);
        return !xcb_connection_has_error(m_connection);
    }

    // Only while setting up, before the thread runs.
    xcb_atom_t internNow(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        return atom;
    }

    void run()
    {
        for (;;) {
            std::optional<Job> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                if (!m_jobs.empty()) {
                    job.emplace(std::move(m_jobs.front()));
                    m_jobs.pop_front();
                }
            }
            if (job) {
                serve(*job);
                continue;
            }
            // Idle: keep the event queue short (new owners are counted) and
            // sleep until a job, an event or the end.
            drainEvents();
            if (xcb_connection_has_error(m_connection)) {
                failAll();
                return;
            }
            pollfd fds[2]
                = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            ::poll(fds, 2, -1);
            clearWake();
        }
    }

    void failAll()
    {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
            m_stopping = true;
        }
        for (Job &job : jobs)
            finish(job, ended(Status::failed));
    }

    // ---- one job ----

    void serve(Job &job)
    {
        SessionState &session = *job.session;
        if (job.session != m_session) {
            endCurrentSession();
            m_session = job.session;
        }
        Result result;
        if (session.cancelled.load())
            session.endStatus = Status::cancelled;
        if (!session.endStatus && !session.started)
            start(session);
        if (!session.endStatus && Clock::now() >= session.deadline)
            session.endStatus = Status::timedOut;
        if (!session.endStatus) {
            const Status status
                = job.targets ? readTargets(session, result) : readData(session, job.names, result);
            if (status != Status::complete)
                session.endStatus = status;
        }
        if (session.endStatus) {
            // A transfer left half done: the owner may still write to our
            // window. Dropping the window ends that conversation.
            endCurrentSession();
            finish(job, ended(*session.endStatus));
            return;
        }
        result.status = Status::complete;
        finish(job, std::move(result));
    }

    void start(SessionState &session)
    {
        session.started = true;
        m_window = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
            XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        // The owner's answer comes after every selection event the server
        // sent us before it, so once it is in, a later event is a later change.
        Clock::time_point progress = Clock::now();
        xcb_get_selection_owner_reply_t *reply = nullptr;
        const xcb_get_selection_owner_cookie_t cookie
            = xcb_get_selection_owner(m_connection, m_clipboard);
        xcb_flush(m_connection);
        bool answered = false;
        const Status status = pump(
            session, progress,
            [&] {
                answered = xcb_poll_for_reply(m_connection, cookie.sequence,
                               reinterpret_cast<void **>(&reply), nullptr)
                    != 0;
                return answered;
            },
            Awaited::prompt, /*watchOwner=*/false);
        if (status != Status::complete) {
            // Not waited for any more: libxcb would keep it for good.
            if (!answered)
                xcb_discard_reply(m_connection, cookie.sequence);
            free(reply);
            session.endStatus = status;
            return;
        }
        drainEvents();
        session.owner = reply ? reply->owner : XCB_NONE;
        session.generation = m_generation;
        free(reply);
    }

    void endCurrentSession()
    {
        if (m_window != XCB_NONE) {
            xcb_destroy_window(m_connection, m_window);
            xcb_flush(m_connection);
            m_window = XCB_NONE;
        }
        m_session.reset();
    }

    Status readTargets(SessionState &session, Result &result)
    {
        if (session.owner == XCB_NONE)
            return Status::complete;
        std::optional<QByteArray> bytes;
        const Status status = transfer(session, m_targets, "TARGETS", kTargetsByteLimit, bytes);
        if (status != Status::complete || !bytes)
            return status;
        // Each atom once, in the owner's order: an atom has one name, and a
        // name one atom.
        std::vector<xcb_atom_t> atoms;
        atoms.reserve(size_t(bytes->size() / 4));
        QSet<xcb_atom_t> seen;
        for (qsizetype i = 0; i + 4 <= bytes->size(); i += 4) {
            xcb_atom_t atom;
            memcpy(&atom, bytes->constData() + i, 4);
            if (atom != XCB_NONE && !seen.contains(atom)) {
                seen.insert(atom);
                atoms.push_back(atom);
            }
        }
        seen = {};
        bytes.reset();
        result.targets.reserve(qsizetype(atoms.size()));
        qint64 nameBytes = 0;
        std::vector<QByteArray> names;
        for (size_t first = 0; first < atoms.size(); first += kAtomNameBatch) {
            const size_t count = std::min(kAtomNameBatch, atoms.size() - first);
            const Status named = atomNames(session, atoms.data() + first, count, names);
            if (named != Status::complete)
                return named;
            for (QByteArray &name : names) {
                nameBytes += name.size();
                if (nameBytes > kClipboardFormatNameByteLimit) {
                    qCWarning(velmoraLog("Clipboard")).nospace()
                        << "Clipboard change dropped: the names of its owner's targets take more "
                           "than "
                        << kClipboardFormatNameByteLimit / (1024 * 1024) << " MiB";
                    return Status::tooLarge;
                }
                if (!name.isEmpty())
                    result.targets.append(std::move(name));
            }
        }
        return Status::complete;
    }

    Status readData(SessionState &session, const QList<QByteArray> &names, Result &result)
    {
        if (session.owner == XCB_NONE)
            return Status::complete;
        for (const QByteArray &name : names) {
            xcb_atom_t atom = XCB_NONE;
            Status status = intern(session, name, atom);
            if (status != Status::complete)
                return status;
            std::optional<QByteArray> bytes;
            status = transfer(
                session, atom, name, clipboardFormatByteLimit(QString::fromUtf8(name)), bytes);
            if (status != Status::complete)
                return status;
            if (bytes)
                result.data.insert(name, *bytes);
        }
        return Status::complete;
    }

    // ---- the wire ----

    // Waits for a reply, with the session's deadlines. A reply no longer
    // waited for is discarded: libxcb would otherwise keep it, however
    // large, for the life of the connection.
    template <typename Reply>
    Status awaitReply(
        SessionState &session, Clock::time_point &progress, unsigned int sequence, Reply *&reply)
    {
        xcb_flush(m_connection);
        reply = nullptr;
        bool answered = false;
        const Status status = pump(session, progress, [&] {
            answered = xcb_poll_for_reply(
                           m_connection, sequence, reinterpret_cast<void **>(&reply), nullptr)
                != 0;
            return answered;
        });
        if (!answered)
            xcb_discard_reply(m_connection, sequence);
        return status;
    }

    Status intern(SessionState &session, const QByteArray &name, xcb_atom_t &atom)
    {
        if (const auto it = m_atomsByName.constFind(name); it != m_atomsByName.constEnd()) {
            atom = *it;
            return Status::complete;
        }
        Clock::time_point progress = Clock::now();
        xcb_intern_atom_reply_t *reply = nullptr;
        const Status status = awaitReply(session, progress,
            xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()).sequence,
            reply);
        atom = reply ? reply->atom : XCB_NONE;
        free(reply);
        if (status == Status::complete)
            remember(atom, name);
        return status;
    }

    // The names of `count` atoms, in their order: the known ones at once,
    // the others asked for together and awaited in turn. Before anything,
    // the session is looked at, so that a long list of known names still
    // meets the deadline and ends when cancelled.
    Status atomNames(SessionState &session, const xcb_atom_t *atoms, size_t count,
        std::vector<QByteArray> &names)
    {
        if (const Status state = sessionState(session); state != Status::complete)
            return state;
        names.assign(count, QByteArray());
        std::vector<std::pair<size_t, unsigned int>> asked; // index, request
        for (size_t i = 0; i < count; ++i) {
            if (const auto it = m_namesByAtom.constFind(atoms[i]); it != m_namesByAtom.constEnd())
                names[i] = *it;
            else
                asked.push_back({ i, xcb_get_atom_name(m_connection, atoms[i]).sequence });
        }
        Clock::time_point progress = Clock::now();
        for (size_t k = 0; k < asked.size(); ++k) {
            xcb_get_atom_name_reply_t *reply = nullptr;
            const Status status = awaitReply(session, progress, asked[k].second, reply);
            if (reply) {
                names[asked[k].first] = QByteArray(
                    xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            }
            free(reply);
            if (status != Status::complete) {
                // Not waited for any more: libxcb would keep them for good.
                for (size_t rest = k + 1; rest < asked.size(); ++rest)
                    xcb_discard_reply(m_connection, asked[rest].second);
                return status;
            }
            remember(atoms[asked[k].first], names[asked[k].first]);
        }
        return Status::complete;
    }

    void remember(xcb_atom_t atom, const QByteArray &name)
    {
        if (name.isEmpty() || atom == XCB_NONE)
            return;
        if (m_namesByAtom.size() >= kCachedAtomLimit || m_atomsByName.size() >= kCachedAtomLimit) {
            m_namesByAtom.clear();
            m_atomsByName.clear();
        }
        m_namesByAtom.insert(atom, name);
        m_atomsByName.insert(name, atom);
    }

    // How the session stands now: complete while it may go on.
    Status sessionState(SessionState &session)
    {
        drainEvents();
        if (xcb_connection_has_error(m_connection))
            return Status::failed;
        if (stopping() || session.cancelled.load())
            return Status::cancelled;
        if (m_generation != session.generation)
            return Status::ownerChanged;
        if (Clock::now() >= session.deadline)
            return Status::timedOut;
        return Status::complete;
    }

    // Reads the property, up to `room` bytes and a little more, and deletes
    // it when that was all of it.
    Status takeProperty(SessionState &session, Clock::time_point &progress, qint64 room,
        xcb_get_property_reply_t *&reply)
    {
        return awaitReply(session, progress,
            xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                propertyUnitsFor(room))
                .sequence,
            reply);
    }

    // One conversion of the selection to `target` (named `name`): absent
    // bytes when the owner refused it; tooLarge once it is more than
    // `limit` bytes.
    Status transfer(SessionState &session, xcb_atom_t target, const QByteArray &name, qint64 limit,
        std::optional<QByteArray> &bytes)
    {
        bytes.reset();
        m_transferTarget = target;
        m_notified = false;
        m_notifiedProperty = XCB_NONE;
        xcb_delete_property(m_connection, m_window, m_property);
        xcb_convert_selection(
            m_connection, m_window, m_clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);

        const Awaited owner = target == m_targets ? Awaited::prompt : Awaited::ownersBytes;
        Clock::time_point progress = Clock::now();
        Status status = pump(
            session, progress, [&] { return m_notified; }, owner);
        m_transferTarget = XCB_NONE;
        if (status != Status::complete)
            return status;
        if (m_notifiedProperty == XCB_NONE)
            return Status::complete; // refused

        xcb_get_property_reply_t *reply = nullptr;
        status = takeProperty(session, progress, limit, reply);
        if (status != Status::complete || !reply) {
            free(reply);
            return status;
        }
        if (reply->type != m_incr) {
            const int length = xcb_get_property_value_length(reply);
            const bool tooLarge = reply->bytes_after > 0 || length > limit;
            if (!tooLarge)
                bytes
                    = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), length);
            free(reply);
            if (tooLarge) {
                logTooLarge(name, limit);
                return Status::tooLarge;
            }
            return Status::complete;
        }

        // INCR: deleting the property (just done) asks for the first chunk;
        // each chunk is announced by a new value and taken by deleting it
        // again, until an empty one ends the transfer. The announced size is
        // a lower bound of what follows, so one above the limit ends the
        // transfer at once; memory grows only with what has arrived.
        const uint32_t announced = xcb_get_property_value_length(reply) >= 4
            ? *static_cast<const uint32_t *>(xcb_get_property_value(reply))
            : 0;
        free(reply);
        if (announced > limit) {
            logTooLarge(name, limit);
            return Status::tooLarge;
        }
        QByteArray data;
        for (;;) {
            status = pump(
                session, progress, [&] { return m_newValues > 0; }, owner);
            if (status != Status::complete)
                return status;
            --m_newValues;
            status = takeProperty(session, progress, limit - data.size(), reply);
            if (status != Status::complete || !reply) {
                free(reply);
                return status;
            }
            const int length = xcb_get_property_value_length(reply);
            if (reply->bytes_after > 0 || data.size() + length > limit) {
                free(reply);
                logTooLarge(name, limit);
                return Status::tooLarge;
            }
            if (reply->type != XCB_NONE && length > 0) {
                makeRoomForAppend(data, length, limit);
                data.append(static_cast<const char *>(xcb_get_property_value(reply)), length);
            }
            const bool last = length == 0;
            free(reply);
            if (last)
                break;
        }
        // Growing leaves spare room behind the last chunk.
        data.squeeze();
        bytes = std::move(data);
        return Status::complete;
    }

    // Handles every event that has come in, reading the connection for
    // more; true when there was one.
    bool drainEvents() { return drain(&xcb_poll_for_event); }

    // Handles the events libxcb has already read (with a reply, say), and
    // reads nothing more.
    bool drainQueuedEvents() { return drain(&xcb_poll_for_queued_event); }

    bool drain(xcb_generic_event_t *(*next)(xcb_connection_t *))
    {
        bool any = false;
        while (xcb_generic_event_t *event = next(m_connection)) {
            any = true;
            handle(event);
            free(event);
        }
        return any;
    }

    void handle(xcb_generic_event_t *event)
    {
        const uint8_t type = event->response_type & 0x7f;
        if (type == m_xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
            if (notify->selection == m_clipboard)
                ++m_generation;
            return;
        }
        switch (type) {
        case XCB_SELECTION_NOTIFY: {
            const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
            if (m_window != XCB_NONE && notify->requestor == m_window
                && notify->selection == m_clipboard && notify->target == m_transferTarget
                && !m_notified) {
                m_notified = true;
                m_notifiedProperty = notify->property;
                // Chunks of an INCR transfer are the new values after this.
                m_newValues = 0;
                m_progressed = true;
            }
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            if (m_window != XCB_NONE && notify->window == m_window && notify->atom == m_property
                && notify->state == XCB_PROPERTY_NEW_VALUE) {
                ++m_newValues;
                m_progressed = true;
            }
            break;
        }
        default:
            break;
        }
    }

    // Runs the connection until `done()` holds or the session must end.
    // `progress` is the time of the last step forward; it moves with each
    // answer. A prompt answer that makes no progress for the stall time
    // ends the session (stalled); the owner's bytes may take until the
    // change's deadline.
    Status pump(SessionState &session, Clock::time_point &progress,
        const std::function<bool()> &done, Awaited awaited = Awaited::prompt,
        bool watchOwner = true)
    {
        m_progressed = false;
        for (;;) {
            drainEvents();
            if (xcb_connection_has_error(m_connection))
                return Status::failed;
            if (stopping() || session.cancelled.load())
                return Status::cancelled;
            if (watchOwner && m_generation != session.generation)
                return Status::ownerChanged;
            const bool ready = done();
            const Clock::time_point now = Clock::now();
            if (ready || m_progressed)
                progress = now;
            m_progressed = false;
            // Also for an owner that never stops sending: the change's time
            // is up whatever the progress.
            if (now >= session.deadline)
                return Status::timedOut;
            if (ready)
                return Status::complete;
            // Whatever libxcb has read lies in its queues, where poll() cannot
            // see it. `done()` may have read events in with its look for a
            // reply; they are handled without reading again, since a read
            // now could take in the awaited reply, and poll() would then
            // sleep through it until the stall time.
            if (drainQueuedEvents())
                continue;
            Clock::time_point wakeAt = session.deadline;
            if (awaited == Awaited::prompt) {
                const Clock::time_point stallAt = progress + m_timeouts.stallTimeout;
                if (now >= stallAt)
                    return Status::stalled;
                wakeAt = std::min(stallAt, wakeAt);
            }
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(wakeAt - now);
            pollfd fds[2]
                = { { xcb_get_file_descriptor(m_connection), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 } };
            ::poll(fds, 2, int(std::max<qint64>(1, wait.count() + 1)));
            if (fds[1].revents & POLLIN)
                clearWake();
        }
    }

    const Timeouts m_timeouts;
    xcb_connection_t *m_connection = nullptr;

    // Reader thread only.
    xcb_window_t m_root = XCB_NONE;
    xcb_window_t m_listener = XCB_NONE;
    xcb_window_t m_window = XCB_NONE;
    xcb_atom_t m_clipboard = XCB_NONE;
    xcb_atom_t m_targets = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    uint8_t m_xfixesFirstEvent = 0;
    quint64 m_generation = 0;
    std::shared_ptr<SessionState> m_session;
    xcb_atom_t m_transferTarget = XCB_NONE;
    bool m_notified = false;
    xcb_atom_t m_notifiedProperty = XCB_NONE;
    int m_newValues = 0;
    bool m_progressed = false;
    // At most kCachedAtomLimit each.
    QHash<QByteArray, xcb_atom_t> m_atomsByName;
    QHash<xcb_atom_t, QByteArray> m_namesByAtom;
};

X11ClipboardReader::X11ClipboardReader(const QByteArray &displayName, Timeouts timeouts)
    : m_worker(std::make_shared<Worker>(displayName, timeouts))
{
}

X11ClipboardReader::X11ClipboardReader(const QByteArray &displayName)
    : X11ClipboardReader(displayName, Timeouts())
{
}

X11ClipboardReader::~X11ClipboardReader()
{
    m_worker->stop();
}

bool X11ClipboardReader::isConnected() const
{
    return m_worker->isConnected();
}

std::unique_ptr<X11ClipboardReader::Session> X11ClipboardReader::beginSession()
{
    auto state = std::make_shared<SessionState>(Clock::now() + m_worker->timeouts().changeTimeout);
    return std::unique_ptr<Session>(new Session(m_worker, std::move(state)));
}

X11ClipboardReader::Session::Session(
    std::shared_ptr<Worker> worker, std::shared_ptr<SessionState> state)
    : m_worker(std::move(worker))
    , m_state(std::move(state))
{
}

X11ClipboardReader::Session::~Session() = default;

QFuture<Result> X11ClipboardReader::Session::targets()
{
    return m_worker->enqueue(m_state, true, {});
}

QFuture<Result> X11ClipboardReader::Session::data(const QList<QByteArray> &targets)
{
    return m_worker->enqueue(m_state, false, targets);
}

void X11ClipboardReader::Session::cancel()
{
    m_state->cancelled.store(true);
    m_worker->wake();
}
