// Pieces the benchmarks share to build their histories: the source
// applications, texts made from a position and a seed, the save that must
// not fail, and the clipboard contents and clock the capture benches use.
// Each bench keeps its own mix of entries: the figures depend on it.
#pragma once

#include "PasteboardSnapshot.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContext.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <functional>
#include <optional>

namespace BenchHistory {

// `count` applications named `<bundlePrefix><n>` / "Application <n>", each
// with the icon `icon` gives (asked once per application, in order), all
// inserted into `context`.
inline QList<SourceAppInfoEntity *> insertSourceApps(ModelContext &context, int count,
    const QString &bundlePrefix = QStringLiteral("org.example.app"),
    const std::function<std::optional<QByteArray>()> &icon = {})
{
    QList<SourceAppInfoEntity *> apps;
    for (int i = 0; i < count; ++i) {
        auto *app = new SourceAppInfoEntity(bundlePrefix + QString::number(i),
            QStringLiteral("Application %1").arg(i), icon ? icon() : std::nullopt,
            QDateTime::currentDateTime());
        context.insert(app);
        apps.append(app);
    }
    return apps;
}

// Saves `context`; a history the bench cannot store ends the run.
inline void saveOrStop(ModelContext &context)
{
    if (auto error = context.save())
        qFatal("%s", qPrintable(error->description()));
}

// Hangul syllables, a space every twelfth character; `seed` shifts them so
// texts of the same length differ.
inline QString koreanText(int length, int seed)
{
    QString text(length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i)
        text[i] = (i % 12 == 11) ? QChar(' ') : QChar(0xAC00 + (i * 7 + seed) % 11172);
    return text;
}

inline PasteboardSnapshot textSnapshot(const QString &text)
{
    PasteboardSnapshot::Data data;
    data.types = { NSPasteboardTypeString };
    data.string = text;
    return PasteboardSnapshot(std::move(data));
}

inline qint64 threadCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The longest stretch between two turns of the calling thread's event loop,
// in wall time and in the thread's CPU time, from its construction to
// finish(); a timer of interval 0 marks each turn.
class LoopTurnWatch
{
public:
    LoopTurnWatch()
        : m_lastCpu(threadCpuNanoseconds())
    {
        m_ticker.setInterval(0);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { tick(); });
        m_ticker.start();
        m_clock.start();
    }

    // Ends the watch; the stretch that runs now counts too.
    void finish()
    {
        tick();
        m_ticker.stop();
    }

    [[nodiscard]] double longestMs() const { return double(m_longest) / 1e6; }
    [[nodiscard]] double longestCpuMs() const { return double(m_longestCpu) / 1e6; }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed(), cpu = threadCpuNanoseconds();
        m_longest = std::max(m_longest, now - m_last);
        m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }

    QElapsedTimer m_clock;
    QTimer m_ticker;
    qint64 m_last = 0, m_longest = 0, m_lastCpu = 0, m_longestCpu = 0;
};

} // namespace BenchHistory
