#include "HTMLMetadataParser.h"
#include "HtmlDocument.h"
#include "LinkURLs.h"

#include <QTest>

using OptString = std::optional<QString>;
Q_DECLARE_METATYPE(OptString)

namespace {

const QUrl kPage(QStringLiteral("https://example.com/articles/story.html?id=7#comments"));

HtmlDocument parsed(const QByteArray &html)
{
    std::optional<HtmlDocument> document = HtmlDocument::parse(html);
    if (!document)
        qFatal("the parser gave no document");
    return std::move(*document);
}

} // namespace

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
};

void tst_HtmlMetadataParser::upgradedToHTTPS_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("http") << "http://example.com/a?b=c#d"
                          << "https://example.com/a?b=c#d";
    QTest::newRow("capital scheme") << "HTTP://Example.com/x"
                                    << "https://example.com/x";
    QTest::newRow("port kept") << "http://example.com:8080/"
                               << "https://example.com:8080/";
    QTest::newRow("https unchanged") << "https://example.com/"
                                     << "https://example.com/";
    QTest::newRow("other scheme") << "ftp://example.com/f"
                                  << "ftp://example.com/f";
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
    QTest::newRow("absolute") << " https://cdn.example.net/i.png\n"
                              << page << OptString("https://cdn.example.net/i.png");
    QTest::newRow("absolute, capital scheme kept as http")
        << "HTTP://cdn.example.net/i.png" << page << OptString("http://cdn.example.net/i.png");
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
    QTest::newRow("scheme-relative, page without scheme")
        << "//cdn.example.net/c.png"
        << "example.com" << OptString("https://cdn.example.net/c.png");
    QTest::newRow("spaces percent-encoded") << "https://example.com/my image.png" << page
                                            << OptString("https://example.com/my%20image.png");
    QTest::newRow("relative with spaces")
        << "my image.png" << page << OptString("https://example.com/articles/my%20image.png");
    QTest::newRow("blank") << " \n\t" << page << OptString();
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
    QTest::newRow("value case and spaces ignored") << "meta[name=Twitter:Title]" << OptString("tw");
    QTest::newRow("tag case ignored") << "META[name=description]" << OptString("desc");
    QTest::newRow("attribute presence") << "meta[itemprop]" << OptString("micro");
    QTest::newRow("first in document order") << "meta" << OptString("first");
    QTest::newRow("value must match whole") << "meta[property=og]" << OptString();
    QTest::newRow("missing attribute reads empty") << "title" << OptString("");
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
    const HtmlDocument document = parsed(R"(<!doctype html><html><head>
        <meta charset="utf-8" content="first">
        <title>T</title>
        <META PROPERTY="OG:TITLE" CONTENT="og">
        <meta name=" twitter:title " content="tw">
        <meta name="description" content="desc">
        <meta itemprop="name" content="micro">
        </head><body></body></html>)");
    const std::optional<HtmlElement> element = document.selectFirst(selector);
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
    QTest::newRow("blank og falls through to twitter")
        << QByteArray(
               R"(<meta property="og:title" content="   "><meta name="twitter:title" content="Tw">
            <meta property="og:description" content=""><meta name="twitter:description" content=" tw d ">
            <meta property="og:image" content=""><meta name="twitter:image" content="/tw.png">)")
        << OptString("Tw") << OptString("tw d") << OptString("https://example.com/tw.png");
    QTest::newRow("blank og and twitter fall through to title and description")
        << QByteArray(R"(<title>
                A   spaced
                title </title><meta property="og:title" content=" "><meta name="twitter:title" content="">
            <meta name="description" content="plain d">
            <link rel="apple-touch-icon" href="icons/touch.png">)")
        << OptString("A spaced title") << OptString("plain d")
        << OptString("https://example.com/articles/icons/touch.png");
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
    QTest::newRow("deep nesting") << QByteArray("<div>").repeated(200000) << OptString();
    QTest::newRow("many attributes") << "<span " + attributes + ">" << OptString();
    // Below the limits nothing is cut.
    QTest::newRow("moderate nesting") << QByteArray("<div>").repeated(300) << OptString("deep");
    QTest::newRow("markup inside scripts does not count")
        << "<script>" + QByteArray("<div>").repeated(2000) + "</script>" << OptString("deep");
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
    QCOMPARE(result->title, title.value_or(QStringLiteral("Head")));
    QCOMPARE(result->description, OptString("d"));
}

QTEST_GUILESS_MAIN(tst_HtmlMetadataParser)
#include "tst_htmlmetadataparser.moc"
