#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// Colours the settings window derives from the palette so that its texts
// stay readable whatever the desktop's palette: a selection's fill that
// holds its text by at least 4.5:1, and an accent text that holds its own
// against every colour of the face it is drawn on.
class SettingsColors : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The contrast ratio of two opaque colours by their relative luminance.
    [[nodiscard]] static qreal contrastRatio(const QColor &a, const QColor &b);
    // `fill` as it is when `text` stands out from it by `ratio`; otherwise
    // `fill` darkened (for a light text) or lightened (for a dark one), hue
    // kept, just enough to reach it.
    Q_INVOKABLE [[nodiscard]] static QColor readableFill(
        const QColor &fill, const QColor &text, qreal ratio = 4.5);
    // `text` as it is when it stands out by `ratio` from each of `surfaces`
    // (a button's face is a gradient: its stops); otherwise `text` made
    // lighter (on dark surfaces) or darker (on light ones), hue kept, just
    // enough to reach it. Surfaces that are not colours are skipped.
    Q_INVOKABLE [[nodiscard]] static QColor readableText(
        const QColor &text, const QVariantList &surfaces, qreal ratio = 4.5);
};
