#pragma once

#include <QString>
#include <optional>

// What the running build knows about itself: its identifier and the
// information keys fixed at build time. Tests override both.
class BundleInfo
{
public:
    // "com.velmora.app": the released identifier, also the desktop-file ID.
    static QString releaseIdentifier();

    // The main bundle's identifier; absent only when a test says so.
    [[nodiscard]] static std::optional<QString> mainBundleIdentifier();
    static void setMainBundleIdentifierForTesting(std::optional<QString> identifier);
    static void resetMainBundleIdentifierForTesting();

    // "CFBundleShortVersionString", "CFBundleDisplayName", "CFBundleName",
    // "VelmoraPrivacyPolicyURL", "VelmoraUpdateFeedURL". A key without a value
    // (an empty build-time value included) reads as missing.
    [[nodiscard]] static std::optional<QString> infoValue(const QString &key);
    static void setInfoValueForTesting(const QString &key, std::optional<QString> value);
    static void resetInfoValuesForTesting();

    // Logger subsystem: the identifier, or "Velmora" when there is none.
    [[nodiscard]] static QString loggingSubsystem();
};

// Name of the per-build data and configuration folder: "Velmora" for the
// released identifier (or none), "Velmora-<Suffix>" for other builds, so a
// debug build never touches the released build's history.
[[nodiscard]] QString appDataFolderName(const std::optional<QString> &bundleIdentifier);
