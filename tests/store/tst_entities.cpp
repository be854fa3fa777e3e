// The history entities' own rules: creation values, derived accessors, the
// path helpers, the type enumerations and per-field notification.
#include "ClipboardItemEntity.h"
#include "SourceAppInfoEntity.h"

#include <QBuffer>
#include <QJsonArray>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

using ItemType = ClipboardItemEntity::ItemType;

// Qt Test runs the private slots in the order declared. A slot ending in _data is not a test
// itself: it fills the table that the slot without the suffix then runs through, once per row,
// fetching columns by name. The column names in both halves must therefore match exactly.
class EntitiesTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newEntryHasCreationValues();
    void itemTypeReadsUnknownTypesAsText_data();
    void itemTypeReadsUnknownTypesAsText();
    void itemTypeRawAndJsonForms();
    void fileURLListDecodesOnlyStringArrays_data();
    void fileURLListDecodesOnlyStringArrays();
    void thumbnailImageDecodesPNGOnly();
    void commonParentPath_data();
    void commonParentPath();
    void fileDisplayPath_data();
    void fileDisplayPath();
    void everyWriteNotifiesEvenWhenEqual();
    void optionalFieldsCanBeClearedAgain();
};

void EntitiesTest::optionalFieldsCanBeClearedAgain()
{
    ClipboardItemEntity item(ItemType::file);
    item.setFileModifiedAt(QDateTime::currentDateTime());
    item.setFilePath(QStringLiteral("/tmp/x"));
    // Proves that the first write took effect, so the comparison with nullopt below shows a value
    // being cleared and not a field that was never set.
    QVERIFY(item.fileModifiedAt());
    item.setFileModifiedAt(std::nullopt);
    item.setFilePath(std::nullopt);
    QCOMPARE(item.fileModifiedAt(), std::nullopt);
    QCOMPARE(item.filePath(), std::nullopt);
}

void EntitiesTest::newEntryHasCreationValues()
{
    // Taken before the item is built, so the creation time can be bracketed between this moment
    // and a second reading of the clock. Both ends are inclusive, since all three readings may
    // fall in the same millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    ClipboardItemEntity item(ItemType::image);
    // A second item of the same type exists only to show that ids differ between entries.
    ClipboardItemEntity other(ItemType::image);
    QVERIFY(!item.id().isNull());
    QVERIFY(item.id() != other.id());
    QVERIFY(item.timestamp() >= before && item.timestamp() <= QDateTime::currentDateTimeUtc());
    QCOMPARE(item.type(), QStringLiteral("image"));
    QCOMPARE(item.fileSizeBytes(), 0);
    QCOMPARE(item.imageWidth(), 0);
    QCOMPARE(item.imageHeight(), 0);
    QVERIFY(!item.isBookmarked());
    QCOMPARE(item.sourceAppInfo(), nullptr);
    // Optional fields must start as invalid variants, which is different from holding an empty
    // string or empty bytes. The failure message takes the field's name from the entity
    // description, because the loop index alone would not say which one failed.
    for (int field :
        { ClipboardItemEntity::TextContentField, ClipboardItemEntity::TextRichContentField,
            ClipboardItemEntity::TextSubTypeField, ClipboardItemEntity::TextSubTypeFormatField,
            ClipboardItemEntity::LinkURLField, ClipboardItemEntity::LinkTitleField,
            ClipboardItemEntity::LinkDescriptionField, ClipboardItemEntity::LinkImageURLField,
            ClipboardItemEntity::FilePathField, ClipboardItemEntity::FileURLsField,
            ClipboardItemEntity::FileModifiedAtField, ClipboardItemEntity::ImageThumbnailField,
            ClipboardItemEntity::OriginalImagePathField })
        QVERIFY2(!item.value(field).isValid(), qPrintable(item.entity().property(field).name));
    QCOMPARE(item.state(), PersistentModel::State::Unmanaged);

    // This entity takes its time from the caller, so the exact value passed in is expected back,
    // unlike the item's timestamp above, which can only be bracketed.
    SourceAppInfoEntity app(QStringLiteral("org.example"), std::nullopt, std::nullopt, before);
    QCOMPARE(app.bundleIdentifier(), QStringLiteral("org.example"));
    QCOMPARE(app.appName(), std::nullopt);
    QCOMPARE(app.lastUpdated(), before);
    QVERIFY(app.items().isEmpty());
}

void EntitiesTest::itemTypeReadsUnknownTypesAsText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<ItemType>("expected");
    QTest::newRow("empty") << QString() << ItemType::text;
    QTest::newRow("unknown") << QStringLiteral("video") << ItemType::text;
    // Matching is case-sensitive: "Link" is not "link" and so falls back to text.
    QTest::newRow("wrong case") << QStringLiteral("Link") << ItemType::text;
    QTest::newRow("link") << QStringLiteral("link") << ItemType::link;
    QTest::newRow("image") << QStringLiteral("image") << ItemType::image;
}

void EntitiesTest::itemTypeReadsUnknownTypesAsText()
{
    QFETCH(QString, stored);
    QFETCH(ItemType, expected);
    // The item starts as a file because no row expects file. A setType() that did nothing would
    // then fail in each row instead of passing on the creation value.
    ClipboardItemEntity item(ItemType::file);
    item.setType(stored);
    QCOMPARE(item.itemType(), expected);
}

void EntitiesTest::itemTypeRawAndJsonForms()
{
    // Compared as a list, so the order text, link, file, image is fixed as well as the contents.
    QCOMPARE(ClipboardItemEntity::allItemTypes(),
        (QList<ItemType> { ItemType::text, ItemType::link, ItemType::file, ItemType::image }));
    QCOMPARE(
        ClipboardItemEntity::encodeItemType(ItemType::image), QJsonValue(QStringLiteral("image")));
    QCOMPARE(
        ClipboardItemEntity::decodeItemType(QJsonValue(QStringLiteral("file"))), ItemType::file);
    QString error;
    // Strict decoding: an unknown name gives no value plus an error text, whereas itemType() in
    // the test above quietly reads unknown names as text.
    QCOMPARE(ClipboardItemEntity::decodeItemType(QJsonValue(QStringLiteral("folder")), &error),
        std::nullopt);
    QVERIFY(!error.isEmpty());
    // A JSON number is refused too. No error pointer is passed here, so the decoder must also
    // manage without one.
    QCOMPARE(ClipboardItemEntity::decodeItemType(QJsonValue(3)), std::nullopt);
    QCOMPARE(ClipboardItemEntity::itemTypeFromRawValue(QStringLiteral("")), std::nullopt);

    QCOMPARE(
        allTextSubTypes(), (QList<TextSubType> { TextSubType::plain, TextSubType::formatted }));
    QCOMPARE(rawValue(TextSubType::formatted), QStringLiteral("formatted"));
    QCOMPARE(textSubTypeFromRawValue(QStringLiteral("plain")), TextSubType::plain);
    QCOMPARE(textSubTypeFromRawValue(QStringLiteral("rtf")), std::nullopt);
}

void EntitiesTest::fileURLListDecodesOnlyStringArrays_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QStringList>("expected");
    // A null byte array tells the test to leave the field unset. It differs from the "[]" row,
    // where the field is set and an empty but present list is expected.
    QTest::newRow("absent") << QByteArray() << false << QStringList {};
    QTest::newRow("not JSON") << QByteArray("file:///tmp/a") << false << QStringList {};
    QTest::newRow("object") << QByteArray(R"({"a":"file:///tmp/a"})") << false << QStringList {};
    // One wrong element type makes the whole value unreadable: [1,2] gives no list at all, not an
    // empty one. An empty string is milder, being dropped while its neighbours stay, as the row
    // for it shows.
    QTest::newRow("numbers") << QByteArray("[1,2]") << false << QStringList {};
    QTest::newRow("empty array") << QByteArray("[]") << true << QStringList {};
    QTest::newRow("empty string skipped") << QByteArray(R"(["","file:///tmp/a.txt"])") << true
                                          << QStringList { QStringLiteral("file:///tmp/a.txt") };
    QTest::newRow("escaped slashes")
        << QByteArray(R"(["file:\/\/\/tmp\/a","file:\/\/\/tmp\/b"])") << true
        << QStringList { QStringLiteral("file:///tmp/a"), QStringLiteral("file:///tmp/b") };
}

void EntitiesTest::fileURLListDecodesOnlyStringArrays()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, present);
    QFETCH(QStringList, expected);
    ClipboardItemEntity item(ItemType::file);
    if (!json.isNull())
        item.setFileURLs(json);
    const auto urls = item.fileURLList();
    QCOMPARE(urls.has_value(), present);
    // Absent has been confirmed as the expected outcome by the line above, and there is no list to
    // compare, so the row ends here.
    if (!urls)
        return;
    QStringList actual;
    for (const QUrl &url : *urls)
        actual.append(url.toString());
    QCOMPARE(actual, expected);
}

void EntitiesTest::thumbnailImageDecodesPNGOnly()
{
    ClipboardItemEntity item(ItemType::image);
    QCOMPARE(item.thumbnailImage(), std::nullopt);
    item.setImageThumbnail(QByteArray("not an image"));
    QCOMPARE(item.thumbnailImage(), std::nullopt);
    // Width and height differ, so a decoder that swapped them would give 2 by 3 and fail the size
    // check below.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    // The buffer writes straight into png, so the array holds the encoded image once save()
    // returns.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    item.setImageThumbnail(png);
    QCOMPARE(item.thumbnailImage()->size(), QSize(3, 2));
}

void EntitiesTest::commonParentPath_data()
{
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("expected"); // null: none
    QTest::newRow("none") << QStringList {} << QString();
    QTest::newRow("one file is its own path")
        << QStringList { QStringLiteral("file:///Users/me/a.txt") }
        << QStringLiteral("/Users/me/a.txt");
    QTest::newRow("one folder") << QStringList { QStringLiteral("file:///Users/me/a.txt"),
        QStringLiteral("file:///Users/me/b.txt") }
                                << QStringLiteral("/Users/me");
    // When one path is the folder of the other, the folder itself is the answer. Going up to
    // /Users would be one step too far.
    QTest::newRow("folder and a file inside") << QStringList { QStringLiteral("file:///Users/me"),
        QStringLiteral("file:///Users/me/b.txt") }
                                              << QStringLiteral("/Users/me");
    QTest::newRow("identical") << QStringList { QStringLiteral("file:///tmp/a"),
        QStringLiteral("file:///tmp/a") }
                               << QStringLiteral("/tmp/a");
    QTest::newRow("different top folders") << QStringList { QStringLiteral("file:///tmp/a"),
        QStringLiteral("file:///var/b") } << QStringLiteral("/");
    // Paths are compared by whole components. /tmp/ab/x and /tmp/abc/y share the characters
    // /tmp/ab, but their only common component is tmp, so the result is /tmp.
    QTest::newRow("component, not prefix")
        << QStringList { QStringLiteral("file:///tmp/ab/x"), QStringLiteral("file:///tmp/abc/y") }
        << QStringLiteral("/tmp");
    QTest::newRow("one folder with a trailing slash")
        << QStringList { QStringLiteral("file:///tmp/dir/") } << QStringLiteral("/tmp/dir");
    // Dropping trailing slashes must stop at the root, or "/" would become an empty path.
    QTest::newRow("the root stays the root")
        << QStringList { QStringLiteral("file:///") } << QStringLiteral("/");
    QTest::newRow("same folder with and without slash")
        << QStringList { QStringLiteral("file:///tmp/dir/"), QStringLiteral("file:///tmp/dir") }
        << QStringLiteral("/tmp/dir");
}

void EntitiesTest::commonParentPath()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, expected);
    QList<QUrl> list;
    for (const QString &url : urls)
        list.append(QUrl(url));
    // The leading :: is needed because this slot has the same name as the free function and would
    // otherwise hide it.
    const auto result = ::commonParentPath(list);
    // A null expected string stands for "no common path", so presence is checked first and the
    // text only when there is a result.
    QCOMPARE(result.has_value(), !expected.isNull());
    if (result)
        QCOMPARE(*result, expected);
}

void EntitiesTest::fileDisplayPath_data()
{
    QTest::addColumn<bool>("hasList");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("path"); // null: absent
    QTest::addColumn<QString>("expected");
    // The URL list wins over the stored path, so "/ignored" must not appear, and %20 is shown as a
    // plain space.
    QTest::newRow("one URL, escapes decoded")
        << true << QStringList { QStringLiteral("file:///Users/a/My%20File.txt") }
        << QStringLiteral("/ignored") << QStringLiteral("/Users/a/My File.txt");
    QTest::newRow("one folder, trailing slash dropped")
        << true << QStringList { QStringLiteral("file:///tmp/dir//") } << QString()
        << QStringLiteral("/tmp/dir");
    QTest::newRow("one URL, the root")
        << true << QStringList { QStringLiteral("file:///") } << QString() << QStringLiteral("/");
    QTest::newRow("two in one folder")
        << true << QStringList { QStringLiteral("file:///tmp/a"), QStringLiteral("file:///tmp/b") }
        << QString() << QStringLiteral("/tmp");
    // A list that is present but empty still takes precedence: the result is an empty string
    // although a path is available. Compare the next row, where the list is absent and the same
    // path is used.
    QTest::newRow("empty list ignores the path")
        << true << QStringList {} << QStringLiteral("/tmp/x") << QString("");
    QTest::newRow("no list, a path")
        << false << QStringList {} << QStringLiteral("/tmp/x") << QStringLiteral("/tmp/x");
    QTest::newRow("neither") << false << QStringList {} << QString() << QString("");
}

void EntitiesTest::fileDisplayPath()
{
    QFETCH(bool, hasList);
    QFETCH(QStringList, urls);
    QFETCH(QString, path);
    QFETCH(QString, expected);
    std::optional<QList<QUrl>> list;
    if (hasList) {
        // Needed apart from the loop: with no URLs the loop adds nothing, and without this the
        // optional would stay unset and the empty-list row would test the wrong case.
        list.emplace();
        for (const QString &url : urls)
            list->append(QUrl(url));
    }
    QCOMPARE(::fileDisplayPath(list, path.isNull() ? std::nullopt : std::optional<QString>(path)),
        expected);
}

void EntitiesTest::everyWriteNotifiesEvenWhenEqual()
{
    // Writing each property's current value back must still notify, for
    // every stored field of both entities.
    ClipboardItemEntity item(ItemType::text);
    item.setTextContent(QStringLiteral("x"));
    SourceAppInfoEntity app(
        QStringLiteral("a"), QStringLiteral("A"), QByteArray("i"), QDateTime::currentDateTimeUtc());
    // Linked before the loop so that the relation is written back with a real pointer and not just
    // null.
    item.setSourceAppInfo(&app);
    for (PersistentModel *object :
        { static_cast<PersistentModel *>(&item), static_cast<PersistentModel *>(&app) }) {
        const QMetaObject *meta = object->metaObject();
        int checked = 0;
        // Starting at propertyOffset() leaves out what the base classes declare, so only the
        // entity's own properties are counted.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty property = meta->property(i);
            if (!property.isWritable())
                continue;
            const QVariant before = property.read(object);
            // A new spy for each property starts its count at zero. It has to exist before the
            // write, or the notification would be missed.
            QSignalSpy spy(object, property.notifySignal());
            QVERIFY(property.write(object, before));
            QVERIFY2(spy.size() == 1, property.name());
            QCOMPARE(property.read(object), before);
            ++checked;
        }
        // Guards against a loop that silently skips fields: the number checked must equal the
        // stored properties in the entity's description. For app one is subtracted, as one of its
        // described properties is not writable through the meta-object.
        QCOMPARE(checked, object->entity().properties.size() - (object == &app ? 1 : 0));
    }
    QCOMPARE(item.textContent(), QStringLiteral("x"));
    QCOMPARE(item.sourceAppInfo(), &app);
    item.setSourceAppInfo(nullptr); // app goes first at scope end
}

// Runs on a core application without a display; QImage needs no GUI application for the encoding
// and decoding used above. The .moc file is included because the Q_OBJECT class is declared in
// this source file.
QTEST_GUILESS_MAIN(EntitiesTest)
#include "tst_entities.moc"
