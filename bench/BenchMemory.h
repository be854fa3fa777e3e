// Memory figures read from /proc, shared by the benchmarks that report them.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace BenchMemory {

// The number of kilobytes on the line of `file` (a /proc status-like file)
// that starts with `key`, or -1 where there is none.
inline qint64 kilobytesIn(const QString &file, const char *key)
{
    QFile status(file);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// This process's figure `key` ("VmRSS:", "VmHWM:", ...).
inline qint64 statusKilobytes(const char *key)
{
    return kilobytesIn(QStringLiteral("/proc/self/status"), key);
}

// Starts this process's peak resident size (VmHWM) again from its current size.
inline void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace BenchMemory
