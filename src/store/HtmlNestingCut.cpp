/*
 * Measures how much of an HTML page can go to the parser before nesting, attributes or walks over
 * open elements grow past fixed limits. One pass over the bytes splits the page into tags and text
 * runs, and each is replayed on a light model of the parser's state: a stack of open elements, and
 * a list of formatting elements that may be reopened later. No tree is built, and void and raw
 * text elements never reach the stack. Passing a limit throws Cut from wherever the walk is, and
 * the answer is then the offset where the current token began. Where the model can't follow the
 * parser exactly, it counts too much or cuts.
 */
#include "HtmlNestingCut.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace HtmlNestingCut {

namespace {

// Every tag and text run costs the parser a walk over (part of) its open
// elements; past this many steps in all, the rest of the page is cut. An
// ordinary page of 8 MiB takes a few million.
constexpr qint64 kMaxStackWork = 64 * 1024 * 1024;

// One name may be in several of these groups, so the values are bits to be combined. For example
// "h1" is Special, ClosesParagraph, Heading and Breakout, which makes 2 + 8 + 32 + 64 = 106.
enum TagFlag : std::uint32_t {
    Void = 1u << 0, // never holds children
    Special = 1u << 1, // stops the search of a stray end tag
    FormattingTag = 1u << 2, // kept in the list of formatting elements
    ClosesParagraph = 1u << 3, // a start tag that first closes an open p
    ScopeBoundary = 1u << 4, // ends the search for an element "in scope"
    Heading = 1u << 5,
    Breakout = 1u << 6, // leaves svg and math content
    TableStructure = 1u << 7, // caption, col, colgroup, tbody, td, tfoot, th, thead, tr
    RcData = 1u << 8, // its text runs to its own end tag, references decoded
    RawText = 1u << 9, // its text runs to its own end tag
    BlockEnd = 1u << 10, // an end tag that closes the element when it is in scope
    Marker = 1u << 11, // starts a new run of formatting elements
};

// Expects the name in lower case, as readTag() delivers it, and answers 0 for a name in none of
// the lists. The table is built once, at the first call, and its keys are views of string
// literals, so they stay valid for the life of the process.
std::uint32_t htmlTagFlags(std::string_view name)
{
    static const std::unordered_map<std::string_view, std::uint32_t> table = [] {
        std::unordered_map<std::string_view, std::uint32_t> t;
        // The flag is OR-ed in, so the order of the lists doesn't matter and a name repeated in a
        // later list keeps its earlier bits.
        const auto add = [&t](std::initializer_list<std::string_view> names, std::uint32_t flag) {
            for (std::string_view n : names)
                t[n] |= flag;
        };
        add({ "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image",
                "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr" },
            Void);
        // Generous on purpose: a tag taken for special here that the parser
        // does not treat so only makes this count more.
        add({ "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound",
                "blockquote", "body", "br", "button", "caption", "center", "col", "colgroup", "dd",
                "details", "dialog", "dir", "div", "dl", "dt", "embed", "fieldset", "figcaption",
                "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
                "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "isindex",
                "keygen", "li", "link", "listing", "main", "marquee", "menu", "menuitem", "meta",
                "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext",
                "pre", "search", "section", "select", "source", "style", "summary", "table",
                "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr",
                "track", "ul", "wbr", "xmp", "image" },
            Special);
        add({ "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong",
                "tt", "u" },
            FormattingTag);
        add({ "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir",
                "div", "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup",
                "main", "menu", "nav", "ol", "p", "search", "section", "summary", "ul", "h1", "h2",
                "h3", "h4", "h5", "h6", "pre", "listing", "form", "plaintext", "hr", "xmp", "li",
                "dd", "dt" },
            ClosesParagraph);
        add({ "applet", "caption", "html", "table", "td", "th", "marquee", "object", "template" },
            ScopeBoundary);
        add({ "h1", "h2", "h3", "h4", "h5", "h6" }, Heading);
        add({ "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt",
                "em", "embed", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li",
                "listing", "menu", "meta", "nobr", "ol", "p", "pre", "ruby", "s", "small", "span",
                "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var" },
            Breakout);
        add({ "caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr" },
            TableStructure);
        add({ "title", "textarea" }, RcData);
        add({ "style", "xmp", "iframe", "noembed", "noframes" }, RawText);
        add({ "address", "article", "aside", "blockquote", "button", "center", "details", "dialog",
                "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer", "header",
                "hgroup", "listing", "main", "menu", "nav", "ol", "pre", "search", "section",
                "summary", "ul" },
            BlockEnd);
        add({ "applet", "marquee", "object" }, Marker);
        return t;
    }();
    const auto found = table.find(name);
    return found == table.end() ? 0 : found->second;
}

// Fixed ASCII comparisons rather than the C library's, so the result depends neither on the locale
// nor on whether char is signed.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Changes ASCII letters alone; the bytes of multi-byte UTF-8 characters pass through unaltered.
char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

enum class Namespace : std::uint8_t { Html, Svg, MathMl };

// One entry of the modelled stack. The id is handed out by push() and stays the same while the
// index may shift, so a formatting entry can still ask about its element after others were
// removed.
struct OpenElement
{
    std::string name;
    // What an end tag in svg or math content must be called to close it:
    // the parser reads it from the start tag's text, and finds none when an
    // ignored "</>" came right before.
    std::string endTagName;
    Namespace ns;
    std::uint32_t flags; // TagFlag of an HTML element; 0 for svg and math
    std::uint32_t id;
};

// An entry outlives the element it was made for: when a block closes around it, the entry stays
// and reconstructFormatting() opens the element anew under a new id.
struct FormattingEntry
{
    std::string name; // empty for a marker
    std::string attributes; // sorted "name=value" lines, for telling identical tags apart
    std::uint32_t id;
    bool marker;
};

// The attribute values are views into the page, so a Tag must not outlive it. A trailing slash
// counts in svg and math content and on the svg and math tags themselves; on other HTML tags it
// changes nothing.
struct Tag
{
    bool end = false;
    bool selfClosing = false;
    std::string name;
    std::vector<std::pair<std::string, std::string_view>> attributes; // names lowered
};

// Set by a start tag to tell scan() how to read what follows it. Markup is the normal state, to
// which scan() returns after each start tag.
enum class TextMode { Markup, RcData, RawText, ScriptData, PlainText };

enum class Mode { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup, Select };

// Thrown inside the walk when the rest of the page must go: where it was
// reached and what the parser makes of the page does not matter any more.
struct Cut
{
};

// Good for one run(): the stack, the work count and the attribute totals start empty and are not
// reset. It holds a view, so the page must stay alive meanwhile.
class Cutter
{
public:
    explicit Cutter(QByteArrayView html)
        : m_html(html.data(), std::size_t(html.size()))
    {
    }

    qsizetype run()
    {
        try {
            scan();
        } catch (const Cut &) {
            // The token that broke a limit is left out whole. If a tag starting at offset 500
            // opens one level too many, the answer is 500 and the kept part ends just before its
            // '<'.
            return qsizetype(m_tokenStart);
        }
        return qsizetype(m_html.size());
    }

private:
    // ---- the tokenizer ----

    void scan()
    {
        // Each round takes the text before the next '<', if there is some, and then the construct
        // that '<' opens. A position of npos from a helper means that construct runs to the end of
        // the page, so there is nothing more to count.
        const std::size_t size = m_html.size();
        std::size_t i = 0;
        while (i < size) {
            // Set before text() runs, because text() can itself throw while reopening formatting
            // elements. Once the text is dealt with, the mark moves to the '<', so a cut caused by
            // the tag keeps the text.
            m_tokenStart = i;
            const std::size_t lt = m_html.find('<', i);
            if (lt != i)
                m_endTagNameLost = false; // text comes first
            if (lt == std::string_view::npos) {
                text();
                return;
            }
            if (lt > i) {
                text();
                m_tokenStart = lt;
            }
            if (lt + 1 >= size)
                return; // a lone '<' at the end is text
            const char next = m_html[lt + 1];
            if (next == '!') {
                i = afterMarkupDeclaration(lt);
            } else if (next == '?') {
                i = afterBogusComment(lt + 1);
            } else if (next == '/') {
                if (lt + 2 >= size)
                    return;
                const char first = m_html[lt + 2];
                if (isAlpha(first)) {
                    Tag tag;
                    tag.end = true;
                    i = readTag(lt + 2, tag);
                    if (i == std::string_view::npos)
                        return; // a tag cut by the end of the page is dropped
                    endTag(tag);
                    m_endTagNameLost = false;
                    continue;
                } else if (first == '>') {
                    // "</>" produces no token, so the mark left for the next end tag has to
                    // outlast this round; the continue skips the reset at the loop's end. In
                    // "<svg></></svg>" the "</svg>" therefore finds its name lost, while a space
                    // between the two would clear the mark.
                    i = lt + 3;
                    m_endTagNameLost = true;
                    continue;
                } else {
                    i = afterBogusComment(lt + 2);
                }
            } else if (isAlpha(next)) {
                Tag tag;
                i = readTag(lt + 1, tag);
                if (i == std::string_view::npos)
                    return;
                // Must be reset before startTag(), which may choose another mode. The content of a
                // raw text element is then skipped in one go, so a '<' in a script or title isn't
                // taken for a tag.
                m_textMode = TextMode::Markup;
                startTag(tag);
                if (m_textMode == TextMode::PlainText)
                    return; // the rest is text
                if (m_textMode != TextMode::Markup)
                    i = afterRawText(i, tag.name);
                m_textMode = TextMode::Markup;
            } else {
                // A '<' before anything else, as in "a < b", is plain text. Reading goes on just
                // behind it, so each such character counts as a text run of its own.
                text();
                i = lt + 1;
            }
            if (i == std::string_view::npos)
                return;
            m_endTagNameLost = false;
        }
    }

    // Past a comment, doctype, bogus comment or CDATA section starting at the
    // '<' at `lt`; npos when it runs to the end of the page.
    std::size_t afterMarkupDeclaration(std::size_t lt)
    {
        const std::string_view rest = m_html.substr(lt);
        if (rest.starts_with("<!--"))
            return afterComment(lt + 4);
        if (rest.size() >= 9 && equalsLower(rest.substr(2, 7), "doctype"))
            return afterBogusComment(lt + 2); // a doctype ends at the first '>'
        // CDATA exists only while the current element is svg or math. For "<![CDATA[a>b]]>" the
        // section ends after "]]>" there, but in HTML content it is a bogus comment that ends
        // after "a>", leaving "b]]>" as text.
        if (rest.starts_with("<![CDATA[") && !m_stack.empty()
            && m_stack.back().ns != Namespace::Html) {
            // The opening "<![CDATA[" is nine characters long. An empty section has its "]]>"
            // exactly there and yields no text; an unclosed one still counts as text.
            const std::size_t end = m_html.find("]]>", lt + 9);
            if (end != lt + 9)
                foreignText();
            return end == std::string_view::npos ? end : end + 3;
        }
        return afterBogusComment(lt + 2);
    }

    std::size_t afterBogusComment(std::size_t from)
    {
        const std::size_t end = m_html.find('>', from);
        return end == std::string_view::npos ? end : end + 1;
    }

    // `from` is just past "<!--". "<!-->" and "<!--->" are whole comments;
    // otherwise the comment ends at "-->" or "--!>".
    std::size_t afterComment(std::size_t from)
    {
        const std::size_t size = m_html.size();
        if (from < size && m_html[from] == '>')
            return from + 1;
        if (from + 1 < size && m_html[from] == '-' && m_html[from + 1] == '>')
            return from + 2;
        std::size_t p = from;
        while (true) {
            const std::size_t dashes = m_html.find("--", p);
            if (dashes == std::string_view::npos)
                return dashes;
            // Skips the whole run of dashes, since a comment may end in more than two: "a---->"
            // ends at its '>'. If neither '>' nor "!>" follows, the search resumes behind the run,
            // so no dash is looked at twice.
            std::size_t q = dashes + 2;
            while (q < size && m_html[q] == '-')
                ++q;
            if (q >= size)
                return std::string_view::npos;
            if (m_html[q] == '>')
                return q + 1;
            if (m_html[q] == '!' && q + 1 < size && m_html[q + 1] == '>')
                return q + 2;
            p = q;
        }
    }

    // The second argument must already be in lower case, because only the first is folded.
    static bool equalsLower(std::string_view text, std::string_view lowerName)
    {
        if (text.size() != lowerName.size())
            return false;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (lower(text[k]) != lowerName[k])
                return false;
        }
        return true;
    }

    // Reads a tag whose name starts at `from`, as the parser's tokenizer
    // does; returns the position past its '>', or npos when the page ends
    // first.
    std::size_t readTag(std::size_t from, Tag &tag)
    {
        // A state machine over the tag's characters. A '>' inside a quoted value does not end the
        // tag, which is why a plain search for '>' would not do. Some states change without moving
        // on, so that the next state sees the same character.
        const std::size_t size = m_html.size();
        std::size_t p = from;
        while (p < size && !isSpace(m_html[p]) && m_html[p] != '/' && m_html[p] != '>')
            tag.name += lower(m_html[p++]);
        enum class State { BeforeName, Name, AfterName, BeforeValue, AfterQuoted, SelfClosing };
        State state = State::BeforeName;
        std::string *name = nullptr;
        const auto newAttribute = [&](char first) {
            // The parser's cost grows while it reads the tag, even one the
            // end of the page then drops.
            if (int(tag.attributes.size()) >= kMaxAttributesPerElement)
                throw Cut();
            // Growing the vector can move the strings in it, so the pointer to the current name is
            // taken afresh after each addition. Repeated names count as separate attributes here.
            tag.attributes.emplace_back(std::string(1, lower(first)), std::string_view());
            name = &tag.attributes.back().first;
        };
        while (p < size) {
            const char c = m_html[p];
            switch (state) {
            case State::BeforeName:
                if (isSpace(c)) {
                    ++p;
                } else if (c == '/') {
                    state = State::SelfClosing;
                    ++p;
                } else if (c == '>') {
                    return p + 1;
                } else {
                    // '=' and quotes start a name here too.
                    newAttribute(c);
                    state = State::Name;
                    ++p;
                }
                break;
            case State::Name:
                if (isSpace(c)) {
                    state = State::AfterName;
                } else if (c == '/') {
                    state = State::SelfClosing;
                } else if (c == '=') {
                    state = State::BeforeValue;
                } else if (c == '>') {
                    return p + 1;
                } else {
                    *name += lower(c);
                }
                // All branches that stay in the tag share this step: the space, '/' or '=' that
                // ends a name is consumed along with the change of state.
                ++p;
                break;
            case State::AfterName:
                if (isSpace(c)) {
                    ++p;
                } else if (c == '/') {
                    state = State::SelfClosing;
                    ++p;
                } else if (c == '=') {
                    state = State::BeforeValue;
                    ++p;
                } else if (c == '>') {
                    return p + 1;
                } else {
                    newAttribute(c);
                    state = State::Name;
                    ++p;
                }
                break;
            case State::BeforeValue:
                if (isSpace(c)) {
                    ++p;
                } else if (c == '"' || c == '\'') {
                    // An opening quote without a partner swallows the rest of the page, and the
                    // tag is then dropped like one cut off by the page's end.
                    const std::size_t close = m_html.find(c, p + 1);
                    if (close == std::string_view::npos)
                        return close;
                    tag.attributes.back().second = m_html.substr(p + 1, close - p - 1);
                    p = close + 1;
                    state = State::AfterQuoted;
                } else if (c == '>') {
                    return p + 1;
                } else {
                    // An unquoted value runs on through '/'. In "<a href=x/>" the value is "x/"
                    // and the tag is not self-closing. The space or '>' that ends it is left for
                    // BeforeName.
                    const std::size_t start = p;
                    while (p < size && !isSpace(m_html[p]) && m_html[p] != '>')
                        ++p;
                    tag.attributes.back().second = m_html.substr(start, p - start);
                    state = State::BeforeName;
                }
                break;
            case State::AfterQuoted:
                if (isSpace(c)) {
                    state = State::BeforeName;
                    ++p;
                } else if (c == '/') {
                    state = State::SelfClosing;
                    ++p;
                } else if (c == '>') {
                    return p + 1;
                } else {
                    // The character is not consumed, so attributes may touch: in a="1"b="2" the b
                    // starts a second attribute.
                    state = State::BeforeName;
                }
                break;
            case State::SelfClosing:
                if (c == '>') {
                    tag.selfClosing = true;
                    return p + 1;
                }
                // A slash counts only directly before '>'. Otherwise it is ignored and the
                // character after it is read again as the possible start of an attribute.
                state = State::BeforeName;
                break;
            }
        }
        return std::string_view::npos;
    }

    // Past the end tag that closes the raw text of `name` started at `from`.
    std::size_t afterRawText(std::size_t from, const std::string &name)
    {
        // The end tag is read with readTag() because it may carry attributes, even with '>' in
        // their values. That can throw Cut too; the token start is then still that of the start
        // tag, so the whole element goes.
        if (m_textMode == TextMode::ScriptData)
            return afterScript(from);
        const std::size_t close = findEndTagOf(name, from);
        if (close == std::string_view::npos)
            return close;
        Tag ignored;
        return readTag(close + 2, ignored);
    }

    // The position of "</name" followed by white space, '/' or '>' at or
    // after `from`.
    std::size_t findEndTagOf(std::string_view name, std::size_t from) const
    {
        std::size_t p = from;
        while (true) {
            const std::size_t close = m_html.find("</", p);
            if (close == std::string_view::npos)
                return close;
            if (isEndTagOf(close + 2, name))
                return close;
            p = close + 2;
        }
    }

    bool isEndTagOf(std::size_t nameStart, std::string_view name) const
    {
        // A name that touches the end of the page is no match, as the character after it decides:
        // "</title>" and "</title " close a title, "</titles>" does not.
        const std::size_t after = nameStart + name.size();
        if (after >= m_html.size())
            return false;
        if (!equalsLower(m_html.substr(nameStart, name.size()), name))
            return false;
        const char c = m_html[after];
        return isSpace(c) || c == '/' || c == '>';
    }

    // Script text, with the escapes "<!--" opens: inside one, a nested
    // "<script>" means the next "</script>" does not end the element.
    std::size_t afterScript(std::size_t from)
    {
        // Follows three states. In "<!--<script></script></script>" the "<!--" leads to Escaped
        // and "<script" to DoubleEscaped; the first "</script" only goes back to Escaped, and the
        // second ends the element. A "-->" returns to Data from either escaped state.
        const std::size_t size = m_html.size();
        enum class State { Data, Escaped, DoubleEscaped } state = State::Data;
        std::size_t p = from;
        int dashes = 0; // '-' seen just before, in an escaped state
        while (p < size) {
            const char c = m_html[p];
            if (c == '-') {
                ++dashes;
                ++p;
                continue;
            }
            if (c == '>' && dashes >= 2 && state != State::Data) {
                state = State::Data;
                dashes = 0;
                ++p;
                continue;
            }
            dashes = 0;
            if (c != '<') {
                ++p;
                continue;
            }
            if (state == State::Data) {
                if (m_html.substr(p).starts_with("<!--")) {
                    state = State::Escaped;
                    p += 4;
                    // The two dashes of "<!--" already count towards a closing "-->", so "<!-->"
                    // opens the escape and ends it at once.
                    dashes = 2;
                    continue;
                }
                if (p + 1 < size && m_html[p + 1] == '/' && isEndTagOf(p + 2, "script")) {
                    Tag ignored;
                    return readTag(p + 2, ignored);
                }
                ++p;
                continue;
            }
            if (p + 1 < size && m_html[p + 1] == '/') {
                if (isEndTagOf(p + 2, "script")) {
                    if (state == State::Escaped) {
                        Tag ignored;
                        return readTag(p + 2, ignored);
                    }
                    state = State::Escaped;
                    // Steps over "</script", eight characters; the start tag case further down
                    // steps over the seven of "<script".
                    p += 8;
                    continue;
                }
                ++p;
                continue;
            }
            // Despite its name, isEndTagOf() just checks for a name and the character after it, so
            // it serves for a nested start tag as well when given the position behind '<'.
            if (state == State::Escaped && isEndTagOf(p + 1, "script")) {
                state = State::DoubleEscaped;
                p += 7;
                continue;
            }
            ++p;
        }
        return std::string_view::npos;
    }

    // ---- the open elements ----

    // The level of the current element: html and body (or head) below the
    // elements followed here. It stays below the limit, so that whatever
    // leaf the parser puts in the current element (an empty element, a void
    // one, one of raw text) is within it too.
    int depth() const { return 2 + int(m_stack.size()) + m_extraDepth; }
    // With nothing open, depth() is 2. The comparison is strict: a push that would bring the depth
    // to kMaxNestingDepth is refused, which leaves one level for a leaf.
    bool roomFor(int levels) const { return depth() + levels < kMaxNestingDepth; }

    void addWork(qint64 steps)
    {
        // Callers walk first and report their steps afterwards, so the total may pass the limit by
        // one walk before this stops the run.
        m_work += steps;
        if (m_work > kMaxStackWork)
            throw Cut();
    }

    void push(const std::string &name, Namespace ns)
    {
        // Checked before anything changes, and for implied and reopened elements as well, since
        // they all come through here.
        if (!roomFor(1))
            throw Cut();
        // m_onStack gets one entry per push and never shrinks, so its size is a fresh id and an id
        // is never used for two elements.
        const std::uint32_t id = std::uint32_t(m_onStack.size());
        m_onStack.push_back(true);
        const bool html = ns == Namespace::Html;
        // Svg and math elements get no flags, so an svg "title" is not mistaken for the HTML one.
        m_stack.push_back(OpenElement { name, !html && m_endTagNameLost ? std::string() : name, ns,
            html ? htmlTagFlags(name) : 0, id });
    }

    void popTo(std::size_t index) // pops the element at `index` and all above it
    {
        // Only the stack changes. Formatting entries of the popped elements stay in their list,
        // and the cleared m_onStack bits mark them as due for reopening.
        while (m_stack.size() > index) {
            m_onStack[m_stack.back().id] = false;
            m_stack.pop_back();
        }
    }

    // On an empty stack the index wraps to the largest std::size_t, and popTo() then pops nothing.
    void popCurrent() { popTo(m_stack.size() - 1); }

    bool currentIs(std::string_view name) const
    {
        return !m_stack.empty() && m_stack.back().ns == Namespace::Html
            && m_stack.back().name == name;
    }

    // The svg and math elements the parser counts as special and as scope
    // boundaries (annotation-xml is cut before it is reached).
    static bool isSpecialForeign(const OpenElement &e)
    {
        if (e.ns == Namespace::Svg)
            return e.name == "foreignobject" || e.name == "desc" || e.name == "title";
        return e.ns == Namespace::MathMl
            && (e.name == "mi" || e.name == "mo" || e.name == "mn" || e.name == "ms"
                || e.name == "mtext");
    }

    // Inside these elements HTML's rules apply again: text reopens formatting elements, and most
    // tags go to htmlStartTag(). Names are compared in lower case because readTag() folds them, so
    // "foreignObject" arrives as "foreignobject".
    static bool isIntegrationPoint(const OpenElement &e)
    {
        if (e.ns == Namespace::Svg)
            return e.name == "foreignobject" || e.name == "desc" || e.name == "title";
        if (e.ns == Namespace::MathMl)
            return e.name == "mi" || e.name == "mo" || e.name == "mn" || e.name == "ms"
                || e.name == "mtext";
        return false;
    }

    // Says which open elements end a search. A "</li>" must not reach past an inner ul to an outer
    // li, for instance, while a "</td>" looks past everything except an enclosing table or
    // template.
    enum class Scope { Default, ListItem, Button, Table, Select };

    bool isBoundary(const OpenElement &e, Scope scope) const
    {
        if (e.ns != Namespace::Html)
            return scope == Scope::Select || (scope != Scope::Table && isSpecialForeign(e));
        switch (scope) {
        case Scope::Default:
            return e.flags & ScopeBoundary;
        case Scope::ListItem:
            return (e.flags & ScopeBoundary) || e.name == "ol" || e.name == "ul";
        case Scope::Button:
            return (e.flags & ScopeBoundary) || e.name == "button";
        case Scope::Table:
            return e.name == "html" || e.name == "table" || e.name == "template";
        case Scope::Select:
            return e.name != "optgroup" && e.name != "option";
        }
        return true;
    }

    // The index of the topmost open HTML element `name` in `scope`, or -1.
    template <typename Match> long findInScopeWhere(Scope scope, Match match)
    {
        // The match is tried before the boundary test, so an element that is itself a boundary can
        // be found: a search for "table" in table scope hits the innermost table instead of
        // stopping at it. The steps are charged whether or not something is found.
        long steps = 0;
        for (long k = long(m_stack.size()) - 1; k >= 0; --k) {
            ++steps;
            const OpenElement &e = m_stack[std::size_t(k)];
            if (e.ns == Namespace::Html && match(e)) {
                addWork(steps);
                return k;
            }
            if (isBoundary(e, scope))
                break;
        }
        addWork(steps);
        return -1;
    }

    long findInScope(Scope scope, std::string_view name)
    {
        return findInScopeWhere(scope, [name](const OpenElement &e) { return e.name == name; });
    }

    // Pops the p with everything above it. A button shields the p outside it: in "<p><button><p>"
    // the second p opens inside the button and the first stays open.
    void closeParagraph()
    {
        const long p = findInScope(Scope::Button, "p");
        if (p >= 0)
            popTo(std::size_t(p));
    }

    bool inSelect() const
    {
        // Looks only through option and optgroup, the elements a select may have open above it.
        // For select, optgroup, option it answers true; the first other element gives false.
        for (auto e = m_stack.rbegin(); e != m_stack.rend(); ++e) {
            if (e->ns == Namespace::Html && e->name == "select")
                return true;
            if (e->ns != Namespace::Html || (e->name != "option" && e->name != "optgroup"))
                return false;
        }
        return false;
    }

    // The insertion mode the parser is in, read from its open elements.
    Mode mode()
    {
        // The topmost element that sets a mode decides. With table, tbody, tr, td and div open the
        // answer is Cell; a table opened inside that div makes it Table. Svg and math elements are
        // passed over, so a td in svg does not count.
        long steps = 0;
        Mode found = Mode::Body;
        for (auto e = m_stack.rbegin(); e != m_stack.rend(); ++e) {
            ++steps;
            if (e->ns != Namespace::Html)
                continue;
            const std::string &n = e->name;
            if (n == "td" || n == "th") {
                found = Mode::Cell;
            } else if (n == "tr") {
                found = Mode::Row;
            } else if (n == "tbody" || n == "thead" || n == "tfoot") {
                found = Mode::TableBody;
            } else if (n == "caption") {
                found = Mode::Caption;
            } else if (n == "colgroup") {
                found = Mode::ColumnGroup;
            } else if (n == "table") {
                found = Mode::Table;
            } else if (n == "select") {
                found = Mode::Select;
            } else {
                continue;
            }
            break;
        }
        addWork(steps);
        return found;
    }

    // Pops up to (not including) the first element named in `names`.
    void clearBackTo(std::initializer_list<std::string_view> names)
    {
        // If none of the names is open, this empties the stack. The lists that contain "html" rely
        // on that: html itself is not kept here, so the bottom of the stack stands for it.
        while (!m_stack.empty()) {
            const OpenElement &e = m_stack.back();
            if (e.ns == Namespace::Html
                && std::find(names.begin(), names.end(), e.name) != names.end())
                return;
            popCurrent();
        }
    }

    // ---- formatting elements ----

    static std::string attributeKey(const Tag &tag)
    {
        // Of repeated names the first counts, and sorting makes the order irrelevant. The
        // attributes b=2 a=1 a=3 give the lines "a=1" and "b=2", the same key as a=1 b=2.
        std::vector<std::string> parts;
        for (const auto &[name, value] : tag.attributes) {
            bool seen = false;
            for (const std::string &part : parts)
                seen = seen || part.starts_with(name + '=');
            if (!seen)
                parts.push_back(name + '=' + std::string(value));
        }
        std::sort(parts.begin(), parts.end());
        std::string key;
        for (const std::string &part : parts)
            key += part + '\n';
        return key;
    }

    void pushFormatting(const Tag &tag)
    {
        // The element is pushed first because the entry needs its id. Callers reopen closed
        // formatting elements before this, so that the list keeps the order of nesting.
        push(tag.name, Namespace::Html);
        const std::string key = attributeKey(tag);
        // No more than three identical entries since the last marker.
        int identical = 0;
        // The loop runs from the newest entry down, so the last match it stores is the oldest.
        long earliest = -1;
        for (long k = long(m_formatting.size()) - 1; k >= 0; --k) {
            const FormattingEntry &f = m_formatting[std::size_t(k)];
            if (f.marker)
                break;
            if (f.name == tag.name && f.attributes == key) {
                ++identical;
                earliest = k;
            }
        }
        addWork(qint64(m_formatting.size()));
        // Only the entry goes; its element stays open. Five nested plain b tags leave five
        // elements on the stack but three entries, so at most three of them are reopened later.
        if (identical >= 3)
            m_formatting.erase(m_formatting.begin() + earliest);
        m_formatting.push_back(FormattingEntry { tag.name, key, m_stack.back().id, false });
    }

    // The id of a marker means nothing; each reader of the list tests the marker flag before it
    // uses the id.
    void pushMarker() { m_formatting.push_back(FormattingEntry { {}, {}, 0, true }); }

    void clearFormattingToMarker()
    {
        while (!m_formatting.empty()) {
            const bool marker = m_formatting.back().marker;
            m_formatting.pop_back();
            if (marker)
                return;
        }
    }

    // This is how a short text can open many elements. In "<p><b><i>x<p>y" the second p closes the
    // first along with b and i, and the text "y" opens both again, taking the depth from 3 to 5.
    void reconstructFormatting()
    {
        if (m_formatting.empty())
            return;
        std::size_t first = m_formatting.size();
        // Goes back to the last marker or the last entry whose element is still open. The entries
        // after it are closed and are reopened oldest first, which restores their nesting.
        while (first > 0) {
            const FormattingEntry &f = m_formatting[first - 1];
            if (f.marker || m_onStack[f.id])
                break;
            --first;
        }
        addWork(qint64(m_formatting.size() - first) + 1);
        for (std::size_t k = first; k < m_formatting.size(); ++k) {
            push(m_formatting[k].name, Namespace::Html);
            // The entry now stands for the new element; with the old id it would look closed and
            // be reopened for each text run.
            m_formatting[k].id = m_stack.back().id;
        }
    }

    // Stops at a marker, so an end tag in a table cell does not touch a formatting element opened
    // outside that cell.
    long lastFormattingEntry(std::string_view name) const
    {
        for (long k = long(m_formatting.size()) - 1; k >= 0; --k) {
            const FormattingEntry &f = m_formatting[std::size_t(k)];
            if (f.marker)
                return -1;
            if (f.name == name)
                return k;
        }
        return -1;
    }

    long stackIndexOf(std::uint32_t id) const
    {
        for (long k = long(m_stack.size()) - 1; k >= 0; --k) {
            if (m_stack[std::size_t(k)].id == id)
                return k;
        }
        return -1;
    }

    // The adoption agency: an end tag (or a new a or nobr) for a formatting
    // element. Where the parser moves elements about, its tree may grow up
    // to one level for every special element it passes (at most eight);
    // this keeps every open element and adds those levels for good.
    void adoptionAgency(const std::string &name)
    {
        // The current element may have lost its entry to the limit of three identical ones. It is
        // then simply popped; going on would pick an entry that belongs to another element of the
        // same name.
        if (currentIs(name)) {
            bool listed = false;
            for (const FormattingEntry &f : m_formatting)
                listed = listed || (!f.marker && f.id == m_stack.back().id);
            addWork(qint64(m_formatting.size()));
            if (!listed) {
                popCurrent();
                return;
            }
        }
        const long entry = lastFormattingEntry(name);
        addWork(qint64(m_formatting.size()));
        if (entry < 0) {
            anyOtherEndTag(name);
            return;
        }
        const std::uint32_t id = m_formatting[std::size_t(entry)].id;
        // The element was closed from outside, as in "<p><b>x</p></b>": "</p>" took the b along,
        // and "</b>" merely removes the entry so that b is not reopened.
        if (!m_onStack[id]) {
            m_formatting.erase(m_formatting.begin() + entry);
            return;
        }
        const long index = stackIndexOf(id);
        addWork(qint64(m_stack.size()) - index);
        for (long k = long(m_stack.size()) - 1; k > index; --k) {
            const OpenElement &e = m_stack[std::size_t(k)];
            if (isBoundary(e, Scope::Default))
                return; // not in scope: ignored
        }
        int special = 0;
        // Special elements above the formatting element decide between a plain close and a
        // rearrangement. In "<b><i>x</b>" there are none, so b and i are popped and the b entry
        // goes; the i entry stays, and the next text reopens i.
        for (std::size_t k = std::size_t(index) + 1; k < m_stack.size(); ++k) {
            const OpenElement &e = m_stack[k];
            if (e.ns == Namespace::Html ? (e.flags & Special) != 0 : isSpecialForeign(e))
                ++special;
        }
        if (special == 0) {
            popTo(std::size_t(index));
            m_formatting.erase(m_formatting.begin() + entry);
            return;
        }
        // The stack and the list are left as they are. For "<b><div><p>x</b>" there are two
        // special elements, so the depth goes from 5 to 7 with b, div and p still open. The
        // addition never shrinks, even when those elements close.
        m_extraDepth += std::min(special, 8);
        if (!roomFor(0))
            throw Cut();
    }

    // Closes the nearest element of that name together with what lies above it, unless a special
    // element comes first. With span and div open, a "</span>" stops at the div and is ignored.
    void anyOtherEndTag(const std::string &name)
    {
        long steps = 0;
        for (long k = long(m_stack.size()) - 1; k >= 0; --k) {
            ++steps;
            const OpenElement &e = m_stack[std::size_t(k)];
            if (e.ns == Namespace::Html && e.name == name) {
                popTo(std::size_t(k));
                break;
            }
            if (e.ns == Namespace::Html ? (e.flags & Special) != 0 : isSpecialForeign(e))
                break;
        }
        addWork(steps);
    }

    // ---- tokens ----

    void text()
    {
        // Only text under HTML rules can reopen formatting elements. Directly in svg or math, or
        // in a select, it is a leaf and costs one step.
        addWork(1);
        if (!m_stack.empty() && m_stack.back().ns != Namespace::Html
            && !isIntegrationPoint(m_stack.back()))
            return;
        if (inSelect())
            return;
        reconstructFormatting();
    }

    void foreignText() { addWork(1); }

    // True when the tag belongs to svg or math. In mi, mo, mn, ms and mtext only mglyph and
    // malignmark do; other tags there, and all tags in svg's integration points, follow HTML's
    // rules.
    bool foreignRulesApply(const Tag &tag) const
    {
        if (m_stack.empty() || m_stack.back().ns == Namespace::Html)
            return false;
        const OpenElement &current = m_stack.back();
        if (isIntegrationPoint(current)) {
            if (current.ns == Namespace::Svg)
                return false;
            return tag.name == "mglyph" || tag.name == "malignmark";
        }
        return true;
    }

    void startTag(const Tag &tag)
    {
        // A flat charge of the current depth for each start tag, on top of what the searches below
        // report for their own walks.
        addWork(depth());
        if (tag.name == "annotation-xml" || tag.name == "template" || tag.name == "frameset"
            || tag.name == "isindex")
            throw Cut(); // not followed here

        if (foreignRulesApply(tag)) {
            // HTML tags such as div end svg or math content: in "<svg><g><div>" both g and svg are
            // popped before the div is opened as HTML. A font does so only with a color, face or
            // size attribute.
            bool breakout = htmlTagFlags(tag.name) & Breakout;
            if (tag.name == "font") {
                for (const auto &attribute : tag.attributes) {
                    const std::string &a = attribute.first;
                    breakout = breakout || a == "color" || a == "face" || a == "size";
                }
            }
            if (!breakout) {
                countAttributes(tag);
                // A self-closed element is a leaf and leaves nothing open. Otherwise it takes the
                // namespace of the element around it.
                if (!tag.selfClosing)
                    push(tag.name, m_stack.back().ns);
                return;
            }
            while (!m_stack.empty() && m_stack.back().ns != Namespace::Html
                && !isIntegrationPoint(m_stack.back()))
                popCurrent();
        }
        htmlStartTag(tag, mode());
    }

    void countAttributes(const Tag &tag)
    {
        if (int(tag.attributes.size()) > kMaxAttributesPerElement)
            throw Cut();
    }

    void htmlStartTag(const Tag &tag, Mode mode)
    {
        const std::string &n = tag.name;
        const std::uint32_t flags = htmlTagFlags(n);
        if (n == "html" || n == "body") {
            // Repeated html and body tags open nothing new; their attributes gather on the one
            // element, so the limit applies to the sum. Three body tags with 10 attributes each
            // count as 30. Both elements are already part of the 2 in depth().
            int &gathered = n == "html" ? m_htmlAttributes : m_bodyAttributes;
            gathered += int(tag.attributes.size());
            if (gathered > kMaxAttributesPerElement)
                throw Cut();
            return;
        }
        countAttributes(tag);

        // A mode that can't hold the tag pops its own element and sends the tag through here
        // again, with the mode read anew from the shorter stack. Passing on the old mode would
        // apply the rules of an element no longer open.
        switch (mode) {
        case Mode::Select:
            selectStartTag(tag);
            return;
        case Mode::ColumnGroup:
            if (n == "col")
                return;
            // Anything but col ends the column group, so the tag is tried again under the rules of
            // whatever is open around it, usually the table.
            clearBackTo({ "colgroup" });
            popCurrent();
            htmlStartTag(tag, this->mode());
            return;
        case Mode::Table:
        case Mode::TableBody:
        case Mode::Row:
            if (tableStartTag(tag, mode))
                return;
            break;
        case Mode::Cell:
        case Mode::Caption:
            if (flags & TableStructure) {
                const long cell = mode == Mode::Cell
                    ? findInScopeWhere(Scope::Table,
                        [](const OpenElement &e) { return e.name == "td" || e.name == "th"; })
                    : findInScope(Scope::Table, "caption");
                if (cell < 0)
                    return;
                // A table tag inside a cell closes the cell first. For a td in a td this pops the
                // old cell, drops the formatting entries back to the marker set when it opened,
                // and the second pass opens the new cell in the same row.
                popTo(std::size_t(cell));
                clearFormattingToMarker();
                htmlStartTag(tag, this->mode());
                return;
            }
            break;
        case Mode::Body:
            break;
        }
        bodyStartTag(tag);
    }

    // The start tags the table modes handle themselves; false for those
    // they hand to the body's rules.
    bool tableStartTag(const Tag &tag, Mode mode)
    {
        const std::string &n = tag.name;
        const bool cell = n == "td" || n == "th";
        if (mode == Mode::Row) {
            if (cell) {
                clearBackTo({ "tr", "html" });
                push(n, Namespace::Html);
                pushMarker();
                return true;
            }
            if (htmlTagFlags(n) & TableStructure) {
                if (findInScope(Scope::Table, "tr") < 0)
                    return true;
                clearBackTo({ "tr", "html" });
                // Closes the row and tries again: a tr inside a row thus becomes the next row of
                // the section instead of a nested one.
                popCurrent();
                htmlStartTag(tag, this->mode());
                return true;
            }
        } else if (mode == Mode::TableBody) {
            if (n == "tr" || cell) {
                clearBackTo({ "tbody", "thead", "tfoot", "html" });
                // A cell directly in a section gets a row of its own, so this tag can add two
                // levels.
                push("tr", Namespace::Html);
                if (cell) {
                    push(n, Namespace::Html);
                    pushMarker();
                }
                return true;
            }
            if (htmlTagFlags(n) & TableStructure) {
                if (findInScopeWhere(Scope::Table,
                        [](const OpenElement &e) {
                            return e.name == "tbody" || e.name == "thead" || e.name == "tfoot";
                        })
                    < 0)
                    return true;
                clearBackTo({ "tbody", "thead", "tfoot", "html" });
                popCurrent();
                htmlStartTag(tag, this->mode());
                return true;
            }
        }
        // The table's own rules (rows and cells already dealt with above
        // fall through to here only in the table mode itself).
        if (n == "caption") {
            clearBackTo({ "table", "html" });
            push(n, Namespace::Html);
            pushMarker();
            return true;
        }
        if (n == "colgroup" || n == "col") {
            clearBackTo({ "table", "html" });
            // A lone col brings an implied colgroup, which stays open. The col itself is a leaf
            // and is not pushed.
            push("colgroup", Namespace::Html);
            return true;
        }
        if (n == "tbody" || n == "thead" || n == "tfoot" || n == "tr" || n == "td" || n == "th") {
            clearBackTo({ "table", "html" });
            const bool section = n == "tbody" || n == "thead" || n == "tfoot";
            // A row or cell directly in the table gets an implied tbody and is then handled in
            // that mode. "<table><td>" thus opens table, tbody, tr and td, and the depth goes from
            // 2 to 6.
            push(section ? n : std::string("tbody"), Namespace::Html);
            if (!section)
                htmlStartTag(tag, Mode::TableBody);
            return true;
        }
        if (n == "table") {
            const long table = findInScope(Scope::Table, "table");
            if (table < 0)
                return true;
            // A table tag directly in table structure does not nest: it closes the open table and
            // starts a new one beside it. In a cell the mode is Cell, so a table there does nest.
            popTo(std::size_t(table));
            htmlStartTag(tag, this->mode());
            return true;
        }
        if (n == "form") {
            if (!m_formOpen)
                m_formOpen = true; // inserted and popped at once
            return true;
        }
        // The body's rules then push the element above the table's, so "<table><div>" leaves table
        // and div open.
        return false;
    }

    void selectStartTag(const Tag &tag)
    {
        const std::string &n = tag.name;
        if (n == "option") {
            // Options do not nest; a new one takes the place of the one that is open.
            if (currentIs("option"))
                popCurrent();
            push(n, Namespace::Html);
        } else if (n == "optgroup") {
            if (currentIs("option"))
                popCurrent();
            if (currentIs("optgroup"))
                popCurrent();
            push(n, Namespace::Html);
        } else if (n == "select" || n == "input" || n == "keygen" || n == "textarea") {
            const long select = findInScope(Scope::Select, "select");
            if (select < 0)
                return;
            // A second select tag acts as the end tag of the first and opens nothing. An input,
            // keygen or textarea closes the select too, and is then handled where the select
            // stood.
            popTo(std::size_t(select));
            if (n != "select")
                htmlStartTag(tag, mode());
        } else if (n == "script") {
            startRawText(TextMode::ScriptData);
        } else if (htmlTagFlags(n) & TableStructure || n == "table") {
            throw Cut(); // whether it closes the select depends on where it sits
        }
        // Anything else is ignored inside a select.
    }

    // The element holds only text, up to its own end tag.
    void startRawText(TextMode mode) { m_textMode = mode; }

    // The order of the tests matters: tags that leave nothing open return early, li, dd and dt
    // close their predecessor before an open p is closed, and formatting elements are reopened
    // only for tags that get past the block rules.
    void bodyStartTag(const Tag &tag)
    {
        const std::string &n = tag.name;
        const std::uint32_t flags = htmlTagFlags(n);
        if (n == "script") {
            startRawText(TextMode::ScriptData);
            return;
        }
        if (flags & (RcData | RawText)) {
            if (n == "xmp") {
                closeParagraph();
                reconstructFormatting();
            }
            // Nothing is pushed: scan() jumps past the matching end tag, so the element is a leaf
            // for this count.
            startRawText((flags & RcData) ? TextMode::RcData : TextMode::RawText);
            return;
        }
        if (n == "plaintext") {
            m_textMode = TextMode::PlainText;
            return;
        }
        if (flags & TableStructure || n == "head" || n == "frame")
            return; // ignored outside a table
        if (n == "base" || n == "basefont" || n == "bgsound" || n == "link" || n == "meta")
            return;
        if (n == "form") {
            // A form inside an open form is ignored, so forms add at most one level at a time.
            if (m_formOpen)
                return;
            m_formOpen = true;
        }
        if (n == "li" || n == "dd" || n == "dt") {
            long steps = 0;
            // Looks for the item this one replaces, through address, div and p but no other
            // special element. In "<li><div><li>" the first li is closed along with the div; in
            // "<li><ul><li>" the ul stops the search and the items nest.
            for (long k = long(m_stack.size()) - 1; k >= 0; --k) {
                ++steps;
                const OpenElement &e = m_stack[std::size_t(k)];
                const bool same = e.ns == Namespace::Html
                    && (n == "li" ? e.name == "li" : (e.name == "dd" || e.name == "dt"));
                if (same) {
                    popTo(std::size_t(k));
                    break;
                }
                const bool stops = e.ns != Namespace::Html
                    || ((e.flags & Special) && e.name != "address" && e.name != "div"
                        && e.name != "p");
                if (stops)
                    break;
            }
            addWork(steps);
        }
        if (flags & ClosesParagraph)
            closeParagraph();
        if (flags & Heading) {
            // A heading directly inside another heading closes it, so "<h1><h2>" leaves only the
            // h2 open.
            if (!m_stack.empty() && m_stack.back().ns == Namespace::Html
                && (m_stack.back().flags & Heading))
                popCurrent();
        }
        if (n == "hr" || n == "image" || (flags & Void)) {
            // These four are inserted without reopening formatting elements first; the other leaf
            // elements, such as br and img, reopen them just as text does.
            if (n != "hr" && n != "param" && n != "source" && n != "track")
                reconstructFormatting();
            return;
        }
        if (flags & ClosesParagraph) {
            // Block elements don't reopen formatting elements themselves. That is left to the
            // first text or inline tag inside them.
            push(n, Namespace::Html);
            return;
        }
        if (n == "button") {
            const long button = findInScope(Scope::Default, "button");
            if (button >= 0)
                popTo(std::size_t(button));
        }
        // (Where the parser then also drops the old a, this keeps it: that
        // only makes the count higher.)
        if (n == "a" && lastFormattingEntry("a") >= 0)
            adoptionAgency(n);
        if (n == "nobr") {
            // Has to come before the scope test: a nobr that was closed from outside is reopened
            // here, and the new one must then end it.
            reconstructFormatting();
            if (findInScope(Scope::Default, n) >= 0)
                adoptionAgency(n);
        }
        if (n == "option" || n == "optgroup") {
            if (currentIs("option"))
                popCurrent();
        }
        // A table doesn't reopen closed formatting elements before it is pushed; the other tags
        // that get this far do.
        if (n != "table")
            reconstructFormatting();
        if (flags & FormattingTag) {
            pushFormatting(tag);
            return;
        }
        if (n == "svg" || n == "math") {
            if (!tag.selfClosing)
                push(n, n == "svg" ? Namespace::Svg : Namespace::MathMl);
            return;
        }
        // Names without flags end up here too, so an unknown tag opens a level like span does.
        push(n, Namespace::Html);
        // The marker hides formatting elements opened outside from the content, so they are not
        // reopened in it. The element's end tag removes it again.
        if (flags & Marker)
            pushMarker();
    }

    void endTag(const Tag &tag)
    {
        addWork(depth());
        const std::string &n = tag.name;
        // The parser names an end tag in svg or math content from the text
        // since its last token: after an ignored "</>" that name comes out
        // empty and closes no svg or math element.
        if (!m_stack.empty() && m_stack.back().ns != Namespace::Html) {
            long steps = 0;
            // Looks only as far as the nearest HTML element. "<svg><g></svg>" pops both g and svg.
            // With the name lost the loop does not run at all, and the page is cut at this tag.
            for (long k = long(m_stack.size()) - 1; k >= 0 && !m_endTagNameLost; --k) {
                ++steps;
                const OpenElement &e = m_stack[std::size_t(k)];
                if (e.ns == Namespace::Html)
                    break;
                if (e.endTagName == n) {
                    popTo(std::size_t(k));
                    addWork(steps);
                    return;
                }
            }
            addWork(steps);
            // An HTML end tag inside svg or math may close elements of
            // both, and with them leave that content; where the tokenizer
            // reads text and markup differently on either side, a guess
            // could go wrong.
            throw Cut();
        }
        htmlEndTag(n);
    }

    void htmlEndTag(const std::string &n)
    {
        const std::uint32_t flags = htmlTagFlags(n);
        if (inSelect()) {
            if (n == "select") {
                const long select = findInScope(Scope::Select, "select");
                if (select >= 0)
                    popTo(std::size_t(select));
            } else if (n == "option") {
                if (currentIs("option"))
                    popCurrent();
            } else if (n == "optgroup") {
                // "</optgroup>" also closes an option that sits directly in the group, which has
                // to go first for the optgroup to become the current element.
                if (currentIs("option") && m_stack.size() >= 2
                    && m_stack[m_stack.size() - 2].name == "optgroup")
                    popCurrent();
                if (currentIs("optgroup"))
                    popCurrent();
            } else if ((flags & TableStructure) || n == "table") {
                throw Cut();
            }
            return;
        }
        // "</br>" is treated as a br start tag, which reopens formatting elements and leaves
        // nothing open.
        if (n == "br") {
            reconstructFormatting();
            return;
        }
        // These end tags close nothing here, so what comes after them still counts at the level
        // where it stands.
        if (n == "html" || n == "body" || n == "head")
            return;
        if (n == "colgroup") {
            if (currentIs("colgroup"))
                popCurrent();
            return;
        }
        if (n == "table" || n == "tbody" || n == "thead" || n == "tfoot" || n == "tr" || n == "td"
            || n == "th" || n == "caption") {
            // Must be read before popping, as the cell or caption that decides it is about to go.
            // A "</table>" inside a cell pops td, tr, tbody and table at once, and the cell's
            // formatting entries still have to be dropped.
            const Mode before = mode();
            const long found = findInScope(Scope::Table, n);
            if (found < 0)
                return;
            popTo(std::size_t(found));
            // Closing a cell or caption, by whichever end tag, drops the
            // formatting elements opened inside it.
            if (before == Mode::Cell || before == Mode::Caption)
                clearFormattingToMarker();
            return;
        }
        if (n == "form") {
            if (!m_formOpen)
                return;
            m_formOpen = false;
            const long form = findInScope(Scope::Default, "form");
            if (form >= 0) {
                // The form alone is taken out from the middle of the stack, and the elements above
                // it stay open. Their indexes shift by one, but formatting entries refer to ids
                // and stay correct.
                m_onStack[m_stack[std::size_t(form)].id] = false;
                m_stack.erase(m_stack.begin() + form);
            }
            return;
        }
        if (n == "p") {
            // With no p open the parser makes an empty one, reopening the
            // formatting elements first.
            if (findInScope(Scope::Button, "p") < 0)
                reconstructFormatting();
            closeParagraph();
            return;
        }
        if (n == "li") {
            const long li = findInScope(Scope::ListItem, "li");
            if (li >= 0)
                popTo(std::size_t(li));
            return;
        }
        if (n == "dd" || n == "dt") {
            const long found = findInScope(Scope::Default, n);
            if (found >= 0)
                popTo(std::size_t(found));
            return;
        }
        // An end tag of one level closes a heading of any other: "<h1>x</h2>" closes the h1.
        if (flags & Heading) {
            const long found = findInScopeWhere(
                Scope::Default, [](const OpenElement &e) { return (e.flags & Heading) != 0; });
            if (found >= 0)
                popTo(std::size_t(found));
            return;
        }
        if (flags & (BlockEnd | Marker)) {
            const long found = findInScope(Scope::Default, n);
            if (found >= 0) {
                popTo(std::size_t(found));
                // Only when the element was really found: a stray "</object>" would otherwise drop
                // formatting entries that belong to an outer marker.
                if (flags & Marker)
                    clearFormattingToMarker();
            }
            return;
        }
        if (flags & FormattingTag) {
            adoptionAgency(n);
            return;
        }
        anyOtherEndTag(n);
    }

    // Not owned. All positions in this class are byte offsets into it, which is why run() can
    // return one as a length.
    std::string_view m_html;
    std::size_t m_tokenStart = 0;
    bool m_endTagNameLost = false; // only an ignored "</>" since the last token
    TextMode m_textMode = TextMode::Markup;
    std::vector<OpenElement> m_stack; // below html and body (or head)
    // Tells whether the element with this id is still open, without a search of the stack. Grows
    // by one bit per push.
    std::vector<bool> m_onStack; // by element id
    // In order of opening, split into runs by markers. Entries whose elements have closed remain
    // until an end tag, a cleared marker or the limit of three removes them.
    std::vector<FormattingEntry> m_formatting;
    int m_extraDepth = 0;
    int m_htmlAttributes = 0;
    int m_bodyAttributes = 0;
    // Stands apart from the stack, because a form in a table sets it without being pushed.
    bool m_formOpen = false;
    qint64 m_work = 0;
};

} // namespace

// The answer lies between 0 and the page's size, and equals the size when no limit is reached; an
// empty page gives 0. Each call works on its own Cutter, so calls don't affect each other.
qsizetype boundedPrefixLength(QByteArrayView html)
{
    return Cutter(html).run();
}

} // namespace HtmlNestingCut
