/*
 * Installs the finished build once into a temporary prefix, then checks that one tree from several
 * sides. Qt Test runs initTestCase first and the other slots in the order they are declared, so
 * each slot relies on the installation having succeeded and on the shared prefix and identifier.
 * The static slots run external validators and read the installed files directly. The last one
 * launches the installed binary in its own home and watches its effects through files, the entry
 * count and the clipboard.
 */
#include "AppHome.h"
#include "AppRun.h"
#include "BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The main group's values of a desktop entry, unlocalized keys only.
QMap<QString, QString> desktopEntryValues(const QString &path)
{
    // A file that can't be opened gives an empty map, so a lookup yields an empty string and a
    // polling caller can simply try again.
    QMap<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    bool mainGroup = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Any other group header clears the flag, so an Exec in a later action group can't
            // replace the main one.
            mainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Splits at the first equals sign only: "Exec=/a --b=c" gives the key Exec and the value
        // "/a --b=c". "Name[de]=X" is dropped for its bracket, and a repeated key keeps its last
        // value.
        if (mainGroup && equals > 0 && !line.left(equals).contains(QLatin1Char('[')))
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return values;
}

struct ToolRun
{
    // Stays -1 for a tool that did not start, timed out or crashed, so a test for 0 covers these
    // cases too.
    int exitCode = -1;
    QString output; // standard output and error
};

ToolRun runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return { -1, program + QStringLiteral(": ") + process.errorString() };
    if (!process.waitForFinished(300000)) {
        process.kill();
        // Gives the killed process a moment to be reaped before QProcess is destroyed.
        process.waitForFinished(5000);
        return { -1, program + QStringLiteral(": did not end in time") };
    }
    // QProcess's exit code is meaningful only after a normal exit.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return { code, QString::fromUtf8(process.readAll()) };
}

} // namespace

// This build installed into a temporary prefix as `make install` does it:
// what a desktop needs to list the program (entry, icons, metadata, each
// valid), then the installed program started in a temporary home.
class TestInstallE2E : public QObject
{
    Q_OBJECT

private:
    // Declared before the process, so it is destroyed after it: members go in reverse order, and
    // the directory outlives the program running from it.
    QTemporaryDir m_prefix;
    AppHome m_home;
    QProcess m_velmora;
    const QString m_id = BundleInfo::releaseIdentifier();

    [[nodiscard]] QString installed(const QString &relative) const
    {
        return m_prefix.filePath(relative);
    }
    [[nodiscard]] QString program() const { return installed(QStringLiteral("bin/velmora")); }
    [[nodiscard]] QString desktopEntry() const
    {
        return installed("share/applications/" + m_id + ".desktop");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Looked up before anything is installed, so a missing tool is reported by name instead of
        // as a failed start in a later slot.
        for (const char *tool : { "desktop-file-validate", "appstreamcli", "xclip" })
            QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(),
                qPrintable(QStringLiteral("%1 is missing (scripts/install-deps)").arg(tool)));
        QVERIFY(m_prefix.isValid());
        const ToolRun install = runTool(QStringLiteral(CMAKE_COMMAND),
            { "--install", QStringLiteral(VELMORA_BINARY_DIR), "--prefix", m_prefix.path() });
        // The end of the output, where an error is: a test message is cut short.
        QVERIFY2(install.exitCode == 0, qPrintable(install.output.right(700)));
    }

    void installsWhatADesktopNeeds()
    {
        QVERIFY(QFileInfo(program()).isExecutable());
        QVERIFY(QFileInfo::exists(desktopEntry()));
        QVERIFY(QFileInfo::exists(installed("share/metainfo/" + m_id + ".metainfo.xml")));
        for (int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 }) {
            const QString icon = installed(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + m_id + ".png");
            // The size comes from the image itself, not its folder name. A missing or unreadable
            // icon gives an invalid size, which fails here as well.
            QCOMPARE(QImageReader(icon).size(), QSize(size, size));
        }
        QVERIFY(QImageReader(installed("share/icons/hicolor/scalable/apps/" + m_id + ".svg"))
                    .canRead());
    }

    void desktopEntryIsValid()
    {
        const ToolRun validate = runTool("desktop-file-validate", { desktopEntry() });
        // The validator can print warnings and still exit with 0, so its output must be empty too.
        QVERIFY2(validate.exitCode == 0 && validate.output.trimmed().isEmpty(),
            qPrintable(validate.output));

        const QMap<QString, QString> values = desktopEntryValues(desktopEntry());
        // The full path: KWin grants the listed interfaces to the program
        // that Exec names, and launchers need no PATH to find it.
        QCOMPARE(values.value("Exec"), program());
        QCOMPARE(values.value("Icon"), m_id);
        QCOMPARE(values.value("Name"), QStringLiteral("Velmora"));
        QVERIFY(!values.value("Comment").isEmpty());
        QCOMPARE(values.value("Categories"), QStringLiteral("Utility;"));
        QCOMPARE(values.value("StartupNotify"), QStringLiteral("false"));
        QCOMPARE(values.value("X-KDE-Wayland-Interfaces"),
            QStringLiteral("org_kde_plasma_window_management"));
    }

    void metainfoIsValid()
    {
        const QString metainfo = installed("share/metainfo/" + m_id + ".metainfo.xml");
        const ToolRun validate
            = runTool("appstreamcli", { "validate", "--no-net", "--pedantic", metainfo });
        // Only the exit code counts here, as pedantic mode may print remarks that are not errors.
        QVERIFY2(validate.exitCode == 0, qPrintable(validate.output));
        QFile file(metainfo);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        // A plain byte search, so different spacing or attribute quoting in the metadata would
        // fail even if the XML means the same.
        QVERIFY(xml.contains("<id>" + m_id.toUtf8() + "</id>"));
        QVERIFY(xml.contains(
            "<launchable type=\"desktop-id\">" + m_id.toUtf8() + ".desktop</launchable>"));
    }

    // The installed program runs and records; with launch at login on, it
    // points the autostart entry at itself, also when the entry started
    // the program from the build folder before.
    void installedProgramStarts()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X server (scripts/with-x-server)");
        QVERIFY(m_home.create());
        QVERIFY(m_home.writePreferences(
            R"({"pollingInterval": 0.5, "hasCompletedOnboarding": true, "launchAtLogin": true})"));
        const QString autostart = m_home.filePath("config/autostart/" + m_id + ".desktop");
        QVERIFY(QDir().mkpath(QFileInfo(autostart).absolutePath()));
        {
            // The inner scope closes the file, which flushes the entry to disk before the program
            // is launched.
            QFile file(autostart);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Names the build folder's executable, so the comparison below can pass only once the
            // entry has been rewritten.
            file.write("[Desktop Entry]\nType=Application\nName=Velmora\nExec=\"" VELMORA_EXECUTABLE
                       "\"\n");
        }

        QVERIFY2(AppRun::launch(m_velmora, m_home, program()), qPrintable(m_velmora.errorString()));
        // The history must be empty before the copy, so that the one entry expected later comes
        // from it.
        QTRY_COMPARE_WITH_TIMEOUT(m_home.entryCount(), 0, 20000);
        // The file is parsed again on each attempt. The parser keeps the quotes around the path,
        // so the expected value has them too.
        QTRY_COMPARE_WITH_TIMEOUT(
            desktopEntryValues(autostart).value("Exec"), '"' + program() + '"', 20000);

        QVERIFY(xclipCopy("UTF8_STRING", "copied for the installed program"));
        QVERIFY2(AppRun::recorded(m_home, 1), qPrintable(AppRun::entriesNow(m_home)));

        // Sends SIGTERM on X11 platforms. A program that did not handle it would be reported as
        // crashed, so the checks below require an orderly shutdown.
        m_velmora.terminate();
        QVERIFY(m_velmora.waitForFinished(20000));
        QCOMPARE(m_velmora.exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_velmora.exitCode(), 0);
    }

    void cleanupTestCase()
    {
        // Also runs after a failed slot: a failing check returns at once and can leave the program
        // running.
        AppRun::end(m_velmora);
        AppRun::releaseClipboard();
    }
};

QTEST_MAIN(TestInstallE2E)
#include "tst_install_e2e_x11.moc"
