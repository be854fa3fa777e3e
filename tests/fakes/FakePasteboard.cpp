/*
 * Keeps raw formats and a change count; new contents, from whichever setter, go through
 * setFormats(), which moves the count on. With deferral on, the steps of a read wait in m_pending
 * until answerReads() or a cancel takes them out; otherwise the base class does the reading. Both
 * formats() and formatData() pass through read(), which counts the look and can make the owner
 * vanish.
 */
#include "FakePasteboard.h"

#include <QSet>

// One step of a deferred read, waiting for answerReads().
struct FakePasteboard::PendingStep
{
    // Serves as an identity only: compared and counted, never dereferenced.
    const void *read = nullptr;
    qint64 changeCount = 0;
    bool formats = false;
    QStringList wanted;
    std::shared_ptr<bool> cancelled;
    QPromise<PasteboardRead::Formats> formatsPromise;
    QPromise<PasteboardRead::Data> dataPromise;

    // Finishes the promise, so a step is to be answered once. The contents are looked up now, not
    // when the step was made, and only for a complete answer.
    void answer(PasteboardRead::Status status, FakePasteboard &pasteboard)
    {
        if (formats) {
            PasteboardRead::Formats result;
            result.status = status;
            if (status == PasteboardRead::Status::complete)
                result.formats = pasteboard.formats();
            formatsPromise.start();
            formatsPromise.addResult(result);
            formatsPromise.finish();
        } else {
            PasteboardRead::Data result;
            result.status = status;
            for (const QString &format : wanted) {
                if (status != PasteboardRead::Status::complete)
                    break;
                // A format that is not there is left out of the result; the status stays complete.
                if (const auto bytes = pasteboard.formatData(format))
                    result.data.insert(format, *bytes);
            }
            dataPromise.start();
            dataPromise.addResult(result);
            dataPromise.finish();
        }
    }
};

class FakePasteboard::DeferredRead : public PasteboardRead
{
public:
    explicit DeferredRead(FakePasteboard &pasteboard)
        : m_pasteboard(pasteboard)
        , m_changeCount(pasteboard.changeCount())
    {
    }
    // Ends the waiting steps, so that none stays in m_pending with the address of a read that is
    // gone.
    ~DeferredRead() override { cancel(); }

    QFuture<Formats> formats() override
    {
        auto step = makeStep();
        step->formats = true;
        return step->formatsPromise.future();
    }

    QFuture<Data> data(const QStringList &formats) override
    {
        auto step = makeStep();
        step->wanted = formats;
        return step->dataPromise.future();
    }

    void cancel() override
    {
        *m_cancelled = true;
        auto &pending = m_pasteboard.m_pending;
        for (qsizetype i = 0; i < pending.size();) {
            if (pending[i]->read == this) {
                // Taking the step out moves the next one to index i, which is why i advances only
                // in the other branch.
                const auto step = pending.takeAt(i);
                step->answer(Status::cancelled, m_pasteboard);
            } else {
                ++i;
            }
        }
    }

private:
    std::shared_ptr<PendingStep> makeStep()
    {
        auto step = std::make_shared<PendingStep>();
        step->read = this;
        step->changeCount = m_changeCount;
        step->cancelled = m_cancelled;
        if (*m_cancelled) {
            step->answer(Status::cancelled, m_pasteboard);
        } else {
            m_pasteboard.m_pending.append(step);
            // Comes after the append, so that the peak includes this read.
            m_pasteboard.noteReadsInFlight();
        }
        return step;
    }

    FakePasteboard &m_pasteboard;
    const qint64 m_changeCount;
    std::shared_ptr<bool> m_cancelled = std::make_shared<bool>(false);
};

std::unique_ptr<PasteboardRead> FakePasteboard::beginRead()
{
    if (!m_deferReads)
        return Pasteboard::beginRead();
    return std::make_unique<DeferredRead>(*this);
}

int FakePasteboard::answerReads()
{
    // The list is emptied first: a step asked for while these are being answered waits for the
    // next call and does not disturb the loop.
    const QList<std::shared_ptr<PendingStep>> pending = std::exchange(m_pending, {});
    for (const auto &step : pending) {
        // A read begun at count 4 answers ownerChanged once the count is 5. If the owner vanishes
        // while one step is answered, the later steps of this loop see that too.
        const auto status = step->changeCount == m_changeCount
            ? PasteboardRead::Status::complete
            : PasteboardRead::Status::ownerChanged;
        step->answer(status, *this);
    }
    return int(pending.size());
}

int FakePasteboard::readsInFlight() const
{
    // Two waiting steps of the same read count as one.
    QSet<const void *> reads;
    for (const auto &step : m_pending)
        reads.insert(step->read);
    return int(reads.size());
}

void FakePasteboard::noteReadsInFlight()
{
    m_mostReadsInFlight = std::max(m_mostReadsInFlight, readsInFlight());
}

void FakePasteboard::write(const PasteboardContents &contents)
{
    m_writes.append(contents);
    setContents(contents);
}

void FakePasteboard::setFormats(QList<Format> formats)
{
    m_formats = std::move(formats);
    ++m_changeCount;
}

void FakePasteboard::setContents(const PasteboardContents &contents)
{
    setFormats(pasteboardFormatsForContents(contents));
}

void FakePasteboard::clearByOwner()
{
    setFormats({});
}

bool FakePasteboard::read()
{
    ++m_formatReads;
    // After vanishAfterReads(2), two reads succeed (2 to 1, 1 to 0) and the third empties the
    // pasteboard. Going back to -1 makes the owner quit, and the count move, only once.
    if (m_readsBeforeVanish == 0) {
        m_readsBeforeVanish = -1;
        clearByOwner();
    } else if (m_readsBeforeVanish > 0) {
        --m_readsBeforeVanish;
    }
    return !m_formats.isEmpty();
}

QStringList FakePasteboard::formats()
{
    QStringList names;
    if (!read())
        return names;
    for (const Format &format : m_formats)
        names.append(format.first);
    return names;
}

std::optional<QByteArray> FakePasteboard::formatData(const QString &mimeType)
{
    if (!read())
        return std::nullopt;
    for (const Format &format : m_formats) {
        if (format.first == mimeType) {
            // Noted only when the format was found; a request for a missing one shows in
            // formatReads() alone.
            m_dataReads.append(mimeType);
            return format.second;
        }
    }
    return std::nullopt;
}
