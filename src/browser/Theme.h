#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPalette>
#include <QUrl>
#include <QtDBus/QDBusMessage>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QJSEngine;
class QWindow;
class QQmlEngine;

// The look every Velmora view shares: the colour roles, text styles and
// sizes, read from the application palette and kept up to date when the
// palette or the desktop's light/dark preference changes. One instance per
// process (Theme::instance()); every QML engine gets that instance as its
// `Theme` singleton, and the symbol image provider tints with its colours.
//
// Colour roles (also the `color=` values of image://symbol URLs):
//   primary, secondary, tertiary, quaternary   window text at 1 / 0.72 / 0.6 / 0.2
//   window, button, base, highlight, highlightedText, placeholder
//   blue, yellow, orange, red, green, gray     fixed accents, darker on light surfaces and
//                                              lighter on dark ones
//   grayFill                                   gray at 0.12 (round buttons, fields)
//   badgeFill                                  window text at 0.12 (badge capsules)
//   separator, material, materialBorder
//   focusRing                                  the keyboard focus ring: the accent, made to
//                                              stand out by 3:1 from every surface a ring is
//                                              drawn on (focusRingSurfaces())
class Theme : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(bool isDark READ isDark NOTIFY changed)
    Q_PROPERTY(int revision READ revision NOTIFY changed)

    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor quaternary READ quaternary NOTIFY changed)
    Q_PROPERTY(QColor window READ window NOTIFY changed)
    Q_PROPERTY(QColor button READ button NOTIFY changed)
    Q_PROPERTY(QColor base READ base NOTIFY changed)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY changed)
    Q_PROPERTY(QColor highlightedText READ highlightedText NOTIFY changed)
    Q_PROPERTY(QColor placeholder READ placeholder NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    Q_PROPERTY(QColor yellow READ yellow NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor gray READ gray NOTIFY changed)
    Q_PROPERTY(QColor grayFill READ grayFill NOTIFY changed)
    Q_PROPERTY(QColor badgeFill READ badgeFill NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor material READ material NOTIFY changed)
    Q_PROPERTY(QColor materialBorder READ materialBorder NOTIFY changed)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY changed)

    // Text styles: the system family at a fixed pixel size.
    Q_PROPERTY(QFont body READ body NOTIFY changed)
    Q_PROPERTY(QFont caption READ caption NOTIFY changed)
    Q_PROPERTY(QFont subheadline READ subheadline NOTIFY changed)
    Q_PROPERTY(QFont headline READ headline NOTIFY changed)
    Q_PROPERTY(QFont title READ title NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)

    // Sizes shared by several controls (logical pixels).
    Q_PROPERTY(int bodySize READ bodySize CONSTANT)
    Q_PROPERTY(int captionSize READ captionSize CONSTANT)
    Q_PROPERTY(int subheadlineSize READ subheadlineSize CONSTANT)
    Q_PROPERTY(int headlineSize READ headlineSize CONSTANT)
    Q_PROPERTY(int titleSize READ titleSize CONSTANT)
    Q_PROPERTY(int controlHeight READ controlHeight CONSTANT)
    Q_PROPERTY(int cornerRadius READ cornerRadius CONSTANT)
    Q_PROPERTY(int actionOutlineRadius READ actionOutlineRadius CONSTANT)

public:
    static constexpr int bodySizeValue = 13;
    [[nodiscard]] static int bodySize() { return bodySizeValue; }
    static constexpr int captionSizeValue = 10;
    [[nodiscard]] static int captionSize() { return captionSizeValue; }
    static constexpr int subheadlineSizeValue = 11;
    [[nodiscard]] static int subheadlineSize() { return subheadlineSizeValue; }
    static constexpr int headlineSizeValue = 13;
    [[nodiscard]] static int headlineSize() { return headlineSizeValue; }
    static constexpr int titleSizeValue = 17;
    [[nodiscard]] static int titleSize() { return titleSizeValue; }
    static constexpr int controlHeightValue = 28;
    [[nodiscard]] static int controlHeight() { return controlHeightValue; }
    static constexpr int cornerRadiusValue = 8;
    [[nodiscard]] static int cornerRadius() { return cornerRadiusValue; }
    static constexpr int actionOutlineRadiusValue = 6;
    [[nodiscard]] static int actionOutlineRadius() { return actionOutlineRadiusValue; }

    static Theme *instance();
    static Theme *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] bool isDark() const;
    [[nodiscard]] int revision() const;

    // A role's colour; an unknown role, or a "#rrggbb"/"#aarrggbb" text, is
    // read as a colour name (invalid when it is none). Thread-safe: the
    // symbol provider may run on a loader thread.
    Q_INVOKABLE [[nodiscard]] QColor color(const QString &role) const;

    // image://symbol/<name>?color=<role> plus the palette revision, so a
    // palette change gives new URLs and no stale tinted pixmap is reused.
    Q_INVOKABLE [[nodiscard]] QUrl symbol(
        const QString &name, const QString &role = QString()) const;
    // image://symbol/<name>?color=#aarrggbb: the symbol in a resolved
    // colour, so the URL changes exactly when the colour does.
    Q_INVOKABLE [[nodiscard]] static QUrl tintedSymbol(const QString &name, const QColor &color);

    [[nodiscard]] QColor primary() const { return color(QStringLiteral("primary")); }
    [[nodiscard]] QColor secondary() const { return color(QStringLiteral("secondary")); }
    [[nodiscard]] QColor tertiary() const { return color(QStringLiteral("tertiary")); }
    [[nodiscard]] QColor quaternary() const { return color(QStringLiteral("quaternary")); }
    [[nodiscard]] QColor window() const { return color(QStringLiteral("window")); }
    [[nodiscard]] QColor button() const { return color(QStringLiteral("button")); }
    [[nodiscard]] QColor base() const { return color(QStringLiteral("base")); }
    [[nodiscard]] QColor highlight() const { return color(QStringLiteral("highlight")); }
    [[nodiscard]] QColor highlightedText() const
    {
        return color(QStringLiteral("highlightedText"));
    }
    [[nodiscard]] QColor placeholder() const { return color(QStringLiteral("placeholder")); }
    [[nodiscard]] QColor blue() const { return color(QStringLiteral("blue")); }
    [[nodiscard]] QColor yellow() const { return color(QStringLiteral("yellow")); }
    [[nodiscard]] QColor orange() const { return color(QStringLiteral("orange")); }
    [[nodiscard]] QColor red() const { return color(QStringLiteral("red")); }
    [[nodiscard]] QColor green() const { return color(QStringLiteral("green")); }
    [[nodiscard]] QColor gray() const { return color(QStringLiteral("gray")); }
    [[nodiscard]] QColor grayFill() const { return color(QStringLiteral("grayFill")); }
    [[nodiscard]] QColor badgeFill() const { return color(QStringLiteral("badgeFill")); }
    [[nodiscard]] QColor separator() const { return color(QStringLiteral("separator")); }
    [[nodiscard]] QColor material() const { return color(QStringLiteral("material")); }
    [[nodiscard]] QColor materialBorder() const { return color(QStringLiteral("materialBorder")); }
    [[nodiscard]] QColor focusRing() const { return color(QStringLiteral("focusRing")); }
    // The opaque surfaces a focus ring may be drawn on, as the current
    // colours paint them: the window, a field or list, a button, the round
    // and field fills over the window and over a field, the sidebar.
    [[nodiscard]] QList<QColor> focusRingSurfaces() const;

    [[nodiscard]] QString fontFamily() const;
    [[nodiscard]] QFont body() const { return font(bodySizeValue, QFont::Normal); }
    [[nodiscard]] QFont caption() const { return font(captionSizeValue, QFont::Normal); }
    [[nodiscard]] QFont subheadline() const { return font(subheadlineSizeValue, QFont::Normal); }
    [[nodiscard]] QFont headline() const { return font(headlineSizeValue, QFont::DemiBold); }
    [[nodiscard]] QFont title() const { return font(titleSizeValue, QFont::DemiBold); }
    // The desktop's font family at a pixel size and weight; every text style
    // of the windows is one of these.
    Q_INVOKABLE [[nodiscard]] QFont font(int pixelSize, int weight = QFont::Normal) const;

    // The desktop's colour-scheme preference: true dark, false light, none
    // no preference (follow the palette as it is). A dark preference over a
    // light palette installs the dark Fusion palette; dropping it puts the
    // palette back. Tests and the gallery call this directly.
    void setPrefersDarkColorScheme(std::optional<bool> prefersDark);
    [[nodiscard]] std::optional<bool> prefersDarkColorScheme() const { return m_prefersDark; }

    // Starts following the XDG settings portal's
    // org.freedesktop.appearance color-scheme (read once, then its
    // SettingChanged signal). Without a portal nothing changes.
    void watchDesktopColorScheme();

    // The palette installed for a dark preference.
    [[nodiscard]] static QPalette darkPalette();

    // Qt Quick Controls take their palette from the style, not from the
    // application palette, so the installed dark palette is also given to
    // every Qt Quick window (done for each window when it is shown and when
    // the scheme changes; views need not call this).
    static void applyPaletteToWindow(QWindow *window, const std::optional<QPalette> &palette);

    // The portal's SettingChanged signal (namespace, key, value).
    Q_SLOT void portalSettingChanged(const QDBusMessage &message);

Q_SIGNALS:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Theme(QObject *parent = nullptr);
    void refresh();
    void applyColorScheme();
    void portalValueReceived(const QVariant &value);

    mutable QMutex m_mutex;
    QHash<QString, QColor> m_colors;
    bool m_isDark = false;
    int m_revision = 0;
    std::optional<bool> m_prefersDark;
    std::optional<QPalette> m_paletteBeforeDark;
    bool m_applyingPalette = false;
    bool m_watching = false;
};

// Sets up the look before the first QML engine exists: the Fusion style of
// Qt Quick Controls, the Theme instance and the desktop colour-scheme watch.
void installApplicationLook();
