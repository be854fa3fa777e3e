/*
 * Checks which desktop entries AppInventoryService lists, how it names and sorts them, and how its
 * loading state and signals behave across repeated, cancelled and overlapping loads. Before each
 * test, init writes a fresh tree of user and system entries, and most tests then start a load and
 * wait for isLoading to drop before reading the list. The single-identifier lookup needs no load
 * and takes its entries from a fake index instead.
 */
#include "AppInventoryService.h"
#include "DesktopEntryIndex.h"
#include "FakeDesktopEntryIndex.h"
#include "TestSandbox.h"

#include <QtTest>

// The installed-application list over a temporary XDG tree.
class TestAppInventory : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    QString m_user; // $XDG_DATA_HOME/applications
    QString m_system; // the one $XDG_DATA_DIRS entry's applications

    // A failed QVERIFY returns from this helper only; the test is marked as failed, but the caller
    // carries on. The file is flushed and closed when f goes out of scope.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The extra text lands in the same group, after Exec, so it must be whole key lines, each with
    // its own newline.
    static QByteArray app(const QByteArray &name, const QByteArray &extra = {})
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" + extra;
    }

    static QStringList names(const QList<ExcludedAppInfo> &apps)
    {
        QStringList out;
        for (const ExcludedAppInfo &a : apps)
            out << a.appName;
        return out;
    }

    static QStringList ids(const QList<ExcludedAppInfo> &apps)
    {
        QStringList out;
        for (const ExcludedAppInfo &a : apps)
            out << a.bundleIdentifier;
        return out;
    }

    // Loading is asynchronous: the flag must already be set when loadApps returns, and QTRY_VERIFY
    // runs the event loop until it clears.
    static void load(AppInventoryService &inventory)
    {
        inventory.loadApps();
        QVERIFY(inventory.isLoading());
        QTRY_VERIFY(!inventory.isLoading());
    }

private Q_SLOTS:
    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        // Both paths keep a trailing slash so file names can be appended directly; the directory
        // comparison chops it off again.
        m_user = m_sandbox->dataHome() + "/applications/";
        m_system = m_sandbox->root() + "/system/applications/";
        QImage icon(64, 64, QImage::Format_ARGB32);
        icon.fill(Qt::magenta);
        QVERIFY(icon.save(m_sandbox->root() + "/icon.png"));

        // The same identifier exists in both directories, and the user's file must win, name and
        // icon included.
        write(m_user + "org.example.Dup.desktop",
            app("User Copy", "Icon=" + m_sandbox->root().toUtf8() + "/icon.png\n"));
        write(m_system + "org.example.Dup.desktop", app("System Copy"));
        // A hidden user entry also suppresses the system entry with the same identifier, so
        // neither name may appear.
        write(m_user + "org.example.Gone.desktop", app("Gone", "Hidden=true\n"));
        write(m_system + "org.example.Gone.desktop", app("Masked By Hidden"));
        write(m_system + "org.example.Quiet.desktop", app("Quiet", "NoDisplay=true\n"));
        write(m_system + "org.example.Site.desktop",
            "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        // Neither the entry in a subdirectory nor the one with an upper-case extension is expected
        // in the list.
        write(m_system + "nested/org.example.Deep.desktop", app("Deep"));
        write(m_system + "org.example.Shout.DESKTOP", app("Shout"));
        write(m_system + "not-an-entry.desktop", "just text\n");
        write(m_system + "org.example.Zulu.desktop", app("Zulu"));
        write(m_system + "org.example.alpha.desktop", app("alpha"));
        // Without a Name key the label comes from the file name, less only its final extension:
        // my.desktop.tool.desktop gives my.desktop.tool.
        write(
            m_system + "my.desktop.tool.desktop", "[Desktop Entry]\nType=Application\nExec=true\n");
        write(m_system + "org.example.Named.desktop", app("Viewer.desktop Edition"));
    }

    // Releasing the sandbox here ends it before init builds the next one; make_unique alone would
    // construct the new one while the old still existed.
    void cleanup() { m_sandbox.reset(); }

    void listsEachApplicationOnceSortedByName()
    {
        XdgDesktopEntryIndex index;
        AppInventoryService inventory(index);
        QCOMPARE(inventory.applicationDirectories(),
            QStringList({ m_user.chopped(1), m_system.chopped(1) }));
        load(inventory);

        const QList<ExcludedAppInfo> apps = inventory.excludedAppInfos();
        // The order is case-sensitive: "Zulu" precedes "alpha" because upper-case letters have
        // lower code values. A ".desktop" inside a Name is kept.
        QCOMPARE(names(apps),
            QStringList(
                { "User Copy", "Viewer.desktop Edition", "Zulu", "alpha", "my.desktop.tool" }));
        QCOMPARE(ids(apps),
            QStringList({ "org.example.Dup", "org.example.Named", "org.example.Zulu",
                "org.example.alpha", "my.desktop.tool" }));
        // The source image is 64 by 64, so this size shows that icons are scaled down for the
        // list.
        QCOMPARE(apps.first().icon.size(), QSize(32, 32));
        QCOMPARE(apps.first().icon.pixelColor(16, 16), QColor(Qt::magenta));
        QCOMPARE(inventory.error(), QString());
    }

    void publishesBeforeLoadingEnds()
    {
        AppInventoryService inventory;
        QSignalSpy errors(&inventory, &AppInventoryService::errorChanged);
        // Records the loading flag at the moment of each list change; a single true means the list
        // was published once, before the flag dropped.
        QList<bool> loadingWhenPublished;
        connect(&inventory, &AppInventoryService::excludedAppInfosChanged, this,
            [&] { loadingWhenPublished << inventory.isLoading(); });
        load(inventory);
        QCOMPARE(loadingWhenPublished, QList<bool> { true });
        QCOMPARE(errors.count(), 1); // cleared at the start

        QSignalSpy lists(&inventory, &AppInventoryService::excludedAppInfosChanged);
        load(inventory); // the same applications: no change to announce
        QCOMPARE(lists.count(), 0);
        // The error signal fires once per load even when the list stays the same, hence 2 after
        // two loads.
        QCOMPARE(errors.count(), 2);
    }

    void cancelledLoadKeepsThePreviousList()
    {
        AppInventoryService inventory;
        load(inventory);
        const QStringList before = ids(inventory.excludedAppInfos());
        // Written after the first load, so a cancelled scan that still published its result would
        // show up as an extra identifier.
        write(m_system + "org.example.New.desktop", app("New"));

        QSignalSpy loading(&inventory, &AppInventoryService::isLoadingChanged);
        inventory.loadApps();
        inventory.cancelLoad();
        QTRY_VERIFY(!inventory.isLoading());
        // One change to loading and one back: cancelling must still clear the flag.
        QCOMPARE(loading.count(), 2);
        QCOMPARE(ids(inventory.excludedAppInfos()), before);

        // A cancelled load must not block the next one, which now picks up the new entry.
        load(inventory);
        QVERIFY(ids(inventory.excludedAppInfos()).contains("org.example.New"));
    }

    void newerLoadReplacesARunningOne()
    {
        AppInventoryService inventory;
        QSignalSpy loading(&inventory, &AppInventoryService::isLoadingChanged);
        inventory.loadApps();
        inventory.loadApps();
        QTRY_VERIFY(!inventory.isLoading());
        QCOMPARE(loading.count(), 2); // on once, off once
        // Five is the full list from init, so the overlapping loads neither lose entries nor list
        // them twice.
        QCOMPARE(inventory.excludedAppInfos().size(), 5);
    }

    void appInfoForOneIdentifier()
    {
        FakeDesktopEntryIndex index;
        index.add("org.example.Known", QString("Known"), Qt::cyan);
        index.add("org.example.Unnamed");

        ExcludedAppInfo info
            = AppInventoryService::appInfo("org.example.Known", QSize(24, 24), index);
        QCOMPARE(info.appName, QString("Known"));
        QCOMPARE(info.icon.size(), QSize(24, 24));

        info = AppInventoryService::appInfo("org.example.Unnamed", QSize(24, 24), index);
        QCOMPARE(info.appName, QString("org.example.Unnamed")); // its file name, extension dropped

        // An unknown identifier still gives a usable result: the identifier doubles as the name,
        // and hasIcon tells the caller there is no image.
        info = AppInventoryService::appInfo("org.example.Missing", QSize(24, 24), index);
        QCOMPARE(info.bundleIdentifier, QString("org.example.Missing"));
        QCOMPARE(info.appName, QString("org.example.Missing"));
        QVERIFY(!info.hasIcon());
    }
};

QTEST_MAIN(TestAppInventory)
#include "tst_appinventory.moc"
