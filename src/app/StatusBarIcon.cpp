#include "StatusBarIcon.h"

#include <QEasingCurve>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>

namespace {

// The badge in the 22-point box of a status icon: 2.5 points free at each
// side, the largest swing of the shake, so no frame cuts it off.
const QRectF badgeRect(2.5, 1.5, 17.0, 19.0);
constexpr qreal badgeRadius = 4.0;
// The box the glyph's whole drawing (margins included) is fitted into:
// its strokes then fill the badge but for a rim of about two points.
const QRectF glyphRect(2.2, 2.2, 17.6, 17.6);

// Draws the badge and, over it, one SVG as a template image (only its
// coverage counts) in the glyph colour, into any size, shifted sideways by a
// number of points.
class StatusBarIconEngine : public QIconEngine
{
public:
    StatusBarIconEngine(std::shared_ptr<QSvgRenderer> glyph, qreal offsetPoints)
        : m_glyph(std::move(glyph))
        , m_offsetPoints(offsetPoints)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap image = pixmap(rect.size() * ratio, mode, state);
        image.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, image);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        // A square of the smaller side, centred; the points scale with it.
        const qreal side = qMin(size.width(), size.height());
        const qreal scale = side / statusBarIconPointSize;
        const QPointF origin(
            (size.width() - side) / 2.0 + m_offsetPoints * scale, (size.height() - side) / 2.0);
        const auto toPixels = [&](const QRectF &points) {
            return QRectF(origin + points.topLeft() * scale, points.size() * scale);
        };

        // The glyph alone first, so tinting it leaves the badge alone.
        QImage glyph(size, QImage::Format_ARGB32_Premultiplied);
        glyph.fill(Qt::transparent);
        {
            QPainter painter(&glyph);
            painter.setRenderHint(QPainter::Antialiasing);
            const QRectF box = toPixels(glyphRect);
            QSizeF drawn = m_glyph->viewBoxF().size();
            if (drawn.isEmpty())
                drawn = box.size();
            drawn.scale(box.size(), Qt::KeepAspectRatio);
            m_glyph->render(&painter,
                QRectF(box.center() - QPointF(drawn.width(), drawn.height()) / 2.0, drawn));
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(glyph.rect(), statusBarGlyphColor);
        }

        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(statusBarBadgeColor);
            painter.drawRoundedRect(toPixels(badgeRect), badgeRadius * scale, badgeRadius * scale);
            painter.drawImage(0, 0, glyph);
        }
        return QPixmap::fromImage(std::move(image));
    }

    QIconEngine *clone() const override { return new StatusBarIconEngine(m_glyph, m_offsetPoints); }

    // The sizes trays ask for; a StatusNotifierItem sends these pixmaps.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return { QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48),
            QSize(64, 64) };
    }

    QString key() const override { return QStringLiteral("StatusBarIconEngine"); }

private:
    std::shared_ptr<QSvgRenderer> m_glyph;
    qreal m_offsetPoints;
};

std::shared_ptr<QSvgRenderer> loadedSvg(const QString &path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return nullptr;
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid())
        return nullptr;
    return renderer;
}

} // namespace

QIcon statusBarIcon(qreal offsetPoints, const StatusBarIconPaths &paths)
{
    std::shared_ptr<QSvgRenderer> glyph = loadedSvg(paths.icon);
    if (!glyph)
        glyph = loadedSvg(paths.fallbackSymbol);
    if (!glyph)
        return {};
    return QIcon(new StatusBarIconEngine(std::move(glyph), offsetPoints));
}

const QList<qreal> &statusBarShakeKeyOffsets()
{
    static const QList<qreal> offsets { 0.0, -2.5, 2.5, -2.0, 1.5, -1.0, 0.5, 0.0 };
    return offsets;
}

qreal statusBarShakeOffset(qreal progress)
{
    // Ease-out: the cubic Bézier (0, 0), (0.58, 1), (1, 1) over the whole
    // run; the key offsets are evenly spaced in the eased time and joined by
    // straight lines.
    static const QEasingCurve easeOut = [] {
        QEasingCurve curve(QEasingCurve::BezierSpline);
        curve.addCubicBezierSegment(QPointF(0.0, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
        return curve;
    }();
    const QList<qreal> &keys = statusBarShakeKeyOffsets();
    const int segments = int(keys.size()) - 1;
    const qreal eased = easeOut.valueForProgress(qBound(0.0, progress, 1.0)) * segments;
    const int index = qBound(0, int(qFloor(eased)), segments - 1);
    const qreal local = qBound(0.0, eased - index, 1.0);
    return keys[index] + (keys[index + 1] - keys[index]) * local;
}

QList<qreal> statusBarShakeFrameOffsets()
{
    const int frames = statusBarShakeDurationMs * statusBarShakeFramesPerSecond / 1000;
    QList<qreal> offsets;
    offsets.reserve(frames);
    for (int i = 0; i < frames; ++i)
        offsets << statusBarShakeOffset(qreal(i) / frames);
    return offsets;
}
