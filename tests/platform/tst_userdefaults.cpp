#include "LogCapture.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

class TestUserDefaults : public QObject
{
    Q_OBJECT

private:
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
        QCOMPARE(UserDefaults::standardFilePath(),
                 sandbox.configHome() + "/Velmora/preferences.json");
    }

    void typedReads()
    {
        TestSandbox sandbox;
        writeFile(UserDefaults::standardFilePath(),
                  R"({"int": 7, "big": 9007199254740993, "neg": -3, "frac": 7.5, "bool": true,
                      "text": "25", "list": ["a", "b"], "mixed": ["a", 1]})");
        UserDefaults &d = sandbox.reloadDefaults();
        QCOMPARE(d.integer("int"), std::optional<qint64>(7));
        QCOMPARE(d.integer("big"), std::optional<qint64>(9007199254740993LL));
        QCOMPARE(d.integer("neg"), std::optional<qint64>(-3));
        QVERIFY(!d.integer("frac"));
        QVERIFY(!d.integer("text"));
        QVERIFY(!d.integer("bool"));
        QVERIFY(!d.integer("missing"));
        QCOMPARE(d.number("frac"), std::optional<double>(7.5));
        QCOMPARE(d.boolean("bool"), std::optional<bool>(true));
        QVERIFY(!d.boolean("int"));
        QCOMPARE(d.string("text"), std::optional<QString>("25"));
        QCOMPARE(d.stringList("list"), std::optional<QStringList>({"a", "b"}));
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
        QVERIFY(d.setInteger("maxBookmarkCount", 25));
        QVERIFY(d.setStringList("langs", {"ko"}));
        QCOMPARE(spy.count(), 3);

        UserDefaults &reloaded = sandbox.reloadDefaults();
        QCOMPARE(reloaded.integer("maxBookmarkCount"), std::optional<qint64>(25));
        QCOMPARE(reloaded.stringList("langs"), std::optional<QStringList>(QStringList{"ko"}));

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
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7755)));
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));

        UserDefaults::setStandardForTesting(nullptr);
        const auto fileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
            | QFileDevice::WriteUser;
        const auto folderMode = fileMode | QFileDevice::ExeOwner | QFileDevice::ExeUser;
        UserDefaults &standard = UserDefaults::standard();
        QCOMPARE(QFileInfo(folder).permissions(), folderMode);
        QCOMPARE(QFileInfo(path).permissions(), fileMode);

        // A new folder and file are private from the first write on.
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(standard.setInteger("maxBookmarkCount", 25));
        QCOMPARE(QFileInfo(folder).permissions(), folderMode);
        QCOMPARE(QFileInfo(path).permissions(), fileMode);
    }

    void unparsableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("garbage") << QByteArray("{not json");
        QTest::newRow("array") << QByteArray("[1, 2]");
    }

    void unparsableFileIsKeptAside()
    {
        QFETCH(QByteArray, contents);
        TestSandbox sandbox;
        const QString path = UserDefaults::standardFilePath();
        writeFile(path, contents);
        LogCapture capture;
        UserDefaults &d = sandbox.reloadDefaults();
        QVERIFY(d.keys().isEmpty());
        QCOMPARE(capture.messages("com.velmora.app.Preferences", QtWarningMsg).size(), 1);

        const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                      .entryList({"preferences.json.unreadable-*"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(QFileInfo(path).absolutePath() + "/" + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), contents);

        // New settings go to a fresh file; the old one stays untouched.
        QVERIFY(d.setBool("trimTextWhitespace", true));
        QCOMPARE(sandbox.reloadDefaults().boolean("trimTextWhitespace"), std::optional<bool>(true));
    }

    void globalLanguagesInjectable()
    {
        UserDefaults::setGlobalPreferredLanguagesForTesting(QStringList{"fr-CA", "en"});
        QCOMPARE(UserDefaults::globalPreferredLanguages(), QStringList({"fr-CA", "en"}));
        UserDefaults::setGlobalPreferredLanguagesForTesting(std::nullopt);
        QVERIFY(!UserDefaults::globalPreferredLanguages().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
