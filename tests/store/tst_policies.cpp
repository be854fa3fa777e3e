/*
 * Checks how three shared policies read their settings from the stored preferences, write them
 * back and announce changes. Each test builds a TestSandbox, puts raw values into its defaults and
 * only then asks a policy for its value, since the value is taken from what is stored at that
 * point. Reading snaps or replaces odd values without touching the store, while setters write
 * exactly what they are given. The last test covers the expiry date that is computed from the
 * retention period.
 */
#include "BookmarkPolicy.h"
#include "ClipboardContentPolicy.h"
#include "HistoryRetentionPolicy.h"
#include "LogCapture.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

class TestPolicies : public QObject
{
    Q_OBJECT

private:
    // Drops the shared instances, so that the next shared() call reads the preferences of the
    // current test instead of keeping a value from the one before.
    static void resetAll()
    {
        BookmarkPolicy::resetSharedForTesting();
        HistoryRetentionPolicy::resetSharedForTesting();
        ClipboardContentPolicy::resetSharedForTesting();
    }

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every data row as well, so each row of a table
    // starts with fresh policies.
    void init() { resetAll(); }
    void cleanup() { resetAll(); }

    void missingKeysGiveDefaultsAndWriteNothing()
    {
        TestSandbox sandbox;
        QCOMPARE(BookmarkPolicy::shared().maxCount(), 5);
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), 3);
        QCOMPARE(ClipboardContentPolicy::shared().trimTextWhitespace(), false);
        // Reading a default must not store it: the reloaded preferences still hold no key.
        QVERIFY(sandbox.reloadDefaults().keys().isEmpty());
    }

    // The expected values are the allowed counts 5, 25, 50 and 100, and a stored integer goes to
    // the nearest one. For example, 37 is 12 away from 25 and 13 from 50, so it gives 25, while 38
    // gives 50. A value that is no whole number falls back to the default 5.
    void storedBookmarkCountIsSnapped_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("7") << QJsonValue(7) << qint64(5);
        QTest::newRow("15 tie keeps earlier") << QJsonValue(15) << qint64(5);
        QTest::newRow("37") << QJsonValue(37) << qint64(25);
        QTest::newRow("38") << QJsonValue(38) << qint64(50);
        QTest::newRow("75 tie keeps earlier") << QJsonValue(75) << qint64(50);
        QTest::newRow("1000") << QJsonValue(1000) << qint64(100);
        QTest::newRow("-3") << QJsonValue(-3) << qint64(5);
        // The two extremes guard the distance calculation: subtracting an allowed value from the
        // int64 minimum would overflow.
        QTest::newRow("int64 max") << QJsonValue(std::numeric_limits<qint64>::max()) << qint64(100);
        QTest::newRow("int64 min") << QJsonValue(std::numeric_limits<qint64>::min()) << qint64(5);
        QTest::newRow("text") << QJsonValue("25") << qint64(5);
        // Not rounded to 50: here a fraction counts as a wrong type, unlike in the retention
        // setting below.
        QTest::newRow("fraction") << QJsonValue(50.5) << qint64(5);
        QTest::newRow("bool") << QJsonValue(true) << qint64(5);
    }

    void storedBookmarkCountIsSnapped()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(qint64, expected);
        TestSandbox sandbox;
        sandbox.defaults().setValue("maxBookmarkCount", stored);
        QCOMPARE(BookmarkPolicy::shared().maxCount(), expected);
        // The raw value stays stored until the next assignment.
        QCOMPARE(sandbox.reloadDefaults().object("maxBookmarkCount"), stored);
    }

    void storedRetentionDaysAreSnapped_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<qint64>("expected");
        // 135 lies 45 from both 90 and 180, and 270 lies 90 from both 180 and 360; the smaller
        // choice wins each time.
        QTest::newRow("135 tie keeps earlier") << QJsonValue(135) << qint64(90);
        QTest::newRow("270 tie keeps earlier") << QJsonValue(270) << qint64(180);
        QTest::newRow("0") << QJsonValue(0) << qint64(3);
        QTest::newRow("100000") << QJsonValue(100000) << qint64(360);
        QTest::newRow("int64 min") << QJsonValue(std::numeric_limits<qint64>::min()) << qint64(3);
        QTest::newRow("180") << QJsonValue(180) << qint64(180);
        // A fraction counts by its whole part, then snaps.
        QTest::newRow("90.5") << QJsonValue(90.5) << qint64(90);
        QTest::newRow("134.9") << QJsonValue(134.9) << qint64(90);
        QTest::newRow("359.99") << QJsonValue(359.99) << qint64(360);
        QTest::newRow("-0.5") << QJsonValue(-0.5) << qint64(3);
        // Such doubles do not fit a qint64, and converting them directly is undefined in C++, so
        // they have to be bounded first.
        QTest::newRow("1e300") << QJsonValue(1e300) << qint64(360);
        QTest::newRow("-1e300") << QJsonValue(-1e300) << qint64(3);
        // Any other type keeps the longest period, so expiry deletes no more
        // than any allowed choice would.
        QTest::newRow("text") << QJsonValue("90") << qint64(360);
        QTest::newRow("date as text") << QJsonValue("2024-03-10T10:30:00") << qint64(360);
        QTest::newRow("bool") << QJsonValue(true) << qint64(360);
        // A stored null is a value of the wrong type, not a missing key, so it gives 360 rather
        // than the default 3.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(360);
        QTest::newRow("list") << QJsonValue(QJsonArray { 90 }) << qint64(360);
    }

    void storedRetentionDaysAreSnapped()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(qint64, expected);
        TestSandbox sandbox;
        sandbox.defaults().setValue("historyRetentionDays", stored);
        // Must exist before the first shared() call, because the warning is logged while the
        // stored value is read.
        LogCapture log;
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), expected);
        // A value that is no number at all is logged; numbers are only snapped.
        QCOMPARE(log.messages("com.velmora.app.Preferences", QtWarningMsg).size(),
            stored.isDouble() ? 0 : 1);
    }

    // A value the preferences could not read at all (here beyond the double
    // range) is treated like a value of the wrong type, not like a missing one.
    void unreadableRetentionKeepsLongestPeriod()
    {
        TestSandbox sandbox;
        // The file is written by hand because 1e400 is too large for a double and so cannot be
        // passed through setValue(). It has to be closed before the reload, so that the buffered
        // text is on disk.
        QFile file(UserDefaults::standardFilePath());
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"historyRetentionDays": 1e400, "maxBookmarkCount": 25})");
        file.close();
        sandbox.reloadDefaults();
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), 360);
        // One unreadable value must not cost the other settings in the same file.
        QCOMPARE(BookmarkPolicy::shared().maxCount(), 25);
    }

    void storedTrimmingChoiceNeedsABoolean()
    {
        TestSandbox sandbox;
        // The number 1 is not taken as true; the setting stays at its default.
        sandbox.defaults().setValue("trimTextWhitespace", 1);
        QCOMPARE(ClipboardContentPolicy::shared().trimTextWhitespace(), false);
        // Without this, the policy could go on answering with the value it read before.
        ClipboardContentPolicy::resetSharedForTesting();
        sandbox.defaults().setBool("trimTextWhitespace", true);
        QCOMPARE(ClipboardContentPolicy::shared().trimTextWhitespace(), true);
    }

    // Every assignment writes, an unchanged value included; only a change notifies.
    void assignmentWritesAlwaysAndNotifiesOnChange()
    {
        TestSandbox sandbox;
        auto &bookmark = BookmarkPolicy::shared();
        auto &retention = HistoryRetentionPolicy::shared();
        auto &content = ClipboardContentPolicy::shared();
        QSignalSpy bookmarkSpy(&bookmark, &BookmarkPolicy::maxCountChanged);
        QSignalSpy retentionSpy(&retention, &HistoryRetentionPolicy::retentionDaysChanged);
        QSignalSpy contentSpy(&content, &ClipboardContentPolicy::trimTextWhitespaceChanged);
        QSignalSpy writes(&sandbox.defaults(), &UserDefaults::valueChanged);

        // These equal the defaults of an empty store, so there are three writes but no change
        // signal.
        bookmark.setMaxCount(5);
        retention.setRetentionDays(3);
        content.setTrimTextWhitespace(false);
        QCOMPARE(writes.count(), 3);
        QCOMPARE(bookmarkSpy.count() + retentionSpy.count() + contentSpy.count(), 0);
        QCOMPARE(sandbox.reloadDefaults().integer("maxBookmarkCount"), std::optional<qint64>(5));

        bookmark.setMaxCount(50);
        // Snapping happens only when a stored value is read, so 500 is both kept in memory and
        // stored as it is.
        retention.setRetentionDays(500); // setters do not snap
        content.setTrimTextWhitespace(true);
        QCOMPARE(bookmarkSpy.count(), 1);
        QCOMPARE(retentionSpy.count(), 1);
        QCOMPARE(contentSpy.count(), 1);
        UserDefaults &reloaded = sandbox.reloadDefaults();
        QCOMPARE(reloaded.integer("maxBookmarkCount"), std::optional<qint64>(50));
        QCOMPARE(reloaded.integer("historyRetentionDays"), std::optional<qint64>(500));
        QCOMPARE(reloaded.boolean("trimTextWhitespace"), std::optional<bool>(true));
        QCOMPARE(retention.retentionDays(), 500);

        // The property system goes through the same setter.
        QVERIFY(bookmark.setProperty("maxCount", qint64(100)));
        QCOMPARE(bookmarkSpy.count(), 2);
        QCOMPARE(reloaded.integer("maxBookmarkCount"), std::optional<qint64>(100));
    }

    // TZ is Europe/Berlin for these tests.
    void cutoffIsInLocalCalendarDays_data()
    {
        QTest::addColumn<qint64>("days");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("expected");
        // QDateTime built from a date and a time alone is in local time, so the expected values
        // depend on the time zone.
        const auto local = [](int y, int m, int d, int h, int min) {
            return QDateTime(QDate(y, m, d), QTime(h, min));
        };
        QTest::newRow("3 days") << qint64(3) << local(2024, 3, 10, 10, 30)
                                << local(2024, 3, 7, 10, 30);
        // Spring forward on 31 March 2024: three calendar days are 71 hours.
        QTest::newRow("across DST")
            << qint64(3) << local(2024, 4, 2, 12, 0) << local(2024, 3, 30, 12, 0);
        // The setter accepts 500, so the limit has to be applied when the cut-off is computed. 31
        // December is day 366 of 2024, and 360 days earlier is day 6.
        QTest::newRow("above 360 counts 360")
            << qint64(500) << local(2024, 12, 31, 8, 0) << local(2024, 1, 6, 8, 0);
        // Counting back -5 days would give 15 March, later than now, and every present entry would
        // be expired. The period is treated as zero instead.
        QTest::newRow("negative never in the future")
            << qint64(-5) << local(2024, 3, 10, 10, 30) << local(2024, 3, 10, 10, 30);
    }

    void cutoffIsInLocalCalendarDays()
    {
        QFETCH(qint64, days);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, expected);
        TestSandbox sandbox;
        auto &policy = HistoryRetentionPolicy::shared();
        policy.setRetentionDays(days);
        const auto cutoff = policy.expirationCutoffDate(now);
        QVERIFY(cutoff);
        QCOMPARE(*cutoff, expected);
        // QDateTime compares instants, so equality alone would also accept a result in another
        // time zone. This checks that the clock time is kept, which subtracting 72 hours across
        // the clock change would shift to 11:00.
        QCOMPARE(cutoff->time(), now.time());
        // The same instant given in UTC gives the same cut-off.
        QCOMPARE(*policy.expirationCutoffDate(now.toUTC()), expected);
    }
};

QTEST_GUILESS_MAIN(TestPolicies)
#include "tst_policies.moc"
