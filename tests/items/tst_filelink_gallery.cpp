#include "AppSetting.h"
#include "FilePreviewCache.h"
#include "FilePreviewProvider.h"
#include "GalleryView.h"
#include "ImageCache.h"
#include "ItemClock.h"
#include "QmlModules.h"
#include "StoredImageProvider.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "Theme.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QMimeDatabase>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickView>
#include <QtTest>
#include <memory>
#include <sys/stat.h>

VELMORA_LINK_QML_MODULE(Velmora_Core);
VELMORA_LINK_QML_MODULE(Velmora_Browser);
VELMORA_LINK_QML_MODULE(Velmora_Items);

namespace {
QImage picture(const QSize &size, const QColor &from, const QColor &to)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, qMax(2, size.width() / 60)));
    painter.drawEllipse(
        QRectF(size.width() * 0.3, size.height() * 0.2, size.width() * 0.4, size.height() * 0.6));
    return image;
}
} // namespace

// Link and file rows and cards, light and dark, saved
// under <build>/screenshots/.
class TestFileLinkGallery : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSandbox> m_sandbox;
    QString m_screens;
    QString m_files;

    QImage render(bool dark, bool grid)
    {
        Theme::instance()->setPrefersDarkColorScheme(dark);
        QQuickView view;
        addVelmoraQmlImportPath(view.engine());
        installImageProviders(view.engine());
        StoredImageSources sources;
        sources.thumbnails
            = [](const QString &) -> std::optional<QByteArray> { return std::nullopt; };
        sources.appIcons
            = [](const QString &) -> std::optional<QByteArray> { return std::nullopt; };
        installItemImageProviders(view.engine(), sources);
        installFilePreviewProviders(view.engine());
        view.setInitialProperties(
            { { QStringLiteral("grid"), grid }, { QStringLiteral("folder"), m_files },
                { QStringLiteral("now"), ItemClock::instance()->now() } });
        return grabGallery(view,
            QStringLiteral(VELMORA_SOURCE_DIR "/tests/items/qml_linkfile/LinkFileGallery.qml"),
            QSize(grid ? 1000 : 720, grid ? 820 : 1260));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The sandbox hides the system's data folders; the MIME database and
        // the icon theme are read from them, so they are loaded first.
        const QStringList iconPaths = QIcon::themeSearchPaths();
        (void)FilePreviewCache::iconNames(FileProbe::Kind::regular, QStringLiteral("x.png"));
        m_sandbox = std::make_unique<TestSandbox>();
        QIcon::setThemeSearchPaths(iconPaths + QStringList { QStringLiteral("/usr/share/icons") });
        QIcon::setThemeName(QStringLiteral("Adwaita"));
        installApplicationLook();
        m_screens = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(m_screens);
        m_files = m_sandbox->root() + QStringLiteral("/files");
        QDir().mkpath(m_files + QStringLiteral("/Project folder"));
        QDir().mkpath(m_files + QStringLiteral("/Project Folder"));
        QVERIFY(picture(QSize(1600, 900), QColor(40, 120, 200), QColor(250, 180, 60))
                    .save(m_files + QStringLiteral("/Holiday photo.png")));
        QVERIFY(
            ::mkfifo(QFile::encodeName(m_files + QStringLiteral("/pipe")).constData(), 0600) == 0);
        ImageCache::shared().storeImage(
            picture(QSize(120, 120), QColor(200, 60, 90), QColor(60, 40, 160)),
            QUrl(QStringLiteral("https://images.example/cached.png")));
        ImageCache::shared().markURLFailed(
            QUrl(QStringLiteral("https://images.example/failed.png")));
        ItemClock::instance()->setNowForTesting(QDateTime::currentDateTime());
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
    }

    void cleanupTestCase()
    {
        ItemClock::instance()->setNowForTesting({});
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void gallery_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("grid");
        for (const bool grid : { false, true }) {
            for (const bool dark : { false, true }) {
                const QString tag
                    = QStringLiteral("%1-%2").arg(grid ? "grid" : "list", dark ? "dark" : "light");
                QTest::newRow(qPrintable(tag)) << dark << grid;
            }
        }
    }
    void gallery()
    {
        QFETCH(bool, dark);
        QFETCH(bool, grid);
        const QImage image = render(dark, grid);
        QVERIFY(!image.isNull());
        const QString path = m_screens
            + QStringLiteral("/linkfile-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(image.save(path));
    }
};

QTEST_MAIN(TestFileLinkGallery)
#include "tst_filelink_gallery.moc"
