/*
 * Tests how AppSetting loads, infers, stores and announces its values, and how AppSettingService
 * aligns the launch-at-login setting with the autostart entry. Stored values are put into a
 * sandbox's UserDefaults before the setting is constructed, because the onboarding flag and the
 * AppleLanguages override are settled during construction. Later assignments are checked through
 * the getters and in the store, while signal spies and notification observers count what was
 * written or announced. AppSetting::shared() outlives a single test, so the sandbox must exist
 * before it is first asked for, and cleanup() discards it afterwards.
 */
#include "AppSetting.h"
#include "AppSettingService.h"
#include "LaunchAtLoginService.h"
#include "Localization.h"
#include "NotificationCenter.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

Q_DECLARE_METATYPE(QJsonObject)

class TestAppSetting : public QObject
{
    Q_OBJECT

private:
    // Keeps the JSON type of each value, so a test can store something unusable, such as the
    // string "yes" for a boolean.
    static void store(UserDefaults &defaults, const QJsonObject &values)
    {
        for (auto it = values.begin(); it != values.end(); ++it)
            defaults.setValue(it.key(), it.value());
    }

    // Creates a small script with the owner's execute bit set, to stand in for the installed
    // program. Returns an empty string if the file cannot be opened.
    static QString writeExecutable(const TestSandbox &sandbox)
    {
        const QString path = sandbox.root() + "/bin/velmora";
        QDir().mkpath(sandbox.root() + "/bin");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    // The path comes from the service, so the entry lands where the service looks, and the sandbox
    // must already exist. QVERIFY leaves only this helper when the open fails: the failure is
    // recorded, but the calling test goes on.
    static void writeAutostartEntry(const QByteArray &contents)
    {
        const QString path = LaunchAtLoginService::autostartFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

private Q_SLOTS:
    // Runs after every data row as well as every plain test, so no row sees the shared setting or
    // the executable path of the one before.
    void cleanup()
    {
        AppSetting::resetSharedForTesting();
        LaunchAtLoginService::setExecutablePathForTesting(std::nullopt);
    }

    void firstRunDefaults()
    {
        TestSandbox sandbox;
        // Left over from an earlier choice: removed while the choice is system.
        sandbox.defaults().setStringList("AppleLanguages", { "de" });
        const AppSetting setting(sandbox.defaults());
        QCOMPARE(setting.launchAtLogin(), false);
        QCOMPARE(setting.hasCompletedOnboarding(), false);
        QCOMPARE(setting.showTextSubType(), true);
        QCOMPARE(setting.languagePreference(), AppLanguagePreference::System);
        // An inferred false is not stored, so a later start infers again from whatever settings
        // exist by then.
        QVERIFY(!sandbox.defaults().contains("hasCompletedOnboarding"));
        QVERIFY(!sandbox.defaults().contains("AppleLanguages"));
    }

    void onboardingInference_data()
    {
        // A stored flag decides, even when it is false. Without one, a stored launchAtLogin,
        // language, text sub-type or global shortcut counts as earlier use whatever its value, and
        // the inferred true is stored. So launchAtLogin = false gives true, while
        // expandedViewLayoutMode gives false and leaves the flag absent.
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QJsonValue>("storedAfter"); // Undefined: still absent

        const QJsonValue absent(QJsonValue::Undefined);
        QTest::newRow("nothing stored") << QJsonObject {} << false << absent;
        QTest::newRow("stored true")
            << QJsonObject { { "hasCompletedOnboarding", true } } << true << QJsonValue(true);
        QTest::newRow("stored false wins over other settings")
            << QJsonObject { { "hasCompletedOnboarding", false }, { "launchAtLogin", true } }
            << false << QJsonValue(false);
        // The 1 is read as true but not rewritten as a boolean.
        QTest::newRow("stored number read as boolean")
            << QJsonObject { { "hasCompletedOnboarding", 1 } } << true << QJsonValue(1);
        QTest::newRow("launchAtLogin stored")
            << QJsonObject { { "launchAtLogin", false } } << true << QJsonValue(true);
        QTest::newRow("language stored")
            << QJsonObject { { "appLanguagePreference", "klingon" } } << true << QJsonValue(true);
        QTest::newRow("text sub-type stored, any value")
            << QJsonObject { { "uiDisplayShowTextSubType", "not a boolean" } } << true
            << QJsonValue(true);
        QTest::newRow("only a global shortcut") << QJsonObject {
            { globalShortcutDefaultsKey("toggleCompactPanel"), QJsonObject { { "key", "V" } } }
        } << true << QJsonValue(true);
        QTest::newRow("unrelated key")
            << QJsonObject { { "expandedViewLayoutMode", true } } << false << absent;
    }

    void onboardingInference()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(bool, expected);
        QFETCH(QJsonValue, storedAfter);
        TestSandbox sandbox;
        store(sandbox.defaults(), stored);
        const AppSetting setting(sandbox.defaults());
        QCOMPARE(setting.hasCompletedOnboarding(), expected);
        // Compares the type too: an absent key gives Undefined, and the number 1 is not equal to
        // true.
        QCOMPARE(sandbox.defaults().object("hasCompletedOnboarding"), storedAfter);
    }

    void wronglyTypedValuesGiveDefaultsAndStayUntilAssigned()
    {
        TestSandbox sandbox;
        // Unlike the onboarding flag, where 1 counts as true, a number is no boolean for
        // showTextSubType: the stored 0 gives the default true, not false.
        store(
            sandbox.defaults(), { { "launchAtLogin", "yes" }, { "uiDisplayShowTextSubType", 0 } });
        AppSetting setting(sandbox.defaults());
        QCOMPARE(setting.launchAtLogin(), false);
        QCOMPARE(setting.showTextSubType(), true);
        QCOMPARE(sandbox.defaults().object("launchAtLogin"), QJsonValue("yes"));
        // Assigning the value already in effect still writes, and that is what replaces "yes" with
        // a real boolean.
        setting.setLaunchAtLogin(false);
        QCOMPARE(sandbox.defaults().object("launchAtLogin"), QJsonValue(false));
    }

    void storedLanguageAtConstruction_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        // The override expected after construction, which the test seeds with "ja". A known
        // language replaces it, as "french" does with "fr"; System or an unknown value removes it.
        QTest::addColumn<QJsonValue>("appleLanguages");
        QTest::newRow("french") << "french" << int(AppLanguagePreference::French)
                                << QJsonValue(QJsonArray { "fr" });
        QTest::newRow("capital F is unknown")
            << "French" << int(AppLanguagePreference::System) << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("system") << "system" << int(AppLanguagePreference::System)
                                << QJsonValue(QJsonValue::Undefined);
    }

    void storedLanguageAtConstruction()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        QFETCH(QJsonValue, appleLanguages);
        TestSandbox sandbox;
        sandbox.defaults().setString("appLanguagePreference", stored);
        sandbox.defaults().setStringList("AppleLanguages", { "ja" });
        // The observer is registered before the setting is constructed, so a notification sent
        // during construction would be counted. Loading a stored choice is not a change, hence the
        // 0 below.
        int posts = 0;
        QObject context;
        NotificationCenter::defaultCenter().addObserver(
            appLanguageDidChangeName, &context, [&](const QVariantMap &) { ++posts; });
        const AppSetting setting(sandbox.defaults());
        QCOMPARE(int(setting.languagePreference()), expected);
        QCOMPARE(sandbox.defaults().object("AppleLanguages"), appleLanguages);
        // An unknown value is kept as the user left it.
        QCOMPARE(
            sandbox.defaults().string("appLanguagePreference"), std::optional<QString>(stored));
        QCOMPARE(posts, 0);
    }

    void booleanAssignmentWritesAlwaysAndNotifiesChangesOnly()
    {
        TestSandbox sandbox;
        AppSetting setting(sandbox.defaults());
        QSignalSpy changed(&setting, &AppSetting::showTextSubTypeChanged);
        QSignalSpy writes(&sandbox.defaults(), &UserDefaults::valueChanged);

        setting.setShowTextSubType(true); // already true
        QCOMPARE(changed.count(), 0);
        QCOMPARE(writes.count(), 1);
        QCOMPARE(sandbox.reloadDefaults().boolean("uiDisplayShowTextSubType"),
            std::optional<bool>(true));

        // This second setting starts from the stored true, so assigning false is a real change and
        // gives one signal.
        AppSetting reloaded(sandbox.defaults());
        QSignalSpy changedReloaded(&reloaded, &AppSetting::showTextSubTypeChanged);
        reloaded.setShowTextSubType(false);
        QCOMPARE(changedReloaded.count(), 1);
        QCOMPARE(reloaded.showTextSubType(), false);
        QCOMPARE(sandbox.reloadDefaults().boolean("uiDisplayShowTextSubType"),
            std::optional<bool>(false));
    }

    void languageAssignment()
    {
        TestSandbox sandbox;
        AppSetting &setting = AppSetting::shared();
        QSignalSpy changed(&setting, &AppSetting::languagePreferenceChanged);
        QSignalSpy writes(&sandbox.defaults(), &UserDefaults::valueChanged);
        QList<int> seenByObservers;
        QObject context;
        NotificationCenter::defaultCenter().addObserver(
            appLanguageDidChangeName, &context, [&](const QVariantMap &) {
                // The new choice is already held when observers run.
                seenByObservers.append(int(AppSetting::shared().languagePreference()));
            });

        // Unlike the boolean setters, assigning the current language does not even write.
        setting.setLanguagePreference(AppLanguagePreference::System); // unchanged
        QCOMPARE(writes.count(), 0);
        QCOMPARE(changed.count(), 0);
        QVERIFY(seenByObservers.isEmpty());

        setting.setLanguagePreference(AppLanguagePreference::German);
        QCOMPARE(
            sandbox.defaults().string("appLanguagePreference"), std::optional<QString>("german"));
        QCOMPARE(sandbox.defaults().stringList("AppleLanguages"),
            std::optional<QStringList>(QStringList { "de" }));
        QCOMPARE(seenByObservers, QList<int> { int(AppLanguagePreference::German) });
        QCOMPARE(changed.count(), 1);

        writes.clear();
        setting.setLanguagePreference(AppLanguagePreference::German);
        QCOMPARE(writes.count(), 0);
        QCOMPARE(seenByObservers.size(), 1);

        // Raw values are matched with their case, and the stored form is lower case like "german",
        // so this one matches none.
        setting.setLanguagePreferenceRawValue("Japanese"); // not a raw value: ignored
        QCOMPARE(setting.languagePreference(), AppLanguagePreference::German);

        // Going back to System stores "system" as an explicit choice but removes the
        // AppleLanguages override. The signal count reaches 2, for German and System; the repeated
        // and the ignored assignments add nothing.
        setting.setLanguagePreference(AppLanguagePreference::System);
        QCOMPARE(
            sandbox.defaults().string("appLanguagePreference"), std::optional<QString>("system"));
        QVERIFY(!sandbox.defaults().contains("AppleLanguages"));
        QCOMPARE(changed.count(), 2);
    }

    // Start-up alignment of the setting with the autostart entry.
    void syncLaunchAtLoginState_data()
    {
        // An entry for this program decides the setting: enabled turns it on, Hidden=true turns it
        // off. With no entry, or one for another program, the setting decides: on registers this
        // program, off leaves things as they are. A registration that fails turns the setting off.
        QTest::addColumn<QByteArray>("entry"); // null: no entry
        QTest::addColumn<bool>("executableFound");
        QTest::addColumn<bool>("autostartWritable");
        QTest::addColumn<bool>("settingBefore");
        QTest::addColumn<bool>("settingAfter");
        QTest::addColumn<bool>("entryEnabledAfter");

        // "@EXE@" stands for this program's path.
        const QByteArray enabled = "[Desktop Entry]\nType=Application\nExec=@EXE@\n";
        const QByteArray hidden = "[Desktop Entry]\nType=Application\nExec=@EXE@\nHidden=true\n";
        const QByteArray elsewhere = "[Desktop Entry]\nType=Application\nExec=/opt/old/velmora\n";
        // Default-constructed, so isNull() is true and the test writes no entry file.
        const QByteArray none;
        QTest::newRow("enabled turns the setting on")
            << enabled << true << true << false << true << true;
        QTest::newRow("enabled, setting on") << enabled << true << true << true << true << true;
        QTest::newRow("disabled by the user turns it off, no registration")
            << hidden << true << true << true << false << false;
        QTest::newRow("disabled by the user, setting off")
            << hidden << true << true << false << false << false;
        QTest::newRow("another program's entry with setting on registers this one")
            << elsewhere << true << true << true << true << true;
        QTest::newRow("another program's entry does not turn the setting on")
            << elsewhere << true << true << false << false << false;
        QTest::newRow("absent with setting on registers again")
            << none << true << true << true << true << true;
        QTest::newRow("absent with setting off stays off")
            << none << true << true << false << false << false;
        QTest::newRow("executable not found: registration fails, setting off")
            << none << false << true << true << false << false;
        QTest::newRow("absent, registration cannot write: setting off")
            << none << true << false << true << false << false;
    }

    void syncLaunchAtLoginState()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, executableFound);
        QFETCH(bool, autostartWritable);
        QFETCH(bool, settingBefore);
        QFETCH(bool, settingAfter);
        QFETCH(bool, entryEnabledAfter);

        TestSandbox sandbox;
        const QString executable = writeExecutable(sandbox);
        // Replaces the test binary's own path in both cases. Nothing creates gone/velmora, so
        // registration fails there.
        LaunchAtLoginService::setExecutablePathForTesting(
            executableFound ? executable : sandbox.root() + "/gone/velmora");
        // replace() changes entry in place, so from then on it holds the exact bytes on disk,
        // which the last check compares with the file. This copy keeps the row's own text.
        const QByteArray given = entry;
        if (!entry.isNull())
            writeAutostartEntry(entry.replace("@EXE@", executable.toUtf8()));
        // A plain file where the autostart directory belongs makes creating an entry beneath it
        // fail, even for a user whom permission bits would not stop. This works only in a row
        // without an entry, since writing one creates the directory first.
        if (!autostartWritable) {
            QFile blocker(sandbox.configHome() + "/autostart");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // Stored before shared() constructs the setting, so the spy counts only what the sync
        // changes.
        sandbox.defaults().setBool("launchAtLogin", settingBefore);
        AppSetting &setting = AppSetting::shared();
        QSignalSpy changed(&setting, &AppSetting::launchAtLoginChanged);

        AppSettingService(setting).syncLaunchAtLoginState();

        QCOMPARE(setting.launchAtLogin(), settingAfter);
        // Registering again must not switch the setting off and on in between: a row that starts
        // and ends on expects no signal, while a failed registration, from on to off, expects one.
        QCOMPARE(changed.count(), settingAfter != settingBefore ? 1 : 0);
        QCOMPARE(sandbox.defaults().boolean("launchAtLogin"), std::optional<bool>(settingAfter));
        // The last column is checked only when the program was found.
        if (executableFound)
            QCOMPARE(LaunchAtLoginService::status() == LaunchAtLoginService::Status::Enabled,
                entryEnabledAfter);
        if (given.contains("Hidden=true")) {
            QFile file(LaunchAtLoginService::autostartFilePath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), entry); // the user's choice is left alone
        }
    }
};

// No windows or items are used here, so a QCoreApplication without a display is enough.
QTEST_GUILESS_MAIN(TestAppSetting)
#include "tst_appsetting.moc"
