#include "FilePreviewCache.h"
#include "FilePreviewProvider.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QSemaphore>
#include <QtTest>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The pictures of file entries: thumbnail cache, scaled decode, icons, and
// no blocking on special or vanished files.
class TestFilePreview : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    QString m_root;

    QString path(const QString &name) const { return m_sandbox->root() + QLatin1Char('/') + name; }

    static QImage picture(const QSize &size, const QColor &color)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        return image;
    }

    static quint32 crc32(const QByteArray &data)
    {
        quint32 crc = 0xffffffffu;
        for (const char c : data) {
            crc ^= uchar(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        return ~crc;
    }
    static QByteArray textChunk(const QByteArray &key, const QByteArray &value)
    {
        const QByteArray body = QByteArray("tEXt") + key + '\0' + value;
        QByteArray chunk;
        QDataStream stream(&chunk, QIODevice::WriteOnly);
        stream << quint32(body.size() - 4);
        chunk += body;
        QDataStream tail(&chunk, QIODevice::Append);
        tail << crc32(body);
        return chunk;
    }

    // A freedesktop thumbnail of `file` with the given URI and time.
    void writeThumbnail(const QString &folder, const QString &file, const QString &uri,
        qint64 mtime, const QColor &color)
    {
        QDir().mkpath(m_root + QLatin1Char('/') + folder);
        const QByteArray hash = QCryptographicHash::hash(
            QUrl::fromLocalFile(file).toEncoded(), QCryptographicHash::Md5)
                                    .toHex();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture(QSize(128, 96), color).save(&buffer, "PNG"));
        // The text chunks go right after the header chunk (8 + 25 bytes).
        const QByteArray chunks = textChunk("Thumb::URI", uri.toLatin1())
            + textChunk("Thumb::MTime", QByteArray::number(mtime));
        png.insert(33, chunks);
        QFile out(m_root + QLatin1Char('/') + folder + QLatin1Char('/') + QString::fromLatin1(hash)
            + QStringLiteral(".png"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(png), png.size());
    }

    // Waits for one answer on the main thread.
    static std::optional<QImage> wait(
        FilePreviewCache &cache, bool icon, const QString &file, const QSize &size = QSize(60, 60))
    {
        std::optional<QImage> result;
        auto done = [&result](const QImage &image) { result = image; };
        if (icon)
            cache.requestIcon(file, size, done);
        else
            cache.requestPreview(file, size, done);
        if (!QTest::qWaitFor([&] { return result.has_value(); }, 5000))
            return std::nullopt;
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The MIME database is found through XDG_DATA_DIRS, which the
        // sandbox replaces: load it first.
        QCOMPARE(
            FilePreviewCache::iconNames(FileProbe::Kind::regular, QStringLiteral("x.png")).first(),
            QStringLiteral("image-png"));
        m_sandbox = std::make_unique<TestSandbox>();
        m_root = path(QStringLiteral("thumbnails"));
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    }
    void cleanupTestCase() { m_sandbox.reset(); }

    void probeKinds()
    {
        QVERIFY(picture(QSize(4, 4), Qt::red).save(path("kinds.png")));
        QCOMPARE(FilePreviewCache::probe(path("kinds.png")).kind, FileProbe::Kind::regular);
        QCOMPARE(FilePreviewCache::probe(m_sandbox->root()).kind, FileProbe::Kind::directory);
        QCOMPARE(FilePreviewCache::probe(path("gone")).kind, FileProbe::Kind::missing);
        QCOMPARE(FilePreviewCache::probe(QString()).kind, FileProbe::Kind::missing);
        QVERIFY(::symlink("/dev/zero", QFile::encodeName(path("zero-link")).constData()) == 0);
        QCOMPARE(FilePreviewCache::probe(path("zero-link")).kind, FileProbe::Kind::special);
    }

    // The cache's thumbnail is taken only while it describes the file.
    void thumbnailCache_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("rightUri");
        QTest::addColumn<int>("mtimeOffset");
        QTest::addColumn<bool>("hit");
        QTest::newRow("normal hit") << "normal" << true << 0 << true;
        QTest::newRow("large hit") << "large" << true << 0 << true;
        QTest::newRow("stale modification time") << "normal" << true << -10 << false;
        QTest::newRow("wrong uri") << "normal" << false << 0 << false;
    }
    void thumbnailCache()
    {
        QFETCH(QString, folder);
        QFETCH(bool, rightUri);
        QFETCH(int, mtimeOffset);
        QFETCH(bool, hit);
        QDir(m_root).removeRecursively();
        const QString file = path(
            QStringLiteral("photo %1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(picture(QSize(400, 300), Qt::blue).save(file));
        const FileProbe probe = FilePreviewCache::probe(file);
        const QString uri = rightUri ? QString::fromLatin1(QUrl::fromLocalFile(file).toEncoded())
                                     : QStringLiteral("file:///somewhere/else.png");
        writeThumbnail(folder, file, uri, probe.modifiedSeconds + mtimeOffset, Qt::green);
        const QImage thumbnail
            = FilePreviewCache::cachedThumbnail(m_root, file, probe, QSize(60, 60));
        QCOMPARE(!thumbnail.isNull(), hit);
        if (hit)
            QCOMPARE(thumbnail.pixelColor(2, 2), QColor(Qt::green));

        // Through the cache: a miss falls back to decoding the picture.
        FilePreviewCache cache;
        cache.setThumbnailRoot(m_root);
        const auto preview = wait(cache, false, file);
        QVERIFY(preview);
        QVERIFY(!preview->isNull());
        QCOMPARE(preview->pixelColor(2, 2), hit ? QColor(Qt::green) : QColor(Qt::blue));
        QCOMPARE(cache.decodeCount(), hit ? 0 : 1);
        // Kept in memory: asked again, nothing is read twice.
        QVERIFY(wait(cache, false, file));
        QCOMPARE(cache.decodeCount(), hit ? 0 : 1);
    }

    // The decode is scaled to cover what is drawn, and skipped above the cap.
    void decodeScaledAndCapped()
    {
        const QString file = path(QStringLiteral("wide.png"));
        QVERIFY(picture(QSize(1200, 400), Qt::darkCyan).save(file));
        FilePreviewCache cache;
        cache.setThumbnailRoot(m_root);
        const auto preview = wait(cache, false, file, QSize(120, 120));
        QVERIFY(preview);
        QCOMPARE(preview->size(), QSize(360, 120));

        FilePreviewCache::Limits limits;
        limits.maxFileBytes = QFileInfo(file).size() - 1;
        cache.setLimits(limits);
        const auto oversized = wait(cache, false, file, QSize(120, 120));
        QVERIFY(oversized);
        QVERIFY(oversized->isNull());

        limits = {};
        limits.maxPixels = 1200 * 400 - 1;
        cache.setLimits(limits);
        const auto tooManyPixels = wait(cache, false, file, QSize(120, 120));
        QVERIFY(tooManyPixels);
        QVERIFY(tooManyPixels->isNull());
    }

    // Special and vanished files: answered at once, never opened, generic
    // icon; folders: the folder icon.
    void specialFiles()
    {
        const QString fifo = path(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString zero = path(QStringLiteral("zero-through-link"));
        QVERIFY(::symlink("/dev/zero", QFile::encodeName(zero).constData()) == 0);
        const QString deleted = path(QStringLiteral("deleted.png"));
        QVERIFY(picture(QSize(10, 10), Qt::red).save(deleted));
        QVERIFY(QFile::remove(deleted));

        FilePreviewCache cache;
        cache.setThumbnailRoot(m_root);
        for (const QString &file : { fifo, zero, deleted }) {
            const auto preview = wait(cache, false, file);
            QVERIFY2(preview, qPrintable(file));
            QVERIFY(preview->isNull());
            QVERIFY(wait(cache, true, file));
        }
        QCOMPARE(cache.decodeCount(), 0);
        const QStringList generic = FilePreviewCache::iconNames(FileProbe::Kind::special, fifo);
        QCOMPARE(FilePreviewCache::iconNames(FileProbe::Kind::missing, deleted), generic);
        QVERIFY(FilePreviewCache::iconNames(FileProbe::Kind::directory, m_sandbox->root())
                    .contains(QStringLiteral("folder")));
        // A regular file's icon comes from its name, even when it is gone.
        QCOMPARE(FilePreviewCache::iconNames(FileProbe::Kind::regular, path("x.png")).first(),
            QStringLiteral("image-png"));
    }

    // Without an icon theme, a folder gets the folder symbol and anything
    // else the document symbol, in the tint asked for; without a tint,
    // nothing (the view draws its own symbol).
    void symbolsWithoutAnIconTheme()
    {
        const QString theme = QIcon::themeName();
        QIcon::setThemeName(QStringLiteral("no-such-theme"));
        const QString file = path(QStringLiteral("notes.txt"));
        QFile(file).open(QIODevice::WriteOnly);
        FilePreviewCache cache;
        const QColor tint(10, 120, 200);
        const auto iconOf = [&](const QString &target, const QColor &colour) {
            std::optional<QImage> result;
            cache.requestIcon(
                target, QSize(60, 60), [&result](const QImage &image) { result = image; }, {},
                colour);
            return QTest::qWaitFor([&] { return result.has_value(); }, 5000) ? *result : QImage();
        };
        const QImage folder = iconOf(m_sandbox->root(), tint);
        QCOMPARE(folder,
            SymbolImageProvider::renderSymbol(QStringLiteral("folder"), tint, QSize(60, 60)));
        const QImage document = iconOf(file, tint);
        QCOMPARE(document,
            SymbolImageProvider::renderSymbol(QStringLiteral("doc.fill"), tint, QSize(60, 60)));
        QVERIFY(folder != document);
        QVERIFY(iconOf(m_sandbox->root(), QColor()).isNull());
        QIcon::setThemeName(theme);
    }

    // A request cancelled before it ran does no work; one cancelled while it
    // runs delivers nothing.
    void cancellation()
    {
        const QString file = path(QStringLiteral("cancel.png"));
        QVERIFY(picture(QSize(300, 300), Qt::yellow).save(file));
        FilePreviewCache cache;
        cache.setThumbnailRoot(m_root);
        QSemaphore started;
        QSemaphore release;
        cache.setJobHookForTesting([&] {
            started.release();
            release.acquire();
        });
        int answers = 0;
        auto done = [&answers](const QImage &) { ++answers; };
        auto running1 = cache.requestPreview(file, QSize(60, 60), done);
        auto running2 = cache.requestPreview(file, QSize(61, 61), done);
        QVERIFY(started.tryAcquire(2, 5000)); // both threads busy
        auto queued = cache.requestPreview(file, QSize(62, 62), done);
        queued->cancel();
        running1->cancel();
        release.release(3);
        QVERIFY(cache.pool()->waitForDone(5000));
        // Nothing to wait for: answers wrongly delivered would be in by now.
        QTest::qWait(50);
        QCOMPARE(answers, 1); // only running2 answered
        QCOMPARE(cache.decodeCount(), 1); // the queued request never decoded
        QVERIFY(!started.tryAcquire(1)); // and never started
        cache.setJobHookForTesting({});
    }

    // Through the engine's provider: a picture, an empty answer for none,
    // and a cancelled response that still finishes once.
    void provider()
    {
        const QString file = path(QStringLiteral("provided.png"));
        QVERIFY(picture(QSize(200, 100), Qt::magenta).save(file));
        FilePreviewCache cache;
        cache.setThumbnailRoot(m_root);
        FilePreviewProvider previews(FilePreviewProvider::Kind::preview, &cache);
        const QString id = QString::fromLatin1(QUrl::toPercentEncoding(file));

        std::unique_ptr<QQuickImageResponse> response(
            previews.requestImageResponse(id, QSize(50, 50)));
        QSignalSpy finished(response.get(), &QQuickImageResponse::finished);
        QVERIFY(finished.wait(5000));
        std::unique_ptr<QQuickTextureFactory> factory(response->textureFactory());
        QCOMPARE(factory->image().size(), QSize(100, 50));

        std::unique_ptr<QQuickImageResponse> none(previews.requestImageResponse(
            QString::fromLatin1(QUrl::toPercentEncoding(path("missing.png"))), QSize(50, 50)));
        QSignalSpy noneFinished(none.get(), &QQuickImageResponse::finished);
        QVERIFY(noneFinished.wait(5000));
        std::unique_ptr<QQuickTextureFactory> empty(none->textureFactory());
        QVERIFY(!empty || empty->image().isNull());

        std::unique_ptr<QQuickImageResponse> cancelled(
            previews.requestImageResponse(id, QSize(70, 70)));
        QSignalSpy cancelledFinished(cancelled.get(), &QQuickImageResponse::finished);
        cancelled->cancel();
        QCOMPARE(cancelledFinished.count(), 1);
        // Nothing to wait for: a second finish would have come by now.
        QTest::qWait(200);
        QCOMPARE(cancelledFinished.count(), 1);
    }
};

QTEST_MAIN(TestFilePreview)
#include "tst_filepreview.moc"
