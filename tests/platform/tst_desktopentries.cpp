/*
 * Checks the path from a .desktop file to the application shown for a window. Single files are
 * parsed first, with their localized names, program paths and icons; then an index over
 * application folders is asked by ID or by window properties, and finally
 * resolveRunningApplication() combines that index with the window's hints. The fixtures are real
 * files in temporary folders, because the index watches its folders and compares program paths on
 * disk. Tests that change files under a live index poll for the result, and those on kept answers
 * depend on the order of lookup, removal and second lookup.
 */
#include "BundleInfo.h"
#include "DesktopEntry.h"
#include "DesktopEntryIndex.h"
#include "FrontmostApplication.h"
#include "TestSandbox.h"

#include <QImage>
#include <QtTest>

// Desktop entries: reading one file, the index over the XDG folders and
// naming the application a window belongs to.
class TestDesktopEntries : public QObject
{
    Q_OBJECT

private:
    // Creates missing parent folders, replaces the file and returns its path, so a call can be
    // nested in the reader's arguments. The file is closed on return, so its bytes are there for
    // whoever reads it next. A failed open aborts the run, since later checks would fail for a
    // misleading reason.
    static QString write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(bytes);
        return path;
    }

    // Builds a minimal application entry. The extra text is appended to the same group, so it must
    // consist of whole lines, such as "NoDisplay=true\n".
    static QByteArray app(const QByteArray &name, const QByteArray &extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
    }

private Q_SLOTS:
    void readsTheDesktopEntryGroup()
    {
        QTemporaryDir dir;
        // One file gathers the awkward cases: spaces around the equals sign, a repeated key, an
        // escaped space, a CRLF line end and a second group that reuses key names.
        const QString path = write(dir.filePath("org.example.Editor.desktop"),
            "# comment\n"
            "[Desktop Entry]\n"
            "Type = Application\n"
            "Name=Editor\n"
            "Name[de]=Bearbeiter\n"
            "Name[de_AT]=Editor\\sAT\n"
            "Name=Second Name Is Ignored\n"
            "Icon=accessories-text-editor\n"
            "StartupWMClass=editor-main\n"
            "Exec=\"/opt/My Editor/bin/editor\" %F\r\n"
            "NoDisplay=true\n"
            "[Desktop Action new]\n"
            "Name=Action Name\n"
            "Hidden=true\n");
        // The locale keys are tried in order. There is no Name[de_DE], so Name[de] supplies
        // Bearbeiter; the de_AT name is not considered, as it was not asked for.
        auto entry = readDesktopEntry(path, "org.example.Editor", { "de_DE", "de" });
        QVERIFY(entry);
        QCOMPARE(entry->id, QString("org.example.Editor"));
        QCOMPARE(entry->filePath, path);
        QVERIFY(entry->isApplication());
        QCOMPARE(entry->name, std::optional<QString>("Bearbeiter"));
        QCOMPARE(entry->icon, QString("accessories-text-editor"));
        QCOMPARE(entry->startupWMClass, QString("editor-main"));
        // The command line is kept as written, with its quotes and the %F field code; only the
        // line end, including the carriage return, is gone.
        QCOMPARE(entry->exec, QString("\"/opt/My Editor/bin/editor\" %F"));
        QVERIFY(entry->noDisplay);
        QVERIFY(!entry->hidden); // the action group's keys do not leak into the entry

        // The file holds a backslash followed by s, which the reader turns into a space.
        QCOMPARE(readDesktopEntry(path, "x", { "de_AT", "de" })->name,
            std::optional<QString>("Editor AT"));
        // Without a matching translation the plain Name is used, and of the two plain ones the
        // first.
        QCOMPARE(readDesktopEntry(path, "x", { "fr" })->name, std::optional<QString>("Editor"));
        QCOMPARE(readDesktopEntry(path, "x", {})->name, std::optional<QString>("Editor"));

        // No [Desktop Entry] group and no file both give no entry at all.
        QVERIFY(
            !readDesktopEntry(write(dir.filePath("nogroup.desktop"), "Name=x\n"), "nogroup", {}));
        QVERIFY(!readDesktopEntry(dir.filePath("missing.desktop"), "missing", {}));
        // A missing Name is milder: the entry is still returned, and its name is absent.
        QVERIFY(!readDesktopEntry(
            write(dir.filePath("noname.desktop"), "[Desktop Entry]\nType=Application\n"), "noname",
            {})
                     ->name);
    }

    void localeKeys_data()
    {
        QTest::addColumn<QStringList>("uiLanguages");
        QTest::addColumn<QStringList>("keys");
        // Region tags are rewritten with an underscore, as in the keys of desktop files. The bare
        // language is listed once, although de-DE would also lead to it.
        QTest::newRow("language and region")
            << QStringList { "de-DE", "de" } << QStringList { "de_DE", "de" };
        // The script part is dropped: zh-Hant-TW gives zh_TW and then zh.
        QTest::newRow("script tag")
            << QStringList { "zh-Hant-TW" } << QStringList { "zh_TW", "zh" };
        // Each language is followed by its bare form before the next one begins, so any French
        // name is preferred to an English one.
        QTest::newRow("several") << QStringList { "fr-CA", "en-US" }
                                 << QStringList { "fr_CA", "fr", "en_US", "en" };
        // The C locale yields no keys, which leaves the reader with the plain Name.
        QTest::newRow("C locale") << QStringList { "C" } << QStringList {};
    }

    void localeKeys()
    {
        QFETCH(QStringList, uiLanguages);
        QFETCH(QStringList, keys);
        QCOMPARE(desktopEntryLocaleKeys(uiLanguages), keys);
    }

    void executablePathResolvesPathAndLinks()
    {
        QTemporaryDir dir;
        const QString program = write(dir.filePath("bin/real-tool"), "#!/bin/sh\n");
        // A program has to be executable to be found through PATH, and a newly written file is
        // not.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QFile::link(program, dir.filePath("bin/tool")));
        // PATH belongs to the whole process, so the old value is kept to be put back after the
        // lookups.
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("PATH", dir.filePath("bin").toUtf8());

        DesktopEntry entry;
        entry.exec = "tool --new-window %U";
        // PATH leads to the link bin/tool, but the expected path is that of real-tool, without the
        // arguments. The canonical form matters on the expected side too, as the temporary folder
        // may itself lie behind a link.
        QCOMPARE(entry.executablePath(), QFileInfo(program).canonicalFilePath());
        // A quoted absolute path is unquoted and followed through the same link.
        entry.exec = "\"" + dir.filePath("bin/tool") + "\" %f";
        QCOMPARE(entry.executablePath(), QFileInfo(program).canonicalFilePath());
        entry.exec = "not-installed-anywhere";
        // A program that cannot be found gives an empty path.
        QCOMPARE(entry.executablePath(), QString());
        qputenv("PATH", oldPath);
    }

    void indexFollowsXdgPrecedence()
    {
        TestSandbox sandbox;
        const QString user = sandbox.dataHome() + "/applications/";
        const QString system = sandbox.root() + "/system/applications/";
        write(user + "both.desktop", app("User Copy"));
        write(system + "both.desktop", app("System Copy"));
        // A hidden entry in the user folder does not just drop out: it also masks the system entry
        // with the same ID.
        write(user + "gone.desktop", app("Hidden", "Hidden=true\n"));
        write(system + "gone.desktop", app("Masked By Hidden"));
        // The same holds for an entry of another type: the user's link takes the ID, so the system
        // application behind it is not found.
        write(user + "link.desktop",
            "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org\n");
        write(system + "link.desktop", app("Masked By Link"));
        write(system + "kde/settings.desktop", app("In Subfolder"));
        write(system + "quiet.desktop", app("Quiet", "NoDisplay=true\n"));

        // With nullopt instead of a list, the index works out the folders itself, here those of
        // the sandbox. The empty second list means no locale keys.
        XdgDesktopEntryIndex index(std::nullopt, QStringList {});
        QCOMPARE(index.entry("both")->name, std::optional<QString>("User Copy"));
        QCOMPARE(index.entry("both")->filePath, user + "both.desktop");
        QVERIFY(!index.entry("gone"));
        QVERIFY(!index.entry("link"));
        // The ID is formed from the path below the applications folder, with a hyphen for the
        // slash: kde/settings.desktop becomes kde-settings.
        QCOMPARE(index.entry("kde-settings")->name, std::optional<QString>("In Subfolder"));
        QVERIFY(index.entry("quiet")); // still an application, only not listed in menus
        QStringList ids;
        for (const DesktopEntry &e : index.entries())
            ids << e.id;
        // The listing holds one entry per ID, in this order, and leaves out the masked ones. The
        // NoDisplay entry is included.
        QCOMPARE(ids, QStringList({ "both", "kde-settings", "quiet" }));

        // Installed while running: found without a restart, also in a new
        // subfolder and in a user folder that did not exist before.
        QVERIFY(!index.entry("later"));
        write(system + "later.desktop", app("Later"));
        // The index learns of the new file through a notification, so the check is repeated while
        // events are processed instead of being made once.
        QTRY_COMPARE(
            index.entry("later").value_or(DesktopEntry()).name, std::optional<QString>("Later"));
        write(system + "new/sub.desktop", app("New Subfolder"));
        QTRY_VERIFY(index.entry("new-sub"));
        QVERIFY(QDir(user).removeRecursively());
        // With the user folder gone, the system copy may take over the ID. Both having no entry
        // and having the system copy are accepted here; only the removed user copy is not.
        QTRY_VERIFY(!index.entry("both")
            || index.entry("both")->name == std::optional<QString>("System Copy"));
        write(user + "fresh.desktop", app("Fresh"));
        QTRY_VERIFY(index.entry("fresh"));
    }

    // A window's application is looked up once: the answer (found or not) is
    // kept until the applications folders change. The program is uninstalled
    // behind the index's back to show it: the kept answer still names it.
    void windowResolutionIsKeptUntilTheFoldersChange()
    {
        QTemporaryDir dir;
        const QString apps = dir.filePath("applications/");
        const QString tool = write(dir.filePath("bin/tool"), "#!/bin/sh\n");
        write(apps + "org.example.Tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + tool.toUtf8() + "\n");
        XdgDesktopEntryIndex index(QStringList { apps }, QStringList {});
        const QString exe = QFileInfo(tool).canonicalFilePath();

        // Neither window name matches an entry, so this first answer has to come from the program
        // path, and it is then kept.
        QCOMPARE(index.entryForWindow("ToolWin", "toolwin", exe).value_or(DesktopEntry()).id,
            "org.example.Tool");
        // This miss is kept as well, which is why the lookup of the same window below must change
        // once other.desktop appears.
        QVERIFY(!index.entryForWindow("Other", "other", {}));
        QVERIFY(QFile::remove(tool));
        // With the program deleted, a new lookup could no longer match its path, so the ID can
        // only come from the kept answer.
        QCOMPARE(index.entryForWindow("ToolWin", "toolwin", exe).value_or(DesktopEntry()).id,
            "org.example.Tool");

        // A change in the folder drops what was kept.
        write(apps + "other.desktop", app("Other"));
        // This wait must come before the next check: once the new entry is found, the index has
        // dropped its old answers. ToolWin is then looked up afresh and fails, because its program
        // is gone.
        QTRY_COMPARE(
            index.entryForWindow("Other", "other", {}).value_or(DesktopEntry()).id, "other");
        QVERIFY(!index.entryForWindow("ToolWin", "toolwin", exe));
    }

    // A client that names its window anew at each copy must not grow the kept
    // resolutions without end: only the most recently used are kept, and
    // none for names too long to be a real class. As above, what is kept
    // shows once the programs are removed behind the index's back.
    void windowResolutionsKeptAreBounded()
    {
        QTemporaryDir dir;
        const QString apps = dir.filePath("applications/");
        const QString tool = write(dir.filePath("bin/tool"), "#!/bin/sh\n");
        const QString busy = write(dir.filePath("bin/busy"), "#!/bin/sh\n");
        write(apps + "org.example.Tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + tool.toUtf8() + "\n");
        write(apps + "org.example.Busy.desktop",
            "[Desktop Entry]\nType=Application\nName=Busy\nExec=" + busy.toUtf8() + "\n");
        XdgDesktopEntryIndex index(QStringList { apps }, QStringList {});
        const QString toolExe = QFileInfo(tool).canonicalFilePath();
        const QString busyExe = QFileInfo(busy).canonicalFilePath();
        const QString longName(XdgDesktopEntryIndex::longestKeptResolutionKey, QLatin1Char('w'));
        // Returns the ID of the resolved entry, or an empty string when there is none, so that
        // hits and misses compare as plain strings.
        const auto resolved = [&](const QString &name, const QString &exe) {
            return index.entryForWindow(name, name.toLower(), exe).value_or(DesktopEntry()).id;
        };

        // The three lookups are made while both programs still exist. ToolWin is not asked for
        // again until after the loop, so it becomes the least recently used.
        QCOMPARE(resolved("ToolWin", toolExe), "org.example.Tool");
        QCOMPARE(resolved("BusyWin", busyExe), "org.example.Busy");
        QCOMPARE(resolved(longName, toolExe), "org.example.Tool");
        // Many renamed windows; the busy window is used all along.
        for (int i = 0; i < 4 * XdgDesktopEntryIndex::windowResolutionCapacity; ++i) {
            // Each round brings a name not seen before and thus one more resolution. With four
            // times the capacity, the older ones must have been pushed out by the end.
            QVERIFY(!index.entryForWindow(QStringLiteral("Renamed %1").arg(i), "renamed", {}));
            // Asking for the busy window in each round keeps it among the most recently used, so
            // it outlives the renamed ones.
            QCOMPARE(resolved("BusyWin", busyExe), "org.example.Busy");
        }

        // The programs are removed only after the loop. From here on an ID shows that the answer
        // was kept, an empty string that the window was looked up again.
        QVERIFY(QFile::remove(tool));
        QVERIFY(QFile::remove(busy));
        QCOMPARE(resolved("BusyWin", busyExe), "org.example.Busy"); // still kept
        QCOMPARE(resolved("ToolWin", toolExe), QString()); // pushed out, looked up again
        QCOMPARE(resolved(longName, toolExe), QString()); // never kept
    }

    void iconsAreDrawnAtTheRequestedSize()
    {
        QTemporaryDir dir;
        // The picture is twice as wide as high, while a square is asked for. Scaled in proportion
        // to a width of 32 it would be 16 high, and centred it would still cover the pixel checked
        // at (16, 16).
        QImage big(100, 50, QImage::Format_ARGB32);
        big.fill(Qt::blue);
        QVERIFY(big.save(dir.filePath("big.png")));
        write(dir.filePath("shape.svg"),
            "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'>"
            "<rect width='8' height='8' fill='#00ff00'/></svg>");

        DesktopEntry entry;
        // An absolute path as icon is loaded directly, so the test does not depend on the icon
        // themes installed.
        entry.icon = dir.filePath("big.png");
        QImage icon = applicationIcon(entry, QSize(32, 32));
        QCOMPARE(icon.size(), QSize(32, 32));
        QCOMPARE(icon.pixelColor(16, 16), QColor(Qt::blue));

        entry.icon = dir.filePath("shape.svg");
        // The drawing is 8 by 8 and has to be enlarged to fill the 24 by 24 asked for.
        icon = applicationIcon(entry, QSize(24, 24));
        QCOMPARE(icon.size(), QSize(24, 24));
        QCOMPARE(icon.pixelColor(12, 12), QColor(Qt::green));
    }

    // Most rows leave just one kind of hint able to match, so a failing row names the step of the
    // resolution that broke. The entries they refer to are written by the test below.
    void resolvesTheWindowsApplication_data()
    {
        QTest::addColumn<QString>("gtkId");
        QTest::addColumn<QString>("kdeFile");
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("exe");
        QTest::addColumn<QString>("expectedId");
        QTest::addColumn<QString>("expectedName");

        QTest::newRow("GTK application id") << "org.example.Files"
                                            << ""
                                            << "files"
                                            << "Files"
                                            << ""
                                            << "org.example.Files"
                                            << "Files App";
        // The file name without its .desktop ending serves as the ID. The folder in the path plays
        // no part, as the indexed entry lies in a temporary folder.
        QTest::newRow("KDE desktop file as path")
            << ""
            << "/usr/share/applications/org.example.Term.desktop"
            << "x"
            << "X"
            << ""
            << "org.example.Term"
            << "Terminal";
        // An ID that matches no entry does not end the search: the window class is tried next and
        // finds the terminal through its StartupWMClass.
        QTest::newRow("unknown GTK id falls through") << "org.unknown.App"
                                                      << ""
                                                      << "term-main"
                                                      << "Term-main"
                                                      << ""
                                                      << "org.example.Term"
                                                      << "Terminal";
        QTest::newRow("StartupWMClass") << ""
                                        << ""
                                        << "term-main"
                                        << "Term-main"
                                        << ""
                                        << "org.example.Term"
                                        << "Terminal";
        QTest::newRow("ID ignoring case") << ""
                                          << ""
                                          << "plainapp"
                                          << "PlainApp"
                                          << ""
                                          << "plainapp"
                                          << "Plain";
        // The window class has no reverse-domain prefix, so it is compared with the last part of
        // the ID, here KeepSafe.
        QTest::newRow("last dotted part") << ""
                                          << ""
                                          << "keepsafe"
                                          << "KeepSafe"
                                          << ""
                                          << "org.example.KeepSafe"
                                          << "Keep Safe";
        // Without any window names, the program path alone has to lead to the entry.
        QTest::newRow("program file") << ""
                                      << ""
                                      << ""
                                      << ""
                                      << "EXE"
                                      << "org.example.Tool"
                                      << "Tool";
        // When no entry matches, the class name serves as both ID and name. It is the class and
        // not the instance that is used, as the capital letter shows.
        QTest::newRow("no entry: class name") << ""
                                              << ""
                                              << "mystery"
                                              << "Mystery"
                                              << "/usr/bin/mystery"
                                              << "Mystery"
                                              << "Mystery";
    }

    void resolvesTheWindowsApplication()
    {
        QFETCH(QString, gtkId);
        QFETCH(QString, kdeFile);
        QFETCH(QString, instance);
        QFETCH(QString, className);
        QFETCH(QString, exe);
        QFETCH(QString, expectedId);
        QFETCH(QString, expectedName);

        QTemporaryDir dir;
        const QString apps = dir.filePath("applications/");
        const QString tool = write(dir.filePath("bin/tool"), "#!/bin/sh\n");
        write(apps + "org.example.Files.desktop", app("Files App"));
        write(apps + "org.example.Term.desktop", app("Terminal", "StartupWMClass=term-main\n"));
        write(apps + "plainapp.desktop", app("Plain"));
        write(apps + "org.example.KeepSafe.desktop", app("Keep Safe"));
        // The argument after the program must be split off before the paths are compared, or the
        // program row would not match.
        write(apps + "org.example.Tool.desktop",
            "[Desktop Entry]\nType=Application\nName=Tool\nExec=" + tool.toUtf8() + " --flag\n");
        XdgDesktopEntryIndex index(QStringList { apps }, QStringList {});

        FrontmostWindowInfo window;
        window.gtkApplicationId = gtkId;
        window.kdeDesktopFile = kdeFile;
        window.wmClassInstance = instance;
        window.wmClassName = className;
        // The tool's path is known only once the temporary folder exists, so the row says EXE and
        // the real path is put in here, in the canonical form the index compares with.
        window.executablePath = exe == "EXE" ? QFileInfo(tool).canonicalFilePath() : exe;
        const RunningApplicationInfo info = resolveRunningApplication(window, index);
        QCOMPARE(info.bundleIdentifier, std::optional<QString>(expectedId));
        QCOMPARE(info.localizedName, std::optional<QString>(expectedName));
    }

    void windowWithoutAnyHint()
    {
        // An empty list means no folders at all, unlike nullopt, so entries installed on the
        // machine cannot influence the result.
        XdgDesktopEntryIndex index(QStringList {}, QStringList {});
        FrontmostWindowInfo window;
        window.executablePath = "/usr/bin/odd-tool";
        const RunningApplicationInfo info = resolveRunningApplication(window, index);
        QVERIFY(!info.bundleIdentifier);
        QVERIFY(!info.localizedName);
        // The program path is still reported when nothing could be named, but no ID or name is
        // made up from it.
        QCOMPARE(info.bundlePath, std::optional<QString>("/usr/bin/odd-tool"));
    }

    void ownWindowIsThisApplication()
    {
        QTemporaryDir dir;
        const QString apps = dir.filePath("applications/");
        write(apps + "com.velmora.app.desktop", app("Velmora Desktop Name"));
        FrontmostWindowInfo window;
        window.ownProcess = true;
        // The class name would serve as the ID of a foreign window without an entry. It is set
        // here to show that belonging to the own process comes first.
        window.wmClassName = "SomethingElse";

        XdgDesktopEntryIndex index(QStringList { apps }, QStringList {});
        BundleInfo::setMainBundleIdentifierForTesting(QString("com.velmora.app"));
        RunningApplicationInfo info = resolveRunningApplication(window, index);
        QCOMPARE(info.bundleIdentifier, std::optional<QString>("com.velmora.app"));
        QCOMPARE(info.localizedName, std::optional<QString>("Velmora Desktop Name"));

        // A development build without an installed entry still knows itself.
        BundleInfo::setMainBundleIdentifierForTesting(QString("com.velmora.app.debug"));
        // The index has no entry for the debug ID. The ID is reported all the same, and the name
        // falls back to the application's own instead of being borrowed from the release entry.
        info = resolveRunningApplication(window, index);
        QCOMPARE(info.bundleIdentifier, std::optional<QString>("com.velmora.app.debug"));
        QCOMPARE(info.localizedName, std::optional<QString>("Velmora"));
        // The override applies to the whole process and this class has no cleanup slot, so it is
        // undone here.
        BundleInfo::resetMainBundleIdentifierForTesting();
    }
};

QTEST_MAIN(TestDesktopEntries)
#include "tst_desktopentries.moc"
