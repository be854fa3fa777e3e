/*
 * Checks how a clipboard snapshot is classified: which item type it yields, whether it is marked
 * sensitive, and how type names are matched. The table-driven tests describe a clipboard as MIME
 * formats with their bytes, turn it into a snapshot through a fake pasteboard, and compare the
 * verdict with the row's expectation. No real clipboard is involved, and no state passes from one
 * row to the next.
 */
#include "FakePasteboard.h"
#include "PasteboardClassification.h"
#include "TestImages.h"

#include <QtTest>

using ItemType = ClipboardItemEntity::ItemType;
using Formats = QList<FakePasteboard::Format>;

// Qt Test pairs a slot with its _data slot by name and runs it once per row, so the two must be
// renamed together.
class TestClassification : public QObject
{
    Q_OBJECT

private:
    static PasteboardSnapshot snapshotOf(const Formats &formats)
    {
        // The fake is gone when this returns, so the snapshot has to stay usable without it.
        FakePasteboard pasteboard;
        pasteboard.setFormats(formats);
        return pasteboard.snapshot();
    }

private Q_SLOTS:
    void detectsItemType_data()
    {
        // QFETCH looks a column up by this name and type; both must match, and each row streams
        // its values in column order.
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<ItemType>("expected");

        const QByteArray png = testPng(4, 4, Qt::red);
        // A file outranks the image offered beside it.
        QTest::newRow("file with its icon image")
            << Formats { { "text/uri-list", "file:///home/u/a.txt\r\n" }, { "image/png", png } }
            << ItemType::file;
        QTest::newRow("gnome copied files")
            << Formats { { "x-special/gnome-copied-files", "copy\nfile:///tmp/a" } }
            << ItemType::file;
        QTest::newRow("several files, first decides")
            << Formats { { "text/uri-list", "file:///a\r\nhttps://x.org/\r\n" } } << ItemType::file;
        // An address in the URL list alone does not make a link: without a string, the result is
        // text.
        QTest::newRow("web address object without string")
            << Formats { { "text/uri-list", "https://x.org/\r\n" } } << ItemType::text;
        QTest::newRow("web address first, then a file")
            << Formats { { "text/uri-list", "https://x.org/\r\nfile:///a\r\n" },
                   { "text/plain", "https://x.org/" } }
            << ItemType::link;
        QTest::newRow("image and string")
            << Formats { { "image/png", png }, { "text/plain", "https://x.org/a.png" } }
            << ItemType::image;
        // The single byte "x" is no JPEG, so the format's name must be enough, without decoding.
        QTest::newRow("jpeg only") << Formats { { "image/jpeg", "x" } } << ItemType::image;
        QTest::newRow("bmp alias") << Formats { { "image/x-ms-bmp", "x" } } << ItemType::image;
        QTest::newRow("https") << Formats { { "text/plain", "https://example.com/a?b=c|d" } }
                               << ItemType::link;
        QTest::newRow("http") << Formats { { "text/plain", "http://example.com" } }
                              << ItemType::link;
        // The scheme is matched case-sensitively: "https" makes a link, "HTTPS" stays text.
        QTest::newRow("capital scheme")
            << Formats { { "text/plain", "HTTPS://x" } } << ItemType::text;
        QTest::newRow("mixed-case scheme")
            << Formats { { "text/plain", "Http://x" } } << ItemType::text;
        QTest::newRow("ftp") << Formats { { "text/plain", "ftp://example.com" } } << ItemType::text;
        QTest::newRow("mailto") << Formats { { "text/plain", "mailto:a@b.c" } } << ItemType::text;
        QTest::newRow("no scheme") << Formats { { "text/plain", "example.com" } } << ItemType::text;
        // The string is not trimmed first, so one leading space makes it text.
        QTest::newRow("leading blank")
            << Formats { { "text/plain", " https://x.org" } } << ItemType::text;
        QTest::newRow("sentence after address")
            << Formats { { "text/plain", "https://x.org is nice" } } << ItemType::text;
        QTest::newRow("plain text") << Formats { { "text/plain", "hello" } } << ItemType::text;
        QTest::newRow("empty string") << Formats { { "text/plain", "" } } << ItemType::text;
        QTest::newRow("rich text only")
            << Formats { { "text/rtf", "{\\rtf1 x}" } } << ItemType::text;
        // Text is also the fallback when nothing is offered.
        QTest::newRow("empty pasteboard") << Formats {} << ItemType::text;
    }

    void detectsItemType()
    {
        QFETCH(Formats, formats);
        QFETCH(ItemType, expected);
        QCOMPARE(detectItemType(snapshotOf(formats)), expected);
    }

    void detectsSensitiveMarkers_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<bool>("expected");
        // The marker carries no bytes; its presence alone counts.
        QTest::newRow("transient alone")
            << Formats { { "org.nspasteboard.TransientType", "" } } << true;
        QTest::newRow("concealed with text")
            << Formats { { "text/plain", "pw" }, { "org.nspasteboard.ConcealedType", "" } } << true;
        QTest::newRow("password manager hint")
            << Formats { { "text/plain", "pw" }, { "x-kde-passwordManagerHint", "secret" } }
            << true;
        // Unlike the markers above, this hint counts by its value: "secret" marks the copy, "no"
        // does not.
        QTest::newRow("hint that is not secret")
            << Formats { { "text/plain", "pw" }, { "x-kde-passwordManagerHint", "no" } } << false;
        QTest::newRow("no marker")
            << Formats { { "text/plain", "x" }, { "image/png", testPng(4, 4, Qt::red) } } << false;
        QTest::newRow("empty") << Formats {} << false;
    }

    void detectsSensitiveMarkers()
    {
        QFETCH(Formats, formats);
        QFETCH(bool, expected);
        QCOMPARE(isSensitivePasteboard(snapshotOf(formats)), expected);
    }

    void typeListTestIsExactName()
    {
        const QStringList types { NSPasteboardTypeString, QStringLiteral("public.png") };
        QVERIFY(pasteboardTypesContain(NSPasteboardTypePNG, types));
        QVERIFY(!pasteboardTypesContain(QStringLiteral("PUBLIC.PNG"), types));
        QVERIFY(!pasteboardTypesContain(NSPasteboardTypePNG, {}));
        // List comparison includes order, so reordering the types fails too. The extra parentheses
        // keep the macro from splitting its argument at the commas inside the braces.
        QCOMPARE(imagePasteboardTypes(),
            (QStringList { NSPasteboardTypeTIFF, NSPasteboardTypePNG, "public.jpeg",
                "com.compuserve.gif", "com.microsoft.bmp", "public.heic" }));
    }
};

// Creates a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestClassification)
#include "tst_classification.moc"
