/*
 * Checks how link data is turned into display values: the shortened address, the cut web text and
 * the preview-image address. Each slot ending in _data fills a table, and Qt Test runs the slot of
 * the same name once per row. Optional inputs travel through the tables as QVariant, where an
 * invalid QVariant means absent and a valid one holding an empty string means present but empty.
 * One further slot feeds very long texts directly and checks the size of what comes back.
 */
#include "LinkDisplay.h"

#include <QtTest>

// What link rows and cards show: the address without its scheme, web texts
// cut before layout, the preview-image address.
class TestLinkDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void displayURL_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("https") << "https://example.com/a"
                               << "example.com/a";
        QTest::newRow("http") << "http://example.com"
                              << "example.com";
        // The scheme is matched by case, so a capital one stays in the shown address.
        QTest::newRow("capital scheme kept") << "HTTPS://example.com"
                                             << "HTTPS://example.com";
        QTest::newRow("later occurrence removed") << "https://a.example/?next=http://b.example"
                                                  << "a.example/?next=b.example";
        QTest::newRow("other scheme") << "ftp://example.com"
                                      << "ftp://example.com";
        QTest::newRow("empty") << ""
                               << "";
    }
    void displayURL()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(LinkDisplay::displayURL(url), shown);
    }

    void webText_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QVariant>("shown");
        // The row lengths are built from this constant, so they stay right at the limit and just
        // past it when the constant changes.
        const int perLine = LinkDisplay::charactersPerLine;
        QTest::newRow("absent") << QVariant() << 1 << QVariant();
        QTest::newRow("empty stays a line") << QVariant(QString()) << 1 << QVariant(QString());
        QTest::newRow("markup is text")
            << QVariant("<b>Bold</b> &amp;") << 1 << QVariant("<b>Bold</b> &amp;");
        QTest::newRow("line breaks in one line")
            << QVariant("Title\nsecond\tpart") << 1 << QVariant("Title second part");
        // With two lines allowed the newline stays, but the carriage return still becomes a space,
        // hence the blank at the end.
        QTest::newRow("line breaks kept for two lines")
            << QVariant("one\ntwo\r") << 2 << QVariant("one\ntwo ");
        QTest::newRow("fits") << QVariant(QString(perLine, QLatin1Char('a'))) << 1
                              << QVariant(QString(perLine, QLatin1Char('a')));
        // The ellipsis comes on top of the limit: perLine + 1 characters go in, perLine characters
        // and U+2026 come out.
        QTest::newRow("cut with ellipsis")
            << QVariant(QString(perLine + 1, QLatin1Char('a'))) << 1
            << QVariant(QString(perLine, QLatin1Char('a')) + QChar(0x2026));
        QTest::newRow("two lines hold twice")
            << QVariant(QString(3 * perLine, QLatin1Char('b'))) << 2
            << QVariant(QString(2 * perLine, QLatin1Char('b')) + QChar(0x2026));
        // A family emoji is one character of 8 code units: never split.
        const QString family = QString::fromUtf8("👨‍👩‍👧");
        // The limit counts whole emoji, not code units: perLine families remain, which is 8 *
        // perLine code units plus the ellipsis.
        QTest::newRow("graphemes") << QVariant(family.repeated(perLine + 5)) << 1
                                   << QVariant(family.repeated(perLine) + QChar(0x2026));
    }
    void webText()
    {
        QFETCH(QVariant, text);
        QFETCH(int, lines);
        QFETCH(QVariant, shown);
        const std::optional<QString> input
            = text.isValid() ? std::optional(text.toString()) : std::nullopt;
        const auto result = LinkDisplay::webText(input, lines);
        // Presence is compared first. A mismatch ends the slot here, so the texts are compared
        // only when both sides have one.
        QCOMPARE(result.has_value(), shown.isValid());
        if (result)
            QCOMPARE(*result, shown.toString());
    }

    // A page can supply megabytes: only what the lines show is handed on.
    void hugeTextIsCutWithoutScanningItAll()
    {
        const QString huge(8 * 1024 * 1024, QLatin1Char('x'));
        const auto shown = LinkDisplay::webText(huge, 2);
        QVERIFY(shown);
        QCOMPARE(shown->size(), 2 * LinkDisplay::charactersPerLine + 1);
        // Combining marks beyond any scan window: cut at a boundary inside.
        const QString marks = QLatin1Char('e') + QString(100000, QChar(0x0301));
        const auto cut = LinkDisplay::webText(marks, 1);
        QVERIFY(cut);
        // The 'e' and its 100000 marks form a single grapheme, so a limit counted in graphemes
        // alone would let the whole text through.
        QVERIFY(cut->size() < 20000);
    }

    void previewImageURL_data()
    {
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("absent") << QVariant() << QUrl();
        QTest::newRow("empty") << QVariant(QString()) << QUrl();
        QTest::newRow("relative") << QVariant("images/a.png") << QUrl();
        QTest::newRow("broken") << QVariant("http://exa mple.com/%zz") << QUrl();
        QTest::newRow("https") << QVariant("https://example.com/a.png")
                               << QUrl("https://example.com/a.png");
        QTest::newRow("http kept (upgraded by the image view)")
            << QVariant("http://example.com/a.png") << QUrl("http://example.com/a.png");
    }
    void previewImageURL()
    {
        QFETCH(QVariant, text);
        QFETCH(QUrl, url);
        const std::optional<QString> input
            = text.isValid() ? std::optional(text.toString()) : std::nullopt;
        const auto result = LinkDisplay::previewImageURL(input);
        // An absent result is compared as an empty QUrl, which is what the rows for unusable
        // addresses expect.
        QCOMPARE(result.value_or(QUrl()), url);
    }
};

QTEST_GUILESS_MAIN(TestLinkDisplay)
#include "tst_linkdisplay.moc"
