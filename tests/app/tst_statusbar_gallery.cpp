#include "AppSetting.h"
#include "PrivateTrayDisplay.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QtTest>
#include <functional>

// Pictures of the status item in a light XEmbed tray on a private X display,
// alone (four times as large) and with its menu open, saved under
// <build>/screenshots/ for a person to look at.

namespace {

const char *childVariable = "VELMORA_STATUSBAR_GALLERY_CHILD";

// An area of the screen (where `area` says it is now: a tray may still be
// resizing its items) once it shows more than one colour and has stopped
// changing between two grabs. A null pixmap when it never does.
QPixmap grabSettledArea(const std::function<QRect()> &area)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage previous;
    QPixmap shot;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QRect where = area();
            shot = screen->grabWindow(0, where.x(), where.y(), where.width(), where.height());
            const QImage image = shot.toImage();
            bool plain = true;
            for (int y = 0; y < image.height() && plain; ++y) {
                for (int x = 0; x < image.width() && plain; ++x)
                    plain = image.pixel(x, y) == image.pixel(0, 0);
            }
            const bool same = image == previous;
            previous = image;
            return !image.isNull() && !plain && same;
        },
        5000);
    return settled ? shot : QPixmap();
}

} // namespace

// Runs on the private display.
class TestStatusBarTrayGallery : public QObject
{
    Q_OBJECT

private:
    TestSandbox m_sandbox;
    RecordingDelegate m_delegate;
    std::unique_ptr<StatusBarController> m_controller;
    QProcess m_trayHost;
    QString m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
        QVERIFY(QDir().mkpath(m_folder));
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::English);
        m_controller = std::make_unique<StatusBarController>();
        m_controller->setDelegate(&m_delegate);
        m_controller->setUpStatusItem();
        startTrayHost(m_trayHost, *m_controller);
    }

    void cleanupTestCase()
    {
        m_controller.reset();
        stopTrayHost(m_trayHost);
        AppSetting::resetSharedForTesting();
    }

    void iconInTheTray()
    {
        const QPixmap icon = grabSettledArea(
            [this] { return m_controller->statusItemScreenFrame().adjusted(-8, -4, 8, 4); });
        QVERIFY(!icon.isNull());
        QVERIFY(icon.scaled(icon.size() * 4)
                    .save(m_folder + QStringLiteral("/statusbar_tray_icon.png")));
    }

    void trayWithItsMenu()
    {
        const QPoint centre = m_controller->statusItemScreenFrame().center();
        QVERIFY(xdotool(
            { "mousemove", "--sync", QString::number(centre.x()), QString::number(centre.y()) }));
        QVERIFY(xdotool({ "click", "3" }));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->statusMenu()->isVisible(), 5000);
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->statusMenu()->windowHandle()));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        const QPixmap shot
            = grabSettledArea([screen] { return QRect(screen.width() - 320, 0, 320, 140); });
        QVERIFY(!shot.isNull());
        QVERIFY(shot.save(m_folder + QStringLiteral("/statusbar_tray.png")));
        m_controller->statusMenu()->hide();
    }
};

// Runs on the session's display: provides the private one.
class TestStatusBarGallery : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trayOnPrivateDisplay() { runOnPrivateDisplay(childVariable); }
};

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        TestStatusBarTrayGallery test;
        return QTest::qExec(&test, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestStatusBarGallery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_statusbar_gallery.moc"
