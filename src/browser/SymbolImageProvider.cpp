/*
 * Turns a symbol name and a colour into a tinted image for Qt Quick. requestImage() splits the id
 * into name and colour role, asks Theme for the colour and hands both to renderSymbol(). That
 * checks the name, settles the pixel size, draws the SVG into one image and then builds a second
 * one, pixel by pixel, in which the drawing's darkness becomes the tint's opacity.
 */
#include "SymbolImageProvider.h"

#include "Theme.h"

#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QUrlQuery>
#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcSymbols, "com.velmora.app.Symbols")
}

// Keeps the symbol resources of this static library linked.
static void initSymbolResources()
{
    // Q_INIT_RESOURCE must not be used inside a namespace, which is why this function stands
    // outside the anonymous one.
    Q_INIT_RESOURCE(velmora_browser_symbols);
}

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
    initSymbolResources();
}

QString SymbolImageProvider::symbolPath(const QString &name)
{
    // Slashes and empty parts between dots do not match, so a name like "../x" cannot lead out of
    // the symbols folder.
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9]+(\\.[a-z0-9]+)*$"));
    if (!valid.match(name).hasMatch())
        return {};
    return QStringLiteral(":/velmora/symbols/%1.svg").arg(name);
}

QImage SymbolImageProvider::renderSymbol(
    const QString &name, const QColor &color, const QSize &pixelSize)
{
    initSymbolResources();
    const QString path = symbolPath(name);
    if (path.isEmpty() || !QFile::exists(path)) {
        qCWarning(lcSymbols) << "No symbol named" << name;
        return {};
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};

    // A file without a usable view box falls back to the renderer's default size; the aspect comes
    // from here.
    const QSizeF natural = renderer.viewBoxF().size().isEmpty() ? QSizeF(renderer.defaultSize())
                                                                : renderer.viewBoxF().size();
    QSize size = pixelSize;
    qreal dpr = 1.0;
    if (size.width() <= 0 && size.height() <= 0) {
        dpr = qApp ? qApp->devicePixelRatio() : 1.0;
        size = QSize(qRound(defaultSize * dpr), qRound(defaultSize * dpr));
    } else if (size.width() <= 0) {
        // For a symbol of 20 x 10, a request with only height 48 gives width 96. qMax keeps very
        // narrow symbols at least one pixel wide.
        size.setWidth(qMax(1, qRound(size.height() * natural.width() / natural.height())));
    } else if (size.height() <= 0) {
        size.setHeight(qMax(1, qRound(size.width() * natural.height() / natural.width())));
    }
    // Each side is capped on its own: 2048 x 512 becomes 1024 x 512, and the symbol is then fitted
    // into that box without distortion.
    size = size.boundedTo(QSize(1024, 1024));

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // Keep the symbol's aspect, centred in the requested box.
        const qreal scale
            = std::min(size.width() / natural.width(), size.height() / natural.height());
        const QSizeF drawn = natural * scale;
        renderer.render(&painter,
            QRectF(
                QPointF((size.width() - drawn.width()) / 2, (size.height() - drawn.height()) / 2),
                drawn));
    }

    // Ink (dark) takes the colour; white is cut out. Mid grays count as ink,
    // so symbols drawn in a neutral gray tint fully.
    const QColor tint = color.isValid() ? color : QColor(Qt::black);
    const qreal tintAlpha = tint.alphaF();
    QImage tinted(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        QRgb *out = reinterpret_cast<QRgb *>(tinted.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb pixel = in[x];
            const int alpha = qAlpha(pixel);
            // Also keeps the division by alpha below from dividing by zero.
            if (alpha == 0) {
                out[x] = 0;
                continue;
            }
            // Un-premultiply to read the drawn colour's lightness.
            const qreal lightness
                = (qRed(pixel) * 0.299 + qGreen(pixel) * 0.587 + qBlue(pixel) * 0.114) / alpha;
            // Lightness up to 0.5 gives full ink, 0.75 gives half, and white gives none.
            const qreal ink = std::clamp((1.0 - lightness) * 2.0, 0.0, 1.0);
            const qreal a = alpha / 255.0 * ink * tintAlpha;
            // The format is premultiplied, so the channels are scaled by the same factor as alpha:
            // a tint red of 200 at a = 0.5 is stored as 100 with alpha 128.
            out[x] = qRgba(qRound(tint.red() * a), qRound(tint.green() * a),
                qRound(tint.blue() * a), qRound(a * 255));
        }
    }
    // Differs from 1 only when no size was requested: at ratio 2 the 48 pixel image then shows as
    // 24 logical pixels.
    tinted.setDevicePixelRatio(dpr);
    return tinted;
}

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The id arrives with its query still attached. Only "color" is read from it; the "v" that
    // Theme::symbol() adds merely makes the address differ.
    const qsizetype queryStart = id.indexOf(QLatin1Char('?'));
    const QString name = queryStart < 0 ? id : id.left(queryStart);
    const QUrlQuery query(queryStart < 0 ? QString() : id.mid(queryStart + 1));
    const QString role = query.hasQueryItem(QStringLiteral("color"))
        ? query.queryItemValue(QStringLiteral("color"), QUrl::FullyDecoded)
        : QStringLiteral("primary");
    // A role that Theme does not know gives an invalid colour, which renderSymbol() replaces with
    // black.
    const QImage image = renderSymbol(name, Theme::instance()->color(role), requestedSize);
    if (size)
        *size = image.size();
    return image;
}

void installImageProviders(QQmlEngine *engine)
{
    if (!engine)
        return;
    if (!engine->imageProvider(QStringLiteral("symbol")))
        engine->addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}
