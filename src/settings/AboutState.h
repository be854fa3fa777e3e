#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

// What the About page shows of the running build: its name, its version and
// the address of its privacy policy, read from the build's information keys
// when the page is built; and the line that states the update state.
class AboutState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    // Empty when the build has no usable privacy address.
    Q_PROPERTY(QUrl privacyPolicyURL READ privacyPolicyURLOrEmpty CONSTANT)
    Q_PROPERTY(bool hasPrivacyPolicy READ hasPrivacyPolicy CONSTANT)
    // Whether this build names an update feed it can check; without one no
    // check ever runs, so the page says nothing about updates.
    Q_PROPERTY(bool hasUpdateFeed READ hasUpdateFeed CONSTANT)

public:
    explicit AboutState(QObject *parent = nullptr);

    // "CFBundleDisplayName", else "CFBundleName", else the text of
    // "about_app_name" (an empty value counts as missing).
    [[nodiscard]] static QString readAppName();
    // "CFBundleShortVersionString", else "1.0.0".
    [[nodiscard]] static QString readAppVersion();
    // "VelmoraPrivacyPolicyURL" trimmed, when it is an http or https address
    // with a host; anything else (another scheme, a path, no host) is none,
    // so the page never hands the system an address it would run or open
    // as a file.
    [[nodiscard]] static std::optional<QUrl> readPrivacyPolicyURL();
    [[nodiscard]] static std::optional<QUrl> privacyPolicyURL(const QString &value);
    // "VelmoraUpdateFeedURL" is an http or https address with a host, the
    // only feed the updater fetches.
    [[nodiscard]] static bool readHasUpdateFeed();

    [[nodiscard]] QString appName() const { return m_appName; }
    [[nodiscard]] QString appVersion() const { return m_appVersion; }
    [[nodiscard]] QUrl privacyPolicyURLOrEmpty() const
    {
        return m_privacyPolicyURL.value_or(QUrl());
    }
    [[nodiscard]] bool hasPrivacyPolicy() const { return m_privacyPolicyURL.has_value(); }
    [[nodiscard]] bool hasUpdateFeed() const { return m_hasUpdateFeed; }

    // The update line: empty in a build without an update feed (an updater
    // without one reports "nothing found" without having looked);
    // otherwise "about_update_available" with the version when an update
    // with a version is known; "about_up_to_date" only when a completed
    // check found nothing; empty before any check completed.
    Q_INVOKABLE [[nodiscard]] static QString updateStatusText(bool hasUpdateFeed,
        bool isUpdateAvailable, const QString &availableVersion, bool hasCompletedCheck);

    // Hands the privacy address to the desktop's browser.
    Q_INVOKABLE void openPrivacyPolicy() const;

private:
    QString m_appName;
    QString m_appVersion;
    std::optional<QUrl> m_privacyPolicyURL;
    bool m_hasUpdateFeed = false;
};
