/*
 * Checks how clipboard formats become pasteboard types, strings, addresses and images, and how a
 * write becomes formats again. Most tests fill a FakePasteboard through setFormats and read it
 * back live, through a snapshot, or both ways, and the two must agree. The change count runs
 * through the later tests: setFormats, write and a vanishing owner each raise it by one, and a
 * snapshot carries the count it was taken at. Table-driven tests get their rows from the function
 * of the same name ending in _data.
 */
#include "FakePasteboard.h"
#include "Pasteboard.h"
#include "TestImages.h"
#include "TextInputClipboard.h"

#include <QBuffer>
#include <QImageWriter>
#include <QtTest>

using Formats = QList<FakePasteboard::Format>;
using OptionalString = std::optional<QString>;

// Lets a test column hold an optional string, so a row can tell an empty string from no string at
// all.
Q_DECLARE_METATYPE(OptionalString)

namespace {

// One red corner pixel on a plain ground lets a test see that the content survived a round trip,
// not just the size. Callers compare that pixel only where the picture travelled as PNG, which is
// lossless.
QImage sampleImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setPixelColor(0, 0, Qt::red);
    return image;
}

} // namespace

class TestPasteboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typesAreMappedFromFormats_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<QStringList>("types");

        QTest::newRow("protocol targets are left out")
            << Formats { { "TARGETS", "" }, { "TIMESTAMP", "" }, { "text/plain", "a" },
                   { "text/html", "<b>a</b>" }, { "SAVE_TARGETS", "" } }
            << QStringList { NSPasteboardTypeString, NSPasteboardTypeHTML };
        // Four formats collapse into two types, each placed where its first spelling was offered.
        // Without this, one text would be listed twice.
        QTest::newRow("charset and spelling variants are one type")
            << Formats { { "text/plain; charset=UTF-8", "a" }, { "text/plain", "a" },
                   { "application/rtf", "{}" }, { "text/rtf", "{}" } }
            << QStringList { NSPasteboardTypeString, NSPasteboardTypeRTF };
        // Seven formats give six types: image/x-bmp comes last but maps to the BMP type that
        // image/x-ms-bmp already put first, so it adds nothing.
        QTest::newRow("images in offer order")
            << Formats { { "image/x-ms-bmp", "b" }, { "image/png", "p" }, { "image/jpeg", "j" },
                   { "image/tiff", "t" }, { "image/gif", "g" }, { "image/heic", "h" },
                   { "image/x-bmp", "b" } }
            << QStringList { PasteboardTypeBMP, NSPasteboardTypePNG, PasteboardTypeJPEG,
                   NSPasteboardTypeTIFF, PasteboardTypeGIF, PasteboardTypeHEIC };
        // The value ends in a newline and must still be recognised as secret.
        QTest::newRow("password hint secret is concealed")
            << Formats { { "text/plain", "hunter2" }, { "x-kde-passwordManagerHint", "secret\n" } }
            << QStringList { NSPasteboardTypeString, PasteboardTypeConcealed };
        // With another value the hint stays in the list under its own name and no concealed marker
        // appears.
        QTest::newRow("password hint other than secret is not")
            << Formats { { "text/plain", "x" }, { "x-kde-passwordManagerHint", "public" } }
            << QStringList { NSPasteboardTypeString, "x-kde-passwordManagerHint" };
        // The explicit length keeps the NUL byte, since a plain literal would stop there and give
        // an empty array. A hint without a usable value is treated as secret, the cautious
        // reading.
        QTest::newRow("password hint handed over empty is concealed") << Formats {
            { "text/plain", "hunter2" }, { "x-kde-passwordManagerHint", QByteArray("\0", 1) }
        } << QStringList { NSPasteboardTypeString, PasteboardTypeConcealed };
        // These formats carry no bytes; being offered is what counts.
        QTest::newRow("literal markers read as themselves") << Formats {
            { "org.nspasteboard.TransientType", "" }, { "org.nspasteboard.ConcealedType", "" }
        } << QStringList { PasteboardTypeTransient, PasteboardTypeConcealed };
        QTest::newRow("other formats keep their names")
            << Formats { { "text/uri-list", "file:///a" }, { "chromium/x-source-url", "x" } }
            << QStringList { "text/uri-list", "chromium/x-source-url" };
        QTest::newRow("empty") << Formats {} << QStringList {};
    }

    void typesAreMappedFromFormats()
    {
        QFETCH(Formats, formats);
        QFETCH(QStringList, types);
        FakePasteboard pasteboard;
        pasteboard.setFormats(formats);
        // The list comparison covers order as well as content, for the live read and the snapshot
        // alike.
        QCOMPARE(pasteboard.types(), types);
        QCOMPARE(pasteboard.snapshot().types(), types);
    }

    // Here nullopt stands for a hint that was offered but whose bytes could not be fetched. That
    // case conceals, while a value that was read and differs from secret does not.
    void passwordHintThatCannotBeReadIsConcealed()
    {
        const QStringList formats { "text/plain", "x-kde-passwordManagerHint" };
        QCOMPARE(typesForFormats(formats, std::nullopt),
            (QStringList { NSPasteboardTypeString, PasteboardTypeConcealed }));
        QCOMPARE(typesForFormats(formats, QByteArray("public")),
            (QStringList { NSPasteboardTypeString, "x-kde-passwordManagerHint" }));
    }

    void formatLimitsFollowTheirKind_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<qint64>("limit");
        for (const char *text : { "UTF8_STRING", "STRING", "text/plain", "text/plain;charset=utf-8",
                 "text/html", "text/rtf", "application/rtf" })
            QTest::newRow(text) << QString::fromLatin1(text) << kClipboardTextByteLimit;
        // application/x-qt-image gets the image limit although its name lacks the image/ prefix,
        // so a check of the prefix alone would fail this row.
        for (const char *image :
            { "image/png", "application/x-qt-image", "image/bmp", "image/webp" })
            QTest::newRow(image) << QString::fromLatin1(image) << kClipboardImageByteLimit;
        // text/uri-list begins with text/ yet falls under the limit for other formats, not the one
        // for text.
        for (const char *other :
            { "text/uri-list", "x-kde-passwordManagerHint", "TARGETS", "application/x-foo" })
            QTest::newRow(other) << QString::fromLatin1(other) << kClipboardOtherByteLimit;
    }

    // Besides the expected constant, each row must stay within a range: 16777216 bytes is still
    // accepted as a limit, 4294967295 is not.
    void formatLimitsFollowTheirKind()
    {
        QFETCH(QString, format);
        QFETCH(qint64, limit);
        QCOMPARE(clipboardFormatByteLimit(format), limit);
        // Far above any real copy, and below what a 32-bit length could claim.
        QVERIFY(limit >= 16 * 1024 * 1024 && limit < 0xffffffffLL);
    }

    void stringIsTheBytesOfPlainText_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<OptionalString>("string");

        QTest::newRow("utf-8") << Formats { { "text/plain", "안녕하세요 wörld" } }
                               << OptionalString("안녕하세요 wörld");
        // The final newline is part of the text and must survive; the row on a trailing NUL below
        // shows what does get cut.
        QTest::newRow("charset variant only")
            << Formats { { "text/plain;charset=utf-8", "naïve\n" } } << OptionalString("naïve\n");
        // The variant is offered first and still loses, so the choice goes by name and not by
        // offer order.
        QTest::newRow("plain wins over the charset variant")
            << Formats { { "text/plain;charset=utf-8", "b" }, { "text/plain", "a" } }
            << OptionalString("a");
        // Length 3 takes in the NUL written in the literal, so the bytes are a, b and NUL, and the
        // expected string is two characters long.
        QTest::newRow("trailing NUL dropped")
            << Formats { { "text/plain", QByteArray("ab\0", 3) } } << OptionalString("ab");
        // The expected optional holds a value, the empty string. The next rows expect an optional
        // without one, because no plain text was offered.
        QTest::newRow("offered but empty is an empty string")
            << Formats { { "text/plain", "" } } << OptionalString("");
        QTest::newRow("an address list is not a string")
            << Formats { { "text/uri-list", "file:///tmp/a\r\n" } } << OptionalString();
        QTest::newRow("rich text alone has no string")
            << Formats { { "text/rtf", "{\\rtf1 x}" } } << OptionalString();
    }

    void stringIsTheBytesOfPlainText()
    {
        QFETCH(Formats, formats);
        QFETCH(OptionalString, string);
        FakePasteboard pasteboard;
        pasteboard.setFormats(formats);
        QCOMPARE(pasteboard.string(), string);
        QCOMPARE(pasteboard.snapshot().string(), string);
    }

    void urlsAreReadFromAddressLists_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<QStringList>("paths");

        // Covers three rules at once: a line starting with # is dropped, CR LF ends a line without
        // leaving a CR in the path, and %20 comes back as a space.
        QTest::newRow("uri-list with comment, CR LF and encoded space") << Formats {
            { "text/uri-list", "# copied\r\nfile:///tmp/a%20b.txt\r\nfile:///tmp/c.png\r\n" }
        } << QStringList { "/tmp/a b.txt", "/tmp/c.png" };
        QTest::newRow("relative and empty lines skipped")
            << Formats { { "text/uri-list", "\nnot an address\nfile:///x\n" } }
            << QStringList { "/x" };
        // The first line of this format names the action, copy or cut, and must not be taken for
        // an address.
        QTest::newRow("gnome copy line skipped") << Formats {
            { "x-special/gnome-copied-files", "copy\nfile:///home/u/A\nfile:///home/u/B" }
        } << QStringList { "/home/u/A", "/home/u/B" };
        QTest::newRow("gnome cut line skipped")
            << Formats { { "x-special/gnome-copied-files", "cut\nfile:///d" } }
            << QStringList { "/d" };
        // The gnome list is offered first, yet the result is /u and not /g: the order of the
        // formats does not decide.
        QTest::newRow("uri-list wins over gnome list") << Formats {
            { "x-special/gnome-copied-files", "copy\nfile:///g" }, { "text/uri-list", "file:///u" }
        } << QStringList { "/u" };
        // The fallback depends on finding no addresses, not on the format being absent: the
        // uri-list is offered but holds just a comment.
        QTest::newRow("empty uri-list falls back to gnome list")
            << Formats { { "text/uri-list", "# nothing\r\n" },
                   { "x-special/gnome-copied-files", "copy\nfile:///g" } }
            << QStringList { "/g" };
        // The text would parse as a file address, but plain text is not searched for addresses.
        QTest::newRow("text is not an address list")
            << Formats { { "text/plain", "file:///t" } } << QStringList {};
    }

    void urlsAreReadFromAddressLists()
    {
        QFETCH(Formats, formats);
        QFETCH(QStringList, paths);
        FakePasteboard pasteboard;
        pasteboard.setFormats(formats);
        QStringList live;
        // Turns each address into a decoded path that can be compared with the row; this works
        // because the rows expect local files only.
        for (const QUrl &url : pasteboard.urls())
            live << url.toLocalFile();
        QStringList snapshot;
        for (const QUrl &url : pasteboard.snapshot().urls())
            snapshot << url.toLocalFile();
        QCOMPARE(live, paths);
        QCOMPARE(snapshot, paths);
    }

    void webAddressesAreKeptAsTheyAre()
    {
        FakePasteboard pasteboard;
        // The query part must come through unchanged and the line ending must go.
        pasteboard.setFormats({ { "text/uri-list", "https://example.org/a?b=c\r\n" } });
        QCOMPARE(pasteboard.urls(), QList<QUrl> { QUrl("https://example.org/a?b=c") });
    }

    void snapshotHoldsOneChange()
    {
        const QImage image = sampleImage(3, 2);
        const QByteArray png = encodedImage(image, "png");
        FakePasteboard pasteboard;
        // setFormats below adds one to this, which is where the 42 expected of the snapshot comes
        // from.
        pasteboard.setChangeCount(41);
        // TIFF is offered ahead of PNG, yet the PNG is the one kept, so its preference beats offer
        // order here.
        pasteboard.setFormats(
            { { "text/plain", "caption" }, { "text/html", "<img>" }, { "text/rtf", "{\\rtf1}" },
                { "image/tiff", encodedImage(image, "tiff") }, { "image/png", png } });

        const PasteboardSnapshot snapshot = pasteboard.snapshot();
        // The copy is made before the pasteboard changes. Checking both afterwards shows that each
        // holds its own data and does not go back to the live pasteboard, which by then says
        // "later".
        const PasteboardSnapshot copy = snapshot;
        pasteboard.setFormats({ { "text/plain", "later" } });

        for (const PasteboardSnapshot &s : { snapshot, copy }) {
            QCOMPARE(s.changeCount(), 42);
            QCOMPARE(s.string(), OptionalString("caption"));
            QCOMPARE(s.data(NSPasteboardTypeHTML), std::optional<QByteArray>("<img>"));
            QCOMPARE(s.data(NSPasteboardTypeRTF), std::optional<QByteArray>("{\\rtf1}"));
            QCOMPARE(s.pngData(), std::optional<QByteArray>(png));
            // One image flavour is read: the PNG, untouched.
            QVERIFY(!s.data(NSPasteboardTypeTIFF));
            QCOMPARE(s.image().size(), QSize(3, 2));
            QCOMPARE(s.image().pixelColor(0, 0), QColor(Qt::red));
        }
        QCOMPARE(pasteboard.string(), OptionalString("later"));
    }

    void imageComesFromTheFirstOfferedImageType()
    {
        const QImage image = sampleImage(5, 4);
        FakePasteboard pasteboard;
        pasteboard.setFormats(
            { { "text/plain", "x" }, { "image/bmp", encodedImage(image, "bmp") } });
        // With no PNG on offer the BMP serves as the image. pngData stays empty even so, meaning
        // it reports offered PNG bytes and does not convert.
        const PasteboardSnapshot snapshot = pasteboard.snapshot();
        QVERIFY(!snapshot.pngData());
        QVERIFY(snapshot.hasImageData());
        QCOMPARE(snapshot.image().size(), QSize(5, 4));
        QCOMPARE(pasteboard.image().size(), QSize(5, 4));

        // Bytes that do not decode are kept as offered but make no image.
        pasteboard.setFormats({ { "image/png", "not a png" } });
        // pngData does not check the bytes; decoding happens in image(), which returns a null
        // image on failure. Callers need to test for that.
        QCOMPARE(pasteboard.snapshot().pngData(), std::optional<QByteArray>("not a png"));
        QVERIFY(pasteboard.snapshot().image().isNull());
    }

    void emptyPasteboardReadsNothing()
    {
        FakePasteboard pasteboard;
        // Nothing was offered, so string() has no value rather than an empty one, and the snapshot
        // counts as empty just like a default-constructed one.
        const PasteboardSnapshot snapshot = pasteboard.snapshot();
        QVERIFY(snapshot.isEmpty());
        QVERIFY(!snapshot.string());
        QVERIFY(snapshot.urls().isEmpty());
        QVERIFY(!snapshot.hasImageData());
        QVERIFY(snapshot.image().isNull());
        QVERIFY(PasteboardSnapshot().isEmpty());
    }

    void ownerVanishingMidReadGivesAnEmptySnapshot_data()
    {
        QTest::addColumn<int>("readsBeforeVanish");
        // 0: before the format list; 1: after it, before the first data read;
        // 3: in the middle of the data reads.
        QTest::newRow("before anything") << 0;
        QTest::newRow("after the format list") << 1;
        QTest::newRow("between data reads") << 3;
    }

    void ownerVanishingMidReadGivesAnEmptySnapshot()
    {
        QFETCH(int, readsBeforeVanish);
        FakePasteboard pasteboard;
        pasteboard.setFormats(
            { { "text/plain", "a" }, { "text/html", "<i>a</i>" }, { "text/rtf", "{}" } });
        const qint64 before = pasteboard.changeCount();
        // The format list counts as a read. With 3, the list and two pieces of data are handed
        // over before the owner goes, and even those pieces must not show up in the snapshot.
        pasteboard.vanishAfterReads(readsBeforeVanish);

        const PasteboardSnapshot snapshot = pasteboard.snapshot();
        // The snapshot keeps the count from before the departure, one less than the pasteboard
        // shows afterwards, so the departure still stands out as a newer change.
        QCOMPARE(snapshot.changeCount(), before);
        QVERIFY(snapshot.isEmpty());
        QVERIFY(!snapshot.string());
        QVERIFY(!snapshot.data(NSPasteboardTypeHTML));
        // The departure is a change of its own, and later reads find nothing.
        QCOMPARE(pasteboard.changeCount(), before + 1);
        QVERIFY(pasteboard.types().isEmpty());
        QVERIFY(!pasteboard.string());
    }

    void writeOffersEveryFlavourInOneChange()
    {
        const QImage image = sampleImage(2, 2);
        FakePasteboard pasteboard;
        pasteboard.setFormats({ { "text/plain", "old" } });
        const qint64 before = pasteboard.changeCount();

        // RTF is set before HTML here, but the types expected below list HTML first: the order
        // offered is that of write, not of these assignments.
        PasteboardContents contents;
        contents.string = "plain 텍스트";
        contents.rtf = "{\\rtf1 r}";
        contents.html = "<b>h</b>";
        contents.image = image;
        pasteboard.write(contents);

        // Four flavours make one change and one recorded write. One change per flavour would look
        // like four separate copies to anything watching the count.
        QCOMPARE(pasteboard.changeCount(), before + 1);
        QCOMPARE(pasteboard.writes().size(), 1);
        const PasteboardSnapshot snapshot = pasteboard.snapshot();
        QCOMPARE(snapshot.types(),
            (QStringList { NSPasteboardTypeString, NSPasteboardTypeHTML, NSPasteboardTypeRTF,
                NSPasteboardTypePNG }));
        QCOMPARE(snapshot.string(), OptionalString("plain 텍스트"));
        QCOMPARE(snapshot.data(NSPasteboardTypeRTF), contents.rtf);
        QCOMPARE(snapshot.data(NSPasteboardTypeHTML), contents.html);
        QCOMPARE(snapshot.image().pixelColor(0, 0), QColor(Qt::red));

        // Given PNG bytes go out as they are, not re-encoded.
        pasteboard.write({ .png = "exact bytes", .image = image });
        // These bytes are no valid PNG, so they could not have survived decoding and encoding; the
        // match also shows that png wins when image is set too.
        QCOMPARE(pasteboard.snapshot().pngData(), std::optional<QByteArray>("exact bytes"));

        // Nothing to write leaves the pasteboard cleared, still one change.
        const qint64 beforeClear = pasteboard.changeCount();
        pasteboard.write({});
        QCOMPARE(pasteboard.changeCount(), beforeClear + 1);
        QVERIFY(pasteboard.snapshot().isEmpty());
    }

    void writtenFilesArePastableInFileManagers_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<bool>("gnomeList");

        QTest::newRow("local files") << QList<QUrl> { QUrl::fromLocalFile("/tmp/a b.txt"),
            QUrl::fromLocalFile("/tmp/ü.png") }
                                     << true;
        QTest::newRow("web address") << QList<QUrl> { QUrl("https://example.org/") } << false;
        // A single web address is enough to leave the gnome list out, even beside a local file.
        QTest::newRow("mixed") << QList<QUrl> { QUrl::fromLocalFile("/tmp/x"),
            QUrl("https://example.org/") }
                               << false;
    }

    void writtenFilesArePastableInFileManagers()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(bool, gnomeList);
        FakePasteboard pasteboard;
        pasteboard.write({ .urls = urls });

        // Holds for all rows, web addresses included, and checks that the order and the escaped
        // characters survive writing and reading back.
        QCOMPARE(pasteboard.urls(), urls);
        QStringList formats;
        for (const auto &format : pasteboard.currentFormats())
            formats << format.first;
        QCOMPARE(formats.contains(GnomeCopiedFilesMimeType), gnomeList);
        if (gnomeList) {
            // Stays empty if the format is missing, in which case the check for the copy line
            // fails.
            QByteArray body;
            for (const auto &format : pasteboard.currentFormats()) {
                if (format.first == GnomeCopiedFilesMimeType)
                    body = format.second;
            }
            QVERIFY(body.startsWith("copy\n"));
            // Reading the body back with the parser used for foreign lists shows that the action
            // line is skipped and the same addresses return.
            QCOMPARE(urlsFromGnomeCopiedFiles(body), urls);
        }
        // File lists are not text.
        QVERIFY(!pasteboard.string());
    }

    void textInputClipboardStartsWithoutAnX11Connection()
    {
        // The offscreen platform hands out the X11 interface with no
        // connection behind it; the program once crashed starting there.
        FakePasteboard pasteboard;
        // The return type has to be spelled out: a lambda would otherwise deduce a FakePasteboard
        // by value and try to copy it. The pasteboard is declared first, so it outlives the
        // clipboard that refers to it.
        const TextInputClipboard clipboard([&pasteboard]() -> Pasteboard & { return pasteboard; });
        // Guards the premise: on another platform, constructing the object would not exercise the
        // case described above.
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    }
};

// The platform name comes from the GUI application object, so the guiless main would not do here.
QTEST_MAIN(TestPasteboard)
#include "tst_pasteboard.moc"
