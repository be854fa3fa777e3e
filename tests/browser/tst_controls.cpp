/*
 * Checks symbol drawing, theme colours and a keyboard monitor, mostly by calling the C++ classes
 * directly and reading back pixels, colours and signals. Theme::instance() is shared by the whole
 * run, so tests that switch its scheme end by setting no preference, and
 * themeFollowsTheColorScheme relies on starting light. symbolsFollowThePalette joins the parts:
 * the theme gives a QML symbol its URL, and the image provider turns that URL into tinted pixels.
 */
#include "ClipboardItemKeyboardNavigationModifier.h"
#include "ClipboardSearchShortcutMonitor.h"
#include "PostedEvents.h"
#include "QmlModules.h"
#include "SymbolImageProvider.h"
#include "Theme.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <memory>

VELMORA_LINK_QML_MODULE(Velmora_Browser);

// The look's C++ side: the symbol set and its tinting, the theme's colour
// roles and dark palette, and the key monitors' window rule.
class TestControls : public QObject
{
    Q_OBJECT

private:
    static QStringList symbolNames()
    {
        QStringList names;
        SymbolImageProvider provider; // makes sure the resources are registered
        QDirIterator it(QStringLiteral(":/velmora/symbols"), { QStringLiteral("*.svg") });
        while (it.hasNext())
            names.append(QFileInfo(it.next()).completeBaseName());
        names.sort();
        return names;
    }

    // Counts pixels more than half opaque, whatever their colour; each comparison adds 0 or 1.
    // Faint antialiased edges are left out.
    static int inkedPixels(const QImage &image)
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qAlpha(image.pixel(x, y)) > 128;
        return count;
    }

private Q_SLOTS:
    void everySymbolRenders_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names = symbolNames();
        // Without this floor, a missing resource folder would leave hardly a symbol to test and go
        // unnoticed.
        QVERIFY(names.size() >= 30);
        for (const QString &name : names)
            QTest::newRow(qPrintable(name)) << name;
    }
    void everySymbolRenders()
    {
        QFETCH(QString, name);
        const QImage image = SymbolImageProvider::renderSymbol(name, Qt::black, QSize(24, 24));
        QCOMPARE(image.size(), QSize(24, 24));
        const int inked = inkedPixels(image);
        // Of the 576 pixels in a 24 by 24 image, 21 to 460 may be inked: fewer means an almost
        // blank drawing, more a filled square.
        QVERIFY2(inked > 20, qPrintable(QString::number(inked)));
        QVERIFY2(inked < 24 * 24 * 0.8, "a symbol is a shape, not a block");
    }

    void symbolNamesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "gearshape" << true;
        QTest::newRow("dotted") << "doc.on.clipboard" << true;
        QTest::newRow("parent folder") << "../symbols/gearshape" << false;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("upper case") << "GearShape" << false;
        QTest::newRow("double dot") << "doc..text" << false;
    }
    void symbolNamesAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // An empty path is how symbolPath turns a name down. The rows cover names that would leave
        // the symbol folder as well as badly formed ones.
        QCOMPARE(!SymbolImageProvider::symbolPath(name).isEmpty(), valid);
        if (!valid) {
            // The warning is required as well as silenced: QTest fails the test if an ignored
            // message never arrives.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No symbol named"));
            QVERIFY(SymbolImageProvider::renderSymbol(name, Qt::red, QSize(16, 16)).isNull());
        }
    }

    // Unlike the malformed names above, this one has the usual dotted form but no drawing behind
    // it.
    void unknownSymbolGivesNoImage()
    {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No symbol named"));
        QVERIFY(
            SymbolImageProvider::renderSymbol("no.such.symbol", Qt::red, QSize(16, 16)).isNull());
    }

    // Ink takes the tint; the white mark of a filled symbol is cut out.
    void tinting()
    {
        SymbolImageProvider provider;
        QSize size;
        // The colour's # is written as %23, since a bare # would start a URL fragment.
        const QImage image = provider.requestImage(
            QStringLiteral("checkmark.circle.fill?color=%23ff0000&v=7"), &size, QSize(48, 48));
        QCOMPARE(size, QSize(48, 48));
        const QColor ring = image.pixelColor(24, 6); // inside the disc, above the mark
        QCOMPARE(ring.red(), 255);
        QCOMPARE(ring.green(), 0);
        QCOMPARE(ring.alpha(), 255);
        QCOMPARE(qAlpha(image.pixel(21, 31)), 0); // the check's corner
        QCOMPARE(qAlpha(image.pixel(1, 1)), 0); // outside the disc

        // A role's colour, with its opacity.
        const QImage secondary
            = provider.requestImage(QStringLiteral("minus?color=secondary"), &size, QSize(24, 24));
        const QColor stroke = secondary.pixelColor(12, 12);
        // The role's opacity has to reach the pixel as an 8-bit alpha. QColor::rgb() leaves alpha
        // out, so the next line compares only the colour, which secondary shares with primary.
        QCOMPARE(stroke.alpha(), qRound(Theme::instance()->secondary().alphaF() * 255));
        QCOMPARE(stroke.rgb(), Theme::instance()->primary().rgb());
    }

    void requestedSizes()
    {
        SymbolImageProvider provider;
        QSize size;
        // A side given as 0 is taken from the other one, so 40 by 0 gives a 40 by 40 image and 0
        // by 18 gives 18 by 18.
        QCOMPARE(provider.requestImage("photo", &size, QSize(40, 0)).size(), QSize(40, 40));
        QCOMPARE(provider.requestImage("photo", &size, QSize(0, 18)).size(), QSize(18, 18));
        // The gray placeholder drawn on a 32 grid tints fully as well.
        const QImage dashed = provider.requestImage("app.dashed?color=blue", &size, QSize(32, 32));
        // inkedPixels skips anything at half opacity or less, so a placeholder left faint would
        // fall short of the 40 pixels.
        QVERIFY(inkedPixels(dashed) > 40);
    }

    void themeFollowsTheColorScheme()
    {
        Theme *theme = Theme::instance();
        const QPalette original = QGuiApplication::palette();
        QVERIFY(!theme->isDark()); // the offscreen platform's palette is light
        QSignalSpy changed(theme, &Theme::changed);
        const int revision = theme->revision();
        // The URL and the blue are kept from the light scheme to compare with after each switch.
        const QUrl lightUrl = theme->symbol("gearshape", "secondary");
        const QColor lightBlue = theme->blue();

        theme->setPrefersDarkColorScheme(true);
        QVERIFY(theme->isDark());
        // At least one signal is asked for, not exactly one, so a switch may announce itself more
        // than once.
        QVERIFY(changed.size() >= 1);
        QVERIFY(theme->revision() > revision);
        QCOMPARE(theme->window(), Theme::darkPalette().color(QPalette::Window));
        QVERIFY(theme->primary().lightness() > 200);
        QCOMPARE(qRound(theme->secondary().alphaF() * 100), 72);
        QVERIFY(theme->blue() != lightBlue);
        // The URL has to differ between schemes: a QML image loads again when its source changes,
        // and with the same URL it would keep the old tint.
        QVERIFY(theme->symbol("gearshape", "secondary") != lightUrl);

        // No preference: the palette stays as the desktop gave it... here
        // the dark one we installed is taken back, as with a light choice.
        theme->setPrefersDarkColorScheme(false);
        QVERIFY(!theme->isDark());
        QCOMPARE(QGuiApplication::palette(), original);
        QCOMPARE(theme->blue(), lightBlue);

        theme->setPrefersDarkColorScheme(std::nullopt);
        QCOMPARE(QGuiApplication::palette(), original);
    }

    // A symbol drawn before a palette change is drawn again in the new
    // palette's colours, in both directions, by role and by fixed accent.
    void symbolsFollowThePalette()
    {
        Theme *theme = Theme::instance();
        QQmlEngine engine;
        addVelmoraQmlImportPath(&engine);
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Velmora.Browser\nItem {\n"
            "  property alias secondary: secondary\n  property alias blue: blue\n"
            "  SymbolImage { id: secondary; name: 'magnifyingglass'; tint: 'secondary' }\n"
            "  SymbolImage { id: blue; name: 'gearshape'; tint: 'blue' }\n}",
            QUrl(QStringLiteral("qrc:/symbols-test.qml")));
        // The caller owns what create() returns. Declared after the engine and the component, the
        // root is destroyed before them.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QObject *secondary = root->property("secondary").value<QObject *>();
        QObject *blue = root->property("blue").value<QObject *>();
        // Reads the URL from the inner image that SymbolImage names symbolImage, so the test sees
        // what is really requested and not just the tint property.
        const auto sourceOf = [](QObject *symbol) {
            return symbol->findChild<QObject *>(QStringLiteral("symbolImage"))
                ->property("source")
                .toUrl();
        };
        const auto check = [&] {
            QCOMPARE(secondary->property("color").value<QColor>(), theme->secondary());
            QCOMPARE(blue->property("color").value<QColor>(), theme->blue());
            // The image asked for is tinted with that colour.
            SymbolImageProvider provider;
            QSize size;
            // Cutting off the scheme and host leaves the id that the QML engine would hand to the
            // provider: the symbol name with its query.
            const QString id
                = sourceOf(secondary).toString().mid(QStringLiteral("image://symbol/").size());
            const QImage image = provider.requestImage(id, &size, QSize(24, 24));
            // Finds the most opaque pixel, starting from alpha 0. Edge pixels are fainter than the
            // stroke, so only the strongest one shows the full tint.
            QColor ink(Qt::transparent);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (image.pixelColor(x, y).alpha() > ink.alpha())
                        ink = image.pixelColor(x, y);
                }
            }
            // In the dark scheme, where secondary is 72 percent opaque, this is 0.72 * 255 =
            // 183.6, rounded to 184.
            QCOMPARE(ink.alpha(), qRound(theme->secondary().alphaF() * 255));
            QCOMPARE(ink.rgb(), theme->primary().rgb());
        };
        check();
        const QUrl lightSource = sourceOf(secondary);
        // Each scheme is entered twice, so a symbol that updates only on the first switch is
        // caught.
        for (const bool dark : { true, false, true, false }) {
            theme->setPrefersDarkColorScheme(dark);
            QCOMPARE(theme->isDark(), dark);
            check();
        }
        // Back in light, the URL equals the first one, so it depends on the scheme in force and
        // not on how many switches came before.
        QCOMPARE(sourceOf(secondary), lightSource);
        theme->setPrefersDarkColorScheme(std::nullopt);
    }

    // Every colour role that colours text reads at 4.5:1 or better on the
    // window and on an entry's surface (the gray fill over the window), in
    // light and in dark.
    void textRolesKeepTheirContrast_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void textRolesKeepTheirContrast()
    {
        QFETCH(bool, dark);
        Theme *theme = Theme::instance();
        theme->setPrefersDarkColorScheme(dark);
        QCOMPARE(theme->isDark(), dark);
        // Lays a translucent colour over an opaque one and gives an opaque result: black at 0.72
        // over white leaves 0.28 in each channel. Contrast has to be measured on this mixed
        // colour, as luminance ignores alpha.
        const auto over = [](const QColor &top, const QColor &below) {
            const qreal a = top.alphaF();
            return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                top.greenF() * a + below.greenF() * (1 - a),
                top.blueF() * a + below.blueF() * (1 - a));
        };
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted.
        // The weights add up to 1, so black gives 0 and white gives 1.
        const auto luminance = [](const QColor &c) {
            const auto channel = [](qreal v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
                + 0.0722 * channel(c.blueF());
        };
        // Taking the larger luminance first makes the order of arguments irrelevant. Black and
        // white give 1.05 / 0.05 = 21, two equal colours give 1.
        const auto contrast = [&](const QColor &a, const QColor &b) {
            const qreal la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        QColor entryFill = theme->gray();
        entryFill.setAlphaF(0.1);
        const QColor surfaces[] = { theme->window(), over(entryFill, theme->window()) };
        for (const char *role : { "primary", "secondary", "tertiary", "blue", "orange", "red" }) {
            for (const QColor &surface : surfaces) {
                // The text is mixed with the same surface it is compared to, so a translucent role
                // is judged afresh on each background.
                const qreal ratio
                    = contrast(over(theme->color(QString::fromLatin1(role)), surface), surface);
                QVERIFY2(ratio >= 4.5,
                    qPrintable(QStringLiteral("%1 on %2: %3:1")
                                   .arg(role, surface.name())
                                   .arg(ratio, 0, 'f', 2)));
            }
        }
        // The selected sidebar row.
        QVERIFY(contrast(theme->highlightedText(), theme->highlight()) >= 4.5);
        // Badge texts sit on their capsule on an entry.
        const QColor badge = over(theme->badgeFill(), surfaces[1]);
        QVERIFY(contrast(over(theme->secondary(), badge), badge) >= 4.5);
        // The focus ring stands out by 3:1 from every surface it is drawn
        // on: the window, fields, buttons and gray fills, the sidebar.
        QList<QColor> ringSurfaces = theme->focusRingSurfaces();
        // The theme lists some of the surfaces itself; the window, the entry surface and the gray
        // fill over the window are added here.
        ringSurfaces << surfaces[0] << surfaces[1] << over(theme->grayFill(), theme->window());
        for (const QColor &surface : std::as_const(ringSurfaces)) {
            const qreal ratio = contrast(theme->focusRing(), surface);
            QVERIFY2(ratio >= 3,
                qPrintable(QStringLiteral("ring %1 on %2: %3:1")
                               .arg(theme->focusRing().name(), surface.name())
                               .arg(ratio, 0, 'f', 2)));
        }
        theme->setPrefersDarkColorScheme(std::nullopt);
    }

    void themeColors()
    {
        Theme *theme = Theme::instance();
        // color() takes a hex value as well as a role name; a name it doesn't know gives an
        // invalid colour.
        QCOMPARE(theme->color("#123456"), QColor(0x12, 0x34, 0x56));
        QVERIFY(!theme->color("noSuchRole").isValid());
        // Only the hue is held to the desktop's highlight, within 2 degrees, so the theme may use
        // a lighter or darker shade of it.
        QVERIFY(qAbs(theme->highlight().hue()
                    - QGuiApplication::palette().color(QPalette::Highlight).hue())
            <= 2);
        QCOMPARE(theme->headline().pixelSize(), 13);
        QCOMPARE(theme->headline().weight(), QFont::DemiBold);
        QCOMPARE(theme->title().pixelSize(), 17);
        QCOMPARE(theme->caption().pixelSize(), 10);
        QCOMPARE(theme->subheadline().pixelSize(), 11);
        const QUrl url = theme->symbol("doc.on.clipboard", "#ff0000");
        QCOMPARE(url.scheme(), "image");
        QCOMPARE(url.host(), "symbol");
        QCOMPARE(url.path(), "/doc.on.clipboard");
        // Checked in fully encoded form because the # must stay escaped for the colour to remain
        // in the query.
        QVERIFY(url.toString(QUrl::FullyEncoded).contains("color=%23ff0000"));
    }

    // A monitor acts only for its own window, and only while that window
    // has the focus.
    void monitorsActOnlyForTheirFocusWindow()
    {
        QQuickWindow mine;
        QQuickWindow other;
        auto *monitor = new ClipboardSearchShortcutMonitor(mine.contentItem());
        QSignalSpy focusRequested(monitor, &ClipboardSearchShortcutMonitor::focusRequested);
        mine.resize(200, 100);
        other.resize(200, 100);
        // Both windows are 200 wide, so moving this one to 300 keeps them from overlapping.
        other.setPosition(300, 0);
        mine.show();
        other.show();

        other.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QTest::keyClick(&other, Qt::Key_F, Qt::ControlModifier);
        // The request comes from a zero-time single shot: once the posted
        // work is done, a key that was going to ask has asked.
        QVERIFY(handlePostedEvents());
        // The key went to the focused window, but the monitor belongs to the other one, so it has
        // to stay silent.
        QCOMPARE(focusRequested.size(), 0);

        mine.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&mine));
        QTest::keyClick(&mine, Qt::Key_F, Qt::ControlModifier);
        QTRY_COMPARE(focusRequested.size(), 1);
        // Caps Lock gives the same key; other modifiers pass.
        QTest::keyClick(&mine, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(&mine, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(&mine, Qt::Key_F);
        QVERIFY(handlePostedEvents());
        // Still the one request from plain Ctrl+F: Shift, Alt and the bare key added none.
        QCOMPARE(focusRequested.size(), 1);

        // Taken out of the window, it no longer listens.
        monitor->setParentItem(nullptr);
        QTest::keyClick(&mine, Qt::Key_F, Qt::ControlModifier);
        // The posted work is run again before counting, so a request still waiting would show up.
        QVERIFY(handlePostedEvents());
        QCOMPARE(focusRequested.size(), 1);
        delete monitor;
    }
};

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
