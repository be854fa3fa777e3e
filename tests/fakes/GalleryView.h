#pragma once

#include <QDeadlineTimer>
#include <QDebug>
#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QSize>
#include <QString>
#include <QTest>
#include <QUrl>

// Whether every image and loader in the visual tree below `item` is done
// loading (ready, or failed): images are decoded off the main thread and
// would otherwise be grabbed as blanks.
inline bool galleryDoneLoading(QQuickItem *item)
{
    constexpr int loading = 2; // Image.Loading and Loader.Loading alike
    if ((item->inherits("QQuickImageBase") || item->inherits("QQuickLoader"))
        && item->property("status").toInt() == loading)
        return false;
    for (QQuickItem *child : item->childItems()) {
        if (!galleryDoneLoading(child))
            return false;
    }
    return true;
}

// What the window shows once its images have loaded and its animations have
// ended: grabbed until two grabs a frame apart are the same. A window that
// never settles (a busy indicator) gives its last grab after `timeoutMs`; a
// null image when it cannot be grabbed at all.
inline QImage grabSettled(QQuickWindow *window, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    if (!QTest::qWaitFor([window] { return galleryDoneLoading(window->contentItem()); }, timeoutMs))
        qWarning() << "grabbed with images still loading";
    QImage previous = window->grabWindow();
    while (!previous.isNull() && !deadline.hasExpired()) {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        swapped.wait(qMax<qint64>(1, qMin<qint64>(500, deadline.remainingTime())));
        const QImage next = window->grabWindow();
        if (next == previous)
            return next;
        previous = next;
    }
    return previous;
}

// Loads a gallery QML file (its root sized to the view) into `view`, whose
// engine and initial properties the caller has set up, shows it at `size`
// and grabs what it shows once settled. A null image when it cannot be
// loaded or shown.
inline QImage grabGallery(QQuickView &view, const QString &qmlFile, const QSize &size)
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
    return grabSettled(&view);
}
