#pragma once

#include <QByteArrayView>

// The HTML parser's tree building costs time in proportion to the depth of
// its stack of open elements for every tag, and in the square of one
// element's attribute count: a hostile page of a few hundred kilobytes keeps
// a core busy for minutes. A page is therefore cut before the first point
// where the parser's tree could grow past these limits; real pages stay far
// below them, and their metadata sits in the head, long before any cut.
namespace HtmlNestingCut {

// Elements nested inside one another, the html element counted as the first.
inline constexpr int kMaxNestingDepth = 512;
// Distinct attributes of one element (the html and body elements gather
// those of every html and body tag).
inline constexpr int kMaxAttributesPerElement = 128;

// The length of the leading part of `html` (UTF-8, no byte order mark) in
// which the parser builds no element deeper than kMaxNestingDepth and none
// with more than kMaxAttributesPerElement attributes, and in which its walks
// over the open elements stay within a fixed total. Reads the markup the way
// the parser tokenizes it and follows the parser's open elements closely
// enough never to count less than the parser builds: where it cannot tell
// (frames, templates), it cuts.
[[nodiscard]] qsizetype boundedPrefixLength(QByteArrayView html);

} // namespace HtmlNestingCut
