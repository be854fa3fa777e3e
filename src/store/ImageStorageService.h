#pragma once

#include "ImageCompressor.h"
#include "ImageStorage.h"

#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

// Owner of the images folder, which holds one full-size PNG per image entry,
// named "<upper-case UUID of the entry>_original.png". Created once at launch;
// nothing about it changes afterwards. Main thread.
class ImageStorageService final : public ImageStorage
{
public:
    // Without a folder: "Images" inside the application's data folder. The
    // folder (with missing parents) is created here; a failure is ignored,
    // the writer of image files tries again for every image.
    // Without a compressor: a DefaultImageCompressor.
    explicit ImageStorageService(std::optional<QString> storageURL = std::nullopt,
        std::shared_ptr<const ImageCompressorProtocol> imageCompressor = {});

    // Absolute path of the images folder.
    [[nodiscard]] QString storageURL() const { return m_storageURL; }
    // The store's PNG encoder.
    [[nodiscard]] const ImageCompressorProtocol &imageCompressor() const
    {
        return *m_imageCompressor;
    }

    // "<UUID>_original.png" for an entry id, in canonical upper-case form.
    [[nodiscard]] static QString originalImageFileName(const QUuid &id);
    // Whether `name` has exactly that form.
    [[nodiscard]] static bool isOriginalImageFileName(const QString &name);

    // Removes only regular files lying directly in the images folder whose
    // names are image file names of this application. A store record holds a
    // plain path, and a damaged or crafted record must not turn a history
    // deletion into the deletion of an arbitrary file: any other path (outside
    // the folder, another name, a folder, a link) fails with its reason and
    // is left alone. An absent file counts as removed.
    ImageFileRemovalResult removeImageFiles(const QStringList &paths) override;

    // Removes this application's own image files (regular files lying
    // directly in the folder, with names of originalImageFileName's form)
    // whose names are not in `referencedFileNames`. Anything else in the
    // folder is left alone. Returns how many were removed.
    qint64 removeUnreferencedImageFiles(const QSet<QString> &referencedFileNames);

private:
    QString m_storageURL;
    std::shared_ptr<const ImageCompressorProtocol> m_imageCompressor;
};

class ModelContext;

// At start, before monitoring: the full-size files an interrupted capture
// left behind (written, but their entry never committed) are removed. The
// store is asked which files its entries refer to; when it cannot answer,
// nothing is removed. Returns how many files were removed.
qint64 removeOrphanImageFiles(ImageStorageService &storage, ModelContext &context);
