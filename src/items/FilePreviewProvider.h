#pragma once

#include <QQuickAsyncImageProvider>

class FilePreviewCache;
class QQmlEngine;

// Serves the pictures of file entries to QML, by the file's local path
// (percent-encoded, as encodeURIComponent gives it):
//   image://filepreview/<path>   the preview (thumbnail or scaled picture);
//                                an empty image when there is none
//   image://fileicon/<path>      the icon of the file's type from the theme;
//                                an empty image when the theme has none
// The Image's sourceSize is the size drawn, in pixels. A request the view
// no longer needs (its row left the screen) is cancelled.
class FilePreviewProvider : public QQuickAsyncImageProvider
{
public:
    enum class Kind { preview, icon };

    // Without a cache, the application's shared one.
    explicit FilePreviewProvider(Kind kind, FilePreviewCache *cache = nullptr);

    QQuickImageResponse *requestImageResponse(
        const QString &id, const QSize &requestedSize) override;

private:
    Kind m_kind;
    FilePreviewCache *m_cache;
};

// Installs the "filepreview" and "fileicon" providers on an engine (once; an
// engine that has them keeps its own). Call it on the main thread.
void installFilePreviewProviders(QQmlEngine *engine, FilePreviewCache *cache = nullptr);
