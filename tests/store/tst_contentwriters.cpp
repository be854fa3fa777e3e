// What each content writer takes from a clipboard snapshot.
#include "ClipboardContentPolicy.h"
#include "ClipboardItemEntity.h"
#include "ClipboardService.h"
#include "ContentWriters.h"
#include "FakePasteboard.h"
#include "TestSandbox.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

using ItemType = ClipboardItemEntity::ItemType;
using Formats = QList<FakePasteboard::Format>;

namespace {

// Through the fake, so the real MIME-to-type mapping runs.
PasteboardSnapshot snapshotOf(const Formats &formats)
{
    // The fake pasteboard ends with this call, so the returned snapshot has to hold everything the
    // writers later read.
    FakePasteboard pasteboard;
    pasteboard.setFormats(formats);
    return pasteboard.snapshot();
}

// Packs all the addresses into one text/uri-list entry, so the file tests pass through the same
// type mapping as the text tests.
PasteboardSnapshot snapshotOfURLs(const QList<QUrl> &urls)
{
    return snapshotOf({ { QStringLiteral("text/uri-list"), uriListForURLs(urls) } });
}

// The two rich samples have different bytes, so a comparison of the stored content shows which
// flavour the writer picked.
const QByteArray kRTF("{\\rtf1\\ansi hello}");
const QByteArray kHTML("<b>hello</b>");

} // namespace

// Qt Test runs each slot once per row of its matching _data function, with init() before and
// cleanup() after every row. The _data functions themselves run before init(), so the snapshots in
// their rows are built outside the sandbox.
class TestContentWriters : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;

private Q_SLOTS:
    // The policy is reset once the sandbox exists, and cleanup() undoes the two steps in reverse,
    // so the policy is never reset without a sandbox in place.
    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        ClipboardContentPolicy::resetSharedForTesting();
    }
    void cleanup()
    {
        // Drops settings such as the trim flag set by trimming(), which would otherwise carry over
        // into the next row.
        ClipboardContentPolicy::resetSharedForTesting();
        m_sandbox.reset();
    }

    void text_data()
    {
        // The text, rich and format columns are variants so that a row can tell an absent value
        // from an empty one.
        QTest::addColumn<PasteboardSnapshot>("pasteboard");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<QVariant>("rich");
        QTest::addColumn<QString>("subType");
        QTest::addColumn<QVariant>("format");

        // An invalid variant means the field is not set. It does not compare equal to
        // QVariant(QString()), which is a set but empty string.
        const QVariant none;
        // The writer must return false here. text() stops at that point, so the remaining columns
        // of this row are placeholders.
        QTest::newRow("no string, no rich data")
            << snapshotOf({ { QStringLiteral("application/x-other"), "x" } }) << false << none
            << none << QString() << none;
        QTest::newRow("string only")
            << snapshotOf({ { QStringLiteral("text/plain"), "hello" } }) << true
            << QVariant(QStringLiteral("hello")) << none << QStringLiteral("plain") << none;
        QTest::newRow("empty string is still an entry")
            << snapshotOf({ { QStringLiteral("text/plain"), "" } }) << true << QVariant(QString())
            << none << QStringLiteral("plain") << none;
        // Rich data alone is enough for an entry. The plain text stays unset and is not derived
        // from the RTF.
        QTest::newRow("rtf only") << snapshotOf({ { QStringLiteral("text/rtf"), kRTF } }) << true
                                  << none << QVariant(kRTF) << QStringLiteral("formatted")
                                  << QVariant(QStringLiteral("rtf"));
        // HTML is listed before RTF here, so the result shows that a fixed preference decides and
        // not the order of the formats.
        QTest::newRow("rtf wins over html")
            << snapshotOf({ { QStringLiteral("text/plain"), "hello" },
                   { QStringLiteral("text/html"), kHTML }, { QStringLiteral("text/rtf"), kRTF } })
            << true << QVariant(QStringLiteral("hello")) << QVariant(kRTF)
            << QStringLiteral("formatted") << QVariant(QStringLiteral("rtf"));
        QTest::newRow("html and string") << snapshotOf(
            { { QStringLiteral("text/plain"), "hello" }, { QStringLiteral("text/html"), kHTML } })
                                         << true << QVariant(QStringLiteral("hello"))
                                         << QVariant(kHTML) << QStringLiteral("formatted")
                                         << QVariant(QStringLiteral("html"));

        // Announced flavours whose data could not be read: the label follows
        // what is stored, so HTML bytes are never called RTF.
        PasteboardSnapshot::Data rtfAnnouncedHTMLStored;
        // Types and data are filled by hand to make them disagree. Going by the types alone would
        // give rtf, as in the "html, rtf" row of richTextKindOfTypes_data(), but only HTML bytes
        // are present, so html is expected.
        rtfAnnouncedHTMLStored.types
            = { NSPasteboardTypeString, NSPasteboardTypeRTF, NSPasteboardTypeHTML };
        rtfAnnouncedHTMLStored.string = QStringLiteral("hello");
        rtfAnnouncedHTMLStored.data.insert(NSPasteboardTypeHTML, kHTML);
        QTest::newRow("rtf announced, only html readable")
            << PasteboardSnapshot(rtfAnnouncedHTMLStored) << true
            << QVariant(QStringLiteral("hello")) << QVariant(kHTML) << QStringLiteral("formatted")
            << QVariant(QStringLiteral("html"));
        // With RTF announced but no bytes for it, the entry falls back to plain with no format,
        // just as if only the string had been offered.
        PasteboardSnapshot::Data rtfAnnouncedNothingStored;
        rtfAnnouncedNothingStored.types = { NSPasteboardTypeString, NSPasteboardTypeRTF };
        rtfAnnouncedNothingStored.string = QStringLiteral("hello");
        QTest::newRow("rtf announced, nothing readable")
            << PasteboardSnapshot(rtfAnnouncedNothingStored) << true
            << QVariant(QStringLiteral("hello")) << none << QStringLiteral("plain") << none;
    }
    void text()
    {
        QFETCH(PasteboardSnapshot, pasteboard);
        QFETCH(bool, stored);
        QFETCH(QVariant, text);
        QFETCH(QVariant, rich);
        QFETCH(QString, subType);
        QFETCH(QVariant, format);

        ClipboardItemEntity item(ItemType::text);
        QCOMPARE(writeTextContent(item, pasteboard), stored);
        // For a refused snapshot only the return value is checked, not what the item holds
        // afterwards.
        if (!stored)
            return;
        QCOMPARE(item.textContentVariant(), text);
        QCOMPARE(item.textRichContentVariant(), rich);
        // An unset subtype becomes a null string here, which compares equal to an empty one, so
        // this check does not tell the two apart.
        QCOMPARE(item.textSubType().value_or(QString()), subType);
        QCOMPARE(item.textSubTypeFormatVariant(), format);
    }

    void trimming_data()
    {
        QTest::addColumn<bool>("trim");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The padding goes beyond ASCII: a no-break space in front, a paragraph separator and a
        // next-line character at the end. The tab sits between the words and must survive
        // trimming.
        const QString padded = QStringLiteral(" \u00A0hello\tworld\r\n\u2029\u0085");
        QTest::newRow("off") << false << padded << padded;
        QTest::newRow("on: both ends, inner kept")
            << true << padded << QStringLiteral("hello\tworld");
        QTest::newRow("on: spaces only become empty")
            << true << QStringLiteral("  \n ") << QString();
    }
    // Runs the text and the link writer on the same input, since both have to follow the same trim
    // setting.
    void trimming()
    {
        QFETCH(bool, trim);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Must come before the writers are called, because they take the setting from the shared
        // policy and not from an argument.
        ClipboardContentPolicy::shared().setTrimTextWhitespace(trim);
        const PasteboardSnapshot pasteboard
            = snapshotOf({ { QStringLiteral("text/plain"), input.toUtf8() } });

        ClipboardItemEntity text(ItemType::text);
        QVERIFY(writeTextContent(text, pasteboard));
        QCOMPARE(text.textContent().value_or(QStringLiteral("<none>")), expected);

        // The result is ignored because none of the inputs is a web address. Only the text left on
        // the item matters, and it must be trimmed all the same.
        ClipboardItemEntity link(ItemType::link);
        (void)writeLinkContent(link, pasteboard);
        QCOMPARE(link.textContent().value_or(QStringLiteral("<none>")), expected);
    }

    void link_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << QStringLiteral("https://example.com/a?b=c") << true;
        QTest::newRow("http") << QStringLiteral("http://example.com") << true;
        // The scheme is matched without regard to case, while link() also checks that the text
        // keeps its capitals.
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTPS://EXAMPLE.COM") << true;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.com/file") << false;
        QTest::newRow("bare host") << QStringLiteral("example.com") << false;
        QTest::newRow("empty") << QString() << false;
        // The space inside the host makes the address invalid although its scheme is an accepted
        // one.
        QTest::newRow("not an address") << QStringLiteral("http://exa mple.com") << false;
    }
    void link()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        ClipboardItemEntity item(ItemType::link);
        QCOMPARE(
            writeLinkContent(item, snapshotOf({ { QStringLiteral("text/plain"), text.toUtf8() } })),
            accepted);
        QCOMPARE(item.textContent().value_or(QStringLiteral("<none>")), text);
        // The writer fills in the text only; address and title stay unset even for an accepted
        // link.
        QVERIFY(!item.linkURL() && !item.linkTitle());
    }

    void singleFileAndFolder()
    {
        QTemporaryDir dir;
        // The space in the name is there to show up as %20 in the stored address, while the plain
        // path keeps it as it is.
        const QString filePath = dir.filePath(QStringLiteral("My File.txt"));
        QFile file(filePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("12345");
        // Closing flushes the five bytes to disk, so the size and date are final before the writer
        // reads them.
        file.close();

        ClipboardItemEntity fileItem(ItemType::file);
        QVERIFY(writeFileContent(fileItem, snapshotOfURLs({ QUrl::fromLocalFile(filePath) })));
        QCOMPARE(fileItem.filePath().value_or(QString()), filePath);
        QCOMPARE(fileItem.fileSizeBytes(), 5);
        QCOMPARE(
            fileItem.fileModifiedAt().value_or(QDateTime()), QFileInfo(filePath).lastModified());
        // The stored address is percent-encoded and decodes back to the file.
        QCOMPARE(fileItem.fileURLList().value_or(QList<QUrl>()),
            QList<QUrl> { QUrl::fromLocalFile(filePath) });
        QVERIFY(fileItem.fileURLs()->contains("My%20File.txt"));

        ClipboardItemEntity folderItem(ItemType::file);
        // A folder address as file managers write it, with a trailing slash.
        QVERIFY(writeFileContent(
            folderItem, snapshotOfURLs({ QUrl::fromLocalFile(dir.path() + QLatin1Char('/')) })));
        // The trailing slash is dropped from the stored path.
        QCOMPARE(folderItem.filePath().value_or(QString()), dir.path());
        // A folder is recorded with size 0, not with the size the file system gives for the
        // directory, but it does keep its date.
        QCOMPARE(folderItem.fileSizeBytes(), 0);
        QVERIFY(folderItem.fileModifiedAt());

        // A path that no longer exists is still stored. It differs from a real file only by size 0
        // and a missing date.
        ClipboardItemEntity goneItem(ItemType::file);
        QVERIFY(writeFileContent(goneItem,
            snapshotOfURLs({ QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone"))) })));
        QCOMPARE(goneItem.fileSizeBytes(), 0);
        QVERIFY(!goneItem.fileModifiedAt());
    }

    // A copied symbolic link is stored with its own size (the length of the
    // path it holds) and date, whether its target exists or not.
    void symbolicLinkKeepsItsOwnAttributes_data()
    {
        QTest::addColumn<bool>("targetExists");
        QTest::newRow("link to a file") << true;
        QTest::newRow("broken link") << false;
    }
    void symbolicLinkKeepsItsOwnAttributes()
    {
        QFETCH(bool, targetExists);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target-with-a-long-name.bin"));
        const QString link = dir.filePath(QStringLiteral("link"));
        if (targetExists) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The target's 4096 bytes and its 2001 date differ from the link's own values, so a
            // writer that followed the link would fail the checks below.
            file.write(QByteArray(4096, 'x'));
            QVERIFY(file.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC),
                QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::link(target, link));
        const QDateTime linkDate(QDate(2010, 6, 7), QTime(8, 9, 10), Qt::UTC);
        // The first entry is the access time, the second the modification time. Whole seconds with
        // no nanoseconds let the date compare exactly later.
        const timespec times[2]
            = { { linkDate.toSecsSinceEpoch(), 0 }, { linkDate.toSecsSinceEpoch(), 0 } };
        // AT_SYMLINK_NOFOLLOW dates the link itself. Without it the call would change the target,
        // or fail in the row where the target is missing.
        QCOMPARE(
            ::utimensat(AT_FDCWD, QFile::encodeName(link).constData(), times, AT_SYMLINK_NOFOLLOW),
            0);

        ClipboardItemEntity item(ItemType::file);
        QVERIFY(writeFileContent(item, snapshotOfURLs({ QUrl::fromLocalFile(link) })));
        QCOMPARE(item.filePath().value_or(QString()), link);
        // The size is counted in bytes of the encoded path, which can exceed its number of
        // characters.
        QCOMPARE(item.fileSizeBytes(), QFile::encodeName(target).size());
        QCOMPARE(item.fileModifiedAt().value_or(QDateTime()), linkDate);
    }

    void severalFiles_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QString>("expectedPath"); // empty: not stored
        // The names come as c, a, b so that a writer that sorted them would fail the order check
        // in severalFiles().
        QTest::newRow("three from one folder") << QStringList { QStringLiteral("/home/u/c.txt"),
            QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/b.txt") }
                                               << QStringLiteral("/home/u");
        QTest::newRow("only the root in common") << QStringList { QStringLiteral("/tmp/a"),
            QStringLiteral("/var/b") } << QStringLiteral("/");
    }
    // Several files share one item: its path is the deepest folder common to them all, while size
    // and date are left at 0 and unset. The files need not exist for this.
    void severalFiles()
    {
        QFETCH(QStringList, paths);
        QFETCH(QString, expectedPath);
        QList<QUrl> urls;
        for (const QString &path : std::as_const(paths))
            urls.append(QUrl::fromLocalFile(path));
        ClipboardItemEntity item(ItemType::file);
        QVERIFY(writeFileContent(item, snapshotOfURLs(urls)));
        QCOMPARE(item.filePath().value_or(QString()), expectedPath);
        QCOMPARE(item.fileURLList().value_or(QList<QUrl>()), urls); // pasteboard order
        QCOMPARE(item.fileSizeBytes(), 0);
        QVERIFY(!item.fileModifiedAt());
    }

    // A web address is not a file, even when offered as a URL object.
    void fileWriterTakesLocalFilesOnly()
    {
        ClipboardItemEntity web(ItemType::file);
        QVERIFY(!writeFileContent(
            web, snapshotOfURLs({ QUrl(QStringLiteral("https://example.com/a.txt")) })));
        QVERIFY(!web.filePath());

        ClipboardItemEntity mixed(ItemType::file);
        QVERIFY(writeFileContent(mixed,
            snapshotOfURLs({ QUrl(QStringLiteral("https://example.com/x")),
                QUrl::fromLocalFile(QStringLiteral("/tmp/x")) })));
        // The web address is dropped first and the one file left counts as a single file, so the
        // path is /tmp/x itself and not the folder /tmp.
        QCOMPARE(mixed.filePath().value_or(QString()), QStringLiteral("/tmp/x"));
        QCOMPARE(mixed.fileURLList()->size(), 1);

        // Plain text that looks like a path does not make a file entry; the address has to come as
        // a URL.
        ClipboardItemEntity nothing(ItemType::file);
        QVERIFY(
            !writeFileContent(nothing, snapshotOf({ { QStringLiteral("text/plain"), "/tmp/x" } })));
    }

    void richTextKindOfTypes_data()
    {
        // The enum values travel as integers, so a mismatch is reported with both numbers.
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("subType");
        QTest::addColumn<int>("format");
        QTest::newRow("none") << QStringList {} << int(TextSubType::plain)
                              << int(RichTextFormat::none);
        QTest::newRow("string") << QStringList { NSPasteboardTypeString } << int(TextSubType::plain)
                                << int(RichTextFormat::none);
        // RTF is preferred even when HTML comes first in the list.
        QTest::newRow("html, rtf") << QStringList { NSPasteboardTypeHTML, NSPasteboardTypeRTF }
                                   << int(TextSubType::formatted) << int(RichTextFormat::rtf);
        QTest::newRow("html") << QStringList { NSPasteboardTypeString, NSPasteboardTypeHTML }
                              << int(TextSubType::formatted) << int(RichTextFormat::html);
        // The MIME name is not recognised here; only the pasteboard type constants count, so the
        // result is plain.
        QTest::newRow("exact names only") << QStringList { QStringLiteral("text/html") }
                                          << int(TextSubType::plain) << int(RichTextFormat::none);
    }
    // Covers the choice made from type names alone, with no data involved, unlike the
    // announced-flavour rows of text_data().
    void richTextKindOfTypes()
    {
        QFETCH(QStringList, types);
        QFETCH(int, subType);
        QFETCH(int, format);
        const RichTextKind kind = richTextKind(types);
        QCOMPARE(int(kind.subType), subType);
        QCOMPARE(int(kind.format), format);
    }
};

// Starts the tests with a core application only, so no display is needed. The .moc include below
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestContentWriters)
#include "tst_contentwriters.moc"
