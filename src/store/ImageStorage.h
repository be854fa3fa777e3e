#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One image path that could not be removed, and why.
struct ImageFileRemovalFailure
{
    QString path;
    QString reason;
    bool operator==(const ImageFileRemovalFailure &) const = default;
};

// Outcome of removing stored image files: how many are gone (a file that was
// already absent counts as removed) and the paths that failed, in the order
// they were tried.
struct ImageFileRemovalResult
{
    qint64 removedCount = 0;
    QList<ImageFileRemovalFailure> failures;

    [[nodiscard]] QStringList failedPaths() const
    {
        QStringList paths;
        paths.reserve(failures.size());
        for (const auto &failure : failures)
            paths.append(failure.path);
        return paths;
    }
};

// Removal of the full-size image files that history entries point at. The
// deletion pipeline calls it only after the entries' deletion was saved.
class ImageStorage
{
public:
    virtual ~ImageStorage() = default;
    // Never throws and logs nothing about ordinary failures; the caller
    // receives them in the result.
    virtual ImageFileRemovalResult removeImageFiles(const QStringList &paths) = 0;
};
