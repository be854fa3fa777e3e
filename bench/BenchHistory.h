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
#include <QList>
#include <QString>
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
        auto *app = new SourceAppInfoEntity(bundlePrefix + QString::number(i), QStringLiteral("Application %1").arg(i),
            icon ? icon() : std::nullopt, QDateTime::currentDateTime());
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

} // namespace BenchHistory
