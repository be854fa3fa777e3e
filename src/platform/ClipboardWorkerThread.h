#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

// Makes room in `data` for `more` bytes to be appended to what has arrived
// of a transfer: half again as much at a time, never past `limit`, through
// reserve(), which reallocates in place. append()'s own growth copies, so a
// large transfer would briefly take twice its size.
inline void makeRoomForAppend(QByteArray &data, qsizetype more, qint64 limit)
{
    if (data.capacity() - data.size() >= more)
        return;
    const qint64 wanted
        = std::min<qint64>(limit, data.size() + std::max<qint64>(data.size() / 2, more));
    data.reserve(qsizetype(std::max<qint64>(wanted, data.size() + more)));
}

// What a clipboard connection's worker keeps beside its connection, whatever
// the connection: the thread that serves it, the eventfd that thread polls
// beside the connection to be woken, and, under m_mutex, the queue of steps
// asked for and the stop flag every step checks.
//
// The worker starts m_thread once its connection is set up, and calls
// stopThread() in its destructor, before its connection goes.
template <typename Job> class ClipboardWorkerThread
{
public:
    ClipboardWorkerThread(const ClipboardWorkerThread &) = delete;
    ClipboardWorkerThread &operator=(const ClipboardWorkerThread &) = delete;

protected:
    ClipboardWorkerThread()
        : m_wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
    }

    ~ClipboardWorkerThread()
    {
        if (m_wakeFd >= 0)
            close(m_wakeFd);
    }

    // Wakes the thread from its poll.
    void wake()
    {
        if (m_wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFd, &one, sizeof one);
        }
    }

    void clearWake()
    {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t r = ::read(m_wakeFd, &value, sizeof value);
    }

    bool stopping()
    {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    // Raises the stop flag, wakes the thread and waits for it to end (unless
    // called on it); then takes the steps still queued, running `underLock`
    // while the queue is taken. The caller answers the steps it gets.
    template <typename UnderLock> [[nodiscard]] std::deque<Job> stopThread(UnderLock underLock)
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        wake();
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
        std::deque<Job> jobs;
        {
            std::lock_guard lock(m_mutex);
            jobs.swap(m_jobs);
            underLock();
        }
        return jobs;
    }

    int m_wakeFd = -1;
    std::thread m_thread;

    std::mutex m_mutex;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
};
