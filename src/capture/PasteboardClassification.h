#pragma once

#include "ClipboardItemEntity.h"
#include "PasteboardSnapshot.h"

#include <QString>
#include <QStringList>

// What a clipboard change is, decided from one snapshot of it. Nothing here
// changes the pasteboard, keeps anything or fails: an empty or unreadable
// pasteboard is text and not sensitive.

// The types that make a change an image, in the order they are looked for.
[[nodiscard]] const QStringList &imagePasteboardTypes();

// The markers by which other applications flag concealed or transient
// content, in the order they are looked for.
[[nodiscard]] const QStringList &sensitivePasteboardTypes();

// Whether `types` holds a type whose name is exactly `type`.
[[nodiscard]] bool pasteboardTypesContain(const QString &type, const QStringList &types);

// The entry type of the contents, by the first rule that holds: addresses
// whose first one is a local file (file), one of imagePasteboardTypes()
// (image), a string that is an http or https address (link), any string
// (text). With none of them, text.
[[nodiscard]] ClipboardItemEntity::ItemType detectItemType(const PasteboardSnapshot &pasteboard);

// Whether the contents carry a concealed or transient marker.
[[nodiscard]] bool isSensitivePasteboard(const PasteboardSnapshot &pasteboard);

// Whether a copied string, exactly as copied, is an address whose scheme is
// "http" or "https" in those letters ("HTTPS://x" is text).
[[nodiscard]] bool isWebLinkString(const QString &string);
