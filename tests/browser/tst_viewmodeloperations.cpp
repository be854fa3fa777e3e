// The history view model's operations on entries: copy back in each type's
// flavours (and nothing when there is nothing to copy), the copy
// confirmation's timers, bookmarks within the limit with failed saves undone,
// deletion, opening links, revealing files, and clearing a filter's history
// exactly as confirmed; also their QML forms.
#include "ClipboardBrowserFixture.h"
#include "ClipboardHistoryIndex.h"
#include "ClipboardViewModel.h"
#include "FakeWorkspace.h"
#include "FilterHistoryClearRequest.h"
#include "Localization.h"
#include "PostedEvents.h"
#include "TestImages.h"

#include <QFile>
#include <QJSEngine>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

using ItemType = ClipboardItemEntity::ItemType;

namespace {

// The text matters: the deletion tests expect a logged message that ends with these same words, so
// changing it here means changing it there.
const StoreError diskFull { StoreError::Code::Injected, QStringLiteral("disk full") };

// What a copy-back is expected to write, per flavour.
struct Written
{
    // An optional that is unset means the flavour must not be written, which differs from writing
    // an empty one. For the list of addresses and the PNG bytes, empty plays that part. The data
    // rows fill these fields by position: string, rtf, html, urls, png.
    std::optional<QString> string;
    std::optional<QByteArray> rtf;
    std::optional<QByteArray> html;
    QList<QUrl> urls;
    QByteArray png;
};

// Ids of entries, whatever their order.
QSet<QUuid> ids(const QList<ClipboardItemEntity *> &items)
{
    QSet<QUuid> set;
    for (const ClipboardItemEntity *item : items)
        set.insert(item->id());
    return set;
}

} // namespace

// Lets Qt Test keep a Written in a data column and fetch it back. The macro has to stand outside
// any namespace and after the complete type.
Q_DECLARE_METATYPE(Written)

class ViewModelOperationsTest : public QObject, public ClipboardBrowserFixture
{
    Q_OBJECT

private:
    // Held as a member because init creates it for each row. It works on the fixture's context, so
    // cleanup has to destroy it before the fixture goes.
    std::unique_ptr<ClipboardViewModel> m_vm;
    // The view model works on this very object, which is why the tests can read the opened
    // addresses and revealed paths from it afterwards.
    FakeWorkspace m_workspace;

    QList<ClipboardItemEntity *> allItems()
    {
        // Asks the index again on each call. After a deletion, call it anew instead of keeping an
        // earlier list, which may still hold pointers to deleted entries.
        return ClipboardHistoryIndex::forContext(context()).items();
    }

    // Stores the list as the entry keeps it: a compact JSON array of percent-encoded addresses, in
    // the order given. A file named "one file.txt" is stored with "one%20file.txt" at its end.
    ClipboardItemEntity *addFiles(const QList<QUrl> &urls)
    {
        ClipboardItemEntity *item = addItem(ItemType::file, {});
        QJsonArray array;
        for (const QUrl &url : urls)
            array.append(QString::fromUtf8(url.toEncoded(QUrl::FullyEncoded)));
        item->setFileURLs(QJsonDocument(array).toJson(QJsonDocument::Compact));
        // QVERIFY contains a bare return, which does not compile in a function that returns a
        // pointer, hence the lambda. A failure is recorded but leaves only the lambda. save()
        // returns an error or nothing, so the negation means success.
        [&] { QVERIFY(!context().save()); }();
        return item;
    }

    // An image entry with its full-size file holding `fileBytes` (no file when
    // null) and a stored thumbnail (none when null).
    ClipboardItemEntity *addImage(const QByteArray &fileBytes, const QByteArray &thumbnail)
    {
        ClipboardItemEntity *item = addItem(ItemType::image, QStringLiteral("[Image]"));
        // The file name is derived from the entry's id, so the entry has to exist before its file
        // can be written.
        const QString path
            = m_dir->filePath(ImageStorageService::originalImageFileName(item->id()));
        // Null and empty differ here: null bytes create no file, while empty but non-null bytes
        // would create an empty one. The QFile closes at the end of this block, so the content is
        // on disk before anyone reads it.
        if (!fileBytes.isNull()) {
            QFile file(path);
            [&] { QVERIFY(file.open(QIODevice::WriteOnly)); }();
            file.write(fileBytes);
        }
        // Set even when no file was written. That produces the case of an entry pointing at a file
        // that does not exist, which the thumbnail fallback needs.
        item->setOriginalImagePath(path);
        if (!thumbnail.isNull())
            item->setImageThumbnail(thumbnail);
        [&] { QVERIFY(!context().save()); }();
        return item;
    }

    // Counts through a fetch instead of looking at the entries in hand. A failed fetch gives -1,
    // so it cannot pass for a count of 0.
    int bookmarkedInStore()
    {
        auto count = context().fetchCount(
            FetchDescriptor<ClipboardItemEntity>(ClipboardService::bookmarkedItemsPredicate()));
        return count ? int(*count) : -1;
    }

private Q_SLOTS:
    void init()
    {
        // Done before the browser is set up, so that the new monitor and view model meet an empty
        // pasteboard with no recorded writes.
        m_pasteboard = FakePasteboard(); // the fixture keeps it between tests
        setUpBrowser();
        m_vm = makeViewModel();
        m_vm->setWorkspace(m_workspace);
    }
    void cleanup()
    {
        // The order matters: the view model goes first, while the context and service it uses
        // still exist. The workspace is replaced last, when no view model refers to it any more,
        // and starts the next row without records.
        m_vm.reset();
        tearDownBrowser();
        m_workspace = FakeWorkspace();
    }

    void copyBackWritesEachFlavour_data();
    void copyBackWritesEachFlavour();
    void copyBackWithNothingToWriteLeavesClipboard_data();
    void copyBackWithNothingToWriteLeavesClipboard();
    void imageCopyBackReadsItsFileOffTheMainThread_data();
    void imageCopyBackReadsItsFileOffTheMainThread();
    void copyBackIsNotCapturedByTheMonitor();
    void copyBackOfALongTextWritesTheWholeText();
    void copyFeedbackKeepsItsOwnSecond();
    void bookmarkWithinTheLimit();
    void bookmarkSaveFailureIsUndoneAndReported();
    void clearAllBookmarks();
    void clearAllBookmarksSaveFailureIsUndone();
    void deleteItem();
    void openLink_data();
    void openLink();
    void revealInFinder_data();
    void revealInFinder();
    void clearFilterHistoryOfSelectedApp();
    void clearFilterHistoryDeletesOnlyWhatWasCounted();
    void clearFilterHistorySaveFailureChangesNothing();
    void filterHistoryClearTexts_data();
    void filterHistoryClearTexts();
    void qmlForms();
};

void ViewModelOperationsTest::copyBackWritesEachFlavour_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<Written>("expected");

    const QByteArray html = "<p>Hi <b>there</b></p>";
    const QByteArray rtf = "{\\rtf1\\ansi Hi}";
    QTest::newRow("plain text") << "plain" << Written { QStringLiteral("hello"), {}, {}, {}, {} };
    QTest::newRow("html text") << "html"
                               << Written { QStringLiteral("Hi there"), {}, html, {}, {} };
    // The RTF goes out beside the plain text, so a program that cannot read rich text still gets
    // something to paste.
    QTest::newRow("rtf text") << "rtf" << Written { QStringLiteral("Hi"), rtf, {}, {}, {} };
    // A format that is neither html nor rtf adds no rich flavour. The bytes are left out and the
    // plain text is written alone.
    QTest::newRow("rich data of an unknown format")
        << "unknown format" << Written { QStringLiteral("Hi"), {}, {}, {}, {} };
    // Without plain text the string flavour stays unset. It is neither derived from the HTML nor
    // written as an empty string.
    QTest::newRow("rich data only") << "html only" << Written { {}, {}, html, {}, {} };
    QTest::newRow("link") << "link"
                          << Written { QStringLiteral("https://example.com/a?b=1"), {}, {}, {},
                                 {} };
    // The space and the non-ASCII letter check that the percent-encoding used in the store is
    // undone on the way back to the clipboard.
    const QList<QUrl> files { QUrl::fromLocalFile("/tmp/one file.txt"),
        QUrl::fromLocalFile("/tmp/b"), QUrl::fromLocalFile("/home/u/Ä.png") };
    QTest::newRow("three files in order") << "files" << Written { {}, {}, {}, files, {} };
    // The full-size picture is 40 by 30 and the thumbnail 18 by 18, so the bytes that arrive tell
    // which of the two was used.
    QTest::newRow("image from its file")
        << "image file" << Written { {}, {}, {}, {}, testPng(40, 30) };
    QTest::newRow("image file missing: thumbnail")
        << "image no file" << Written { {}, {}, {}, {}, testPng(18, 18) };
    QTest::newRow("image file cut short: thumbnail")
        << "image truncated" << Written { {}, {}, {}, {}, testPng(18, 18) };
    QTest::newRow("image file not a png: thumbnail")
        << "image not png" << Written { {}, {}, {}, {}, testPng(18, 18) };
}

void ViewModelOperationsTest::copyBackWritesEachFlavour()
{
    QFETCH(QString, kind);
    QFETCH(Written, expected);

    ClipboardItemEntity *item = nullptr;
    // Builds a formatted text entry. The QVERIFY at its end leaves only this lambda, not the test.
    const auto richText = [&](const QString &text, const QByteArray &rich, const QString &format) {
        item = addItem(ItemType::text, text);
        // Tests for null, not for empty: a null text stands for an entry with rich data only, so
        // its text content is removed altogether.
        if (text.isNull())
            item->setTextContent(std::nullopt);
        item->setTextSubType(QStringLiteral("formatted"));
        item->setTextRichContent(rich);
        item->setTextSubTypeFormat(format);
        QVERIFY(!context().save());
    };
    const QByteArray html = "<p>Hi <b>there</b></p>";
    // Each kind named in the data needs a branch here. A row without one leaves the pointer null
    // and is stopped by the QVERIFY after the chain. For the truncated image, chopped(20) drops
    // the last 20 bytes, so the file begins like a PNG but is incomplete.
    if (kind == "plain")
        item = addItem(ItemType::text, QStringLiteral("hello"));
    else if (kind == "html")
        richText(QStringLiteral("Hi there"), html, QStringLiteral("html"));
    else if (kind == "rtf")
        richText(QStringLiteral("Hi"), "{\\rtf1\\ansi Hi}", QStringLiteral("rtf"));
    else if (kind == "unknown format")
        richText(QStringLiteral("Hi"), "<x/>", QStringLiteral("markdown"));
    else if (kind == "html only")
        richText(QString(), html, QStringLiteral("html"));
    else if (kind == "link")
        item = addItem(ItemType::link, QStringLiteral("https://example.com/a?b=1"));
    else if (kind == "files")
        item = addFiles(expected.urls);
    else if (kind == "image file")
        item = addImage(testPng(40, 30), testPng(18, 18));
    else if (kind == "image no file")
        item = addImage(QByteArray(), testPng(18, 18));
    else if (kind == "image truncated")
        item = addImage(testPng(40, 30).chopped(20), testPng(18, 18));
    else if (kind == "image not png")
        item = addImage(encodedImage(QImage(4, 4, QImage::Format_RGB32), "bmp"), testPng(18, 18));
    QVERIFY(item);

    // An arbitrary starting value that makes the expected result exact: one write takes the count
    // from 41 to 42, and two writes would show as 43.
    m_pasteboard.setChangeCount(41);
    // The wanted entry stands second in the list, so taking the first one instead of looking up
    // the id would write "other" and fail.
    QVERIFY(m_vm->copyItem(
        item->id(), { addItem(ItemType::text, QStringLiteral("other")), item }, m_pasteboard));

    // An image's full-size file is read on a worker and written back later.
    QTRY_COMPARE(m_pasteboard.writes().size(), 1);
    const PasteboardContents &written = m_pasteboard.writes().first();
    QCOMPARE(written.string, expected.string);
    QCOMPARE(written.rtf, expected.rtf);
    QCOMPARE(written.html, expected.html);
    QCOMPARE(written.urls, expected.urls);
    QCOMPARE(written.png, expected.png);
    // Pictures travel as PNG bytes. The separate image field stays unset, even when the thumbnail
    // was used.
    QVERIFY(written.image.isNull());
    QCOMPARE(m_pasteboard.changeCount(), 42);
    // The monitor has already noted the count of this write, so its next poll does not take the
    // copy-back for a new copy.
    QCOMPARE(m_monitor->lastChangeCount(), 42);
}

// A long text is not kept with its entry once saved; copying it back reads
// the whole text from the store.
void ViewModelOperationsTest::copyBackOfALongTextWritesTheWholeText()
{
    // This makes 1,000,003 characters: ten digits repeated 100,000 times, then three letters. The
    // distinct ending shows whether the tail was lost.
    const QString text = QStringLiteral("0123456789").repeated(100'000) + QStringLiteral("end");
    // Keeps only the id and drops the pointer, because the entry is fetched afresh below, after
    // the event loop has had a turn.
    const QUuid id = addItem(ItemType::text, text)->id();
    QTest::qWait(0);
    ClipboardItemEntity *item = m_service->fetchItem(id, context());
    QVERIFY(item);
    // Establishes the premise: what the entry has at hand is a preview cut to its fixed length.
    // The full text compared below cannot have come from that preview.
    QCOMPARE(item->textPreview()->size(), ClipboardItemEntity::kTextPreviewLength);
    QVERIFY(m_vm->copyItem(id, { item }, m_pasteboard));
    // No waiting here, unlike for images: a text has to be on the pasteboard by the time copyItem
    // returns.
    QCOMPARE(m_pasteboard.writes().size(), 1);
    QCOMPARE(m_pasteboard.writes().first().string, std::optional<QString>(text));
}

void ViewModelOperationsTest::copyBackWithNothingToWriteLeavesClipboard_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("id not in the list") << "unknown id";
    QTest::newRow("text without content") << "text";
    QTest::newRow("link without text") << "link";
    QTest::newRow("file entry without list") << "file";
    QTest::newRow("image with neither file nor thumbnail") << "image";
}

void ViewModelOperationsTest::copyBackWithNothingToWriteLeavesClipboard()
{
    QFETCH(QString, kind);
    ClipboardItemEntity *item = nullptr;
    if (kind == "unknown id" || kind == "text") {
        item = addItem(ItemType::text, {});
        // Adding an entry with a null string need not leave it without content, so the content is
        // removed explicitly.
        item->setTextContent(std::nullopt);
    } else if (kind == "link") {
        item = addItem(ItemType::link, {});
        item->setTextContent(std::nullopt);
    } else if (kind == "file") {
        item = addItem(ItemType::file, {});
    } else {
        item = addImage(QByteArray(), QByteArray());
    }
    // Puts foreign content on the pasteboard and tells the monitor it has been seen. Both must be
    // just as they are now after the refused copies, so a write that cleared the pasteboard first
    // would be noticed.
    m_pasteboard.setFormats({ { QStringLiteral("text/plain"), "what the user copied" } });
    m_monitor->setLastChangeCount(m_pasteboard.changeCount());
    const qint64 count = m_pasteboard.changeCount();
    // In the unknown id case the list holds an entry, but not one with this id. In the other cases
    // the entry is found and has nothing to offer.
    const QUuid id = kind == "unknown id" ? QUuid::createUuid() : item->id();

    // The form taking an id and a list and the form called from QML must both return false, so a
    // caller can tell that no copy took place.
    QVERIFY(!m_vm->copyItem(id, { item }, m_pasteboard));
    QVERIFY(!m_vm->copyItem(ClipboardViewModel::idString(id)));

    QVERIFY(m_pasteboard.writes().isEmpty());
    QCOMPARE(m_pasteboard.changeCount(), count);
    QCOMPARE(m_pasteboard.string(), std::optional<QString>(QStringLiteral("what the user copied")));
    QCOMPARE(m_monitor->lastChangeCount(), count);
}

void ViewModelOperationsTest::imageCopyBackReadsItsFileOffTheMainThread_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << "";
    QTest::newRow("a later copy-back") << "copy back";
    QTest::newRow("another client copies") << "other client";
}

// The window never waits for the full-size file: copyItem returns before it
// is read, the clipboard is written once it is, and only while nothing newer
// has reached the clipboard in between.
void ViewModelOperationsTest::imageCopyBackReadsItsFileOffTheMainThread()
{
    QFETCH(QString, meanwhile);
    const QByteArray png = testPng(400, 300);
    ClipboardItemEntity *image = addImage(png, testPng(18, 18));
    ClipboardItemEntity *text = addItem(ItemType::text, QStringLiteral("later"));
    const QList<ClipboardItemEntity *> items { image, text };

    // True is returned before anything is written: for an image it means that the copy has begun,
    // not that the clipboard already holds it. The next line depends on no event being processed
    // in between.
    QVERIFY(m_vm->copyItem(image->id(), items, m_pasteboard));
    QVERIFY(m_pasteboard.writes().isEmpty());

    if (meanwhile == "copy back") {
        QVERIFY(m_vm->copyItem(text->id(), items, m_pasteboard));
    } else if (meanwhile == "other client") {
        m_pasteboard.setFormats({ { QStringLiteral("text/plain"), "someone else" } });
    }
    // Taken after the copy that came in between, so any later rise could only come from the
    // outdated image.
    const qint64 countBefore = m_pasteboard.changeCount();
    // Waits for the worker and then lets the main thread handle what it posted. Without this, the
    // two cases that expect no image could pass merely because the read had not finished yet.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    if (meanwhile.isEmpty()) {
        QTRY_COMPARE(m_pasteboard.writes().size(), 1);
        QCOMPARE(m_pasteboard.writes().first().png, png);
        QCOMPARE(m_monitor->lastChangeCount(), m_pasteboard.changeCount());
    } else {
        QVERIFY(handlePostedEvents());
        QCOMPARE(m_pasteboard.changeCount(), countBefore);
        // The one write in the copy-back case is the later text itself. The other client's content
        // was set directly and is not recorded as a write, so there the list stays empty.
        const qsizetype expected = meanwhile == "copy back" ? 1 : 0;
        QCOMPARE(m_pasteboard.writes().size(), expected);
        if (expected)
            QCOMPARE(m_pasteboard.writes().first().string,
                std::optional<QString>(QStringLiteral("later")));
    }
}

void ViewModelOperationsTest::copyBackIsNotCapturedByTheMonitor()
{
    int captured = 0;
    m_monitor->setOnClipboardChanged([&](const PasteboardSnapshot &, ItemType,
                                         const std::optional<DetectedAppInfo> &) { ++captured; });
    m_monitor->startMonitoring();
    ClipboardItemEntity *item = addItem(ItemType::text, QStringLiteral("copied back"));

    // The QML form writes to the pasteboard the monitor polls.
    QVERIFY(m_vm->copyItem(ClipboardViewModel::idString(item->id())));
    QCOMPARE(m_pasteboard.writes().size(), 1);
    // The copy-back has brought the monitor's count level with the pasteboard's, which is the
    // reason the check below finds nothing new.
    QCOMPARE(m_monitor->lastChangeCount(), m_pasteboard.changeCount());
    // Called directly so that the result does not depend on when the monitor's own timer fires.
    m_monitor->checkForChanges();
    QCOMPARE(captured, 0);

    // The counter-check: a copy by someone else is reported. Without it, a monitor that never
    // reports anything would pass the test as well.
    m_pasteboard.setFormats({ { QStringLiteral("text/plain"), "someone else" } });
    m_monitor->checkForChanges();
    QCOMPARE(captured, 1);
    m_monitor->stopMonitoring();
}

void ViewModelOperationsTest::copyFeedbackKeepsItsOwnSecond()
{
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();

    // A, then B 0.4 s later: A's timer (at 1 s) leaves B's mark alone.
    // The waits are the times this checks, not waits for a state.
    m_vm->flashCopyFeedback(a);
    QCOMPARE(m_vm->copyFeedbackItemId(), a);
    QTest::qWait(400);
    m_vm->flashCopyFeedback(b);
    // This ends about 1.15 s after A was marked and 0.75 s after B. A's timer has run by then and
    // B's, due at about 1.4 s, has not. Both waits need that margin if they are changed.
    QTest::qWait(750);
    QCOMPARE(m_vm->copyFeedbackItemId(), b);
    QTRY_COMPARE(m_vm->copyFeedbackItemId(), std::nullopt);

    // The same entry twice: its mark ends with the first timer.
    QSignalSpy spy(m_vm.get(), &ClipboardViewModel::copyFeedbackItemIdChanged);
    // Marks the entry through the QML form first and the C++ form second, which have to act on the
    // same state.
    m_vm->flashCopyFeedback(ClipboardViewModel::idString(a));
    QTest::qWait(400);
    m_vm->flashCopyFeedback(a);
    QTest::qWait(750);
    // Checked about 1.15 s after the first mark. The first timer finds its own entry still marked
    // and clears it, although the second mark is only 0.75 s old.
    QCOMPARE(m_vm->copyFeedbackItemId(), std::nullopt);
    QCOMPARE(spy.count(), 2); // set once (the second set was equal), cleared once
}

void ViewModelOperationsTest::bookmarkWithinTheLimit()
{
    // The policy is one shared object, so the limit is set explicitly here instead of relying on
    // whatever value it holds.
    BookmarkPolicy::shared().setMaxCount(5);
    QList<ClipboardItemEntity *> bookmarked;
    for (int i = 0; i < 5; ++i)
        bookmarked.append(
            addItem(ItemType::text, QString::number(i), QDateTime::currentDateTime(), true));
    ClipboardItemEntity *sixth = addItem(ItemType::text, QStringLiteral("sixth"));

    // Five entries are bookmarked and the limit is 5, so the sixth is refused. The outcome carries
    // the limit, and the entry itself stays unchanged.
    BookmarkToggleOutcome outcome = m_vm->toggleBookmark(sixth->id(), context());
    QVERIFY(outcome.isLimitReached());
    QCOMPARE(outcome.limit(), 5);
    QVERIFY(!sixth->isBookmarked());

    // Removing is always possible, also above a lowered limit.
    BookmarkPolicy::shared().setMaxCount(3);
    // Five bookmarks under a limit of 3 is allowed to exist. Removing one leaves 4, still above
    // the limit, which shows that the limit is checked only when a bookmark is added.
    outcome = m_vm->toggleBookmark(bookmarked.at(2)->id(), context());
    QVERIFY(outcome.isToggled());
    QVERIFY(!bookmarked.at(2)->isBookmarked());
    QCOMPARE(bookmarkedInStore(), 4);

    BookmarkPolicy::shared().setMaxCount(5);
    // With the limit back at 5 and 4 bookmarks stored, there is room for exactly one more.
    QVERIFY(m_vm->toggleBookmark(sixth->id(), context()).isToggled());
    QVERIFY(sixth->isBookmarked());
    // A successful toggle has already saved, so no change is left waiting in the context.
    QVERIFY(!context().hasChanges());

    // An unknown id is a failure of its own kind: it has its own code and text and is not reported
    // as a failed save, since no save was attempted for it.
    outcome = m_vm->toggleBookmark(QUuid::createUuid(), context());
    QVERIFY(outcome.isFailure());
    QCOMPARE(outcome.errorCode(), 1);
    QCOMPARE(outcome.errorDescription(), QStringLiteral("Item not found"));
    QVERIFY(!outcome.isSaveFailure());
}

void ViewModelOperationsTest::bookmarkSaveFailureIsUndoneAndReported()
{
    ClipboardItemEntity *item = addItem(ItemType::text, QStringLiteral("keep me"));
    // Armed after the entry has been added, so that the save made by the toggle is the one that
    // fails.
    context().failNextForTesting(ModelContext::Operation::Save, diskFull);
    const BookmarkToggleOutcome outcome = m_vm->toggleBookmark(item->id(), context());
    QVERIFY(outcome.isFailure());
    QVERIFY(outcome.isSaveFailure());
    QCOMPARE(outcome.errorCode(), int(ClipboardViewModelError::saveFailed));
    QCOMPARE(outcome.errorDescription(),
        localizedText(QStringLiteral("alert_bookmark_save_failed_message")));
    // The entry in memory is back to its old state too, not only the store. A window showing it
    // would otherwise display a bookmark that was never saved.
    QVERIFY(!item->isBookmarked());
    QCOMPARE(bookmarkedInStore(), 0);
    // The next save stores nothing the user was told had failed.
    QVERIFY(!context().save());
    // Had the toggle only reported the error and left the change in the context, this successful
    // save would have stored it and the count would be 1.
    QCOMPARE(bookmarkedInStore(), 0);
}

void ViewModelOperationsTest::clearAllBookmarks()
{
    QSignalSpy saves(&context(), &ModelContext::didSave);
    addItem(ItemType::text, QStringLiteral("plain"));
    // Drops whatever adding the entry recorded, so the count below belongs to clearAllBookmarks
    // alone.
    saves.clear();
    QCOMPARE(m_vm->clearAllBookmarks(context()), std::nullopt);
    QCOMPARE(saves.count(), 0); // nothing bookmarked: nothing saved

    ClipboardItemEntity *a
        = addItem(ItemType::text, QStringLiteral("a"), QDateTime::currentDateTime(), true);
    ClipboardItemEntity *b = addItem(
        ItemType::link, QStringLiteral("https://b.example"), QDateTime::currentDateTime(), true);
    saves.clear();
    // The form without arguments is the one for QML: it returns an empty string where the C++ form
    // returns nullopt. Both mean that nothing went wrong.
    QCOMPARE(m_vm->clearAllBookmarks(), QString());
    QVERIFY(!a->isBookmarked());
    QVERIFY(!b->isBookmarked());
    // Two bookmarks are removed with one save, so they succeed or fail together.
    QCOMPARE(saves.count(), 1);
    QCOMPARE(bookmarkedInStore(), 0);
}

void ViewModelOperationsTest::clearAllBookmarksSaveFailureIsUndone()
{
    ClipboardItemEntity *a
        = addItem(ItemType::text, QStringLiteral("a"), QDateTime::currentDateTime(), true);
    ClipboardItemEntity *b
        = addItem(ItemType::text, QStringLiteral("b"), QDateTime::currentDateTime(), true);
    context().failNextForTesting(ModelContext::Operation::Save, diskFull);
    // On failure the return value is the text to show to the user, not the store's own error.
    QCOMPARE(m_vm->clearAllBookmarks(context()),
        localizedText(QStringLiteral("alert_bookmark_save_failed_message")));
    QVERIFY(a->isBookmarked());
    QVERIFY(b->isBookmarked());
    // This save succeeds and would store any removal left behind in memory. Both bookmarks still
    // being counted shows that the undo was complete.
    QVERIFY(!context().save());
    QCOMPARE(bookmarkedInStore(), 2);
}

void ViewModelOperationsTest::deleteItem()
{
    ClipboardItemEntity *item = addItem(ItemType::text, QStringLiteral("gone soon"));
    // The id is copied out first because the entry is deleted below and its pointer must not be
    // read after that.
    const QUuid id = item->id();
    m_vm->setSelectedItemId(id);

    context().failNextForTesting(ModelContext::Operation::Save, diskFull);
    // Has to be registered before the call that logs. It keeps the expected message out of the
    // output and also fails the test if that message never comes.
    QTest::ignoreMessage(QtCriticalMsg, "Failed to persist deletions: disk full");
    QCOMPARE(m_vm->deleteItem(id, context()),
        localizedText(QStringLiteral("alert_settings_delete_failed_message")));
    // After the failed save the entry can still be fetched, so the user can try the deletion
    // again.
    QVERIFY(m_service->fetchItem(id, context()));

    // The same deletion works the second time, since the injected failure applied to one save
    // only.
    QCOMPARE(m_vm->deleteItem(ClipboardViewModel::idString(id)), QString());
    QVERIFY(!m_service->fetchItem(id, context()));
    QCOMPARE(m_vm->selectedItemId(), id); // the window moves the selection
    // Already gone: a success.
    QCOMPARE(m_vm->deleteItem(id, context()), std::nullopt);
}

void ViewModelOperationsTest::openLink_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << int(ItemType::link) << "https://example.com/p?q=1#f"
                           << "https://example.com/p?q=1#f";
    QTest::newRow("http") << int(ItemType::link) << "http://example.org"
                          << "http://example.org";
    // QUrl turns the scheme into lower case while parsing, so the address counts as https and is
    // opened in that spelling.
    QTest::newRow("upper-case scheme") << int(ItemType::link) << "HTTPS://example.com"
                                       << "https://example.com";
    // An empty last column means that nothing may be opened. Of the addresses in these rows, only
    // those with an http or https scheme and a host get through.
    QTest::newRow("local file") << int(ItemType::link) << "file:///etc/passwd"
                                << "";
    QTest::newRow("script") << int(ItemType::link) << "javascript:alert(1)"
                            << "";
    QTest::newRow("other scheme") << int(ItemType::link) << "ftp://example.com/x"
                                  << "";
    // The scheme is accepted, yet with no host there is nowhere to go, so checking the scheme
    // alone would not be enough.
    QTest::newRow("no host") << int(ItemType::link) << "https://"
                             << "";
    QTest::newRow("no address") << int(ItemType::link) << "not a link at all"
                                << "";
    // The text is a valid address, but the type of the entry decides: a text entry is not opened
    // as a link.
    QTest::newRow("text entry") << int(ItemType::text) << "https://example.com"
                                << "";
}

void ViewModelOperationsTest::openLink()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QString, opened);
    ClipboardItemEntity *item = addItem(ItemType(type), text);
    // Differs from the text on purpose. If this stored address were opened, it would show up in
    // the comparison below.
    item->setLinkURL(QStringLiteral("https://stored.example/page")); // never used
    m_vm->openLink(*item);
    m_vm->openLink(ClipboardViewModel::idString(item->id()));
    // Each address is expected twice, once for the form taking the entry and once for the form
    // taking its id. This catches one of them skipping the checks.
    const QList<QUrl> expected
        = opened.isEmpty() ? QList<QUrl>() : QList<QUrl> { QUrl(opened), QUrl(opened) };
    QCOMPARE(m_workspace.openedURLs(), expected);
}

void ViewModelOperationsTest::revealInFinder_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("revealed");
    QTest::addColumn<bool>("asked"); // whether the workspace was asked at all
    // Stored addresses are percent-encoded while the workspace gets plain paths, so "a%20b.txt"
    // has to arrive as "a b.txt".
    QTest::newRow("one file") << int(ItemType::file) << QStringList { "file:///home/u/a%20b.txt" }
                              << QStringList { "/home/u/a b.txt" } << true;
    // The slash at the end of a folder's address is kept in the path.
    QTest::newRow("a folder") << int(ItemType::file) << QStringList { "file:///home/u/Folder/" }
                              << QStringList { "/home/u/Folder/" } << true;
    // Files of one entry go out together in one request, in their stored order, and not as one
    // request per file.
    QTest::newRow("two files, all shown")
        << int(ItemType::file) << QStringList { "file:///a", "file:///b%20c" }
        << QStringList { "/a", "/b c" } << true;
    QTest::newRow("the same file twice, once")
        << int(ItemType::file) << QStringList { "file:///a", "file:///a" } << QStringList { "/a" }
        << true;
    // "relative/b" has no file scheme and gives no local path. It is left out without holding back
    // the file next to it.
    QTest::newRow("only the files it can name")
        << int(ItemType::file) << QStringList { "file:///a", "relative/b" } << QStringList { "/a" }
        << true;
    // A file entry the desktop cannot be asked about is still answered, as
    // not shown, so that the window can say so.
    QTest::newRow("no list") << int(ItemType::file) << QStringList() << QStringList() << true;
    QTest::newRow("no file it can name")
        << int(ItemType::file) << QStringList { "relative/b" } << QStringList() << true;
    // Holds a usable file address but is not a file entry, so the workspace is not even called.
    QTest::newRow("text entry") << int(ItemType::text) << QStringList { "file:///a" }
                                << QStringList() << false;
}

void ViewModelOperationsTest::revealInFinder()
{
    QFETCH(int, type);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, revealed);
    QFETCH(bool, asked);
    ClipboardItemEntity *item = addItem(ItemType(type), {});
    // An empty list in the row means that the entry gets no list at all, instead of an empty JSON
    // array.
    if (!urls.isEmpty())
        item->setFileURLs(
            QJsonDocument(QJsonArray::fromStringList(urls)).toJson(QJsonDocument::Compact));
    m_vm->revealInFinder(*item);
    m_vm->revealInFinder(ClipboardViewModel::idString(item->id()));
    // Distinguishes two kinds of nothing: a file entry without usable paths gives two requests
    // with empty lists, while another type of entry gives no request.
    QCOMPARE(m_workspace.revealedPaths(),
        (asked ? QList<QStringList> { revealed, revealed } : QList<QStringList> {}));
}

void ViewModelOperationsTest::clearFilterHistoryOfSelectedApp()
{
    SourceAppInfoEntity *app
        = addApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    ClipboardItemEntity *a
        = addItem(ItemType::text, QStringLiteral("a"), QDateTime::currentDateTime(), false, app);
    ClipboardItemEntity *b = addItem(ItemType::link, QStringLiteral("https://b.example"),
        QDateTime::currentDateTime(), false, app);
    ClipboardItemEntity *other = addItem(ItemType::text, QStringLiteral("other"));
    const ClipboardFilter filter = ClipboardFilter::app(app->bundleIdentifier());

    // With a bookmarked entry left, the filter stays and the window's state
    // starts over.
    ClipboardItemEntity *kept
        = addItem(ItemType::text, QStringLiteral("kept"), QDateTime::currentDateTime(), true, app);
    // The filter comes first because setting it resets the page and the selection. The selected
    // entry is one of those about to be deleted.
    m_vm->setSelectedFilter(filter);
    m_vm->setLoadedItemCount(300);
    m_vm->setSelectedItemId(a->id());
    m_vm->setFocusedActionIndex(1);
    m_vm->setCopyFeedbackItemId(a->id());
    FilterHistoryClearRequest request
        = m_vm->filterHistoryClearRequest(filter, allItems(), QStringLiteral("Editor"));
    // Of the four entries, a and b count. The bookmarked one is spared, and the fourth does not
    // belong to this application.
    QCOMPARE(request.itemCount, 2);
    QCOMPARE(m_vm->clearFilterHistory(request, allItems(), context()), std::nullopt);
    QCOMPARE(ids(allItems()), ids({ kept, other }));
    QCOMPARE(m_vm->selectedFilter(), filter);
    QCOMPARE(m_vm->loadedItemCount(), 100);
    QCOMPARE(m_vm->selectedItemId(), std::nullopt);
    QCOMPARE(m_vm->focusedActionIndex(), std::nullopt);
    // Clearing the history also removes the copy confirmation, which a plain change of filter
    // leaves alone.
    QCOMPARE(m_vm->copyFeedbackItemId(), std::nullopt);
    Q_UNUSED(b);

    // Nothing of the application left: back to every entry.
    QVERIFY(m_vm->toggleBookmark(kept->id(), context()).isToggled());
    m_vm->setLoadedItemCount(200);
    m_vm->setCopyFeedbackItemId(other->id());
    request = m_vm->filterHistoryClearRequest(filter, allItems());
    QCOMPARE(m_vm->clearFilterHistory(request, allItems(), context()), std::nullopt);
    QCOMPARE(allItems(), QList<ClipboardItemEntity *> { other });
    // The application has no entries left, so staying on its filter would show an empty list. The
    // page is back at 100 as well, as after any assignment of a filter.
    QCOMPARE(m_vm->selectedFilter(), ClipboardFilter::allItems());
    QCOMPARE(m_vm->loadedItemCount(), 100);
    QCOMPARE(m_vm->copyFeedbackItemId(), other->id()); // nothing else is reset

    // A type filter is never switched away from.
    addItem(ItemType::image, QStringLiteral("[Image]"));
    const ClipboardFilter images = ClipboardFilter::type(ItemType::image);
    m_vm->setSelectedFilter(images);
    request = m_vm->filterHistoryClearRequest(images, allItems());
    QCOMPARE(m_vm->clearFilterHistory(request, allItems(), context()), std::nullopt);
    // The last image is gone and the filter selects nothing, yet it stays. Only the application
    // filter above falls back to showing every entry.
    QCOMPARE(m_vm->selectedFilter(), images);
    QCOMPARE(allItems(), QList<ClipboardItemEntity *> { other });
}

void ViewModelOperationsTest::clearFilterHistoryDeletesOnlyWhatWasCounted()
{
    ClipboardItemEntity *counted = addItem(ItemType::text, QStringLiteral("counted"));
    ClipboardItemEntity *bookmarkedMeanwhile
        = addItem(ItemType::text, QStringLiteral("bookmarked meanwhile"));
    const ClipboardFilter texts = ClipboardFilter::type(ItemType::text);
    // The request remembers the ids of the entries it counted, not just the filter. The deletion
    // works from those ids, so the number shown to the user remains an upper bound for what is
    // deleted.
    const FilterHistoryClearRequest request = m_vm->filterHistoryClearRequest(texts, allItems());
    QCOMPARE(request.itemCount, 2);
    QCOMPARE(QSet<QUuid>(request.itemIds.cbegin(), request.itemIds.cend()),
        ids({ bookmarkedMeanwhile, counted }));

    // While the alert is open: a new copy arrives, another is bookmarked.
    ClipboardItemEntity *arrived = addItem(ItemType::text, QStringLiteral("arrived while asking"));
    bookmarkedMeanwhile->setIsBookmarked(true);
    QVERIFY(!context().save());

    // The list passed in is the current one and contains the new arrival, which matches the filter
    // but is missing from the request. The bookmarked entry is in the request but is checked again
    // now. Only the first entry meets both conditions and goes.
    QCOMPARE(m_vm->clearFilterHistory(request, allItems(), context()), std::nullopt);
    QCOMPARE(ids(allItems()), ids({ arrived, bookmarkedMeanwhile }));
}

void ViewModelOperationsTest::clearFilterHistorySaveFailureChangesNothing()
{
    SourceAppInfoEntity *app
        = addApp(QStringLiteral("org.example.Editor"), QStringLiteral("Editor"));
    ClipboardItemEntity *a
        = addItem(ItemType::text, QStringLiteral("a"), QDateTime::currentDateTime(), false, app);
    const ClipboardFilter filter = ClipboardFilter::app(app->bundleIdentifier());
    m_vm->setSelectedFilter(filter);
    m_vm->setLoadedItemCount(200);
    m_vm->setSelectedItemId(a->id());
    const FilterHistoryClearRequest request = m_vm->filterHistoryClearRequest(filter, allItems());

    context().failNextForTesting(ModelContext::Operation::Save, diskFull);
    QTest::ignoreMessage(QtCriticalMsg, "Failed to persist deletions: disk full");
    QCOMPARE(m_vm->clearFilterHistory(request, allItems(), context()),
        localizedText(QStringLiteral("alert_settings_delete_failed_message")));
    // The page, the selection and the filter are touched only once the deletion has been saved.
    // After a failure the window looks as it did before, and the same request could be confirmed
    // again.
    QCOMPARE(allItems(), QList<ClipboardItemEntity *> { a });
    QCOMPARE(m_vm->selectedFilter(), filter);
    QCOMPARE(m_vm->loadedItemCount(), 200);
    QCOMPARE(m_vm->selectedItemId(), a->id());
}

void ViewModelOperationsTest::filterHistoryClearTexts_data()
{
    QTest::addColumn<ClipboardFilter>("filter");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    // Texts with a count go through the formatting function and the titles through the plain
    // lookup, so the expected values come from the same translations as the real ones.
    const auto f = [](const char *key, const QVariantList &args = {}) {
        return args.isEmpty() ? localizedText(QString::fromLatin1(key))
                              : localizedFormat(QString::fromLatin1(key), args);
    };
    // The 12 in these rows has to match the itemCount that the test puts into its request.
    QTest::newRow("text") << ClipboardFilter::type(ItemType::text)
                          << f("alert_delete_text_history_title")
                          << f("alert_delete_non_bookmarked_text_message", { 12 });
    QTest::newRow("link") << ClipboardFilter::type(ItemType::link)
                          << f("alert_delete_link_history_title")
                          << f("alert_delete_non_bookmarked_links_message", { 12 });
    QTest::newRow("file") << ClipboardFilter::type(ItemType::file)
                          << f("alert_delete_file_history_title")
                          << f("alert_delete_non_bookmarked_files_message", { 12 });
    QTest::newRow("image") << ClipboardFilter::type(ItemType::image)
                           << f("alert_delete_image_history_title")
                           << f("alert_delete_non_bookmarked_images_message", { 12 });
    // Written out in full because the name is the point here. Inserting the name first and the
    // count in a second pass would turn "Notes %1" into "Notes 12", so both values have to go in
    // without rescanning the inserted text.
    QTest::newRow("app") << ClipboardFilter::app(QStringLiteral("org.example.N"))
                         << QStringLiteral("Clear History from Notes %1?")
                         << QStringLiteral("All items from Notes %1 that aren't bookmarked will be "
                                           "deleted (12 in total). This can't be undone.");
    // Clearing by filter has no wording for every entry or for the bookmarks, so both texts are
    // empty.
    QTest::newRow("all") << ClipboardFilter::allItems() << QString() << QString();
    QTest::newRow("bookmarked") << ClipboardFilter::bookmarked() << QString() << QString();
}

void ViewModelOperationsTest::filterHistoryClearTexts()
{
    QFETCH(ClipboardFilter, filter);
    QFETCH(QString, title);
    QFETCH(QString, message);
    // Filled by hand, without a view model or entries: the two texts depend only on the filter,
    // the count and the name.
    FilterHistoryClearRequest request;
    request.filter = filter;
    request.itemCount = 12;
    // A name holding a placeholder is inserted as it stands.
    request.appDisplayName = QStringLiteral("Notes %1");
    QCOMPARE(request.filterHistoryClearTitle(), title);
    QCOMPARE(request.filterHistoryClearMessage(), message);
}

void ViewModelOperationsTest::qmlForms()
{
    // One entry is already bookmarked and the limit is 1, so the first toggle from the script has
    // to report the limit.
    BookmarkPolicy::shared().setMaxCount(1);
    ClipboardItemEntity *first = addItem(ItemType::image, QStringLiteral("[Image]"));
    ClipboardItemEntity *second
        = addItem(ItemType::image, QStringLiteral("[Image]"), QDateTime::currentDateTime(), true);
    QQmlEngine engine;
    // An object without a parent that is handed to newQObject would otherwise belong to the script
    // engine and could be deleted by its garbage collector, although m_vm owns it.
    QJSEngine::setObjectOwnership(m_vm.get(), QJSEngine::CppOwnership);
    engine.globalObject().setProperty(QStringLiteral("vm"), engine.newQObject(m_vm.get()));
    // A script error does not stop the test here. It is logged, and the error value then fails the
    // comparison that uses it, so the log shows the cause.
    const auto run = [&](const QString &code) {
        const QJSValue result = engine.evaluate(code);
        if (result.isError())
            qWarning() << result.toString();
        return result;
    };
    const QString firstId = ClipboardViewModel::idString(first->id());

    QJSValue outcome = run(QStringLiteral("vm.toggleBookmark('%1')").arg(firstId));
    QCOMPARE(outcome.property("isLimitReached").toBool(), true);
    QCOMPARE(outcome.property("limit").toInt(), 1);
    // Text that is not an id becomes an ordinary failure outcome and does not raise a script
    // error.
    QCOMPARE(run(QStringLiteral("vm.toggleBookmark('nonsense').isFailure")).toBool(), true);
    // Removes the only bookmark. That is why the clear request below counts both images and not
    // just one.
    QCOMPARE(run(QStringLiteral("vm.toggleBookmark('%1').isToggled")
                     .arg(ClipboardViewModel::idString(second->id())))
                 .toBool(),
        true);

    // The request round-trips through a script value into the deletion.
    run(QStringLiteral("var request = vm.filterHistoryClearRequest('type-image', '')"));
    // The variable declared by the previous script lives on in the engine's global object, so the
    // following scripts can go on using it.
    QCOMPARE(run(QStringLiteral("request.isValid")).toBool(), true);
    QCOMPARE(run(QStringLiteral("request.itemCount")).toInt(), 2);
    QCOMPARE(run(QStringLiteral("request.filterId")).toString(), QStringLiteral("type-image"));
    QCOMPARE(run(QStringLiteral("request.filterHistoryClearTitle")).toString(),
        localizedText(QStringLiteral("alert_delete_image_history_title")));
    // Hands the script's value back to C++. An empty string means success, and the next line
    // confirms that the ids survived the trip, since both images are gone.
    QCOMPARE(run(QStringLiteral("vm.clearFilterHistory(request)")).toString(), QString());
    QCOMPARE(allItems().size(), 0);
    // The filter exists but has nothing left to delete, so the request is not valid and a window
    // can skip asking.
    QCOMPARE(run(QStringLiteral("vm.filterHistoryClearRequest('type-image', '').isValid")).toBool(),
        false);
    // An unknown filter id also gives a request that is not valid, instead of one that covers
    // every entry.
    QCOMPARE(
        run(QStringLiteral("vm.filterHistoryClearRequest('no such filter', '').isValid")).toBool(),
        false);
}

QTEST_MAIN(ViewModelOperationsTest)
#include "tst_viewmodeloperations.moc"
