#pragma once

#include "HtmlDocument.h"

#include <QByteArrayView>
#include <QString>
#include <QUrl>
#include <optional>

// Reads a link page's title, description and preview image from its HTML.
// Keeps no state; every operation is a plain computation that may run on any
// thread (the page fetch runs it on a worker thread).
class HTMLMetadataParser
{
public:
    // What a page's HTML says about itself, as found by the extract*
    // operations.
    struct Result
    {
        std::optional<QString> title;
        std::optional<QString> description;
        std::optional<QString> imageURL; // absolute text, as resolveImageURL gives it
    };

    // Parses `utf8` (valid UTF-8) as an HTML document with no base address
    // and extracts all three. Absent when the text cannot be parsed.
    [[nodiscard]] std::optional<Result> parse(QByteArrayView utf8, const QUrl &pageURL) const;

    // og:title, then twitter:title, then the title element's text; the first
    // that is not blank, trimmed.
    [[nodiscard]] std::optional<QString> extractTitle(const HtmlDocument &document) const;
    // og:description, then twitter:description, then the description meta
    // tag; the first that is not blank, trimmed.
    [[nodiscard]] std::optional<QString> extractDescription(const HtmlDocument &document) const;
    // og:image, then twitter:image, then the apple-touch-icon link, each
    // resolved against `pageURL`; the first that resolves.
    [[nodiscard]] std::optional<QString> extractImageURL(
        const HtmlDocument &document, const QUrl &pageURL) const;
};
