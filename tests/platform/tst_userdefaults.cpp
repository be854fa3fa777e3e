/*
 * Exercises the JSON preferences store against real files inside a sandbox: typed reads, writes
 * with their notifications, file modes, and what survives a damaged file. The tests that read
 * prepared contents put bytes at the standard path, reload the defaults, then examine the values,
 * the log and the folder. The sandbox has to be made first, because the standard path lies under
 * its config home. Stored values are checked through a further reload, so that the answer comes
 * from disk and not from the instance that wrote it.
 */
#include "LogCapture.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

class TestUserDefaults : public QObject
{
    Q_OBJECT

private:
    // Opening a file for writing does not create missing parent folders, so the folder is made
    // first. The file closes when f goes out of scope, which puts the bytes on disk before the
    // caller reloads.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private Q_SLOTS:
    void standardPathUsesDataFolderName()
    {
        TestSandbox sandbox;
        QCOMPARE(
            UserDefaults::standardFilePath(), sandbox.configHome() + "/Velmora/preferences.json");
    }

    void typedReads()
    {
        TestSandbox sandbox;
        writeFile(UserDefaults::standardFilePath(),
            R"({"int": 7, "big": 9007199254740993, "neg": -3, "frac": 7.5, "bool": true,
                      "text": "25", "list": ["a", "b"], "mixed": ["a", 1]})");
        UserDefaults &d = sandbox.reloadDefaults();
        QCOMPARE(d.integer("int"), std::optional<qint64>(7));
        // This is 2^53 + 1, the first whole number a double cannot hold; read through a double it
        // would come back as 9007199254740992.
        QCOMPARE(d.integer("big"), std::optional<qint64>(9007199254740993LL));
        QCOMPARE(d.integer("neg"), std::optional<qint64>(-3));
        // Integer reads convert nothing: 7.5 is not rounded, the text "25" is not parsed and true
        // is not 1. Each gives an empty optional, as a missing key does.
        QVERIFY(!d.integer("frac"));
        QVERIFY(!d.integer("text"));
        QVERIFY(!d.integer("bool"));
        QVERIFY(!d.integer("missing"));
        QCOMPARE(d.number("frac"), std::optional<double>(7.5));
        QCOMPARE(d.boolean("bool"), std::optional<bool>(true));
        QVERIFY(!d.boolean("int"));
        QCOMPARE(d.string("text"), std::optional<QString>("25"));
        QCOMPARE(d.stringList("list"), std::optional<QStringList>({ "a", "b" }));
        // One element of another type empties the whole string list instead of leaving just "a",
        // while array() still gives both elements.
        QVERIFY(!d.stringList("mixed"));
        QCOMPARE(d.array("mixed")->size(), 2);
        QVERIFY(d.object("missing").isUndefined());
    }

    void everySetIsWrittenAndNotified()
    {
        TestSandbox sandbox;
        UserDefaults &d = sandbox.defaults();
        QSignalSpy spy(&d, &UserDefaults::valueChanged);
        QVERIFY(d.setInteger("maxBookmarkCount", 25));
        // Setting the value it already has still counts as a write, so the spy ends at 3 signals
        // and not 2.
        QVERIFY(d.setInteger("maxBookmarkCount", 25));
        QVERIFY(d.setStringList("langs", { "ko" }));
        QCOMPARE(spy.count(), 3);

        UserDefaults &reloaded = sandbox.reloadDefaults();
        QCOMPARE(reloaded.integer("maxBookmarkCount"), std::optional<qint64>(25));
        QCOMPARE(reloaded.stringList("langs"), std::optional<QStringList>(QStringList { "ko" }));

        QVERIFY(reloaded.removeObject("langs"));
        QVERIFY(!sandbox.reloadDefaults().contains("langs"));
    }

    // Preferences are the user's alone: the folder 0700 and the file 0600,
    // even when an older folder was made with looser modes.
    void preferencesArePrivate()
    {
        TestSandbox sandbox;
        const QString path = UserDefaults::standardFilePath();
        const QString folder = QFileInfo(path).absolutePath();
        writeFile(path, "{}");
        // The hex digits are Qt's owner, user, group and other bits: 0x7755 is mode 0755 and
        // 0x6644 is mode 0644, so both start out readable by everyone.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));

        UserDefaults::setStandardForTesting(nullptr);
        // For a file that the running user owns, Qt reports the Owner and the User bits together,
        // so an exact comparison needs both sets.
        const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser;
        const auto folderMode = fileMode | QFileDevice::ExeOwner | QFileDevice::ExeUser;
        UserDefaults &standard = UserDefaults::standard();
        // No value has been set yet, so the modes must already be tightened by the time standard()
        // returns.
        QCOMPARE(QFileInfo(folder).permissions(), folderMode);
        QCOMPARE(QFileInfo(path).permissions(), fileMode);

        // A new folder and file are private from the first write on.
        QVERIFY(QDir(folder).removeRecursively());
        // The instance outlives its deleted folder, so this write has to create the folder again
        // as well as the file.
        QVERIFY(standard.setInteger("maxBookmarkCount", 25));
        QCOMPARE(QFileInfo(folder).permissions(), folderMode);
        QCOMPARE(QFileInfo(path).permissions(), fileMode);
    }

    void unparsableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("garbage") << QByteArray("{not json");
        QTest::newRow("array") << QByteArray("[1, 2]");
        // 1e400 is beyond the largest double, about 1.8e308. The top level is an array here, so
        // there are no keys to rescue.
        QTest::newRow("array with a bad number") << QByteArray("[1e400]");
        // From here on a refused number comes with broken structure. Such a file is set aside
        // whole, even though its first key could be singled out.
        QTest::newRow("truncated object") << QByteArray("{\"a\": 1e400, \"b\": tr");
        QTest::newRow("missing comma") << QByteArray("{\"a\": 1e400 \"b\": true}");
        QTest::newRow("trailing text") << QByteArray("{\"a\": 1e400} x");
    }

    void unparsableFileIsKeptAside()
    {
        QFETCH(QByteArray, contents);
        TestSandbox sandbox;
        const QString path = UserDefaults::standardFilePath();
        writeFile(path, contents);
        // The capture must exist before the reload, since the warning is logged while the file is
        // loaded.
        LogCapture capture;
        UserDefaults &d = sandbox.reloadDefaults();
        QVERIFY(d.keys().isEmpty());
        QCOMPARE(capture.messages("com.velmora.app.Preferences", QtWarningMsg).size(), 1);

        const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                      .entryList({ "preferences.json.unreadable-*" }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), contents);

        // New settings go to a fresh file; the old one stays untouched.
        QVERIFY(d.setBool("trimTextWhitespace", true));
        QCOMPARE(sandbox.reloadDefaults().boolean("trimTextWhitespace"), std::optional<bool>(true));
    }

    // A value the JSON parser refuses costs only its own key: the others,
    // onboarding included, survive and the file stays where it is.
    void unreadableValueDropsOnlyItsKey_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("dropped");
        // JSON written with ' for ", so the quotes and escapes stay readable.
        const auto json = [](QByteArray text) { return text.replace('\'', '"'); };
        // The string '}]' and the comma and escaped quotes in the text trip up a search for a
        // member's end that ignores strings. Once parsed, the text reads x, "y".
        const char *good
            = "'hasCompletedOnboarding': true, 'list': ['a', {'b': '}]'}], 'text': 'x, \\'y\\''";
        QTest::newRow("number beyond double")
            << json(QByteArray("{'pollingInterval': 1e400, ").append(good).append("}"))
            << "pollingInterval";
        // The refused number sits two levels down, but the loss is counted by top-level key: all
        // of "nested" goes.
        QTest::newRow("nested bad number")
            << json(QByteArray("{").append(good).append(", 'nested': {'a': [-1e999]}}"))
            << "nested";
        QTest::newRow("bad unicode escape, last member")
            << json(QByteArray("{").append(good).append(",\n 'bad': '\\u12zz'\n}")) << "bad";
        QTest::newRow("bare word")
            << json(QByteArray("{").append(good).append(",'bare':yes}")) << "bare";
    }

    void unreadableValueDropsOnlyItsKey()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, dropped);
        TestSandbox sandbox;
        const QString path = UserDefaults::standardFilePath();
        writeFile(path, contents);
        LogCapture capture;
        UserDefaults &d = sandbox.reloadDefaults();

        QCOMPARE(d.boolean("hasCompletedOnboarding"), std::optional<bool>(true));
        QCOMPARE(d.string("text"), std::optional<QString>("x, \"y\""));
        QCOMPARE(d.array("list")->at(1).toObject().value("b").toString(), QString("}]"));
        QVERIFY(!d.contains(dropped));
        // Tells a key whose value was refused from one that was never there; contains() is false
        // for both.
        QVERIFY(d.hadUnreadableValue(dropped));
        QVERIFY(!d.hadUnreadableValue("text"));

        const QStringList warnings = capture.messages("com.velmora.app.Preferences", QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(dropped));
        QVERIFY(QDir(QFileInfo(path).absolutePath())
                    .entryList({ "preferences.json.unreadable-*" }, QDir::Files)
                    .isEmpty());

        // The next write keeps the readable keys and leaves the bad one out.
        QVERIFY(d.setBool("trimTextWhitespace", true));
        UserDefaults &reloaded = sandbox.reloadDefaults();
        QCOMPARE(reloaded.boolean("hasCompletedOnboarding"), std::optional<bool>(true));
        QCOMPARE(reloaded.string("text"), std::optional<QString>("x, \"y\""));
        QVERIFY(!reloaded.contains(dropped));
    }

    void globalLanguagesInjectable()
    {
        UserDefaults::setGlobalPreferredLanguagesForTesting(QStringList { "fr-CA", "en" });
        QCOMPARE(UserDefaults::globalPreferredLanguages(), QStringList({ "fr-CA", "en" }));
        // The override is static and would outlast this test. The machine decides the real list,
        // so only its not being empty is checked.
        UserDefaults::setGlobalPreferredLanguagesForTesting(std::nullopt);
        QVERIFY(!UserDefaults::globalPreferredLanguages().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
