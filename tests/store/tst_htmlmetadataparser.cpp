/*
 * Checks how link metadata is taken from HTML, from URL repair and selector matching up to the
 * title, description and image chosen for a page. A second group guards parsing time: markup is
 * shortened to a prefix, that prefix is parsed with gumbo directly, and the resulting tree is
 * measured against the nesting and attribute limits. Both fixed cases and seeded random pages go
 * through this measurement, while ordinary pages must pass uncut. The last tests cover the time
 * budget and the process-wide abandoning of parses, which must run at the end because later parses
 * are refused.
 */
#include "HTMLMetadataParser.h"
#include "HtmlDocument.h"
#include "HtmlNestingCut.h"
#include "LinkURLs.h"

#include <gumbo.h>

#include <QRandomGenerator>
#include <QTest>
#include <thread>

using OptString = std::optional<QString>;
// Lets optional strings be stored in the test tables, which hold their cells as variants. The
// macro has to stand outside any namespace and before the first use as a column type.
Q_DECLARE_METATYPE(OptString)

namespace {

// Carries a file name, a query and a fragment on purpose, so that resolving a relative address
// shows which of them are dropped.
const QUrl kPage(QStringLiteral("https://example.com/articles/story.html?id=7#comments"));

// Aborts on failure because QVERIFY contains a plain return and cannot be used in a function that
// returns a value.
HtmlDocument parsed(const QByteArray &html)
{
    std::optional<HtmlDocument> document = HtmlDocument::parse(html);
    if (!document)
        qFatal("the parser gave no document");
    return std::move(*document);
}

// What the parser itself builds from a page: the deepest element (the html
// element is level 1) and the most attributes one element holds.
struct TreeShape
{
    int depth = 0;
    int attributes = 0;
};

// Walks the tree with its own list of pending nodes instead of recursion, so a very deep tree
// cannot exhaust the call stack of the test. The order of visits does not matter, as only maxima
// are kept.
TreeShape parserTreeShape(const QByteArray &html)
{
    GumboOutput *output
        = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    TreeShape shape;
    // The document node is level 0, which makes html level 1. For html > body > div the depth is
    // therefore 3.
    QList<std::pair<const GumboNode *, int>> pending { { output->document, 0 } };
    while (!pending.isEmpty()) {
        const auto [node, level] = pending.takeLast();
        const GumboVector *children = nullptr;
        // The node's type decides which member of the union v may be read. Templates keep their
        // data in the element member as well; text and comments have no children and leave the
        // pointer null.
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            shape.depth = std::max(shape.depth, level);
            shape.attributes = std::max(shape.attributes, int(node->v.element.attributes.length));
            children = &node->v.element.children;
        }
        if (children) {
            for (unsigned int i = 0; i < children->length; ++i)
                pending.append({ static_cast<const GumboNode *>(children->data[i]), level + 1 });
        }
    }
    // Must come after the walk, since the pending pointers lead into this tree, and with the same
    // options that allocated it. The shape holds plain numbers and outlives it.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return shape;
}

// Applies the length limit on its own, without HtmlDocument, so the tests can hand the shortened
// markup to the parser and judge the cut alone.
QByteArray cut(const QByteArray &html)
{
    return html.first(HtmlNestingCut::boundedPrefixLength(html));
}

// With prefix "a" and count 3 this gives "a0 a1 a2 ". The names must differ because an HTML parser
// drops repeated attributes of one tag, and the count would then stay at one.
QByteArray numberedAttributes(const QByteArray &prefix, int count)
{
    QByteArray attributes;
    for (int i = 0; i < count; ++i)
        attributes += prefix + QByteArray::number(i) + ' ';
    return attributes;
}

// Markup that makes the parser's tree deep or its elements rich in
// attributes, and markup that changes how the rest is read.
QByteArray randomPage(QRandomGenerator &random)
{
    static const char *const pieces[] = { "<div>", "<div/>", "</div>", "<i>", "</i>", "<b>", "</b>",
        "<a href=x>", "</a>", "<p>", "</p>", "<span>", "</span>", "<table>", "</table>", "<tr>",
        "<td>", "</td>", "<th>", "<tbody>", "<caption>", "</caption>", "<colgroup>", "<col>",
        "<select>", "<option>", "<optgroup>", "</select>", "<svg>", "<g>", "<g/>", "</g>", "</svg>",
        "<math>", "<mi>", "<mglyph>", "</math>", "<foreignObject>", "<desc>", "<noscript>",
        "</noscript>", "<script>", "</script>", "<!--", "-->", "--!>", "<!-->", "<!--->", "<!---->",
        "<title>", "</title>", "<textarea>", "</textarea>", "<style>", "</style>", "<xmp>",
        "<iframe>", "</iframe>", "<noembed>", "<noframes>", "<ul>", "<li>", "</li>", "<ol>", "<dl>",
        "<dd>", "<dt>", "<button>", "</button>", "<form>", "</form>", "<h1>", "</h2>", "<center>",
        "</br>", "<br/>", "<img>", "<image>", "<input>", "<hr>", "<font color=red>", "</font>",
        "<nobr>", "</nobr>", "<object>", "</object>", "<marquee>", "<ruby>", "<rt>", "<pre>",
        "<listing>", "<html lang=x>", "<body class=y>", "<head>", "</body>", "</html>", "<![CDATA[",
        "]]>", "<!doctype html>", "<?x>", "</ x>", "</>", "x", " ", "\n", "&amp;", "<", ">", "/",
        "=", "\"", "'", "-", "!", "<span =a =b>", "<em a=1 b=2>", "<unknown>", "</unknown>",
        "<svg><g>", "<math><mtext>", "<s>", "<u>", "<strong>", "</strong>", "<code>", "<tt>",
        "<big>", "<small>", "<strike>", "<address>", "<summary>", "<fieldset>", "<menu>", "<nav>",
        "<section>", "<article>", "<rb>", "<rp>", "<script><!--", "<script><!--<script>",
        "</script x>", "<meta a=1>", "<link>", "<base>", "<param>", "<embed>", "<wbr>", "<keygen>",
        "<area>", "<frame>", "<thead>", "<tfoot>", "</tr>", "</tbody>", "</th>", "</colgroup>",
        "</option>", "</optgroup>", "</p x=1>" };
    constexpr int pieceCount = int(std::size(pieces));
    // A few pieces make up most of each page, as in a hostile one.
    const int favourites[3] = { int(random.bounded(pieceCount)), int(random.bounded(pieceCount)),
        int(random.bounded(pieceCount)) };
    QByteArray page;
    // Gives 200 to 4199 pieces, as the upper bound of bounded() is excluded.
    const int length = 200 + int(random.bounded(4000));
    for (int i = 0; i < length; ++i) {
        // Rolls 0 to 6 pick a favourite and 7 to 9 any piece. By the remainder, 0, 3 and 6 give
        // the first favourite, 1 and 4 the second, 2 and 5 the third, so about 30, 20 and 20
        // percent of the picks.
        const int roll = int(random.bounded(10));
        const int piece = roll < 7 ? favourites[roll % 3] : int(random.bounded(pieceCount));
        page += pieces[piece];
        // About one piece in forty is followed by a tag with 140 distinct attributes, half of them
        // with names that begin with an equals sign.
        if (random.bounded(40) == 0)
            page += "<span " + numberedAttributes(random.bounded(2) ? "a" : "=b", 140) + ">";
    }
    return page;
}

} // namespace

// Several slots share their names with the free functions they test, which is why the calls inside
// them are written with a leading ::. Slots run in the order declared here, so a new test that
// parses HTML belongs before the final one.
class tst_HtmlMetadataParser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void upgradedToHTTPS_data();
    void upgradedToHTTPS();
    void resolveImageURL_data();
    void resolveImageURL();
    void nonEmptyTrimmed_data();
    void nonEmptyTrimmed();
    void selectors_data();
    void selectors();
    void extraction_data();
    void extraction();
    void hostileMarkupStillYieldsHeadMetadata_data();
    void hostileMarkupStillYieldsHeadMetadata();
    void cutKeepsTheParserWithinLimits_data();
    void cutKeepsTheParserWithinLimits();
    void cutAgreesWithTheParserOnRandomPages();
    void ordinaryPagesAreNotCut();
    void parseOverItsBudgetIsGivenUp();
    // Last: it cannot be undone.
    void abandonedParsesGiveUp();
};

void tst_HtmlMetadataParser::upgradedToHTTPS_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("http") << "http://example.com/a?b=c#d"
                          << "https://example.com/a?b=c#d";
    // QUrl lowers the case of scheme and host when it parses, so the check for http works for HTTP
    // as well, and the output is lower case throughout.
    QTest::newRow("capital scheme") << "HTTP://Example.com/x"
                                    << "https://example.com/x";
    // An explicit port survives although the scheme changes, even where it was meant for plain
    // http.
    QTest::newRow("port kept") << "http://example.com:8080/"
                               << "https://example.com:8080/";
    QTest::newRow("https unchanged") << "https://example.com/"
                                     << "https://example.com/";
    QTest::newRow("other scheme") << "ftp://example.com/f"
                                  << "ftp://example.com/f";
    // Without a scheme the text is only a relative reference, and it is returned as it was.
    QTest::newRow("no scheme") << "example.com/page"
                               << "example.com/page";
}

void tst_HtmlMetadataParser::upgradedToHTTPS()
{
    QFETCH(QString, in);
    QFETCH(QString, out);
    QCOMPARE(::upgradedToHTTPS(QUrl(in)).toString(QUrl::FullyEncoded), out);
}

void tst_HtmlMetadataParser::resolveImageURL_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("page");
    QTest::addColumn<OptString>("expected");
    const QString page = kPage.toString();
    // The value has blanks around it, as attribute values often do; they are trimmed before the
    // address is read.
    QTest::newRow("absolute") << " https://cdn.example.net/i.png\n"
                              << page << OptString("https://cdn.example.net/i.png");
    // Resolving does not upgrade to https. An absolute http address keeps its scheme, and only the
    // spelling is normalised.
    QTest::newRow("absolute, capital scheme kept as http")
        << "HTTP://cdn.example.net/i.png" << page << OptString("http://cdn.example.net/i.png");
    // The reference replaces the last path segment: /articles/story.html with img/cover.jpg gives
    // /articles/img/cover.jpg, and the page's id=7 and #comments are gone.
    QTest::newRow("relative drops query and fragment")
        << "img/cover.jpg" << page << OptString("https://example.com/articles/img/cover.jpg");
    QTest::newRow("query-only reference uses its own query")
        << "?size=2" << page << OptString("https://example.com/articles/story.html?size=2");
    QTest::newRow("root-relative")
        << "/static/cover.jpg" << page << OptString("https://example.com/static/cover.jpg");
    QTest::newRow("scheme-relative on https")
        << "//cdn.example.net/c.png" << page << OptString("https://cdn.example.net/c.png");
    QTest::newRow("scheme-relative on http")
        << "//cdn.example.net/c.png"
        << "http://example.com/" << OptString("http://cdn.example.net/c.png");
    // A reference starting with // borrows the page's scheme. Here the page has none to lend, so
    // https is used.
    QTest::newRow("scheme-relative, page without scheme")
        << "//cdn.example.net/c.png"
        << "example.com" << OptString("https://cdn.example.net/c.png");
    QTest::newRow("spaces percent-encoded") << "https://example.com/my image.png" << page
                                            << OptString("https://example.com/my%20image.png");
    QTest::newRow("relative with spaces")
        << "my image.png" << page << OptString("https://example.com/articles/my%20image.png");
    QTest::newRow("blank") << " \n\t" << page << OptString();
    // A blank in the host cannot be repaired by encoding, unlike one in the path, so no address
    // comes back.
    QTest::newRow("unparseable host") << "http://exa mple.com/x.png" << page << OptString();
}

void tst_HtmlMetadataParser::resolveImageURL()
{
    QFETCH(QString, value);
    QFETCH(QString, page);
    QFETCH(OptString, expected);
    QCOMPARE(::resolveImageURL(value, QUrl(page)), expected);
}

void tst_HtmlMetadataParser::nonEmptyTrimmed_data()
{
    QTest::addColumn<OptString>("in");
    QTest::addColumn<OptString>("out");
    QTest::newRow("absent") << OptString() << OptString();
    QTest::newRow("blank") << OptString(" \n\t ") << OptString();
    // Only the ends are trimmed. The two blanks inside "A  b" stay, in contrast to the title
    // element, whose inner blanks are collapsed in the extraction test.
    QTest::newRow("trimmed") << OptString("\n A  b \r\n") << OptString("A  b");
}

void tst_HtmlMetadataParser::nonEmptyTrimmed()
{
    QFETCH(OptString, in);
    QFETCH(OptString, out);
    QCOMPARE(::nonEmptyTrimmed(in), out);
}

void tst_HtmlMetadataParser::selectors_data()
{
    QTest::addColumn<QString>("selector");
    QTest::addColumn<OptString>("content"); // "content" attribute of the match, absent: no match
    QTest::newRow("colon in unquoted value") << "meta[property=og:title]" << OptString("og");
    QTest::newRow("quoted value") << "meta[property=\"og:title\"]" << OptString("og");
    // Both sides differ here: the selector has capitals, while the attribute in the page is "
    // twitter:title " with blanks around it.
    QTest::newRow("value case and spaces ignored") << "meta[name=Twitter:Title]" << OptString("tw");
    QTest::newRow("tag case ignored") << "META[name=description]" << OptString("desc");
    QTest::newRow("attribute presence") << "meta[itemprop]" << OptString("micro");
    QTest::newRow("first in document order") << "meta" << OptString("first");
    // "og" is only the beginning of "og:title", and a partial match must not count.
    QTest::newRow("value must match whole") << "meta[property=og]" << OptString();
    // The title element is found but has no content attribute. It reads as an empty string, so the
    // row expects a present, empty value and not an absent one.
    QTest::newRow("missing attribute reads empty") << "title" << OptString("");
    // The page does have meta elements inside head, so a full CSS engine would match this row and
    // the next. The expectation is that combinators give no match at all, and not a match on part
    // of the selector.
    QTest::newRow("descendant combinator") << "head meta" << OptString();
    QTest::newRow("child combinator") << "head > meta" << OptString();
    QTest::newRow("class") << "meta.x" << OptString();
    QTest::newRow("pseudo-class") << "meta:first-child" << OptString();
    QTest::newRow("unclosed bracket") << "meta[property=og:title" << OptString();
    QTest::newRow("empty") << "" << OptString();
}

void tst_HtmlMetadataParser::selectors()
{
    QFETCH(QString, selector);
    QFETCH(OptString, content);
    // The og tag is in capitals throughout, both names and values, so finding it through
    // lower-case selectors and reading it as "content" shows that case is ignored.
    const HtmlDocument document = parsed(R"(<!doctype html><html><head>
        <meta charset="utf-8" content="first">
        <title>T</title>
        <META PROPERTY="OG:TITLE" CONTENT="og">
        <meta name=" twitter:title " content="tw">
        <meta name="description" content="desc">
        <meta itemprop="name" content="micro">
        </head><body></body></html>)");
    const std::optional<HtmlElement> element = document.selectFirst(selector);
    // Presence first: a missing element and an element without the attribute are different
    // outcomes, and the next comparison may only read content when it is there.
    QCOMPARE(element.has_value(), content.has_value());
    if (element)
        QCOMPARE(element->attribute(u"content"), *content);
}

void tst_HtmlMetadataParser::extraction_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<OptString>("title");
    QTest::addColumn<OptString>("description");
    QTest::addColumn<OptString>("image");

    QTest::newRow("og wins over twitter and standard tags")
        << QByteArray(R"(<head><title>Plain</title>
            <meta name="description" content="plain d">
            <meta name="twitter:title" content="Tw"><meta name="twitter:description" content="tw d">
            <meta name="twitter:image" content="/tw.png">
            <meta property="og:title" content="  Og &amp; more "><meta property="og:description" content="og d">
            <meta property="og:image" content="https://cdn.example.net/og.png"></head>)")
        << OptString("Og & more") << OptString("og d")
        << OptString("https://cdn.example.net/og.png");
    // A tag that is present but blank must not block the next source. Each field falls back
    // separately, and the twitter image is still resolved against the page.
    QTest::newRow("blank og falls through to twitter")
        << QByteArray(
               R"(<meta property="og:title" content="   "><meta name="twitter:title" content="Tw">
            <meta property="og:description" content=""><meta name="twitter:description" content=" tw d ">
            <meta property="og:image" content=""><meta name="twitter:image" content="/tw.png">)")
        << OptString("Tw") << OptString("tw d") << OptString("https://example.com/tw.png");
    // Third step of the fallback: the title element, with line breaks and runs of blanks reduced
    // to single ones, then the plain description, then the touch icon. The icon's relative address
    // resolves inside /articles/.
    QTest::newRow("blank og and twitter fall through to title and description")
        << QByteArray(R"(<title>
                A   spaced
                title </title><meta property="og:title" content=" "><meta name="twitter:title" content="">
            <meta name="description" content="plain d">
            <link rel="apple-touch-icon" href="icons/touch.png">)")
        << OptString("A spaced title") << OptString("plain d")
        << OptString("https://example.com/articles/icons/touch.png");
    // An address that cannot be resolved counts as missing, so the next image source is tried
    // instead of giving up on the image.
    QTest::newRow("unresolvable og image gives way to twitter image")
        << QByteArray(R"(<meta property="og:image" content="http://exa mple.com/x.png">
            <meta name="twitter:image" content="//cdn.example.net/tw.png">)")
        << OptString() << OptString() << OptString("https://cdn.example.net/tw.png");
    QTest::newRow("tags in the body count too")
        << QByteArray(R"(<body><p>text</p><meta property="og:title" content="Late"></body>)")
        << OptString("Late") << OptString() << OptString();
    QTest::newRow("title element only") << QByteArray("<title>Only</title><p>x</p>")
                                        << OptString("Only") << OptString() << OptString();
    QTest::newRow("nothing") << QByteArray("<p>Hello</p>") << OptString() << OptString()
                             << OptString();
    QTest::newRow("not html at all")
        << QByteArray("{\"json\": true}") << OptString() << OptString() << OptString();
    // The three leading bytes are the UTF-8 byte order mark. They must not end up in the title or
    // keep it from being found.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF<title>BOM</title>")
                                     << OptString("BOM") << OptString() << OptString();
}

void tst_HtmlMetadataParser::extraction()
{
    QFETCH(QByteArray, html);
    QFETCH(OptString, title);
    QFETCH(OptString, description);
    QFETCH(OptString, image);
    const std::optional<HTMLMetadataParser::Result> result
        = HTMLMetadataParser().parse(html, kPage);
    // A page without any metadata still gives a result, one whose fields are all absent. An empty
    // result would mean that parsing itself failed.
    QVERIFY(result);
    QCOMPARE(result->title, title);
    QCOMPARE(result->description, description);
    QCOMPARE(result->imageURL, image);
}

// Nesting tens of thousands deep, or a tag with tens of thousands of
// attributes, makes tree building take minutes to days; such markup is cut
// where it goes too far and the head is still read.
void tst_HtmlMetadataParser::hostileMarkupStillYieldsHeadMetadata_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<OptString>("title");

    QByteArray attributes;
    for (int i = 0; i < 50000; ++i)
        attributes += "a" + QByteArray::number(i) + " ";
    // The og:title follows the body markup, so a cut inside the nesting removes it. An absent
    // title in this column means the title element in the head is expected instead.
    QTest::newRow("deep nesting") << QByteArray("<div>").repeated(200000) << OptString();
    QTest::newRow("many attributes") << "<span " + attributes + ">" << OptString();
    // Below the limits nothing is cut.
    QTest::newRow("moderate nesting") << QByteArray("<div>").repeated(300) << OptString("deep");
    // Script content is text to the parser, so these 2000 tags build no elements and must not
    // trigger a cut.
    QTest::newRow("markup inside scripts does not count")
        << "<script>" + QByteArray("<div>").repeated(2000) + "</script>" << OptString("deep");
    // A new p start tag closes the paragraph that is still open, so the 2000 paragraphs are
    // siblings and the depth stays constant.
    QTest::newRow("unclosed paragraphs do not count")
        << QByteArray("<p>x").repeated(2000) << OptString("deep");
}

void tst_HtmlMetadataParser::hostileMarkupStillYieldsHeadMetadata()
{
    QFETCH(QByteArray, body);
    QFETCH(OptString, title);
    const QByteArray html = R"(<html><head><title>Head</title>
        <meta property="og:description" content="d"></head><body>)"
        + body + R"(<meta property="og:title" content="deep">)";
    const std::optional<HTMLMetadataParser::Result> result
        = HTMLMetadataParser().parse(html, kPage);
    QVERIFY(result);
    // "deep" appears only if the parser reached the end of the page, "Head" if the tail was cut
    // off. The description sits in the head and must be found in both cases.
    QCOMPARE(result->title, title.value_or(QStringLiteral("Head")));
    QCOMPARE(result->description, OptString("d"));
}

// Each of these is read differently by a cut that does not follow the
// parser's tokenizer and open elements, and made it pass whole pages that
// kept a core busy for minutes.
void tst_HtmlMetadataParser::cutKeepsTheParserWithinLimits_data()
{
    QTest::addColumn<QByteArray>("page");
    const int n = 20000;
    // HTML ignores the slash on a div, so each tag opens an element and the nesting grows by one
    // every time.
    QTest::newRow("self-closing slash ignored") << QByteArray("<div/>").repeated(n);
    // With no i element open, the end tag changes nothing. Counting it as one level closed would
    // balance each div and miss the depth.
    QTest::newRow("end tag that closes nothing") << QByteArray("<div></i>").repeated(n);
    QTest::newRow("markup inside noscript")
        << "<noscript>" + QByteArray("<div>").repeated(n) + "</noscript>";
    // "<!-->" is already a complete comment. The div tags after it are real, although they look as
    // if the final "-->" ended the comment.
    QTest::newRow("empty comment") << "<!-->" + QByteArray("<div>").repeated(n) + "-->";
    QTest::newRow("empty comment with a dash")
        << "<!--->" + QByteArray("<div>").repeated(n) + "-->";
    // An equals sign where a name should begin becomes part of the name, so =a0, =a1 and so on are
    // separate attributes.
    QTest::newRow("attribute names starting with =")
        << "<span " + numberedAttributes("=a", n) + ">";
    // Builds many tags with one new attribute each: c0 on the first, c1 on the second. No single
    // tag is over a limit.
    const auto eachTagOneAttribute = [n](const QByteArray &tag) {
        QByteArray page;
        for (int i = 0; i < n; ++i)
            page += "<" + tag + " c" + QByteArray::number(i) + ">";
        return page;
    };
    // A repeated html tag creates no second element; its unknown attributes are added to the
    // existing one. The limit therefore has to be counted per element and not per tag, and the
    // same goes for body.
    QTest::newRow("attributes gathered on html") << eachTagOneAttribute("html");
    QTest::newRow("attributes gathered on body") << eachTagOneAttribute("body");
    // The end of the paragraph does not end the b inside it, so the parser reopens b in the next
    // paragraph. HTML keeps at most three identical entries for reopening, which bounds the growth
    // here.
    QTest::newRow("formatting reopened by blocks")
        << QByteArray("<p><b>x</p>").repeated(n / 4) + QByteArray("<p><b a=1>x</p>");
    // With a different id each b is distinct, so the bound of three does not apply. Every
    // paragraph reopens all earlier ones and is one level deeper than the last.
    QTest::newRow("distinct formatting reopened") << [n] {
        QByteArray page;
        for (int i = 0; i < n / 4; ++i)
            page += "<p><b id=" + QByteArray::number(i) + ">x</p>";
        return page;
    }();
    // The parser supplies the missing tbody and tr, so two tags per round add four levels: table,
    // tbody, tr and td.
    QTest::newRow("nested tables") << QByteArray("<table><td>").repeated(n);
    // The second td closes the first, but the next table then opens inside that second cell, so
    // the tables still nest.
    QTest::newRow("cells without end tags") << QByteArray("<table><tr><td>x<td>y").repeated(n);
    QTest::newRow("list items in lists") << QByteArray("<ul><li>").repeated(n);
    // Inside svg the slash does close the element, so these are siblings, unlike the div row
    // above. The next row has the same tags without the slash, and there they nest.
    QTest::newRow("svg self-closing kept") << "<svg>" + QByteArray("<g/>").repeated(n);
    QTest::newRow("svg nesting") << "<svg>" + QByteArray("<g>").repeated(n);
    // After "<!--" the inner script tags pair up with each other. The end tag does not close the
    // outer script, and the div tags that follow remain script text.
    QTest::newRow("script end inside an escape")
        << "<script><!--<script></script>-->" + QByteArray("<div>").repeated(n);
    // The end tag removes b but leaves the div open, so each round adds a level even though the
    // start and end tags of b balance.
    QTest::newRow("misnested formatting") << QByteArray("<b><div></b>").repeated(n);
    // Where svg or math content ends decides how the rest is tokenized.
    const QByteArray richTag = "<span " + numberedAttributes("a", 140) + ">";
    // The a end tag also closes the svg inside it, so style is an HTML element again and its
    // "<!--" is plain text. Read as svg content, it would start a comment that hides the long tag
    // behind it.
    QTest::newRow("svg left through an HTML end tag")
        << "<a href=x><svg>\n\"--></a><style><!--</style>" + richTag;
    QTest::newRow("math end tag right after </>") << "<math></></math><style>" + richTag;
    QTest::newRow("svg element right after </>")
        << "<svg></><foreignObject></foreignObject><style><!--</style>" + richTag;
    // Within a select the div tags are dropped, so the first run adds no depth. The second run,
    // after the end tag, nests in full and has to be cut.
    QTest::newRow("select holds no elements") << "<select>" + QByteArray("<div>").repeated(n)
            + "</select>" + QByteArray("<div>").repeated(n);
}

void tst_HtmlMetadataParser::cutKeepsTheParserWithinLimits()
{
    QFETCH(QByteArray, page);
    // The verdict comes from the tree gumbo really builds, not from the counts kept by the cut, so
    // a mistake in the cut's own reading of the markup cannot hide itself.
    const TreeShape shape = parserTreeShape(cut(page));
    QVERIFY2(shape.depth <= HtmlNestingCut::kMaxNestingDepth, QByteArray::number(shape.depth));
    QVERIFY2(shape.attributes <= HtmlNestingCut::kMaxAttributesPerElement,
        QByteArray::number(shape.attributes));
}

void tst_HtmlMetadataParser::cutAgreesWithTheParserOnRandomPages()
{
    // The seed is fixed, so each run produces the same 300 pages and a reported round can be
    // repeated.
    QRandomGenerator random(60611);
    for (int round = 0; round < 300; ++round) {
        const QByteArray page = randomPage(random);
        const TreeShape shape = parserTreeShape(cut(page));
        // Only going over a limit fails here. Cutting too early is the opposite error, and
        // ordinaryPagesAreNotCut covers it.
        if (shape.depth > HtmlNestingCut::kMaxNestingDepth
            || shape.attributes > HtmlNestingCut::kMaxAttributesPerElement)
            QFAIL(qPrintable(QStringLiteral("round %1: depth %2, attributes %3")
                                 .arg(round)
                                 .arg(shape.depth)
                                 .arg(shape.attributes)));
    }
}

// Deep but closed nesting, long tables, lists and formatting are read whole.
void tst_HtmlMetadataParser::ordinaryPagesAreNotCut()
{
    QByteArray page = "<!doctype html><html><head><title>T</title>"
                      "<script>if (a < b && c) document.write('<div>');</script>"
                      "<style>p > a { color: red }</style></head><body>";
    // Opens 80000 div elements in total, but each round closes its 40 again, so the depth never
    // builds up. The cells, rows, list items and options without end tags are closed by their
    // successors or by the end of their container.
    for (int i = 0; i < 2000; ++i) {
        page += QByteArray("<div class=a>").repeated(40) + "<p><b>bold</b> <a href=x>link</a>"
            + "<table><tr><td>1<td>2<tr><td>3</table><ul><li>a<li>b</ul>"
            + "<svg><path d=x/><g><path/></g></svg><select><option>o<option>p</select>"
            + "<!-- note --><br><img src=x>" + QByteArray("</div>").repeated(40);
    }
    page += "<meta property=og:title content=late></body></html>";
    // A prefix as long as the page means that nothing was cut.
    QCOMPARE(HtmlNestingCut::boundedPrefixLength(page), page.size());
}

void tst_HtmlMetadataParser::parseOverItsBudgetIsGivenUp()
{
    // Each repetition is 27 bytes, so the page is 5.4 million bytes, far more than can be parsed
    // in the one millisecond allowed below.
    const QByteArray page = QByteArray("<p><a href=x>link</a> text ").repeated(200000);
    QVERIFY(!HtmlDocument::parse(page, std::chrono::milliseconds(1)));
    // The start of the same markup parses under the default budget, which shows that the refusal
    // came from the time limit and not from the content, and that it does not affect later calls.
    QVERIFY(HtmlDocument::parse(page.first(4000)));
}

void tst_HtmlMetadataParser::abandonedParsesGiveUp()
{
    const QByteArray page = QByteArray("<p><a href=x>link</a> text ").repeated(400000);
    // Stays unset until the thread stores its outcome, so the final comparison also tells "no
    // document" apart from "never finished".
    std::optional<bool> parsed;
    // With an hour to spare the budget cannot be what stops this parse, which leaves the call to
    // abandon it as the cause. The lambda uses page and parsed by reference, so the thread must be
    // joined before they go out of scope.
    std::thread parsing(
        [&] { parsed = HtmlDocument::parse(page, std::chrono::hours(1)).has_value(); });
    // May run before the thread has begun to parse or while it is at work. Either way the expected
    // outcome is no document.
    HtmlDocument::abandonAllParses();
    // Joining makes the thread's write to parsed visible here, so the comparison is free of a
    // race.
    parsing.join();
    QCOMPARE(parsed, std::optional<bool>(false));
    // Even a tiny page is refused from now on, in the whole process. That is why this test has to
    // stay last.
    QVERIFY(!HtmlDocument::parse("<title>t</title>"));
}

QTEST_GUILESS_MAIN(tst_HtmlMetadataParser)
#include "tst_htmlmetadataparser.moc"
