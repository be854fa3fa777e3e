// How long the main thread could not turn its event loop: a 1 ms precise
// timer on it, and the longest gap between two of its ticks. The busy
// figures leave out the timer's own millisecond. The thread's CPU time over
// each gap is kept too: the same stretch without the time the thread waited
// for a CPU, which a loaded machine adds.
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>

namespace BenchMainThread {

inline qint64 threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class GapWatch
{
public:
    GapWatch()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { noteNow(); });
    }

    // Starts the clock and the ticks, forgetting any earlier gap.
    void start()
    {
        m_longestNs = 0;
        m_mostCpuNs = 0;
        m_lastTickNs = 0;
        m_clock.start();
        m_lastCpuNs = threadCpuNs();
        m_ticker.start();
    }
    void stop() { m_ticker.stop(); }

    // Ends the stretch since the last tick here, as a tick would.
    void noteNow()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longestNs = std::max(m_longestNs, now - m_lastTickNs);
        m_lastTickNs = now;
        const qint64 cpu = threadCpuNs();
        m_mostCpuNs = std::max(m_mostCpuNs, cpu - m_lastCpuNs);
        m_lastCpuNs = cpu;
    }

    [[nodiscard]] qint64 elapsedNs() const { return m_clock.nsecsElapsed(); }
    // The longest gap ended so far.
    [[nodiscard]] double busyMs() const { return std::max(0.0, m_longestNs / 1e6 - 1.0); }
    // The same, with the stretch since the last tick counted as one.
    [[nodiscard]] double busyMsUntilNow() const
    {
        return std::max(
            0.0, std::max(m_longestNs, m_clock.nsecsElapsed() - m_lastTickNs) / 1e6 - 1.0);
    }
    // The most CPU time the thread used in one gap ended so far.
    [[nodiscard]] double mostCpuMs() const { return m_mostCpuNs / 1e6; }

private:
    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_lastTickNs = 0;
    qint64 m_longestNs = 0;
    qint64 m_lastCpuNs = 0;
    qint64 m_mostCpuNs = 0;
};

} // namespace BenchMainThread
