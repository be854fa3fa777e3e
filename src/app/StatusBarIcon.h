#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

// The status item's image: the monochrome "StatusBarIcon" drawn for
// Velmora, in a variant for light panels and one for dark panels, with the
// "doc.on.clipboard" symbol tinted to the same colour when the image is
// missing. Icons render from SVG at whatever size the tray asks for.

// Where the images come from; tests point them elsewhere.
struct StatusBarIconPaths
{
    QString lightPanelIcon = QStringLiteral(":/statusbar/StatusBarIcon.svg");
    QString darkPanelIcon = QStringLiteral(":/statusbar/StatusBarIcon-dark.svg");
    QString fallbackSymbol = QStringLiteral(":/symbols/doc.on.clipboard.svg");
};

// The glyph colours of the two variants; the fallback symbol is tinted with them.
inline const QColor statusBarGlyphColorOnLightPanel = QColor(0x1f, 0x1f, 0x1f);
inline const QColor statusBarGlyphColorOnDarkPanel = QColor(0xf2, 0xf2, 0xf2);

// The size, in points, the shake offsets are measured against: the icon
// height of a status bar. A larger icon shakes proportionally further.
inline constexpr qreal statusBarIconPointSize = 22.0;

// Whether the tray sits on a dark panel. GNOME Shell's top bar is dark in
// both colour schemes; elsewhere the panel follows the desktop's palette.
[[nodiscard]] bool statusBarPanelIsDark();

// The image for a panel: the variant of "StatusBarIcon" as it stands, else
// the fallback symbol tinted for the panel, else the null icon. The glyph is
// drawn `offsetPoints` to the right (negative: left) of its place.
[[nodiscard]] QIcon statusBarIcon(
    bool darkPanel, qreal offsetPoints = 0.0, const StatusBarIconPaths &paths = {});

// The shake of the status item on a new entry: 0.4 s over the key offsets
// 0, -2.5, 2.5, -2, 1.5, -1, 0.5, 0 (points, evenly spaced), timed by an
// ease-out curve, so the swings come early and settle slowly.
inline constexpr int statusBarShakeDurationMs = 400;
inline constexpr int statusBarShakeFramesPerSecond = 30;
[[nodiscard]] const QList<qreal> &statusBarShakeKeyOffsets();
// The offset at `progress` (0 to 1) of the animation.
[[nodiscard]] qreal statusBarShakeOffset(qreal progress);
// The offsets of the drawn frames, one per 1/30 s from the start; the icon
// at rest follows them.
[[nodiscard]] QList<qreal> statusBarShakeFrameOffsets();
