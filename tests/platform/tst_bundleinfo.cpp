/*
 * Checks how the application's identity is derived from its bundle: the data folder name, the info
 * values and the names of the log categories. The identifier and info values can be overridden for
 * the whole process, so tests set them, read the derived names and leave the resetting to
 * cleanup().
 */
#include "BundleInfo.h"
#include "LogCapture.h"
#include "Logging.h"

#include <QtTest>

class TestBundleInfo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and data row, also after a failed one, so an
    // override cannot reach the next test.
    void cleanup()
    {
        BundleInfo::resetMainBundleIdentifierForTesting();
        BundleInfo::resetInfoValuesForTesting();
    }

    void folderName_data()
    {
        QTest::addColumn<QVariant>("identifier"); // invalid QVariant: absent
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << "Velmora";
        QTest::newRow("empty") << QVariant(QString()) << "Velmora";
        QTest::newRow("release") << QVariant("com.velmora.app") << "Velmora";
        QTest::newRow("debug") << QVariant("com.velmora.app.debug") << "Velmora-Debug";
        // The suffix is capitalised whatever its case was: BETA becomes Beta.
        QTest::newRow("upper") << QVariant("com.velmora.app.BETA") << "Velmora-Beta";
        // With nothing after the dot there is no suffix to use, so the whole identifier is taken,
        // its dots turned into hyphens.
        QTest::newRow("lone dot") << QVariant("com.velmora.app.") << "Velmora-com-velmora-app-";
        QTest::newRow("other") << QVariant("org.example.tool") << "Velmora-org-example-tool";
        QTest::newRow("no dot after release")
            << QVariant("com.velmora.appx") << "Velmora-com-velmora-appx";
        QTest::newRow("case differs") << QVariant("COM.velmora.app") << "Velmora-COM-velmora-app";
    }

    void folderName()
    {
        QFETCH(QVariant, identifier);
        QFETCH(QString, expected);
        const std::optional<QString> id
            = identifier.isValid() ? std::optional<QString>(identifier.toString()) : std::nullopt;
        QCOMPARE(appDataFolderName(id), expected);
    }

    void identifierDefaultsToRelease()
    {
        QCOMPARE(BundleInfo::mainBundleIdentifier(), std::optional<QString>("com.velmora.app"));
        // Setting nullopt simulates a missing identifier; it is not the same as a reset, which
        // brings the default back.
        BundleInfo::setMainBundleIdentifierForTesting(std::nullopt);
        QVERIFY(!BundleInfo::mainBundleIdentifier());
        QCOMPARE(BundleInfo::loggingSubsystem(), QStringLiteral("Velmora"));
    }

    void infoValues()
    {
        QCOMPARE(
            BundleInfo::infoValue("CFBundleShortVersionString"), std::optional<QString>("1.0.0"));
        QCOMPARE(BundleInfo::infoValue("CFBundleName"), std::optional<QString>("Velmora"));
        QVERIFY(!BundleInfo::infoValue("NoSuchKey"));
        BundleInfo::setInfoValueForTesting("CFBundleName", std::nullopt);
        QVERIFY(!BundleInfo::infoValue("CFBundleName"));
    }

    void loggerNamesFollowIdentifier()
    {
        LogCapture capture;
        qCCritical(velmoraLog("Storage")) << "boom";
        BundleInfo::setMainBundleIdentifierForTesting(std::nullopt);
        // The category is asked for again after the change. Its name starts with the current
        // subsystem, so the second message lands under Velmora.Storage.
        qCCritical(velmoraLog("Storage")) << "bang";
        QCOMPARE(capture.messages("com.velmora.app.Storage"), QStringList { "boom" });
        QCOMPARE(capture.messages("Velmora.Storage"), QStringList { "bang" });
    }
};

QTEST_GUILESS_MAIN(TestBundleInfo)
#include "tst_bundleinfo.moc"
