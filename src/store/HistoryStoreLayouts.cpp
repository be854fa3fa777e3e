/*
 * Supplies the upgrade chain of the history store: each layout's full schema text, paired with its
 * version and with the steps that lead to it from the layout before. Versions repeat (three
 * layouts carry 1.0.0 and three 1.1.0), so only the text tells such stores apart. The constants
 * hold what a store of that layout looks like, and the steps in historyStoreLayouts() must arrive
 * at the same tables, columns and indexes by altering an existing one. Text and steps are
 * therefore written separately and have to agree name by name.
 */
#include "HistoryStoreLayouts.h"

// The layouts below are the exact statements their releases recorded in the
// store ("schemaLayout"); a store is recognised by its version and this text,
// and must then really have the tables, columns and indexes these statements
// make (and, after an upgrade, those of the newest layout). Never edit one:
// a store written with it would no longer be recognised and its owner would
// be locked out of their history.

namespace {

// 1: version 1.0.0 as first released.
const QString kLayout1 = QStringLiteral(
    R"sql(CREATE TABLE "ClipboardItemEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "textContent" TEXT, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL);
CREATE TABLE "ClipboardItemEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "ClipboardItemEntity"(pk) ON DELETE CASCADE, "textRichContent" BLOB, "imageThumbnail" BLOB);
CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp");
CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo");
CREATE TABLE "SourceAppInfoEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "bundleIdentifier" TEXT NOT NULL UNIQUE, "appName" TEXT, "lastUpdated" INTEGER NOT NULL);
CREATE TABLE "SourceAppInfoEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "iconData" BLOB);
CREATE INDEX "SourceAppInfoEntity_lastUpdated" ON "SourceAppInfoEntity"("lastUpdated"))sql");

// 2: version 1.0.0 with the digest of each entry's de-duplication key,
// indexed, so that de-duplication reads only the entries that may match.
const QString kLayout2 = QStringLiteral(
    R"sql(CREATE TABLE "ClipboardItemEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "textContent" TEXT, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL, "duplicateKeyDigest" INTEGER);
CREATE TABLE "ClipboardItemEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "ClipboardItemEntity"(pk) ON DELETE CASCADE, "textRichContent" BLOB, "imageThumbnail" BLOB);
CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp");
CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo");
CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest");
CREATE TABLE "SourceAppInfoEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "bundleIdentifier" TEXT NOT NULL UNIQUE, "appName" TEXT, "lastUpdated" INTEGER NOT NULL);
CREATE TABLE "SourceAppInfoEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "iconData" BLOB);
CREATE INDEX "SourceAppInfoEntity_lastUpdated" ON "SourceAppInfoEntity"("lastUpdated"))sql");

// 3: version 1.0.0 with each entry's folded search text as well.
const QString kLayout3 = QStringLiteral(
    R"sql(CREATE TABLE "ClipboardItemEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "textContent" TEXT, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL, "duplicateKeyDigest" INTEGER, "foldedSearchText" TEXT);
CREATE TABLE "ClipboardItemEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "ClipboardItemEntity"(pk) ON DELETE CASCADE, "textRichContent" BLOB, "imageThumbnail" BLOB);
CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp");
CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo");
CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest");
CREATE TABLE "SourceAppInfoEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "bundleIdentifier" TEXT NOT NULL UNIQUE, "appName" TEXT, "lastUpdated" INTEGER NOT NULL);
CREATE TABLE "SourceAppInfoEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "iconData" BLOB);
CREATE INDEX "SourceAppInfoEntity_lastUpdated" ON "SourceAppInfoEntity"("lastUpdated"))sql");

// 4: version 1.1.0: the text is read only when asked for (after the eagerly
// read columns) and rows show a stored preview of its first characters.
const QString kLayout4 = QStringLiteral(
    R"sql(CREATE TABLE "ClipboardItemEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textPreview" TEXT, "textContent" TEXT, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL, "duplicateKeyDigest" INTEGER, "foldedSearchText" TEXT);
CREATE TABLE "ClipboardItemEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "ClipboardItemEntity"(pk) ON DELETE CASCADE, "textRichContent" BLOB, "imageThumbnail" BLOB);
CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp");
CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo");
CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest");
CREATE TABLE "SourceAppInfoEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "bundleIdentifier" TEXT NOT NULL UNIQUE, "appName" TEXT, "lastUpdated" INTEGER NOT NULL);
CREATE TABLE "SourceAppInfoEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "iconData" BLOB);
CREATE INDEX "SourceAppInfoEntity_lastUpdated" ON "SourceAppInfoEntity"("lastUpdated"))sql");

// 5: version 1.1.0 with the index that serves a window's first page and its
// count (the newest entries of the retention period and every bookmarked
// one); the folded search text of a very long entry is kept to its start.
const QString kLayout5 = QStringLiteral(
    R"sql(CREATE TABLE "ClipboardItemEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textPreview" TEXT, "textContent" TEXT, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL, "duplicateKeyDigest" INTEGER, "foldedSearchText" TEXT);
CREATE TABLE "ClipboardItemEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "ClipboardItemEntity"(pk) ON DELETE CASCADE, "textRichContent" BLOB, "imageThumbnail" BLOB);
CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp");
CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo");
CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest");
CREATE INDEX "ClipboardItemEntity_timestamp_isBookmarked" ON "ClipboardItemEntity"("timestamp", "isBookmarked");
CREATE TABLE "SourceAppInfoEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "bundleIdentifier" TEXT NOT NULL UNIQUE, "appName" TEXT, "lastUpdated" INTEGER NOT NULL);
CREATE TABLE "SourceAppInfoEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "iconData" BLOB);
CREATE INDEX "SourceAppInfoEntity_lastUpdated" ON "SourceAppInfoEntity"("lastUpdated"))sql");

// 6: version 1.1.0 with the index of the entries that have a full-size image
// file, which the launch lists to find the files no entry refers to.
const QString kLayout6 = QStringLiteral(
    R"sql(CREATE TABLE "ClipboardItemEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textPreview" TEXT, "textContent" TEXT, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL, "duplicateKeyDigest" INTEGER, "foldedSearchText" TEXT);
CREATE TABLE "ClipboardItemEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "ClipboardItemEntity"(pk) ON DELETE CASCADE, "textRichContent" BLOB, "imageThumbnail" BLOB);
CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp");
CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo");
CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest");
CREATE INDEX "ClipboardItemEntity_timestamp_isBookmarked" ON "ClipboardItemEntity"("timestamp", "isBookmarked");
CREATE INDEX "ClipboardItemEntity_originalImagePath" ON "ClipboardItemEntity"("originalImagePath") WHERE "originalImagePath" IS NOT NULL;
CREATE TABLE "SourceAppInfoEntity" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "bundleIdentifier" TEXT NOT NULL UNIQUE, "appName" TEXT, "lastUpdated" INTEGER NOT NULL);
CREATE TABLE "SourceAppInfoEntity_payload" (pk INTEGER PRIMARY KEY REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "iconData" BLOB);
CREATE INDEX "SourceAppInfoEntity_lastUpdated" ON "SourceAppInfoEntity"("lastUpdated"))sql");

} // namespace

// Builds the list on the first call and hands out the same one afterwards. Position carries the
// meaning: the steps of an entry assume a store that already has the layout just above it. A store
// found to be at layout 3, for example, needs the steps of 4, then 5, then 6, and none of those of
// 2 and 3. The first entry has no steps because nothing comes before it. The list copies the
// kLayout constants, so the first call must come after they are initialised, not from a static
// initialiser in another source file.
const QList<StoreLayout> &historyStoreLayouts()
{
    using Step = StoreLayout::Step;
    // The table whose columns the fill steps compute; the SQL of the other steps spells out the
    // same name. A column added by ALTER TABLE is NULL in the existing rows until its fill step
    // has run. The fill of layout 5 is narrowed by a condition that counts bytes, not characters,
    // because of the cast to BLOB: in a UTF-8 store a folded text of 65536 bytes stays, one of
    // 65537 is made again, and 40000 two-byte letters (80000 bytes) are made again too. A NULL
    // text fails the condition and is left alone.
    const QString entries = QStringLiteral("ClipboardItemEntity");
    // ADD COLUMN can only append, which suits layouts 2 and 3; layout 4 puts textPreview among the
    // older columns and moves textContent, hence the rebuilt table. Its steps depend on their
    // order. The key counter is carried over before the drop, which erases the old table's
    // counter: with a counter of 50 and a highest remaining pk of 42 the next key is 51, not 43.
    // The indexes follow the drop, as their names are taken until then. The drop needs foreign key
    // enforcement off, or the cascade would delete the payload rows.
    static const QList<StoreLayout> layouts {
        { QStringLiteral("1.0.0"), kLayout1, {} },
        { QStringLiteral("1.0.0"), kLayout2,
            {
                Step::run(QStringLiteral(
                    R"sql(ALTER TABLE "ClipboardItemEntity" ADD COLUMN "duplicateKeyDigest" INTEGER)sql")),
                Step::fill(entries, QStringLiteral("duplicateKeyDigest")),
                Step::run(QStringLiteral(
                    R"sql(CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest"))sql")),
            } },
        { QStringLiteral("1.0.0"), kLayout3,
            {
                Step::run(QStringLiteral(
                    R"sql(ALTER TABLE "ClipboardItemEntity" ADD COLUMN "foldedSearchText" TEXT)sql")),
                Step::fill(entries, QStringLiteral("foldedSearchText")),
            } },
        { QStringLiteral("1.1.0"), kLayout4,
            {
                // The entry table is made anew in its new column order and every
                // record copied with its key; the payload rows stay as they are.
                Step::run(QStringLiteral(
                    R"sql(CREATE TABLE "ClipboardItemEntity_rebuilt" (pk INTEGER PRIMARY KEY AUTOINCREMENT, "id" BLOB NOT NULL UNIQUE, "timestamp" INTEGER NOT NULL, "type" TEXT NOT NULL, "linkURL" TEXT, "linkTitle" TEXT, "linkDescription" TEXT, "filePath" TEXT, "fileURLs" BLOB, "originalImagePath" TEXT, "isBookmarked" INTEGER NOT NULL, "sourceAppInfo" INTEGER REFERENCES "SourceAppInfoEntity"(pk) ON DELETE CASCADE, "textPreview" TEXT, "textContent" TEXT, "textSubType" TEXT, "textSubTypeFormat" TEXT, "linkImageURL" TEXT, "fileSizeBytes" INTEGER NOT NULL, "fileModifiedAt" INTEGER, "imageWidth" INTEGER NOT NULL, "imageHeight" INTEGER NOT NULL, "duplicateKeyDigest" INTEGER, "foldedSearchText" TEXT))sql")),
                Step::run(QStringLiteral(
                    R"sql(INSERT INTO "ClipboardItemEntity_rebuilt" (pk, "id", "timestamp", "type", "textContent", "linkURL", "linkTitle", "linkDescription", "filePath", "fileURLs", "originalImagePath", "isBookmarked", "sourceAppInfo", "textSubType", "textSubTypeFormat", "linkImageURL", "fileSizeBytes", "fileModifiedAt", "imageWidth", "imageHeight", "duplicateKeyDigest", "foldedSearchText", "textPreview") SELECT pk, "id", "timestamp", "type", "textContent", "linkURL", "linkTitle", "linkDescription", "filePath", "fileURLs", "originalImagePath", "isBookmarked", "sourceAppInfo", "textSubType", "textSubTypeFormat", "linkImageURL", "fileSizeBytes", "fileModifiedAt", "imageWidth", "imageHeight", "duplicateKeyDigest", "foldedSearchText", substr("textContent", 1, 2048) FROM "ClipboardItemEntity")sql")),
                // Keys of deleted entries are never given out again: the new
                // table goes on from the old one's last key.
                Step::run(QStringLiteral(
                    R"sql(DELETE FROM sqlite_sequence WHERE name = 'ClipboardItemEntity_rebuilt')sql")),
                Step::run(QStringLiteral(
                    R"sql(INSERT INTO sqlite_sequence (name, seq) SELECT 'ClipboardItemEntity_rebuilt', max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'ClipboardItemEntity'), 0), coalesce((SELECT max(pk) FROM "ClipboardItemEntity_rebuilt"), 0)))sql")),
                Step::run(QStringLiteral(R"sql(DROP TABLE "ClipboardItemEntity")sql")),
                Step::run(QStringLiteral(
                    R"sql(ALTER TABLE "ClipboardItemEntity_rebuilt" RENAME TO "ClipboardItemEntity")sql")),
                Step::run(QStringLiteral(
                    R"sql(CREATE INDEX "ClipboardItemEntity_timestamp" ON "ClipboardItemEntity"("timestamp"))sql")),
                Step::run(QStringLiteral(
                    R"sql(CREATE INDEX "ClipboardItemEntity_sourceAppInfo" ON "ClipboardItemEntity"("sourceAppInfo"))sql")),
                Step::run(QStringLiteral(
                    R"sql(CREATE INDEX "ClipboardItemEntity_duplicateKeyDigest" ON "ClipboardItemEntity"("duplicateKeyDigest"))sql")),
            } },
        { QStringLiteral("1.1.0"), kLayout5,
            {
                // Folded texts longer than the start the store now keeps are
                // made again (only the start is folded); the others stay.
                Step::fill(entries, QStringLiteral("foldedSearchText"),
                    QStringLiteral(R"sql(length(CAST("foldedSearchText" AS BLOB)) > 65536)sql")),
                Step::run(QStringLiteral(
                    R"sql(CREATE INDEX "ClipboardItemEntity_timestamp_isBookmarked" ON "ClipboardItemEntity"("timestamp", "isBookmarked"))sql")),
            } },
        { QStringLiteral("1.1.0"), kLayout6,
            {
                Step::run(QStringLiteral(
                    R"sql(CREATE INDEX "ClipboardItemEntity_originalImagePath" ON "ClipboardItemEntity"("originalImagePath") WHERE "originalImagePath" IS NOT NULL)sql")),
            } },
    };
    // The list lives until the process ends, so callers may keep the reference. Its last entry is
    // the layout new work has to match: a further layout goes after it, with steps that start from
    // exactly the tables and indexes of kLayout6. Inserting one earlier would make the steps
    // behind it run on a store they were not written for.
    return layouts;
}
