/*
 * Derives a table of named colours from the application palette and keeps it in step with the
 * desktop. refresh() builds the table, and announces a new revision only when the outcome differs;
 * the event filter calls it when the palette changes. The desktop's colour scheme arrives over
 * D-Bus, passes through portalValueReceived() and setPrefersDarkColorScheme(), and ends in
 * applyColorScheme(), which may install a dark palette or put the saved one back. The table, the
 * dark flag and the revision share one mutex, so colours can be looked up from other threads while
 * refresh() replaces them.
 */
#include "Theme.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QMutexLocker>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QUrlQuery>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalInterface = QStringLiteral("org.freedesktop.portal.Settings");
// The namespace and key are sent with the Read call and compared again when a change signal
// arrives, so both paths follow the same setting.
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// Replaces the colour's alpha instead of multiplying it; the colour comes in by value, so the
// caller's copy stays as it was.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

// The accents keep their hue in both schemes. They colour text as well as
// symbols (the bookmarked header's button, menu items, the load-more
// link), so each reads at 4.5:1 or better on the window and on an entry's
// surface: darker variants on light surfaces, lighter ones on dark. Yellow
// and gray only ever tint symbols.
struct Accent
{
    const char *name;
    QRgb light;
    QRgb dark;
};
// Each name becomes a colour role in refresh(). "gray" is also looked up there to derive
// "grayFill", so renaming it means changing that line too.
constexpr Accent accents[] = {
    { "blue", 0xff0058c8, 0xff55a8ff },
    { "yellow", 0xffe6b400, 0xffffd426 },
    { "orange", 0xffa04d00, 0xffffa238 },
    { "red", 0xffc0271d, 0xffff7469 },
    { "green", 0xff1e7b36, 0xff3ccb5f },
    { "gray", 0xff8a8a8f, 0xff98989e },
};

// The portal answers Read with the value wrapped twice (v of v); ReadOne and
// SettingChanged once. Unwrap whatever arrives down to the number.
std::optional<uint> colorSchemeNumber(QVariant value)
{
    // Each pass removes one wrapper, and a plain value leaves the loop at once. The limit of 4
    // covers the double wrapping with room to spare and keeps the loop finite.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>()
            && value.metaType() == QMetaType::fromType<QDBusVariant>()) {
            value = value.value<QDBusVariant>().variant();
            continue;
        }
        // A value that D-Bus has not unpacked yet arrives as a QDBusArgument and has to be
        // streamed out before its type can be seen.
        if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto argument = value.value<QDBusArgument>();
            if (argument.currentType() == QDBusArgument::VariantType) {
                QDBusVariant inner;
                argument >> inner;
                value = inner.variant();
                continue;
            }
            // An array, structure or map cannot be the number looked for.
            return std::nullopt;
        }
        break;
    }
    // toUInt() returns 0 on failure, which is also a valid setting, so only `ok` tells the two
    // apart.
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? std::optional<uint>(number) : std::nullopt;
}

// WCAG contrast ratio of two opaque colours.
qreal contrastRatio(const QColor &a, const QColor &b)
{
    // Relative luminance: each channel is made linear first, then weighted by how bright it looks.
    // Alpha is not considered, hence composed() for translucent colours.
    const auto luminance = [](const QColor &c) {
        const auto channel
            = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF())
            + 0.0722 * channel(c.blueF());
    };
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    // Taking the larger one first makes the order of the arguments irrelevant. Black and white
    // give 1.05 / 0.05 = 21, the highest ratio there is.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The palette's selection colour, darkened (or lightened, under dark text)
// in small steps until its text reads at 4.5:1; the hue stays.
QColor readableHighlight(QColor highlight, const QColor &text)
{
    // Decided once before the loop, so that every step moves the highlight away from its text.
    const bool lightText = text.lightnessF() > highlight.lightnessF();
    // A colour that already reads well is returned unchanged. Each darker(106) divides the
    // brightness by 1.06, so 24 steps reach about a quarter of it; the limit ends the search for
    // pairs that cannot get to 4.5.
    for (int step = 0; step < 24 && contrastRatio(text, highlight) < 4.5; ++step)
        highlight = lightText ? highlight.darker(106) : highlight.lighter(106);
    return highlight;
}

// `top` painted over the opaque `bottom`.
QColor composed(const QColor &top, const QColor &bottom)
{
    // The result is opaque, as contrastRatio() needs: black at alpha 0.12 over white gives 0.88 in
    // each channel.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// The backgrounds a focus ring is measured against, with translucent fills flattened onto what
// lies beneath. The roles are read by name, and a missing one would count as black, so refresh()
// has to insert them before it calls this.
QList<QColor> ringSurfaces(const QHash<QString, QColor> &colors)
{
    const QColor window = colors.value(QStringLiteral("window"));
    const QColor base = composed(colors.value(QStringLiteral("base")), window);
    const QColor gray = colors.value(QStringLiteral("grayFill"));
    // The gray fill is taken over both the window and the base, since the two mixes can differ in
    // brightness.
    return { window, base, composed(colors.value(QStringLiteral("button")), window),
        composed(gray, window), composed(gray, base),
        composed(colors.value(QStringLiteral("material")), window),
        composed(colors.value(QStringLiteral("badgeFill")), window) };
}

// The accent as a focus ring: made lighter on dark surfaces (darker on
// light ones) in small steps, hue kept, until it stands out by 3:1 from
// each of `surfaces`. A ring is a thin line, so its colour must carry it.
QColor readableRing(QColor accent, const QList<QColor> &surfaces, bool dark)
{
    const auto weakest = [&surfaces](const QColor &ring) {
        // Starts at the highest possible ratio, so any surface can only lower it. With no surfaces
        // it stays at 21 and the accent is kept as it is.
        qreal ratio = 21;
        for (const QColor &surface : surfaces)
            ratio = std::min(ratio, contrastRatio(ring, surface));
        return ratio;
    };
    // A little over 3 so that rounding in the painted pixels cannot take
    // it under.
    for (int step = 0; step < 40 && weakest(accent) < 3.1; ++step)
        accent = dark ? accent.lighter(106) : accent.darker(106);
    // A hue too pale or too dark to get there gives way to the text colour,
    // which stands out from every surface by far more.
    if (weakest(accent) < 3)
        return dark ? QColor(Qt::white) : QColor(Qt::black);
    // A ring that ends between 3 and 3.1 is still accepted: the loop aims a little higher than the
    // limit that is enforced.
    return accent;
}

bool isDarkPalette(const QPalette &palette)
{
    // Lightness runs from 0 to 255. The window colour of darkPalette() comes to about 44, so that
    // palette counts as dark here, which applyColorScheme() and eventFilter() rely on.
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

Theme::Theme(QObject *parent)
    : QObject(parent)
{
    // A filter on the application object sees the events of other objects too, so eventFilter()
    // has to check which object each event is for.
    if (qApp)
        qApp->installEventFilter(this);
    refresh();
}

Theme *Theme::instance()
{
    // Created on first use and parented to the application, which deletes it. Without the explicit
    // C++ ownership a QML engine could take the object for its own and delete it, while C++ code
    // and other engines still use it.
    static Theme *theme = [] {
        auto *created = new Theme(qApp);
        QQmlEngine::setObjectOwnership(created, QQmlEngine::CppOwnership);
        return created;
    }();
    return theme;
}

Theme *Theme::create(QQmlEngine *, QJSEngine *)
{
    // Every engine gets the same object, so QML and C++ see the same colours and revision.
    return instance();
}

bool Theme::isDark() const
{
    QMutexLocker lock(&m_mutex);
    return m_isDark;
}

int Theme::revision() const
{
    QMutexLocker lock(&m_mutex);
    return m_revision;
}

QList<QColor> Theme::focusRingSurfaces() const
{
    QMutexLocker lock(&m_mutex);
    return ringSurfaces(m_colors);
}

QColor Theme::color(const QString &role) const
{
    {
        // Held just for the look-up; parsing a literal colour below needs no shared state.
        QMutexLocker lock(&m_mutex);
        const auto it = m_colors.constFind(role);
        if (it != m_colors.constEnd())
            return *it;
    }
    // Roles win over colour names of the same spelling: "red" gives the accent, not pure red. Text
    // that is neither a role nor a colour gives an invalid colour.
    return QColor::isValidColorName(role) ? QColor::fromString(role) : QColor();
}

QUrl Theme::symbol(const QString &name, const QString &role) const
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QStringLiteral("symbol"));
    url.setPath(QLatin1Char('/') + name);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("color"), role.isEmpty() ? QStringLiteral("primary") : role);
    // Qt Quick caches images by address. The revision changes the address after each colour
    // change, so the symbol is rendered again with the new tint instead of coming from the cache.
    query.addQueryItem(QStringLiteral("v"), QString::number(revision()));
    url.setQuery(query);
    return url;
}

QUrl Theme::tintedSymbol(const QString &name, const QColor &color)
{
    QUrl url;
    url.setScheme(QStringLiteral("image"));
    url.setHost(QStringLiteral("symbol"));
    url.setPath(QLatin1Char('/') + name);
    QUrlQuery query;
    // The name has the form "#aarrggbb", and a bare "#" would begin the fragment of the address,
    // so it is encoded as "%23". No revision is needed, because the address carries the colour
    // itself.
    query.addQueryItem(QStringLiteral("color"),
        QString::fromLatin1(QUrl::toPercentEncoding(color.name(QColor::HexArgb))));
    url.setQuery(query);
    return url;
}

QString Theme::fontFamily() const
{
    return QGuiApplication::font().family();
}

QFont Theme::font(int pixelSize, int weight) const
{
    // Starts from the application font, so family and style follow it; setting the pixel size
    // replaces its point size.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

void Theme::refresh()
{
    const QPalette palette = QGuiApplication::palette();
    const bool dark = isDarkPalette(palette);
    const QColor text = palette.color(QPalette::WindowText);

    // Built in a local table without the lock, so readers keep getting the previous colours until
    // the new set is complete.
    QHash<QString, QColor> colors;
    colors.insert(QStringLiteral("primary"), text);
    // Secondary and tertiary are text styles too: even the faintest keeps
    // 4.5:1 against the window and an entry's surface.
    colors.insert(QStringLiteral("secondary"), withAlpha(text, 0.72));
    colors.insert(QStringLiteral("tertiary"), withAlpha(text, 0.6));
    colors.insert(QStringLiteral("quaternary"), withAlpha(text, 0.2));
    // The capsule behind badge texts: faint enough that secondary text on it
    // keeps 4.5:1 in dark as well.
    colors.insert(QStringLiteral("badgeFill"), withAlpha(text, 0.12));
    colors.insert(QStringLiteral("window"), palette.color(QPalette::Window));
    colors.insert(QStringLiteral("button"), palette.color(QPalette::Button));
    colors.insert(QStringLiteral("base"), palette.color(QPalette::Base));
    // Stored after adjustment, so the role can differ from the palette's own highlight.
    colors.insert(QStringLiteral("highlight"),
        readableHighlight(
            palette.color(QPalette::Highlight), palette.color(QPalette::HighlightedText)));
    colors.insert(QStringLiteral("highlightedText"), palette.color(QPalette::HighlightedText));
    colors.insert(QStringLiteral("placeholder"), palette.color(QPalette::PlaceholderText));
    for (const Accent &accent : accents)
        colors.insert(
            QString::fromLatin1(accent.name), QColor::fromRgba(dark ? accent.dark : accent.light));
    // Reads back the accent inserted by the loop above, already chosen for the light or dark
    // scheme.
    const QColor gray = colors.value(QStringLiteral("gray"));
    colors.insert(QStringLiteral("grayFill"), withAlpha(gray, 0.12));
    colors.insert(QStringLiteral("separator"), withAlpha(text, dark ? 0.16 : 0.12));
    colors.insert(QStringLiteral("material"), withAlpha(palette.color(QPalette::Window), 0.92));
    colors.insert(QStringLiteral("materialBorder"), withAlpha(text, dark ? 0.18 : 0.1));
    // Has to come after the roles that ringSurfaces() reads, and after "highlight", which is the
    // colour the ring starts from.
    colors.insert(QStringLiteral("focusRing"),
        readableRing(colors.value(QStringLiteral("highlight")), ringSurfaces(colors), dark));

    {
        QMutexLocker lock(&m_mutex);
        // Nothing changed, so no new revision and no signal. This makes repeated calls cheap, such
        // as the one that ends applyColorScheme() after a palette event has already refreshed the
        // table.
        if (colors == m_colors && dark == m_isDark)
            return;
        m_colors = colors;
        m_isDark = dark;
        ++m_revision;
    }
    // Emitted after the lock is released, so that slots can call color() or revision(), which take
    // the mutex themselves.
    Q_EMIT changed();
}

// Copies a palette into a Qt Quick window through its "palette" property, or resets that property
// when none is given. The class is checked by name and the property reached through the
// meta-object, so no Qt Quick window type is needed here. Other windows, and null, are left alone.
void Theme::applyPaletteToWindow(QWindow *window, const std::optional<QPalette> &palette)
{
    if (!window || !window->inherits("QQuickWindow"))
        return;
    const int index = window->metaObject()->indexOfProperty("palette");
    if (index < 0)
        return;
    const QMetaProperty property = window->metaObject()->property(index);
    if (!palette) {
        // Drops the colours set on the window, so that it follows the application palette again.
        property.reset(window);
        return;
    }
    // The property holds an object, not a QPalette. Its colour groups are objects in turn, and the
    // single colours are properties of those.
    QObject *quickPalette = property.read(window).value<QObject *>();
    if (!quickPalette)
        return;
    // Property names of the Qt Quick palette beside the matching QPalette roles. They are looked
    // up as text at run time, so the compiler cannot catch a misspelt one.
    static const std::pair<const char *, QPalette::ColorRole> roles[] = {
        { "window", QPalette::Window },
        { "windowText", QPalette::WindowText },
        { "base", QPalette::Base },
        { "alternateBase", QPalette::AlternateBase },
        { "text", QPalette::Text },
        { "button", QPalette::Button },
        { "buttonText", QPalette::ButtonText },
        { "brightText", QPalette::BrightText },
        { "highlight", QPalette::Highlight },
        { "highlightedText", QPalette::HighlightedText },
        { "light", QPalette::Light },
        { "midlight", QPalette::Midlight },
        { "mid", QPalette::Mid },
        { "dark", QPalette::Dark },
        { "shadow", QPalette::Shadow },
        { "link", QPalette::Link },
        { "linkVisited", QPalette::LinkVisited },
        { "toolTipBase", QPalette::ToolTipBase },
        { "toolTipText", QPalette::ToolTipText },
        { "placeholderText", QPalette::PlaceholderText },
    };
    static const std::pair<const char *, QPalette::ColorGroup> groups[] = {
        { "active", QPalette::Active },
        { "inactive", QPalette::Inactive },
        { "disabled", QPalette::Disabled },
    };
    for (const auto &[groupName, group] : groups) {
        QObject *colorGroup = quickPalette->property(groupName).value<QObject *>();
        if (!colorGroup)
            continue;
        // For example, "text" of the "disabled" group receives palette->color(QPalette::Disabled,
        // QPalette::Text).
        for (const auto &[roleName, role] : roles)
            colorGroup->setProperty(roleName, palette->color(group, role));
    }
}

bool Theme::eventFilter(QObject *watched, QEvent *event)
{
    // applyColorScheme() reaches the windows that exist at that moment; one created later gets the
    // dark palette here, when it is shown. A saved palette means the dark one is installed, and
    // isWindowType() makes the cast valid.
    if (event->type() == QEvent::Show && m_paletteBeforeDark && watched->isWindowType())
        applyPaletteToWindow(static_cast<QWindow *>(watched), QGuiApplication::palette());
    if (watched == qApp
        && (event->type() == QEvent::ApplicationPaletteChange
            || event->type() == QEvent::ApplicationFontChange)) {
        // Comes before the check below, so the table first follows the palette that is in force
        // now.
        refresh();
        // A platform palette change (a KDE scheme switch) replaces what a
        // dark preference was installed over: judge it again.
        if (!m_applyingPalette && event->type() == QEvent::ApplicationPaletteChange
            && m_paletteBeforeDark && !isDarkPalette(QGuiApplication::palette())) {
            // Forgetting the old palette lets applyColorScheme() save the new light one and
            // install the dark palette over it. With the old one still saved, it would take the
            // dark palette as already installed and do nothing.
            m_paletteBeforeDark.reset();
            applyColorScheme();
        }
    }
    // The event is only observed and goes on to its receiver.
    return QObject::eventFilter(watched, event);
}

void Theme::setPrefersDarkColorScheme(std::optional<bool> prefersDark)
{
    m_prefersDark = prefersDark;
    applyColorScheme();
}

void Theme::applyColorScheme()
{
    // setPalette() below can bring a palette change event back into eventFilter(). The flag keeps
    // that from starting this method again halfway through.
    m_applyingPalette = true;
    // No preference and a preference for light are treated alike: both only undo a dark palette
    // installed here. A platform palette that is dark by itself is not turned light.
    const bool wantDark = m_prefersDark.value_or(false);
    if (wantDark && !m_paletteBeforeDark && !isDarkPalette(QGuiApplication::palette())) {
        // Saved before it is replaced. From here on, its presence is the mark that the dark
        // palette is in place.
        m_paletteBeforeDark = QGuiApplication::palette();
        QGuiApplication::setPalette(darkPalette());
        for (QWindow *window : QGuiApplication::topLevelWindows())
            applyPaletteToWindow(window, darkPalette());
    } else if (!wantDark && m_paletteBeforeDark) {
        // Copied out first, because the member is cleared before setPalette(), so event handling
        // during the switch no longer takes the dark palette for installed.
        const QPalette before = *m_paletteBeforeDark;
        m_paletteBeforeDark.reset();
        QGuiApplication::setPalette(before);
        for (QWindow *window : QGuiApplication::topLevelWindows())
            applyPaletteToWindow(window, std::nullopt);
    }
    m_applyingPalette = false;
    // Brings the table up to date even when neither branch ran or no palette event arrived; it
    // stays silent if the colours are the same.
    refresh();
}

// The palette installed when the desktop prefers dark and the platform's own palette is light. Its
// window colour has to stay below the limit in isDarkPalette(), or eventFilter() would take it for
// a light platform palette.
QPalette Theme::darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e);
    const QColor text(0xec, 0xec, 0xee);
    const QColor disabledText(0x80, 0x80, 0x86);
    // setColor() without a group fills the active, inactive and disabled groups alike, so the
    // disabled colours have to be set after these.
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(0x1f, 0x1f, 0x22));
    p.setColor(QPalette::AlternateBase, QColor(0x27, 0x27, 0x2a));
    p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x94));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4f));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    p.setColor(QPalette::Mid, QColor(0x2a, 0x2a, 0x2d));
    p.setColor(QPalette::Dark, QColor(0x19, 0x19, 0x1b));
    p.setColor(QPalette::Shadow, QColor(0x0a, 0x0a, 0x0b));
    p.setColor(QPalette::Highlight, QColor(0x2d, 0x6c, 0xd2));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x4e, 0xa1, 0xff));
    p.setColor(QPalette::LinkVisited, QColor(0xb0, 0x8c, 0xff));
    for (const auto role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    // A gray selection with dimmed text, so that a disabled view does not show the blue of an
    // active one.
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x4a, 0x4a, 0x4f));
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return p;
}

void Theme::watchDesktopColorScheme()
{
    if (m_watching)
        return;
    // Set before the bus is checked, so repeated calls never connect twice; a call that found no
    // session bus is not tried again either.
    m_watching = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // Subscribes before the first read, so a change made between the two is not missed. The slot
    // is named as text, so portalSettingChanged() must remain a slot with this exact signature.
    if (!bus.connect(portalService, portalPath, portalInterface, QStringLiteral("SettingChanged"),
            this, SLOT(portalSettingChanged(QDBusMessage))))
        qWarning() << "Theme: cannot follow the settings portal's changes" << bus.lastError();

    QDBusMessage read = QDBusMessage::createMethodCall(
        portalService, portalPath, portalInterface, QStringLiteral("Read"));
    read << appearanceNamespace << colorSchemeKey;
    // Asynchronous with a limit of 3000 ms, so a slow or absent portal does not hold up the start.
    // Until an answer comes, the platform palette stays in use.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 3000), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
            // Deleted later, because the watcher is still emitting its signal at this point.
            call->deleteLater();
            const QDBusPendingReply<QVariant> reply = *call;
            if (reply.isError())
                return; // no portal, or one without the appearance namespace
            portalValueReceived(reply.value());
        });
}

void Theme::portalSettingChanged(const QDBusMessage &message)
{
    const QVariantList arguments = message.arguments();
    // The signal reports changes of all settings as namespace, key and value. The size check comes
    // first, so the at() calls stay within the list.
    if (arguments.size() == 3 && arguments.at(0).toString() == appearanceNamespace
        && arguments.at(1).toString() == colorSchemeKey)
        portalValueReceived(arguments.at(2));
}

void Theme::portalValueReceived(const QVariant &value)
{
    // 0 no preference, 1 prefer dark, 2 prefer light.
    const std::optional<uint> scheme = colorSchemeNumber(value);
    // A value that is no number leaves the current scheme as it is.
    if (!scheme)
        return;
    // Any other number, such as 0 or 3, counts as no preference.
    setPrefersDarkColorScheme(*scheme == 1 ? std::optional<bool>(true)
            : *scheme == 2                 ? std::optional<bool>(false)
                                           : std::nullopt);
}

// Call once the application object exists, since the theme is parented to it, and before loading
// QML that imports Qt Quick Controls, since the style cannot be changed after that.
void installApplicationLook()
{
    // An explicit choice of the user (environment or -style) wins.
    if (!qEnvironmentVariableIsSet("QT_QUICK_CONTROLS_STYLE"))
        QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // Also creates the theme if nothing has used it yet, which fills the colour table from the
    // current palette before the portal answers.
    Theme::instance()->watchDesktopColorScheme();
}
