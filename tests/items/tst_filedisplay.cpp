#include "FileDisplay.h"
#include "Localization.h"
#include "TestSandbox.h"

#include <QtTest>
#include <memory>

// What file rows and cards show: name or count, folder, size, time.
class TestFileDisplay : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;

    static std::optional<QList<QUrl>> urls(const QStringList &paths, bool present = true)
    {
        if (!present)
            return std::nullopt;
        QList<QUrl> list;
        // A path, or an address as a file manager puts it on the clipboard.
        for (const QString &path : paths)
            list.append(path.startsWith(QLatin1String("file:")) ? QUrl(path, QUrl::StrictMode)
                                                                : QUrl::fromLocalFile(path));
        return list;
    }

private Q_SLOTS:
    void initTestCase() { m_sandbox = std::make_unique<TestSandbox>(); }
    void cleanupTestCase() { m_sandbox.reset(); }

    void titleAndFolder_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<bool>("hasList");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QVariant>("folder");
        const QString home = QStringLiteral("/home/al");
        QTest::newRow("one file in home") << QStringList { home + "/Documents/report.pdf" } << true
                                          << "report.pdf" << QVariant("~/Documents");
        QTest::newRow("outside home")
            << QStringList { "/srv/data/a b.txt" } << true << "a b.txt" << QVariant("/srv/data");
        QTest::newRow("folder with slash")
            << QStringList { "/srv/data/photos/" } << true << "photos" << QVariant("/srv/data");
        QTest::newRow("copied folder") << QStringList { "file:///srv/data/Project%20Folder/" }
                                       << true << "Project Folder" << QVariant("/srv/data");
        QTest::newRow("file at root")
            << QStringList { "/vmlinuz" } << true << "vmlinuz" << QVariant("/");
        QTest::newRow("home itself") << QStringList { home + "/x" } << true << "x" << QVariant("~");
        QTest::newRow("similar prefix kept")
            << QStringList { "/home/alice/x" } << true << "x" << QVariant("/home/alice");
        QTest::newRow("three in one folder")
            << QStringList { home + "/p/a.png", home + "/p/b.png", home + "/p/c.png" } << true
            << "3 items" << QVariant("~/p");
        QTest::newRow("nothing shared but root")
            << QStringList { "/a/x", "/b/y" } << true << "2 items" << QVariant("/");
        QTest::newRow("empty list") << QStringList {} << true << "0 items" << QVariant(QString());
        QTest::newRow("no list") << QStringList {} << false << "0 items" << QVariant();
    }
    void titleAndFolder()
    {
        QFETCH(QStringList, paths);
        QFETCH(bool, hasList);
        QFETCH(QString, title);
        QFETCH(QVariant, folder);
        const auto list = urls(paths, hasList);
        QCOMPARE(FileDisplay::fileTitle(list), title);
        // As the views ask: the page model's list of address strings.
        if (list) {
            QStringList addresses;
            for (const QUrl &url : *list)
                addresses << url.toString();
            FileDisplayQml qml;
            QCOMPARE(qml.title(addresses), title);
            QCOMPARE(qml.previewPath(addresses).isEmpty(), list->isEmpty());
        }
        const auto shown
            = FileDisplay::fileDirectoryPath(list, std::nullopt, QStringLiteral("/home/al"));
        QCOMPARE(shown.has_value(), folder.isValid());
        if (shown)
            QCOMPARE(*shown, folder.toString());
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("none for zero") << qint64(0) << QString();
        QTest::newRow("none for negative") << qint64(-5) << QString();
        QTest::newRow("one byte") << qint64(1) << "1 byte";
        QTest::newRow("megabytes") << qint64(1'500'000) << "1.5 MB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(
            FileDisplay::fileSizeText(bytes, QLocale(QLocale::English)).value_or(QString()), text);
    }

    // The row wraps the relative time in its format; the card shows it bare.
    void modifiedTime()
    {
        const QDateTime now
            = QDateTime::fromString(QStringLiteral("2026-03-01T12:00:00Z"), Qt::ISODate);
        const QString card = FileDisplay::modifiedTimeText(
            now.addSecs(-7200), now, QLocale(QLocale::English), true);
        const QString row = FileDisplay::modifiedTimeText(
            now.addSecs(-7200), now, QLocale(QLocale::English), false);
        QCOMPARE(card, QStringLiteral("2 hours ago"));
        QCOMPARE(row, localizedFormat(QStringLiteral("file_modified_time_format"), card));
        QVERIFY(row != card);
    }

    // The page model's role: URL strings or undefined; the first local file
    // is previewed.
    void fromRoles()
    {
        FileDisplayQml display;
        QCOMPARE(display.previewPath(QVariant()), QString());
        QCOMPARE(display.previewPath(QStringList {}), QString());
        QCOMPARE(display.previewPath(QStringList { "file:///tmp/a%20b.png", "file:///tmp/c" }),
            QStringLiteral("/tmp/a b.png"));
        QCOMPARE(display.previewPath(QStringList { "https://example.com/a" }), QString());
        QCOMPARE(display.title(QStringList { "file:///tmp/a%20b.png" }), QStringLiteral("a b.png"));
        QVERIFY(!display.directoryPath(QVariant(), QVariant()).isValid());
        QVERIFY(!display.sizeText(0).isValid());
        QCOMPARE(
            display.modifiedTimeText(QVariant(), QDateTime::currentDateTime(), true), QString());
        QCOMPARE(display.separator(), QString(QChar(0x2022)));
    }
};

QTEST_GUILESS_MAIN(TestFileDisplay)
#include "tst_filedisplay.moc"
