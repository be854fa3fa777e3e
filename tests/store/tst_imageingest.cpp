// Thumbnails, full-size files and the decoding guard of image capture.
#include "ImageCompressor.h"
#include "ImageIngestGate.h"
#include "ImagePixelSize.h"
#include "LogCapture.h"
#include "Logging.h"
#include "TestImages.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// Fills the whole image because this QImage constructor leaves its pixels uninitialised. Tests
// compare sizes and bytes, so one opaque colour is enough.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90, 255));
    return image;
}

// Decodes the bytes to learn their size. Data that does not load gives a default QSize, which is
// -1 x -1, so a caller's comparison with a real size fails instead of passing by chance.
QSize pngSize(const QByteArray &bytes)
{
    QImage image;
    if (!image.loadFromData(bytes, "PNG"))
        return {};
    return image.size();
}

// Looks only at the eight signature bytes and decodes nothing. A damaged file with an intact start
// also passes, so callers that need more pair this with pngSize().
bool isPNG(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8));
}

} // namespace

class TestImageIngest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected sizes follow one rule: take the smaller of 180 / width and 180 / height,
    // multiply both sides by it and floor. For 1920 x 1080 the factor is 0.09375, and 1080 *
    // 0.09375 = 101.25 becomes 101.
    void downscaleFitsTheBox_data()
    {
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide") << QSize(1000, 500) << QSize(180, 90);
        QTest::newRow("full hd") << QSize(1920, 1080) << QSize(180, 101);
        // 700 * (180 / 700) falls just below 180 and is floored.
        QTest::newRow("tall, one pixel short") << QSize(300, 700) << QSize(77, 179);
        // 1 * (180 / 2000) is 0.09 and would floor to 0. A side is therefore held at 1 at least,
        // as an image with a zero side would be null.
        QTest::newRow("side floors to 0") << QSize(2000, 1) << QSize(180, 1);
        QTest::newRow("exactly the box") << QSize(180, 180) << QSize(180, 180);
        // The factor here would be 1.8. Factors above 1 are not applied, so a small picture keeps
        // its size.
        QTest::newRow("never enlarged") << QSize(100, 50) << QSize(100, 50);
    }
    void downscaleFitsTheBox()
    {
        QFETCH(QSize, input);
        QFETCH(QSize, expected);
        const auto scaled
            = downscaledBitmap(picture(input.width(), input.height()), QSizeF(180, 180));
        // QVERIFY returns from the slot on failure, so an empty optional is not dereferenced
        // below.
        QVERIFY(scaled);
        QCOMPARE(scaled->size(), expected);
        // The pixel format is pinned only for rows that were really scaled. Rows that already fit
        // make no promise about it.
        if (input != expected)
            QCOMPARE(scaled->format(), QImage::Format_RGBA8888_Premultiplied);
        // The thumbnail of the same picture has that size too.
        const auto png = DefaultImageCompressor().pngData(
            encodedImage(picture(input.width(), input.height()), "png"), QSizeF(180, 180), false);
        QVERIFY(png);
        // This route starts from encoded bytes and includes decoding, so it must round exactly as
        // the direct bitmap route above does.
        QCOMPARE(pngSize(*png), expected);
    }

    // A null image has no sides to scale, and the answer is an empty optional rather than a null
    // or 1 x 1 image.
    void downscaleOfEmptyBitmapIsNone() { QVERIFY(!downscaledBitmap(QImage(), QSizeF(180, 180))); }

    void largestRepresentation_data()
    {
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<QSize>("expected"); // invalid: none
        // 100 * 100 and 200 * 50 are both 10000. On a tie the earlier entry stays, so a later one
        // must be strictly larger to replace it.
        QTest::newRow("equal areas: first wins")
            << QList<QSize> { { 100, 100 }, { 200, 50 } } << QSize(100, 100);
        QTest::newRow("largest area")
            << QList<QSize> { { 16, 16 }, { 256, 256 }, { 32, 32 } } << QSize(256, 256);
        // Sizes without positive sides are passed over. The sides themselves matter here, since
        // the product of -1 and -1 is a positive 1.
        QTest::newRow("no fixed size skipped")
            << QList<QSize> { { 0, 0 }, { -1, -1 }, { 20, 10 } } << QSize(20, 10);
        QTest::newRow("only vector") << QList<QSize> { { 0, 0 } } << QSize();
        QTest::newRow("nothing") << QList<QSize> {} << QSize();
        // The areas are 3500000000 and 4000000000, both above the signed 32-bit maximum of
        // 2147483647. They have to be multiplied in a wider type than int, or the order of the two
        // would rest on overflowed values.
        QTest::newRow("area beyond 32 bits")
            << QList<QSize> { { 70000, 50000 }, { 100000, 40000 } } << QSize(100000, 40000);
    }
    void largestRepresentation()
    {
        QFETCH(QList<QSize>, sizes);
        QFETCH(QSize, expected);
        // An empty result becomes the invalid default QSize, which is how the rows spell "none".
        // It differs from QSize(0, 0), so a zero size returned by mistake would fail.
        QCOMPARE(largestRepresentationPixelSize(sizes).value_or(QSize()), expected);
    }

    // Unreadable data is reported as 0 x 0 and not as an invalid QSize, so callers of
    // imagePixelSize() have to test for zero sides.
    void pixelSizeOfEncodedData()
    {
        QCOMPARE(imagePixelSize(encodedImage(picture(321, 123), "png")), QSize(321, 123));
        QCOMPARE(imagePixelSize(QByteArray("not an image")), QSize(0, 0));
    }

    void hostileOrBrokenDataIsRefused_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("40000 x 40000 announced") << pngAnnouncing(40000, 40000);
        // 20000 * 10001 is 200020000 pixels, only 20000 above the limit, which pins the boundary
        // closely from above.
        QTest::newRow("just beyond 200 megapixels announced") << pngAnnouncing(20000, 10001);
        // The length 18 is the 8 signature bytes plus the 10 characters of "not really". The data
        // passes a signature check and must fail later, in decoding.
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\nnot really", 18);
        QTest::newRow("empty") << QByteArray();
    }
    // Sends the same bytes through three entry points: the decoder, the compressor and the whole
    // gate. Each has to refuse by returning an empty result.
    void hostileOrBrokenDataIsRefused()
    {
        QFETCH(QByteArray, data);
        QVERIFY(decodeImageData(data).isNull());
        QVERIFY(!DefaultImageCompressor().pngData(data, QSizeF(180, 180), false));

        QTemporaryDir dir;
        ImageIngestGate gate(dir.path() + QStringLiteral("/Images"));
        // Capturing starts after the direct calls above, so whatever they log is not counted. The
        // single warning expected below belongs to ingest() alone, although it was offered two
        // buffers.
        LogCapture log;
        // Both offers carry the same bad bytes, which leaves no good flavour to fall back to.
        const ImageIngestResult result = gate.ingest({ data, data }, QUuid::createUuid()).result();
        QVERIFY(!result.decoded);
        QVERIFY(!result.thumbnail);
        QVERIFY(!result.storedPath);
        QVERIFY(QDir(dir.path() + QStringLiteral("/Images")).isEmpty());
        // Refused, but never silently.
        QCOMPARE(log.messages(QString::fromUtf8(velmoraLog("Storage").categoryName()), QtWarningMsg)
                     .size(),
            1);
    }

    // A real camera picture far above what a screen holds: the offered PNG
    // is the full-size file as it stands, and the thumbnail fits the box.
    // Grey, so decoding it takes one byte per pixel.
    void largeRealPNGIsStored()
    {
        QImage large(12000, 9000, QImage::Format_Grayscale8); // 108 megapixels
        large.fill(90);
        const QByteArray png = encodedImage(large, "png");
        // Releases the 108 million pixel bytes before the gate decodes a copy of its own. Only the
        // encoded PNG is needed from here on.
        large = QImage();
        QVERIFY(isPNG(png));

        QTemporaryDir dir;
        ImageIngestGate gate(dir.path());
        // The second offer is empty, so everything in the result has to come from the PNG.
        const ImageIngestResult result = gate.ingest({ png, {} }, QUuid::createUuid()).result();
        QVERIFY(result.decoded);
        QCOMPARE(result.pixelSize, QSize(12000, 9000));
        // The factor is 180 / 12000 = 0.015, and 9000 * 0.015 = 135. A missing thumbnail becomes
        // an empty array, whose size is invalid, and fails the comparison.
        QCOMPARE(pngSize(result.thumbnail.value_or(QByteArray())), QSize(180, 135));
        QFile file(result.storedPath.value_or(QString()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll() == png);
    }

    // JPEG decodes straight to the thumbnail's size.
    void jpegThumbnailIsDecodedReduced()
    {
        QImage image;
        // Starts with a failure value, so the check for none passes only if the decoder really
        // writes its outcome.
        ImageDecodeFailure failure = ImageDecodeFailure::unreadable;
        QSize announced;
        image = decodeImageData(encodedImage(picture(1600, 1200), "jpg"), nullptr, QSizeF(180, 180),
            &failure, &announced);
        QCOMPARE(failure, ImageDecodeFailure::none);
        // The announced size is that of the original picture, while the returned image is already
        // reduced by 180 / 1600 = 0.1125. Callers need the out-parameter to learn the real
        // dimensions.
        QCOMPARE(announced, QSize(1600, 1200));
        QCOMPARE(image.size(), QSize(180, 135));
    }

    void offeredPNGIsStoredUnchanged()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Images");
        ImageIngestGate gate(folder);
        const QByteArray png = encodedImage(picture(640, 480), "png");
        const QUuid id = QUuid::createUuid();

        const ImageIngestResult result
            = gate.ingest({ png, encodedImage(picture(640, 480), "bmp") }, id).result();
        QVERIFY(result.decoded);
        QCOMPARE(result.pixelSize, QSize(640, 480));
        QVERIFY(result.thumbnail);
        QCOMPARE(pngSize(*result.thumbnail), QSize(180, 135));

        // Upper-casing is applied to the UUID before the suffix is appended, so "_original.png"
        // stays in lower case.
        const QString expectedName
            = id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral("_original.png");
        // An empty path fails this comparison and ends the slot, so the dereference below has a
        // value.
        QCOMPARE(result.storedPath.value_or(QString()), QDir(folder).filePath(expectedName));
        QFile file(*result.storedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Equality of all bytes, and not just of the pixels, shows that the PNG was stored without
        // being encoded again.
        QCOMPARE(file.readAll(), png);
        // Nothing but the file itself is left behind (no temporary files).
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { expectedName });
    }

    // Bytes announced as PNG that are something else must not become a
    // ".png" file; the picture is re-encoded instead.
    void bytesThatAreNotPNGAreReencoded()
    {
        QTemporaryDir dir;
        ImageIngestGate gate(dir.path());
        const QByteArray jpeg = encodedImage(picture(300, 200), "jpg");
        // JPEG bytes stand in both places, so the gate has to judge by content and cannot find a
        // real PNG in the other offer.
        const ImageIngestResult result = gate.ingest({ jpeg, jpeg }, QUuid::createUuid()).result();
        QVERIFY(result.storedPath);
        QFile file(*result.storedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        QVERIFY(isPNG(stored));
        // The re-encoded file keeps the full 300 x 200 and is not made from the reduced thumbnail.
        QCOMPARE(pngSize(stored), QSize(300, 200));
    }

    // A PNG offer whose header is hostile is refused, and the other flavour
    // of the same picture still makes an entry.
    void hostilePNGFallsBackToOtherFlavour()
    {
        QTemporaryDir dir;
        ImageIngestGate gate(dir.path());
        const ImageIngestResult result
            = gate.ingest({ pngAnnouncing(60000, 60000), encodedImage(picture(50, 40), "bmp") },
                      QUuid::createUuid())
                  .result();
        QVERIFY(result.decoded);
        // The reported size comes from the flavour that decoded, not from the 60000 x 60000 the
        // refused header announced.
        QCOMPARE(result.pixelSize, QSize(50, 40));
        QFile file(result.storedPath.value_or(QString()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(pngSize(file.readAll()), QSize(50, 40));
    }

    void folderRemovedMeanwhileIsCreatedAgain()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QStringLiteral("/Images");
        ImageIngestGate gate(folder);
        // Constructing the gate does not create its folder. The save below has to do so at the
        // time of writing.
        QVERIFY(!QDir(folder).exists());
        // The bytes are no PNG, yet a path comes back: saveOriginalImage() stores what it is
        // given, and judging the content is left to ingest().
        const auto path
            = gate.saveOriginalImage(QByteArray("png bytes"), QUuid::createUuid()).result();
        QVERIFY(path);
        QVERIFY(QFile::exists(*path));
    }

    void unwritableFolderGivesThumbnailOnly()
    {
        QTemporaryDir dir;
        // A file where the folder should be: it can never be created.
        const QString blocked = dir.path() + QStringLiteral("/Images");
        QFile blocker(blocked);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder lies beneath a regular file, so creating it fails whatever rights the test
        // process has.
        ImageIngestGate gate(blocked + QStringLiteral("/sub"));
        const QByteArray png = encodedImage(picture(20, 20), "png");
        const ImageIngestResult result = gate.ingest({ png, {} }, QUuid::createUuid()).result();
        QVERIFY(result.decoded);
        QVERIFY(result.thumbnail);
        // A failed write costs only the stored path. Decoding and the thumbnail above do not
        // depend on it, so the entry can still be shown.
        QVERIFY(!result.storedPath);
    }

    void thumbnailOperation()
    {
        QTemporaryDir dir;
        ImageIngestGate gate(dir.path());
        QCOMPARE(gate.thumbnailMaxSize(), QSizeF(180, 180));
        // The factor is 180 / 900 = 0.2, which gives 180 x 60. Data that cannot be decoded, as in
        // the last check, gives an empty optional.
        const auto thumb = gate.makeThumbnail(encodedImage(picture(900, 300), "png")).result();
        QVERIFY(thumb);
        QCOMPARE(pngSize(*thumb), QSize(180, 60));
        QVERIFY(!gate.makeThumbnail(QByteArray("nope")).result());
    }
};

QTEST_GUILESS_MAIN(TestImageIngest)
#include "tst_imageingest.moc"
