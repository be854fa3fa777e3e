#pragma once

#include <QDebug>
#include <QImage>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>

// Loads a gallery QML file (its root sized to the view) into `view`, whose
// engine and initial properties the caller has set up, shows it at `size`,
// waits `settleMs` for images decoded off the main thread and animations,
// and grabs what it shows. A null image when it cannot be loaded or shown.
inline QImage grabGallery(QQuickView &view, const QString &qmlFile, const QSize &size, int settleMs)
{
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(qmlFile));
    if (view.status() != QQuickView::Ready) {
        for (const auto &error : view.errors())
            qWarning() << error;
        return {};
    }
    view.resize(size);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return {};
    QTest::qWait(settleMs);
    return view.grabWindow();
}
