/*
 * Checks how the autostart entry that launches the program at login is read, written and removed,
 * using real files in a TestSandbox. A test that touches the entry creates its sandbox first,
 * because the entry's path lies in the sandbox's config folder. It then usually points the service
 * at a small script standing in for the program, puts an entry in place by hand or through
 * enable(), and compares status() with the file's contents. enable() and disable() return an error
 * that is empty on success, so a negated call means it worked.
 */
#include "BundleInfo.h"
#include "LaunchAtLoginService.h"
#include "TestSandbox.h"

#include <QtTest>

using Status = LaunchAtLoginService::Status;
// Lets Status be a column type in the data table, for addColumn and QFETCH.
Q_DECLARE_METATYPE(LaunchAtLoginService::Status)

class TestLaunchAtLogin : public QObject
{
    Q_OBJECT

private:
    // Writes a one-line shell script with the owner's execute bit set and creates its folders as
    // needed. Returns the path, or an empty string if the file cannot be opened.
    static QString makeExecutable(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n");
        file.close();
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }

    // An entry that cannot be opened reads as an empty array, the same as an empty file.
    static QByteArray readEntry()
    {
        QFile file(LaunchAtLoginService::autostartFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Bypasses enable() so that a test can put any contents in place. The file closes when it goes
    // out of scope, so the contents are written out before the caller asks for the status.
    static void writeEntry(const QByteArray &contents)
    {
        const QString path = LaunchAtLoginService::autostartFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

private Q_SLOTS:
    // The path override is static and would otherwise carry over into the next test.
    void cleanup() { LaunchAtLoginService::setExecutablePathForTesting(std::nullopt); }

    void entryPath()
    {
        TestSandbox sandbox;
        QCOMPARE(LaunchAtLoginService::autostartFilePath(),
            sandbox.configHome() + "/autostart/com.velmora.app.desktop");
    }

    // "@EXE@" stands for this program's path in the entry.
    void status_data()
    {
        QTest::addColumn<QByteArray>("entry"); // null: no entry
        QTest::addColumn<Status>("expected");
        QTest::newRow("absent") << QByteArray() << Status::NotRegistered;
        QTest::newRow("present") << QByteArray(
            "[Desktop Entry]\nType=Application\nExec=\"@EXE@\"\n")
                                 << Status::Enabled;
        // Exec is split into words and the first one names the program, so a trailing argument
        // does no harm.
        QTest::newRow("unquoted, with an argument")
            << QByteArray("[Desktop Entry]\nExec=@EXE@ --quiet\n") << Status::Enabled;
        // The link's path differs from the program's as text; the row passes because both lead to
        // the same file.
        QTest::newRow("through a link")
            << QByteArray("[Desktop Entry]\nExec=\"@LINK@\"\n") << Status::Enabled;
        // The entry still names this program, but the user has turned it off. That is told apart
        // from having no entry at all.
        QTest::newRow("hidden by the user")
            << QByteArray("[Desktop Entry]\nExec=@EXE@\nHidden=true\n") << Status::RequiresApproval;
        QTest::newRow("switched off in the session settings")
            << QByteArray("[Desktop Entry]\nExec=@EXE@\nX-GNOME-Autostart-enabled=false\n")
            << Status::RequiresApproval;
        QTest::newRow("explicitly on") << QByteArray(
            "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\nExec=@EXE@\n")
                                       << Status::Enabled;
        QTest::newRow("Hidden in another group does not count")
            << QByteArray("[Desktop Entry]\nExec=@EXE@\n[Desktop Action x]\nHidden=true\n")
            << Status::Enabled;
        // Entries that would start something else, or nothing, at login.
        QTest::newRow("an older location")
            << QByteArray("[Desktop Entry]\nExec=\"@ROOT@/old/velmora\"\n")
            << Status::NotRegistered;
        // The counterpart of the row with an argument: here the first word is /bin/sh, and our
        // path further on does not count.
        QTest::newRow("our path as an argument of another program")
            << QByteArray("[Desktop Entry]\nExec=/bin/sh @EXE@\n") << Status::NotRegistered;
        QTest::newRow("a name not found on PATH")
            << QByteArray("[Desktop Entry]\nExec=velmora\n") << Status::NotRegistered;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n")
                                 << Status::NotRegistered;
        QTest::newRow("Exec only in another group")
            << QByteArray("[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=@EXE@\n")
            << Status::NotRegistered;
        // The quote opened before the path is never closed, so the value does not parse as a
        // command even though the right path is in it.
        QTest::newRow("open quote")
            << QByteArray("[Desktop Entry]\nExec=\"@EXE@\n") << Status::NotRegistered;
    }

    void status()
    {
        QFETCH(QByteArray, entry);
        QFETCH(Status, expected);
        TestSandbox sandbox;
        const QString executable = makeExecutable(sandbox.root() + "/bin/velmora");
        LaunchAtLoginService::setExecutablePathForTesting(executable);
        // The old copy exists and can be run, so the "older location" row is turned down for being
        // a different program, not for being missing.
        makeExecutable(sandbox.root() + "/old/velmora");
        QVERIFY(QFile::link(executable, sandbox.root() + "/link"));
        // Only the "absent" row has a null array, and it leaves the sandbox without an entry. The
        // placeholders are filled in here because the sandbox's path is not known when the table
        // is built.
        if (!entry.isNull()) {
            entry.replace("@EXE@", executable.toUtf8());
            entry.replace("@LINK@", (sandbox.root() + "/link").toUtf8());
            entry.replace("@ROOT@", sandbox.root().toUtf8());
            writeEntry(entry);
        }
        QCOMPARE(LaunchAtLoginService::status(), expected);
    }

    void executableNotFound()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(sandbox.root() + "/missing/velmora");
        // An entry is present, yet the missing program decides the result: NotFound, not
        // NotRegistered.
        writeEntry("[Desktop Entry]\nExec=velmora\n");
        QCOMPARE(LaunchAtLoginService::status(), Status::NotFound);
        const auto error = LaunchAtLoginService::enable();
        QVERIFY(error);
        QCOMPARE(error->kind(), LaunchAtLoginError::Kind::RegistrationFailed);
    }

    void enableWritesAnEntryWithAQuotedExec()
    {
        TestSandbox sandbox;
        // Characters the Exec rules reserve, a field code and a backslash.
        const QString executable
            = makeExecutable(sandbox.root() + "/My Apps/velmora \"beta\" $HOME `x` 100% a\\b");
        QVERIFY(!executable.isEmpty());
        LaunchAtLoginService::setExecutablePathForTesting(executable);

        QVERIFY(!LaunchAtLoginService::enable());
        // Reading the entry back must undo the escaping and arrive at the same odd path, so writer
        // and reader are checked against each other.
        QCOMPARE(LaunchAtLoginService::status(), Status::Enabled);
        const QString entry = QString::fromUtf8(readEntry());
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        // Two layers of escaping apply. Inside the quotes a reserved character gets a backslash,
        // then the file's string rules double each backslash. A quote in the path thus ends up as
        // two backslashes and a quote, and the single backslash between a and b becomes two, then
        // four. The percent sign is doubled because a single one would start a field code.
        const QString expectedExec = "Exec=\"" + sandbox.root()
            + "/My Apps/velmora \\\\\"beta\\\\\" \\\\$HOME \\\\`x\\\\` 100%% a\\\\\\\\b\"";
        // The newlines on both sides make the whole line match, so nothing may follow the closing
        // quote.
        QVERIFY2(entry.contains("\n" + expectedExec + "\n"), qPrintable(entry));
    }

    void enableReplacesAnEntryTheUserSwitchedOff()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(
            makeExecutable(sandbox.root() + "/bin/velmora"));
        // Both lines stand in the way: Hidden=true alone would give RequiresApproval, and this
        // Exec does not name the script. Enabled afterwards means that enable() replaced both.
        writeEntry("[Desktop Entry]\nExec=velmora\nHidden=true\n");
        QVERIFY(!LaunchAtLoginService::enable());
        QCOMPARE(LaunchAtLoginService::status(), Status::Enabled);
    }

    void failedWriteReportsRegistrationFailed()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(
            makeExecutable(sandbox.root() + "/bin/velmora"));
        // A file where the autostart folder belongs: nothing can be written.
        QFile blocker(sandbox.configHome() + "/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        const auto error = LaunchAtLoginService::enable();
        QVERIFY(error);
        QCOMPARE(error->kind(), LaunchAtLoginError::Kind::RegistrationFailed);
        QCOMPARE(error->description(), QString("Failed to enable launch at login."));
        // The cause is kept apart from the description, which stays the same fixed sentence.
        QVERIFY(!error->underlyingError().isEmpty());
        // The failed attempt leaves no entry behind that would count as registered.
        QCOMPARE(LaunchAtLoginService::status(), Status::NotRegistered);
    }

    void disable()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(
            makeExecutable(sandbox.root() + "/bin/velmora"));
        // Disabling twice, or before ever enabling, is a success and not an error.
        QVERIFY(!LaunchAtLoginService::disable()); // nothing to remove
        QVERIFY(!LaunchAtLoginService::enable());
        QVERIFY(!LaunchAtLoginService::disable());
        QCOMPARE(LaunchAtLoginService::status(), Status::NotRegistered);
        // The file itself is gone; disabling does not merely mark the entry as hidden.
        QVERIFY(!QFile::exists(LaunchAtLoginService::autostartFilePath()));
    }

    void failedRemovalReportsUnregistrationFailed()
    {
        TestSandbox sandbox;
        // A non-empty folder in place of the entry cannot be removed as a file.
        QDir().mkpath(LaunchAtLoginService::autostartFilePath() + "/inside");
        const auto error = LaunchAtLoginService::disable();
        QVERIFY(error);
        QCOMPARE(error->kind(), LaunchAtLoginError::Kind::UnregistrationFailed);
        QCOMPARE(error->description(), QString("Failed to disable launch at login."));
    }

    void descriptionIsFixedWhateverTheCause()
    {
        // The cause, whether a text or a null string, does not leak into the description.
        QCOMPARE(LaunchAtLoginError::registrationFailed("disk on fire").description(),
            QString("Failed to enable launch at login."));
        QCOMPARE(LaunchAtLoginError::unregistrationFailed(QString()).description(),
            QString("Failed to disable launch at login."));
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launchatlogin.moc"
