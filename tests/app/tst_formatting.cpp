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
                             << "in 0 seconds";
        QTest::newRow("seconds ago") << qint64(-42) << "en"
                                     << "42 seconds ago";
        QTest::newRow("minute ago") << qint64(-90) << "en"
                                    << "1 minute ago";
        QTest::newRow("future hours") << qint64(2 * 3600) << "en"
                                      << "in 2 hours";
        QTest::newRow("days ago") << -3 * day << "en"
                                  << "3 days ago";
        QTest::newRow("weeks ago") << -10 * day << "en"
                                   << "1 week ago";
        QTest::newRow("month ago") << -40 * day << "en"
                                   << "1 month ago";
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
        const QDateTime now(QDate(2024, 3, 15), QTime(12, 0));
        QCOMPARE(relativeTimeString(now.addSecs(offsetSeconds), now, QLocale(locale)), expected);
    }

    void relativeTimeReadsTheClockAtEachCall()
    {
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
        QTest::newRow("one kilobyte") << qint64(1000) << "en"
                                      << "1 KB";
        QTest::newRow("kilobytes round") << qint64(1500) << "en"
                                         << "2 KB";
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
        QTest::newRow("smallest") << std::numeric_limits<qint64>::min() << "en"
                                  << "-9.22 EB";
        QTest::newRow("german") << qint64(1500000) << "de"
                                << "1,5 MB";
        QTest::newRow("german zero") << qint64(0) << "de"
                                     << "0 Byte";
        QTest::newRow("french") << qint64(1500000) << "fr" << QString::fromUtf8("1,5\u00a0Mo");
        QTest::newRow("french zero") << qint64(0) << "fr" << QString::fromUtf8("0\u00a0octet");
        QTest::newRow("korean") << qint64(512) << "ko" << QString::fromUtf8("512바이트");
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
        QTest::addColumn<int>("days");
        QTest::addColumn<QString>("expected");
        QTest::newRow("named period uses its own key")
            << int(AppLanguagePreference::English) << 30 << "1 month";
        // The fixture tables have no text for 90: the key shows which one was asked.
        QTest::newRow("key of 90")
            << int(AppLanguagePreference::English) << 90 << "settings_retention_days_90";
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
        AppSetting::resetSharedForTesting();
        setTranslationsDirectoryForTesting(std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
