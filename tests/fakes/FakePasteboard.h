#pragma once

#include "Pasteboard.h"

#include <QByteArray>
#include <QList>
#include <QPromise>
#include <QString>
#include <memory>
#include <utility>

// An in-memory pasteboard with scripted owners. Contents are raw clipboard
// formats, so the real type mapping, hint and address parsing run on them.
//
// Step-by-step reads (read()) are answered at once by default. With
// deferReads(true) each step waits until answerReads(), as the system
// pasteboard's reader thread would; a cancelled read answers at once.
class FakePasteboard : public Pasteboard
{
public:
    using Format = std::pair<QString, QByteArray>;

    [[nodiscard]] qint64 changeCount() const override
    {
        ++m_changeCountReads;
        return m_changeCount;
    }
    // Recorded, then laid out as the system pasteboard would; one change.
    void write(const PasteboardContents &contents) override;

    // Another client takes the pasteboard with these formats (MIME names, in
    // its order): one change.
    void setFormats(QList<Format> formats);
    // Another client offers these flavours: one change.
    void setContents(const PasteboardContents &contents);
    // The owner quits and leaves the pasteboard empty: one change.
    void clearByOwner();
    // The platform announces a change, as the system pasteboard does right
    // after counting another client's change. The setters above never do: a
    // test decides when (and whether) a change is announced.
    void announce() { announceChange(); }
    // Sets the count as it stands; contents stay.
    void setChangeCount(qint64 count) { m_changeCount = count; }
    // The owner quits after `reads` more format reads (the count moves on
    // then); every read after that finds nothing. A negative value never quits.
    void vanishAfterReads(int reads) { m_readsBeforeVanish = reads; }

    // Deferred reads: steps wait for answerReads(), which answers every
    // waiting step from the contents as they are then (a read whose change
    // has been replaced answers ownerChanged).
    void deferReads(bool defer) { m_deferReads = defer; }
    // Answers the waiting steps; the number answered.
    int answerReads();
    // Reads begun and not yet ended (one waiting step or more).
    [[nodiscard]] int readsInFlight() const;
    [[nodiscard]] int mostReadsInFlight() const { return m_mostReadsInFlight; }
    // The formats whose bytes were read, in order.
    [[nodiscard]] QStringList dataReads() const { return m_dataReads; }

    [[nodiscard]] const QList<PasteboardContents> &writes() const { return m_writes; }
    [[nodiscard]] QList<Format> currentFormats() const { return m_formats; }
    [[nodiscard]] int formatReads() const { return m_formatReads; }
    // How often changeCount() was asked (each look of a watcher begins so).
    [[nodiscard]] int changeCountReads() const { return m_changeCountReads; }

protected:
    [[nodiscard]] std::unique_ptr<PasteboardRead> beginRead() override;
    [[nodiscard]] QStringList formats() override;
    [[nodiscard]] std::optional<QByteArray> formatData(const QString &mimeType) override;

private:
    class DeferredRead;
    friend class DeferredRead;
    struct PendingStep;

    // Counts one read; false when the owner is gone by now.
    bool read();
    void noteReadsInFlight();

    bool m_deferReads = false;
    QList<std::shared_ptr<PendingStep>> m_pending;
    int m_mostReadsInFlight = 0;
    QStringList m_dataReads;

    qint64 m_changeCount = 0;
    QList<Format> m_formats;
    QList<PasteboardContents> m_writes;
    int m_formatReads = 0;
    mutable int m_changeCountReads = 0;
    int m_readsBeforeVanish = -1;
};
