#pragma once

#include <QByteArray>
#include <QQuickAsyncImageProvider>
#include <QString>
#include <functional>
#include <optional>

class QQmlEngine;

// Serves images whose encoded bytes live in the history store:
//   image://thumbnail/<entry id>       an image entry's stored thumbnail
//   image://appicon/<bundle id>        a source application's stored icon
// The bytes are looked up on the main thread (the store's context lives
// there; a lookup reads one small field) and decoded and scaled to the
// requested size on a worker thread, so a long list never decodes on the
// main thread. An id with nothing stored gives an empty image (no warning;
// views show their placeholder while an Image has no size); bytes that do
// not decode give an error.
class StoredImageProvider : public QQuickAsyncImageProvider
{
public:
    // Returns the encoded bytes for an id; called on the main thread.
    using DataSource = std::function<std::optional<QByteArray>(const QString &id)>;

    explicit StoredImageProvider(DataSource source);

    QQuickImageResponse *requestImageResponse(
        const QString &id, const QSize &requestedSize) override;

private:
    DataSource m_source;
};

struct StoredImageSources
{
    StoredImageProvider::DataSource thumbnails; // by entry id
    StoredImageProvider::DataSource appIcons; // by bundle identifier
};

// The sources over the shared store's main context.
[[nodiscard]] StoredImageSources sharedStoreImageSources();

// Installs the "thumbnail" and "appicon" providers on an engine (once; an
// engine that has them keeps its own). Without sources, the shared store.
void installItemImageProviders(
    QQmlEngine *engine, const std::optional<StoredImageSources> &sources = {});
