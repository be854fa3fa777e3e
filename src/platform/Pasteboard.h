#pragma once

#include "PasteboardContents.h"
#include "PasteboardRead.h"
#include "PasteboardReading.h"
#include "PasteboardSnapshot.h"
#include "PasteboardTypes.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// The general pasteboard in the application's terms: a change count, a list
// of types, strings and data by type, address objects, an image, and writing
// one set of flavours at once. The system one is the X11 CLIPBOARD selection
// (SystemPasteboard); tests use FakePasteboard.
//
// Two ways to read. read() reads one change step by step without ever
// waiting on the owner: the system pasteboard does the transfers on a
// reader thread of its own, so a slow or hung owner cannot hold the caller
// up. This is how the monitor reads. The synchronous reads (types(),
// string(), ..., snapshot()) wait for their answers: each goes to the
// current owner every time it is called, so two of them may see two
// different changes (a snapshot() sees one change whole).
//
// Main thread only.
class Pasteboard
{
public:
    virtual ~Pasteboard();

    // The application's pasteboard, created on first use (after the
    // QGuiApplication) and kept until the application object goes: on a
    // Wayland session whose compositor offers a data control, a
    // WaylandPasteboard; otherwise a SystemPasteboard over the X11
    // CLIPBOARD selection.
    static Pasteboard &general();

    // Raised by one for every change of the contents, by any client. It never
    // goes down. The application's own write() raises it exactly once, before
    // write() returns, so the count read right after a write is the write's.
    [[nodiscard]] virtual qint64 changeCount() const = 0;

    // Clears the pasteboard and puts `contents` on it, all flavours in one
    // change. Empty contents leave the pasteboard cleared.
    virtual void write(const PasteboardContents &contents) = 0;

    // Type names of the current contents in the owner's order, without
    // repeats (PasteboardTypes.h). An "x-kde-passwordManagerHint" of "secret"
    // is listed as PasteboardTypeConcealed.
    [[nodiscard]] QStringList types();
    // The string for a type: for NSPasteboardTypeString the bytes of
    // "text/plain" (else "text/plain;charset=utf-8") as UTF-8, never an
    // address list standing in for text. Absent when the format is not offered.
    [[nodiscard]] std::optional<QString> string(const QString &type = NSPasteboardTypeString);
    // The bytes of the first format of `type` the owner offers.
    [[nodiscard]] std::optional<QByteArray> data(const QString &type);
    // Address objects: "text/uri-list", else "x-special/gnome-copied-files".
    [[nodiscard]] QList<QUrl> urls();
    // The image of the first image type offered (PNG first); null when none decodes.
    [[nodiscard]] QImage image();

    // A step-by-step read of the change the count stands at now.
    [[nodiscard]] std::unique_ptr<PasteboardReading> read();

    // The current contents read once, with the change count read before them.
    // When the owner goes away while it is read, the snapshot is empty (the
    // departure is a change of its own, seen by the count).
    [[nodiscard]] PasteboardSnapshot snapshot();

    // Called each time the platform announces that another client changed
    // the contents, right after changeCount() has moved, so a watcher can
    // look at once instead of waiting for its next poll. Not called for our
    // own write(). Where the platform announces nothing it is never called.
    // One handler at a time; an empty one stops the calls.
    void setChangeAnnouncedHandler(std::function<void()> handler);

protected:
    // For implementations: calls the handler, if any.
    void announceChange();

    // One read of the current contents in raw formats. By default it is
    // answered at once from formats() and formatData().
    [[nodiscard]] virtual std::unique_ptr<PasteboardRead> beginRead();

    // The raw clipboard of the moment: the owner's formats (MIME names, in its
    // order; empty when there is no owner) and the bytes of one format
    // (absent when it is not offered or the owner is gone).
    [[nodiscard]] virtual QStringList formats() = 0;
    [[nodiscard]] virtual std::optional<QByteArray> formatData(const QString &mimeType) = 0;

private:
    QStringList typesOfFormats(const QStringList &formats);
    std::optional<QByteArray> dataForType(const QStringList &formats, const QString &type);
    std::optional<QString> stringForType(const QStringList &formats, const QString &type);
    QList<QUrl> urlsForFormats(const QStringList &formats);

    std::function<void()> m_changeAnnounced;
};
