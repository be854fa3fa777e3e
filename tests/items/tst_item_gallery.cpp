/*
 * Renders one QML gallery scene eight times, once for each mix of layout, language and colour
 * scheme, and saves every picture as a PNG named after its data row. initTestCase fills the
 * thumbnail table and writes a larger original image; gallery sets the language and then calls
 * render, which builds a fresh view around that data. Nothing is compared with a reference
 * picture: a row passes when an image came back, the theme followed the request and the file was
 * written.
 */
#include "AppSetting.h"
#include "GalleryView.h"
#include "ItemClock.h"
#include "QmlModules.h"
#include "StoredImageProvider.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "Theme.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <memory>

VELMORA_LINK_QML_MODULE(Velmora_Core);
VELMORA_LINK_QML_MODULE(Velmora_Browser);
VELMORA_LINK_QML_MODULE(Velmora_Items);

namespace {
QImage picture(const QSize &size, const QColor &from, const QColor &to)
{
    // The image starts with undefined pixels; the gradient fill over the whole rectangle is what
    // initialises them.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    // The outline grows with the picture but never drops below 2: a width of 180 gives 3, while 90
    // / 60 gives 1 and is raised to 2.
    painter.setPen(QPen(Qt::white, qMax(2, size.width() / 60)));
    painter.drawEllipse(
        QRectF(size.width() * 0.3, size.height() * 0.2, size.width() * 0.4, size.height() * 0.6));
    return image;
}

QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before save, which then fills the byte array directly.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
} // namespace

// A list and a grid of text and image entries, light and dark, in English
// and Japanese, saved under <build>/screenshots/.
class TestItemGallery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    QString m_folder;
    QString m_originalPath;
    // Maps an image id to its PNG bytes; render serves thumbnails from here.
    QHash<QString, QByteArray> m_thumbnails;

    QImage render(bool dark, bool grid)
    {
        // The scheme is set on the shared theme before the view exists, so the scene is created
        // with it already in place.
        Theme::instance()->setPrefersDarkColorScheme(dark);
        QQuickView view;
        addVelmoraQmlImportPath(view.engine());
        installImageProviders(view.engine());
        StoredImageSources sources;
        // An unknown id yields no value, which keeps "nothing stored" distinct from stored but
        // empty bytes.
        sources.thumbnails = [this](const QString &id) -> std::optional<QByteArray> {
            if (!m_thumbnails.contains(id))
                return std::nullopt;
            return m_thumbnails.value(id);
        };
        sources.appIcons
            = [](const QString &) -> std::optional<QByteArray> { return std::nullopt; };
        installItemImageProviders(view.engine(), sources);
        // Initial properties take effect only while the root object is created, so they must be
        // set before grabGallery is given the QML path.
        view.setInitialProperties({ { QStringLiteral("grid"), grid },
            { QStringLiteral("originalImagePath"), m_originalPath },
            { QStringLiteral("now"), ItemClock::instance()->now() } });
        return grabGallery(view,
            QStringLiteral(VELMORA_SOURCE_DIR "/tests/items/qml_gallery/ItemGallery.qml"),
            QSize(grid ? 1000 : 720, grid ? 720 : 900));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        installApplicationLook();
        m_folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(m_folder);
        m_thumbnails.insert(QStringLiteral("wide"),
            png(picture(QSize(180, 100), QColor(40, 120, 200), QColor(250, 180, 60))));
        m_thumbnails.insert(QStringLiteral("tall"),
            png(picture(QSize(90, 180), QColor(30, 160, 90), QColor(20, 40, 80))));
        m_originalPath = m_sandbox->root() + QStringLiteral("/original.png");
        QVERIFY(picture(QSize(1600, 900), QColor(200, 60, 90), QColor(60, 40, 160))
                    .save(m_originalPath));
        ItemClock::instance()->setNowForTesting(QDateTime::currentDateTime());
    }

    void cleanupTestCase()
    {
        ItemClock::instance()->setNowForTesting({});
        // Passing no value withdraws the preference, whereas false would leave the shared theme
        // asking for light.
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void gallery_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("grid");
        for (const bool grid : { false, true }) {
            for (const char *language : { "english", "japanese" }) {
                for (const bool dark : { false, true }) {
                    // Two letters of the language go into the tag, so one row is "grid-ja-dark"
                    // and its file items-grid-ja-dark.png. Tags must stay unique or one picture
                    // would overwrite another.
                    const QString tag
                        = QStringLiteral("%1-%2-%3")
                              .arg(grid ? "grid" : "list", QString::fromLatin1(language).left(2),
                                  dark ? "dark" : "light");
                    // Values are streamed in column order (language, dark, grid), which differs
                    // from the order inside the tag.
                    QTest::newRow(qPrintable(tag)) << QString::fromLatin1(language) << dark << grid;
                }
            }
        }
    }
    void gallery()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(bool, grid);
        AppSetting::shared().setLanguagePreferenceRawValue(language);
        const QImage image = render(dark, grid);
        QVERIFY(!image.isNull());
        QCOMPARE(Theme::instance()->isDark(), dark);
        const QString path = m_folder
            + QStringLiteral("/items-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(image.save(path));
    }
};

QTEST_MAIN(TestItemGallery)
#include "tst_item_gallery.moc"
