#include "LinkDisplay.h"

#include "ItemDisplay.h"

#include <QQmlEngine>
#include <QTextBoundaryFinder>

namespace LinkDisplay {

QString displayURL(const QString &url)
{
    QString shown = url;
    shown.remove(QStringLiteral("https://"), Qt::CaseSensitive);
    shown.remove(QStringLiteral("http://"), Qt::CaseSensitive);
    return shown;
}

namespace {

// The first `limit` user-perceived characters of `text`, or the whole text
// when it has no more. Only a bounded prefix is scanned: a character takes at
// most a few dozen code units in any text worth showing, and the boundary
// finder would otherwise analyse the whole of a huge text.
std::optional<QString> cutToCharacters(const QString &text, int limit)
{
    if (text.size() <= limit)
        return std::nullopt;
    const qsizetype window = qMin<qsizetype>(text.size(), qsizetype(limit) * 32);
    const QString prefix = text.left(window);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, prefix);
    qsizetype end = 0;
    for (int i = 0; i < limit; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        // The end of a cut prefix is no real boundary of the text.
        if (next == prefix.size() && window < text.size())
            break;
        end = next;
    }
    if (end >= text.size())
        return std::nullopt;
    return text.left(end);
}

} // namespace

std::optional<QString> webText(const std::optional<QString> &text, int lines)
{
    if (!text)
        return std::nullopt;
    lines = qMax(1, lines);
    const int limit = lines * charactersPerLine;
    QString shown = cutToCharacters(*text, limit).value_or(*text);
    const bool cut = shown.size() < text->size();
    for (QChar &c : shown) {
        const bool lineBreak
            = c == QLatin1Char('\n') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
        if (lineBreak && lines > 1)
            continue;
        if (c.category() == QChar::Other_Control || lineBreak)
            c = QLatin1Char(' ');
    }
    if (cut)
        shown += QChar(0x2026);
    return shown;
}

std::optional<QUrl> previewImageURL(const std::optional<QString> &text)
{
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

} // namespace LinkDisplay

using ItemDisplay::optionalString;

LinkDisplayQml::LinkDisplayQml(QObject *parent)
    : QObject(parent)
{
}

LinkDisplayQml *LinkDisplayQml::create(QQmlEngine *, QJSEngine *)
{
    return new LinkDisplayQml;
}

QString LinkDisplayQml::displayURL(const QVariant &url) const
{
    return LinkDisplay::displayURL(optionalString(url).value_or(QString()));
}

QVariant LinkDisplayQml::webText(const QVariant &text, int lines) const
{
    const auto shown = LinkDisplay::webText(optionalString(text), lines);
    return shown ? QVariant(*shown) : QVariant();
}

QVariant LinkDisplayQml::previewImageURL(const QVariant &text) const
{
    const auto url = LinkDisplay::previewImageURL(optionalString(text));
    return url ? QVariant(*url) : QVariant();
}
