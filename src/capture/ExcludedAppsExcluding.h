#pragma once

#include <QString>

// The one question the clipboard monitor asks about the excluded
// applications: are copies from this application to be ignored?
class ExcludedAppsExcluding
{
public:
    virtual ~ExcludedAppsExcluding() = default;
    // Exact string comparison of the bundle identifier.
    [[nodiscard]] virtual bool isExcluded(const QString &bundleIdentifier) const = 0;
};
