/*
 * Reads and sets the Wayland clipboard through a data-control protocol, on a thread of its own.
 * Public calls put a Job or WriteJob in a queue under a mutex and wake that thread; answers come
 * back through a QFuture for reads and through the handlers for writes and changes. Every
 * selection event raises a generation number, and a session made for an older generation ends
 * instead of returning mixed contents. Setup runs before the thread starts and teardown after it
 * has ended, so the connection itself needs no lock.
 */
#include "WaylandClipboard.h"
#include "ClipboardWorkerThread.h"
#include "Logging.h"

#include "PasteboardTypes.h"

#include <QPromise>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <wayland-client.h>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

using Clock = std::chrono::steady_clock;
using Status = WaylandClipboard::Status;
using Result = WaylandClipboard::Result;

// Works in two passes: the first finds out which text types are offered, the second builds the
// list in the owner's order. UTF8_STRING and STRING appear under the name text/plain, and only
// when nothing better is there. For example { UTF8_STRING, STRING, text/html } gives text/plain
// read from UTF8_STRING, then text/html.
QList<std::pair<QString, WaylandFormatSource>> waylandClipboardFormats(const QStringList &mimeTypes)
{
    const QString plain = QStringLiteral("text/plain");
    bool plainOffered = false;
    bool utf8Offered = false;
    for (const QString &type : mimeTypes) {
        if (isSameMimeType(type, plain))
            plainOffered = true;
        // text/plain itself counts as UTF-8 text here, so the Latin-1 STRING is used only when
        // none of these three types is offered.
        if (isSameMimeType(type, plain)
            || isSameMimeType(type, QStringLiteral("text/plain;charset=utf-8"))
            || type == QLatin1String("UTF8_STRING"))
            utf8Offered = true;
    }

    QList<std::pair<QString, WaylandFormatSource>> formats;
    // The first entry for a format wins and later ones are dropped, so each format appears once.
    const auto add = [&](const QString &format, WaylandFormatSource source) {
        for (const auto &entry : std::as_const(formats)) {
            if (entry.first == format)
                return;
        }
        formats.append({ format, std::move(source) });
    };
    for (const QString &type : mimeTypes) {
        if (type == QLatin1String("UTF8_STRING")) {
            // Without this test an offer of { UTF8_STRING, text/plain } would fill the text/plain
            // entry from UTF8_STRING, as it comes first, and the owner's own text/plain would be
            // dropped.
            if (!plainOffered)
                add(plain, { type });
        } else if (type == QLatin1String("STRING")) {
            // The true marks the source as Latin-1, which makes readData() convert its bytes to
            // UTF-8.
            if (!utf8Offered)
                add(plain, { type, true });
        } else if (type == QLatin1String("TEXT") || type == QLatin1String("COMPOUND_TEXT")) {
            continue; // text in an encoding of the owner's choice
        } else {
            add(type, { type });
        }
    }
    return formats;
}

// Shared by a Session and the jobs it has queued, so it lives until the last of them is gone. Once
// endStatus is set it stays, and later jobs of the session end with it too.
struct WaylandClipboard::SessionState
{
    // Atomic because cancel() sets it on the caller's thread while the clipboard thread reads it
    // without the mutex.
    std::atomic<bool> cancelled { false };
    // One limit for the whole session, counted from beginSession(): the time a job waits in the
    // queue uses it up as well.
    const Clock::time_point deadline;
    // Compared with the worker's m_generation; a difference means that the selection to be read
    // has been replaced.
    const quint64 generation;
    // Clipboard thread only.
    std::optional<Status> endStatus;

    SessionState(Clock::time_point deadline, quint64 generation)
        : deadline(deadline)
        , generation(generation)
    {
    }
};

namespace {

// One read request. Code that takes a job out of the queue must pass it to finish(), or the holder
// of the future gets no status.
struct Job
{
    std::shared_ptr<WaylandClipboard::SessionState> session;
    // True asks for the list of formats and leaves `formats` unused; false asks for the bytes of
    // `formats`.
    bool targets = false;
    QStringList formats;
    QPromise<Result> promise;
};

// A write has no promise: its effect is reported through the handlers, with `id` naming it when
// its source is replaced.
struct WriteJob
{
    quint64 id = 0;
    QList<std::pair<QString, QByteArray>> formats;
};

// The promise is started only here, so a job that was refused before it reached the queue can be
// finished the same way as one that was served.
void finish(Job &job, Result result)
{
    job.promise.start();
    job.promise.addResult(std::move(result));
    job.promise.finish();
}

// A result made afresh, so nothing read before a failure goes out with the failure's status.
Result ended(Status status)
{
    Result result;
    result.status = status;
    return result;
}

// Hands `bytes` to a reader through `fd` on a short-lived thread of its own,
// so a reader that takes its time holds up nobody. A reader that reads
// nothing for the stall time, or that has gone, ends the transfer.
void sendInBackground(int fd, QByteArray bytes, std::chrono::milliseconds stallTimeout)
{
    // The lambda holds its own values and uses nothing of the worker, because the detached thread
    // may outlive it.
    std::thread([fd, bytes = std::move(bytes), stallTimeout] {
        // A reader that closed its end makes write() fail with EPIPE
        // instead of ending the whole process.
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The mask belongs to this thread alone, so the signal handling of the other threads stays
        // as it is.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        // On a blocking descriptor write() would wait in a full pipe without end, and the stall
        // time below would not be applied.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n
                = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n > 0) {
                written += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // EAGAIN means the pipe is full, which leads to the wait below; other errors, EPIPE
            // among them, end the transfer.
            if (n < 0 && errno != EAGAIN)
                break;
            // The full stall time is given to each wait, so it limits the time without progress
            // and not the length of the transfer.
            pollfd pfd { fd, POLLOUT, 0 };
            if (::poll(&pfd, 1, int(stallTimeout.count())) <= 0)
                break;
        }
        ::close(fd);
        // A failed write leaves the blocked SIGPIPE pending on this thread, and this takes it
        // away. The zero timeout makes the call return at once when there is none.
        const timespec now {};
        while (sigtimedwait(&pipeSignal, nullptr, &now) > 0) { }
    }).detach();
}

// The listeners, in the generated layout, with the objects as plain proxies
// so one set serves both protocols (their messages are the same).
struct OfferListener
{
    void (*offer)(void *data, wl_proxy *offer, const char *mimeType);
};
// libwayland picks a callback by the event's position in the protocol, so these members must keep
// the protocol's order, with none left out.
struct DeviceListener
{
    void (*dataOffer)(void *data, wl_proxy *device, wl_proxy *offer);
    void (*selection)(void *data, wl_proxy *device, wl_proxy *offer);
    void (*finished)(void *data, wl_proxy *device);
    void (*primarySelection)(void *data, wl_proxy *device, wl_proxy *offer);
};
struct SourceListener
{
    void (*send)(void *data, wl_proxy *source, const char *mimeType, int32_t fd);
    void (*cancelled)(void *data, wl_proxy *source);
};
struct RegistryListener
{
    void (*global)(
        void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    void (*globalRemove)(void *data, wl_registry *registry, uint32_t name);
};
struct CallbackListener
{
    void (*done)(void *data, wl_callback *callback, uint32_t serial);
};

// libwayland keeps the pointer and does not copy the listener, so a listener must live as long as
// its proxy. The callers pass static ones for that reason.
template <typename Listener> void listen(void *proxy, const Listener &listener, void *data)
{
    wl_proxy_add_listener(static_cast<wl_proxy *>(proxy),
        reinterpret_cast<void (**)(void)>(const_cast<Listener *>(&listener)), data);
}

} // namespace

// Owns the connection and everything bound on it. The queues and the flags under m_mutex are the
// state shared with callers while the thread runs; the protocol state belongs to the thread then.
class WaylandClipboard::Worker : private ClipboardWorkerThread<Job>
{
public:
    // Sessions wake the thread when they are cancelled.
    using ClipboardWorkerThread<Job>::wake;

    // A failure here throws nothing: it leaves m_display null and starts no thread, isConnected()
    // says false, and enqueue() refuses jobs as failed.
    Worker(const QByteArray &displayName, Timeouts timeouts, Handlers handlers)
        : m_timeouts(timeouts)
        , m_handlers(std::move(handlers))
    {
        // With a null name libwayland takes the display from the environment.
        m_display = wl_display_connect(displayName.isEmpty() ? nullptr : displayName.constData());
        // The wake descriptor is required, because a thread asleep in poll() could not be told
        // about new jobs without it.
        if (!m_display || m_wakeFd < 0 || !setUp()) {
            tearDown();
            return;
        }
        // Started last: setUp() has handled events on the constructing thread, and from here on
        // the clipboard thread does so.
        m_thread = std::thread([this] { run(); });
    }

    ~Worker() { stop(); }

    void stop()
    {
        // The jobs the thread did not get to come back from here and end as cancelled, so their
        // futures do not wait for ever.
        std::deque<Job> jobs = stopThread([this] {
            m_writes.clear();
            // The thread is gone: the connection can go too, and with it
            // our selection.
            tearDown();
        });
        for (Job &job : jobs)
            finish(job, ended(Status::cancelled));
    }

    [[nodiscard]] bool isConnected() const { return m_display != nullptr; }
    [[nodiscard]] QString protocolName() const
    {
        // Without a connection m_ext says nothing about a protocol.
        if (!m_display)
            return {};
        return m_ext ? QStringLiteral("ext_data_control_manager_v1")
                     : QStringLiteral("zwlr_data_control_manager_v1");
    }
    // The generation of the contents found at setup. A session begun with it reads what was on the
    // clipboard before any change was reported.
    [[nodiscard]] quint64 initialGeneration() const { return m_initialGeneration; }
    [[nodiscard]] Timeouts timeouts() const { return m_timeouts; }

    // Always gives a future. A job that cannot be queued is finished before the return, so the
    // caller handles a refusal like any other result.
    QFuture<Result> enqueue(
        std::shared_ptr<SessionState> session, bool targets, QStringList formats)
    {
        Job job;
        job.session = std::move(session);
        job.targets = targets;
        job.formats = std::move(formats);
        // Taken before the job may move into the queue, where the clipboard thread can take it
        // away at once.
        QFuture<Result> future = job.promise.future();
        std::optional<Status> refused;
        {
            std::lock_guard lock(m_mutex);
            // Tested before m_stopping, because failAll() sets both flags; the other way round a
            // lost connection would be reported as cancelled.
            if (m_failed)
                refused = Status::failed;
            else if (m_stopping)
                refused = Status::cancelled;
            else if (!m_display)
                refused = Status::failed;
            else
                m_jobs.push_back(std::move(job));
        }
        // A refused job was not moved, so it is still whole here. It is finished outside the lock,
        // so that code attached to the future does not run with m_mutex held.
        if (refused)
            finish(job, ended(*refused));
        else
            wake();
        return future;
    }

    // Without a connection, or once stopping, the write is dropped silently. That includes a
    // connection lost later, as failAll() sets m_stopping.
    void enqueueWrite(quint64 id, QList<std::pair<QString, QByteArray>> formats)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_display || m_stopping)
                return;
            m_writes.push_back({ id, std::move(formats) });
        }
        wake();
    }

private:
    // ---- the two protocols' requests ----

    wl_proxy *createSource()
    {
        // The generated types are opaque names for wl_proxy, so these casts change the static type
        // only; m_ext decides which protocol's request is sent.
        return m_ext ? reinterpret_cast<wl_proxy *>(ext_data_control_manager_v1_create_data_source(
                   reinterpret_cast<ext_data_control_manager_v1 *>(m_manager)))
                     : reinterpret_cast<wl_proxy *>(zwlr_data_control_manager_v1_create_data_source(
                         reinterpret_cast<zwlr_data_control_manager_v1 *>(m_manager)));
    }
    wl_proxy *getDevice()
    {
        return m_ext ? reinterpret_cast<wl_proxy *>(ext_data_control_manager_v1_get_data_device(
                   reinterpret_cast<ext_data_control_manager_v1 *>(m_manager), m_seat))
                     : reinterpret_cast<wl_proxy *>(zwlr_data_control_manager_v1_get_data_device(
                         reinterpret_cast<zwlr_data_control_manager_v1 *>(m_manager), m_seat));
    }
    // Call it before the source is given to setSelection(): the protocol treats a type offered
    // afterwards as an error.
    void offerType(wl_proxy *source, const QString &mimeType)
    {
        const QByteArray name = mimeType.toUtf8();
        if (m_ext)
            ext_data_control_source_v1_offer(
                reinterpret_cast<ext_data_control_source_v1 *>(source), name.constData());
        else
            zwlr_data_control_source_v1_offer(
                reinterpret_cast<zwlr_data_control_source_v1 *>(source), name.constData());
    }
    void setSelection(wl_proxy *source)
    {
        if (m_ext)
            ext_data_control_device_v1_set_selection(
                reinterpret_cast<ext_data_control_device_v1 *>(m_device),
                reinterpret_cast<ext_data_control_source_v1 *>(source));
        else
            zwlr_data_control_device_v1_set_selection(
                reinterpret_cast<zwlr_data_control_device_v1 *>(m_device),
                reinterpret_cast<zwlr_data_control_source_v1 *>(source));
    }
    void receive(wl_proxy *offer, const QString &mimeType, int fd)
    {
        const QByteArray name = mimeType.toUtf8();
        if (m_ext)
            ext_data_control_offer_v1_receive(
                reinterpret_cast<ext_data_control_offer_v1 *>(offer), name.constData(), fd);
        else
            zwlr_data_control_offer_v1_receive(
                reinterpret_cast<zwlr_data_control_offer_v1 *>(offer), name.constData(), fd);
    }
    // Sends the destroy request as well as freeing the proxy, so the compositor lets go of the
    // offer too. tearDown() can do without the request.
    void destroyOffer(wl_proxy *offer)
    {
        if (m_ext)
            ext_data_control_offer_v1_destroy(reinterpret_cast<ext_data_control_offer_v1 *>(offer));
        else
            zwlr_data_control_offer_v1_destroy(
                reinterpret_cast<zwlr_data_control_offer_v1 *>(offer));
    }
    void destroySource(wl_proxy *source)
    {
        if (m_ext)
            ext_data_control_source_v1_destroy(
                reinterpret_cast<ext_data_control_source_v1 *>(source));
        else
            zwlr_data_control_source_v1_destroy(
                reinterpret_cast<zwlr_data_control_source_v1 *>(source));
    }

    // ---- setting up ----

    bool setUp()
    {
        // Two round trips: the first collects the globals the compositor announces, the second
        // brings the current selection with its types.
        m_registry = wl_display_get_registry(m_display);
        static const RegistryListener registryListener {
            [](void *data, wl_registry *registry, uint32_t name, const char *interface,
                uint32_t version) {
                auto *self = static_cast<Worker *>(data);
                if (!strcmp(interface, ext_data_control_manager_v1_interface.name)
                    && !self->m_extName) {
                    self->m_extName = name;
                } else if (!strcmp(interface, zwlr_data_control_manager_v1_interface.name)
                    && !self->m_wlrName) {
                    self->m_wlrName = name;
                } else if (!strcmp(interface, wl_seat_interface.name) && !self->m_seat) {
                    // The version asked for must not be above the announced one, hence the
                    // minimum: a seat announced at 1 is bound at 1, one announced at 9 is bound at
                    // 2.
                    self->m_seat = static_cast<wl_seat *>(wl_registry_bind(
                        registry, name, &wl_seat_interface, std::min<uint32_t>(version, 2)));
                }
            },
            [](void *, wl_registry *, uint32_t) {},
        };
        listen(m_registry, registryListener, this);
        // By the time the round trip returns the existing globals have been announced, so a
        // missing seat or manager is final.
        if (wl_display_roundtrip(m_display) < 0 || !m_seat || (!m_extName && !m_wlrName))
            return false;

        // The ext protocol is taken when the compositor offers both.
        m_ext = m_extName != 0;
        m_manager = m_ext ? static_cast<wl_proxy *>(wl_registry_bind(
                        m_registry, m_extName, &ext_data_control_manager_v1_interface, 1))
                          : static_cast<wl_proxy *>(wl_registry_bind(
                              m_registry, m_wlrName, &zwlr_data_control_manager_v1_interface, 1));
        m_device = getDevice();
        static const DeviceListener deviceListener {
            [](void *data, wl_proxy *, wl_proxy *offer) {
                static_cast<Worker *>(data)->dataOffer(offer);
            },
            [](void *data, wl_proxy *, wl_proxy *offer) {
                static_cast<Worker *>(data)->selection(offer);
            },
            [](void *data, wl_proxy *) { static_cast<Worker *>(data)->m_finished = true; },
            [](void *data, wl_proxy *, wl_proxy *offer) {
                static_cast<Worker *>(data)->primarySelection(offer);
            },
        };
        listen(m_device, deviceListener, this);
        // The first selection event comes on binding: the contents found
        // here, not a change.
        if (wl_display_roundtrip(m_display) < 0 || m_finished)
            return false;
        // While m_running is still false, selection() counts the first event without calling a
        // handler, so no handler runs from inside the constructor.
        m_initialGeneration = m_generation;
        m_running = true;
        return true;
    }

    // Also cleans up after a setUp() that stopped half way, which is why each pointer is tested.
    // It must not run while the thread does.
    void tearDown()
    {
        if (!m_display)
            return;
        // Destroying the proxies is not needed for the compositor: the
        // connection's end frees them there. Here it frees their memory.
        for (auto &[offer, types] : m_offers)
            wl_proxy_destroy(offer);
        m_offers.clear();
        // The selected offer was taken out of m_offers when it was selected, so it is not
        // destroyed twice.
        if (m_selection)
            wl_proxy_destroy(m_selection);
        m_selection = nullptr;
        for (auto &[source, data] : m_sources)
            wl_proxy_destroy(source);
        m_sources.clear();
        if (m_device)
            wl_proxy_destroy(m_device);
        if (m_manager)
            wl_proxy_destroy(m_manager);
        if (m_seat)
            wl_proxy_destroy(reinterpret_cast<wl_proxy *>(m_seat));
        if (m_registry)
            wl_registry_destroy(m_registry);
        m_device = m_manager = nullptr;
        m_seat = nullptr;
        m_registry = nullptr;
        // Comes after the proxies, since they belong to the display. The null pointer then makes a
        // second call do nothing.
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }

    // ---- events ----

    void dataOffer(wl_proxy *offer)
    {
        static const OfferListener offerListener {
            [](void *data, wl_proxy *offer, const char *mimeType) {
                auto *self = static_cast<Worker *>(data);
                const auto it = self->m_offers.find(offer);
                if (it != self->m_offers.end())
                    it->second.append(QString::fromUtf8(mimeType));
            },
        };
        // The types follow in events of their own and gather in this entry until a selection event
        // claims the offer.
        m_offers.emplace(offer, QStringList());
        listen(offer, offerListener, this);
    }

    // Takes over the offer introduced by dataOffer(), together with its types, and destroys the
    // one before it. A null offer means an empty clipboard, and it counts as a change too.
    void selection(wl_proxy *offer)
    {
        if (m_selection)
            destroyOffer(m_selection);
        m_selection = offer;
        m_selectionTypes.clear();
        if (offer) {
            const auto it = m_offers.find(offer);
            if (it != m_offers.end()) {
                m_selectionTypes = it->second;
                m_offers.erase(it);
            }
        }
        // Raised for our own writes as well, so a running read notices them and ends as
        // ownerChanged.
        ++m_generation;
        if (!m_running)
            return;
        // While a write is unanswered an event may be ours or another client's, so it is only
        // counted here. writeAnswered() sorts it out and reports.
        if (m_writesInFlight > 0) {
            ++m_heldSelections;
            return;
        }
        if (m_handlers.selectionChanged)
            m_handlers.selectionChanged(m_generation, 1);
    }

    // The primary selection is not offered to callers. Its offers are released at once, or they
    // would pile up in m_offers.
    void primarySelection(wl_proxy *offer)
    {
        if (!offer)
            return;
        m_offers.erase(offer);
        destroyOffer(offer);
    }

    // ---- writing ----

    void serveWrite(WriteJob &write)
    {
        static const SourceListener sourceListener {
            [](void *data, wl_proxy *source, const char *mimeType, int32_t fd) {
                auto *self = static_cast<Worker *>(data);
                const auto it = self->m_sources.find(source);
                const QString type = QString::fromUtf8(mimeType);
                // Closing the descriptor gives the reader an end of file at once instead of
                // leaving it waiting.
                if (it == self->m_sources.end() || !it->second.bytes.contains(type)) {
                    ::close(fd);
                    return;
                }
                // The sending thread gets its own QByteArray, so a source that is replaced in the
                // middle of a transfer still delivers its whole value.
                sendInBackground(fd, it->second.bytes.value(type), self->m_timeouts.stallTimeout);
            },
            [](void *data, wl_proxy *source) {
                auto *self = static_cast<Worker *>(data);
                const auto it = self->m_sources.find(source);
                if (it == self->m_sources.end())
                    return;
                // Copied out first, because erasing the entry makes `it` invalid.
                const quint64 id = it->second.id;
                self->m_sources.erase(it);
                self->destroySource(source);
                if (self->m_handlers.writeReplaced)
                    self->m_handlers.writeReplaced(id);
            },
        };
        static const CallbackListener writtenListener {
            [](void *data, wl_callback *callback, uint32_t) {
                wl_callback_destroy(callback);
                static_cast<Worker *>(data)->writeAnswered();
            },
        };

        wl_proxy *source = createSource();
        OwnSource own;
        own.id = write.id;
        for (const auto &[type, bytes] : std::as_const(write.formats)) {
            // When a type is listed twice the first bytes are kept and the type is offered once.
            if (own.bytes.contains(type))
                continue;
            own.bytes.insert(type, bytes);
            offerType(source, type);
        }
        // The bytes stay in this entry for later send events, until the compositor cancels the
        // source or the connection is torn down.
        m_sources.emplace(source, std::move(own));
        listen(source, sourceListener, this);
        setSelection(source);
        // The compositor answers the sync after it has handled the
        // selection, so every selection event it sent for our write arrives
        // before the answer.
        ++m_writesInFlight;
        // Unlike m_writesInFlight this does not go down with each answer: it keeps the number of
        // writes in the batch for the subtraction in writeAnswered().
        ++m_writesHeld;
        listen(wl_display_sync(m_display), writtenListener, this);
        wl_display_flush(m_display);
    }

    // Reports once for a batch of writes, at the last answer. Two writes with one foreign copy
    // among them give 3 held events less 2 writes, so 1 change. A write alone gives 1 - 1 = 0, and
    // the handler still learns the new generation.
    void writeAnswered()
    {
        if (--m_writesInFlight > 0)
            return;
        // Each write made one selection event; the others held back are
        // other clients' changes.
        const int changes = std::max(0, m_heldSelections - m_writesHeld);
        m_heldSelections = 0;
        m_writesHeld = 0;
        if (m_handlers.selectionChanged)
            m_handlers.selectionChanged(m_generation, changes);
    }

    // ---- the thread ----

    void run()
    {
        // Each pass sends the waiting writes and then serves at most one job, so writes queued
        // during a job go out before the next job starts.
        for (;;) {
            const bool wrote = serveQueuedWrites();
            std::optional<Job> job;
            {
                std::lock_guard lock(m_mutex);
                if (m_stopping)
                    return;
                if (!m_jobs.empty()) {
                    // Moved out of the queue so that the job is served without the lock, and
                    // callers can go on queueing meanwhile.
                    job.emplace(std::move(m_jobs.front()));
                    m_jobs.pop_front();
                }
            }
            if (job) {
                serve(*job);
                continue;
            }
            if (wrote)
                continue;
            // Sleeps without a time limit. A job queued after the look at the queue above also
            // wakes m_wakeFd, so poll() returns at once and the job is not missed.
            if (!pumpOnce(-1, -1)) {
                failAll();
                return;
            }
        }
    }

    // Our writes go out at once, also in the middle of a read (which they
    // then end as a newer selection): a slow owner never holds up a
    // copy-back. True when there was one.
    bool serveQueuedWrites()
    {
        // The queue is swapped out under the lock and served without it, so callers do not wait
        // for protocol calls.
        std::deque<WriteJob> writes;
        {
            std::lock_guard lock(m_mutex);
            writes.swap(m_writes);
        }
        for (WriteJob &write : writes)
            serveWrite(write);
        return !writes.empty();
    }

    // The thread's last step when the connection is lost. Both flags are set under the same lock
    // that empties the queues, so no job can slip in between. The proxies stay until stop().
    void failAll()
    {
        std::deque<Job> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
            m_writes.clear();
            m_stopping = true;
            m_failed = true;
        }
        for (Job &job : jobs)
            finish(job, ended(Status::failed));
    }

    // A device that has finished sends no more selection events, so it counts as a lost connection
    // even while the socket still works.
    [[nodiscard]] bool broken() const { return wl_display_get_error(m_display) != 0 || m_finished; }

    // Reads and handles what the compositor sent, waiting up to `timeoutMs`
    // (-1: until something comes) for it, the wake-up or `fd` to be
    // readable. False when the connection is gone.
    bool pumpOnce(int timeoutMs, int fd, bool *fdReady = nullptr)
    {
        // prepare_read refuses while events are still queued, and they must be handled first or
        // poll() could sleep on news already received. Once it succeeds, each path must either
        // read the events or cancel the read.
        while (wl_display_prepare_read(m_display) != 0) {
            if (wl_display_dispatch_pending(m_display) < 0)
                return false;
        }
        // EAGAIN only means that the socket is full for now; the rest goes out with a later flush.
        if (wl_display_flush(m_display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(m_display);
            return false;
        }
        pollfd fds[3] = { { wl_display_get_fd(m_display), POLLIN, 0 }, { m_wakeFd, POLLIN, 0 },
            { fd, POLLIN, 0 } };
        const int ready = ::poll(fds, fd >= 0 ? 3 : 2, timeoutMs);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(m_display) < 0)
                return false;
        } else {
            wl_display_cancel_read(m_display);
        }
        // A hang-up with data still to read is not yet the end: the last events are read first,
        // and the failure shows on a later call.
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP)) && !(fds[0].revents & POLLIN))
            return false;
        // The listeners run here, on the calling thread. After pumpOnce() a caller must expect
        // m_selection, m_selectionTypes and m_generation to have changed.
        if (wl_display_dispatch_pending(m_display) < 0)
            return false;
        if (ready > 0 && (fds[1].revents & POLLIN)) {
            uint64_t value = 0;
            // Resets the descriptor, which would otherwise keep poll() from sleeping. The value is
            // not needed, since callers look at the queues and flags again, so several wakes may
            // fold into one.
            [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &value, sizeof value);
        }
        if (fdReady)
            *fdReady = fd >= 0 && ready > 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR));
        return !broken();
    }

    void serve(Job &job)
    {
        SessionState &session = *job.session;
        Result result;
        // A session that has already ended gets its old status again, without any request to the
        // owner. Otherwise the first reason that applies below becomes its end.
        if (!session.endStatus) {
            if (session.cancelled.load())
                session.endStatus = Status::cancelled;
            else if (session.generation != m_generation)
                session.endStatus = Status::ownerChanged;
            else if (Clock::now() >= session.deadline)
                session.endStatus = Status::timedOut;
        }
        if (!session.endStatus) {
            const Status status
                = job.targets ? readTargets(result) : readData(session, job.formats, result);
            // Only a failure ends the session; after a complete job it can go on, for example from
            // the list of formats to their bytes.
            if (status != Status::complete)
                session.endStatus = status;
        }
        if (session.endStatus) {
            finish(job, ended(*session.endStatus));
            return;
        }
        result.status = Status::complete;
        finish(job, std::move(result));
    }

    // Needs no request to the owner, because the types came with the offer. An empty clipboard
    // gives an empty list and is still complete.
    Status readTargets(Result &result)
    {
        for (const auto &[format, source] : waylandClipboardFormats(m_selectionTypes))
            result.formats.append(format);
        return Status::complete;
    }

    // Formats the selection does not have are left out without an error, so the caller must look
    // at which keys came back. One failed transfer fails the whole request, and serve() then drops
    // the values already read.
    Status readData(SessionState &session, const QStringList &formats, Result &result)
    {
        if (!m_selection)
            return Status::complete;
        // Worked out once for all formats: if the selection changes during a transfer, that
        // transfer does not return complete and the loop ends.
        const auto available = waylandClipboardFormats(m_selectionTypes);
        for (const QString &format : formats) {
            const auto it = std::find_if(available.begin(), available.end(),
                [&](const auto &entry) { return entry.first == format; });
            if (it == available.end())
                continue;
            QByteArray bytes;
            // Asks under the owner's own name for the type, which may be UTF8_STRING where the
            // caller asked for text/plain.
            const Status status = transfer(
                session, it->second.mimeType, clipboardFormatByteLimit(it->second.mimeType), bytes);
            if (status != Status::complete)
                return status;
            // Stored under the name the caller used. Latin-1 text becomes UTF-8 here: the byte E9
            // turns into C3 A9.
            result.data.insert(
                format, it->second.latin1 ? QString::fromLatin1(bytes).toUtf8() : bytes);
        }
        return Status::complete;
    }

    // The bytes of one MIME type of the selection, through a pipe, until the
    // owner closes its end; tooLarge once the owner has sent more than `limit`.
    Status transfer(SessionState &session, const QString &mimeType, qint64 limit, QByteArray &bytes)
    {
        int fds[2];
        // Close-on-exec keeps both ends out of programs started meanwhile; one that held the write
        // end would keep the end of file from coming.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return Status::failed;
        // Only our end waits without blocking: the owner writes to its end
        // as it always does.
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        receive(m_selection, mimeType, fds[1]);
        // The owner can only begin once the request is out. Our copy of the write end is closed
        // next, as the pipe reports no end of file while it is open.
        wl_display_flush(m_display);
        ::close(fds[1]);

        // Starts the stall time now, so an owner that never sends a byte is held to it as well.
        Clock::time_point progress = Clock::now();
        Status status = Status::complete;
        char chunk[65536];
        for (;;) {
            bool endOfFile = false;
            // Empties the pipe until it would block; the outer loop then checks the session and
            // waits for more.
            for (;;) {
                const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
                // Tested before the append, so `bytes` does not grow past the limit. A value of
                // exactly `limit` bytes passes: with a limit of 100 and 60 held, 40 more are kept
                // and 41 end the read.
                if (n > 0 && bytes.size() + n > limit) {
                    qCWarning(velmoraLog("Clipboard")).nospace()
                        << "Clipboard change dropped: its owner sends more than "
                        << limit / (1024 * 1024) << " MiB of \"" << mimeType << "\"";
                    status = Status::tooLarge;
                    break;
                }
                if (n > 0) {
                    makeRoomForAppend(bytes, n, limit);
                    bytes.append(chunk, n);
                    progress = Clock::now();
                    continue;
                }
                if (n == 0)
                    endOfFile = true;
                else if (errno == EINTR)
                    continue;
                else if (errno != EAGAIN)
                    endOfFile = true; // a broken pipe ends the data
                break;
            }
            if (endOfFile || status == Status::tooLarge)
                break;
            status = checkSession(session, progress);
            if (status != Status::complete)
                break;
            const Clock::time_point now = Clock::now();
            // Waits until the nearer of the two ends, the stall time since the last bytes or the
            // session's deadline.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::min(progress + m_timeouts.stallTimeout, session.deadline) - now);
            // The cast rounds down, so 1 is added: with 4.7 ms left it waits 5 ms and does not
            // wake too early. The lower bound of 1 matters when the time has just passed, because
            // poll() takes a negative value as no limit at all.
            if (!pumpOnce(int(std::max<qint64>(1, wait.count() + 1)), fds[0])) {
                status = Status::failed;
                break;
            }
            serveQueuedWrites();
            // A newer selection that came with the events ends the read.
            if (m_generation != session.generation) {
                status = Status::ownerChanged;
                break;
            }
        }
        ::close(fds[0]);
        // An owner that is replaced stops sending and closes its end, and
        // that end of file can come before the compositor's news of the new
        // selection. Once the compositor has answered a sync, every selection
        // event it sent before has been handled, so the bytes are known to
        // be the whole value of the selection read.
        if (status == Status::complete) {
            status = syncWithCompositor(session);
            if (status == Status::complete && m_generation != session.generation)
                status = Status::ownerChanged;
        }
        // The caller gets the whole value or nothing, never a part.
        if (status != Status::complete)
            bytes.clear();
        else
            bytes.squeeze(); // growing leaves spare room
        return status;
    }

    // Waits, within the session's deadline, for the compositor to answer a
    // sync, handling the events that come before the answer.
    Status syncWithCompositor(SessionState &session)
    {
        static const CallbackListener syncListener {
            [](void *data, wl_callback *callback, uint32_t) {
                wl_callback_destroy(callback);
                *static_cast<bool *>(data) = true;
            },
        };
        bool answered = false;
        wl_callback *callback = wl_display_sync(m_display);
        listen(callback, syncListener, &answered);
        wl_display_flush(m_display);
        Status status = Status::complete;
        // pumpOnce() also returns for other events and for wake-ups, so only the flag tells that
        // the answer has come.
        while (!answered) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                session.deadline - Clock::now());
            if (wait.count() <= 0) {
                status = Status::timedOut;
                break;
            }
            // The added 1 makes up for the rounding down, as in transfer().
            if (!pumpOnce(int(wait.count()) + 1, -1)) {
                status = Status::failed;
                break;
            }
        }
        // The listener points at this frame: an answer that comes later
        // must find no listener.
        if (!answered)
            wl_callback_destroy(callback);
        return status;
    }

    // The order decides which status is given when several apply: a lost connection comes first,
    // and the deadline goes before the stall time.
    Status checkSession(SessionState &session, Clock::time_point progress)
    {
        if (broken())
            return Status::failed;
        if (stopping() || session.cancelled.load())
            return Status::cancelled;
        if (m_generation != session.generation)
            return Status::ownerChanged;
        const Clock::time_point now = Clock::now();
        if (now >= session.deadline)
            return Status::timedOut;
        // Counted from the last bytes received. An owner that keeps sending slowly therefore ends
        // as timedOut, and one that falls silent as stalled, unless the deadline comes first.
        if (now >= progress + m_timeouts.stallTimeout)
            return Status::stalled;
        return Status::complete;
    }

    // What one of our sources can deliver: the bytes by MIME type, and the id of the write that
    // made it.
    struct OwnSource
    {
        quint64 id = 0;
        QHash<QString, QByteArray> bytes;
    };

    // Not changed after construction, so beginSession() may read it on the caller's thread without
    // the lock.
    const Timeouts m_timeouts;
    // Called on the clipboard thread with m_mutex not held. A handler that takes long holds up
    // reads and writes alike.
    const Handlers m_handlers;
    // Under m_mutex.
    std::deque<WriteJob> m_writes;
    // Tells a lost connection from an ordinary stop, since m_stopping is set for both.
    bool m_failed = false;

    // Set up before the thread starts; then clipboard thread only.
    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    // The registry's numbers for the two managers; 0 means not announced.
    uint32_t m_extName = 0;
    uint32_t m_wlrName = 0;
    bool m_ext = false;
    wl_proxy *m_manager = nullptr;
    wl_proxy *m_device = nullptr;
    bool m_finished = false;
    bool m_running = false;
    // Counts the selection events, the one found at setup and those of our own writes included.
    quint64 m_generation = 0;
    quint64 m_initialGeneration = 0;
    // Offers introduced and not yet made the selection, with their types.
    std::unordered_map<wl_proxy *, QStringList> m_offers;
    // Null while the clipboard is empty. Held until the next selection event or tearDown().
    wl_proxy *m_selection = nullptr;
    QStringList m_selectionTypes;
    std::unordered_map<wl_proxy *, OwnSource> m_sources;
    int m_writesInFlight = 0;
    int m_writesHeld = 0;
    // Selection events that came while a write was unanswered; reset when writeAnswered() reports.
    int m_heldSelections = 0;
};

// Connects before it returns, waiting for the compositor's answers in setUp(). A failure shows in
// isConnected().
WaylandClipboard::WaylandClipboard(
    const QByteArray &displayName, Timeouts timeouts, Handlers handlers)
    : m_worker(std::make_shared<Worker>(displayName, timeouts, std::move(handlers)))
{
}

WaylandClipboard::~WaylandClipboard()
{
    // Stopped explicitly, because a Session still held by a caller shares the worker and would
    // keep the thread and the connection alive.
    m_worker->stop();
}

bool WaylandClipboard::isConnected() const
{
    return m_worker->isConnected();
}

QString WaylandClipboard::protocolName() const
{
    return m_worker->protocolName();
}

quint64 WaylandClipboard::initialGeneration() const
{
    return m_worker->initialGeneration();
}

// The session's time starts here, not with its first request.
std::unique_ptr<WaylandClipboard::Session> WaylandClipboard::beginSession(quint64 generation)
{
    auto state = std::make_shared<SessionState>(
        Clock::now() + m_worker->timeouts().changeTimeout, generation);
    return std::unique_ptr<Session>(new Session(m_worker, std::move(state)));
}

void WaylandClipboard::write(quint64 id, QList<std::pair<QString, QByteArray>> formats)
{
    m_worker->enqueueWrite(id, std::move(formats));
}

WaylandClipboard::Session::Session(
    std::shared_ptr<Worker> worker, std::shared_ptr<SessionState> state)
    : m_worker(std::move(worker))
    , m_state(std::move(state))
{
}

// Dropping a session does not cancel it: queued jobs hold the state themselves and are still
// served.
WaylandClipboard::Session::~Session() = default;

QFuture<Result> WaylandClipboard::Session::targets()
{
    return m_worker->enqueue(m_state, true, {});
}

QFuture<Result> WaylandClipboard::Session::data(const QStringList &formats)
{
    return m_worker->enqueue(m_state, false, formats);
}

void WaylandClipboard::Session::cancel()
{
    // The flag is set before the wake-up. In the other order the thread could wake, find nothing
    // cancelled and go back to waiting.
    m_state->cancelled.store(true);
    m_worker->wake();
}
