#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// Address helpers for link entries and their pages.

// An http address (the scheme in any case) turned into https; every other
// address (https, other schemes, no scheme) unchanged. Applied to every page
// and preview image address before it is fetched.
[[nodiscard]] QUrl upgradedToHTTPS(const QUrl &url);

// The text parsed as an address; when that fails, the text percent-encoded
// with the characters allowed in a URL query and parsed again. Absent when
// neither parses.
[[nodiscard]] std::optional<QUrl> lenientURL(const QString &text);

// The text parsed as an address relative to `base` and made absolute, with
// the same percent-encoding retry as lenientURL.
[[nodiscard]] std::optional<QUrl> lenientRelativeURL(const QString &text, const QUrl &base);

// The absolute text of an image address found on the page at `pageURL`:
// absolute http(s) addresses as they stand, scheme-relative ones ("//host/x")
// with the page's scheme, anything else relative to the page address without
// its query and fragment. Absent when the value is blank or cannot be made an
// address.
[[nodiscard]] std::optional<QString> resolveImageURL(const QString &value, const QUrl &pageURL);

// The text trimmed of white space and line breaks at both ends; absent when
// nothing is left (or when there was no text).
[[nodiscard]] std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text);

// The text form of an address as it is stored in an entry.
[[nodiscard]] QString absoluteText(const QUrl &url);
