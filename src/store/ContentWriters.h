#pragma once

#include "PasteboardSnapshot.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <optional>

class ClipboardItemEntity;
class ClipboardService;

// The writers fill a freshly built entry from one clipboard snapshot and say
// whether it is worth storing. They only set fields of the entry they are
// given: they never insert, save or delete, and report nothing else. Main
// thread; the image writer hands its heavy work to the service's ingest gate.

// A string (possibly empty) or rich data (RTF, else HTML). The rich form is
// labelled by the flavour actually stored, never by what was merely announced.
bool writeTextContent(ClipboardItemEntity &item, const PasteboardSnapshot &pasteboard);
// A non-empty string that parses as an http or https address (any case).
bool writeLinkContent(ClipboardItemEntity &item, const PasteboardSnapshot &pasteboard);
// Local files only; a non-empty path (one file: its path, with size and date;
// several: their common parent folder) and the list of all addresses.
bool writeFileContent(ClipboardItemEntity &item, const PasteboardSnapshot &pasteboard);
// A full-size image file that could not be written: its bytes and why.
struct UnwrittenImageFile
{
    QByteArray bytes;
    QString reason;
};
// Thumbnail and full-size file made on the gate. True when a thumbnail or a
// full-size file resulted; false (and nothing written) for a picture that
// cannot be read or is refused for its size. `item` must outlive the task.
// When the full-size file could not be written, the entry is given the path
// it is to have all the same, and `unwritten` the file's bytes (to be
// written before the entry is stored); without `unwritten` the entry keeps
// no path.
QCoro::Task<bool> writeImageContent(ClipboardItemEntity &item, PasteboardSnapshot pasteboard,
    ClipboardService &service, std::optional<UnwrittenImageFile> *unwritten = nullptr);

[[nodiscard]] bool imageIngestSucceeded(
    const std::optional<QByteArray> &thumbnail, const std::optional<QString> &storedPath);

struct FileAttributes
{
    std::optional<qint64> size; // regular files only
    std::optional<QDateTime> modifiedAt;
};
// Size and modification date of the item at a local address, not following
// a symbolic link (the link's own); no size for a folder or a link to one;
// (none, none) when it is gone or cannot be read.
[[nodiscard]] FileAttributes readFileAttributes(const QUrl &url);

// `text` without white space and line breaks at either end (Unicode
// separators, U+0009 to U+000D and U+0085); inner characters are kept.
[[nodiscard]] QString trimmedWhitespaceAndNewlines(const QString &text);
// The same, in place: a text nobody else shares is not copied.
void trimWhitespaceAndNewlines(QString &text);
