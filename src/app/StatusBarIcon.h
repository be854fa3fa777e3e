#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>

// The status item's image: the "StatusBarIcon" glyph (the
// "doc.on.clipboard" symbol when that is missing) drawn white on a filled
// blue badge. Trays sit on panels of any colour, and which one a tray uses
// cannot be asked; the badge's blue stands out from dark and light panels
// alike (at least 3:1 against #333333 and #eeeeee), and the white glyph from
// the badge, so one image reads everywhere. Icons render from SVG at
// whatever size the tray asks for.

// Where the images come from; tests point them elsewhere. Only the glyph's
// coverage counts: it is drawn in the glyph colour whatever its own colour.
struct StatusBarIconPaths
{
    QString icon = QStringLiteral(":/statusbar/StatusBarIcon.svg");
    QString fallbackSymbol = QStringLiteral(":/symbols/doc.on.clipboard.svg");
};

inline const QColor statusBarBadgeColor = QColor(0x3d, 0x7e, 0xe8);
inline const QColor statusBarGlyphColor = QColor(0xff, 0xff, 0xff);

// The size, in points, the shake offsets are measured against: the icon
// height of a status bar. A larger icon shakes proportionally further.
inline constexpr qreal statusBarIconPointSize = 22.0;

// The badge with the glyph, or the null icon when neither image loads.
// Badge and glyph are drawn `offsetPoints` to the right (negative: left) of
// their place; the badge leaves room at the sides for the shake's swing.
[[nodiscard]] QIcon statusBarIcon(qreal offsetPoints = 0.0, const StatusBarIconPaths &paths = {});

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
