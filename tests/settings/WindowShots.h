#pragma once

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

// Screenshots of the settings windows for people to look at, saved under
// <build>/screenshots/.
namespace WindowShots {

inline QString folder()
{
    const QString path = QStringLiteral(VELMORA_BINARY_DIR "/screenshots");
    QDir().mkpath(path);
    return path;
}

// Whether an image below `item` is still being loaded (symbols and icons
// come from image providers, possibly off the main thread).
inline bool imageLoading(const QQuickItem *item)
{
    // QQuickImageBase::Loading
    constexpr int loading = 2;
    if (item->inherits("QQuickImageBase") && item->property("status").toInt() == loading)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(),
        [](const QQuickItem *child) { return imageLoading(child); });
}

// The window as it will stay: every image loaded and every layout polished.
inline bool settled(QQuickWindow *window)
{
    return QTest::qWaitFor([window] {
        return !imageLoading(window->contentItem()) && !QQuickTest::qIsPolishScheduled(window);
    });
}

// Saves what the window shows as <name>.png; false when it could not grab.
inline bool save(QQuickWindow *window, const QString &name)
{
    if (!settled(window))
        return false;
    const QImage shot = window->grabWindow();
    return !shot.isNull() && shot.save(folder() + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace WindowShots
