#pragma once

#include "DetectedAppInfo.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <optional>

class DesktopEntryIndex;
class FrontmostApplication;

// Which application was frontmost when a clipboard change was seen: its
// identifier, name and icon (PNG bytes). Never instantiated; main thread only.
//
// The same few applications are the source of most copies, so the last 20
// icons looked up are kept, least recently used first out. An application
// that cannot be located gets the "app.dashed" placeholder, which is not
// kept, so a later copy looks it up again.
class SourceAppDetector
{
public:
    SourceAppDetector() = delete;

    static constexpr qsizetype iconCacheCapacity = 20;
    static constexpr QSize iconSize { 32, 32 };

    // The frontmost application now, or none when there is none.
    [[nodiscard]] static std::optional<DetectedAppInfo> detect();

    // The placeholder for an application that cannot be located, drawn at
    // iconSize ("Unknown App"). Null when the symbol cannot be drawn.
    [[nodiscard]] static QImage placeholderIcon();

    // Tests: another workspace (nullptr: the system's), an empty cache.
    static void setWorkspaceForTesting(FrontmostApplication *frontmost, DesktopEntryIndex *index);
    static void resetForTesting();
    // Cached identifiers, least recently used first.
    [[nodiscard]] static QStringList cachedBundleIdsForTesting();
};
