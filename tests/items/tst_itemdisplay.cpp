/*
 * Checks the strings, buttons and ages derived for clipboard entries, then the clock those ages
 * are measured against and the provider that serves stored images. Most tests are table driven: a
 * function ending in _data fills rows, and its namesake fetches one row and compares the result.
 * English is chosen once in initTestCase because many expected strings are literal English.
 * ItemClock is a single shared object, so a moment set in one test stays until another call
 * replaces it, and the clock tests depend on when their windows are shown, hidden and destroyed.
 */
#include "AppSetting.h"
#include "Formatting.h"
#include "ItemClock.h"
#include "ItemDisplay.h"
#include "StoredImageProvider.h"
#include "TestSandbox.h"

#include <QBuffer>
#include <QImage>
#include <QQuickTextureFactory>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>
#include <memory>

using ItemType = ClipboardItemEntity::ItemType;

namespace {
// A count of zero or less returns a null string, which textPreview would turn into "no text".
QString repeated(const QString &piece, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

QByteArray pngBytes(const QSize &size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// The derivations rows and cards show, computed without a window.
class TestItemDisplay : public QObject
{
    Q_OBJECT

private:
    // Created before the shared settings are first used and released after they are reset.
    std::unique_ptr<TestSandbox> m_sandbox;

private Q_SLOTS:
    void initTestCase()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
    }
    void cleanupTestCase()
    {
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void textPreview_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        // Counts the preview, not the source text, so a cut row expects 100 kept characters plus
        // three dots, 103.
        QTest::addColumn<int>("shownCharacters");

        // Five code points joined by zero-width joiners, eight UTF-16 units in all. A cut made by
        // QString length would split the family after the first few units.
        const QString family
            = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
        const QString flag = QStringLiteral("\U0001F1EF\U0001F1F5"); // one character
        // One letter with two combining marks takes three UTF-16 units, so 120 of them have a
        // length of 360 but count as 120 characters.
        const QString combined = QStringLiteral("e\u0301\u0323"); // one character
        QTest::newRow("empty") << QString() << QString() << 0;
        QTest::newRow("exactly 100") << repeated("a", 100) << repeated("a", 100) << 100;
        QTest::newRow("101 is cut") << repeated("a", 101) << repeated("a", 100) + "..." << 103;
        QTest::newRow("100 emoji families stay whole")
            << repeated(family, 100) << repeated(family, 100) << 100;
        QTest::newRow("emoji families cut at 100")
            << repeated(family, 150) << repeated(family, 100) + "..." << 103;
        // Each flag is a pair of regional indicators. Cutting 101 flags must keep 200 indicators,
        // so no pair is split.
        QTest::newRow("flags cut at a pair")
            << repeated(flag, 101) << repeated(flag, 100) + "..." << 103;
        QTest::newRow("combining marks stay on their letter")
            << repeated(combined, 120) << repeated(combined, 100) + "..." << 103;
        // The 99 letters and the family make exactly 100 characters, so only "bc" is dropped and
        // the emoji survives whole.
        QTest::newRow("emoji at the boundary")
            << repeated("a", 99) + family + "bc" << repeated("a", 99) + family + "..." << 103;
        // Line breaks count too: 3 + 1 + 3 + 1 + 5 gives 13.
        QTest::newRow("lines kept")
            << QStringLiteral("one\ntwo\nthree") << QStringLiteral("one\ntwo\nthree") << 13;
        QTest::newRow("CRLF is one character")
            << repeated("\r\n", 101) << repeated("\r\n", 100) + "..." << 103;
    }
    void textPreview()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QFETCH(int, shownCharacters);
        // A null string in the row stands for an entry without text and is passed as no value; the
        // "empty" row takes this path.
        const auto stored = text.isNull() ? std::nullopt : std::optional(text);
        QCOMPARE(ItemDisplay::textPreview(stored), preview);
        QCOMPARE(ItemDisplay::characterCount(preview), shownCharacters);
        QCOMPARE(ItemDisplay::characterCountText(preview),
            QStringLiteral("%1 characters").arg(shownCharacters));
    }

    void imageDimensionText_data()
    {
        // The column type must match the streamed type exactly, which is why the rows wrap plain
        // numbers in qint64.
        QTest::addColumn<qint64>("width");
        QTest::addColumn<qint64>("height");
        QTest::addColumn<QString>("text"); // null: none
        QTest::newRow("both") << qint64(1920) << qint64(1080) << QStringLiteral("1920 × 1080");
        QTest::newRow("one pixel") << qint64(1) << qint64(1) << QStringLiteral("1 × 1");
        // A zero or negative side on either axis means there is no size to show, so no text is
        // expected instead of something like "0 × 1080".
        QTest::newRow("zero width") << qint64(0) << qint64(1080) << QString();
        QTest::newRow("zero height") << qint64(1920) << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-4) << qint64(10) << QString();
    }
    void imageDimensionText()
    {
        QFETCH(qint64, width);
        QFETCH(qint64, height);
        QFETCH(QString, text);
        const auto result = ItemDisplay::imageDimensionText(width, height);
        // Presence is compared first, so the value is read only when there is one.
        QCOMPARE(result.has_value(), !text.isNull());
        if (result)
            QCOMPARE(*result, text);
    }

    void homeShortenedPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        // String literals can be streamed into QString columns because Qt Test converts them to
        // QString.
        QTest::newRow("inside") << "/home/al/Documents/a.txt"
                                << "/home/al"
                                << "~/Documents/a.txt";
        QTest::newRow("the home itself") << "/home/al"
                                         << "/home/al"
                                         << "~";
        // The slash at the end of the home folder must not be swallowed or doubled: "/home/al/x"
        // becomes "~/x".
        QTest::newRow("home with a slash") << "/home/al/x"
                                           << "/home/al/"
                                           << "~/x";
        // "/home/alice/x" begins with the text "/home/al", but the next character is not a slash,
        // so it lies outside the home folder and stays as it is.
        QTest::newRow("a sibling sharing the start") << "/home/alice/x"
                                                     << "/home/al"
                                                     << "/home/alice/x";
        QTest::newRow("a sibling folder") << "/home/al2"
                                          << "/home/al"
                                          << "/home/al2";
        QTest::newRow("outside") << "/tmp/al"
                                 << "/home/al"
                                 << "/tmp/al";
        QTest::newRow("home elsewhere in the path") << "/mnt/home/al/x"
                                                    << "/home/al"
                                                    << "/mnt/home/al/x";
        // Every absolute path lies under "/", so treating it as a home folder would shorten all of
        // them; the path is expected back unchanged.
        QTest::newRow("root home shortens nothing") << "/etc/x"
                                                    << "/"
                                                    << "/etc/x";
        QTest::newRow("empty home") << "/etc/x"
                                    << ""
                                    << "/etc/x";
        QTest::newRow("empty path") << ""
                                    << "/home/al"
                                    << "";
    }
    void homeShortenedPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(ItemDisplay::homeShortenedPath(path, home), shown);
    }

    void actionButtons_data()
    {
        QTest::addColumn<QString>("type"); // "" none
        QTest::addColumn<bool>("bookmarked");
        // Symbols and tints are parallel lists in display order: entry i of both describes the
        // same button.
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<QStringList>("tints");
        QTest::newRow("text") << "text" << false
                              << QStringList { "doc.on.doc", "bookmark", "trash" }
                              << QStringList { "blue", "gray", "red" };
        // Being bookmarked changes both the symbol and the tint of the same button, from a gray
        // "bookmark" to a yellow "bookmark.fill", and leaves its position alone.
        QTest::newRow("image bookmarked")
            << "image" << true << QStringList { "doc.on.doc", "bookmark.fill", "trash" }
            << QStringList { "blue", "yellow", "red" };
        // Links and files get one extra button in front, which shifts copy, bookmark and trash one
        // place along.
        QTest::newRow("link") << "link" << false
                              << QStringList { "safari", "doc.on.doc", "bookmark", "trash" }
                              << QStringList { "blue", "blue", "gray", "red" };
        QTest::newRow("file") << "file" << false
                              << QStringList { "folder", "doc.on.doc", "bookmark", "trash" }
                              << QStringList { "blue", "blue", "gray", "red" };
        QTest::newRow("none") << "" << false << QStringList { "doc.on.doc", "bookmark", "trash" }
                              << QStringList { "blue", "gray", "red" };
    }
    void actionButtons()
    {
        QFETCH(QString, type);
        QFETCH(bool, bookmarked);
        QFETCH(QStringList, symbols);
        QFETCH(QStringList, tints);
        // An empty type means no type at all and skips the raw value lookup; it expects the same
        // three buttons as text.
        const std::optional<ItemType> itemType
            = type.isEmpty() ? std::nullopt : ClipboardItemEntity::itemTypeFromRawValue(type);
        const auto buttons = ItemDisplay::actionButtons(itemType, bookmarked);
        QStringList gotSymbols, gotTints;
        for (const auto &button : buttons) {
            gotSymbols << button.symbol;
            gotTints << button.tint;
        }
        QCOMPARE(gotSymbols, symbols);
        QCOMPARE(gotTints, tints);
        // The keyboard navigation counts the same buttons.
        QCOMPARE(buttons.size(), actionsForItemType(itemType).size());
        // The sizes were compared just above and a failed QCOMPARE leaves the function, so index i
        // is valid in both lists.
        for (int i = 0; i < buttons.size(); ++i)
            QCOMPARE(buttons[i].action, actionsForItemType(itemType)[i]);
    }

    void metadataParts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("subType"); // null: none
        QTest::addColumn<bool>("showSubType");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        // The second part of the label appears only for text, with a known sub-type and the
        // setting on. The rows after the first two each break one of those conditions and expect
        // the bare type.
        QTest::newRow("text formatted shown")
            << "text"
            << "formatted" << true << QStringLiteral("Text · Formatted") << "doc.text";
        QTest::newRow("text plain shown")
            << "text"
            << "plain" << true << QStringLiteral("Text · Plain") << "doc.text";
        QTest::newRow("setting off") << "text"
                                     << "formatted" << false << "Text"
                                     << "doc.text";
        QTest::newRow("unknown sub-type") << "text"
                                          << "rtf" << true << "Text"
                                          << "doc.text";
        QTest::newRow("no sub-type") << "text" << QString() << true << "Text"
                                     << "doc.text";
        QTest::newRow("link never") << "link"
                                    << "formatted" << true << "Link"
                                    << "link";
        QTest::newRow("file never") << "file"
                                    << "plain" << true << "File"
                                    << "doc.fill";
        QTest::newRow("image never") << "image"
                                     << "plain" << true << "Image"
                                     << "photo";
        // A type string that is not recognised must still give a usable label and symbol, those of
        // text.
        QTest::newRow("unknown type reads as text") << "sound" << QString() << true << "Text"
                                                    << "doc.text";
    }
    void metadataParts()
    {
        QFETCH(QString, type);
        QFETCH(QString, subType);
        QFETCH(bool, showSubType);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        const QDateTime now = QDateTime::currentDateTime();
        // The timestamp and the reference both come from one reading of the time, so the age is
        // exactly 120 seconds however slowly the test runs.
        const auto parts = ItemDisplay::metadataParts(ItemDisplay::itemTypeOf(type),
            subType.isNull() ? std::nullopt : std::optional(subType), showSubType, false,
            std::nullopt, false, now.addSecs(-120), now, QLocale(QStringLiteral("en")));
        // The labels come from the English table.
        QVERIFY2(parts.typeLabel.startsWith(label.section(' ', 0, 0)), qPrintable(parts.typeLabel));
        // The first word was checked above; this checks that a separator is there exactly when the
        // row expects a second part.
        QCOMPARE(
            parts.typeLabel.contains(QStringLiteral(" · ")), label.contains(QStringLiteral(" · ")));
        QCOMPARE(parts.typeSymbol, symbol);
        QCOMPARE(parts.relativeAge, QStringLiteral("2 minutes ago"));
    }

    // What a screen reader says of an entry: its content as the row shows
    // it first, then type, application, bookmark and age.
    void accessibleTexts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // A QVariant column lets a row tell a missing title (null) from an empty one; both fall
        // back to the address.
        QTest::addColumn<QVariant>("linkTitle");
        QTest::addColumn<QString>("fileTitle");
        QTest::addColumn<int>("imageWidth");
        QTest::addColumn<QString>("name");
        // Ten letters twelve times make 120 characters, enough for the spoken name to be cut to
        // 100 and dots like the visible preview.
        const QString long120 = repeated(QStringLiteral("abcdefghij"), 12);
        QTest::newRow("text") << "text"
                              << "Meeting at 3" << QVariant() << "" << 0 << "Meeting at 3";
        QTest::newRow("long text: its preview") << "text" << long120 << QVariant() << "" << 0
                                                << long120.left(100) + QStringLiteral("...");
        // Outer spaces go and the line break inside becomes a single space, so the title is read
        // as one line.
        QTest::newRow("link with title")
            << "link"
            << "https://example.org/a" << QVariant("  Example\nDomain ") << "" << 0
            << "Example Domain";
        QTest::newRow("link without title")
            << "link"
            << "https://example.org/a" << QVariant() << "" << 0 << "example.org/a";
        QTest::newRow("link with empty title")
            << "link"
            << "http://example.org" << QVariant("") << "" << 0 << "example.org";
        QTest::newRow("file") << "file"
                              << "" << QVariant() << "report.txt" << 0 << "report.txt";
        // Dereferencing the result is valid because both sides are positive; a zero side would
        // give no text.
        QTest::newRow("image with size")
            << "image"
            << "" << QVariant() << "" << 1800
            << QStringLiteral("Image, ") + *ItemDisplay::imageDimensionText(1800, 1200);
        QTest::newRow("image without size") << "image"
                                            << "" << QVariant() << "" << 0 << "Image";
    }
    void accessibleTexts()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(QVariant, linkTitle);
        QFETCH(QString, fileTitle);
        QFETCH(int, imageWidth);
        QFETCH(QString, name);
        ItemDisplayQml display;
        // An empty text is passed as a null value, and the height is nonzero only when the row has
        // a width, so an image has either both sides or neither.
        QCOMPARE(display.accessibleName(type, text.isEmpty() ? QVariant() : QVariant(text),
                     linkTitle, fileTitle, imageWidth, imageWidth ? 1200 : 0),
            name);

        const QDateTime now = QDateTime::currentDateTime();
        QVariantMap metadata { { "itemType", type }, { "timestamp", now.addSecs(-120) },
            { "hasSourceApp", true }, { "sourceAppName", "Editor" }, { "isBookmarked", false } };
        const QString typeLabel = display.typeLabel(type, QVariant(), false);
        QCOMPARE(display.accessibleDescription(metadata, now),
            typeLabel + QStringLiteral(", Editor, 2 minutes ago"));
        // Inserting under an existing key replaces its value. The source name stays in the map, so
        // the second description also shows that hasSourceApp alone decides whether the name is
        // spoken.
        metadata.insert("isBookmarked", true);
        metadata.insert("hasSourceApp", false);
        metadata.insert("timestamp", now);
        QCOMPARE(display.accessibleDescription(metadata, now),
            typeLabel + QStringLiteral(", Bookmarked, now"));
    }

    void metadataSourceApp_data()
    {
        QTest::addColumn<bool>("hasApp");
        QTest::addColumn<QString>("name"); // null: none
        QTest::addColumn<QString>("shown");
        QTest::newRow("named") << true << "Text Editor"
                               << "Text Editor";
        QTest::newRow("markup kept verbatim") << true << "<b>App</b>"
                                              << "<b>App</b>";
        // A missing and an empty name both read "Unknown App", but only when an application is
        // recorded; without one the name stays empty.
        QTest::newRow("no name") << true << QString() << "Unknown App";
        QTest::newRow("empty name") << true << ""
                                    << "Unknown App";
        QTest::newRow("no application") << false << QString() << "";
    }
    void metadataSourceApp()
    {
        QFETCH(bool, hasApp);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const QDateTime now = QDateTime::currentDateTime();
        const auto parts = ItemDisplay::metadataParts(ItemType::text, std::nullopt, true, hasApp,
            name.isNull() ? std::nullopt : std::optional(name), true, now, now,
            QLocale(QStringLiteral("en")));
        QCOMPARE(parts.hasSourceApp, hasApp);
        QCOMPARE(parts.sourceAppName, shown);
        QVERIFY(parts.isBookmarked);
    }

    // Ages follow the shared clock's moment, which moves while a window
    // showing entries is visible and stands still otherwise.
    void clockMovesWhileAWindowIsVisible()
    {
        ItemClock *clock = ItemClock::instance();
        const QDateTime start = QDateTime::currentDateTime();
        // Sets the clock to a known moment, so the ages below follow from fixed offsets and not
        // from how long the test takes.
        clock->setNowForTesting(start);
        ItemDisplayQml display;
        const QDateTime captured = start.addSecs(-30);
        QCOMPARE(display.relativeAge(captured, clock->now()), QStringLiteral("30 seconds ago"));

        QWindow window;
        clock->trackWindow(&window);
        // Tracking a window that is not yet shown must not start the clock.
        QVERIFY(!clock->isRunning());
        window.show();
        // Showing a window may need the event loop to finish, so this check is retried rather than
        // made once.
        QTRY_VERIFY(clock->isRunning());
        // The spy is attached only now, so the change made by the earlier setNowForTesting is not
        // counted.
        QSignalSpy ticks(clock, &ItemClock::nowChanged);
        clock->setNowForTesting(start.addSecs(90));
        QCOMPARE(ticks.size(), 1);
        // Captured 30 seconds before the start and read 90 seconds after it, the entry is 120
        // seconds old.
        QCOMPARE(display.relativeAge(captured, clock->now()), QStringLiteral("2 minutes ago"));
        // A step taken between two of its own (a view drew a new page)
        // puts the next one a whole interval away. (A timer this long keeps
        // time in whole seconds.)
        QTRY_VERIFY(clock->msUntilNextStep() < ItemClock::tickIntervalMs - 1500);
        clock->tick();
        QVERIFY(clock->msUntilNextStep() > ItemClock::tickIntervalMs - 1000);
        window.hide();
        QVERIFY(!clock->isRunning());
        // A stopped clock reports -1, which cannot be confused with 0 for a step that is due.
        QCOMPARE(clock->msUntilNextStep(), -1);
        window.show();
        QVERIFY(clock->isRunning());
    }

    // The clock lags the present by up to a tick: an entry captured since
    // then reads as the present moment, never as the future; only a date
    // after the real present reads as the future.
    void ageAgainstALaggingClock_data()
    {
        QTest::addColumn<int>("capturedAfterTick"); // seconds after the clock's moment
        QTest::addColumn<int>("presentAfterTick");
        QTest::addColumn<QString>("age");
        // The age is measured from the clock's moment, giving 30 seconds; measured from the
        // present it would read 42.
        QTest::newRow("captured before the tick") << -30 << 12 << "30 seconds ago";
        // Against the clock this entry would lie 12 seconds ahead, and against the present 8
        // seconds back; it must read "now" instead of either.
        QTest::newRow("captured since the tick") << 12 << 20 << "now";
        QTest::newRow("captured this instant") << 20 << 20 << "now";
        // Here the real present is the reference: 300 - 20 leaves 280 seconds, which reads as 4
        // whole minutes. Against the clock it would be 5.
        QTest::newRow("dated after the present") << 300 << 20 << "in 4 minutes";
    }
    void ageAgainstALaggingClock()
    {
        QFETCH(int, capturedAfterTick);
        QFETCH(int, presentAfterTick);
        QFETCH(QString, age);
        // A fixed moment keeps these rows independent of the time the test runs.
        const QDateTime tick(QDate(2026, 3, 15), QTime(12, 0));
        const QDateTime captured = tick.addSecs(capturedAfterTick);
        const QDateTime reference
            = ItemClock::ageReference(captured, tick, tick.addSecs(presentAfterTick));
        QCOMPARE(relativeTimeString(captured, reference, QLocale(QStringLiteral("en"))), age);

        // Through the views' entry point, against the real clock.
        ItemDisplayQml display;
        // The clock is 25 seconds behind and the capture 12 seconds after it, so it lies about 13
        // seconds in the past, between the clock's moment and the present.
        const QDateTime lagging = QDateTime::currentDateTime().addSecs(-25);
        QCOMPARE(display.relativeAge(lagging.addSecs(12), lagging), QStringLiteral("now"));
    }

    void clockStopsWhenTheWindowGoes()
    {
        ItemClock *clock = ItemClock::instance();
        {
            QWindow window;
            window.show();
            // The window is already visible when it is tracked, so the clock has to start from its
            // current state and not wait for the next show.
            clock->trackWindow(&window);
            QVERIFY(clock->isRunning());
        }
        // The window was destroyed at the end of the block without being hidden first; the clock
        // must notice that as well.
        QVERIFY(!clock->isRunning());
        clock->setNowForTesting({});
    }

    void storedImageProvider_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QSize>("requested");
        QTest::addColumn<QSize>("expected"); // invalid: an error; empty: nothing stored
        QTest::newRow("as stored") << "wide" << QSize() << QSize(180, 90);
        // Covering 60 × 60 takes the larger of 60/180 and 60/90. The factor 2/3 turns 180 × 90
        // into 120 × 60, so the short side fits exactly and the long side overhangs.
        QTest::newRow("scaled to cover") << "wide" << QSize(60, 60) << QSize(120, 60);
        // Covering 400 × 400 would need a factor above 4, so the stored size is expected instead.
        QTest::newRow("never enlarged") << "wide" << QSize(400, 400) << QSize(180, 90);
        // QSize(0, 0) is valid but empty, while a default QSize is invalid; the test uses that
        // difference to tell nothing stored from an error.
        QTest::newRow("unknown id") << "missing" << QSize() << QSize(0, 0);
        QTest::newRow("not an image") << "garbage" << QSize() << QSize();
    }
    void storedImageProvider()
    {
        QFETCH(QString, id);
        QFETCH(QSize, requested);
        QFETCH(QSize, expected);
        QThread *lookupThread = nullptr;
        // The lookup writes to a local variable by reference, so it must run before this function
        // returns; waiting for the finished signal below ensures that on the passing path.
        StoredImageProvider provider([&](const QString &key) -> std::optional<QByteArray> {
            lookupThread = QThread::currentThread();
            if (key == QLatin1String("wide"))
                return pngBytes(QSize(180, 90));
            if (key == QLatin1String("garbage"))
                return QByteArray("<img src=x>");
            return std::nullopt;
        });
        // The test calls the provider directly, without a QML engine, so it has to own and delete
        // the response itself.
        std::unique_ptr<QQuickImageResponse> response(provider.requestImageResponse(id, requested));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        // The wait counts only signals that arrive while it runs, so the response must finish
        // through the event loop and not inside requestImageResponse.
        QVERIFY(finished.wait(5000));
        QCOMPARE(lookupThread, QThread::currentThread()); // the store is read on the main thread
        // Validity is tested before emptiness because an invalid size also counts as empty and
        // would be taken for the case of nothing stored.
        if (!expected.isValid()) {
            QVERIFY(!response->errorString().isEmpty());
            return;
        }
        QVERIFY(response->errorString().isEmpty());
        if (expected.isEmpty()) {
            // Nothing stored is not an error: the response finishes with an empty error string and
            // no texture.
            QCOMPARE(response->textureFactory(), nullptr);
            return;
        }
        // The caller owns the returned factory, so it is held in a unique_ptr.
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        QCOMPARE(factory->image().size(), expected);
    }
};

// QTEST_MAIN creates the application object before any test runs; the QWindow tests and the queued
// signals rely on it.
QTEST_MAIN(TestItemDisplay)
#include "tst_itemdisplay.moc"
