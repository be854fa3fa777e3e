/*
 * Turns a page's UTF-8 HTML into a title, a description and an image address by trying fixed lists
 * of selectors on one parsed tree. parse() builds the tree once and hands it to the three extract
 * operations. Title and description go through firstNonBlank(); the image has its own loop, as its
 * value must also resolve. A value that is not found leaves only its own field absent, while a
 * failed parse makes the whole result absent.
 */
#include "HTMLMetadataParser.h"

#include "LinkURLs.h"

namespace {

struct Candidate
{
    const char *selector;
    const char *attribute; // nullptr: the element's text
};

// No matching element gives an absent value, but an element without the attribute gives a present,
// null string, so callers must test for emptiness too.
std::optional<QString> read(const HtmlDocument &document, const Candidate &candidate)
{
    const std::optional<HtmlElement> element
        = document.selectFirst(QString::fromLatin1(candidate.selector));
    if (!element)
        return std::nullopt;
    if (!candidate.attribute)
        return element->normalizedText();
    return element->attribute(QString::fromLatin1(candidate.attribute));
}

// Array order is the precedence: a blank og:title is passed over and twitter:title is tried next.
// N is deduced, so a list can grow without a count to update.
template <std::size_t N>
std::optional<QString> firstNonBlank(const HtmlDocument &document, const Candidate (&candidates)[N])
{
    for (const Candidate &candidate : candidates) {
        if (std::optional<QString> value = nonEmptyTrimmed(read(document, candidate)))
            return value;
    }
    return std::nullopt;
}

} // namespace

std::optional<HTMLMetadataParser::Result> HTMLMetadataParser::parse(
    QByteArrayView utf8, const QUrl &pageURL) const
{
    const std::optional<HtmlDocument> document = HtmlDocument::parse(utf8);
    if (!document)
        return std::nullopt;
    return Result { extractTitle(*document), extractDescription(*document),
        extractImageURL(*document, pageURL) };
}

std::optional<QString> HTMLMetadataParser::extractTitle(const HtmlDocument &document) const
{
    static const Candidate candidates[] = {
        { "meta[property=og:title]", "content" },
        { "meta[name=twitter:title]", "content" },
        { "title", nullptr },
    };
    return firstNonBlank(document, candidates);
}

std::optional<QString> HTMLMetadataParser::extractDescription(const HtmlDocument &document) const
{
    static const Candidate candidates[] = {
        { "meta[property=og:description]", "content" },
        { "meta[name=twitter:description]", "content" },
        { "meta[name=description]", "content" },
    };
    return firstNonBlank(document, candidates);
}

std::optional<QString> HTMLMetadataParser::extractImageURL(
    const HtmlDocument &document, const QUrl &pageURL) const
{
    static const Candidate candidates[] = {
        { "meta[property=og:image]", "content" },
        { "meta[name=twitter:image]", "content" },
        { "link[rel=apple-touch-icon]", "href" },
    };
    // An address that does not resolve is skipped as well, so a bad og:image still leaves
    // twitter:image and the touch icon to be tried.
    for (const Candidate &candidate : candidates) {
        const std::optional<QString> value = read(document, candidate);
        if (!value || value->isEmpty())
            continue;
        if (std::optional<QString> resolved = resolveImageURL(*value, pageURL))
            return resolved;
    }
    return std::nullopt;
}
