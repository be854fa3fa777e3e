/*
 * Checks the wording of three store failures: a damaged store, a store that cannot be opened and a
 * save that fails. Each data row writes a preferences file, has the defaults read again and resets
 * the shared AppSetting, so the text functions see the state of a new start. The results are
 * compared with expected texts per language, using a path and a reason that would show if they
 * were altered on the way in. The settings and the system language list are global, so init() and
 * cleanup() give each row its own sandbox and put them back.
 */
#include "AppSetting.h"
#include "StoreFailureAlerts.h"
#include "TestSandbox.h"
#include "UserDefaults.h"

#include <QtTest>

// The store-failure dialogs speak the language chosen in the preferences,
// read from the preferences file as at a start whose store cannot be opened,
// and insert the file and the reason as they are.
class TestStoreFailureAlerts : public QObject
{
    Q_OBJECT

private:
    // Qt Test runs init() and cleanup() around each data row, so no row sees the preferences file
    // another one wrote.
    std::unique_ptr<TestSandbox> m_sandbox;

    // The preferences a new start finds on disk.
    void startWithPreferences(const QByteArray &json)
    {
        QFile file(UserDefaults::standardFilePath());
        // QFile does not create missing folders, so the folder is made first; mkpath() also
        // succeeds when it is already there.
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
        // Closing flushes the buffered bytes, so the reload below reads the whole JSON.
        file.close();
        // The defaults are reloaded before the shared setting is reset. In the other order, a
        // setting built in between could still take the old values.
        m_sandbox->reloadDefaults();
        AppSetting::resetSharedForTesting();
    }

private Q_SLOTS:
    void init() { m_sandbox = std::make_unique<TestSandbox>(); }

    void cleanup()
    {
        // The globals are put back while the sandbox still exists, so the sandbox goes last.
        AppSetting::resetSharedForTesting();
        UserDefaults::setGlobalPreferredLanguagesForTesting(std::nullopt);
        m_sandbox.reset();
    }

    void textsFollowTheChosenLanguage_data()
    {
        // The two opening columns keep their %1, which the test fills with the store path. Only
        // the start of each message is fixed here, so the rest of the text can change without
        // touching the rows.
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<QStringList>("systemLanguages");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("damagedOpening");
        QTest::addColumn<QString>("cannotOpenOpening");
        QTest::addColumn<QString>("detailsLabel");

        // Shared by two rows, since German from the preference and German from the system must
        // give the same text.
        const QString germanTitle = QStringLiteral("Der Verlauf von Velmora ist beschädigt");
        const QString germanDamaged = QStringLiteral("Die Verlaufsdatei „%1“ ist beschädigt.");
        const QString germanCannotOpen
            = QStringLiteral("Velmora kann seine Verlaufsdatei „%1“ nicht öffnen");
        QTest::newRow("german chosen")
            << QByteArray(R"({"appLanguagePreference": "german"})") << QStringList { "en-US" }
            << germanTitle << germanDamaged << germanCannotOpen << QStringLiteral("Details: ");
        // With no preference stored, the system list decides. The regional code de-AT, first in
        // the list, must lead to the German texts although en-US follows.
        QTest::newRow("system language german")
            << QByteArray("{}") << QStringList { "de-AT", "en-US" } << germanTitle << germanDamaged
            << germanCannotOpen << QStringLiteral("Details: ");
        // The reverse case: the stored choice wins over a system that lists only German.
        QTest::newRow("english chosen on a german system")
            << QByteArray(R"({"appLanguagePreference": "english"})") << QStringList { "de-DE" }
            << QStringLiteral("Velmora’s history is damaged")
            << QStringLiteral("The history file “%1” is damaged.")
            << QStringLiteral("Velmora cannot open its history file “%1”")
            << QStringLiteral("Details: ");
        // The one row whose details label is not "Details: ", which shows that the label is
        // translated too.
        QTest::newRow("japanese chosen")
            << QByteArray(R"({"appLanguagePreference": "japanese"})") << QStringList { "en-US" }
            << QStringLiteral("Velmora の履歴が破損しています")
            << QStringLiteral("履歴ファイル「%1」が破損しています。")
            << QStringLiteral("Velmora は履歴ファイル「%1」を開けないため")
            << QStringLiteral("詳細: ");
    }
    void textsFollowTheChosenLanguage()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(QStringList, systemLanguages);
        QFETCH(QString, title);
        QFETCH(QString, damagedOpening);
        QFETCH(QString, cannotOpenOpening);
        QFETCH(QString, detailsLabel);
        // Set before startWithPreferences(), so a setting object made after its reset finds both
        // the system list and the stored preference.
        UserDefaults::setGlobalPreferredLanguagesForTesting(systemLanguages);
        startWithPreferences(preferences);

        // A path that looks like markup and holds a placeholder is inserted
        // as it stands, and nothing inserted is filled again.
        const QString storePath = QStringLiteral("/home/u/<b>data</b> %2/default.store");
        QCOMPARE(damagedStoreTitle(), title);
        const QString damaged = damagedStoreMessage(storePath);
        // A single arg() call fills %1 and leaves the %2 inside the inserted path alone, so the
        // expected English text begins: The history file “/home/u/<b>data</b> %2/default.store” is
        // damaged.
        QVERIFY2(damaged.startsWith(damagedOpening.arg(storePath)), qPrintable(damaged));
        // SQLite keeps its write-ahead log beside the database under the same name plus "-wal";
        // the message has to name that file as well.
        QVERIFY2(damaged.contains(QStringLiteral("default.store-wal")), qPrintable(damaged));
        QVERIFY2(damaged.contains(QStringLiteral("/home/u/<b>data</b> %2")), qPrintable(damaged));

        // The reason carries the path, so its %2 goes through the explanation a second time.
        // Filling the text with chained arg() calls would fail here: after the path is in, the
        // next call would also replace the %2 that came with it.
        const StoreError error { StoreError::Code::OpenFailed,
            QStringLiteral("The store file “%1” could not be opened: unable to open database file")
                .arg(storePath),
            14 };
        const QString explanation = modelContainerFailureExplanation(error, storePath);
        QVERIFY2(explanation.startsWith(cannotOpenOpening.arg(storePath)), qPrintable(explanation));
        // The reason has no full stop of its own; the explanation must put one after it.
        QVERIFY2(explanation.contains(detailsLabel + error.message + QLatin1Char('.')),
            qPrintable(explanation));
    }

    // A failed save is told in the chosen language with what to do for its
    // cause; the file, its folder and the reason are inserted as they are.
    void saveFailureSaysWhatToDo_data()
    {
        // The cause travels as an int and is cast back to the enum in the test. The parts are
        // fragments that must all occur in the message, in no particular order.
        QTest::addColumn<QByteArray>("preferences");
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("parts");
        // Folder, path and reason must equal the literals in saveFailureSaysWhatToDo(), otherwise
        // the filled fragments would never be found.
        const QString folder = QStringLiteral("/home/u/<b>data</b> %2");
        const QString path = folder + QStringLiteral("/default.store");
        const QString reason = QStringLiteral("attempt to write a readonly database");
        using Cause = StoreFailureMonitor::SaveFailureCause;
        // For a full disk the advice names the folder, and the text must also say that saving is
        // tried again and that something is lost.
        QTest::newRow("disk full, english")
            << QByteArray(R"({"appLanguagePreference": "english"})") << int(Cause::DiskFull)
            << QStringLiteral("Velmora cannot save new copies")
            << QStringList { QStringLiteral(
                                 "The disk that holds Velmora’s history file “%1” is full")
                                 .arg(path),
                   QStringLiteral(
                       "Free some space on that disk (the history is in the folder “%1”)")
                       .arg(folder),
                   QStringLiteral("tries again by itself"), QStringLiteral("are lost") };
        // For a file that cannot be written the advice is about permissions, and the reason has to
        // appear behind the translated label.
        QTest::newRow("not writable, german")
            << QByteArray(R"({"appLanguagePreference": "german"})") << int(Cause::NotWritable)
            << QStringLiteral("Velmora kann neue Kopien nicht speichern")
            << QStringList { QStringLiteral(
                                 "Velmora darf nicht in seine Verlaufsdatei „%1“ schreiben")
                                 .arg(path),
                   QStringLiteral(
                       "Prüfen Sie die Berechtigungen dieser Datei und ihres Ordners „%1“")
                       .arg(folder),
                   QStringLiteral("Details: ") + reason };
        QTest::newRow("other, korean")
            << QByteArray(R"({"appLanguagePreference": "korean"})") << int(Cause::Other)
            << QStringLiteral("Velmora가 새 복사 항목을 저장할 수 없습니다")
            << QStringList { QStringLiteral("기록 파일 “%1”에 저장하지 못했습니다").arg(path),
                   QStringLiteral("세부 정보: ") + reason };
        QTest::newRow("disk full, french")
            << QByteArray(R"({"appLanguagePreference": "french"})") << int(Cause::DiskFull)
            << QStringLiteral("Velmora ne peut pas enregistrer les nouvelles copies")
            << QStringList { QStringLiteral("Libérez de l'espace sur ce disque (l'historique se "
                                            "trouve dans le dossier « %1 »)")
                                 .arg(folder) };
    }
    void saveFailureSaysWhatToDo()
    {
        QFETCH(QByteArray, preferences);
        QFETCH(int, cause);
        QFETCH(QString, title);
        QFETCH(QStringList, parts);
        // No system language list is set here, because each row stores an explicit choice.
        startWithPreferences(preferences);
        const QString path = QStringLiteral("/home/u/<b>data</b> %2/default.store");
        QCOMPARE(saveFailureTitle(), title);
        const QString message = saveFailureMessage(StoreFailureMonitor::SaveFailureCause(cause),
            path, QStringLiteral("attempt to write a readonly database"));
        // Fragments are checked one at a time, so a failure prints the whole message and the first
        // fragment it lacks.
        for (const QString &part : parts)
            QVERIFY2(message.contains(part),
                qPrintable(message + QStringLiteral("\n-- lacks: ") + part));
    }
};

// Only texts are tested, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestStoreFailureAlerts)
#include "tst_storefailurealerts.moc"
