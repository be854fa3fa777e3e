// Stores written by earlier releases: each released layout is recognised by
// its recorded text, opens, and is brought to the newest layout keeping
// every entry and field. The fixtures were written by those releases' own
// code (tests/store/fixtures/<layout>-<commit>/, with the fields each entry
// had as they read them back in expected.json).
#include "ClipboardItemEntity.h"
#include "DuplicateKey.h"
#include "EarlierLayouts.h"
#include "HistoryStoreLayouts.h"
#include "ImageStorageService.h"
#include "ModelContextCleanupStore.h"
#include "SearchableText.h"
#include "SharedModelContainer.h"
#include "SourceAppInfoEntity.h"
#include "persistence/ModelContainer.h"
#include "persistence/ModelContext.h"
#include "persistence/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sqlite3.h>

namespace {

// The folder sits in the source tree, and VELMORA_SOURCE_DIR has to be a string literal from the
// build, because it is joined to the rest of the path by literal concatenation. The tests only
// read from it; a store that is to be opened is copied out first.
const QString kFixtures = QStringLiteral(VELMORA_SOURCE_DIR "/tests/store/fixtures");

// The overloads turn an absent value into JSON null, so a missing field and an empty one stay
// different when fieldsOf is compared with expected.json.
QJsonValue opt(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}
// JSON has no binary type, so bytes are compared in their Base64 form.
QJsonValue opt(const std::optional<QByteArray> &v)
{
    return v ? QJsonValue(QString::fromLatin1(v->toBase64())) : QJsonValue();
}
// UTC with milliseconds gives the same text whatever time zone the test runs in.
QJsonValue opt(const std::optional<QDateTime> &v)
{
    return v ? QJsonValue(v->toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

// Every stored field of an entry, in the form of expected.json.
QJsonObject fieldsOf(const ClipboardItemEntity &e)
{
    QJsonObject o;
    o["id"] = e.id().toString(QUuid::WithoutBraces);
    // The key, like the sizes below, is written as text, so that a 64-bit value does not depend on
    // how a JSON number holds it.
    o["pk"] = QString::number(ModelContext::storeOrder(&e));
    o["timestamp"] = e.timestamp().toUTC().toString(Qt::ISODateWithMs);
    o["type"] = e.type();
    o["textContent"] = opt(e.textContent());
    o["textRichContent"] = opt(e.textRichContent());
    o["textSubType"] = opt(e.textSubType());
    o["textSubTypeFormat"] = opt(e.textSubTypeFormat());
    o["linkURL"] = opt(e.linkURL());
    o["linkTitle"] = opt(e.linkTitle());
    o["linkDescription"] = opt(e.linkDescription());
    o["linkImageURL"] = opt(e.linkImageURL());
    o["filePath"] = opt(e.filePath());
    o["fileURLs"] = opt(e.fileURLs());
    o["fileSizeBytes"] = QString::number(e.fileSizeBytes());
    o["fileModifiedAt"] = opt(e.fileModifiedAt());
    o["imageWidth"] = QString::number(e.imageWidth());
    o["imageHeight"] = QString::number(e.imageHeight());
    o["imageThumbnail"] = opt(e.imageThumbnail());
    o["originalImagePath"] = opt(e.originalImagePath());
    o["isBookmarked"] = e.isBookmarked();
    // Only the identifier stands for the app here; the app's own fields are compared separately,
    // against the "apps" list of expected.json.
    o["sourceAppInfo"]
        = e.sourceAppInfo() ? QJsonValue(e.sourceAppInfo()->bundleIdentifier()) : QJsonValue();
    return o;
}

// A file that cannot be opened gives an empty object, as does one that is not JSON. The caller
// then sees no entries at all, which is why the field test first requires a minimum number of
// them.
QJsonObject expectedOf(const QString &fixture)
{
    QFile file(kFixtures + QLatin1Char('/') + fixture + QStringLiteral("/expected.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A copy of the fixture's store in `dir`; its path.
QString copyOfFixture(const QString &fixture, const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("default.store"));
    QFile::copy(kFixtures + QLatin1Char('/') + fixture + QStringLiteral("/default.store"), path);
    // QFile::copy carries the permissions over, so a copy from a read-only source tree would be
    // read-only too, and the upgrade has to write to it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// The whole file is taken, so comparing it before and after a refused opening shows a change of
// even one byte.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One value read behind the store, as another process would.
QString readValue(const QString &path, const char *sql)
{
    // This is a connection of its own, opened read-only, so it neither goes through ModelContainer
    // nor can start an upgrade. A failure to open, prepare or find a row leaves the value empty,
    // which then fails the caller's comparison with the expected text.
    sqlite3 *db = nullptr;
    QString value;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK
            && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        // The statement must be finalized before the close below, since sqlite3_close refuses a
        // connection that still has statements. Finalizing null, after a failed prepare, does
        // nothing.
        sqlite3_finalize(statement);
    }
    // The close stands outside the check because SQLite usually hands out a handle even when
    // opening fails, and that handle has to be released as well.
    sqlite3_close(db);
    return value;
}

// Returns -1 when the statement cannot be prepared or gives no row; no count(*) can equal that, so
// a failed query is not mistaken for an empty table. The statement is reset after its one step,
// because a half-read SELECT would keep its read transaction open.
qint64 count(ModelContext &context, const QString &sql)
{
    auto statement = context.database().prepare(sql);
    if (!statement)
        return -1;
    auto row = (*statement)->step();
    const qint64 value = row && *row ? (*statement)->columnInt64(0) : -1;
    (*statement)->reset();
    return value;
}

// The statements run on `context`'s connection while `work` runs.
QStringList statementsRunBy(ModelContext &context, const std::function<void()> &work)
{
    QStringList statements;
    // The callback captures nothing, as SQLite takes a plain function pointer; the list reaches it
    // through the context pointer given to sqlite3_trace_v2.
    const auto record = [](unsigned, void *list, void *statement, void *) {
        // sqlite3_sql gives the text with its placeholders and not the bound values, so the same
        // text can be prepared again by queryPlan.
        static_cast<QStringList *>(list)->append(
            QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
        return 0;
    };
    sqlite3_trace_v2(context.database().handle(), SQLITE_TRACE_STMT, record, &statements);
    work();
    // The trace must be taken off before returning: it points at the local list, and any later
    // statement on this connection would write to it.
    sqlite3_trace_v2(context.database().handle(), 0, nullptr, nullptr);
    return statements;
}

// The steps of the query plan of `sql`, one a line.
QString queryPlan(ModelContext &context, const QString &sql)
{
    // EXPLAIN QUERY PLAN describes the statement without running it. Placeholders may stay
    // unbound, which SQLite treats as NULL, so recorded statements can be explained as they are.
    auto plan = context.database().prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
    // The error text is returned in place of a plan. It names no index, so the caller's check
    // fails and prints the reason.
    if (!plan)
        return plan.error().description();
    QStringList steps;
    while (auto row = (*plan)->step()) {
        // The loop condition ends on a failed step, this test on the end of the rows.
        if (!*row)
            break;
        // The fourth column of a plan row is its readable detail; the ones before it are numbers
        // that link the steps.
        steps.append((*plan)->columnText(3));
    }
    (*plan)->reset();
    return steps.join(QLatin1Char('\n'));
}

} // namespace

// Each test that opens a store does so in a temporary directory of its own, so tests do not depend
// on one another's order. Layout numbers count from 1 while historyStoreLayouts() is indexed from
// 0, hence the "- 1" wherever a number picks a layout. Where a file's bytes or recorded values are
// compared, the container that wrote them is closed first.
class StoreLayoutsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The layouts are frozen text; the entities as each release declared
    // them (the tests' own descriptions of earlier releases included) still
    // make exactly that text, and the newest is what today's entities make.
    void everyLayoutIsWhatItsEntitiesMake()
    {
        const QList<StoreLayout> &layouts = historyStoreLayouts();
        QCOMPARE(layouts.last().version, historySchema().version.toString());
        // A change of today's entities without a new layout appended to the list fails here,
        // before any store is opened with it.
        QCOMPARE(ModelContainer::layoutOfEntities(historySchema()), layouts.last().statements);
        // Number 1 is compared with layouts.at(0), and so on up to the newest, so an edit to the
        // frozen text of any layout is noticed as well.
        for (int number = 1; number <= layouts.size(); ++number) {
            EarlierSchema earlier = historySchemaAtLayout(number);
            QCOMPARE(ModelContainer::layoutOfEntities(schemaOf(earlier)),
                layouts.at(number - 1).statements);
        }
    }

    void storeOfAnEarlierReleaseOpensKeepingEveryField_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("layout");
        // The second column is the layout number counted from 1, and must agree with the number in
        // the fixture's folder name.
        QTest::newRow("1.0.0 with key digests") << QStringLiteral("layout2-5ec2919") << 2;
        QTest::newRow("1.0.0 with folded search texts") << QStringLiteral("layout3-71850e7") << 3;
    }
    void storeOfAnEarlierReleaseOpensKeepingEveryField()
    {
        QFETCH(QString, fixture);
        QFETCH(int, layout);
        const QJsonObject expected = expectedOf(fixture);
        const QJsonArray entries = expected.value("entries").toArray();
        // A lower bound guards against a missing or emptied expected.json, with which the
        // comparisons below would have nothing to check.
        QVERIFY(entries.size() >= 60);
        QTemporaryDir dir;
        const QString path = copyOfFixture(fixture, dir);
        // What that release recorded is that layout, word for word.
        QCOMPARE(readValue(path, "SELECT value FROM store_metadata WHERE key = 'schemaLayout'"),
            historyStoreLayouts().at(layout - 1).statements);
        // Both recorded values have to be read before the container is created, because opening
        // upgrades the store and replaces them; the end of this test checks the new ones.
        QCOMPARE(readValue(path, "SELECT value FROM store_metadata WHERE key = 'schemaVersion'"),
            historyStoreLayouts().at(layout - 1).version);

        // Opening is also what upgrades: create compares the store with the schema's layouts and
        // runs the steps that lead to the newest before it returns.
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        // The message may be evaluated even when the check holds, and a successful result has no
        // error to ask for, hence the empty string in that case.
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().description()));
        ModelContext &context = (*opened)->mainContext();
        auto all = context.fetch(FetchDescriptor<ClipboardItemEntity>(
            std::nullopt, { { QStringLiteral("timestamp") } }));
        QVERIFY(all);
        QCOMPARE(all->size(), entries.size());
        // Entries are matched by id, so the order of expected.json does not matter. An id it does
        // not know yields an empty object, and the comparison fails.
        QHash<QString, QJsonObject> byId;
        for (const QJsonValue &entry : entries)
            byId.insert(entry.toObject().value("id").toString(), entry.toObject());
        QSet<QString> types;
        qint64 largestKey = 0;
        for (ClipboardItemEntity *item : std::as_const(*all)) {
            const QJsonObject fields = fieldsOf(*item);
            QCOMPARE(fields, byId.value(fields.value("id").toString()));
            // Type and format are joined to one word: "text" with the format "html" gives
            // "texthtml", and plain text, which has no format, stays "text". The set compared
            // below shows that the fixture holds every one of these kinds.
            types.insert(item->type() + item->textSubTypeFormat().value_or(QString()));
            // The largest key is kept for the end of the test, where a new entry must get one
            // above it.
            largestKey = std::max(largestKey, ModelContext::storeOrder(item));
            // The preview is not among the fields of expected.json, so it is compared with what
            // today's code makes of the same text.
            QCOMPARE(item->textPreview(), ClipboardItemEntity::textPreviewOf(item->textContent()));
        }
        QCOMPARE(types,
            (QSet<QString> { QStringLiteral("text"), QStringLiteral("texthtml"),
                QStringLiteral("textrtf"), QStringLiteral("link"), QStringLiteral("file"),
                QStringLiteral("image") }));
        QCOMPARE(count(context,
                     QStringLiteral("SELECT count(*) FROM ClipboardItemEntity WHERE isBookmarked")),
            qint64(3));
        // Each entry must have its one row in the payload table, neither lost nor doubled by the
        // upgrade.
        QCOMPARE(count(context, QStringLiteral("SELECT count(*) FROM ClipboardItemEntity_payload")),
            qint64(entries.size()));
        // SQLite's foreign key check gives one row for each broken reference, so zero means that
        // every reference still finds its target.
        QCOMPARE(count(context, QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check")),
            qint64(0));
        // The values the store keeps beside each entry (the key digest and
        // the folded search text) are those of its fields, also where the
        // upgrade computed them.
        auto derived = context.database().prepare(
            QStringLiteral("SELECT pk, \"%1\", \"%2\" FROM ClipboardItemEntity")
                .arg(ClipboardItemEntity::duplicateKeyDigestColumn(),
                    ClipboardItemEntity::foldedSearchTextColumn()));
        QVERIFY(derived);
        QHash<qint64, std::pair<QVariant, QByteArray>> derivedByKey;
        while (auto row = (*derived)->step()) {
            if (!*row)
                break;
            // NULL is kept apart from a number here, because SQLite reads a NULL column as the
            // integer 0, and a missing digest would look like a digest of 0.
            derivedByKey.insert((*derived)->columnInt64(0),
                { (*derived)->isNull(1) ? QVariant() : QVariant((*derived)->columnInt64(1)),
                    (*derived)->columnBlob(2) });
        }
        (*derived)->reset();
        for (ClipboardItemEntity *item : std::as_const(*all)) {
            const auto [digest, folded] = derivedByKey.value(ModelContext::storeOrder(item));
            const QString key = duplicateKeyText(
                item->type(), item->textContent(), item->filePath(), item->fileURLs());
            // An entry whose fields give no key text must have no digest at all, so NULL is
            // expected there and not the digest of an empty text.
            QCOMPARE(digest, key.isEmpty() ? QVariant() : QVariant(duplicateKeyDigest(key)));
            // An entry with nothing to search may give an empty QVariant; as a byte array it is
            // empty, and so equals an empty column.
            const QVariant made = ClipboardItemEntity::foldedSearchTextOf(
                SearchableFields { item->textContent(), item->linkURL(), item->linkTitle(),
                    item->linkDescription(), item->filePath(), item->fileURLs() });
            QCOMPARE(folded, made.toByteArray());
        }

        const QJsonArray apps = expected.value("apps").toArray();
        auto stored = context.fetch(FetchDescriptor<SourceAppInfoEntity>(
            std::nullopt, { { QStringLiteral("bundleIdentifier") } }));
        QVERIFY(stored);
        QCOMPARE(stored->size(), apps.size());
        // As with the entries, this keeps the loop below from passing because there was nothing to
        // compare.
        QVERIFY(apps.size() >= 2);
        for (SourceAppInfoEntity *app : std::as_const(*stored)) {
            const auto match = std::find_if(apps.begin(), apps.end(), [app](const QJsonValue &v) {
                return v.toObject().value("bundleIdentifier").toString() == app->bundleIdentifier();
            });
            QVERIFY(match != apps.end());
            const QJsonObject a = match->toObject();
            QCOMPARE(opt(app->appName()), a.value("appName"));
            QCOMPARE(opt(app->iconData()), a.value("iconData"));
            QCOMPARE(app->lastUpdated().toUTC().toString(Qt::ISODateWithMs),
                a.value("lastUpdated").toString());
            // The number of items is read through the relationship, so it shows that entries still
            // belong to the app they had before the upgrade.
            QCOMPARE(app->items().size(), a.value("items").toInt());
        }
        // The image files are the fixture's: an entry's path names one.
        for (ClipboardItemEntity *item : std::as_const(*all)) {
            if (item->originalImagePath())
                QVERIFY(QFile::exists(kFixtures + QLatin1Char('/') + fixture
                    + QStringLiteral("/Images/")
                    + QFileInfo(*item->originalImagePath()).fileName()));
        }

        // A new entry takes a key never given out before, and the store now
        // records the newest layout.
        auto *fresh = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        fresh->setTextContent(QStringLiteral("after the upgrade"));
        context.insert(fresh);
        // save gives back an error if there is one, so a negated result means that it succeeded;
        // the same holds for run further down.
        QVERIFY(!context.save());
        QVERIFY(ModelContext::storeOrder(fresh) > largestKey);
        // The container is destroyed so that the store is closed before it is read from outside.
        // The reference `context` must not be used after this.
        opened->reset();
        QCOMPARE(readValue(path, "SELECT value FROM store_metadata WHERE key = 'schemaLayout'"),
            historyStoreLayouts().last().statements);
        QCOMPARE(readValue(path, "SELECT value FROM store_metadata WHERE key = 'schemaVersion'"),
            historySchema().version.toString());
        // The second opening starts from a store that already has the newest layout, and must find
        // the old entries and the one just added.
        auto again = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(again);
        QCOMPARE(*(*again)->mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>()),
            qint64(entries.size() + 1));
    }

    // The next change of the entities: a column added to the entries, with
    // its layout and its one step. Stores of every earlier layout open with
    // it; a store of it is refused by a build that does not know it, and is
    // left as it is.
    void addedColumnKeepsEveryEarlierStoreOpenable_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("1.0.0 with key digests") << QStringLiteral("layout2-5ec2919");
        QTest::newRow("1.0.0 with folded search texts") << QStringLiteral("layout3-71850e7");
        // An empty fixture name stands for a store that the test makes itself with today's schema.
        QTest::newRow("1.1.0") << QString();
    }
    void addedColumnKeepsEveryEarlierStoreOpenable()
    {
        QFETCH(QString, fixture);
        QTemporaryDir dir;
        QString path;
        qint64 entries = 0;
        if (fixture.isEmpty()) {
            path = dir.filePath(QStringLiteral("default.store"));
            auto current
                = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
            QVERIFY(current);
            for (int i = 0; i < 5; ++i) {
                auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
                item->setTextContent(QStringLiteral("entry %1").arg(i));
                (*current)->mainContext().insert(item);
            }
            QVERIFY(!(*current)->mainContext().save());
            entries = 5;
        } else {
            path = copyOfFixture(fixture, dir);
            entries = expectedOf(fixture).value("entries").toArray().size();
        }

        // The description is copied, so the added property does not reach the shared one that
        // historySchema uses later in this test.
        EntityDescription extended = ClipboardItemEntity::staticEntity();
        // The column is optional because rows that exist already have no value for it; the step
        // below leaves them NULL, as is checked after opening.
        extended.addProperty("note", PropertyDescription::Type::String, true);
        // The schema holds pointers to the descriptions, so `extended` has to live as long as
        // `next` and the containers opened with it.
        Schema next { QVersionNumber(1, 2, 0), { &extended, &SourceAppInfoEntity::staticEntity() },
            historyStoreLayouts() };
        // The layout's text is made from the entities, and its step must lead to that same text.
        // ALTER TABLE puts a new column last, which matches a property added last to the
        // description.
        next.layouts.append(
            StoreLayout { QStringLiteral("1.2.0"), ModelContainer::layoutOfEntities(next),
                { StoreLayout::Step::run(QStringLiteral(
                    R"sql(ALTER TABLE "ClipboardItemEntity" ADD COLUMN "note" TEXT)sql")) } });
        {
            auto opened = ModelContainer::create(next, ModelConfiguration::atPath(path));
            QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().description()));
            ModelContext &context = (*opened)->mainContext();
            QCOMPARE(count(context, QStringLiteral("SELECT count(*) FROM ClipboardItemEntity")),
                entries);
            QCOMPARE(
                count(context,
                    QStringLiteral("SELECT count(*) FROM ClipboardItemEntity WHERE note IS NULL")),
                entries);
        }
        QCOMPARE(readValue(path, "SELECT value FROM store_metadata WHERE key = 'schemaVersion'"),
            QStringLiteral("1.2.0"));
        QVERIFY(
            ModelContainer::create(next, ModelConfiguration::atPath(path))); // nothing more to do

        // Today's build does not know 1.2.0: it refuses and changes nothing.
        const QByteArray before = bytesOf(path);
        // The store now records a version that is not in this schema's list, so there is no layout
        // to start from and opening has to end in a refusal, not in a guess.
        auto older = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(!older);
        QCOMPARE(older.error().code, StoreError::Code::IncompatibleSchema);
        QCOMPARE(bytesOf(path), before);
    }

    // A store of version 1.1.0 before the index of the first page: its
    // entries' folded texts are kept to their start where they were longer
    // (the others are left as they are), and the first page and its count
    // are read through the new index, never by a scan of the entries.
    void previousLayoutKeepsTheStartOfLongFoldedTexts()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        // Seventeen characters repeated 8,000 times and six more make 136,006 characters, meant to
        // be well over the limit once folded; the check of folded.size() below confirms it.
        const QString longText
            = QStringLiteral("Ärger und Straße ").repeated(8'000) + QStringLiteral("Schluß");
        const QString shortText = QStringLiteral("Crème BRÛLÉE");
        {
            EarlierSchema previous = historySchemaAtLayout(4);
            auto written
                = ModelContainer::create(schemaOf(previous), ModelConfiguration::atPath(path));
            QVERIFY(written);
            ModelContext &context = (*written)->mainContext();
            // The order matters: the long text gets key 1 and the short one key 2, and the SQL and
            // the lookups below rely on these keys.
            for (const QString &text : { longText, shortText }) {
                auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
                item->setTextContent(text);
                context.insert(item);
            }
            QVERIFY(!context.save());
            // That release kept every folded text whole.
            auto whole = context.database().prepare(
                QStringLiteral("UPDATE ClipboardItemEntity SET \"%1\" = ? WHERE pk = 1")
                    .arg(ClipboardItemEntity::foldedSearchTextColumn()));
            // The whole folded text is written by SQL, so the row holds what the earlier release
            // would have stored, whatever today's entity code wrote on save. Without this the
            // upgrade might have nothing to shorten.
            QVERIFY(whole);
            (*whole)->bindUtf8Text(1, foldedForSearchUtf8(longText));
            QVERIFY(!(*whole)->run());
        }
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().description()));
        ModelContext &context = (*opened)->mainContext();
        const auto stored = [&context](qint64 key) {
            auto statement = context.database().prepare(
                QStringLiteral("SELECT \"%1\" FROM ClipboardItemEntity WHERE pk = ?")
                    .arg(ClipboardItemEntity::foldedSearchTextColumn()));
            (*statement)->bindInt64(1, key);
            auto row = (*statement)->step();
            const QByteArray value = row && *row ? (*statement)->columnBlob(0) : QByteArray();
            (*statement)->reset();
            return value;
        };
        const QByteArray folded = foldedForSearchUtf8(longText);
        QVERIFY(folded.size() > kStoredFoldedTextBytes);
        const QByteArray start = stored(1);
        // Only the length is passed: a text whose size is close enough to the limit may have been
        // cut, and a reader has to be able to tell that from the stored value alone.
        QVERIFY(mayBeCutFoldedText(start.size()));
        QVERIFY(start.size() <= kStoredFoldedTextBytes);
        // What is kept must be the unchanged beginning of the whole folded text, not a text folded
        // anew or cut elsewhere.
        QVERIFY(folded.startsWith(start));
        QCOMPARE(QString::fromUtf8(start).toUtf8(), start); // cut on a character boundary
        // The short text is folded to lower case without accents, twelve bytes in all, and is far
        // from the limit, so the upgrade must leave it whole.
        QCOMPARE(stored(2), QByteArray("creme brulee"));

        const QString firstPage = QStringLiteral(
            "SELECT %1 FROM ClipboardItemEntity WHERE isBookmarked = 1 OR timestamp >= 0 %2");
        // The same condition is asked twice, once for the count and once for the newest 100 keys.
        // COVERING in the plan means that the index alone answers the query and the table's rows
        // are not read.
        for (const auto &[select, order] :
            { std::pair { "count(*)", "" }, { "pk", "ORDER BY timestamp DESC LIMIT 100" } }) {
            const QString steps
                = queryPlan(context, firstPage.arg(QLatin1String(select), QLatin1String(order)));
            QVERIFY2(steps.contains(QStringLiteral(
                         "COVERING INDEX ClipboardItemEntity_timestamp_isBookmarked")),
                qPrintable(steps));
        }
    }

    // A store of version 1.1.0 before the index of the entries with an image
    // file gets it; what the launch reads (the expired entries, the entries
    // with an image file, a window's first page and its count) is then
    // found through an index, never by reading every entry, and is what it
    // was: the expired entries, the files no entry refers to.
    void launchReadsAreServedByIndexes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        const QString images = dir.filePath(QStringLiteral("Images"));
        QDir().mkpath(images);
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime cutoff = now.addDays(-30);
        QSet<QUuid> expected;
        QStringList keptFiles;
        {
            EarlierSchema previous = historySchemaAtLayout(5);
            auto written
                = ModelContainer::create(schemaOf(previous), ModelConfiguration::atPath(path));
            QVERIFY(written);
            ModelContext &context = (*written)->mainContext();
            for (int i = 0; i < 40; ++i) {
                // Every eighth entry has an image file: 0, 8, 16, 24 and 32, so five files must
                // survive the cleanup.
                const bool image = i % 8 == 0;
                auto *item = new ClipboardItemEntity(image ? ClipboardItemEntity::ItemType::image
                                                           : ClipboardItemEntity::ItemType::text);
                item->setTextContent(QStringLiteral("entry %1").arg(i));
                item->setTimestamp(now.addDays(-i * 2));
                item->setIsBookmarked(i % 5 == 0);
                if (image) {
                    const QString file = images + QLatin1Char('/')
                        + ImageStorageService::originalImageFileName(item->id());
                    // An empty file is enough, since the test only asks whether it exists.
                    QFile(file).open(QIODevice::WriteOnly);
                    item->setOriginalImagePath(file);
                    keptFiles.append(file);
                }
                // Entry i is 2 × i days old. Entry 15 lies exactly on the 30-day cutoff and is not
                // expired, so 16 to 39 are, which makes 24. Of these 20, 25, 30 and 35 are
                // bookmarked and stay, leaving 20 expected.
                if (item->timestamp() < cutoff && !item->isBookmarked())
                    expected.insert(item->id());
                context.insert(item);
            }
            QVERIFY(!context.save());
        }
        // The name follows the same pattern as a real image file but carries a fresh id, so no
        // entry refers to it and it must be the one file removed.
        const QString orphan = images + QLatin1Char('/')
            + ImageStorageService::originalImageFileName(QUuid::createUuid());
        QFile(orphan).open(QIODevice::WriteOnly);

        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY2(opened, qPrintable(opened ? QString() : opened.error().description()));
        ModelContext &context = (*opened)->mainContext();
        QCOMPARE(readValue(path,
                     "SELECT count(*) FROM sqlite_master WHERE name = "
                     "'ClipboardItemEntity_originalImagePath'"),
            QStringLiteral("1"));

        ModelContextCleanupStore cleanupStore(**opened);
        ImageStorageService storage(images);
        QSet<QUuid> found;
        qint64 removed = 0;
        // All the reads happen inside the recorded call, while the plans are asked for only
        // afterwards, so the EXPLAIN statements do not end up in the list themselves.
        const QStringList statements = statementsRunBy(context, [&] {
            if (auto expired = cleanupStore.fetchExpiredItems(cutoff))
                for (ClipboardItemEntity *item : std::as_const(*expired))
                    found.insert(item->id());
            removed = removeOrphanImageFiles(storage, context);
            // A window's first page and its count, as the history asks for them.
            const Predicate kept = Predicate::isTrue(QStringLiteral("isBookmarked"))
                || Predicate::greaterOrEqual(QStringLiteral("timestamp"), cutoff);
            QVERIFY(context.fetchTransient(FetchDescriptor<ClipboardItemEntity>(
                kept, { { QStringLiteral("timestamp"), Qt::DescendingOrder } }, 10)));
            QVERIFY(context.fetchCount(FetchDescriptor<ClipboardItemEntity>(kept)));
        });
        QCOMPARE(found, expected);
        QVERIFY(!expected.isEmpty());
        // Exactly one file goes: more would mean that a file still in use was deleted, none that
        // the orphan was missed.
        QCOMPARE(removed, qint64(1));
        QVERIFY(!QFile::exists(orphan));
        for (const QString &file : std::as_const(keptFiles))
            QVERIFY(QFile::exists(file));

        int entryReads = 0;
        for (const QString &sql : statements) {
            // The closing quote is part of the match, so reads of ClipboardItemEntity_payload
            // alone are passed over; only reads of the entries' own table count.
            if (!sql.startsWith(QLatin1String("SELECT"))
                || !sql.contains(QLatin1String("FROM \"ClipboardItemEntity\"")))
                continue;
            ++entryReads;
            const QString plan = queryPlan(context, sql);
            // Every step goes through an index: a search, or a walk of an
            // index that holds every column asked for or stops at a limit.
            for (const QString &step : plan.split(QLatin1Char('\n'))) {
                // A bare "SCAN ClipboardItemEntity" matches none of these and fails, while the
                // same scan "USING COVERING INDEX" is accepted. A plain "USING INDEX" walk needs a
                // LIMIT, because it looks up the row for each index entry. A temporary B-tree only
                // sorts rows that were found already.
                const bool indexed = step.startsWith(QLatin1String("SEARCH "))
                    || step.contains(QLatin1String("USING COVERING INDEX"))
                    || (step.contains(QLatin1String("USING INDEX"))
                        && sql.contains(QLatin1String(" LIMIT ")))
                    || step.startsWith(QLatin1String("USE TEMP B-TREE"));
                QVERIFY2(indexed, qPrintable(sql + QStringLiteral("\n") + plan));
            }
        }
        // The work reads the entries at least four times: the expired ones, those with an image
        // file, the first page and its count. Without this check, a change in how the SQL is
        // written could leave the loop with nothing to examine.
        QVERIFY(entryReads >= 4);
    }

    // A store is what SQLite says it holds, not the text it recorded: one
    // whose tables or indexes differ from the layout it names is refused as
    // incompatible, before it is read or upgraded, and left as it was.
    void storeUnlikeTheLayoutItRecordsIsRefused_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<QString>("change");
        // The text that the error message must contain, so that the refusal is for the change made
        // here and not for some other difference.
        QTest::addColumn<QString>("named");
        // The bar at the end of the expected text matters: ClipboardItemEntity_timestamp is also
        // the beginning of ClipboardItemEntity_timestamp_isBookmarked, and without the bar the
        // wrong index could satisfy the check.
        QTest::newRow("newest, an index dropped")
            << 6 << QStringLiteral(R"sql(DROP INDEX "ClipboardItemEntity_timestamp")sql")
            << QStringLiteral("ClipboardItemEntity_timestamp|");
        QTest::newRow("newest, a column added")
            << 6
            << QStringLiteral(R"sql(ALTER TABLE "ClipboardItemEntity" ADD COLUMN "extra" TEXT)sql")
            << QStringLiteral("extra");
        QTest::newRow("newest, a table added")
            << 6 << QStringLiteral(R"sql(CREATE TABLE "Stray" (a))sql") << QStringLiteral("Stray");
        // This store would need an upgrade, so it shows that the comparison with the recorded
        // layout also comes before the steps of an upgrade.
        QTest::newRow("earlier, its first-page index missing")
            << 5
            << QStringLiteral(R"sql(DROP INDEX "ClipboardItemEntity_timestamp_isBookmarked")sql")
            << QStringLiteral("ClipboardItemEntity_timestamp_isBookmarked");
    }
    void storeUnlikeTheLayoutItRecordsIsRefused()
    {
        QFETCH(int, layout);
        QFETCH(QString, change);
        QFETCH(QString, named);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("default.store"));
        {
            // The store is first made properly at the given layout and closed at the end of the
            // block, so the change below is the only difference.
            EarlierSchema written = historySchemaAtLayout(layout);
            auto store
                = ModelContainer::create(schemaOf(written), ModelConfiguration::atPath(path));
            QVERIFY(store);
            auto *item = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
            item->setTextContent(QStringLiteral("kept"));
            (*store)->mainContext().insert(item);
            QVERIFY(!(*store)->mainContext().save());
        }
        {
            // Behind the program's back, as another tool would.
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db, change.toUtf8().constData(), nullptr, nullptr, nullptr),
                SQLITE_OK);
            sqlite3_close(db);
        }
        // The bytes are taken after the change, as it is the changed store that the refusal must
        // leave alone.
        const QByteArray before = bytesOf(path);
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(!opened);
        QCOMPARE(opened.error().code, StoreError::Code::IncompatibleSchema);
        QVERIFY2(opened.error().message.contains(named), qPrintable(opened.error().message));
        QCOMPARE(bytesOf(path), before);
    }

    // Upgrade steps that do not make the layout they lead to (here the last
    // one's index is never made) are undone whole: the store stays as it
    // was and opens once the steps are right.
    void upgradeThatDoesNotMakeItsLayoutIsUndone()
    {
        QTemporaryDir dir;
        const QString path = copyOfFixture(QStringLiteral("layout3-71850e7"), dir);
        const QByteArray before = bytesOf(path);
        Schema faulty = historySchema();
        // Only the steps are cleared; the text of the newest layout stays and still asks for the
        // index. Starting from layout 3, the steps of the layouts between still run, so there is
        // real work to undo when the result does not match.
        faulty.layouts.last().upgrade.clear();
        auto result = ModelContainer::create(faulty, ModelConfiguration::atPath(path));
        QVERIFY(!result);
        QCOMPARE(result.error().code, StoreError::Code::IncompatibleSchema);
        QVERIFY2(result.error().message.contains(
                     QStringLiteral("missing: table ClipboardItemEntity index "
                                    "ClipboardItemEntity_originalImagePath|")),
            qPrintable(result.error().message));
        QCOMPARE(bytesOf(path), before);
        // The same file is opened again, which also shows that the failed attempt recorded no
        // newer version.
        QVERIFY(ModelContainer::create(historySchema(), ModelConfiguration::atPath(path)));
    }

    // An upgrade whose step fails leaves the store exactly as it was (one
    // transaction over every step of every layout), and it opens later.
    void failedUpgradeLeavesTheStoreAsItWas()
    {
        QTemporaryDir dir;
        const QString path = copyOfFixture(QStringLiteral("layout2-5ec2919"), dir);
        const QByteArray before = bytesOf(path);
        Schema failing = historySchema();
        // The failing step is added after the last good one, and the store starts at layout 2, so
        // every real step has already run when it fails. That is the hardest case for leaving the
        // file unchanged.
        failing.layouts.last().upgrade.append(
            StoreLayout::Step::run(QStringLiteral("INSERT INTO \"NoSuchTable\" VALUES (1)")));
        auto result = ModelContainer::create(failing, ModelConfiguration::atPath(path));
        QVERIFY(!result);
        // The message must name the table, which shows that the upgrade reached the added step and
        // did not fail earlier for another reason.
        QVERIFY2(result.error().message.contains(QStringLiteral("NoSuchTable")),
            qPrintable(result.error().message));
        QCOMPARE(bytesOf(path), before);
        auto opened = ModelContainer::create(historySchema(), ModelConfiguration::atPath(path));
        QVERIFY(opened);
        QCOMPARE(*(*opened)->mainContext().fetchCount(FetchDescriptor<ClipboardItemEntity>()),
            qint64(
                expectedOf(QStringLiteral("layout2-5ec2919")).value("entries").toArray().size()));
    }
};

// The guiless main makes a QCoreApplication, so the tests run without a display. The moc file is
// included below because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(StoreLayoutsTest)
#include "tst_storelayouts.moc"
