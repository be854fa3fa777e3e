#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <optional>

// The frontmost application at the moment a clipboard change was detected,
// as capture hands it to the history service. A plain value.
struct DetectedAppInfo
{
    std::optional<QString> bundleIdentifier;
    std::optional<QString> appName;
    std::optional<QByteArray> iconData; // PNG bytes
};

Q_DECLARE_METATYPE(DetectedAppInfo)
