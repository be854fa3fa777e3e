#pragma once

#include "ImageCompressor.h"
#include "ImageStorage.h"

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

private:
    QString m_storageURL;
    std::shared_ptr<const ImageCompressorProtocol> m_imageCompressor;
};
