/*
 * Checks the store of excluded application identifiers: how it loads, seeds and saves its list,
 * when it signals, and how the list shown to the user is named and sorted. A service test first
 * makes a sandbox, then puts JSON into the preferences file through writePreferences, and only
 * then builds the service, which loads the stored list as it is constructed. A closure stands in
 * for the installed-application lookup and supplies names and icons. What was saved is read back
 * through reloadDefaults(). The name ordering is tested by itself, without a service.
 */
#include "AppInventoryService.h"
#include "ExcludedAppsService.h"
#include "FakeDesktopEntryIndex.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

class TestExcludedApps : public QObject
{
    Q_OBJECT

private:
    // Comparing as sets leaves out order and duplicates, so a check built on this says nothing of
    // the order in which identifiers are stored.
    static QSet<QString> setOf(const QStringList &list)
    {
        return QSet<QString>(list.cbegin(), list.cend());
    }

    // Keeps the order of the list, unlike setOf, so that sorting can be checked.
    static QStringList ids(const QList<ExcludedAppInfo> &apps)
    {
        QStringList out;
        for (const ExcludedAppInfo &app : apps)
            out << app.bundleIdentifier;
        return out;
    }

    static void writePreferences(TestSandbox &sandbox, const QByteArray &json)
    {
        // QFile creates a missing file but not a missing directory, and a fresh sandbox need not
        // have one.
        QDir().mkpath(QFileInfo(UserDefaults::standardFilePath()).absolutePath());
        QFile f(UserDefaults::standardFilePath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(json);
        // Closing flushes the buffered bytes. Reloading before that could read an empty or partial
        // file.
        f.close();
        sandbox.reloadDefaults();
    }

    // Names as an installed-application lookup would give them.
    static ExcludedAppsService::AppInfoProvider namesFrom(QHash<QString, QString> names)
    {
        // The map is captured by value, so the provider stays valid after namesFrom returns. An
        // identifier without a name is named after itself, and since nullopt is never returned,
        // each excluded identifier is listed.
        return [names](const QString &id) -> std::optional<ExcludedAppInfo> {
            return ExcludedAppInfo { id, names.value(id, id), QImage() };
        };
    }

private Q_SLOTS:
    void firstRunSeedsAndSavesTheDefaults()
    {
        TestSandbox sandbox;
        ExcludedAppsService service(UserDefaults::standard(), namesFrom({}));
        const QSet<QString> defaults = setOf(ExcludedAppsService::defaultBundleIds());
        // Counted after setOf, so these are three distinct identifiers.
        QCOMPARE(defaults.size(), 3);
        QCOMPARE(service.bundleIdentifiers(), defaults);
        for (const QString &id : defaults)
            QVERIFY(service.isExcluded(id));
        QCOMPARE(service.excludedApps().size(), 3);

        // Written at once, as the next launch reads it.
        const std::optional<QStringList> stored
            = sandbox.reloadDefaults().stringList("excludedAppBundleIdentifiers");
        QVERIFY(stored);
        QCOMPARE(setOf(*stored), defaults);
    }

    void storedValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("excluded");
        // Tells whether loading alone must change what is stored under the key.
        QTest::addColumn<bool>("rewritten");
        const QStringList defaults = ExcludedAppsService::defaultBundleIds();
        // An empty list is a stored choice, not a missing one, so the defaults must not come back.
        QTest::newRow("empty list stays empty")
            << QByteArray(R"({"excludedAppBundleIdentifiers": []})") << QStringList {} << false;
        QTest::newRow("user's list")
            << QByteArray(R"({"excludedAppBundleIdentifiers": ["a.b", "c.d"]})")
            << QStringList { "a.b", "c.d" } << false;
        // The 7 is left out of the loaded set but stays in the file, because loading does not
        // write a cleaned list back.
        QTest::newRow("one number among strings keeps the strings")
            << QByteArray(R"({"excludedAppBundleIdentifiers": ["a.b", 7, "c.d"]})")
            << QStringList { "a.b", "c.d" } << false;
        QTest::newRow("not a list: defaults")
            << QByteArray(R"({"excludedAppBundleIdentifiers": "a.b"})") << defaults << true;
    }

    void storedValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QStringList, excluded);
        QFETCH(bool, rewritten);
        TestSandbox sandbox;
        writePreferences(sandbox, json);
        // Taken before the service exists, as its construction may already write. The raw JSON
        // value is compared, so a lost 7 would show even though the identifiers are equal.
        const QJsonValue before = UserDefaults::standard().object("excludedAppBundleIdentifiers");

        ExcludedAppsService service(UserDefaults::standard(), namesFrom({}));
        QCOMPARE(service.bundleIdentifiers(), setOf(excluded));
        const QJsonValue after = sandbox.reloadDefaults().object("excludedAppBundleIdentifiers");
        QCOMPARE(after != before, rewritten);
    }

    void addAndRemoveAlwaysNotifyAndSave()
    {
        TestSandbox sandbox;
        writePreferences(sandbox, R"({"excludedAppBundleIdentifiers": ["org.example.A"]})");
        ExcludedAppsService service(UserDefaults::standard(), namesFrom({}));
        // The spies are attached after construction, so the loading itself is not counted.
        QSignalSpy idsSpy(&service, &ExcludedAppsService::bundleIdentifiersChanged);
        QSignalSpy appsSpy(&service, &ExcludedAppsService::excludedAppsChanged);
        QSignalSpy writes(&UserDefaults::standard(), &UserDefaults::valueChanged);

        service.addApp(
            "org.example.A"); // already there: no visible change, still announced and saved
        QCOMPARE(idsSpy.count(), 1);
        QCOMPARE(appsSpy.count(), 0);
        QCOMPARE(writes.count(), 1);

        service.addApp("org.example.B");
        QCOMPARE(idsSpy.count(), 2);
        QCOMPARE(appsSpy.count(), 1);
        QVERIFY(service.isExcluded("org.example.B"));
        // Identifiers differ by case: adding B does not exclude b.
        QVERIFY(!service.isExcluded("org.example.b"));
        QCOMPARE(setOf(*sandbox.reloadDefaults().stringList("excludedAppBundleIdentifiers")),
            setOf({ "org.example.A", "org.example.B" }));
    }

    void removeAndEqualWrites()
    {
        TestSandbox sandbox;
        writePreferences(
            sandbox, R"({"excludedAppBundleIdentifiers": ["org.example.A", "org.example.B"]})");
        ExcludedAppsService service(UserDefaults::standard(), namesFrom({}));
        QSignalSpy idsSpy(&service, &ExcludedAppsService::bundleIdentifiersChanged);
        QSignalSpy appsSpy(&service, &ExcludedAppsService::excludedAppsChanged);

        // Removing an absent identifier still announces the identifiers, but the visible list is
        // the same and stays silent.
        service.removeApp("org.example.Absent");
        QCOMPARE(idsSpy.count(), 1);
        QCOMPARE(appsSpy.count(), 0);
        service.removeApp("org.example.A");
        QCOMPARE(idsSpy.count(), 2);
        QCOMPARE(ids(service.excludedApps()), QStringList { "org.example.B" });

        // Assigning an equal set is silent, unlike addApp and removeApp, which announce even when
        // nothing changes.
        service.setBundleIdentifiers({ "org.example.B" });
        QCOMPARE(idsSpy.count(), 2);
        // The settings reset: defaults written under the key, then reloaded.
        const QStringList defaults = ExcludedAppsService::defaultBundleIds();
        service.setBundleIdentifiers(setOf(defaults));
        UserDefaults::standard().setStringList(ExcludedAppsService::storageKey(), defaults);
        // The key now holds the set already in memory, so assignment and reload together add one
        // signal, from 2 to 3.
        service.reload();
        QCOMPARE(idsSpy.count(), 3);
        QCOMPARE(setOf(ids(service.excludedApps())), setOf(defaults));
    }

    void renamedApplicationsDoNotNotify()
    {
        TestSandbox sandbox;
        writePreferences(sandbox, R"({"excludedAppBundleIdentifiers": ["org.example.A"]})");
        QString name = "Old Name";
        // The name is captured by reference, so the next lookup sees the value assigned after
        // construction.
        ExcludedAppsService service(UserDefaults::standard(), [&name](const QString &id) {
            return std::optional<ExcludedAppInfo>(ExcludedAppInfo { id, name, QImage() });
        });
        QSignalSpy appsSpy(&service, &ExcludedAppsService::excludedAppsChanged);
        name = "New Name";
        service.reload();
        // A changed name alone does not count as a changed list, yet the reloaded entries replace
        // the old ones.
        QCOMPARE(appsSpy.count(), 0);
        QCOMPARE(service.excludedApps().first().appName, QString("New Name")); // kept all the same
    }

    void listIsSortedByNameAndSkipsUnknown()
    {
        TestSandbox sandbox;
        writePreferences(sandbox,
            R"({"excludedAppBundleIdentifiers": ["id.lower", "id.upper", "id.none", "id.accent"]})");
        ExcludedAppsService service(
            UserDefaults::standard(), [](const QString &id) -> std::optional<ExcludedAppInfo> {
                if (id == "id.none")
                    return std::nullopt;
                const QString name = id == "id.lower" ? "alpha"
                    : id == "id.upper"                ? "Zulu"
                                                      : "\u00c4rger";
                return ExcludedAppInfo { id, name, QImage() };
            });
        // Plain code point order without regard to language: Z is 90, a is 97 and the composed Ä
        // is 196, hence Zulu, alpha, Ärger.
        QCOMPARE(ids(service.excludedApps()), QStringList({ "id.upper", "id.lower", "id.accent" }));
        QVERIFY(service.isExcluded("id.none")); // excluded, just not listed
    }

    void uninstalledApplicationIsListedUnderItsIdentifier()
    {
        TestSandbox sandbox;
        FakeDesktopEntryIndex index;
        index.add("org.example.Installed", QString("Installed"), Qt::red);
        writePreferences(sandbox,
            R"({"excludedAppBundleIdentifiers": ["org.example.Installed", "org.example.Missing"]})");
        ExcludedAppsService service(UserDefaults::standard(), [&index](const QString &id) {
            return std::optional<ExcludedAppInfo>(
                AppInventoryService::appInfo(id, AppInventoryService::excludedListIconSize, index));
        });
        const QList<ExcludedAppInfo> apps = service.excludedApps();
        QCOMPARE(apps.size(), 2);
        QCOMPARE(apps.at(0).appName, QString("Installed"));
        QCOMPARE(apps.at(0).icon.size(), QSize(24, 24));
        QCOMPARE(apps.at(1).appName, QString("org.example.Missing"));
        QVERIFY(!apps.at(1).hasIcon());
    }

    void nameOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("capitals first") << "Zebra"
                                        << "apple";
        QTest::newRow("prefix first") << "Note"
                                      << "Notes";
        // Both names begin with the same letter once normalised, so x before y decides. Compared
        // raw, U+00C4 is greater than A and the order would turn round.
        QTest::newRow("composed and decomposed are one name") << "\u00c4x"
                                                              << "A\u0308y";
        // The second name is stored as the surrogates D83D DE00. By units D83D would come before
        // FF21, but by code points FF21 comes before 1F600.
        QTest::newRow("code points, not UTF-16 units")
            << "\uff21" << QString::fromUcs4(U"\U0001F600");
    }

    void nameOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QVERIFY(appNameLessThan(first, second));
        // Checked in both directions, since sorting needs a strict order in which two names cannot
        // each precede the other.
        QVERIFY(!appNameLessThan(second, first));
        // Entries 2 and 3 share a name and must keep their order while 1 moves to the front.
        QList<ExcludedAppInfo> list { { "2", second, {} }, { "1", first, {} },
            { "3", second, {} } };
        sortExcludedAppInfosByName(list);
        QCOMPARE(ids(list), QStringList({ "1", "2", "3" })); // stable for equal names
    }
};

QTEST_MAIN(TestExcludedApps)
#include "tst_excludedapps.moc"
