/*
 * Turns address text found in entries and pages into usable addresses, keeping no state between
 * calls. Parsing is strict first; only a text that fails is percent-encoded and tried once more.
 * Image values are sorted by their prefix into absolute, scheme-relative and page-relative, and
 * each kind goes through one of these two-step parsers before it is written out as text.
 */
#include "LinkURLs.h"

namespace {

// Characters left as they are when a text is encoded for a second parse: the
// ones allowed in a URL query (letters, digits and these). '%', '#', spaces,
// brackets and everything outside ASCII are encoded.
constexpr char kQueryAllowedPunctuation[] = "!$&'()*+,-./:;=?@_~";

std::optional<QUrl> parsedStrictly(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QString encodedForQuery(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, kQueryAllowedPunctuation));
}

// A text with its own scheme overrides the base; otherwise "img/x.png" against the path
// "/docs/page" gives "/docs/img/x.png".
std::optional<QUrl> resolvedAgainst(const QString &text, const QUrl &base)
{
    const std::optional<QUrl> relative = parsedStrictly(text);
    if (!relative)
        return std::nullopt;
    const QUrl absolute = base.resolved(*relative);
    if (!absolute.isValid() || absolute.isEmpty())
        return std::nullopt;
    return absolute;
}

} // namespace

QUrl upgradedToHTTPS(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) != 0)
        return url;
    // Only the scheme changes: an explicit port 8080 stays 8080.
    QUrl upgraded = url;
    upgraded.setScheme(QStringLiteral("https"));
    return upgraded.isValid() ? upgraded : url;
}

std::optional<QUrl> lenientURL(const QString &text)
{
    if (auto url = parsedStrictly(text))
        return url;
    // Encoding must stay the second try, because it also encodes '%': an escape "%20" already in
    // the text becomes "%2520".
    return parsedStrictly(encodedForQuery(text));
}

std::optional<QUrl> lenientRelativeURL(const QString &text, const QUrl &base)
{
    if (auto url = resolvedAgainst(text, base))
        return url;
    return resolvedAgainst(encodedForQuery(text), base);
}

std::optional<QString> resolveImageURL(const QString &value, const QUrl &pageURL)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    std::optional<QUrl> url;
    if (trimmed.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
        || trimmed.startsWith(QLatin1String("https://"), Qt::CaseInsensitive)) {
        url = lenientURL(trimmed);
    } else if (trimmed.startsWith(QLatin1String("//"))) {
        // Needs no page address: with an empty scheme "//host/x" becomes https, while an http page
        // gives http.
        const QString scheme
            = pageURL.scheme().isEmpty() ? QStringLiteral("https") : pageURL.scheme();
        url = lenientURL(scheme + QLatin1Char(':') + trimmed);
    } else {
        // A relative address resolves against the page itself, without the
        // page's query and fragment.
        if (!pageURL.isValid() || pageURL.isEmpty())
            return std::nullopt;
        // With the query left on, a value such as "#x" would inherit it when resolved.
        const QUrl base = pageURL.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (!base.isValid())
            return std::nullopt;
        url = lenientRelativeURL(trimmed, base);
    }
    if (!url)
        return std::nullopt;
    return absoluteText(*url);
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QString absoluteText(const QUrl &url)
{
    // Characters outside ASCII come out encoded, so the text is pure ASCII.
    return url.toString(QUrl::FullyEncoded);
}
