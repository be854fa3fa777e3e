#pragma once

#include <QImage>
#include <QQuickImageProvider>
#include <QString>
#include <QUrl>

class QQmlEngine;

// Serves the remote preview images that views are showing, as
// "image://remote/<key>", to Image items. The images are already decoded
// (off the main thread, by the loader), so serving one is a look-up.
class RemoteImageProvider : public QQuickImageProvider
{
public:
    static constexpr char providerId[] = "remote";

    RemoteImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Makes `image`, the image of `url`, available to Image items while it is
    // held, and returns the address that shows it. Every hold is paired with a
    // release of that address. Holds of one address share one key; the image
    // of the first hold is served until the last release. Any thread.
    [[nodiscard]] static QUrl hold(const QUrl &url, const QImage &image);
    static void release(const QUrl &source);
    [[nodiscard]] static int heldCount();
};

// Adds the "remote" image provider to the engine unless it has one. Every
// CachedAsyncImage also does this for its own engine.
void installRemoteImageProvider(QQmlEngine &engine);
