#pragma once

#include "PasteboardRead.h"
#include "PasteboardSnapshot.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <memory>

// The flavours a capture may read, each from the formats that carry it.
enum class PasteboardFlavour {
    string, // NSPasteboardTypeString
    rtf, // NSPasteboardTypeRTF
    html, // NSPasteboardTypeHTML
    urls, // "text/uri-list", else "x-special/gnome-copied-files"
    image, // the first image type offered, in imageReadOrder()
};

// One change read step by step, so that whoever reads it can decide from the
// type list (and the small values of the markers) before anything large is
// transferred, and can stop at any step. What has been read so far is a
// PasteboardSnapshot of the change: the type list, and each flavour once it
// has been loaded (a flavour not loaded reads as absent).
//
// Used on one thread (the one that created it); the steps run away from it
// when the pasteboard is the system's, and right away when it is not.
class PasteboardReading
{
public:
    using Status = PasteboardRead::Status;

    PasteboardReading(std::unique_ptr<PasteboardRead> read, qint64 changeCount);
    ~PasteboardReading();

    // The type list, with the password-manager hint's value read when it is
    // offered. False when the read has ended (status() says why).
    [[nodiscard]] QCoro::Task<bool> loadTypes();
    // Reads the flavours among `flavours` that the owner offers and that are
    // not loaded yet. Call after loadTypes(). False when the read has ended.
    [[nodiscard]] QCoro::Task<bool> load(QList<PasteboardFlavour> flavours);

    // Whether the owner offers a format for the flavour (after loadTypes()).
    [[nodiscard]] bool isOffered(PasteboardFlavour flavour) const;
    [[nodiscard]] PasteboardSnapshot snapshot() const { return PasteboardSnapshot(m_data); }
    [[nodiscard]] qint64 changeCount() const { return m_data.changeCount; }
    [[nodiscard]] Status status() const { return m_status; }
    // Ends the read at once; a step waiting answers false.
    void cancel();

private:
    [[nodiscard]] QStringList formatsFor(PasteboardFlavour flavour) const;

    std::unique_ptr<PasteboardRead> m_read;
    QStringList m_formats;
    PasteboardSnapshot::Data m_data;
    QList<PasteboardFlavour> m_loaded;
    Status m_status = Status::complete;
};
