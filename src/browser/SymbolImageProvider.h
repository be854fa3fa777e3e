#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

class QQmlEngine;

// Serves the project's SVG symbols as image://symbol/<name>?color=<role>:
// the symbol drawn with QSvgRenderer at the requested size (which Qt Quick
// already multiplies by the device pixel ratio when the Image has a
// sourceSize) and tinted with a Theme colour role or a "#rrggbb" colour.
// Symbols are drawn in black on transparent; white parts are cut out, so a
// filled symbol's mark shows the background through it.
class SymbolImageProvider : public QQuickImageProvider
{
public:
    SymbolImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The resource path of a symbol name; empty for a name that is not one
    // of ours (names are lower-case words joined by dots).
    [[nodiscard]] static QString symbolPath(const QString &name);

    // The tinted symbol at a pixel size (a side of 0 follows the other side
    // and the symbol's aspect; no size at all: 24 logical pixels at the
    // application's device pixel ratio). A null image for an unknown symbol.
    [[nodiscard]] static QImage renderSymbol(
        const QString &name, const QColor &color, const QSize &pixelSize);

    static constexpr int defaultSize = 24;
};

// Installs Velmora's image providers ("symbol") on an engine that hosts
// Velmora views. Idempotent per engine.
void installImageProviders(QQmlEngine *engine);
