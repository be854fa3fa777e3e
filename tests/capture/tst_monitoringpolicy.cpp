/*
 * Checks how MonitoringPolicy turns stored settings into usable values and how its setters save
 * and announce. The loading tests put a raw JSON value under a key and then construct a policy,
 * which reads it at that point, so the value has to be there first. The setter tests count signals
 * and callbacks, then read the result back through reloadDefaults() or a second policy. The shared
 * instance is dropped around each test, so that no settings carry over from an earlier sandbox.
 */
#include "MonitoringPolicy.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QJsonArray>
#include <QtTest>

using ItemType = ClipboardItemEntity::ItemType;
using TypeSet = QSet<ItemType>;

class TestMonitoringPolicy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so shared() builds a new
    // instance inside the current sandbox.
    void init() { MonitoringPolicy::resetSharedForTesting(); }
    void cleanup() { MonitoringPolicy::resetSharedForTesting(); }

    void missingKeysGiveDefaultsAndWriteNothing()
    {
        TestSandbox sandbox;
        const MonitoringPolicy &policy = MonitoringPolicy::shared();
        QCOMPARE(policy.pollingInterval(), 1.0);
        QVERIFY(policy.ignoreSensitiveData());
        QVERIFY(policy.ignoreSelfCopiedItems());
        QVERIFY(policy.ignoreWhitespaceOnlyText());
        QVERIFY(policy.excludedClipboardTypes().isEmpty());
        QVERIFY(!policy.onPollingIntervalChanged());
        // Falling back to defaults must not store them: the file still has no keys after all the
        // getters ran.
        QVERIFY(sandbox.reloadDefaults().keys().isEmpty());
    }

    void storedIntervalIsSnapped_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<double>("expected");
        // 0.75 lies exactly 0.25 from both 0.5 and 1.0, and doubles hold these values exactly, so
        // this is a true tie.
        QTest::newRow("0.75 tie keeps smaller") << QJsonValue(0.75) << 0.5;
        QTest::newRow("1.25 tie keeps smaller") << QJsonValue(1.25) << 1.0;
        // 0.3 away from 1.0 but only 0.2 from 1.5.
        QTest::newRow("1.3") << QJsonValue(1.3) << 1.5;
        QTest::newRow("2.0") << QJsonValue(2.0) << 1.5;
        QTest::newRow("0.1") << QJsonValue(0.1) << 0.5;
        QTest::newRow("negative") << QJsonValue(-4) << 0.5;
        // At this size a double cannot tell the distances to 0.5 and 1.5 apart. A plain nearest
        // search that keeps the smaller on a tie would give 0.5, so the upper end needs its own
        // handling.
        QTest::newRow("huge") << QJsonValue(1e300) << 1.5;
        QTest::newRow("integer 1") << QJsonValue(1) << 1.0;
        // Text is not parsed as a number: the result is the default 1.0, not 1.5.
        QTest::newRow("string") << QJsonValue("1.5") << 1.0;
        QTest::newRow("bool") << QJsonValue(true) << 1.0;
    }

    void storedIntervalIsSnapped()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(double, expected);
        TestSandbox sandbox;
        sandbox.defaults().setValue(MonitoringPolicy::pollingIntervalKey, stored);
        QCOMPARE(MonitoringPolicy().pollingInterval(), expected);
    }

    void wronglyTypedBooleanLoadsAsTrue()
    {
        TestSandbox sandbox;
        // A string is not a boolean, whatever it says, so the default true applies. The real false
        // below is obeyed.
        sandbox.defaults().setValue(MonitoringPolicy::ignoreSensitiveDataKey, QJsonValue("false"));
        sandbox.defaults().setValue(MonitoringPolicy::ignoreSelfCopiedItemsKey, QJsonValue(false));
        const MonitoringPolicy policy;
        QVERIFY(policy.ignoreSensitiveData());
        QVERIFY(!policy.ignoreSelfCopiedItems());
    }

    void storedExcludedTypes_data()
    {
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<TypeSet>("expected");
        // An unknown name is skipped and the known ones are kept.
        QTest::newRow("image and misspelt")
            << QJsonValue(QJsonArray { "image", "imgae" }) << TypeSet { ItemType::image };
        // One element that is not a string voids the whole list, so text and link are lost too.
        QTest::newRow("a number among strings")
            << QJsonValue(QJsonArray { "text", 3, "link" }) << TypeSet {};
        QTest::newRow("capitalised") << QJsonValue(QJsonArray { "Text" }) << TypeSet {};
        QTest::newRow("all four") << QJsonValue(QJsonArray { "file", "text", "image", "link" })
                                  << TypeSet { ItemType::text, ItemType::link, ItemType::file,
                                         ItemType::image };
        QTest::newRow("not an array") << QJsonValue("text") << TypeSet {};
    }

    void storedExcludedTypes()
    {
        QFETCH(QJsonValue, stored);
        QFETCH(TypeSet, expected);
        TestSandbox sandbox;
        sandbox.defaults().setValue(MonitoringPolicy::excludedClipboardTypesKey, stored);
        QCOMPARE(MonitoringPolicy().excludedClipboardTypes(), expected);
    }

    void intervalAssignmentAlwaysWritesAndCallsBack()
    {
        TestSandbox sandbox;
        MonitoringPolicy policy;
        QList<double> calls;
        policy.setOnPollingIntervalChanged([&](double interval) { calls.append(interval); });
        QSignalSpy changed(&policy, &MonitoringPolicy::pollingIntervalChanged);

        // Equal to the current value: no signal, but the callback runs and the key is written,
        // which the next lines check.
        policy.setPollingInterval(1.0);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(calls, QList<double> { 1.0 });
        QCOMPARE(sandbox.reloadDefaults().number(MonitoringPolicy::pollingIntervalKey), 1.0);

        policy.setPollingInterval(0.5);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(calls, (QList<double> { 1.0, 0.5 }));
        QCOMPARE(MonitoringPolicy().pollingInterval(), 0.5);
    }

    void equalBooleanWritesWithoutNotifying()
    {
        TestSandbox sandbox;
        MonitoringPolicy policy;
        QSignalSpy changed(&policy, &MonitoringPolicy::ignoreWhitespaceOnlyTextChanged);
        // The value is already true by default, yet assigning it stores the key that was missing
        // until now.
        policy.setIgnoreWhitespaceOnlyText(true);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(
            sandbox.reloadDefaults().boolean(MonitoringPolicy::ignoreWhitespaceOnlyTextKey), true);
        policy.setIgnoreWhitespaceOnlyText(false);
        QCOMPARE(changed.count(), 1);
    }

    void excludedTypesRoundTripAndInPlaceChangesAlwaysNotify()
    {
        TestSandbox sandbox;
        MonitoringPolicy policy;
        QSignalSpy changed(&policy, &MonitoringPolicy::excludedClipboardTypesChanged);

        policy.setExcludedClipboardTypes({ ItemType::image, ItemType::file });
        QCOMPARE(changed.count(), 1);
        // The same set in another order is equal, so the count stays at 1.
        policy.setExcludedClipboardTypes({ ItemType::file, ItemType::image });
        QCOMPARE(changed.count(), 1);
        // Image is already in the set. Insertion announces without comparing, unlike assignment of
        // a whole set.
        policy.insertExcludedClipboardType(ItemType::image);
        QCOMPARE(changed.count(), 2);
        policy.removeExcludedClipboardType(ItemType::file);
        QCOMPARE(changed.count(), 3);

        const std::optional<QStringList> stored
            = sandbox.reloadDefaults().stringList(MonitoringPolicy::excludedClipboardTypesKey);
        QCOMPARE(stored, QStringList { "image" });
        QCOMPARE(MonitoringPolicy().excludedClipboardTypes(), TypeSet { ItemType::image });
    }
};

QTEST_GUILESS_MAIN(TestMonitoringPolicy)
#include "tst_monitoringpolicy.moc"
