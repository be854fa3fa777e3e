#include "BundleInfo.h"
#include "LaunchAtLoginService.h"
#include "TestSandbox.h"

#include <QtTest>

using Status = LaunchAtLoginService::Status;
Q_DECLARE_METATYPE(LaunchAtLoginService::Status)

class TestLaunchAtLogin : public QObject
{
    Q_OBJECT

private:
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

    static QByteArray readEntry()
    {
        QFile file(LaunchAtLoginService::autostartFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void writeEntry(const QByteArray &contents)
    {
        const QString path = LaunchAtLoginService::autostartFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }

private Q_SLOTS:
    void cleanup() { LaunchAtLoginService::setExecutablePathForTesting(std::nullopt); }

    void entryPath()
    {
        TestSandbox sandbox;
        QCOMPARE(LaunchAtLoginService::autostartFilePath(),
            sandbox.configHome() + "/autostart/com.velmora.app.desktop");
    }

    void status_data()
    {
        QTest::addColumn<QByteArray>("entry"); // null: no entry
        QTest::addColumn<Status>("expected");
        QTest::newRow("absent") << QByteArray() << Status::NotRegistered;
        QTest::newRow("present") << QByteArray("[Desktop Entry]\nType=Application\nExec=velmora\n")
                                 << Status::Enabled;
        QTest::newRow("hidden by the user")
            << QByteArray("[Desktop Entry]\nExec=velmora\nHidden=true\n")
            << Status::RequiresApproval;
        QTest::newRow("switched off in the session settings")
            << QByteArray("[Desktop Entry]\nExec=velmora\nX-GNOME-Autostart-enabled=false\n")
            << Status::RequiresApproval;
        QTest::newRow("explicitly on")
            << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n")
            << Status::Enabled;
        QTest::newRow("Hidden in another group does not count")
            << QByteArray("[Desktop Entry]\nExec=velmora\n[Desktop Action x]\nHidden=true\n")
            << Status::Enabled;
    }

    void status()
    {
        QFETCH(QByteArray, entry);
        QFETCH(Status, expected);
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(
            makeExecutable(sandbox.root() + "/bin/velmora"));
        if (!entry.isNull())
            writeEntry(entry);
        QCOMPARE(LaunchAtLoginService::status(), expected);
    }

    void executableNotFound()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(sandbox.root() + "/missing/velmora");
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
        QCOMPARE(LaunchAtLoginService::status(), Status::Enabled);
        const QString entry = QString::fromUtf8(readEntry());
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QVERIFY(entry.contains("\nType=Application\n"));
        const QString expectedExec = "Exec=\"" + sandbox.root()
            + "/My Apps/velmora \\\\\"beta\\\\\" \\\\$HOME \\\\`x\\\\` 100%% a\\\\\\\\b\"";
        QVERIFY2(entry.contains("\n" + expectedExec + "\n"), qPrintable(entry));
    }

    void enableReplacesAnEntryTheUserSwitchedOff()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(
            makeExecutable(sandbox.root() + "/bin/velmora"));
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
        QVERIFY(!error->underlyingError().isEmpty());
        QCOMPARE(LaunchAtLoginService::status(), Status::NotRegistered);
    }

    void disable()
    {
        TestSandbox sandbox;
        LaunchAtLoginService::setExecutablePathForTesting(
            makeExecutable(sandbox.root() + "/bin/velmora"));
        QVERIFY(!LaunchAtLoginService::disable()); // nothing to remove
        QVERIFY(!LaunchAtLoginService::enable());
        QVERIFY(!LaunchAtLoginService::disable());
        QCOMPARE(LaunchAtLoginService::status(), Status::NotRegistered);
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
        QCOMPARE(LaunchAtLoginError::registrationFailed("disk on fire").description(),
            QString("Failed to enable launch at login."));
        QCOMPARE(LaunchAtLoginError::unregistrationFailed(QString()).description(),
            QString("Failed to disable launch at login."));
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launchatlogin.moc"
