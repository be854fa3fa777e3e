/*
 * Checks how a text is found for a key: the language preference, or for System the list of
 * preferred languages, gives a language code, the code picks a table, and the values are filled
 * into the text found there. init() gives each test a new sandbox and en-US as the preferred
 * language, so a test that chooses nothing gets English. The choice is kept in the shared
 * AppSetting and the language list in UserDefaults; both outlive a test, so cleanup() resets them.
 * Several slots share their name with the function they check, which is why those calls begin with
 * "::".
 */
#include "AppSetting.h"
#include "Localization.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

// Lookups against small fixture tables: English and German only, so Korean
// stands for a language whose table is missing.
class TestLocalization : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init() and cleanup() can create and destroy one for each test.
    std::unique_ptr<TestSandbox> m_sandbox;

    // Sets the preference on the shared settings, which lookups without a language argument
    // follow.
    static void choose(AppLanguagePreference preference)
    {
        AppSetting::shared().setLanguagePreference(preference);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The build passes in the folder as a macro. It stays set for the whole run, unlike the
        // state that init() renews.
        setTranslationsDirectoryForTesting(QStringLiteral(VELMORA_FIXTURE_TRANSLATIONS_DIR));
    }
    void cleanupTestCase() { setTranslationsDirectoryForTesting(std::nullopt); }

    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        UserDefaults::setGlobalPreferredLanguagesForTesting(QStringList { "en-US" });
    }

    void cleanup()
    {
        // The shared settings are dropped while the sandbox still exists; the sandbox goes last.
        AppSetting::resetSharedForTesting();
        UserDefaults::setGlobalPreferredLanguagesForTesting(std::nullopt);
        m_sandbox.reset();
    }

    void rawValues()
    {
        // Raw values match exactly, including case: "English" is refused while "german" is
        // accepted.
        QVERIFY(!AppLanguagePreference::fromRawValue("English"));
        QVERIFY(!AppLanguagePreference::fromRawValue(""));
        QCOMPARE(AppLanguagePreference::fromRawValue("german"),
            std::optional<AppLanguagePreference>(AppLanguagePreference::German));
        QStringList raw;
        for (const AppLanguagePreference p : AppLanguagePreference::allCases())
            raw << p.rawValue();
        // Pins both the spelling and the order of the cases.
        QCOMPARE(raw,
            QStringList(
                { "system", "english", "korean", "japanese", "spanish", "german", "french" }));
        // System names no language of its own, so it has neither a language list nor a locale to
        // impose.
        QVERIFY(!AppLanguagePreference(AppLanguagePreference::System).appleLanguagesValue());
        QVERIFY(!AppLanguagePreference(AppLanguagePreference::System).languageLocale());
        QCOMPARE(AppLanguagePreference(AppLanguagePreference::Japanese).appleLanguagesValue(),
            std::optional<QStringList>(QStringList { "ja" }));
    }

    void languageCode_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("expected");
        QTest::newRow("region") << "en-US"
                                << "en";
        QTest::newRow("script and region") << "zh-Hans-CN"
                                           << "zh";
        QTest::newRow("underscore form") << "de_AT"
                                         << "de";
        // The code is cut from the identifier without checking that the language exists or is
        // supported.
        QTest::newRow("unknown language") << "qq-ZZ"
                                          << "qq";
        // With no language part to cut out, the result is English and not an empty code.
        QTest::newRow("empty") << ""
                               << "en";
        QTest::newRow("only separators") << "--"
                                         << "en";
    }

    void languageCode()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, expected);
        // Without "::" the name would mean this slot, which takes no arguments.
        QCOMPARE(::languageCode(identifier), expected);
    }

    void systemLanguageResolution_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        // Chinese comes first but is not among the app's languages, so the search moves on to
        // French and never reaches English.
        QTest::newRow("first supported wins")
            << QStringList { "zh-Hans-CN", "fr-FR", "en-US" } << "fr";
        QTest::newRow("nothing supported") << QStringList { "pt-BR" } << "en";
        QTest::newRow("empty list") << QStringList {} << "en";
        QTest::newRow("korean") << QStringList { "ko-KR", "en-US" } << "ko";
    }

    void systemLanguageResolution()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        QCOMPARE(resolvedSystemLanguageCode(preferred), expected);
        // The same through the environment's language list.
        UserDefaults::setGlobalPreferredLanguagesForTesting(preferred);
        // An empty global list falls back to the process's own languages, which depend on the
        // machine, so that row is checked only through the direct call above. Two letters are
        // compared because the locale's name also carries a territory, as in fr_FR.
        if (!preferred.isEmpty())
            QCOMPARE(effectiveLocale(AppLanguagePreference::System).name().left(2), expected);
    }

    void emptyGlobalListFallsBackToTheProcessLanguages()
    {
        UserDefaults::setGlobalPreferredLanguagesForTesting(QStringList {});
        QCOMPARE(preferredLanguages(UserDefaults::standard()), QLocale::system().uiLanguages());
    }

    void lookupFollowsTheChoice()
    {
        // Nothing is chosen yet, so this is System with the en-US list from init().
        QCOMPARE(localizedText("settings_language_system"), QString("System (en)"));
        choose(AppLanguagePreference::German);
        QCOMPARE(localizedText("settings_language_system"), QString("System (de)"));
        // The picker shows names in the chosen language, not the system's.
        QCOMPARE(AppLanguagePreference(AppLanguagePreference::System).displayName(),
            QString("System (de)"));
        // An unknown key comes back as its own text.
        QCOMPARE(localizedText("no_such_key"), QString("no_such_key"));

        // System resolves through the preferred languages.
        choose(AppLanguagePreference::System);
        // The list changes after the choice was made, and the next lookup already follows it:
        // de-CH gives the code de and so the German table.
        UserDefaults::setGlobalPreferredLanguagesForTesting(QStringList { "de-CH" });
        QCOMPARE(localizedText("settings_language_system"), QString("System (de)"));
    }

    void missingTableFallsBackToEnglishButKeepsTheLocale()
    {
        choose(AppLanguagePreference::Korean);
        QVERIFY(!translatorForLanguageCode("ko"));
        QCOMPARE(localizedText("settings_language_system"), QString("System (en)"));
        // Only the texts fall back; the locale stays that of the chosen language.
        QCOMPARE(effectiveLocale().language(), QLocale::Korean);
    }

    void missingKeyInAnExistingTableIsNotLookedUpInEnglish()
    {
        // German has a table, so a key it lacks comes back as the key. English stands in for a
        // missing table, not for a missing entry.
        choose(AppLanguagePreference::German);
        QCOMPARE(
            localizedText("settings_retention_days_90"), QString("settings_retention_days_90"));
    }

    void localizedFormat()
    {
        QCOMPARE(::localizedFormat("fixture_two_values", 3, QString("ten")), QString("3 of ten"));
        // The German text names a third value it is never given.
        choose(AppLanguagePreference::German);
        // The German text is "%2 von %1 (%3)": 3 goes to %1 and "ten" to %2, whatever their order
        // in the sentence, and %3 stays as written.
        QCOMPARE(
            ::localizedFormat("fixture_two_values", 3, QString("ten")), QString("ten von 3 (%3)"));
        QCOMPARE(::localizedFormat("fixture_two_values", 3), QString("%2 von 3 (%3)"));
        QCOMPARE(
            ::localizedFormat("fixture_two_values", QVariantList {}), QString("%2 von %1 (%3)"));
        // A missing key is its own format.
        QCOMPARE(::localizedFormat("missing %1", 5), QString("missing 5"));
    }

    void filledFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("reordered") << "%2, %1" << QVariantList { "a", "b" } << "b, a";
        QTest::newRow("repeated") << "%1 and %1" << QVariantList { 7 } << "7 and 7";
        // All placeholders are filled in one pass. Chained QString::arg calls would replace the
        // inserted "%2" as well and give "x x".
        QTest::newRow("values are not scanned again")
            << "%1 %2" << QVariantList { "%2", "x" } << "%2 x";
        QTest::newRow("more placeholders than values")
            << "%1 %2 %3" << QVariantList { "a" } << "a %2 %3";
        QTest::newRow("more values than placeholders")
            << "%1" << QVariantList { "a", "b", "c" } << "a";
        QTest::newRow("printf-style conversions stay literal")
            << "%d %@ %s" << QVariantList { 1 } << "%d %@ %s";
        // %0 is not a placeholder, as values are numbered from 1, and a percent sign without a
        // digit is plain text.
        QTest::newRow("percent signs") << "100% %0 %" << QVariantList { "a" } << "100% %0 %";
        // The number of values decides how many digits are read. With one value, "%10" is %1
        // followed by a literal 0; with twelve, as in the next row, "%12" is the twelfth value.
        QTest::newRow("one digit with fewer than ten values")
            << "%10" << QVariantList { "a" } << "a0";
        QTest::newRow("two digits with twelve values")
            << "%12|%1" << QVariantList { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 } << "12|1";
        // QML numbers can arrive as doubles, so a whole one must print without a decimal part.
        QTest::newRow("whole number from QML") << "%1 days" << QVariantList { 45.0 } << "45 days";
        // Plain English locale formatting would give 1,234,567.
        QTest::newRow("large integer without grouping")
            << "%1" << QVariantList { qint64(1234567) } << "1234567";
        // Beyond what a 64-bit integer holds: no integer conversion.
        QTest::newRow("not a number") << "%1" << QVariantList { qQNaN() } << "nan";
        QTest::newRow("infinity") << "%1" << QVariantList { qInf() } << "inf";
        QTest::newRow("minus infinity") << "%1" << QVariantList { -qInf() } << "-inf";
        QTest::newRow("whole number beyond 64 bits")
            << "%1" << QVariantList { 1e20 } << "100000000000000000000";
        // The first value too large for a signed 64-bit integer, whose maximum is one less. The
        // negative counterpart below is the smallest value that still fits.
        QTest::newRow("2^63") << "%1" << QVariantList { 9223372036854775808.0 }
                              << "9223372036854775808";
        QTest::newRow("-2^63") << "%1" << QVariantList { -9223372036854775808.0 }
                               << "-9223372036854775808";
    }

    void filledFormat()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, arguments);
        QFETCH(QString, expected);
        QCOMPARE(::filledFormat(format, arguments, QLocale("en")), expected);
    }

    void fractionUsesTheLocale()
    {
        // Only a value with a fraction shows the locale here: German writes a decimal comma.
        QCOMPARE(::filledFormat("%1", { 2.5 }, QLocale("de")), QString("2,5"));
    }

    void installedTranslatorServesQsTrId()
    {
        installLanguageTranslator();
        QCOMPARE(qtTrId("settings_language_system"), QString("System (en)"));
        choose(AppLanguagePreference::German);
        // Installed again after the choice, so that qtTrId, which asks the application's
        // translators, answers from the German table.
        installLanguageTranslator();
        QCOMPARE(qtTrId("settings_language_system"), QString("System (de)"));
    }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "tst_localization.moc"
