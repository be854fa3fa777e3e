/*
 * Checks the clipboard monitor from the moment a change is seen until it is handed on or dropped.
 * Harness wires a real MonitoringService and MonitoringPolicy to a fake clipboard and a scripted
 * frontmost application, and records what comes out. A test sets the policy, starts the monitor,
 * changes the clipboard, then triggers a check directly, by an announcement or by waiting for the
 * timer. Monitoring must be started before the change under test, because starting counts the
 * present contents as seen. Further tests hold clipboard reads back to look at superseding,
 * stopping and finishing in the middle of a read.
 */
#include "BundleInfo.h"
#include "ClipboardContentPolicy.h"
#include "ExcludedAppsExcluding.h"
#include "FakePasteboard.h"
#include "MonitoringPolicy.h"
#include "MonitoringService.h"
#include "NotificationCenter.h"
#include "PasteboardClassification.h"
#include "TestImages.h"
#include "TestSandbox.h"

#include <QtTest>
#include <memory>

using ItemType = ClipboardItemEntity::ItemType;
using Formats = QList<FakePasteboard::Format>;

namespace {

class FakeExcludedApps : public ExcludedAppsExcluding
{
public:
    QSet<QString> excluded;
    bool isExcluded(const QString &bundleIdentifier) const override
    {
        // An exact match against whatever the test put in the set. It starts empty, so nothing is
        // excluded by default.
        return excluded.contains(bundleIdentifier);
    }
};

// One copy made by another client while `app` is frontmost (empty: none).
struct Copy
{
    Formats formats;
    QString app;
};

struct Received
{
    // Held by value, so a test can look at the contents long after the callback returned.
    PasteboardSnapshot snapshot;
    ItemType type;
    std::optional<DetectedAppInfo> app;
};

// How a handed-on change reads in the tables below: "<type> <content>".
QString describe(const Received &r)
{
    QString content = MonitoringService::contentString(r.snapshot, r.type);
    // Several file paths come joined by a NUL character. The comma makes them writable in the
    // tables, as in "file /d/a,/d/b".
    content.replace(QChar(0), QLatin1Char(','));
    return ClipboardItemEntity::rawValue(r.type) + QLatin1Char(' ') + content;
}

Formats text(const QByteArray &s)
{
    return { { "text/plain", s } };
}

} // namespace

// Lets QList<Copy> be used as a test data column, which is stored in a QVariant.
Q_DECLARE_METATYPE(Copy)

// A monitor over a fake clipboard, a fresh policy in a temporary home, a
// scripted frontmost application and a private notification centre. Every
// callback and notification is recorded in the order it came.
struct Harness
{
    // Members are built in this order and destroyed in reverse. The sandbox comes first, so the
    // policy reads its settings from the temporary home and not the user's own.
    TestSandbox sandbox;
    MonitoringPolicy policy;
    FakeExcludedApps excludedApps;
    FakePasteboard pasteboard;
    NotificationCenter center;
    std::optional<DetectedAppInfo> frontmost;
    int typeDetections = 0;
    int appDetections = 0;
    QList<Received> received;
    QStringList events;
    // Declared last so that it is destroyed first, while the policy, the clipboard and the centre
    // it was given are still alive.
    std::unique_ptr<MonitoringService> monitor;

    Harness()
    {
        // The closures capture this, so a harness must stay at the address where it was built.
        monitor = std::make_unique<MonitoringService>(
            policy, excludedApps, [this]() -> Pasteboard & { return pasteboard; },
            [this](const PasteboardSnapshot &s) {
                // Counts the calls and leaves the decision to the real classifier, so tests can
                // show that no classification took place.
                ++typeDetections;
                return detectItemType(s);
            },
            [this] {
                ++appDetections;
                return frontmost;
            },
            &center);
        monitor->setOnClipboardChanged([this](const PasteboardSnapshot &s, ItemType type,
                                           const std::optional<DetectedAppInfo> &app) {
            received.append({ s, type, app });
            events.append(QStringLiteral("callback"));
        });
        // Writes to the same list as the callback above, which makes the order of the two visible.
        center.addObserver(MonitoringService::clipboardDidDetectNewContentName(), nullptr,
            [this](const QVariantMap &) { events.append(QStringLiteral("notification")); });
    }

    void copy(const Copy &c)
    {
        // The frontmost application is set before the check, because the monitor asks for it while
        // checking. An empty name means there is none, not one with an empty identifier.
        frontmost = c.app.isEmpty()
            ? std::nullopt
            : std::optional<DetectedAppInfo>(DetectedAppInfo { c.app, c.app, std::nullopt });
        pasteboard.setFormats(c.formats);
        // Checks at once instead of waiting for a timer tick.
        monitor->checkForChanges();
    }

    // With reads held back: answers them until no read is left.
    [[nodiscard]] bool answerUntilIdle()
    {
        // One answered read may lead to another, so reads are answered in a loop. The event loop
        // runs between the rounds, and false is returned if the monitor is still reading after
        // five seconds.
        return QTest::qWaitFor(
            [this] {
                pasteboard.answerReads();
                return !monitor->isReading();
            },
            5000);
    }

    QStringList descriptions() const
    {
        QStringList list;
        for (const Received &r : received)
            list.append(describe(r));
        return list;
    }
};

class TestMonitoringService : public QObject
{
    Q_OBJECT

private:
private Q_SLOTS:
    // Both are process-wide, so a trimming setting or a replaced identifier from one test would
    // otherwise reach the next. It also serves as cleanup.
    void init()
    {
        ClipboardContentPolicy::resetSharedForTesting();
        BundleInfo::resetMainBundleIdentifierForTesting();
    }
    void cleanup() { init(); }

    void contentOnTheClipboardAtStartIsNotRecorded()
    {
        Harness h;
        h.pasteboard.setFormats(text("already there"));
        // Starting takes the current change count as seen, so the check below finds nothing new.
        h.monitor->startMonitoring();
        QVERIFY(h.monitor->isMonitoring());
        h.monitor->checkForChanges();
        QVERIFY(h.received.isEmpty());

        h.copy({ text("first"), "org.gnome.TextEditor" });
        QCOMPARE(h.descriptions(), QStringList { "text first" });
        QCOMPARE(h.received.first().app->bundleIdentifier, QString("org.gnome.TextEditor"));
        // The receiver is called before the notification goes out, so observers can count on the
        // change having been delivered.
        QCOMPARE(h.events, (QStringList { "callback", "notification" }));
        QCOMPARE(h.monitor->lastClipboardContent(), QString("first"));
        // The count is remembered along with the text, so the same change is not looked at twice.
        QCOMPARE(h.monitor->lastChangeCount(), h.pasteboard.changeCount());
    }

    void filtersAndRepeats_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QList<Copy>>("copies");
        QTest::addColumn<QStringList>("expected");

        const QByteArray png = testPng(2, 2, Qt::blue);
        const QVariantMap none;
        const QVariantMap trim { { "trim", true } };

        // The image does not replace the remembered text, so the second "a" is still a repeat.
        QTest::newRow("text, image, same text")
            << none
            << QList<Copy> { { text("a"), "x" }, { { { "image/png", png } }, "x" },
                   { text("a"), "x" } }
            << QStringList { "text a", "image [Image]" };
        // Images are not compared with each other: the same bytes twice give two entries.
        QTest::newRow("two images are both handed on")
            << none
            << QList<Copy> { { { { "image/png", png } }, "x" }, { { { "image/png", png } }, "x" } }
            << QStringList { "image [Image]", "image [Image]" };
        QTest::newRow("trim on: trailing blank repeats")
            << trim << QList<Copy> { { text("word"), "x" }, { text("word "), "x" } }
            << QStringList { "text word" };
        QTest::newRow("trim off: trailing blank differs")
            << none << QList<Copy> { { text("word"), "x" }, { text("word "), "x" } }
            << QStringList { "text word", "text word " };
        // The source application plays no part in the comparison, so the same link from b is a
        // repeat.
        QTest::newRow("same link from two applications")
            << none
            << QList<Copy> { { text("https://x.org"), "a" }, { text("https://x.org"), "b" } }
            << QStringList { "link https://x.org" };
        // The dropped "b" must not become the last content. If it did, the final "a" would look
        // new and be recorded twice.
        QTest::newRow("drop by excluded app keeps last content")
            << none
            << QList<Copy> { { text("a"), "x" }, { text("b"), "org.keepassxc.KeePassXC" },
                   { text("a"), "x" } }
            << QStringList { "text a" };
        QTest::newRow("drop by type keeps last content")
            << QVariantMap { { "excluded", "link" } }
            << QList<Copy> { { text("a"), "x" }, { text("https://x.org"), "x" },
                   { text("a"), "x" } }
            << QStringList { "text a" };
        // The hint marks the second copy as a password. As with the other drops, "a" stays the
        // remembered content.
        QTest::newRow("drop by sensitivity keeps last content")
            << none
            << QList<Copy> { { text("a"), "x" },
                   { { { "text/plain", "pw" }, { "x-kde-passwordManagerHint", "secret" } }, "x" },
                   { text("a"), "x" } }
            << QStringList { "text a" };
        // With the setting off, a concealed marker no longer stops the text.
        QTest::newRow("concealed while sensitive data is recorded")
            << QVariantMap { { "sensitive", false } }
            << QList<Copy> { { { { "text/plain", "pw" }, { "org.nspasteboard.ConcealedType", "" } },
                   "x" } }
            << QStringList { "text pw" };
        // The second copy offers rich text only. Having no plain string, it is treated like blank
        // text and dropped too.
        QTest::newRow("whitespace-only text")
            << none
            << QList<Copy> { { text(" \n\t "), "x" }, { { { "text/rtf", "{\\rtf1 x}" } }, "x" } }
            << QStringList {};
        // A missing string counts as empty text. Nothing has been remembered since the start, so
        // empty equals the last content and is dropped as a repeat.
        QTest::newRow("no string, whitespace kept, right after start")
            << QVariantMap { { "whitespace", false } }
            << QList<Copy> { { { { "text/rtf", "{\\rtf1 x}" } }, "x" } } << QStringList {};
        // Here the last content is "a", so the empty text differs and is handed on. The trailing
        // space in "text " comes from describe.
        QTest::newRow("no string, whitespace kept, after a text")
            << QVariantMap { { "whitespace", false } }
            << QList<Copy> { { text("a"), "x" }, { { { "text/rtf", "{\\rtf1 x}" } }, "x" } }
            << QStringList { "text a", "text " };
        // The first path is the same in all three copies, so the comparison has to take in the
        // whole selection: b against c is new, c against c is a repeat.
        QTest::newRow("several files: different selections from one folder")
            << none
            << QList<Copy> { { { { "text/uri-list", "file:///d/a\r\nfile:///d/b\r\n" } }, "x" },
                   { { { "text/uri-list", "file:///d/a\r\nfile:///d/c\r\n" } }, "x" },
                   { { { "text/uri-list", "file:///d/a\r\nfile:///d/c\r\n" } }, "x" } }
            << QStringList { "file /d/a,/d/b", "file /d/a,/d/c" };
        // The escaped %20 is decoded to a space, and the containing folder counts as different
        // content.
        QTest::newRow("one file, then the folder it is in")
            << none
            << QList<Copy> { { { { "text/uri-list", "file:///d/a%20b\r\n" } }, "x" },
                   { { { "text/uri-list", "file:///d\r\n" } }, "x" } }
            << QStringList { "file /d/a b", "file /d" };
        // With this application in front the change is still recorded; only its source is removed.
        // The second copy has no frontmost application at all.
        QTest::newRow("copied while this application is frontmost")
            << none
            << QList<Copy> { { text("a"), BundleInfo::releaseIdentifier() }, { text("b"), "" } }
            << QStringList { "text a", "text b" };
        QTest::newRow("copied inside this application, not ignored")
            << QVariantMap { { "self", false } }
            << QList<Copy> { { text("a"), BundleInfo::releaseIdentifier() } }
            << QStringList { "text a" };

        // Long contents are compared by length and digest.
        const QByteArray longText = QByteArray("long ").repeated(8000);
        QByteArray otherLongText = longText;
        // The text is 40000 bytes, so this changes one byte in the middle. Length, beginning and
        // end stay equal and only the digest can tell the two apart.
        otherLongText[20000] = 'X';
        QTest::newRow("long text repeated")
            << none << QList<Copy> { { text(longText), "x" }, { text(longText), "x" } }
            << QStringList { "text " + longText };
        // Only the content handed on last is remembered, so the first text counts as new again
        // after the other one.
        QTest::newRow("long texts of one length differing inside")
            << none
            << QList<Copy> { { text(longText), "x" }, { text(otherLongText), "x" },
                   { text(longText), "x" } }
            << QStringList { "text " + longText, "text " + otherLongText, "text " + longText };
        // The added line breaks make the raw text two bytes longer, so trimming must happen before
        // lengths are compared.
        QTest::newRow("trim on: long text with a line break repeats")
            << trim
            << QList<Copy> { { text(longText), "x" }, { text("\n" + longText + "\n"), "x" } }
            << QStringList { "text " + longText };
        QTest::newRow("trim off: long text with a line break differs")
            << none << QList<Copy> { { text(longText), "x" }, { text(longText + "\n"), "x" } }
            << QStringList { "text " + longText, "text " + longText + "\n" };
        // The blank check has to hold for long contents as well, here 40001 characters of white
        // space.
        QTest::newRow("long whitespace-only text")
            << none << QList<Copy> { { text(QByteArray(40000, ' ') + "\n"), "x" } }
            << QStringList {};
        // The remembered text is a prefix of the new one. Comparing only as far as the shorter one
        // reaches would call this a repeat.
        QTest::newRow("short text, then a long one beginning with it")
            << none << QList<Copy> { { text("long "), "x" }, { text(longText), "x" } }
            << QStringList { "text long ", "text " + longText };
    }

    void filtersAndRepeats()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QList<Copy>, copies);
        QFETCH(QStringList, expected);

        Harness h;
        // Set after the harness is built, so the shared policy is used inside the sandbox.
        ClipboardContentPolicy::shared().setTrimTextWhitespace(
            settings.value("trim", false).toBool());
        h.policy.setIgnoreSensitiveData(settings.value("sensitive", true).toBool());
        h.policy.setIgnoreWhitespaceOnlyText(settings.value("whitespace", true).toBool());
        h.policy.setIgnoreSelfCopiedItems(settings.value("self", true).toBool());
        // The raw value is dereferenced without a check, so a row must give the exact name of an
        // existing type, such as "link".
        if (settings.contains("excluded"))
            h.policy.setExcludedClipboardTypes(
                { *ClipboardItemEntity::itemTypeFromRawValue(settings["excluded"].toString()) });
        h.excludedApps.excluded = { QStringLiteral("org.keepassxc.KeePassXC") };
        h.monitor->startMonitoring();

        for (const Copy &c : copies) {
            h.copy(c);
            // A long text is compared off the main thread. Copying again before that ends would
            // supersede the change instead of following it.
            QTRY_VERIFY(!h.monitor->isReading());
        }
        QCOMPARE(h.descriptions(), expected);
        QCOMPARE(h.events.count(QStringLiteral("notification")), expected.size());
        // Every change was looked at, dropped or not.
        QCOMPARE(h.appDetections, copies.size());
        // Dropped changes advance the count too, or each later tick would examine them again.
        QCOMPARE(h.monitor->lastChangeCount(), h.pasteboard.changeCount());
    }

    void sourceAppFilter()
    {
        Harness h;
        const DetectedAppInfo own { BundleInfo::releaseIdentifier(), "Velmora", std::nullopt };
        const DetectedAppInfo other { QString("org.kde.kate"), "Kate", std::nullopt };
        const DetectedAppInfo anonymous { std::nullopt, "?", std::nullopt };

        QVERIFY(!h.monitor->filterSourceApp(own));
        QCOMPARE(h.monitor->filterSourceApp(other)->bundleIdentifier, other.bundleIdentifier);
        // This application has an identifier here and the anonymous one has none. They differ, so
        // the anonymous one passes.
        QVERIFY(h.monitor->filterSourceApp(anonymous));
        QVERIFY(h.monitor->filterSourceApp(std::nullopt) == std::nullopt);

        // Identifiers are compared as optionals. With this application's own one absent, the
        // anonymous application matches it and is filtered out, while the former own identifier
        // now passes.
        BundleInfo::setMainBundleIdentifierForTesting(std::nullopt);
        QVERIFY(!h.monitor->filterSourceApp(anonymous)); // both identifiers absent
        QVERIFY(h.monitor->filterSourceApp(own));

        BundleInfo::resetMainBundleIdentifierForTesting();
        // With the setting off, even this application's own identifier is let through.
        h.policy.setIgnoreSelfCopiedItems(false);
        QCOMPARE(h.monitor->filterSourceApp(own)->bundleIdentifier, own.bundleIdentifier);
    }

    // Another program may copy while a window of this one has the focus (a
    // screenshot tool writing the clipboard, say): the change is kept, with
    // no source application, while this application's own copy-back is
    // still never recorded.
    void changeWhileThisApplicationIsFrontmostHasNoSource()
    {
        Harness h;
        h.monitor->startMonitoring();
        h.copy({ text("shot"), BundleInfo::releaseIdentifier() });
        QCOMPARE(h.descriptions(), QStringList { "text shot" });
        QVERIFY(!h.received.first().app);
        QCOMPARE(h.events.count(QStringLiteral("notification")), 1);

        h.pasteboard.write({ .string = QStringLiteral("copied back") });
        // The write raised the change count. Storing the new count marks that change as seen, so
        // the check below has nothing to read.
        h.monitor->setLastChangeCount(h.pasteboard.changeCount());
        h.monitor->checkForChanges();
        QCOMPARE(h.received.size(), 1);

        // Only the one write was skipped: the next change is recorded again, without a source.
        h.copy({ text("next"), BundleInfo::releaseIdentifier() });
        QCOMPARE(h.descriptions(), (QStringList { "text shot", "text next" }));
        QVERIFY(!h.received.last().app);
    }

    void excludedAppWithoutIdentifierIsNotChecked()
    {
        Harness h;
        h.monitor->startMonitoring();
        // Set by hand, because copy() gives either an application with an identifier or none at
        // all.
        h.frontmost = DetectedAppInfo { std::nullopt, "nameless", std::nullopt };
        h.pasteboard.setFormats(text("a"));
        h.monitor->checkForChanges();
        QCOMPARE(h.received.size(), 1);
        // Without an identifier there is nothing to look up among the excluded ones. The
        // application is still passed on, not replaced by nullopt.
        QVERIFY(h.received.first().app);
        QVERIFY(!h.received.first().app->bundleIdentifier);
    }

    void unchangedCountReadsNothingElse()
    {
        Harness h;
        h.monitor->startMonitoring();
        // Taken after the start, so that only the reads of the three checks are counted.
        const int reads = h.pasteboard.formatReads();
        for (int i = 0; i < 3; ++i)
            h.monitor->checkForChanges();
        // An unchanged count ends the check before formats, type or application are asked for,
        // which keeps idle polling cheap.
        QCOMPARE(h.pasteboard.formatReads(), reads);
        QCOMPARE(h.typeDetections, 0);
        QCOMPARE(h.appDetections, 0);
    }

    void ownWriteIsNotCaptured()
    {
        Harness h;
        h.monitor->startMonitoring();
        h.copy({ text("a"), "x" });
        // The monitor itself does not know who wrote. Without the next line this text would be
        // recorded like any other.
        h.pasteboard.write({ .string = QStringLiteral("copied back") });
        h.monitor->setLastChangeCount(h.pasteboard.changeCount());
        h.monitor->checkForChanges();
        QCOMPARE(h.received.size(), 1);
        QCOMPARE(h.events.count(QStringLiteral("notification")), 1);
    }

    void receiverKeepsTheClassifiedContents()
    {
        Harness h;
        h.monitor->startMonitoring();
        // Replaces the callback set by the harness. It changes the clipboard before it stores the
        // snapshot, so a snapshot reading live contents would show "next".
        h.monitor->setOnClipboardChanged([&](const PasteboardSnapshot &s, ItemType, const auto &) {
            h.pasteboard.setFormats(text("next")); // the clipboard moves on at once
            h.received.append({ s, ItemType::text, std::nullopt });
        });
        h.copy({ text("first"), "x" });
        QCOMPARE(h.received.first().snapshot.string(), QString("first"));
        // The change made inside the callback has its own count, which the running check did not
        // mark as seen, so it is picked up now.
        h.monitor->checkForChanges();
        QCOMPARE(h.received.size(), 2);
        QCOMPARE(h.received.last().snapshot.string(), QString("next"));
    }

    void onlyAcceptedChangesTransferTheirLargeFlavours_data()
    {
        QTest::addColumn<Formats>("formats");
        QTest::addColumn<QString>("app");
        QTest::addColumn<bool>("excludeImages");
        // Names the formats whose bytes were fetched, in order. A format that is merely listed by
        // the clipboard is not in it.
        QTest::addColumn<QStringList>("dataReads");
        QTest::addColumn<QStringList>("expected");

        const QByteArray png = testPng(2, 2, Qt::blue);
        // The list of formats is enough to classify this as an image, so it is dropped without
        // fetching either format.
        QTest::newRow("excluded type") << Formats { { "image/png", png }, { "text/plain", "x" } }
                                       << "x" << true << QStringList {} << QStringList {};
        QTest::newRow("excluded application")
            << Formats { { "image/png", png } } << "org.keepassxc.KeePassXC" << false
            << QStringList {} << QStringList {};
        // The hint has to be read, as its value decides. The password itself is never fetched.
        QTest::newRow("marked secret")
            << Formats { { "text/plain", "pw" }, { "text/html", "<b>pw</b>" },
                   { "x-kde-passwordManagerHint", "secret" } }
            << "x" << false << QStringList { "x-kde-passwordManagerHint" } << QStringList {};
        // The image wins over the link offered beside it, so the string is left unread.
        QTest::newRow("image with a string reads the image only")
            << Formats { { "text/plain", "https://x.org/a.png" }, { "image/png", png } } << "x"
            << false << QStringList { "image/png" } << QStringList { "image [Image]" };
        QTest::newRow("text reads its RTF, not its HTML")
            << Formats { { "text/plain", "t" }, { "text/html", "<b>t</b>" },
                   { "text/rtf", "{\\rtf1 t}" } }
            << "x" << false << QStringList { "text/plain", "text/rtf" } << QStringList { "text t" };
        QTest::newRow("a file's icon is not read")
            << Formats { { "text/uri-list", "file:///d/a\r\n" }, { "image/png", png } } << "x"
            << false << QStringList { "text/uri-list" } << QStringList { "file /d/a" };
        // The text must be read to find out that it is a repeat. The rich text is fetched only for
        // a change that is kept.
        QTest::newRow("a repeat reads no rich text")
            << Formats { { "text/plain", "a" }, { "text/rtf", "{\\rtf1 a}" } } << "x" << false
            << QStringList { "text/plain" } << QStringList {};
    }

    void onlyAcceptedChangesTransferTheirLargeFlavours()
    {
        QFETCH(Formats, formats);
        QFETCH(QString, app);
        QFETCH(bool, excludeImages);
        QFETCH(QStringList, dataReads);
        QFETCH(QStringList, expected);

        Harness h;
        if (excludeImages)
            h.policy.setExcludedClipboardTypes({ ItemType::image });
        h.excludedApps.excluded = { QStringLiteral("org.keepassxc.KeePassXC") };
        h.monitor->startMonitoring();
        // This row needs an earlier "a" to repeat. It is found by its tag, so renaming the row
        // means changing this string too.
        if (QByteArray(QTest::currentDataTag()) == "a repeat reads no rich text") {
            h.copy({ text("a"), "x" });
            h.received.clear();
        }
        // Reads made by the preparing copy are cut off, leaving only those of the copy under test.
        const qsizetype before = h.pasteboard.dataReads().size();
        h.copy({ formats, app });
        QCOMPARE(h.pasteboard.dataReads().mid(before), dataReads);
        QCOMPARE(h.descriptions(), expected);
    }

    void oneReadAtATimeAndANewerChangeSupersedes()
    {
        Harness h;
        // From here a read stays open until answerReads() is called, so the test can act while it
        // is under way.
        h.pasteboard.deferReads(true);
        h.monitor->startMonitoring();

        // A change that comes while an older one is read ends that read at once.
        h.copy({ text("older"), "x" });
        QVERIFY(h.monitor->isReading());
        h.copy({ text("newer"), "x" });
        // The read of "older" was given up before that of "newer" began, so there is one in flight
        // and not two.
        QCOMPARE(h.pasteboard.readsInFlight(), 1);
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.descriptions(), QStringList { "text newer" });
        QCOMPARE(h.pasteboard.mostReadsInFlight(), 1);
        // Both changes had their source looked up, although only one was handed on.
        QCOMPARE(h.appDetections, 2);

        // Contents read after a newer change came, before its tick: not the
        // change that was read for, so dropped; the tick reads the newer one.
        h.copy({ text("first"), "x" });
        // Changes the clipboard without a check, so the monitor has not yet noticed when the read
        // of "first" is answered.
        h.pasteboard.setFormats(text("second"));
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.descriptions(), QStringList { "text newer" });
        h.monitor->checkForChanges();
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.descriptions(), (QStringList { "text newer", "text second" }));
        QCOMPARE(h.monitor->lastClipboardContent(), QString("second"));

        // Stopping ends the read under way: nothing is handed on after it.
        h.copy({ text("third"), "x" });
        h.monitor->stopMonitoring();
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.received.size(), 2);
    }

    // Each change is held from the moment it is seen, while it is read and
    // compared, until it has been handed on (the receiver has it by then) or
    // dropped. Finishing, as the program ends, lets a slow read run to its end
    // and hand its change on, and looks at a change announced but not yet
    // checked; pausing ends the read.
    void changeIsHeldUntilHandedOnAndFinishingLetsItsReadEnd()
    {
        Harness h;
        int held = 0;
        // The counter rises when a hold is made and falls when its last owner lets go. Shared
        // copies of one hold therefore count once, and zero means that no change is held.
        struct Hold
        {
            int &count;
            explicit Hold(int &c)
                : count(++c)
            {
            }
            ~Hold() { --count; }
        };
        h.monitor->setChangeHoldProvider([&] { return std::make_shared<Hold>(held); });
        QList<int> heldWhenHandedOn;
        h.monitor->setOnClipboardChanged(
            [&](const PasteboardSnapshot &s, ItemType type, const auto &app) {
                // Sampled inside the receiver, to show that the hold is released only after the
                // change has been delivered.
                heldWhenHandedOn.append(held);
                h.received.append({ s, type, app });
            });
        h.excludedApps.excluded = { QStringLiteral("org.keepassxc.KeePassXC") };
        h.pasteboard.deferReads(true);
        h.monitor->startMonitoring();

        // Read slowly; finishing lets the read go on to hand the change on.
        h.copy({ text("slow"), "x" });
        QVERIFY(h.monitor->isReading());
        QCOMPARE(held, 1);
        // Ends monitoring and the timer at once but, unlike stopMonitoring, not the read already
        // under way.
        h.monitor->finishMonitoring();
        QVERIFY(!h.monitor->isMonitoring());
        QCOMPARE(h.monitor->timerIntervalMs(), 0);
        QCOMPARE(held, 1);
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.descriptions(), QStringList { "text slow" });
        QCOMPARE(heldWhenHandedOn, QList<int> { 1 });
        QCOMPARE(held, 0);

        // A long text is compared on a worker: still held meanwhile.
        h.monitor->startMonitoring();
        h.pasteboard.deferReads(false);
        const QByteArray longText = QByteArray("long ").repeated(200'000);
        h.frontmost = DetectedAppInfo { QString("x"), "x", std::nullopt };
        // Set directly and not through copy(), which would run the check that finishing is meant
        // to make up for.
        h.pasteboard.setFormats(text(longText));
        h.pasteboard.announce(); // announced, its check not yet run
        h.monitor->finishMonitoring();
        // The worker may have compared it already, and the change gone on.
        QVERIFY(held == 1 || h.received.size() == 2);
        QTRY_VERIFY(!h.monitor->isReading());
        QCOMPARE(h.descriptions(), (QStringList { "text slow", "text " + longText }));
        QCOMPARE(heldWhenHandedOn, (QList<int> { 1, 1 }));
        QCOMPARE(held, 0);

        // Dropped, superseded or ended by a pause: let go, nothing handed on.
        h.pasteboard.deferReads(true);
        h.monitor->startMonitoring();
        h.copy({ text("secret"), "org.keepassxc.KeePassXC" });
        QCOMPARE(held, 1);
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(held, 0);
        h.copy({ text("older"), "x" });
        h.copy({ text("newer"), "x" });
        // The hold of "older" may or may not be gone at this moment; that of "newer" must exist.
        QVERIFY(held >= 1);
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.received.size(), 3);
        QCOMPARE(h.received.last().snapshot.string(), QString("newer"));
        QCOMPARE(held, 0);
        h.copy({ text("paused"), "x" });
        QCOMPARE(held, 1);
        // The pause abandons the read of "paused", so answering it afterwards hands nothing on and
        // its hold is gone.
        h.monitor->stopMonitoring();
        QVERIFY(h.answerUntilIdle());
        QCOMPARE(h.received.size(), 3);
        QCOMPARE(held, 0);
        QCOMPARE(heldWhenHandedOn, (QList<int> { 1, 1, 1 }));
    }

    void changesWhileStoppedAreNeverRecorded()
    {
        Harness h;
        QSignalSpy monitoring(h.monitor.get(), &MonitoringService::isMonitoringChanged);
        h.monitor->startMonitoring();
        // Starting twice changes nothing the second time: one signal in all.
        h.monitor->startMonitoring();
        QCOMPARE(monitoring.count(), 1);
        h.monitor->stopMonitoring();
        QVERIFY(!h.monitor->isMonitoring());
        QCOMPARE(h.monitor->timerIntervalMs(), 0);

        h.pasteboard.setFormats(text("while stopped"));
        // The restart takes the count as it is now, so what was copied in between counts as seen.
        h.monitor->startMonitoring();
        h.monitor->checkForChanges();
        QVERIFY(h.received.isEmpty());
    }

    void timerPollsAtThePolicyInterval()
    {
        Harness h;
        h.policy.setPollingInterval(0.5);
        QCoreApplication::processEvents(); // the restart task finds the monitor stopped
        h.monitor->startMonitoring();
        QCOMPARE(h.monitor->timerIntervalMs(), 500);
        h.pasteboard.setFormats(text("ticked"));
        // Nothing was announced and no check is called here, so only a timer tick can bring this
        // in.
        QTRY_COMPARE_WITH_TIMEOUT(h.received.size(), 1, 5000);
    }

    // An announced change is looked at on the next turn of the main queue,
    // without waiting for a tick, and never from inside the announcement.
    // Announcements that come while a check is queued make one check; one
    // that comes while a check runs makes one further check.
    void announcedChangesAreCheckedAtOnceAndCoalesced()
    {
        Harness h;
        // A long interval keeps ticks out of the way, so the checks below come from the
        // announcements.
        h.policy.setPollingInterval(1.5);
        QCoreApplication::processEvents(); // the restart task finds the monitor stopped
        h.monitor->startMonitoring();

        h.frontmost = DetectedAppInfo { QString("org.gnome.TextEditor"), "Editor", std::nullopt };
        h.pasteboard.setFormats(text("a"));
        h.pasteboard.announce();
        h.pasteboard.setFormats(text("b"));
        h.pasteboard.announce();
        // Announcing only queues a check; none has run yet.
        QCOMPARE(h.appDetections, 0);
        QCoreApplication::processEvents();
        QCOMPARE(h.descriptions(), QStringList { "text b" });
        QCOMPARE(h.appDetections, 1);

        // Three announcements, one queued check: one look at the count.
        const int countReads = h.pasteboard.changeCountReads();
        for (int i = 0; i < 3; ++i)
            h.pasteboard.announce();
        // Two turns, so that a second check queued by mistake would run as well and be counted.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(h.pasteboard.changeCountReads() - countReads, 1);

        // Two announcements while the receiver of "c" runs inside a check:
        // one further check takes "d".
        h.monitor->setOnClipboardChanged(
            [&](const PasteboardSnapshot &s, ItemType type, const auto &app) {
                h.received.append({ s, type, app });
                // Limited to "c", since announcing on each change would go on without end.
                if (s.string() == QString("c")) {
                    h.pasteboard.setFormats(text("d"));
                    h.pasteboard.announce();
                    h.pasteboard.announce();
                }
            });
        h.pasteboard.setFormats(text("c"));
        h.pasteboard.announce();
        QTRY_COMPARE(h.descriptions(), (QStringList { "text b", "text c", "text d" }));
        // One for "b" from before, one for "c" and one for "d": the two announcements made during
        // the check were merged.
        QCOMPARE(h.appDetections, 3);
    }

    void stoppingEndsTheAnsweringOfAnnouncements()
    {
        Harness h;
        h.monitor->startMonitoring();

        // Announced, then stopped before the check ran.
        h.pasteboard.setFormats(text("a"));
        h.pasteboard.announce();
        h.monitor->stopMonitoring();
        // Lets the check queued before the stop run, so that it cannot disturb the count taken
        // next.
        QCoreApplication::processEvents();
        const int countReads = h.pasteboard.changeCountReads();
        h.pasteboard.setFormats(text("b"));
        h.pasteboard.announce();
        QCoreApplication::processEvents();
        // A stopped monitor does not even look at the change count when something is announced.
        QCOMPARE(h.pasteboard.changeCountReads(), countReads);
        QVERIFY(h.received.isEmpty());
        QCOMPARE(h.appDetections, 0);

        // Started again (what is there now counts as seen), and again after
        // an interval change restarts it: announcements are answered.
        h.monitor->startMonitoring();
        h.pasteboard.setFormats(text("c"));
        h.pasteboard.announce();
        QTRY_COMPARE(h.descriptions(), QStringList { "text c" });
        h.policy.setPollingInterval(1.5);
        // The restart happens on a later turn. Waiting for the new interval matters, because a "d"
        // set before the restart would be taken as seen.
        QTRY_COMPARE(h.monitor->timerIntervalMs(), 1500);
        h.pasteboard.setFormats(text("d"));
        h.pasteboard.announce();
        QTRY_COMPARE(h.descriptions(), (QStringList { "text c", "text d" }));

        // A monitor gone with an announcement pending, or announced to after
        // it is gone, does nothing.
        h.pasteboard.setFormats(text("e"));
        h.pasteboard.announce();
        // The check queued by the announcement is still pending and must not reach the destroyed
        // monitor. The clipboard lives on and announces once more.
        h.monitor.reset();
        h.pasteboard.announce();
        QCoreApplication::processEvents();
        QCOMPARE(h.received.size(), 2);
    }

    void intervalAssignmentRestartsARunningMonitor()
    {
        Harness h;
        h.monitor->startMonitoring();
        QCOMPARE(h.monitor->timerIntervalMs(), 1000);

        // An equal value restarts too; a change made since the last tick is
        // then taken as seen.
        h.pasteboard.setFormats(text("lost"));
        h.policy.setPollingInterval(1.0);
        // The restart is queued, not immediate. The counts become equal once it has run and taken
        // "lost" as seen.
        QTRY_COMPARE(h.monitor->lastChangeCount(), h.pasteboard.changeCount());
        h.monitor->checkForChanges();
        QVERIFY(h.received.isEmpty());

        h.policy.setPollingInterval(1.5);
        QTRY_COMPARE(h.monitor->timerIntervalMs(), 1500);

        // Stopped: nothing starts.
        h.monitor->stopMonitoring();
        h.policy.setPollingInterval(0.5);
        // Gives the restart task its turn, in which it must leave a stopped monitor stopped.
        QCoreApplication::processEvents();
        QVERIFY(!h.monitor->isMonitoring());
        h.monitor->startMonitoring();
        // The interval assigned while stopped takes effect at the next start.
        QCOMPARE(h.monitor->timerIntervalMs(), 500);

        // A policy that outlives its monitor calls into nothing.
        h.monitor.reset();
        // Both the direct call and the task it may queue have to cope with the monitor being gone.
        h.policy.setPollingInterval(1.0);
        QCoreApplication::processEvents();
    }
};

QTEST_GUILESS_MAIN(TestMonitoringService)
#include "tst_monitoringservice.moc"
