#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// One read of one clipboard change in raw clipboard formats (MIME names),
// answered asynchronously: the owner's formats first, then the bytes of the
// formats asked for. A pasteboard hands one out per change
// (Pasteboard::beginRead()); PasteboardReading turns it into a snapshot.
//
// Once a read has ended (anything but complete) every later step answers
// with the same status. Results arrive as finished futures, which the
// caller awaits on its own thread. The futures are never cancelled: a
// cancelled read answers with Status::cancelled.
class PasteboardRead
{
public:
    enum class Status {
        complete,
        // A newer change, or the owner went away.
        ownerChanged,
        // The owner made no progress for too long.
        stalled,
        // The change was still incomplete when its time was up.
        timedOut,
        cancelled,
        // The clipboard could not be reached.
        failed,
        // The owner sent, or announced, more bytes of a format than its
        // limit (clipboardFormatByteLimit()).
        tooLarge,
    };

    struct Formats
    {
        Status status = Status::complete;
        // The owner's formats in its order; empty when there is no owner.
        QStringList formats;
    };

    struct Data
    {
        Status status = Status::complete;
        // The bytes of each format the owner handed over; a refused or
        // unoffered format is missing.
        QHash<QString, QByteArray> data;
    };

    virtual ~PasteboardRead();

    [[nodiscard]] virtual QFuture<Formats> formats() = 0;
    [[nodiscard]] virtual QFuture<Data> data(const QStringList &formats) = 0;
    // Ends the read at once: what is pending answers cancelled.
    virtual void cancel() = 0;

    // The bytes of one format, awaited on the calling thread; nothing when
    // the read ends early or the owner does not offer or hand it over.
    [[nodiscard]] std::optional<QByteArray> waitForFormat(const QString &mimeType);
};
