#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The folding behind the history search: case-insensitive,
// diacritic-insensitive and independent of the user's locale.
//
// - Case: Unicode case folding, with the full folding of the sharp s
//   ("ß" and "ẞ" fold to "ss", so "Straße" and "STRASSE" meet) and of the
//   Latin ligatures ("ﬁ" folds to "fi").
// - Diacritics: the text is canonically decomposed, its non-spacing marks
//   are dropped, and the rest is composed again. Composing again keeps Hangul
//   syllables whole, so a Korean query matches syllable by syllable and
//   never jamo by jamo ("한" does not match inside "하나").
// - The Japanese voicing marks (dakuten U+3099, handakuten U+309A) are not
//   diacritics here: "が" and "か" are different sounds and stay different,
//   while the composed and the decomposed spelling of "が" match each other.
// - Emoji pass through; variation selectors are dropped, so "❤" and "❤️"
//   match each other. Skin-tone modifiers and joiners are kept.
// - Width and compatibility forms are not folded.
//
// The store keeps every entry's folded text (computed with this function
// when the entry is saved), so changing the folding means refilling that
// column.
[[nodiscard]] QString foldedForSearch(QStringView text);

// foldedForSearch(text) as UTF-8, made without the UTF-16 copy for ASCII
// text.
[[nodiscard]] QByteArray foldedForSearchUtf8(QStringView text);

// The store keeps an entry's folded text up to this many UTF-8 bytes (cut
// on a character boundary): a search finds a word past it by folding the
// entry's stored text again, piece by piece (FoldingStream). Ordinary copies
// are far shorter and are kept whole.
inline constexpr qsizetype kStoredFoldedTextBytes = 64 * 1024;

// Whether a folded text of `bytes` bytes may have been cut to
// kStoredFoldedTextBytes (a cut on a character boundary ends within the
// last three bytes before it).
[[nodiscard]] inline bool mayBeCutFoldedText(qsizetype bytes)
{
    return bytes > kStoredFoldedTextBytes - 4;
}

// The length of the longest start of valid UTF-8 text that has at most
// `limit` bytes and ends on a character boundary.
[[nodiscard]] qsizetype utf8PrefixLength(QByteArrayView utf8, qsizetype limit);

// Folds a text that arrives in pieces (a long text read from the store a
// piece at a time) into exactly the UTF-8 bytes foldedForSearchUtf8 makes of
// the whole, handing them on as they are made. What it has is folded up to
// the last character that folding cannot join to the one before it (an
// ASCII character, a Hangul syllable, a character that composes with
// nothing before it and folds to itself); the rest waits for more.
class FoldingStream
{
public:
    // Adds text; what can be folded now is appended to `out`.
    void add(QStringView text, QByteArray &out);
    // The same for a piece of UTF-8 text that ends on a character boundary.
    void addUtf8(QByteArrayView utf8, QByteArray &out);
    // Folds what is left; appended to `out`.
    void finish(QByteArray &out);

private:
    QString m_pending;
};

// Whether `c` separates search words: any character with the Unicode
// White_Space property (spaces, tabs, line breaks, U+3000 included).
[[nodiscard]] bool isSearchWhitespace(char32_t c);

// The stored fields of an entry that a search reads besides its source
// application's name, as the store keeps them (fileURLs in its stored form),
// so that they can be taken from a record without making its object.
struct SearchableFields
{
    std::optional<QString> textContent;
    std::optional<QString> linkURL;
    std::optional<QString> linkTitle;
    std::optional<QString> linkDescription;
    std::optional<QString> filePath;
    std::optional<QByteArray> fileURLs;
};

// All the text of an entry that a search looks at: its content, link fields,
// file path, the source application's name (when given), then each file's
// path and last path component; the present ones joined with one space.
[[nodiscard]] QString searchableText(
    const SearchableFields &fields, const std::optional<QString> &appName);
// The same without the application's name (kept once per application).
[[nodiscard]] QString searchableOwnText(const SearchableFields &fields);
// The parts searchableText joins (without the application's name), in order:
// present values, also empty ones.
[[nodiscard]] QStringList searchableOwnParts(const SearchableFields &fields);
// foldedForSearchUtf8(searchableOwnText(fields)) cut to
// kStoredFoldedTextBytes, made without folding more of a long text than
// that start; empty for no text.
[[nodiscard]] QByteArray foldedSearchTextStart(const SearchableFields &fields);
// About the length of searchableOwnText, without building it: enough to
// tell a long text from a short one.
[[nodiscard]] qsizetype approximateSearchableLength(const SearchableFields &fields);
