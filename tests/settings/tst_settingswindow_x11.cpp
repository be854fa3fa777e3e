#include "AppSetting.h"
#include "ClipboardItemEntity.h"
#include "ExcludedAppsService.h"
#include "HistoryRetentionPolicy.h"
#include "KeyableWindow.h"
#include "KeyboardShortcuts.h"
#include "Localization.h"
#include "MonitoringPolicy.h"
#include "SettingsCoordinator.h"
#include "SettingsWindowServices.h"
#include "SymbolImageProvider.h"
#include "Theme.h"
#include "UserDefaults.h"
#include "ViewHosting.h"
#include "WindowPresentation.h"
#include "persistence/ModelContext.h"

#include <QAccessible>
#include <QJSValue>
#include <QQmlListReference>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using namespace SettingsWindowTest;

namespace {

// The basic render loop: no render thread to wait for when the shared
// engine goes at exit.
const bool basicRenderLoop = qputenv("QSG_RENDER_LOOP", "basic");

// Every switch in the visual tree below `item`.
void collectSwitches(QQuickItem *item, QList<QQuickItem *> &switches)
{
    if (!item || !item->isVisible())
        return;
    if (item->inherits("QQuickSwitch")) {
        switches << item;
        return;
    }
    for (QQuickItem *child : item->childItems())
        collectSwitches(child, switches);
}

// The label beside a switch: the visible text item of the switch's row.
QQuickItem *labelOf(QQuickItem *control)
{
    for (QQuickItem *sibling : control->parentItem()->childItems()) {
        if (sibling != control && sibling->isVisible() && sibling->inherits("QQuickText")
            && !sibling->property("text").toString().isEmpty())
            return sibling;
    }
    return nullptr;
}

// The card (the rounded group of a section) that holds `item`.
QQuickItem *cardOf(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickRectangle") && up->property("radius").toReal() > 0)
            return up;
    }
    return nullptr;
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

QString describe(const QRectF &r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Every visible text item below `item`, with whether an ancestor (or the
// item) is disabled.
void collectTexts(
    QQuickItem *item, QList<std::pair<QQuickItem *, bool>> &texts, bool disabled = false)
{
    if (!item || !item->isVisible() || item->opacity() == 0)
        return;
    disabled = disabled || !item->isEnabled();
    if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty())
        texts.append({ item, disabled });
    for (QQuickItem *child : item->childItems())
        collectTexts(child, texts, disabled);
}

// Whether `item` is part of a control's face: a button, a chip, a picker,
// the shortcut field. Such texts stay on one line.
bool inControl(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->inherits("QQuickAbstractButton") || up->inherits("QQuickComboBox")
            || up->objectName() == QLatin1String("shortcutRecorderField"))
            return true;
        if (up->objectName().startsWith(QLatin1String("settings.page.")))
            return false;
    }
    return false;
}

QColor over(const QColor &top, const QColor &bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a),
        top.greenF() * a + bottom.greenF() * (1 - a), top.blueF() * a + bottom.blueF() * (1 - a));
}

// What is painted behind `item`: the window's colour under every filled
// rectangle among its ancestors and the backgrounds of the controls that
// hold it, outermost first.
QColor backgroundOf(QQuickItem *item, const QColor &windowColor)
{
    QList<QQuickItem *> chain;
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        chain.prepend(up);
    QColor color = windowColor;
    for (QQuickItem *up : std::as_const(chain)) {
        QList<QQuickItem *> layers { up };
        if (auto *background = up->property("background").value<QQuickItem *>())
            layers << background;
        for (QQuickItem *layer : std::as_const(layers)) {
            if (!layer->inherits("QQuickRectangle") || !layer->isVisible())
                continue;
            QColor fill = layer->property("color").value<QColor>();
            fill.setAlphaF(fill.alphaF() * layer->opacity());
            color = over(fill, color);
        }
    }
    return color;
}

qreal luminance(const QColor &color)
{
    const auto channel
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF())
        + 0.0722 * channel(color.blueF());
}

qreal contrast(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// What is painted behind a focus ring: the window's colour under the filled
// rectangles among its ancestors that hold the whole ring (a ring drawn
// outside its control's edge is not drawn on the control's own fill).
QColor backgroundOfRing(QQuickItem *ring, const QColor &windowColor)
{
    const QRectF outer = sceneRect(ring).adjusted(0.5, 0.5, -0.5, -0.5);
    QList<QQuickItem *> chain;
    for (QQuickItem *up = ring->parentItem(); up; up = up->parentItem())
        chain.prepend(up);
    QColor color = windowColor;
    for (QQuickItem *up : std::as_const(chain)) {
        QList<QQuickItem *> layers { up };
        if (auto *background = up->property("background").value<QQuickItem *>())
            layers << background;
        for (QQuickItem *layer : std::as_const(layers)) {
            if (!layer->inherits("QQuickRectangle") || !layer->isVisible()
                || !sceneRect(layer).contains(outer))
                continue;
            QColor fill = layer->property("color").value<QColor>();
            fill.setAlphaF(fill.alphaF() * layer->opacity());
            color = over(fill, color);
        }
    }
    return color;
}

// The focus ring shown for `control`: a visible ring item inside it, or one
// beside it drawn for it (around a list that clips what it holds).
QQuickItem *shownRingOf(QQuickItem *control)
{
    QList<QQuickItem *> pending { control };
    for (QQuickItem *sibling : control->parentItem()->childItems()) {
        if (sibling->property("control").value<QQuickItem *>() == control)
            pending << sibling;
    }
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeFirst();
        if (item != control && item->objectName() == QLatin1String("focusRing") && item->isVisible()
            && item->opacity() > 0)
            return item;
        pending += item->childItems();
        if (auto *background = item->property("background").value<QQuickItem *>())
            pending << background;
    }
    return nullptr;
}

// What each labelled switch changes: a stored key, or the running monitor.
QHash<QString, QString> switchSettings()
{
    return {
        { QStringLiteral("settings.launchAtLogin"), QStringLiteral("launchAtLogin") },
        { QStringLiteral("settings.showTextSubType"), QStringLiteral("uiDisplayShowTextSubType") },
        { QStringLiteral("settings.enableMonitoring"), QStringLiteral("<monitoring>") },
        { QStringLiteral("settings.ignoreSelfCopiedItems"),
            QStringLiteral("ignoreSelfCopiedItems") },
        { QStringLiteral("settings.ignoreSensitiveData"), QStringLiteral("ignoreSensitiveData") },
        { QStringLiteral("settings.ignoreWhitespaceOnlyText"),
            QStringLiteral("ignoreWhitespaceOnlyText") },
        { QStringLiteral("settings.trimTextWhitespace"), QStringLiteral("trimTextWhitespace") },
        { QStringLiteral("settings.includedType.text"), QStringLiteral("excludedClipboardTypes") },
        { QStringLiteral("settings.includedType.link"), QStringLiteral("excludedClipboardTypes") },
        { QStringLiteral("settings.includedType.file"), QStringLiteral("excludedClipboardTypes") },
        { QStringLiteral("settings.includedType.image"), QStringLiteral("excludedClipboardTypes") },
    };
}

} // namespace

// The settings window on a real X server with a window manager, opened from
// its coordinator: what every page shows and does, the language switch and
// the picker, and, in every language and scheme, the layout of every page.
//
// The layout checks only look: their rows share one window, switching
// language and scheme live as a person can. A check that changes settings
// or the history gets a window of its own over fresh services.
class TestSettingsWindowX11 : public QObject
{
    Q_OBJECT

    std::unique_ptr<Services> m_services;
    std::unique_ptr<SettingsCoordinator> m_coordinator;
    std::unique_ptr<KeyboardShortcuts> m_shortcuts;

    KeyableWindow *openWindow()
    {
        m_coordinator = m_services->makeSettingsCoordinator();
        return openSettingsWindow(*m_coordinator);
    }

    // The open window (opened once) in `language` and the scheme.
    KeyableWindow *windowIn(const QString &language, bool dark)
    {
        if (!m_coordinator)
            m_coordinator = m_services->makeSettingsCoordinator();
        return settingsWindowIn(*m_coordinator, language, dark);
    }

    // The checks whose rows only look and so share one window.
    static bool sharesWindow()
    {
        static const QSet<QByteArray> looking { "controlsAreNamedByPurpose", "switchPartsStandOut",
            "switchesSitOnTheirRows", "textsFitAndStandOut" };
        return looking.contains(QTest::currentTestFunction());
    }

    // Shows the section with its layouts polished.
    static bool showSettled(QQuickWindow *window, const QString &section)
    {
        return showSection(window, section) && QQuickTest::qWaitForPolish(window);
    }

    void tearDown()
    {
        Theme::instance()->setPrefersDarkColorScheme(std::nullopt);
        m_coordinator.reset();
        KeyboardShortcuts::setSharedForTesting(nullptr);
        m_shortcuts.reset();
        m_services.reset();
        resetSettings();
    }

    // The accessible objects of the window (depth first).
    static QList<QAccessibleInterface *> accessibleTree(QAccessibleInterface *root)
    {
        QList<QAccessibleInterface *> all;
        for (int i = 0; root && i < root->childCount(); ++i) {
            if (QAccessibleInterface *child = root->child(i)) {
                all << child;
                all += accessibleTree(child);
            }
        }
        return all;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // As with a screen reader running: controls put their roles and
        // names into the accessibility tree only then.
        QAccessible::setActive(true);
        // The renderer the application would choose on this display (on
        // one without a GPU no shaders are compiled for every window).
        ViewHosting::chooseGraphicsBackend();
        installImageProviders(&ViewHosting::sharedEngine());
        // No pause before activation and no fade to sit out; a window is
        // checked as it stays.
        WindowPresentation::Timings timings;
        timings.activationPauseMs = 0;
        timings.fadeInMs = 0;
        WindowPresentation::setTimings(timings);
    }

    void cleanupTestCase() { tearDown(); }

    void init()
    {
        if (m_services && sharesWindow())
            return;
        tearDown();
        m_services = std::make_unique<Services>();
        // The shortcut package over this test's preferences, registering nothing.
        m_shortcuts = std::make_unique<KeyboardShortcuts>(m_services->sandbox.defaults(), nullptr);
        KeyboardShortcuts::setSharedForTesting(m_shortcuts.get());
    }

    void cleanup()
    {
        if (!sharesWindow() || QTest::currentTestFailed())
            tearDown();
    }

    // A screen reader hears each control by what it acts on, in the chosen
    // language: the storage page's clear buttons by the history they
    // clear, the option chips by their setting with a checked state, the
    // language picker without a nameless text field, the shortcut field and
    // its reset by the shortcut's purpose. No control of any page is
    // nameless.
    void controlsAreNamedByPurpose_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << QStringLiteral("english");
        QTest::newRow("german") << QStringLiteral("german");
    }
    void controlsAreNamedByPurpose()
    {
        QFETCH(QString, language);
        KeyableWindow *window = windowIn(language, false);
        QVERIFY(window);
        const auto named = [&](QAccessible::Role role) {
            QStringList names;
            for (QAccessibleInterface *node :
                accessibleTree(QAccessible::queryAccessibleInterface(window))) {
                if (node->role() == role && !node->state().invisible)
                    names << node->text(QAccessible::Name);
            }
            return names;
        };
        const QList<QAccessible::Role> controls { QAccessible::Button, QAccessible::RadioButton,
            QAccessible::CheckBox, QAccessible::ComboBox, QAccessible::EditableText,
            QAccessible::ListItem, QAccessible::Link };
        for (const QString &section : sections) {
            QVERIFY2(showSettled(window, section), qPrintable(section));
            for (QAccessibleInterface *node :
                accessibleTree(QAccessible::queryAccessibleInterface(window))) {
                if (controls.contains(node->role()) && !node->state().invisible)
                    QVERIFY2(!node->text(QAccessible::Name).trimmed().isEmpty(),
                        qPrintable(section
                            + QStringLiteral(": a nameless control, role %1")
                                  .arg(int(node->role()))));
            }
        }

        QVERIFY(showSection(window, QStringLiteral("general")));
        QTRY_VERIFY(named(QAccessible::ComboBox)
                        .contains(localizedText(QStringLiteral("settings_language"))));
        const QString purpose = localizedText(QStringLiteral("settings_show_velmora_shortcut"));
        const QStringList buttons = named(QAccessible::Button);
        QVERIFY2(buttons.contains(localizedFormat(
                     QStringLiteral("accessibility_shortcut_field_format"), purpose)),
            qPrintable(buttons.join(", ")));
        QVERIFY2(buttons.contains(localizedFormat(
                     QStringLiteral("accessibility_clear_shortcut_format"), purpose)),
            qPrintable(buttons.join(", ")));
        QVERIFY(
            !buttons.contains(localizedText(QStringLiteral("settings_clear_velmora_shortcut"))));

        QVERIFY(showSection(window, QStringLiteral("history")));
        QTRY_VERIFY(!named(QAccessible::RadioButton).isEmpty());
        int checked = 0;
        for (QAccessibleInterface *node :
            accessibleTree(QAccessible::queryAccessibleInterface(window))) {
            if (node->role() != QAccessible::RadioButton)
                continue;
            const QString name = node->text(QAccessible::Name);
            QVERIFY2(
                name.startsWith(localizedText(QStringLiteral("settings_history_retention_days")))
                    || name.startsWith(
                        localizedText(QStringLiteral("settings_max_bookmark_count"))),
                qPrintable(name));
            QVERIFY(node->state().checkable);
            checked += node->state().checked ? 1 : 0;
        }
        QCOMPARE(checked, 2); // one retention period, one bookmark limit

        QVERIFY(showSection(window, QStringLiteral("storage")));
        QTRY_VERIFY(named(QAccessible::Button)
                        .contains(localizedText(QStringLiteral("settings_delete_all_history"))));
        for (const char *key : { "settings_clear_text_history", "settings_clear_link_history",
                 "settings_clear_file_history", "settings_clear_image_history" })
            QVERIFY2(
                named(QAccessible::Button).contains(localizedText(QString::fromLatin1(key))), key);
        QVERIFY(!named(QAccessible::Button)
                     .contains(localizedText(QStringLiteral("settings_clear_button"))));
    }

    // A switch's parts stand out by 3:1 in both schemes: off, its ring and
    // knob against what is behind it; on, the accent against what is behind
    // it and the knob against the accent.
    void switchPartsStandOut_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void switchPartsStandOut()
    {
        QFETCH(bool, dark);
        KeyableWindow *window = windowIn(QStringLiteral("english"), dark);
        QVERIFY(window);
        QVERIFY(showSettled(window, QStringLiteral("monitoring")));
        QList<QQuickItem *> switches;
        collectSwitches(currentPage(window), switches);
        QVERIFY(!switches.isEmpty());
        QStringList faults;
        for (QQuickItem *control : std::as_const(switches)) {
            auto *track = control->property("indicator").value<QQuickItem *>();
            QVERIFY(track);
            QQuickItem *knob = findQuickItem(track, QStringLiteral("switchKnob"));
            QVERIFY(knob);
            const QColor behind = backgroundOf(track, window->color());
            const bool on = control->property("checked").toBool();
            const QColor fill = over(track->property("color").value<QColor>(), behind);
            const QColor ring = over(
                track->property("border").value<QObject *>()->property("color").value<QColor>(),
                fill);
            const QColor knobColor = over(knob->property("color").value<QColor>(), fill);
            const qreal edge = contrast(on ? fill : ring, behind);
            const qreal knobOn = contrast(knobColor, fill);
            if (edge < 3 || knobOn < 3)
                faults << QStringLiteral("%1 (%2): edge %3, knob %4")
                              .arg(control->objectName(), on ? "on" : "off")
                              .arg(edge, 0, 'f', 2)
                              .arg(knobOn, 0, 'f', 2);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    // Every labelled switch of every page, in every language at the
    // window's own size: on its label's row, after the label, inside its
    // card, clear of the other switches, and no page misses one.
    void switchesSitOnTheirRows_data()
    {
        QTest::addColumn<QString>("language");
        for (const char *language :
            { "english", "german", "japanese", "korean", "french", "spanish" })
            QTest::newRow(language) << QString::fromLatin1(language);
    }

    void switchesSitOnTheirRows()
    {
        QFETCH(QString, language);
        KeyableWindow *window = windowIn(language, false);
        QVERIFY(window);
        QStringList seen;
        for (const QString &section : sections) {
            QVERIFY2(showSettled(window, section), qPrintable(section));
            QQuickItem *page = currentPage(window);
            QVERIFY(page);
            QList<QQuickItem *> switches;
            collectSwitches(page, switches);
            const QRectF pageRect = sceneRect(page);

            for (QQuickItem *control : std::as_const(switches)) {
                QString name = control->objectName();
                name.chop(int(qstrlen(".switch")));
                seen << name;
                QQuickItem *label = labelOf(control);
                QQuickItem *card = cardOf(control);
                QVERIFY2(label && card, qPrintable(name));
                const QRectF box = sceneRect(control);
                const QRectF text = sceneRect(label);
                const QRectF group = sceneRect(card);
                const QString where
                    = QStringLiteral("%1: switch %2, label %3, card %4")
                          .arg(name, describe(box), describe(text), describe(group));
                QVERIFY2(box.width() > 0 && box.height() > 0, qPrintable(where));
                QVERIFY2(group.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box), qPrintable(where));
                QVERIFY2(group.adjusted(-0.5, -0.5, 0.5, 0.5).contains(text), qPrintable(where));
                QVERIFY2(group.right() <= pageRect.right() + 0.5, qPrintable(where));
                QVERIFY2(text.right() <= box.left(), qPrintable(where));
                QVERIFY2(box.center().y() >= text.top() && box.center().y() <= text.bottom(),
                    qPrintable(where));
                QCOMPARE(control->property("Accessible.name"), QVariant());
                for (QQuickItem *other : std::as_const(switches)) {
                    if (other != control)
                        QVERIFY2(!sceneRect(other).intersects(box), qPrintable(where));
                }
            }
        }
        QStringList expected = switchSettings().keys();
        expected.sort();
        seen.sort();
        QCOMPARE(seen, expected);
    }

    // Every text of every page fits in every language: nothing elided,
    // nothing cut by its field, and the faces of buttons, chips, pickers
    // and the shortcut field on one line. And every text that can be used
    // (not disabled) stands out from what is behind it by 4.5:1, light and
    // dark.
    void textsFitAndStandOut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("dark");
        for (const char *language :
            { "english", "german", "japanese", "korean", "french", "spanish" }) {
            QTest::newRow(qPrintable(QStringLiteral("%1-light").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1-dark").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << true;
        }
    }

    void textsFitAndStandOut()
    {
        QFETCH(QString, language);
        QFETCH(bool, dark);
        KeyableWindow *window = windowIn(language, dark);
        QVERIFY(window);
        QCOMPARE(window->color(), Theme::instance()->window());
        QStringList faults;
        for (const QString &section : sections) {
            QVERIFY2(showSettled(window, section), qPrintable(section));
            QList<std::pair<QQuickItem *, bool>> texts;
            collectTexts(window->contentItem(), texts);
            for (const auto &[text, disabled] : std::as_const(texts)) {
                const QString content = text->property("text").toString();
                const QString where
                    = section + QStringLiteral(": \"") + content.left(40) + QLatin1Char('"');
                if (text->property("truncated").toBool())
                    faults << where
                            + QStringLiteral(" is cut (%1 of %2)")
                                  .arg(text->width())
                                  .arg(text->implicitWidth());
                if (inControl(text) && text->property("lineCount").toInt() > 1)
                    faults << where + QStringLiteral(" wraps in its control");
                if (disabled)
                    continue;
                QColor color = text->property("color").value<QColor>();
                qreal opacity = 1;
                for (QQuickItem *up = text; up; up = up->parentItem())
                    opacity *= up->opacity();
                color.setAlphaF(color.alphaF() * opacity);
                const QColor background = backgroundOf(text, window->color());
                const qreal ratio = contrast(over(color, background), background);
                if (ratio < 4.5)
                    faults << where
                            + QStringLiteral(" contrast %1 (%2 on %3)")
                                  .arg(ratio, 0, 'f', 2)
                                  .arg(over(color, background).name(), background.name());
            }
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Tab reaches every control of every page with its focus ring shown,
    // 2 pixels wide and 3:1 against what it is drawn on, light and dark, and
    // the page scrolls so that the focused control is in view.
    void keyboardFocusIsSeen_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void keyboardFocusIsSeen()
    {
        QFETCH(bool, dark);
        m_services->fillHistory();
        KeyableWindow *window = windowIn(QStringLiteral("english"), dark);
        QVERIFY(window);
        QStringList faults;
        QStringList reached;
        for (const QString &section : sections) {
            QVERIFY2(showSettled(window, section), qPrintable(section));
            QQuickItem *page = currentPage(window);
            QVERIFY(page);
            QQuickItem *sidebar = child(window, QStringLiteral("settings.sidebar"));
            QVERIFY(sidebar);
            sidebar->forceActiveFocus(Qt::TabFocusReason);
            QVERIFY(sidebarFocused(window));
            for (int i = 0; i < 40; ++i) {
                QQuickItem *before = window->activeFocusItem();
                QTest::keyClick(window, Qt::Key_Tab);
                QTRY_VERIFY2(window->activeFocusItem() != before,
                    qPrintable(section + QStringLiteral(": Tab stays after ")
                        + reached.join(QStringLiteral(", "))));
                QQuickItem *control = window->activeFocusItem();
                if (!page->isAncestorOf(control))
                    break; // round to the sidebar again
                QVERIFY(QQuickTest::qWaitForPolish(window));
                const QString name = section + QLatin1Char('/')
                    + (control->objectName().isEmpty()
                            ? QString::fromLatin1(control->metaObject()->className())
                            : control->objectName());
                reached << name;
                // In view: the page's viewport holds the control.
                const QRectF box = sceneRect(control);
                const QRectF view = sceneRect(page);
                if (box.top() < view.top() - 0.5 || box.bottom() > view.bottom() + 0.5)
                    faults << name + QStringLiteral(" out of view: ") + describe(box)
                            + QStringLiteral(" in ") + describe(view);
                QQuickItem *ring = shownRingOf(control);
                if (!ring) {
                    faults << name + QStringLiteral(" shows no focus ring");
                    continue;
                }
                const qreal width
                    = ring->property("border").value<QObject *>()->property("width").toReal();
                const QColor color = ring->property("border")
                                         .value<QObject *>()
                                         ->property("color")
                                         .value<QColor>();
                const QColor behind = backgroundOfRing(ring, window->color());
                const qreal ratio = contrast(over(color, behind), behind);
                if (width < 2 || ratio < 3)
                    faults << name
                            + QStringLiteral(": ring %1 px, %2:1 on %3")
                                  .arg(width)
                                  .arg(ratio, 0, 'f', 2)
                                  .arg(behind.name());
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        for (const char *expected :
            { "monitoring/settings.pollingIntervalSlider", "monitoring/settings.excludedApps.add",
                "storage/settings.storage.clear.all", "general/settings.languagePicker" })
            QVERIFY2(reached.contains(QString::fromLatin1(expected)),
                qPrintable(reached.join(QStringLiteral(", "))));
    }

    // Return and Enter press a focused settings button as Space does; the
    // sidebar goes to its first and last section with Home and End.
    void keysPressFocusedButtons()
    {
        m_services->fillHistory();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        m_coordinator = m_services->makeSettingsCoordinator();
        int guides = 0;
        m_coordinator->onRequestShowOnboarding = [&guides] { ++guides; };
        KeyableWindow *window = openSettingsWindow(*m_coordinator);
        QVERIFY(window);
        QQuickItem *view = settingsView(window);

        QTest::keyClick(window, Qt::Key_End);
        QTRY_COMPARE(view->property("selectedSection").toString(), QStringLiteral("about"));
        QTest::keyClick(window, Qt::Key_Home);
        QTRY_COMPARE(view->property("selectedSection").toString(), QStringLiteral("general"));

        QVERIFY(showSettled(window, QStringLiteral("about")));
        QQuickItem *guide = child(window, QStringLiteral("velmora.about.welcomeGuide"));
        QVERIFY(guide && guide->isVisible());
        guide->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(guides, 1);
        QTest::keyClick(window, Qt::Key_Enter);
        QTRY_COMPARE(guides, 2);

        QVERIFY(showSettled(window, QStringLiteral("storage")));
        QObject *storage = currentPage(window)->property("model").value<QObject *>();
        QVERIFY(storage);
        QQuickItem *clearText = child(window, QStringLiteral("settings.storage.clear.text"));
        QVERIFY(clearText);
        QTRY_VERIFY(clearText->isEnabled());
        clearText->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(storage->property("pendingClearType").toString(), QStringLiteral("text"));
    }

    // A click on a switch changes its own setting and nothing else; a second
    // click puts it back.
    void switchesToggleTheirOwnSetting()
    {
        const QHash<QString, QString> ownSetting = switchSettings();
        const auto snapshot = [this] {
            QVariantMap values;
            UserDefaults &defaults = m_services->sandbox.defaults();
            for (const QString &key : defaults.keys())
                values.insert(key, defaults.object(key).toVariant());
            values.insert(QStringLiteral("<monitoring>"), m_services->monitoring->isMonitoring());
            return values;
        };
        const auto changedKeys = [](const QVariantMap &before, const QVariantMap &after) {
            QStringList keys;
            for (auto it = after.cbegin(); it != after.cend(); ++it) {
                if (before.value(it.key()) != it.value())
                    keys << it.key();
            }
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                if (!after.contains(it.key()))
                    keys << it.key();
            }
            return keys;
        };

        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        QStringList seen;
        for (const QString &section : sections) {
            QVERIFY2(showSettled(window, section), qPrintable(section));
            QQuickItem *page = currentPage(window);
            QVERIFY(page);
            QList<QQuickItem *> switches;
            collectSwitches(page, switches);
            for (QQuickItem *control : std::as_const(switches)) {
                QString name = control->objectName();
                name.chop(int(qstrlen(".switch")));
                seen << name;
                QVERIFY2(ownSetting.contains(name), qPrintable(name));
                const qreal top
                    = control
                          ->mapToItem(
                              page->property("contentItem").value<QQuickItem *>(), QPointF())
                          .y();
                page->setProperty("contentY",
                    qBound(0.0, top - page->height() / 2,
                        qMax(0.0, page->property("contentHeight").toReal() - page->height())));
                QVERIFY(QQuickTest::qWaitForPolish(window));
                const QVariantMap before = snapshot();
                const bool wasChecked = control->property("checked").toBool();
                click(window, control);
                QTRY_VERIFY2(!changedKeys(before, snapshot()).isEmpty(), qPrintable(name));
                QCOMPARE(changedKeys(before, snapshot()), QStringList { ownSetting.value(name) });
                QTRY_COMPARE(control->property("checked").toBool(), !wasChecked);
                click(window, control);
                QTRY_COMPARE(control->property("checked").toBool(), wasChecked);
                // Back as it was (a key first stored by the click stays, with the old value).
                for (const QString &key : changedKeys(before, snapshot()))
                    QVERIFY2(key == ownSetting.value(name) && !before.contains(key),
                        qPrintable(name + QLatin1Char(' ') + key));
            }
        }
        QStringList expected = ownSetting.keys();
        expected.sort();
        seen.sort();
        QCOMPARE(seen, expected);
    }

    // Every page shows over a history with entries of every type: the
    // window opens titled, on the general page with the sidebar focused;
    // the excluded list holds the defaults and an identifier no installed
    // application has; the picker lists the installed applications not
    // excluded yet and narrows to none.
    void everyPageShows()
    {
        m_services->fillHistory();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), localizedText(QStringLiteral("menu_settings")));
        QQuickItem *view = settingsView(window);
        QVERIFY(view);
        QCOMPARE(view->property("selectedSection").toString(), QStringLiteral("general"));
        QTRY_VERIFY(view->property("isSidebarFocused").toBool());

        for (const QString &section : sections) {
            QVERIFY2(showSection(window, section), qPrintable(section));
            QQuickItem *page = currentPage(window);
            QVERIFY(page->isVisible() && page->width() > 400);
            if (section == QStringLiteral("monitoring")) {
                scrollToEnd(page);
                QQuickItem *list = child(window, QStringLiteral("settings.excludedAppsList"));
                QVERIFY(list);
                QCOMPARE(list->property("count").toInt(),
                    ExcludedAppsService::defaultBundleIds().size() + 1);
            }
        }

        // The picker sheet over the monitoring page.
        QVERIFY(showSection(window, QStringLiteral("monitoring")));
        QQuickItem *section = child(window, QStringLiteral("settings.excludedApps"));
        QVERIFY(section);
        section->setProperty("showingAppPicker", true);
        auto *picker = section->property("appPicker").value<QObject *>();
        QVERIFY(picker);
        auto *model = picker->property("model").value<QObject *>();
        QTRY_VERIFY(
            !model->property("isLoading").toBool() && model->property("count").toInt() == 3);
        model->setProperty("searchText", QStringLiteral("zzz"));
        QCOMPARE(model->property("count").toInt(), 0);
        QMetaObject::invokeMethod(picker, "close");
        QTRY_VERIFY(!section->property("showingAppPicker").toBool());
    }

    // A shorter retention period that would expire entries asks first:
    // Escape keeps the period; through the chip, an entry older than the
    // period is counted and asked about, and Return deletes it.
    void retentionChangeIsConfirmed()
    {
        m_services->fillHistory();
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        QVERIFY(showSection(window, QStringLiteral("history")));
        QQuickItem *history = currentPage(window);
        auto *alert = history->findChild<QObject *>(QStringLiteral("settings.retentionAlert"));
        QVERIFY(alert);
        history->setProperty("retentionItemsToDelete", 12);
        history->setProperty("pendingRetentionDays", 3);
        history->setProperty("showingRetentionAlert", true);
        QTRY_VERIFY(alert->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!history->property("showingRetentionAlert").toBool());
        QCOMPARE(HistoryRetentionPolicy::shared().retentionDays(), qint64(3));

        ModelContext &context = m_services->container->mainContext();
        const qint64 recentCount = *context.fetchCount(FetchDescriptor<ClipboardItemEntity>());
        auto *old = new ClipboardItemEntity(ClipboardItemEntity::ItemType::text);
        old->setTextContent(QStringLiteral("old"));
        old->setTimestamp(QDateTime::currentDateTime().addDays(-10));
        context.insert(old);
        QVERIFY(!context.save());
        QQuickItem *chip = child(window, QStringLiteral("settings.retention.3"));
        QVERIFY(chip);
        click(window, chip);
        QTRY_VERIFY(history->property("showingRetentionAlert").toBool());
        QCOMPARE(history->property("retentionItemsToDelete").toInt(), 1);
        QTRY_VERIFY(alert->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!history->property("showingRetentionAlert").toBool());
        QCOMPARE(*context.fetchCount(FetchDescriptor<ClipboardItemEntity>()), recentCount);
    }

    // Choosing a language in the picker rebuilds the window in it: the
    // window stays open, is retitled, and the tree starts over on the
    // general page.
    void languageSwitchRelabelsLive()
    {
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        QPointer<KeyableWindow> window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->title(), QStringLiteral("Settings"));
        QVERIFY(showSection(window, QStringLiteral("general")));
        QPointer<QQuickItem> oldView = settingsView(window);
        auto *generalRow = child(window, QStringLiteral("settings.section.general"));
        QVERIFY(generalRow);
        const QString englishTitle = generalRow->property("text").toString();

        QQuickItem *picker = child(window, QStringLiteral("settings.languagePicker"));
        QVERIFY(picker);
        // Through the control: open it, move to German, press Return.
        picker->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(picker->property("popup").value<QObject *>()->property("opened").toBool());
        int index = -1;
        QMetaObject::invokeMethod(picker, "indexOfValue", Q_RETURN_ARG(int, index),
            Q_ARG(QVariant, QStringLiteral("german")));
        QVERIFY(index > 0);
        const int current = picker->property("currentIndex").toInt();
        for (int i = current; i < index; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Return);

        QTRY_COMPARE(AppSetting::shared().languagePreferenceRawValue(), QStringLiteral("german"));
        QCOMPARE(window->title(), QStringLiteral("Einstellungen"));
        QTRY_VERIFY(!oldView);
        QVERIFY(window && window->isVisible());
        QCOMPARE(m_coordinator->settingsWindow(), window.data());
        QQuickItem *view = settingsView(window);
        QVERIFY(view);
        QCOMPARE(view->property("selectedSection").toString(), QStringLiteral("general"));
        const QString germanTitle = child(window, QStringLiteral("settings.section.general"))
                                        ->property("text")
                                        .toString();
        QCOMPARE(germanTitle, localizedText(QStringLiteral("settings_section_general")));
        QVERIFY(germanTitle != englishTitle);
        auto *newPicker = child(window, QStringLiteral("settings.languagePicker"));
        QCOMPARE(newPicker->property("currentValue").toString(), QStringLiteral("german"));
        // The keyboard stays on the picker, and Tab goes on from it.
        QTRY_COMPARE(window->activeFocusItem(), newPicker);
        QVERIFY(newPicker->property("visualFocus").toBool());
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(window->activeFocusItem()->objectName(),
            QStringLiteral("settings.launchAtLogin.switch"));
    }

    // The storage page's red "Clear" labels (and their symbols) read at
    // 4.5:1 on every part of their button's face, light and dark.
    void clearButtonsReadOnTheirFace_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void clearButtonsReadOnTheirFace()
    {
        QFETCH(bool, dark);
        m_services->fillHistory();
        KeyableWindow *window = windowIn(QStringLiteral("english"), dark);
        QVERIFY(window);
        QVERIFY(showSettled(window, QStringLiteral("storage")));
        QStringList faults;
        int checked = 0;
        for (const char *type : { "text", "link", "file", "image", "all" }) {
            const QString name = QStringLiteral("settings.storage.clear.") + QLatin1String(type);
            QQuickItem *button = child(window, name);
            QVERIFY2(button, qPrintable(name));
            QTRY_VERIFY2(button->isEnabled(), qPrintable(name));
            auto *face = button->property("background").value<QQuickItem *>();
            QVERIFY(face);
            // The face's colours: its gradient's stops, else its fill.
            QList<QColor> surfaces;
            if (QObject *gradient = face->property("gradient").value<QJSValue>().toQObject()) {
                QQmlListReference stops(gradient, "stops");
                for (qsizetype i = 0; i < stops.count(); ++i)
                    surfaces << stops.at(i)->property("color").value<QColor>();
            }
            if (surfaces.isEmpty())
                surfaces << face->property("color").value<QColor>();
            QList<QQuickItem *> texts { button };
            for (qsizetype i = 0; i < texts.size(); ++i)
                texts += texts.at(i)->childItems();
            for (QQuickItem *text : std::as_const(texts)) {
                if (!text->inherits("QQuickText")
                    || text->property("text").toString()
                        != localizedText(QStringLiteral("settings_clear_button")))
                    continue;
                const QColor color = text->property("color").value<QColor>();
                for (const QColor &surface : std::as_const(surfaces)) {
                    const QColor behind = over(surface, window->color());
                    ++checked;
                    if (contrast(color, behind) < 4.5)
                        faults << name
                                + QStringLiteral(": %1 on %2 is %3:1")
                                      .arg(color.name(), behind.name())
                                      .arg(contrast(color, behind), 0, 'f', 2);
                }
            }
        }
        QVERIFY(checked >= 5);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The check interval slider is read with its real range, its value in
    // the words shown beside it and, at the fastest interval, the warning
    // under it; Home and End go to the fastest and the slowest.
    void intervalSliderIsReadAsShown()
    {
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        QVERIFY(showSettled(window, QStringLiteral("monitoring")));
        QQuickItem *slider = child(window, QStringLiteral("settings.pollingIntervalSlider"));
        QVERIFY(slider);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(slider);
        QVERIFY(node && node->valueInterface());
        QCOMPARE(node->valueInterface()->minimumValue().toDouble(), 0.5);
        QCOMPARE(node->valueInterface()->maximumValue().toDouble(), 1.5);
        QCOMPARE(node->text(QAccessible::Name),
            localizedText(QStringLiteral("settings_polling_interval")));

        slider->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Home);
        QTRY_COMPARE(MonitoringPolicy::shared().pollingInterval(), 0.5);
        QCOMPARE(node->valueInterface()->currentValue().toDouble(), 0.5);
        QCOMPARE(node->text(QAccessible::Description),
            localizedText(QStringLiteral("settings_polling_speed_fast")) + QStringLiteral(". ")
                + localizedText(QStringLiteral("settings_polling_warning")));
        QTest::keyClick(window, Qt::Key_End);
        QTRY_COMPARE(MonitoringPolicy::shared().pollingInterval(), 1.5);
        QCOMPARE(node->valueInterface()->currentValue().toDouble(), 1.5);
        QCOMPARE(node->text(QAccessible::Description),
            localizedText(QStringLiteral("settings_polling_speed_slow")));
        QTest::keyClick(window, Qt::Key_Left);
        QTRY_COMPARE(MonitoringPolicy::shared().pollingInterval(), 1.0);
        QCOMPARE(node->text(QAccessible::Description),
            localizedText(QStringLiteral("settings_polling_speed_normal")));
    }

    // However a dialog of the window closes (Escape, a click on Cancel,
    // Return on Cancel, Escape in the picker), the keyboard is back on the
    // control that opened it, ring shown, and Tab goes on from there.
    void dialogsHandTheFocusBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("escape") << QStringLiteral("escape");
        QTest::newRow("click cancel") << QStringLiteral("click");
        QTest::newRow("return on cancel") << QStringLiteral("return");
        QTest::newRow("escape in picker") << QStringLiteral("picker");
    }
    void dialogsHandTheFocusBack()
    {
        QFETCH(QString, how);
        m_services->fillHistory();
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        const bool picker = how == QStringLiteral("picker");
        QVERIFY(
            showSettled(window, picker ? QStringLiteral("monitoring") : QStringLiteral("storage")));
        if (picker)
            scrollToEnd(currentPage(window));
        QQuickItem *opener = child(window,
            picker ? QStringLiteral("settings.excludedApps.add")
                   : QStringLiteral("settings.storage.clear.text"));
        QVERIFY(opener);
        QTRY_VERIFY(opener->isEnabled());
        opener->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QObject *dialog = nullptr;
        if (picker) {
            QQuickItem *section = child(window, QStringLiteral("settings.excludedApps"));
            QTRY_VERIFY(section->property("appPicker").value<QObject *>());
            dialog = section->property("appPicker").value<QObject *>();
        } else {
            dialog = currentPage(window)->findChild<QObject *>(
                QStringLiteral("settings.storage.confirm"));
        }
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QVERIFY(!opener->hasActiveFocus());

        if (how == QStringLiteral("click") || how == QStringLiteral("return")) {
            auto *cancel
                = qobject_cast<QQuickItem *>(dialog->property("contentItem").value<QObject *>());
            QQuickItem *button = nullptr;
            QList<QQuickItem *> pending { cancel };
            while (!pending.isEmpty() && !button) {
                QQuickItem *item = pending.takeFirst();
                if (item->inherits("QQuickAbstractButton")
                    && item->property("text").toString()
                        == localizedText(QStringLiteral("alert_button_cancel")))
                    button = item;
                pending += item->childItems();
            }
            QVERIFY(button);
            if (how == QStringLiteral("click")) {
                click(window, button);
            } else {
                button->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(window, Qt::Key_Return);
            }
        } else {
            QTest::keyClick(window, Qt::Key_Escape);
        }
        QTRY_COMPARE(window->activeFocusItem(), opener);
        QVERIFY(opener->property("visualFocus").toBool());
        if (!picker) {
            QCOMPARE(currentPage(window)
                         ->property("model")
                         .value<QObject *>()
                         ->property("pendingClearType")
                         .toString(),
                QString());
            QTest::keyClick(window, Qt::Key_Tab);
            QTRY_COMPARE(window->activeFocusItem()->objectName(),
                QStringLiteral("settings.storage.clear.link"));
        }
    }

    // The picker from the keyboard alone: Down from the search field
    // focuses the first row, the arrows move from row to row (each row
    // named by its application), Up from the first row goes back to the
    // field, and Return picks the focused row. The sheet, its list and
    // everything in it are named.
    void pickerIsUsedFromTheKeyboard_data()
    {
        QTest::addColumn<int>("pickKey");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void pickerIsUsedFromTheKeyboard()
    {
        QFETCH(int, pickKey);
        AppSetting::shared().setLanguagePreferenceRawValue(QStringLiteral("english"));
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        QVERIFY(showSettled(window, QStringLiteral("monitoring")));
        scrollToEnd(currentPage(window));
        QQuickItem *add = child(window, QStringLiteral("settings.excludedApps.add"));
        QVERIFY(add);
        add->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QQuickItem *section = child(window, QStringLiteral("settings.excludedApps"));
        QTRY_VERIFY(section->property("appPicker").value<QObject *>());
        QObject *picker = section->property("appPicker").value<QObject *>();
        auto *model = picker->property("model").value<QObject *>();
        QTRY_VERIFY(
            !model->property("isLoading").toBool() && model->property("count").toInt() == 3);
        auto *search = picker->findChild<QQuickItem *>(QStringLiteral("settings.appPicker.search"));
        QVERIFY(search);
        QTRY_COMPARE(window->activeFocusItem(), search);

        // The list and everything in it are named (the sheet's own name is
        // read over the bus, by the end-to-end accessibility test).
        auto *list = picker->findChild<QQuickItem *>(QStringLiteral("settings.appPicker.list"));
        QVERIFY(list);
        QAccessibleInterface *listNode = QAccessible::queryAccessibleInterface(list);
        QVERIFY(listNode);
        QCOMPARE(listNode->text(QAccessible::Name),
            localizedText(QStringLiteral("settings_select_app")));
        QStringList nameless;
        for (QAccessibleInterface *node : accessibleTree(listNode)) {
            if (!node->state().invisible && node->text(QAccessible::Name).trimmed().isEmpty())
                nameless << QString::number(int(node->role()));
        }
        QVERIFY2(nameless.isEmpty(), qPrintable(nameless.join(", ")));

        const auto focusedName = [window] {
            QQuickItem *focused = window->activeFocusItem();
            QAccessibleInterface *node
                = focused ? QAccessible::queryAccessibleInterface(focused) : nullptr;
            return node ? node->text(QAccessible::Name) : QString();
        };
        // By name.
        const QStringList names { QStringLiteral("Notes"), QStringLiteral("Terminal"),
            QStringLiteral("Text Editor") };
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(focusedName(), names.at(0));
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(focusedName(), names.at(1));
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(focusedName(), names.at(0));
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(window->activeFocusItem(), search);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(focusedName(), names.at(2));
        QTest::keyClick(window, Qt::Key(pickKey));
        QTRY_VERIFY(!section->property("showingAppPicker").toBool());
        QVERIFY(m_services->excludedApps->bundleIdentifiers().contains(
            QStringLiteral("org.example.Editor")));
        QTRY_COMPARE(window->activeFocusItem(), add);
    }

    // An application chosen in the picker joins the list and the stored set.
    void applicationAddedThroughThePicker()
    {
        KeyableWindow *window = openWindow();
        QVERIFY(window);
        QVERIFY(showSection(window, QStringLiteral("monitoring")));
        scrollToEnd(currentPage(window));
        QQuickItem *add = child(window, QStringLiteral("settings.excludedApps.add"));
        QVERIFY(add);
        QVERIFY(QQuickTest::qWaitForPolish(window));
        click(window, add);
        QQuickItem *section = child(window, QStringLiteral("settings.excludedApps"));
        QTRY_VERIFY(section->property("appPicker").value<QObject *>());
        QObject *picker = section->property("appPicker").value<QObject *>();
        auto *model = picker->property("model").value<QObject *>();
        QTRY_VERIFY(
            !model->property("isLoading").toBool() && model->property("count").toInt() == 3);

        // Narrow by a part of the identifier, then click the row.
        QTRY_VERIFY(picker->property("opened").toBool());
        for (const QChar c : QStringLiteral("vendor"))
            QTest::keyClick(window, c.toLatin1());
        QTRY_COMPARE(model->property("count").toInt(), 1);
        QQuickItem *list
            = picker->findChild<QQuickItem *>(QStringLiteral("settings.appPicker.list"));
        QVERIFY(list);
        QQuickItem *row = nullptr;
        QTRY_VERIFY(QMetaObject::invokeMethod(
                        list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, 0))
            && row);
        click(window, row);

        QTRY_VERIFY(!section->property("showingAppPicker").toBool());
        QVERIFY(m_services->excludedApps->bundleIdentifiers().contains(
            QStringLiteral("com.vendor.Notes")));
        const std::optional<QStringList> stored
            = m_services->sandbox.defaults().stringList(ExcludedAppsService::storageKey());
        QVERIFY(stored && stored->contains(QStringLiteral("com.vendor.Notes")));
        auto *listModel = section->property("listModel").value<QObject *>();
        int rowIndex = -1;
        QMetaObject::invokeMethod(listModel, "indexOf", Q_RETURN_ARG(int, rowIndex),
            Q_ARG(QString, QStringLiteral("com.vendor.Notes")));
        QVERIFY(rowIndex >= 0);
    }
};

QTEST_MAIN(TestSettingsWindowX11)
#include "tst_settingswindow_x11.moc"
