/*
 * Checks the texts the application shows for times, sizes and retention periods. The tests are
 * tables: each row gives an input, mostly a language too, and the exact text expected. Times are
 * measured against a given moment, so the results do not depend on when the tests run, except in
 * one test for the variant that reads the clock itself. The clock change rows hold only in one
 * time zone and are skipped elsewhere. The retention labels come from the application's
 * translations, so that test swaps in fixture tables and puts the shared state back afterwards.
 */
#include "AppSetting.h"
#include "Formatting.h"
#include "Localization.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

class TestFormatting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void relativeTime_data()
    {
        QTest::addColumn<qint64>("offsetSeconds"); // from now; negative is past
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        const qint64 day = 86400;
        QTest::newRow("now") << qint64(0) << "en"
                             << "now";
        QTest::newRow("korean now") << qint64(0) << "ko"
                                    << "지금";
        QTest::newRow("german now") << qint64(0) << "de"
                                    << "jetzt";
        QTest::newRow("second ago") << qint64(-1) << "en"
                                    << "1 second ago";
        QTest::newRow("seconds ago") << qint64(-42) << "en"
                                     << "42 seconds ago";
        // Units are cut off, not rounded: 90 seconds are one and a half minutes and give "1 minute
        // ago". In the same way 10 days give 1 week.
        QTest::newRow("minute ago") << qint64(-90) << "en"
                                    << "1 minute ago";
        QTest::newRow("future hours") << qint64(2 * 3600) << "en"
                                      << "in 2 hours";
        QTest::newRow("days ago") << -3 * day << "en"
                                  << "3 days ago";
        QTest::newRow("weeks ago") << -10 * day << "en"
                                   << "1 week ago";
        // Counted from 15 March 2024, 40 days back is 4 February: one full month, and not yet two.
        QTest::newRow("month ago") << -40 * day << "en"
                                   << "1 month ago";
        // 400 days back is 9 February 2023, a little more than one full year.
        QTest::newRow("year ago") << -400 * day << "en"
                                  << "1 year ago";
        QTest::newRow("german past") << -3 * day << "de"
                                     << "vor 3 Tagen";
        QTest::newRow("german future") << qint64(2 * 3600) << "de"
                                       << "in 2 Stunden";
        QTest::newRow("french past") << -3 * day << "fr"
                                     << "il y a 3 jours";
    }

    void relativeTime()
    {
        QFETCH(qint64, offsetSeconds);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // A fixed moment at noon in the middle of a month, so small offsets stay on the same day.
        const QDateTime now(QDate(2024, 3, 15), QTime(12, 0));
        QCOMPARE(relativeTimeString(now.addSecs(offsetSeconds), now, QLocale(locale)), expected);
    }

    // Days count by the calendar: the week (or day) that contains a clock
    // change is an hour shorter or longer, but the same time a week earlier
    // is still "1 week ago".
    void relativeTimeAcrossClockChanges_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");
        // Builds times in the system's zone. The rows therefore mean what they say only where the
        // clocks change on 31 March and 27 October 2024.
        const auto at = [](int y, int m, int d, int h, int min = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, min));
        };
        // Only 167 hours pass here instead of 168, as the night before noon on 31 March is an hour
        // short. Dividing the seconds by a week would give 0 weeks and fall back to days.
        QTest::newRow("week before summer time")
            << at(2024, 3, 24, 12) << at(2024, 3, 31, 12) << "1 week ago";
        QTest::newRow("day before summer time")
            << at(2024, 3, 30, 12) << at(2024, 3, 31, 12) << "1 day ago";
        QTest::newRow("week ahead into summer time")
            << at(2024, 3, 31, 12) << at(2024, 3, 24, 12) << "in 1 week";
        // 25 hours pass between the two noons, still one calendar day.
        QTest::newRow("day before winter time")
            << at(2024, 10, 26, 12) << at(2024, 10, 27, 12) << "1 day ago";
        // 24 and a half hours have passed because of the extra hour, but 12:30 has not come round
        // again. No calendar day is complete, so the answer stays in hours and may reach 24.
        QTest::newRow("not yet a calendar day")
            << at(2024, 10, 26, 12, 30) << at(2024, 10, 27, 12) << "24 hours ago";
        // A new date alone does not make a day: 23:00 to 01:00 is 2 hours.
        QTest::newRow("across midnight, hours")
            << at(2024, 3, 14, 23) << at(2024, 3, 15, 1) << "2 hours ago";
    }

    void relativeTimeAcrossClockChanges()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        if (QTimeZone::systemTimeZoneId() != "Europe/Berlin")
            QSKIP("needs TZ=Europe/Berlin (set by the test runner)");
        QCOMPARE(relativeTimeString(date, now, QLocale("en")), expected);
    }

    void relativeTimeReadsTheClockAtEachCall()
    {
        // The extra minute is cut off in the result, and 59 minutes remain before it would turn to
        // 4 hours, so a slow run does not matter.
        const QDateTime date = QDateTime::currentDateTime().addSecs(-3 * 3600 - 60);
        QCOMPARE(relativeTimeString(date, QLocale("en")), QString("3 hours ago"));
    }

    void byteCount_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero is a number") << qint64(0) << "en"
                                          << "0 bytes";
        QTest::newRow("one byte") << qint64(1) << "en"
                                  << "1 byte";
        QTest::newRow("below a kilobyte") << qint64(999) << "en"
                                          << "999 bytes";
        // Units go in steps of 1000, not 1024.
        QTest::newRow("one kilobyte") << qint64(1000) << "en"
                                      << "1 KB";
        // Kilobytes have no decimals, so 1.5 is rounded to 2.
        QTest::newRow("kilobytes round") << qint64(1500) << "en"
                                         << "2 KB";
        // 999,999 bytes are 999.999 KB, which would round to "1000 KB". The unit has to be chosen
        // again after rounding, giving 1 MB.
        QTest::newRow("rounds up into the next unit") << qint64(999999) << "en"
                                                      << "1 MB";
        QTest::newRow("megabytes with one decimal") << qint64(1500000) << "en"
                                                    << "1.5 MB";
        QTest::newRow("gigabytes with two decimals") << qint64(1234567890) << "en"
                                                     << "1.23 GB";
        QTest::newRow("trailing zeros dropped") << qint64(2000000000) << "en"
                                                << "2 GB";
        QTest::newRow("negative") << qint64(-1500000) << "en"
                                  << "-1.5 MB";
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << "en"
                                 << "9.22 EB";
        // The smallest qint64 has no positive counterpart in that type, so negating it to get the
        // size would overflow.
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "en"
                                  << "-9.22 EB";
        QTest::newRow("german") << qint64(1500000) << "de"
                                << "1,5 MB";
        QTest::newRow("german zero") << qint64(0) << "de"
                                     << "0 Byte";
        // French puts a no-break space between number and unit; an ordinary space would not match.
        QTest::newRow("french") << qint64(1500000) << "fr" << QString::fromUtf8("1,5\u00a0Mo");
        QTest::newRow("french zero") << qint64(0) << "fr" << QString::fromUtf8("0\u00a0octet");
        QTest::newRow("korean") << qint64(512) << "ko" << QString::fromUtf8("512바이트");
        // Italian has no unit names of its own here, but the number still follows the locale with
        // its decimal comma.
        QTest::newRow("other language in English units") << qint64(1500000) << "it"
                                                         << "1,5 MB";
    }

    void byteCount()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(formattedByteCount(bytes, QLocale(locale)), expected);
    }

    void retentionLabels_data()
    {
        QTest::addColumn<int>("language");
        // The language travels as an int, which a test table can hold without registering the
        // enum, and is turned back in the test.
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named period uses its own key")
            << int(AppLanguagePreference::English) << 30 << "1 month";
        // The fixture tables have no text for 90: the key shows which one was asked.
        QTest::newRow("key of 90")
            << int(AppLanguagePreference::English) << 90 << "settings_retention_days_90";
        // 30 days have a text of their own, "1 month", while 45 and 0 have none and are put into
        // the general format with the number.
        QTest::newRow("other count uses the format")
            << int(AppLanguagePreference::English) << 45 << "45 days";
        QTest::newRow("zero uses the format")
            << int(AppLanguagePreference::English) << 0 << "0 days";
        QTest::newRow("german named") << int(AppLanguagePreference::German) << 30 << "1 Monat";
        QTest::newRow("german format") << int(AppLanguagePreference::German) << 45 << "45 Tage";
    }

    void retentionLabels()
    {
        QFETCH(int, language);
        QFETCH(int, days);
        QFETCH(QString, expected);
        TestSandbox sandbox;
        setTranslationsDirectoryForTesting(QStringLiteral(VELMORA_FIXTURE_TRANSLATIONS_DIR));
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Value(language));
        QCOMPARE(retentionDaysLabel(days), expected);
        // The setting and the translations directory are shared by the whole process, so both go
        // back to their defaults before the next row.
        AppSetting::resetSharedForTesting();
        setTranslationsDirectoryForTesting(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
