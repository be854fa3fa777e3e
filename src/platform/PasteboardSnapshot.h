#pragma once

#include "PasteboardTypes.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

// The contents of the pasteboard as they were at one moment: the flavours a
// capture reads (string, RTF, HTML, addresses, image data), the type list and
// the change count read before them. It never changes after it is made, so
// whatever is handed one keeps seeing the change that was classified, even
// when the pasteboard changes again before it is read.
//
// A snapshot made by a step-by-step read (PasteboardReading) holds the type
// list and the flavours that were loaded; a flavour that was not loaded
// reads as absent, as if it had not been offered.
//
// Copies share one body (copying is one reference count). A snapshot may be
// copied to and read on any thread; `image()` decodes there.
class PasteboardSnapshot
{
public:
    struct Data
    {
        qint64 changeCount = 0;
        // Type names (PasteboardTypes.h), in the order the owner offered them.
        QStringList types;
        std::optional<QString> string;
        // The bytes of the captured flavours, by type name: NSPasteboardTypeRTF,
        // NSPasteboardTypeHTML, NSPasteboardTypePNG, and the first other image
        // type when there is no PNG.
        QHash<QString, QByteArray> data;
        QList<QUrl> urls;
    };

    // An empty pasteboard at change count 0.
    PasteboardSnapshot();
    explicit PasteboardSnapshot(Data data);

    // The same contents with another string (the text as prepared for
    // storing, say); everything else is shared.
    [[nodiscard]] PasteboardSnapshot withString(std::optional<QString> string) const;
    // The string, for a holder that goes on without the snapshot: taken
    // out of it when no other copy of the snapshot exists (this copy then
    // reads as holding none), so that a long text can be changed without
    // being copied; else a shared copy, the snapshot left as it is.
    [[nodiscard]] std::optional<QString> takeString();

    // The pasteboard's change count when the snapshot was taken.
    [[nodiscard]] qint64 changeCount() const { return d->changeCount; }
    [[nodiscard]] QStringList types() const { return d->types; }
    // No types: the pasteboard was empty, or its owner went away while it was read.
    [[nodiscard]] bool isEmpty() const { return d->types.isEmpty(); }

    // The string for a type: for NSPasteboardTypeString the "text/plain"
    // bytes as UTF-8 (present, possibly empty, whenever the owner offered
    // them); for another type its captured bytes as UTF-8.
    [[nodiscard]] std::optional<QString> string(const QString &type = NSPasteboardTypeString) const;
    // The captured bytes of a type, unchanged; absent when the owner did not
    // offer it (or the snapshot does not capture that type).
    [[nodiscard]] std::optional<QByteArray> data(const QString &type) const;
    // The addresses read for the URL class ("text/uri-list", else
    // "x-special/gnome-copied-files"), in pasteboard order; empty when none.
    [[nodiscard]] QList<QUrl> urls() const { return d->urls; }
    // The owner's PNG bytes, unchanged, when it offered "image/png".
    [[nodiscard]] std::optional<QByteArray> pngData() const { return data(NSPasteboardTypePNG); }
    // Whether image data was captured (PNG, else the first other image type).
    [[nodiscard]] bool hasImageData() const;
    // The captured image decoded (null when there is none or it does not
    // decode). Decoding is done on every call, on the caller's thread.
    [[nodiscard]] QImage image() const;

private:
    // Never changed while another copy shares it.
    std::shared_ptr<Data> d;
};
