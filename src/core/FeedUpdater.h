#pragma once

#include "Updater.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QMessageBox;
class QNetworkAccessManager;
class QNetworkReply;

// Compares two release versions component by component as numbers
// ("1.10.0" is newer than "1.9.3"; "1.2" equals "1.2.0"). Negative, zero or
// positive like a three-way comparison. Both must be valid versions.
[[nodiscard]] int compareVersions(const QString &left, const QString &right);
// A version is one or more dot-separated runs of decimal digits.
[[nodiscard]] bool isValidVersion(const QString &version);

// The updater of a build: it reads a small JSON document from the feed
// address fixed at build time ("VelmoraUpdateFeedURL"),
//     { "version": "1.4.0", "downloadURL": "https://example.org/velmora" }
// and compares its version with the running one. It checks at start and
// then every 24 hours, and never downloads or runs anything: a found update
// is a version and a web page, which the user's own browser opens.
//
// No feed address (or one that is not http/https): every check finds
// nothing. A feed that is not such a document, names no valid version or
// has a download address other than http/https finds nothing either, with
// a warning in the log. A feed that cannot be fetched ends the check with
// an error and no outcome.
class FeedUpdater : public QObject, public Updater
{
    Q_OBJECT

public:
    enum class Outcome { UpdateFound, UpToDate, CheckFailed };
    // Shows the outcome of a check the user asked for (and of a scheduled
    // one that the delegate lets the updater show). The default opens the
    // updater's dialog.
    using Presenter = std::function<void(Outcome outcome, const UpdateItem &item)>;

    static constexpr int checkIntervalMs = 24 * 60 * 60 * 1000;
    // Longest feed accepted; a longer one is malformed.
    static constexpr qint64 maximumFeedSize = 64 * 1024;
    // A fetch that moves no data for this long fails.
    static constexpr int transferTimeoutMs = 30 * 1000;

    // `network` null: the shared network access manager.
    FeedUpdater(QUrl feedURL, QString currentVersion, QNetworkAccessManager *network = nullptr,
        QObject *parent = nullptr);
    ~FeedUpdater() override;

    // The feed and running version of this build (bundle info).
    [[nodiscard]] static std::unique_ptr<FeedUpdater> makeForThisBuild();

    void setPresenter(Presenter presenter);

    void setDelegate(UpdaterDelegate *delegate) override;
    void startUpdater() override;
    void setAutomaticallyChecksForUpdates(bool enabled) override;
    [[nodiscard]] bool automaticallyChecksForUpdates() const override { return m_automaticChecks; }
    void checkForUpdates() override;

    [[nodiscard]] QUrl feedURL() const { return m_feedURL; }
    // Whether a fetch of the feed is under way.
    [[nodiscard]] bool isChecking() const;

    // Opens the download page in the user's browser; only http and https
    // addresses are opened. Whether it was handed on.
    static bool openDownloadPage(const QUrl &url);

Q_SIGNALS:
    // A check (of either kind) has ended, whatever its outcome.
    void checkFinished();

private:
    void scheduledCheck();
    void startCheck();
    void finishCheck();
    void report(Outcome outcome, const UpdateItem &item = {});
    // The update the feed announces when it is newer; none when it is not;
    // an error text when the feed is malformed.
    [[nodiscard]] std::optional<UpdateItem> parseFeed(const QByteArray &body, QString *error) const;
    void showDialog(Outcome outcome, const UpdateItem &item);

    QUrl m_feedURL;
    QString m_currentVersion;
    QPointer<QNetworkAccessManager> m_network;
    UpdaterDelegate *m_delegate = nullptr;
    Presenter m_presenter;
    bool m_started = false;
    bool m_automaticChecks = false;
    QTimer m_dailyTimer;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_body;
    bool m_bodyTooLarge = false;
    // Whether the check under way (or the next one) was asked for by the user.
    bool m_userInitiated = false;
    QPointer<QMessageBox> m_dialog;
};
