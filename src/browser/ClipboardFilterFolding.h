#pragma once

#include <QString>
#include <QStringView>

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
[[nodiscard]] QString foldedForSearch(QStringView text);

// Whether `c` separates search words: any character with the Unicode
// White_Space property (spaces, tabs, line breaks, U+3000 included).
[[nodiscard]] bool isSearchWhitespace(char32_t c);
