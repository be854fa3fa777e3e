/*
 * Measures contrast between colours and shifts a colour's lightness until it is readable. Both
 * public adjusters choose a direction from luminance and leave the search to adjustedLightness,
 * which returns the colour unchanged if it already passes.
 */
#include "SettingsColors.h"

#include <cmath>

namespace {

// Undoes the sRGB transfer curve per channel before weighting, giving 0 for black and 1 for white.
// Their contrast is thus 1.05 / 0.05 = 21.
qreal luminance(const QColor &color)
{
    const auto channel
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF())
        + 0.0722 * channel(rgb.blueF());
}

} // namespace

qreal SettingsColors::contrastRatio(const QColor &a, const QColor &b)
{
    const qreal la = luminance(a);
    const qreal lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

namespace {

// `color` with its lightness moved in small steps, darker or lighter, hue
// kept: the first that stands out from each of `others` by `ratio`, or the
// last one possible.
QColor adjustedLightness(const QColor &color, const QList<QColor> &others, bool darken, qreal ratio)
{
    const auto weakest = [&others](const QColor &candidate) {
        // 21 is the highest ratio possible, so any real comparison can lower it.
        qreal lowest = 21;
        for (const QColor &other : others)
            lowest = qMin(lowest, SettingsColors::contrastRatio(candidate, other));
        return lowest;
    };
    if (weakest(color) >= ratio)
        return color;
    QColor hsl = color.toHsl();
    // Steps of 0.01 let 100 rounds cross the whole lightness range. If black or white is reached
    // first, that is returned even when the ratio is not met.
    for (int step = 0; step < 100; ++step) {
        const qreal lightness = qBound(0.0, hsl.lightnessF() + (darken ? -0.01 : 0.01), 1.0);
        hsl.setHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, color.alphaF());
        if (weakest(hsl) >= ratio || lightness <= 0.0 || lightness >= 1.0)
            break;
    }
    return hsl.toRgb();
}

} // namespace

QColor SettingsColors::readableFill(const QColor &fill, const QColor &text, qreal ratio)
{
    if (!fill.isValid() || !text.isValid())
        return fill;
    // White text darkens the fill; equal luminance lightens it.
    return adjustedLightness(fill, { text }, luminance(text) > luminance(fill), ratio);
}

QColor SettingsColors::readableText(const QColor &text, const QVariantList &surfaces, qreal ratio)
{
    QList<QColor> colors;
    qreal average = 0;
    for (const QVariant &surface : surfaces) {
        const QColor color = surface.value<QColor>();
        if (!color.isValid())
            continue;
        colors << color;
        average += luminance(color);
    }
    if (!text.isValid() || colors.isEmpty())
        return text;
    // Lighter over dark surfaces, darker over light ones.
    return adjustedLightness(text, colors, average / colors.size() > 0.18, ratio);
}
