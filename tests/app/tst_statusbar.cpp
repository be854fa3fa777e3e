#include "AppSetting.h"
#include "Localization.h"
#include "StatusBarController.h"
#include "StatusBarControllerDelegate.h"
#include "StatusBarIcon.h"
#include "TestSandbox.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QtTest>

// The status item's controller over a fake tray: click routing, the menu in
// the chosen language, the icon and its fallbacks, and the shake.

namespace {

class FakeTray : public StatusBarTray
{
public:
    bool available = true;
    bool shown = false;
    QList<QIcon> iconsSet;
    QString toolTip;
    QMenu *menu = nullptr;
    int openMenuRequests = 0;

    bool isSystemTrayAvailable() const override { return available; }
    void setIcon(const QIcon &icon) override { iconsSet << icon; }
    QIcon icon() const override { return iconsSet.isEmpty() ? QIcon() : iconsSet.last(); }
    void setToolTip(const QString &text) override { toolTip = text; }
    void setMenu(QMenu *m) override { menu = m; }
    // Opens the menu the way a tray host that only reports the click makes
    // the controller do it.
    void openMenu(QMenu *m) override
    {
        ++openMenuRequests;
        m->popup(QPoint(20, 20));
    }
    void show() override { shown = true; }
    QRect geometry() const override { return QRect(1800, 0, 24, 24); }

    void click(Click click) { Q_EMIT clicked(click); }
};

// A window whose focus object takes Ctrl+Q for itself, as the shortcut
// recorder does while it records.
class ClaimingWindow : public QWindow
{
public:
    class Field : public QObject
    {
    public:
        bool event(QEvent *event) override
        {
            if (event->type() != QEvent::ShortcutOverride)
                return QObject::event(event);
            event->accept();
            return true;
        }
    } field;

    QObject *focusObject() const override { return const_cast<Field *>(&field); }
};

class RecordingDelegate : public QObject, public StatusBarControllerDelegate
{
public:
    int toggles = 0;
    int settings = 0;
    int quits = 0;
    void handleToggleCompactPanel() override { ++toggles; }
    void showSettingsFromStatusMenu() override { ++settings; }
    void quitApplication() override { ++quits; }
};

// Leftmost column of `image` with a visible pixel; -1 for none.
int leftmostInkColumn(const QImage &image)
{
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qAlpha(image.pixel(x, y)) > 128)
                return x;
        }
    }
    return -1;
}

// The colours of the fully opaque pixels of `image`, most common first,
// each with its share of all the image's pixels.
struct ColorShare
{
    QColor color;
    qreal share = 0;
};

QList<ColorShare> opaqueColors(const QImage &image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255)
                ++counts[pixel];
        }
    }
    QList<ColorShare> colors;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        colors << ColorShare { QColor::fromRgb(it.key()),
            qreal(it.value()) / (image.width() * image.height()) };
    std::sort(colors.begin(), colors.end(),
        [](const ColorShare &a, const ColorShare &b) { return a.share > b.share; });
    return colors;
}

// The sum of the alpha of all pixels, in pixels: how much is drawn.
qreal coverage(const QImage &image)
{
    qreal sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    }
    return sum;
}

// The contrast ratio of two colours by their relative luminance (sRGB).
qreal contrastRatio(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &color) {
        const auto channel
            = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
            + 0.0722 * channel(color.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QImage rendered(const QIcon &icon, int size = 44)
{
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QPalette paletteWithWindow(const QColor &window)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

} // namespace

class TestStatusBar : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestSandbox> m_sandbox;
    std::unique_ptr<StatusBarController> m_controller;
    FakeTray *m_tray = nullptr;
    std::unique_ptr<RecordingDelegate> m_delegate;
    QPalette m_originalPalette;

    void makeController(StatusBarIconPaths paths = {})
    {
        m_controller = std::make_unique<StatusBarController>(
            [this] {
                auto tray = std::make_unique<FakeTray>();
                m_tray = tray.get();
                return tray;
            },
            paths);
        m_controller->setDelegate(m_delegate.get());
        m_controller->setUpStatusItem();
        QVERIFY(m_tray);
    }

    [[nodiscard]] QStringList menuTexts() const
    {
        QStringList texts;
        for (const QAction *action : m_controller->statusMenu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }

    [[nodiscard]] QAction *menuAction(int index) const
    {
        return m_controller->statusMenu()->actions().value(index);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("XDG_CURRENT_DESKTOP");
        m_originalPalette = QApplication::palette();
    }

    void init()
    {
        m_sandbox = std::make_unique<TestSandbox>();
        m_delegate = std::make_unique<RecordingDelegate>();
        QApplication::setPalette(paletteWithWindow(Qt::white));
    }

    void cleanup()
    {
        m_controller.reset();
        m_tray = nullptr;
        m_delegate.reset();
        AppSetting::resetSharedForTesting();
        m_sandbox.reset();
        QApplication::setPalette(m_originalPalette);
    }

    void setUpCreatesTheItemOnce()
    {
        StatusBarController controller(
            [this] {
                auto tray = std::make_unique<FakeTray>();
                m_tray = tray.get();
                return tray;
            },
            {});
        QVERIFY(!controller.statusItem()); // the constructor creates none
        QVERIFY(controller.statusItemScreenFrame().isEmpty());
        controller.setUpStatusItem();
        FakeTray *first = m_tray;
        controller.setUpStatusItem();
        QCOMPARE(m_tray, first);
        QVERIFY(first->shown);
        QCOMPARE(first->toolTip, QStringLiteral("Velmora"));
        QCOMPARE(first->menu, controller.statusMenu());
        QVERIFY(!first->icon().isNull());
        QCOMPARE(controller.statusItemScreenFrame(), QRect(1800, 0, 24, 24));
    }

    void withoutTrayTheItemWaitsForOne()
    {
        m_controller = std::make_unique<StatusBarController>(
            [this] {
                auto tray = std::make_unique<FakeTray>();
                tray->available = false;
                m_tray = tray.get();
                return tray;
            },
            StatusBarIconPaths {});
        m_controller->setDelegate(m_delegate.get());
        m_controller->setUpStatusItem();
        // Shown anyway: the tray picks the item up once one starts.
        QVERIFY(m_tray->shown);
        m_tray->click(StatusBarTray::Click::Left);
        QCOMPARE(m_delegate->toggles, 1);
    }

    void clickRouting()
    {
        makeController();
        m_tray->click(StatusBarTray::Click::Left);
        QCOMPARE(m_delegate->toggles, 1);

        // A right click opens the menu and toggles nothing.
        m_tray->click(StatusBarTray::Click::Right);
        QCOMPARE(m_tray->openMenuRequests, 1);
        QVERIFY(m_controller->statusMenu()->isVisible());
        QCOMPARE(m_delegate->toggles, 1);
        // A tray host that opened the menu itself is not asked again.
        m_tray->click(StatusBarTray::Click::Right);
        QCOMPARE(m_tray->openMenuRequests, 1);

        m_controller->statusMenu()->hide();
        m_tray->click(StatusBarTray::Click::Left);
        QCOMPARE(m_delegate->toggles, 2);
        QCOMPARE(m_delegate->settings, 0);
    }

    void menuItemsReachTheDelegate()
    {
        makeController();
        m_controller->showStatusMenu();
        menuAction(0)->trigger();
        QCOMPARE(m_delegate->settings, 1);
        QCOMPARE(menuAction(2)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

        // Once the delegate is gone, clicks and choices do nothing.
        m_delegate.reset();
        QVERIFY(!m_controller->delegate());
        m_tray->click(StatusBarTray::Click::Left);
        menuAction(0)->trigger();
    }

    void menuFollowsTheLanguage()
    {
        makeController();
        m_controller->showStatusMenu();
        QCOMPARE(menuTexts(), QStringList({ "Settings", "-", "Quit Velmora" }));
        m_controller->statusMenu()->hide();

        AppSetting::shared().setLanguagePreference(AppLanguagePreference::German);
        m_tray->click(StatusBarTray::Click::Right);
        QCOMPARE(menuTexts(), QStringList({ "Einstellungen", "-", "Velmora beenden" }));
        m_controller->statusMenu()->hide();

        // Filled anew at every opening: each opening has fresh items that work.
        AppSetting::shared().setLanguagePreference(AppLanguagePreference::Japanese);
        m_controller->showStatusMenu();
        QCOMPARE(menuTexts(), QStringList({ "設定", "-", "Velmora を終了" }));
        QCOMPARE(m_controller->statusMenu()->actions().size(), 3);
        menuAction(0)->trigger();
        QCOMPARE(m_delegate->settings, 1);
    }

    void quitEndsTheProgram()
    {
        makeController();
        m_controller->showStatusMenu();
        QTimer::singleShot(0, this, [this] { menuAction(2)->trigger(); });
        QTimer::singleShot(5000, this, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        // The controller ends the program itself; the delegate is not asked.
        QCOMPARE(m_delegate->quits, 0);

        // Without a delegate the item does nothing.
        m_delegate.reset();
        QTimer::singleShot(0, this, [this] { menuAction(2)->trigger(); });
        QTimer::singleShot(300, this, [] { QCoreApplication::exit(7); });
        QCOMPARE(QCoreApplication::exec(), 7);
    }

    // Runs `press` in the event loop: 0 when it ended the program, 7 when not.
    int exitCodeAfter(const std::function<void()> &press)
    {
        QTimer::singleShot(0, this, [press] {
            press();
            QTimer::singleShot(0, [] { QCoreApplication::exit(7); });
        });
        return QCoreApplication::exec();
    }

    void quitKeyWorksInTheMenuAndInEveryWindow()
    {
        makeController();
        const auto pressQuit
            = [](QWindow *window) { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); };

        m_controller->showStatusMenu();
        QVERIFY(QTest::qWaitForWindowExposed(m_controller->statusMenu()));
        QWindow *menuWindow = m_controller->statusMenu()->windowHandle();
        QCOMPARE(exitCodeAfter([&] { pressQuit(menuWindow); }), 0);
        QVERIFY(!m_controller->statusMenu()->isVisible());

        QWindow window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(exitCodeAfter([&] { pressQuit(&window); }), 0);
        // Only the key itself: Q alone or with Shift is text.
        QCOMPARE(exitCodeAfter([&] {
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
        }),
            7);
        QCOMPARE(exitCodeAfter([&] { QTest::keyClick(&window, Qt::Key_Q); }), 7);

        ClaimingWindow recording;
        recording.resize(200, 100);
        recording.show();
        QVERIFY(QTest::qWaitForWindowExposed(&recording));
        QCOMPARE(exitCodeAfter([&] { pressQuit(&recording); }), 7);

        // Without a delegate the key does nothing.
        m_delegate.reset();
        QCOMPARE(exitCodeAfter([&] { pressQuit(&window); }), 7);
    }

    // Whatever the panel and whatever Velmora's palette: the badge stands
    // out from a dark and a light panel, and the glyph from the badge, at
    // every size a tray asks for and in every frame of the shake.
    void iconReadsOnDarkAndLightPanels_data()
    {
        QTest::addColumn<QColor>("palette");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("offset");
        QTest::newRow("light palette, 22 px") << QColor(Qt::white) << 22 << 0.0;
        QTest::newRow("dark palette, 22 px") << QColor(0x30, 0x30, 0x30) << 22 << 0.0;
        QTest::newRow("dark palette, 16 px") << QColor(0x30, 0x30, 0x30) << 16 << 0.0;
        QTest::newRow("light palette, 48 px") << QColor(Qt::white) << 48 << 0.0;
        QTest::newRow("widest swing left") << QColor(Qt::white) << 22 << -2.5;
        QTest::newRow("widest swing right") << QColor(Qt::white) << 44 << 2.5;
    }

    void iconReadsOnDarkAndLightPanels()
    {
        QFETCH(QColor, palette);
        QFETCH(int, size);
        QFETCH(qreal, offset);
        QApplication::setPalette(paletteWithWindow(palette));
        makeController();
        const QImage image = rendered(offset == 0.0 ? m_tray->icon() : statusBarIcon(offset), size);
        const QList<ColorShare> colors = opaqueColors(image);
        QVERIFY(colors.size() >= 2);
        // The badge: the largest flat colour, a good part of the image.
        const QColor badge = colors[0].color;
        QVERIFY2(colors[0].share > 0.15, qPrintable(QString::number(colors[0].share)));
        for (const QColor panel : { QColor(0x33, 0x33, 0x33), QColor(0xee, 0xee, 0xee) }) {
            QVERIFY2(contrastRatio(badge, panel) >= 3.0,
                qPrintable(QStringLiteral("%1 on %2: %3")
                               .arg(badge.name(), panel.name())
                               .arg(contrastRatio(badge, panel))));
        }
        // The glyph: a good part of it (its edges are blended with the
        // badge) stands out from the badge.
        qreal glyphShare = 0;
        for (const ColorShare &color : colors) {
            if (contrastRatio(color.color, badge) >= 3.0)
                glyphShare += color.share;
        }
        QVERIFY2(glyphShare > 0.05, qPrintable(QString::number(glyphShare)));

        // The shake moves the whole badge without cutting any of it off.
        if (offset != 0.0) {
            const qreal moved = coverage(image);
            const qreal resting = coverage(rendered(statusBarIcon(0.0), size));
            QVERIFY2(qAbs(moved - resting) < resting * 0.01,
                qPrintable(QStringLiteral("%1 %2").arg(moved).arg(resting)));
        }
    }

    void iconFallsBackToTheSymbol()
    {
        QTemporaryDir dir;
        const QString symbol = dir.filePath("doc.on.clipboard.svg");
        QFile file(symbol);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 22 22'>"
                   "<rect x='6' y='4' width='10' height='14' fill='red'/></svg>");
        file.close();

        StatusBarIconPaths paths;
        paths.icon = dir.filePath("missing.svg");
        paths.fallbackSymbol = symbol;
        makeController(paths);
        // Drawn like a template image on the badge: the symbol's own colour is gone.
        const QList<ColorShare> colors = opaqueColors(rendered(m_tray->icon()));
        QVERIFY(colors.size() >= 2);
        QCOMPARE(colors[0].color, statusBarBadgeColor);
        QCOMPARE(colors[1].color, statusBarGlyphColor);
    }

    void withoutAnyImageTheItemStillWorks()
    {
        StatusBarIconPaths paths;
        paths.icon = paths.fallbackSymbol = QStringLiteral(":/none.svg");
        makeController(paths);
        QVERIFY(m_tray->icon().isNull());
        m_tray->click(StatusBarTray::Click::Left);
        QCOMPARE(m_delegate->toggles, 1);
        m_controller->shake(); // nothing to move
        QVERIFY(!m_controller->isShaking());
    }

    void shakeOffsets()
    {
        const QList<qreal> keys = statusBarShakeKeyOffsets();
        QCOMPARE(keys, QList<qreal>({ 0, -2.5, 2.5, -2, 1.5, -1, 0.5, 0 }));
        QCOMPARE(statusBarShakeOffset(0.0), 0.0);
        QCOMPARE(statusBarShakeOffset(1.0), 0.0);

        // Sampled finely, the curve passes through every key offset in turn.
        QList<qreal> extremes;
        qreal previous = 0.0;
        int direction = 0;
        for (int i = 1; i <= 4000; ++i) {
            const qreal value = statusBarShakeOffset(i / 4000.0);
            const int step = value > previous + 1e-9 ? 1 : value < previous - 1e-9 ? -1 : 0;
            if (step != 0 && direction != 0 && step != direction)
                extremes << previous;
            if (step != 0)
                direction = step;
            previous = value;
        }
        QCOMPARE(extremes.size(), 6);
        for (int i = 0; i < extremes.size(); ++i)
            QVERIFY2(
                qAbs(extremes[i] - keys[i + 1]) < 0.02, qPrintable(QString::number(extremes[i])));

        // Ease-out: the first swing is reached well before a seventh of the time.
        qreal firstSwing = 1.0;
        for (int i = 0; i <= 1000; ++i) {
            if (statusBarShakeOffset(i / 1000.0) <= -2.4) {
                firstSwing = i / 1000.0;
                break;
            }
        }
        QVERIFY2(
            firstSwing > 0.05 && firstSwing < 0.75 / 7.0, qPrintable(QString::number(firstSwing)));

        // 0.4 s at 30 frames a second.
        const QList<qreal> frames = statusBarShakeFrameOffsets();
        QCOMPARE(frames.size(), 12);
        QCOMPARE(frames.first(), 0.0);
        QVERIFY(*std::min_element(frames.begin(), frames.end()) < -1.5);
        QVERIFY(*std::max_element(frames.begin(), frames.end()) > 1.5);
    }

    void shakeFramesMoveTheGlyph()
    {
        const int rest = leftmostInkColumn(rendered(statusBarIcon(0.0), 44));
        QVERIFY(rest >= 5); // room for the swing to the left
        // At 44 px (twice the status bar's point size) a point is two pixels.
        QCOMPARE(leftmostInkColumn(rendered(statusBarIcon(-2.5), 44)), rest - 5);
        QCOMPARE(leftmostInkColumn(rendered(statusBarIcon(2.0), 44)), rest + 4);
        QCOMPARE(leftmostInkColumn(rendered(statusBarIcon(-2.0), 22)),
            leftmostInkColumn(rendered(statusBarIcon(0.0), 22)) - 2);
    }

    void shakeRunsOnceAndDropsRequests()
    {
        makeController();
        QSignalSpy shaking(m_controller.get(), &StatusBarController::isShakingChanged);
        const QIcon resting = m_tray->icon();
        const qsizetype before = m_tray->iconsSet.size();

        // Three entries within 0.4 s: one shake.
        m_controller->shake();
        QVERIFY(m_controller->isShaking());
        m_controller->shake();
        // The third arrives with the shake under way, a frame or more in.
        QTRY_VERIFY(m_tray->iconsSet.size() > before + 1);
        m_controller->shake();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isShaking(), 3000);
        QCOMPARE(shaking.size(), 2);
        QCOMPARE(shaking.at(0).at(0).toBool(), true);
        QCOMPARE(shaking.at(1).at(0).toBool(), false);

        // Every frame once, then the icon at rest.
        const QList<QIcon> shown = m_tray->iconsSet.mid(before);
        QCOMPARE(shown.size(), statusBarShakeFrameOffsets().size() + 1);
        QCOMPARE(shown.last().cacheKey(), resting.cacheKey());
        const QList<qreal> offsets = statusBarShakeFrameOffsets();
        const int restColumn = leftmostInkColumn(rendered(resting));
        for (int i = 0; i < offsets.size(); ++i) {
            // Within a pixel: the glyph's edge is antialiased.
            const qreal expected = restColumn + offsets[i] * 2;
            QVERIFY2(qAbs(leftmostInkColumn(rendered(shown[i])) - expected) <= 1.0,
                qPrintable(QStringLiteral("frame %1").arg(i)));
        }

        // A fourth entry after the animation ended shakes it again.
        m_controller->shake();
        QVERIFY(m_controller->isShaking());
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isShaking(), 3000);
        QCOMPARE(shaking.size(), 4);
    }

    void shakeWithoutItemDoesNothing()
    {
        StatusBarController controller([] { return nullptr; }, {});
        controller.shake();
        QVERIFY(!controller.isShaking());
        controller.setUpStatusItem();
        controller.shake();
        QVERIFY(!controller.isShaking());
    }
};

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
