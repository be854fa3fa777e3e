#include "HtmlDocument.h"

#include <gumbo.h>

#include <QByteArray>
#include <QStringList>

namespace {

// The parser's tree building is fast on ordinary pages but super-linear in
// the nesting depth and in the number of attributes of one tag: a hostile
// page of a few hundred kilobytes of "<div>" keeps a core busy for minutes,
// 8 MiB for days. Such a page is cut before the first tag that goes past
// these limits; real pages stay far below them, and their metadata sits in
// the head, long before any cut.
constexpr int kMaxNestingDepth = 512;
constexpr int kMaxAttributesPerTag = 128;

const GumboOptions &parserOptions()
{
    static const GumboOptions options = [] {
        GumboOptions o = kGumboDefaultOptions;
        // Parse errors are of no use here; recording them costs memory on
        // broken pages.
        o.max_errors = 0;
        return o;
    }();
    return options;
}

bool isAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool inList(QByteArrayView name, std::initializer_list<const char *> list)
{
    for (const char *entry : list) {
        if (name.compare(QByteArrayView(entry), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Elements that never hold children, and elements whose end tag the parser
// supplies itself when the next sibling starts: neither makes the tree deeper.
bool addsNoDepth(QByteArrayView name)
{
    return inList(name,
        { "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param",
            "source", "track", "wbr", "keygen", "p", "li", "dt", "dd", "option", "optgroup", "tr",
            "td", "th", "thead", "tbody", "tfoot", "colgroup", "caption", "rb", "rt", "rp", "rtc",
            "html", "head", "body" });
}

// Elements whose content is text up to their own end tag.
bool holdsRawText(QByteArrayView name)
{
    return inList(name,
        { "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes",
            "noscript" });
}

qsizetype indexOfCaseInsensitive(QByteArrayView haystack, QByteArrayView needle, qsizetype from)
{
    const qsizetype last = haystack.size() - needle.size();
    for (qsizetype i = from; i <= last; ++i) {
        if (haystack.sliced(i, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// The length of the leading part of `html` that stays within the nesting
// and attribute limits. A rough, linear scan of the markup: it follows tags,
// comments and raw-text elements well enough to count depth and attributes,
// and errs towards cutting late rather than early.
qsizetype boundedPrefixLength(QByteArrayView html)
{
    const qsizetype size = html.size();
    int depth = 0;
    qsizetype i = 0;
    while (i < size) {
        const qsizetype open = html.indexOf('<', i);
        if (open < 0 || open + 1 >= size)
            return size;
        const char next = html[open + 1];
        if (next == '!' || next == '?') {
            const bool comment = html.sliced(open).startsWith("<!--");
            const qsizetype end = comment ? html.indexOf("-->", open + 4) : html.indexOf('>', open);
            if (end < 0)
                return size;
            i = end + 1;
            continue;
        }
        const bool endTag = next == '/';
        const qsizetype nameStart = open + (endTag ? 2 : 1);
        if (nameStart >= size || !isAsciiAlpha(html[nameStart])) {
            i = open + 1;
            continue;
        }
        qsizetype p = nameStart;
        while (p < size && !isAsciiSpace(html[p]) && html[p] != '/' && html[p] != '>')
            ++p;
        const QByteArrayView name = html.sliced(nameStart, p - nameStart);

        // The rest of the tag: attributes, possibly quoted values holding '>'.
        int attributes = 0;
        bool selfClosing = false;
        bool inName = false;
        while (p < size && html[p] != '>') {
            const char c = html[p];
            if (c == '=') {
                inName = false;
                ++p;
                while (p < size && isAsciiSpace(html[p]))
                    ++p;
                if (p < size && (html[p] == '"' || html[p] == '\'')) {
                    const qsizetype close = html.indexOf(html[p], p + 1);
                    if (close < 0)
                        return size;
                    p = close + 1;
                } else {
                    while (p < size && !isAsciiSpace(html[p]) && html[p] != '>')
                        ++p;
                }
                continue;
            }
            if (isAsciiSpace(c) || c == '/') {
                inName = false;
                selfClosing = c == '/';
            } else {
                selfClosing = false;
                if (!inName) {
                    inName = true;
                    ++attributes;
                }
            }
            ++p;
        }
        if (p >= size)
            return size;

        if (attributes > kMaxAttributesPerTag)
            return open;
        if (endTag) {
            if (!addsNoDepth(name) && depth > 0)
                --depth;
        } else if (!selfClosing && !addsNoDepth(name)) {
            if (++depth > kMaxNestingDepth)
                return open;
        }
        i = p + 1;

        if (!endTag && !selfClosing && holdsRawText(name)) {
            const QByteArray closing = "</" + name.toByteArray();
            const qsizetype end = indexOfCaseInsensitive(html, closing, i);
            if (end < 0)
                return size;
            i = end; // the end tag itself is counted on the next turn
        }
    }
    return size;
}

QString elementTagName(const GumboNode *node)
{
    const GumboElement &element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return QString::fromUtf8(gumbo_normalized_tagname(element.tag)).toLower();
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return QString::fromUtf8(piece.data, qsizetype(piece.length)).toLower();
}

bool isElement(const GumboNode *node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const GumboVector *childrenOf(const GumboNode *node)
{
    if (node->type == GUMBO_NODE_DOCUMENT)
        return &node->v.document.children;
    if (isElement(node))
        return &node->v.element.children;
    return nullptr;
}

const GumboAttribute *findAttribute(const GumboNode *node, QStringView name)
{
    const GumboVector &attributes = node->v.element.attributes;
    for (unsigned int i = 0; i < attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(attributes.data[i]);
        if (QString::fromUtf8(attribute->name).compare(name, Qt::CaseInsensitive) == 0)
            return attribute;
    }
    return nullptr;
}

} // namespace

class HtmlDocumentData
{
public:
    explicit HtmlDocumentData(QByteArray source)
        : m_source(std::move(source))
    {
    }
    ~HtmlDocumentData()
    {
        if (m_output)
            gumbo_destroy_output(&parserOptions(), m_output);
    }
    HtmlDocumentData(const HtmlDocumentData &) = delete;
    HtmlDocumentData &operator=(const HtmlDocumentData &) = delete;

    // The parser keeps pointers into the text it parsed; the text lives here
    // as long as the tree.
    QByteArray m_source;
    GumboOutput *m_output = nullptr;
};

// ---- HtmlSelector ----

std::optional<HtmlSelector> HtmlSelector::parse(QStringView text)
{
    const QStringView s = text.trimmed();
    const auto isNameChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
    };
    HtmlSelector selector;
    qsizetype i = 0;
    if (i < s.size() && s[i] == QLatin1Char('*')) {
        ++i;
    } else {
        while (i < s.size() && isNameChar(s[i]))
            ++i;
        selector.m_tag = s.first(i).toString().toLower();
    }
    const auto skipSpaces = [&] {
        while (i < s.size() && s[i].isSpace())
            ++i;
    };
    while (i < s.size()) {
        if (s[i] != QLatin1Char('['))
            return std::nullopt; // combinators, classes, ids, pseudo-classes
        ++i;
        skipSpaces();
        const qsizetype nameStart = i;
        while (i < s.size() && (isNameChar(s[i]) || s[i] == QLatin1Char(':')))
            ++i;
        AttributeCondition condition;
        condition.name = s.sliced(nameStart, i - nameStart).toString().toLower();
        if (condition.name.isEmpty())
            return std::nullopt;
        skipSpaces();
        if (i < s.size() && s[i] == QLatin1Char('=')) {
            ++i;
            skipSpaces();
            if (i >= s.size())
                return std::nullopt;
            QStringView value;
            if (s[i] == QLatin1Char('"') || s[i] == QLatin1Char('\'')) {
                const qsizetype close = s.indexOf(s[i], i + 1);
                if (close < 0)
                    return std::nullopt;
                value = s.sliced(i + 1, close - i - 1);
                i = close + 1;
                skipSpaces();
            } else {
                const qsizetype close = s.indexOf(QLatin1Char(']'), i);
                if (close < 0)
                    return std::nullopt;
                value = s.sliced(i, close - i);
                if (value.contains(QLatin1Char('"')) || value.contains(QLatin1Char('\'')))
                    return std::nullopt;
                i = close;
            }
            value = value.trimmed();
            if (value.isEmpty())
                return std::nullopt;
            condition.value = value.toString();
        }
        if (i >= s.size() || s[i] != QLatin1Char(']'))
            return std::nullopt;
        ++i;
        selector.m_conditions.append(condition);
    }
    if (selector.m_tag.isEmpty() && selector.m_conditions.isEmpty()
        && !s.startsWith(QLatin1Char('*')))
        return std::nullopt;
    return selector;
}

bool HtmlSelector::matches(const GumboInternalNode *node) const
{
    if (!node || !isElement(node))
        return false;
    if (!m_tag.isEmpty() && elementTagName(node) != m_tag)
        return false;
    for (const AttributeCondition &condition : m_conditions) {
        const GumboAttribute *attribute = findAttribute(node, condition.name);
        if (!attribute)
            return false;
        if (condition.value
            && QString::fromUtf8(attribute->value)
                    .trimmed()
                    .compare(*condition.value, Qt::CaseInsensitive)
                != 0)
            return false;
    }
    return true;
}

// ---- HtmlElement ----

QString HtmlElement::attribute(QStringView name) const
{
    const GumboAttribute *attribute = findAttribute(m_node, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

QString HtmlElement::normalizedText() const
{
    QString text;
    // Depth-first without recursion: a document may nest deeply.
    QList<const GumboNode *> pending { m_node };
    while (!pending.isEmpty()) {
        const GumboNode *node = pending.takeLast();
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_CDATA:
        case GUMBO_NODE_WHITESPACE:
            text += QString::fromUtf8(node->v.text.text);
            break;
        default:
            if (const GumboVector *children = childrenOf(node)) {
                for (unsigned int i = children->length; i > 0; --i)
                    pending.append(static_cast<const GumboNode *>(children->data[i - 1]));
            }
            break;
        }
    }
    return text.simplified();
}

// ---- HtmlDocument ----

HtmlDocument::HtmlDocument(std::unique_ptr<HtmlDocumentData> data)
    : m_data(std::move(data))
{
}
HtmlDocument::HtmlDocument(HtmlDocument &&) noexcept = default;
HtmlDocument &HtmlDocument::operator=(HtmlDocument &&) noexcept = default;
HtmlDocument::~HtmlDocument() = default;

std::optional<HtmlDocument> HtmlDocument::parse(QByteArrayView utf8)
{
    QByteArrayView text = utf8;
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    text = text.first(boundedPrefixLength(text));

    auto data = std::make_unique<HtmlDocumentData>(text.toByteArray());
    data->m_output = gumbo_parse_with_options(
        &parserOptions(), data->m_source.constData(), size_t(data->m_source.size()));
    if (!data->m_output || !data->m_output->document)
        return std::nullopt;
    return HtmlDocument(std::move(data));
}

std::optional<HtmlElement> HtmlDocument::selectFirst(QStringView selectorText) const
{
    const std::optional<HtmlSelector> selector = HtmlSelector::parse(selectorText);
    if (!selector)
        return std::nullopt;
    QList<const GumboNode *> pending { m_data->m_output->document };
    while (!pending.isEmpty()) {
        const GumboNode *node = pending.takeLast();
        if (selector->matches(node))
            return HtmlElement(node);
        if (const GumboVector *children = childrenOf(node)) {
            for (unsigned int i = children->length; i > 0; --i)
                pending.append(static_cast<const GumboNode *>(children->data[i - 1]));
        }
    }
    return std::nullopt;
}
