/*
 * Draws one QML page of controls six times, once for each data row, and writes each picture to
 * disk. A row sets the language in the shared settings, then render sets the theme and loads the
 * page in a fresh view. The checks cover only that an image came out, that the theme is the one
 * asked for and that the file was saved; how the controls look is left to a person.
 */
#include "AppSetting.h"
#include "GalleryView.h"
#include "QmlModules.h"
#include "SymbolImageProvider.h"
#include "TestSandbox.h"
#include "Theme.h"

#include <QDir>
#include <QDirIterator>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>
#include <memory>

// Renders the gallery of shared controls, light and dark, in English and
// Japanese, and saves the screenshots under <build>/screenshots/ for a look.
class TestGallery : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    QString m_folder;

    static QStringList symbolNames()
    {
        QStringList names;
        QDirIterator it(QStringLiteral(":/velmora/symbols"), { QStringLiteral("*.svg") });
        // Only the last suffix is cut, so doc.on.clipboard.svg gives doc.on.clipboard, where
        // baseName would stop at doc.
        while (it.hasNext())
            names.append(QFileInfo(it.next()).completeBaseName());
        names.sort();
        return names;
    }

    QImage render(bool dark, bool showAlert)
    {
        Theme::instance()->setPrefersDarkColorScheme(dark);
        QQuickView view;
        // The import path, image providers and initial properties all have to be in place before
        // grabGallery loads the page.
        addVelmoraQmlImportPath(view.engine());
        installImageProviders(view.engine());
        view.setInitialProperties({ { QStringLiteral("symbolNames"), symbolNames() },
            { QStringLiteral("showAlert"), showAlert } });
        return grabGallery(view,
            QStringLiteral(VELMORA_SOURCE_DIR "/tests/browser/qml_gallery/Gallery.qml"),
            QSize(900, 760));
    }

private Q_SLOTS:
    void initTestCase()
    {
        VELMORA_LINK_QML_MODULE(Velmora_Core);
        VELMORA_LINK_QML_MODULE(Velmora_Browser);
        m_sandbox = std::make_unique<TestSandbox>();
        installApplicationLook();
        m_folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QDir().mkpath(m_folder);
    }

    void cleanupTestCase()
    {
        // The theme and the shared settings outlive a single test, so both are put back before the
        // sandbox goes.
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
    }

    void gallery_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("alert");
        QTest::newRow("light") << "english" << false << false;
        QTest::newRow("dark") << "english" << true << false;
        QTest::newRow("alert-light") << "english" << false << true;
        QTest::newRow("alert-dark") << "english" << true << true;
        QTest::newRow("ja-light") << "japanese" << false << false;
        QTest::newRow("ja-dark") << "japanese" << true << false;
    }
    void gallery()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        QFETCH(bool, alert);
        AppSetting::shared().setLanguagePreferenceRawValue(language);

        const QImage image = render(dark, alert);
        QVERIFY(!image.isNull());
        QCOMPARE(Theme::instance()->isDark(), dark);

        // The row's tag keeps the files apart: ja-dark is saved as browser-controls-ja-dark.png,
        // and a later run overwrites it.
        const QString path = m_folder
            + QStringLiteral("/browser-controls-%1.png")
                  .arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(image.save(path));
    }
};

QTEST_MAIN(TestGallery)
#include "tst_browser_gallery.moc"
