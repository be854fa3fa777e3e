#include "SettingsColors.h"

#include <cmath>

namespace {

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

QColor SettingsColors::readableFill(const QColor &fill, const QColor &text, qreal ratio)
{
    if (!fill.isValid() || !text.isValid() || contrastRatio(fill, text) >= ratio)
        return fill;
    const bool darken = luminance(text) > luminance(fill);
    QColor hsl = fill.toHsl();
    // Lightness in small steps: the first that reaches the ratio.
    for (int step = 0; step < 100; ++step) {
        const qreal lightness = qBound(0.0, hsl.lightnessF() + (darken ? -0.01 : 0.01), 1.0);
        hsl.setHslF(hsl.hslHueF(), hsl.hslSaturationF(), lightness, fill.alphaF());
        if (contrastRatio(hsl, text) >= ratio || lightness <= 0.0 || lightness >= 1.0)
            break;
    }
    return hsl.toRgb();
}
