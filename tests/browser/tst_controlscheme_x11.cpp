/*
 * Renders a gallery of QML controls once for each mix of colour scheme and open alert, and tells
 * from a single pixel whether a light or a dark surface was drawn. The sandbox and the application
 * look are set up once for all rows, and each row forces its scheme on the shared theme before it
 * builds the view. That forced value stays in place until the next row or the cleanup replaces it.
 */
#include "AppSetting.h"
#include "GalleryView.h"
#include "QmlModules.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "Theme.h"

#include <QDirIterator>
#include <QQmlEngine>
#include <QQuickView>
#include <QtTest>
#include <memory>

// The shared controls drawn on a real X server follow the colour scheme:
// the window behind them is a light surface in the light scheme and a dark
// one in the dark scheme, also under an open alert.
class TestControlScheme : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;

    static QStringList symbolNames()
    {
        QStringList names;
        QDirIterator it(QStringLiteral(":/velmora/symbols"), { QStringLiteral("*.svg") });
        while (it.hasNext())
            names.append(QFileInfo(it.next()).completeBaseName());
        names.sort();
        return names;
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_LINK_QML_MODULE(Velmora_Core);
        VELMORA_LINK_QML_MODULE(Velmora_Browser);
        m_sandbox = std::make_unique<TestSandbox>();
        installApplicationLook();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
    }

    void cleanupTestCase()
    {
        // Clears the scheme forced by the last row. The shared settings are then reset while the
        // sandbox still exists.
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void surfaceFollowsTheScheme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("alert");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << false;
        QTest::newRow("alert-light") << false << true;
        QTest::newRow("alert-dark") << true << true;
    }
    void surfaceFollowsTheScheme()
    {
        QFETCH(bool, dark);
        QFETCH(bool, alert);
        Theme::instance()->setPrefersDarkColorScheme(dark);
        // Checked before drawing, so a theme that ignored the setting fails here and not as a
        // wrong pixel.
        QCOMPARE(Theme::instance()->isDark(), dark);
        QQuickView view;
        addVelmoraQmlImportPath(view.engine());
        installImageProviders(view.engine());
        view.setInitialProperties({ { QStringLiteral("symbolNames"), symbolNames() },
            { QStringLiteral("showAlert"), alert } });
        const QImage image = grabGallery(view,
            QStringLiteral(VELMORA_SOURCE_DIR "/tests/browser/qml_gallery/Gallery.qml"),
            QSize(900, 760));
        QVERIFY(!image.isNull());
        // The window's bottom-left corner is a surface.
        const QColor surface = image.pixelColor(2, image.height() - 3);
        // Lightness runs from 0 to 255. A surface at 30 gives true and passes only in the dark
        // rows; one at 240 gives false and passes only in the light rows.
        QCOMPARE(surface.lightness() < 128, dark);
    }
};

QTEST_MAIN(TestControlScheme)
#include "tst_controlscheme_x11.moc"
