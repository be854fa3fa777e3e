#include "StatusBarIcon.h"

#include <QEasingCurve>
#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>
#include <QtMath>

#include <memory>
#include <optional>

namespace {

// Draws one SVG into any size, shifted sideways by a number of points, and
// tinted when asked (a template image: only its coverage counts).
class StatusBarIconEngine : public QIconEngine
{
public:
    StatusBarIconEngine(std::shared_ptr<QSvgRenderer> renderer, std::optional<QColor> tint,
        qreal offsetPoints)
        : m_renderer(std::move(renderer))
        , m_tint(tint)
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
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            // The glyph keeps its aspect ratio, centred in a square of the
            // smaller side; the offset scales with that square.
            const qreal side = qMin(size.width(), size.height());
            QSizeF drawn = m_renderer->viewBoxF().size();
            if (drawn.isEmpty())
                drawn = QSizeF(side, side);
            drawn.scale(side, side, Qt::KeepAspectRatio);
            const qreal shift = m_offsetPoints * side / statusBarIconPointSize;
            const QRectF target((size.width() - drawn.width()) / 2.0 + shift,
                (size.height() - drawn.height()) / 2.0, drawn.width(), drawn.height());
            m_renderer->render(&painter, target);
            if (m_tint) {
                painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
                painter.fillRect(image.rect(), *m_tint);
            }
        }
        return QPixmap::fromImage(std::move(image));
    }

    QIconEngine *clone() const override
    {
        return new StatusBarIconEngine(m_renderer, m_tint, m_offsetPoints);
    }

    // The sizes trays ask for; a StatusNotifierItem sends these pixmaps.
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return { QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48),
            QSize(64, 64) };
    }

    QString key() const override { return QStringLiteral("StatusBarIconEngine"); }

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
    std::optional<QColor> m_tint;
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

bool desktopIsGnome()
{
    const QList<QByteArray> desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    for (const QByteArray &desktop : desktops) {
        if (desktop.trimmed().compare("GNOME", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

bool statusBarPanelIsDark()
{
    if (desktopIsGnome())
        return true;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

QIcon statusBarIcon(bool darkPanel, qreal offsetPoints, const StatusBarIconPaths &paths)
{
    if (auto image = loadedSvg(darkPanel ? paths.darkPanelIcon : paths.lightPanelIcon))
        return QIcon(new StatusBarIconEngine(std::move(image), std::nullopt, offsetPoints));
    if (auto symbol = loadedSvg(paths.fallbackSymbol)) {
        const QColor tint
            = darkPanel ? statusBarGlyphColorOnDarkPanel : statusBarGlyphColorOnLightPanel;
        return QIcon(new StatusBarIconEngine(std::move(symbol), tint, offsetPoints));
    }
    return {};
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
