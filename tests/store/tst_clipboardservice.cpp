// The road of one capture through the history service: writers, the source
// application record, saving, and how captures wait and interleave.
#include "BookmarkPolicy.h"
#include "ClipboardContentPolicy.h"
#include "ClipboardService.h"
#include "FakePasteboard.h"
#include "HistoryServiceFixture.h"
#include "ImageIngestGate.h"
#include "ImageStorageService.h"
#include "SearchableText.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "TestImages.h"
#include "TestSandbox.h"
#include "persistence/EntityDescription.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <sqlite3.h>

using namespace std::chrono_literals;
using ItemType = ClipboardItemEntity::ItemType;

namespace {

PasteboardSnapshot formatsSnapshot(const QList<FakePasteboard::Format> &formats)
{
    FakePasteboard pasteboard;
    pasteboard.setFormats(formats);
    return pasteboard.snapshot();
}

QByteArray pngOf(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

DetectedAppInfo app(
    std::optional<QString> id, std::optional<QString> name, std::optional<QByteArray> icon = {})
{
    return DetectedAppInfo { std::move(id), std::move(name), std::move(icon) };
}

const StoreError kDiskFull { StoreError::Code::Injected, QStringLiteral("disk full") };

} // namespace

class TestClipboardService : public QObject, protected HistoryServiceFixture
{
    Q_OBJECT

private:
    void capture(const PasteboardSnapshot &pasteboard, ItemType type,
        std::optional<DetectedAppInfo> sourceApp = {})
    {
        QCoro::waitFor(m_service->addItem(pasteboard, type, std::move(sourceApp)));
    }

    QList<ClipboardItemEntity *> entries()
    {
        auto result = context().fetch(FetchDescriptor<ClipboardItemEntity>(
            std::nullopt, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }));
        return result ? *result : QList<ClipboardItemEntity *> {};
    }

    QList<SourceAppInfoEntity *> sourceApps()
    {
        auto result = context().fetch(FetchDescriptor<SourceAppInfoEntity>());
        return result ? *result : QList<SourceAppInfoEntity *> {};
    }

    QStringList texts()
    {
        QStringList list;
        for (ClipboardItemEntity *item : entries())
            list.append(item->textContent().value_or(QStringLiteral("<none>")));
        list.sort();
        return list;
    }

    ClipboardItemEntity *entryWithText(const QString &text)
    {
        for (ClipboardItemEntity *item : entries()) {
            if (item->textContent() == text)
                return item;
        }
        return nullptr;
    }

private Q_SLOTS:
    void init() { setUpHistoryService(); }
    void cleanup() { tearDownHistoryService(); }

    void storesOneEntryPerCapture()
    {
        QCOMPARE(m_service->imageIngestGate().storageURL(), m_images->storageURL());

        const QDateTime before = QDateTime::currentDateTimeUtc();
        capture(textSnapshot(QStringLiteral("hello")), ItemType::text);
        const auto stored = entries();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first()->type(), QStringLiteral("text"));
        QCOMPARE(stored.first()->textContent().value_or(QString()), QStringLiteral("hello"));
        QVERIFY(stored.first()->timestamp() >= before.addMSecs(-1));
        QCOMPARE(stored.first()->state(), PersistentModel::State::Stored);
    }

    // A long text's folded search text is made off the main thread with the
    // capture and comes with the entry: whoever sees the insertion finds it
    // made (nothing folds it again), and the store keeps it.
    void longTextIsFoldedWithTheCapture()
    {
        const QString text
            = QStringLiteral("Ärger ").repeated(ClipboardService::kBackgroundDigestLength / 3)
            + QStringLiteral("Schluß");
        const QByteArray expected = foldedForSearch(text).toUtf8();
        QVERIFY(expected.endsWith("schluss"));
        const int column = ClipboardItemEntity::staticEntity().indexOfDerived(
            ClipboardItemEntity::foldedSearchTextColumn());
        std::optional<QVariant> madeAtInsertion;
        QObject watch;
        connect(&context(), &ModelContext::objectInserted, &watch, [&](PersistentModel *object) {
            if (qobject_cast<ClipboardItemEntity *>(object))
                madeAtInsertion = context().knownDerivedValue(object, column);
        });
        capture(textSnapshot(text), ItemType::text);
        QVERIFY(madeAtInsertion);
        QCOMPARE(madeAtInsertion->toByteArray(), expected);

        auto statement
            = context().database().prepare(QStringLiteral("SELECT \"%1\" FROM ClipboardItemEntity")
                                               .arg(ClipboardItemEntity::foldedSearchTextColumn()));
        QVERIFY(statement);
        auto row = (*statement)->step();
        QVERIFY(row && *row);
        QCOMPARE((*statement)->columnBlob(0), expected);
        (*statement)->reset();
    }

    // Nothing to store: no entry and no source-application record either.
    void writerThatFindsNothingStoresNothing_data()
    {
        QTest::addColumn<PasteboardSnapshot>("pasteboard");
        QTest::addColumn<int>("type");
        QTest::newRow("text without string or rich data")
            << formatsSnapshot({ { QStringLiteral("application/x-other"), "x" } })
            << int(ItemType::text);
        QTest::newRow("link that is not an address")
            << textSnapshot(QStringLiteral("not a link")) << int(ItemType::link);
        QTest::newRow("file without addresses")
            << textSnapshot(QStringLiteral("/tmp/x")) << int(ItemType::file);
        QTest::newRow("image without image data")
            << textSnapshot(QStringLiteral("x")) << int(ItemType::image);
    }
    void writerThatFindsNothingStoresNothing()
    {
        QFETCH(PasteboardSnapshot, pasteboard);
        QFETCH(int, type);
        QSignalSpy saves(&context(), &ModelContext::didSave);
        capture(pasteboard, ItemType(type),
            app(QStringLiteral("org.example.App"), QStringLiteral("App")));
        QVERIFY(entries().isEmpty());
        QVERIFY(sourceApps().isEmpty());
        QCOMPARE(saves.count(), 0);
        QVERIFY(!context().hasChanges());
    }

    void rtfOnlyTextIsStored()
    {
        capture(formatsSnapshot({ { QStringLiteral("text/rtf"), "{\\rtf1 hi}" } }), ItemType::text);
        QCOMPARE(entries().size(), 1);
        QCOMPARE(entries().first()->textSubTypeFormat().value_or(QString()), QStringLiteral("rtf"));
    }

    void sourceApplicationRecord()
    {
        const QByteArray icon1("icon-1");
        capture(textSnapshot(QStringLiteral("a")), ItemType::text,
            app(std::nullopt, QStringLiteral("First"), icon1));
        capture(textSnapshot(QStringLiteral("b")), ItemType::text,
            app(std::nullopt, QStringLiteral("Second"), QByteArray("icon-2")));
        capture(textSnapshot(QStringLiteral("c")), ItemType::text, std::nullopt);

        // Detections without an identifier share "unknown", which keeps the
        // name and icon of its first capture.
        const auto apps = sourceApps();
        QCOMPARE(apps.size(), 1);
        SourceAppInfoEntity *unknown = apps.first();
        QCOMPARE(unknown->bundleIdentifier(), QStringLiteral("unknown"));
        QCOMPARE(unknown->appName().value_or(QString()), QStringLiteral("First"));
        QCOMPARE(unknown->iconData().value_or(QByteArray()), icon1);
        const QDateTime firstUpdate = unknown->lastUpdated();

        QCOMPARE(entries().size(), 3);
        QCOMPARE(entryWithText(QStringLiteral("a"))->sourceAppInfo(), unknown);
        QCOMPARE(entryWithText(QStringLiteral("b"))->sourceAppInfo(), unknown);
        QCOMPARE(entryWithText(QStringLiteral("c"))->sourceAppInfo(), nullptr);
        QCOMPARE(unknown->lastUpdated(), firstUpdate);
        QCOMPARE(unknown->items().size(), 2);

        capture(textSnapshot(QStringLiteral("d")), ItemType::text,
            app(QStringLiteral("org.example.Editor"), {}));
        QCOMPARE(sourceApps().size(), 2);
        QCOMPARE(entryWithText(QStringLiteral("d"))->sourceAppInfo()->bundleIdentifier(),
            QStringLiteral("org.example.Editor"));
    }

    void sourceAppLookupFailureStillStoresEntry()
    {
        context().failNextForTesting(ModelContext::Operation::Fetch, kDiskFull);
        capture(textSnapshot(QStringLiteral("a")), ItemType::text,
            app(QStringLiteral("org.example.App"), {}));
        QCOMPARE(entries().size(), 1);
        QCOMPARE(entries().first()->sourceAppInfo(), nullptr);
        QVERIFY(sourceApps().isEmpty());
    }

    // One capture is one transaction: a new application's record, the entry
    // and the removal of an older duplicate are saved together, once.
    void captureIsOneSave()
    {
        capture(textSnapshot(QStringLiteral("a")), ItemType::text);
        QSignalSpy saves(&context(), &ModelContext::didSave);
        capture(textSnapshot(QStringLiteral("a")), ItemType::text,
            app(QStringLiteral("org.example.App"), {}));
        QCOMPARE(saves.count(), 1);
        QCOMPARE(entries().size(), 1);
        QCOMPARE(entries().first()->sourceAppInfo()->bundleIdentifier(),
            QStringLiteral("org.example.App"));
        QVERIFY(!context().hasChanges());
    }

    // The capture's save fails: the entry, its application's new record and
    // the removal of its older duplicate stay pending together (the views
    // show the new entry, never both), and the next save stores all of them.
    void failedSaveKeepsTheWholeCapturePending()
    {
        capture(textSnapshot(QStringLiteral("a")), ItemType::text);
        ClipboardItemEntity *first = entries().first();
        context().failNextForTesting(ModelContext::Operation::Save, kDiskFull);
        ClipboardItemEntity *created
            = QCoro::waitFor(m_service->createItem(textSnapshot(QStringLiteral("a")),
                ItemType::text, app(QStringLiteral("org.example.App"), {}), context()));
        QCOMPARE(created, nullptr);
        QCOMPARE(entries().size(), 1);
        QVERIFY(first->isDeleted());
        QCOMPARE(entries().first()->state(), PersistentModel::State::Inserted);
        QCOMPARE(sourceApps().size(), 1);
        QCOMPARE(sourceApps().first()->state(), PersistentModel::State::Inserted);
        QVERIFY(context().hasChanges());
        QVERIFY(!context().save());
        QCOMPARE(entries().size(), 1);
        QCOMPARE(entries().first()->sourceAppInfo(), sourceApps().first());
        QCOMPARE(sourceApps().first()->state(), PersistentModel::State::Stored);
    }

    // A copy of several megabytes is written by a worker: while the store
    // is busy (here another connection holds its write lock) the main
    // thread keeps turning its event loop and a small copy made meanwhile
    // waits its turn instead of blocking; both end on disk, whole.
    void largeCopyIsWrittenWhileTheLoopTurns()
    {
        QTemporaryDir storeDir;
        const QString path = storeDir.filePath(QStringLiteral("default.store"));
        tearDownHistoryService();
        setUpHistoryService(path);
        ClipboardContentPolicy::shared().setTrimTextWhitespace(true);
        const QString large = QStringLiteral("large ").repeated(512 * 1024) + QStringLiteral("end");

        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        int turns = 0;
        QTimer ticking;
        connect(&ticking, &QTimer::timeout, this, [&turns] { ++turns; });
        ticking.start(0);

        QCoro::Task<void> largeCopy = m_service->addItem(
            textSnapshot(large + QStringLiteral("\n")), ItemType::text, std::nullopt);
        QTRY_VERIFY(context().isSavingInBackground());
        QCoro::Task<void> smallCopy = m_service->addItem(
            textSnapshot(QStringLiteral("small")), ItemType::text, std::nullopt);
        const int turnsBefore = turns;
        QTRY_VERIFY(turns > turnsBefore + 2);
        QVERIFY(!largeCopy.isReady());
        QVERIFY(!smallCopy.isReady());
        QCOMPARE(entries().size(), 2); // both shown, as pending

        QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        QCoro::waitFor(largeCopy);
        QCoro::waitFor(smallCopy);
        QVERIFY(!context().hasChanges());

        sqlite3_stmt *rows = nullptr;
        QCOMPARE(sqlite3_prepare_v2(other,
                     "SELECT length(textContent) FROM ClipboardItemEntity ORDER BY timestamp", -1,
                     &rows, nullptr),
            SQLITE_OK);
        QList<int> lengths;
        while (sqlite3_step(rows) == SQLITE_ROW)
            lengths.append(sqlite3_column_int(rows, 0));
        sqlite3_finalize(rows);
        sqlite3_close(other);
        QCOMPARE(lengths, (QList<int> { int(large.size()), 5 }));
    }

    // A copy long enough to be written by a worker is held as its UTF-8
    // bytes while it is written. What the store ends up with (the text, its
    // preview, the digest its duplicates are found by and the folded start a
    // search reads) is exactly what a store held in memory, which keeps the
    // text as UTF-16 throughout, makes of the same bytes.
    void longTextIsStoredAsAnyOtherText_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("trim");
        const auto bytes = [](const char *data, int size) { return QByteArray(data, size); };
        QTest::newRow("plain") << QByteArray("plain") << QByteArray("end") << true;
        QTest::newRow("white space at both ends")
            << QByteArray(" \t\r\n\xc2\xa0\xe3\x80\x80start")
            << QByteArray("end \xe2\x80\xa8\n\x0b\xc2\x85 ") << true;
        QTest::newRow("white space kept")
            << QByteArray(" \n start") << QByteArray("end \r\n") << false;
        QTest::newRow("byte order marks")
            << QByteArray("\xef\xbb\xbf\xef\xbb\xbfstart") << QByteArray("end\xef\xbb\xbf") << true;
        QTest::newRow("CRLF and NUL")
            << bytes("a\r\nb\0c", 6) << bytes("end\r\n\0x\0\0", 10) << true;
        QTest::newRow("invalid UTF-8")
            << QByteArray("\xff\xfe ab \xc3(")
            << QByteArray("\xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf end \xe2\x82") << true;
        QTest::newRow("not in canonical form")
            << QByteArray("e\xcc\x81 \xe1\x84\x80\xe1\x85\xa1")
            << QByteArray("A\xcc\x8a \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd") << true;
    }
    void longTextIsStoredAsAnyOtherText()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(bool, trim);
        QByteArray copied = head;
        // Well over the size a worker writes, with letters of every width.
        while (copied.size() < ClipboardService::kBackgroundSaveBytes + 4096)
            copied += "Straße über Äcker, 漢字かな, \xf0\x9f\x98\x80 and plain words.\n";
        copied += tail;
        const PasteboardSnapshot snapshot
            = formatsSnapshot({ { QStringLiteral("text/plain"), copied } });

        QTemporaryDir storeDir;
        const QString path = storeDir.filePath(QStringLiteral("default.store"));
        tearDownHistoryService();
        setUpHistoryService(path);
        ClipboardContentPolicy::shared().setTrimTextWhitespace(trim);
        capture(snapshot, ItemType::text);

        auto held = ModelContainer::create(historySchema(), ModelConfiguration::inMemory());
        QVERIFY(held);
        ClipboardService inMemory(*m_images, **held);
        QCoro::waitFor(inMemory.addItem(snapshot, ItemType::text, std::nullopt));

        const QString columns
            = QStringLiteral("SELECT typeof(textContent), CAST(textContent AS BLOB), textPreview, "
                             "\"%1\", CAST(\"%2\" AS BLOB) FROM ClipboardItemEntity")
                  .arg(ClipboardItemEntity::duplicateKeyDigestColumn(),
                      ClipboardItemEntity::foldedSearchTextColumn());
        const auto rowOf = [&columns](SqliteDatabase &database) {
            QStringList row;
            auto statement = database.prepare(columns);
            if (!statement)
                return row;
            if (auto step = (*statement)->step(); step && *step) {
                row << (*statement)->columnText(0)
                    << QString::fromLatin1((*statement)->columnBlob(1).toHex())
                    << (*statement)->columnText(2) << QString::number((*statement)->columnInt64(3))
                    << QString::fromLatin1((*statement)->columnBlob(4).toHex());
            }
            (*statement)->reset();
            return row;
        };
        const QStringList written = rowOf(context().database());
        const QStringList expected = rowOf((*held)->mainContext().database());
        QCOMPARE(expected.size(), 5);
        QCOMPARE(expected.at(0), QStringLiteral("text"));
        for (int column = 0; column < expected.size(); ++column)
            QVERIFY2(written.value(column) == expected.at(column),
                qPrintable(QStringLiteral("column %1").arg(column)));
        // The same copy again is found as the same content.
        capture(snapshot, ItemType::text);
        QCOMPARE(entries().size(), 1);
    }

    // The entry of a long copy is told of once it is written, as the stored
    // record it then is, holding its text (not the bytes it was written
    // from) and its folded start: whoever lists it has nothing to fold or
    // decode. A write that fails tells of it all the same, as pending.
    void longTextIsToldOfOnceWritten_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("written") << false;
        QTest::newRow("write fails") << true;
    }
    void longTextIsToldOfOnceWritten()
    {
        QFETCH(bool, fails);
        QTemporaryDir storeDir;
        const QString path = storeDir.filePath(QStringLiteral("default.store"));
        tearDownHistoryService();
        setUpHistoryService(path);
        // Begins with a character that a careless decoding of its UTF-8 form
        // would drop (the owner's first U+FEFF is its byte order mark).
        const QString text = QChar(0xfeff) + QStringLiteral("long ").repeated(300 * 1024)
            + QStringLiteral("Schluß");
        const QString copied = QChar(0xfeff) + text;
        const int folded = ClipboardItemEntity::staticEntity().indexOfDerived(
            ClipboardItemEntity::foldedSearchTextColumn());
        struct Told
        {
            PersistentModel::State state;
            QVariant held;
            bool foldedKnown;
        };
        QList<Told> told;
        QObject watch;
        connect(&context(), &ModelContext::objectInserted, &watch, [&](PersistentModel *object) {
            if (qobject_cast<ClipboardItemEntity *>(object))
                told.append({ object->state(), object->value(ClipboardItemEntity::TextContentField),
                    context().knownDerivedValue(object, folded).has_value() });
        });
        QSignalSpy changed(&context(), &ModelContext::objectChanged);
        if (fails)
            context().failNextForTesting(ModelContext::Operation::Save, kDiskFull);

        // Another connection holds the store's write lock until the entry
        // was looked at while it waits to be written.
        sqlite3 *other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        QCoro::Task<void> capturing
            = m_service->addItem(textSnapshot(copied), ItemType::text, std::nullopt);
        QTRY_VERIFY(context().isSavingInBackground());
        // Meanwhile it holds the text's UTF-8 bytes only, and nobody knows it.
        const QList<PersistentModel *> pending = context().pendingObjects();
        QCOMPARE(pending.size(), 1);
        QCOMPARE(pending.first()->value(ClipboardItemEntity::TextContentField).metaType(),
            QMetaType::fromType<QByteArray>());
        QVERIFY(told.isEmpty());
        QCOMPARE(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(other);
        QCoro::waitFor(capturing);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().state,
            fails ? PersistentModel::State::Inserted : PersistentModel::State::Stored);
        QCOMPARE(told.first().held.metaType(), QMetaType::fromType<QString>());
        QVERIFY(told.first().held.toString() == text);
        QVERIFY(told.first().foldedKnown);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(context().hasChanges(), fails);
        if (fails)
            QVERIFY(!context().save());
        QCOMPARE(entries().size(), 1);
        QCOMPARE(told.size(), 1);
    }

    // Copy A, then B, then A again: the third capture replaces the first.
    void repeatedContentLeavesTwoEntries()
    {
        capture(textSnapshot(QStringLiteral("A")), ItemType::text);
        const QUuid firstA = entries().first()->id();
        capture(textSnapshot(QStringLiteral("B")), ItemType::text);
        capture(textSnapshot(QStringLiteral("A")), ItemType::text);
        QCOMPARE(texts(), (QStringList { QStringLiteral("A"), QStringLiteral("B") }));
        ClipboardItemEntity *a = entryWithText(QStringLiteral("A"));
        QVERIFY(a->id() != firstA);
        QVERIFY(a->timestamp() >= entryWithText(QStringLiteral("B"))->timestamp());
        QVERIFY(!context().hasChanges());
    }

    void imageCapture()
    {
        const QByteArray png = pngOf(400, 200);
        FakePasteboard pasteboard;
        pasteboard.setContents({ .png = png });
        capture(
            pasteboard.snapshot(), ItemType::image, app(QStringLiteral("org.example.Shot"), {}));

        const auto stored = entries();
        QCOMPARE(stored.size(), 1);
        ClipboardItemEntity *item = stored.first();
        QCOMPARE(item->imageWidth(), 400);
        QCOMPARE(item->imageHeight(), 200);
        QCOMPARE(item->thumbnailImage().value_or(QImage()).size(), QSize(180, 90));
        const QString expectedPath
            = QDir(m_images->storageURL())
                  .filePath(item->id().toString(QUuid::WithoutBraces).toUpper()
                      + QStringLiteral("_original.png"));
        QCOMPARE(item->originalImagePath().value_or(QString()), expectedPath);
        QFile file(expectedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), png);
        QCOMPARE(item->sourceAppInfo()->bundleIdentifier(), QStringLiteral("org.example.Shot"));
    }

    void refusedImageStoresNothing()
    {
        // Announces 50000 x 50000 pixels in a valid-looking header.
        const QByteArray hostile = pngAnnouncing(50000, 50000);
        FakePasteboard pasteboard;
        pasteboard.setContents({ .png = hostile });
        capture(pasteboard.snapshot(), ItemType::image);
        QVERIFY(entries().isEmpty());
        QVERIFY(QDir(m_images->storageURL()).isEmpty());
    }

    // A full-size file that cannot be written keeps its entry pending, with
    // its thumbnail, never stored without its picture: it is stored with
    // its file once a retry can write it.
    void unwritableImagesFolderKeepsTheEntryPending()
    {
        QVERIFY(QDir(m_images->storageURL()).removeRecursively());
        QFile blocker(m_images->storageURL()); // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FakePasteboard pasteboard;
        pasteboard.setContents({ .png = pngOf(30, 30) });
        capture(pasteboard.snapshot(), ItemType::image);
        QCOMPARE(entries().size(), 1);
        ClipboardItemEntity *entry = entries().first();
        QVERIFY(entry->imageThumbnail());
        QCOMPARE(entry->state(), PersistentModel::State::Inserted);
        QVERIFY(context().hasChangesHeldBack());
        QVERIFY(!context().save()); // the rest is saved; the entry waits
        QCOMPARE(entry->state(), PersistentModel::State::Inserted);

        QVERIFY(blocker.remove());
        context().retryWriteConditions();
        QTRY_COMPARE(entry->state(), PersistentModel::State::Stored);
        QVERIFY(!context().hasChanges());
        const std::optional<QString> path = entry->originalImagePath();
        QVERIFY(path && QFile::exists(*path));
    }

    // An image capture waits for its encoding; a text capture that arrives
    // meanwhile runs to its end at once, and the image entry is not in the
    // store until it is complete.
    void capturesInterleaveOnlyWhileWaiting()
    {
        FakePasteboard pasteboard;
        pasteboard.setContents({ .png = pngOf(2000, 1500) });
        QCoro::Task<void> image
            = m_service->addItem(pasteboard.snapshot(), ItemType::image, std::nullopt);
        QVERIFY(!image.isReady());
        QVERIFY(entries().isEmpty());

        QCoro::Task<void> text
            = m_service->addItem(textSnapshot(QStringLiteral("t")), ItemType::text, std::nullopt);
        QVERIFY(text.isReady());
        QCOMPARE(entries().size(), 1);

        QCoro::waitFor(image);
        const auto stored = entries();
        QCOMPARE(stored.size(), 2);
        // The image keeps the time of its change, before the text's.
        QCOMPARE(stored.last()->type(), QStringLiteral("image"));
    }

    void serviceGoneWhileImageIsEncoded()
    {
        FakePasteboard pasteboard;
        pasteboard.setContents({ .png = pngOf(1500, 1500) });
        QCoro::Task<void> image
            = m_service->addItem(pasteboard.snapshot(), ItemType::image, std::nullopt);
        m_service.reset();
        QCoro::waitFor(image);
        QVERIFY(entries().isEmpty());
    }

    // A captured entry stays in memory only while something holds it: many
    // captures leave few objects behind, and a pointer kept to one of them
    // reads null once it went. The entries themselves stay in the store.
    void capturedEntriesAreNotKept()
    {
        QPointer<PersistentModel> first;
        connect(&context(), &ModelContext::objectInserted, this, [&first](PersistentModel *object) {
            if (!first && object->entity().name == ClipboardItemEntity::staticEntity().name)
                first = object;
        });
        for (int i = 0; i < 300; ++i)
            capture(textSnapshot(QStringLiteral("entry %1").arg(i)), ItemType::text,
                DetectedAppInfo {
                    QStringLiteral("org.example.editor"), QStringLiteral("Editor"), {} });
        QTRY_VERIFY(first.isNull());
        QTRY_VERIFY(context().loadedObjectCount() < 10);
        const auto count = context().fetchCount(FetchDescriptor<ClipboardItemEntity>());
        QVERIFY(count);
        QCOMPARE(*count, qint64(300));
        // Read again on demand, with its application.
        ClipboardItemEntity *again
            = m_service->fetchItem(entryWithText(QStringLiteral("entry 0"))->id(), context());
        QVERIFY(again);
        QCOMPARE(again->sourceAppInfo()->bundleIdentifier(), QStringLiteral("org.example.editor"));
    }

    // A link capture stays open for its page step; its entry is visible
    // before the step fills it in. Other types never reach the step.
    void linkCaptureAwaitsMetadataStep()
    {
        QList<PersistentModel::State> seen;
        m_service->setLinkMetadataStep(
            [&seen](ClipboardItemEntity *item, ModelContext &context) -> QCoro::Task<void> {
                seen.append(item->state());
                co_await QCoro::sleepFor(20ms);
                item->setLinkTitle(QStringLiteral("Example"));
                (void)context.save();
            });

        QCoro::Task<void> link = m_service->addItem(
            textSnapshot(QStringLiteral("https://example.com")), ItemType::link, std::nullopt);
        QVERIFY(!link.isReady());
        QCOMPARE(seen, QList<PersistentModel::State> { PersistentModel::State::Stored });
        QVERIFY(!entries().first()->linkTitle());
        QCoro::waitFor(link);
        QCOMPARE(entries().first()->linkTitle().value_or(QString()), QStringLiteral("Example"));

        capture(textSnapshot(QStringLiteral("https://example.org")), ItemType::text);
        QCOMPARE(seen.size(), 1);
    }

    // By default a link capture fetches its page (here a closed loopback
    // port: the fetch fails fast and leaves only the page address, upgraded
    // to https; nothing else is made up).
    void linkCaptureFetchesPageByDefault()
    {
        capture(textSnapshot(QStringLiteral("http://127.0.0.1:1/page")), ItemType::link);
        QCOMPARE(entries().size(), 1);
        const ClipboardItemEntity *item = entries().first();
        QCOMPARE(
            item->linkURL(), std::optional<QString>(QStringLiteral("https://127.0.0.1:1/page")));
        QCOMPARE(item->linkTitle(), std::nullopt);
        QCOMPARE(item->linkDescription(), std::nullopt);
        QCOMPARE(item->linkImageURL(), std::nullopt);
        QCOMPARE(
            item->textContent(), std::optional<QString>(QStringLiteral("http://127.0.0.1:1/page")));
    }
};

QTEST_GUILESS_MAIN(TestClipboardService)
#include "tst_clipboardservice.moc"
