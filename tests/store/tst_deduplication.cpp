// De-duplication after a capture, look-up by id and the bookmark limit.
#include "BookmarkPolicy.h"
#include "ClipboardContentPolicy.h"
#include "ClipboardService.h"
#include "FakePasteboard.h"
#include "HistoryServiceFixture.h"
#include "ImageStorageService.h"
#include "SharedModelContainer.h"
#include "TestSandbox.h"
#include "persistence/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// Turns each local path into a file URL and takes the snapshot from a short-lived fake pasteboard.
// The fake is gone on return, so the snapshot has to stand on its own.
PasteboardSnapshot filesSnapshot(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls.append(QUrl::fromLocalFile(path));
    FakePasteboard pasteboard;
    pasteboard.setContents({ .urls = urls });
    return pasteboard.snapshot();
}

// An entry as a writer would leave it, for key tests.
std::unique_ptr<ClipboardItemEntity> entry(ItemType type, const QString &content)
{
    auto item = std::make_unique<ClipboardItemEntity>(type);
    // For a file, content is a list of paths joined by '|'. "/home/u/a|/home/u/b" becomes a JSON
    // array of two file URLs, with "/home/u/a" as the stored path.
    if (type == ItemType::file) {
        QJsonArray urls;
        const QStringList paths = content.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (const QString &path : paths)
            urls.append(QUrl::fromLocalFile(path).toString());
        item->setFileURLs(QJsonDocument(urls).toJson(QJsonDocument::Compact));
        // value(0) yields an empty string when content held no path, where indexing an empty list
        // would be out of range.
        item->setFilePath(paths.value(0));
    } else {
        item->setTextContent(content);
    }
    return item;
}

// Handed to failNextForTesting() by the tests that need a fetch to fail.
const StoreError kBroken { StoreError::Code::Injected, QStringLiteral("broken") };

} // namespace

// Two ways lead into the history here. capture() goes through the service and so sets off
// de-duplication, while stored() writes straight to the context and can leave duplicates side by
// side. The tests combine the two, then count what is left or look at the entry that survived.
class TestDeduplication : public QObject, protected HistoryServiceFixture
{
    Q_OBJECT

private:
    // Blocks until the coroutine has finished, then finds the new entry by reading the history
    // back. The pointer belongs to the context, and a later capture of the same content may delete
    // the entry behind it.
    ClipboardItemEntity *capture(const PasteboardSnapshot &pasteboard, ItemType type)
    {
        QCoro::waitFor(m_service->addItem(pasteboard, type, std::nullopt));
        auto result = context().fetch(FetchDescriptor<ClipboardItemEntity>(
            std::nullopt, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }));
        // Newest first; ties on the clock keep insertion order, so take the last inserted.
        ClipboardItemEntity *newest = nullptr;
        for (ClipboardItemEntity *item : *result) {
            // With >=, a later element of equal time wins. For times 5, 5, 4 the second 5 is
            // returned; a plain > would stop at the first. An empty history gives null.
            if (!newest || item->timestamp() >= newest->timestamp())
                newest = item;
        }
        return newest;
    }

    // Inserts past the service, so neither de-duplication nor the bookmark limit applies. That is
    // how a test gets several equal or bookmarked entries into the store.
    ClipboardItemEntity *stored(ItemType type, const QString &content, bool bookmarked = false)
    {
        // release() gives up ownership here because the context takes the entry over at insert().
        ClipboardItemEntity *item = entry(type, content).release();
        item->setIsBookmarked(bookmarked);
        context().insert(item);
        // save() returns an optional error, so a true value means failure. Going on with a
        // half-built fixture would make later counts meaningless.
        if (context().save())
            qFatal("fixture save failed");
        return item;
    }

    // Counts every save the context is asked for, with or without changes.
    const int *countSaves()
    {
        // Starting from zero leaves out the saves made while the test set up its entries, so call
        // this after the last stored().
        m_saves = 0;
        context().setFailureInjectorForTesting(
            [this](ModelContext::Operation op) -> std::optional<StoreError> {
                if (op == ModelContext::Operation::Save)
                    ++m_saves;
                // No error returned means the operation goes ahead as usual; the injector only
                // watches.
                return std::nullopt;
            });
        // A pointer to the member, not a copy, so the caller sees the number rise with later
        // saves.
        return &m_saves;
    }
    int m_saves = 0;

    // Without a predicate the whole history is counted. The result is dereferenced unchecked, so
    // no injected fetch failure may still be pending when this is called.
    qint64 count(const std::optional<Predicate> &predicate = std::nullopt)
    {
        return *context().fetchCount(FetchDescriptor<ClipboardItemEntity>(predicate));
    }

private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each test function and each data row, so no entries
    // carry over from one to the next.
    void init() { setUpHistoryService(); }
    void cleanup() { tearDownHistoryService(); }

    void keys_data()
    {
        QTest::addColumn<int>("typeA");
        QTest::addColumn<QString>("contentA");
        QTest::addColumn<int>("typeB");
        QTest::addColumn<QString>("contentB");
        QTest::addColumn<bool>("same");
        // The types travel through the table as plain int and are cast back in keys().
        const int text = int(ItemType::text);
        const int link = int(ItemType::link);
        const int file = int(ItemType::file);
        QTest::newRow("same text") << text << "abc" << text << "abc" << true;
        QTest::newRow("case counts") << text << "abc" << text << "ABC" << false;
        QTest::newRow("white space counts") << text << "abc" << text << "abc " << false;
        // The first text has four code units, the second five, with the accent as a separate
        // combining character. They differ as raw strings, yet must give the same key.
        QTest::newRow("canonically equivalent")
            << text << QStringLiteral("caf\u00E9") << text << QStringLiteral("cafe\u0301") << true;
        // The content is identical and only the type differs, so the type has to be part of the
        // key.
        QTest::newRow("text is never a link")
            << text << "https://a.example" << link << "https://a.example" << false;
        QTest::newRow("same link")
            << link << "https://a.example" << link << "https://a.example" << true;
        QTest::newRow("same file") << file << "/home/u/a" << file << "/home/u/a" << true;
        QTest::newRow("same selection")
            << file << "/home/u/a|/home/u/b" << file << "/home/u/a|/home/u/b" << true;
        // Several files are one selection as a whole, not their folder.
        QTest::newRow("two selections from one folder")
            << file << "/home/u/a|/home/u/b" << file << "/home/u/a|/home/u/c" << false;
        QTest::newRow("the folder itself is not a selection in it")
            << file << "/home/u" << file << "/home/u/a|/home/u/b" << false;
    }
    void keys()
    {
        QFETCH(int, typeA);
        QFETCH(QString, contentA);
        QFETCH(int, typeB);
        QFETCH(QString, contentB);
        QFETCH(bool, same);
        const auto keyA = ClipboardService::duplicateKey(*entry(ItemType(typeA), contentA));
        const auto keyB = ClipboardService::duplicateKey(*entry(ItemType(typeB), contentB));
        // Both keys must exist before they are dereferenced below. It also keeps two missing keys
        // from passing as a match.
        QVERIFY(keyA && keyB);
        // Compares the outcome of the comparison with the expected flag, so one check serves both
        // the equal and the unequal rows.
        QCOMPARE(*keyA == *keyB, same);
    }

    // An entry with nothing to compare by yields no key at all, rather than an empty one that
    // would match other empty entries.
    void entriesWithoutKey()
    {
        QVERIFY(!ClipboardService::duplicateKey(*entry(ItemType::text, QString())));
        QVERIFY(!ClipboardService::duplicateKey(ClipboardItemEntity(ItemType::link)));
        QVERIFY(!ClipboardService::duplicateKey(ClipboardItemEntity(ItemType::image)));
        // No address list: the stored path is the key.
        ClipboardItemEntity pathOnly(ItemType::file);
        pathOnly.setFilePath(QStringLiteral("/tmp/x"));
        // value_or() turns a missing key into a default one, so that case is reported as a
        // mismatch instead of dereferencing an empty optional.
        QCOMPARE(ClipboardService::duplicateKey(pathOnly).value_or(DuplicateKey {}).text,
            QStringLiteral("/tmp/x"));
    }

    void repeatInheritsBookmark()
    {
        // The second capture of "A" may destroy this entry, and QPointer then becomes null instead
        // of dangling.
        QPointer<ClipboardItemEntity> first
            = capture(textSnapshot(QStringLiteral("A")), ItemType::text);
        first->setIsBookmarked(true);
        // The bookmark is saved before the repeat, so the capture starts with no pending changes.
        QVERIFY(!context().save());
        capture(textSnapshot(QStringLiteral("B")), ItemType::text);
        ClipboardItemEntity *again = capture(textSnapshot(QStringLiteral("A")), ItemType::text);

        QVERIFY(again != first);
        QVERIFY(!first || first->isDeleted()); // freed once the event loop runs
        QVERIFY(again->isBookmarked());
        // "B" and the new "A" remain; the first "A" has been replaced.
        QCOMPARE(count(), 2);
        // Removing the old entry and passing on its bookmark must already be saved when the
        // capture ends.
        QVERIFY(!context().hasChanges());
    }

    // Both bookmarked copies go; the new entry carries one bookmark.
    void twoBookmarkedDuplicates()
    {
        stored(ItemType::text, QStringLiteral("x"), true);
        stored(ItemType::text, QStringLiteral("x"), true);
        stored(ItemType::text, QStringLiteral("y"), true);
        // Confirms the starting point: two bookmarked copies of "x" and one "y", all three stored
        // as separate entries.
        QCOMPARE(count(ClipboardService::bookmarkedItemsPredicate()), 3);

        ClipboardItemEntity *latest = capture(textSnapshot(QStringLiteral("x")), ItemType::text);
        QVERIFY(latest->isBookmarked());
        QCOMPARE(count(), 2);
        // The two bookmarks on "x" have become one, and "y" keeps its own: 3 - 2 + 1 = 2.
        QCOMPARE(count(ClipboardService::bookmarkedItemsPredicate()), 2);
    }

    // Three selections that share a folder, or are that folder, stay apart. Capturing the first
    // again adds one entry and removes one, so the count stays at 3.
    void onlyTheSameSelectionOfFilesIsReplaced()
    {
        const QStringList ab { QStringLiteral("/home/u/a"), QStringLiteral("/home/u/b") };
        capture(filesSnapshot(ab), ItemType::file);
        capture(filesSnapshot({ QStringLiteral("/home/u/a"), QStringLiteral("/home/u/c") }),
            ItemType::file);
        capture(filesSnapshot({ QStringLiteral("/home/u") }), ItemType::file);
        QCOMPARE(count(), 3);
        capture(filesSnapshot(ab), ItemType::file);
        QCOMPARE(count(), 3);
    }

    // Content without a key is kept however often it is captured, here two empty texts and two
    // copies of one picture.
    void emptyTextAndImagesAreNeverDeduplicated()
    {
        capture(textSnapshot(QString()), ItemType::text);
        capture(textSnapshot(QString()), ItemType::text);
        QCOMPARE(count(), 2);

        QImage image(8, 8, QImage::Format_RGB32);
        // A QImage made from a size and format starts with uninitialised pixels, so it is filled
        // to give both captures the same defined picture.
        image.fill(Qt::red);
        FakePasteboard pasteboard;
        pasteboard.setContents({ .image = image });
        capture(pasteboard.snapshot(), ItemType::image);
        capture(pasteboard.snapshot(), ItemType::image);
        QCOMPARE(count(Predicate::equal(QStringLiteral("type"), QStringLiteral("image"))), 2);
        // Asking directly for duplicates of an image finds none either, although two images are in
        // the store and a text to look for is passed.
        QVERIFY(m_service
                    ->findDuplicates(ItemType::image, QStringLiteral("[Image]"), QUuid(), context())
                    .isEmpty());
    }

    // Long texts, one of them decomposed (combining accents): the same
    // content in both canonical forms is one entry, digested off the main
    // thread during the capture (and, in a store file, the stored one
    // confirmed there too).
    void longCanonicallyEquivalentTextsAreDuplicates_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::newRow("store in memory") << false;
        QTest::newRow("store file") << true;
    }
    void longCanonicallyEquivalentTextsAreDuplicates()
    {
        QFETCH(bool, onDisk);
        QTemporaryDir storeDir;
        if (onDisk) {
            // init() has already set up a service, which must be taken down before one on a store
            // file replaces it.
            tearDownHistoryService();
            setUpHistoryService(storeDir.filePath(QStringLiteral("default.store")));
        }
        // Twice the threshold, so that the texts are long enough for the background digest. The
        // decomposed form needs two code units per character and ends up twice as long again.
        const qsizetype length = ClipboardService::kBackgroundDigestLength * 2;
        QString composed, decomposed;
        for (qsizetype i = 0; i < length; ++i) {
            composed.append(QChar(0x00E9));
            decomposed.append(QStringLiteral("e\u0301"));
        }
        QPointer<ClipboardItemEntity> first = capture(textSnapshot(composed), ItemType::text);
        capture(textSnapshot(QStringLiteral("between")), ItemType::text);
        ClipboardItemEntity *again = capture(textSnapshot(decomposed), ItemType::text);
        QVERIFY(again != first);
        // The entry keeps the text exactly as captured. Normalising serves the comparison only and
        // must not alter what the user copied.
        QCOMPARE(again->textContent(), std::optional<QString>(decomposed));
        // "between" and the second long text; the first long text was recognised and replaced.
        QCOMPARE(count(), 2);
    }

    // A digest names candidates only: an entry whose stored digest matches
    // but whose content differs stays.
    void digestMatchIsConfirmedByContent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        auto container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
        ModelContext &ctx = container->mainContext();
        auto *other = new ClipboardItemEntity(ItemType::text);
        other->setTextContent(QStringLiteral("other"));
        ctx.insert(other);
        QVERIFY(!ctx.save());
        // Taken for a duplicate, this entry would be removed, and its bookmark would move to the
        // new one.
        other->setIsBookmarked(true);
        other->setTextContent(QStringLiteral("other")); // rewritten with a forged digest
        ctx.setDerivedValue(other, ClipboardItemEntity::duplicateKeyDigestColumn(),
            duplicateKeyDigest(QStringLiteral("wanted")));
        QVERIFY(!ctx.save());
        // Makes sure the forged digest really reached the store. Without it the entry would never
        // become a candidate, and the test would pass without testing anything.
        QCOMPARE(*ctx.fetchCount(FetchDescriptor<ClipboardItemEntity>(
                     Predicate::equal(ClipboardItemEntity::duplicateKeyDigestColumn(),
                         duplicateKeyDigest(QStringLiteral("wanted"))))),
            1);

        ClipboardService service(*m_images, *container);
        QCoro::waitFor(
            service.addItem(textSnapshot(QStringLiteral("wanted")), ItemType::text, std::nullopt));
        QCOMPARE(*ctx.fetchCount(FetchDescriptor<ClipboardItemEntity>()), 2);
        QVERIFY(other->isBookmarked());
    }

    // De-duplication reads the entries that hold the same content, not the
    // history: after a capture into a store of many texts, the context
    // holds the new entry and nothing else.
    void findingDuplicatesReadsNoOtherEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        {
            // The inner block closes this container before the file is opened again, so the second
            // context starts with none of the 2000 entries loaded.
            auto filling = std::move(
                *ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
            for (int i = 0; i < 2000; ++i) {
                // Odd numbers become texts and even ones links. 7 is odd, so "repeated" is a text
                // and can match the text captured later.
                auto *item = new ClipboardItemEntity(i % 2 ? ItemType::text : ItemType::link);
                item->setTextContent(
                    i == 7 ? QStringLiteral("repeated") : QStringLiteral("text %1").arg(i));
                filling->mainContext().insert(item);
            }
            QVERIFY(!filling->mainContext().save());
        }
        auto container
            = std::move(*ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
        ModelContext &ctx = container->mainContext();
        ClipboardService service(*m_images, *container);

        QCoro::waitFor(
            service.addItem(textSnapshot(QStringLiteral("new")), ItemType::text, std::nullopt));
        // Loaded entries are children of the context, so counting the children shows how many were
        // read into memory.
        QCOMPARE(ctx.findChildren<ClipboardItemEntity *>().size(), 1);

        QCoro::waitFor(service.addItem(
            textSnapshot(QStringLiteral("repeated")), ItemType::text, std::nullopt));
        // No event loop is running here, so the deferred deletion of the replaced entry has to be
        // delivered by hand before counting.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The two new entries; the replaced one is freed.
        QCOMPARE(ctx.findChildren<ClipboardItemEntity *>().size(), 2);
        // 2000 stored entries plus two captured ones, less the old "repeated".
        QCOMPARE(*ctx.fetchCount(FetchDescriptor<ClipboardItemEntity>()), 2001);
    }

    void removeDuplicatesSavesOnceOrNotAtAll()
    {
        stored(ItemType::text, QStringLiteral("x"));
        stored(ItemType::text, QStringLiteral("x"));
        ClipboardItemEntity *lone = stored(ItemType::text, QStringLiteral("lone"));
        ClipboardItemEntity *latest = stored(ItemType::text, QStringLiteral("x"));
        const int *saves = countSaves();

        // "lone" has no duplicate, so there is nothing to remove and no save is made.
        m_service->removeDuplicates(*lone, context());
        QCOMPARE(*saves, 0);

        m_service->removeDuplicates(*latest, context());
        QCOMPARE(*saves, 1);
        // Both older copies of "x" go in a single save, leaving "lone" and the latest "x".
        QCOMPARE(count(), 2);
        // Neither removed copy was bookmarked, so the survivor must not gain a bookmark.
        QVERIFY(!latest->isBookmarked());
    }

    void failedCandidateFetchRemovesNothing()
    {
        stored(ItemType::text, QStringLiteral("x"));
        ClipboardItemEntity *latest = stored(ItemType::text, QStringLiteral("x"));
        // Fails just the next fetch, which has to be the one inside removeDuplicates(); count()
        // below then works again.
        context().failNextForTesting(ModelContext::Operation::Fetch, kBroken);
        m_service->removeDuplicates(*latest, context());
        QCOMPARE(count(), 2);
    }

    void bookmarkLimit()
    {
        for (int i = 0; i < 5; ++i)
            stored(ItemType::text, QString::number(i), true);
        // An entry without a bookmark, which must not count towards the limit.
        stored(ItemType::text, QStringLiteral("free"));
        QCOMPARE(BookmarkPolicy::shared().maxCount(), 5);
        QVERIFY(!m_service->canAddBookmark(context()));
        BookmarkPolicy::shared().setMaxCount(25);
        QVERIFY(m_service->canAddBookmark(context()));
        // The policy object is shared, so the limit is put back. The next check needs it too: with
        // five bookmarks and a limit of 5, a working count would refuse, so a yes can only come
        // from the failed one.
        BookmarkPolicy::shared().setMaxCount(5);
        // A failed count counts no bookmarks.
        context().failNextForTesting(ModelContext::Operation::Fetch, kBroken);
        QVERIFY(m_service->canAddBookmark(context()));
    }

    void clearBookmarksSavesOnce()
    {
        ClipboardItemEntity *a = stored(ItemType::text, QStringLiteral("a"), true);
        ClipboardItemEntity *b = stored(ItemType::text, QStringLiteral("b"), true);
        const int *saves = countSaves();
        m_service->clearBookmarks({ a, b }, context());
        QVERIFY(!a->isBookmarked() && !b->isBookmarked());
        QCOMPARE(*saves, 1);
        QVERIFY(!context().hasChanges());

        // An empty list is still saved, which takes the counter from 1 to 2. This differs from
        // removeDuplicates(), which skips the save when it has nothing to do.
        m_service->clearBookmarks({}, context());
        QCOMPARE(*saves, 2);
    }

    void fetchItem()
    {
        ClipboardItemEntity *item = stored(ItemType::text, QStringLiteral("a"));
        // Copied out now, because the entry may no longer be readable after it is removed below.
        const QUuid id = item->id();
        QCOMPARE(m_service->fetchItem(id, context()), item);
        QCOMPARE(m_service->fetchItem(QUuid::createUuid(), context()), nullptr);
        context().failNextForTesting(ModelContext::Operation::Fetch, kBroken);
        // A failed fetch looks the same to the caller as an unknown id: both give null.
        QCOMPARE(m_service->fetchItem(id, context()), nullptr);
        context().remove(item);
        QVERIFY(!context().save());
        QCOMPARE(m_service->fetchItem(id, context()), nullptr);
    }
};

// Runs with a QCoreApplication and no display; QImage, unlike QPixmap, does not need a GUI
// application.
QTEST_GUILESS_MAIN(TestDeduplication)
#include "tst_deduplication.moc"
