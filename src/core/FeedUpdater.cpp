/*
 * Fetches the update feed and turns the reply into one of three outcomes. User requests and the
 * timer both lead to startCheck(), which runs one fetch at a time; the reply then passes through
 * finishCheck(), and unless the fetch failed through parseFeed() and report(), to the delegate
 * and, where fitting, the presenter. m_userInitiated carries the origin of a request across the
 * asynchronous fetch and is cleared when the outcome is delivered. Automatic checks need both
 * startUpdater() and the automatic setting, in either order, while checkForUpdates() works without
 * them.
 */
#include "FeedUpdater.h"

#include "BundleInfo.h"
#include "Localization.h"
#include "Logging.h"
#include "NetworkAccess.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QRegularExpression>

#include <utility>

namespace {

const QLoggingCategory &updaterLog()
{
    return velmoraLog("Updater");
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The scheme alone is not enough: an address that names no host, such as "https:/page", is
    // refused too.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

// A text from outside, shortened for a log line.
QString quoted(const QString &text)
{
    constexpr int maximum = 80;
    return QLatin1Char('"')
        + (text.size() > maximum ? text.left(maximum) + QStringLiteral("…") : text)
        + QLatin1Char('"');
}

} // namespace

bool isValidVersion(const QString &version)
{
    // Digits are needed on both sides of a dot, so "1.", ".5", "v1.2" and "1.2-beta" fail.
    // compareVersions() relies on this, as it looks only at digits and lengths.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return pattern.match(version).hasMatch();
}

int compareVersions(const QString &left, const QString &right)
{
    const QStringList a = left.split(QLatin1Char('.'));
    const QStringList b = right.split(QLatin1Char('.'));
    // A missing component and one made of zeros both end up empty, so "1.2" and "1.2.0" tie on the
    // third pair. For "1.10" against "1.9" the second pair has lengths 2 and 1, which makes the
    // left one larger.
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
        // Compared as numbers of any length: without leading zeros, the
        // longer is the larger, and equal lengths compare digit by digit.
        QString x = i < a.size() ? a[i] : QString();
        QString y = i < b.size() ? b[i] : QString();
        while (x.startsWith(QLatin1Char('0')))
            x.remove(0, 1);
        while (y.startsWith(QLatin1Char('0')))
            y.remove(0, 1);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

FeedUpdater::FeedUpdater(
    QUrl feedURL, QString currentVersion, QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_feedURL(std::move(feedURL))
    , m_currentVersion(std::move(currentVersion))
    , m_network(network)
    , m_dailyTimer(this)
{
    m_presenter = [this](Outcome outcome, const UpdateItem &item) { showDialog(outcome, item); };
    m_dailyTimer.setInterval(checkIntervalMs);
    connect(&m_dailyTimer, &QTimer::timeout, this, &FeedUpdater::scheduledCheck);
}

FeedUpdater::~FeedUpdater()
{
    // Disconnecting comes first because abort() emits finished, which would otherwise run
    // finishCheck() and call the delegate and presenter during destruction.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
    // The dialog has no parent, so it would outlive the updater if left open.
    if (m_dialog)
        m_dialog->deleteLater();
}

std::unique_ptr<FeedUpdater> FeedUpdater::makeForThisBuild()
{
    // Missing entries become empty strings. An empty feed address makes checks report UpToDate
    // without any network access; an empty version makes parseFeed() reject the feed as not
    // comparable.
    const QString feed
        = BundleInfo::infoValue(QStringLiteral("VelmoraUpdateFeedURL")).value_or(QString());
    const QString version
        = BundleInfo::infoValue(QStringLiteral("CFBundleShortVersionString")).value_or(QString());
    return std::make_unique<FeedUpdater>(QUrl(feed.trimmed()), version);
}

void FeedUpdater::setPresenter(Presenter presenter)
{
    m_presenter = std::move(presenter);
}

void FeedUpdater::setDelegate(UpdaterDelegate *delegate)
{
    m_delegate = delegate;
}

void FeedUpdater::startUpdater()
{
    if (m_started)
        return;
    m_started = true;
    // An empty address stays silent; only a non-empty one that cannot be used is worth a warning.
    if (!m_feedURL.isEmpty() && !isWebAddress(m_feedURL))
        qCWarning(updaterLog) << "The update feed address is not an http or https address; "
                                 "no update will be found:"
                              << m_feedURL.toString();
    // Applies a choice made before the start, which the setter could only record while m_started
    // was false. The timer is not running yet, so this call starts it and queues the first check.
    if (m_automaticChecks)
        setAutomaticallyChecksForUpdates(true);
}

void FeedUpdater::setAutomaticallyChecksForUpdates(bool enabled)
{
    const bool wasRunning = m_dailyTimer.isActive();
    m_automaticChecks = enabled;
    if (!m_started)
        return;
    if (!enabled) {
        m_dailyTimer.stop();
        return;
    }
    // Enabling twice must neither restart the 24-hour interval nor queue another immediate check.
    if (wasRunning)
        return;
    m_dailyTimer.start();
    // The check at start, once the caller is done setting up.
    QTimer::singleShot(0, this, &FeedUpdater::scheduledCheck);
}

void FeedUpdater::checkForUpdates()
{
    // A check already under way answers this request too.
    m_userInitiated = true;
    // The flag has to be set before this call: with an unusable feed address startCheck() reports
    // before it returns.
    startCheck();
}

bool FeedUpdater::isChecking() const
{
    return m_reply != nullptr;
}

void FeedUpdater::scheduledCheck()
{
    // Stopping the timer does not cancel the single shot queued when checks were enabled, so it
    // may arrive after they were turned off again.
    if (!m_automaticChecks)
        return;
    startCheck();
}

void FeedUpdater::startCheck()
{
    if (m_reply)
        return;
    // Ends like a completed check, with a report and checkFinished, so callers need no special
    // case. Both happen before this method returns, so a listener must already be connected.
    if (!isWebAddress(m_feedURL)) {
        report(Outcome::UpToDate);
        Q_EMIT checkFinished();
        return;
    }
    // m_network is a guarded pointer: if the given manager has been destroyed, the shared one
    // takes over.
    QNetworkAccessManager &network = m_network ? *m_network : sharedNetworkAccessManager();
    QNetworkRequest request(m_feedURL);
    request.setTransferTimeout(transferTimeoutMs);
    // Bypasses the cache, since a stored copy of the feed could hide a new release.
    request.setAttribute(
        QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setRawHeader("Accept", "application/json");
    request.setHeader(QNetworkRequest::UserAgentHeader,
        QStringLiteral("Velmora/%1")
            .arg(m_currentVersion.isEmpty() ? QStringLiteral("0") : m_currentVersion));
    m_body.clear();
    m_bodyTooLarge = false;
    m_reply = network.get(request);
    // Reads as data arrives, to bound the memory used. The limit is 65,536 bytes and each read
    // asks for at most one byte beyond what is left, so reaching 65,537 proves the feed too long
    // without holding the rest.
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (!m_reply || m_bodyTooLarge)
            return;
        m_body += m_reply->read(maximumFeedSize + 1 - m_body.size());
        if (m_body.size() > maximumFeedSize) {
            // Set before abort(), which emits finished and so runs finishCheck() from within this
            // call. The flag makes that run treat the feed as malformed and not as a network
            // failure.
            m_bodyTooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &FeedUpdater::finishCheck);
}

void FeedUpdater::finishCheck()
{
    QNetworkReply *reply = m_reply;
    // Cleared before the callbacks below, so isChecking() is already false when they run.
    m_reply = nullptr;
    if (!reply)
        return;
    // This slot runs inside the reply's own signal, so the deletion must wait for the event loop.
    reply->deleteLater();

    // An oversized feed was aborted and therefore carries an error too; the flag is tested first
    // to keep the two cases apart.
    if (!m_bodyTooLarge && reply->error() != QNetworkReply::NoError) {
        const QString error = reply->errorString();
        qCWarning(updaterLog).noquote() << "Update check failed:" << error;
        // Read and cleared in one step, so the next scheduled check is not mistaken for one the
        // user asked for.
        const bool userInitiated = std::exchange(m_userInitiated, false);
        if (m_delegate)
            m_delegate->updaterDidAbortWithError(error);
        // A failed scheduled check reaches only the log and the delegate.
        if (userInitiated && m_presenter)
            m_presenter(Outcome::CheckFailed, {});
    } else {
        if (!m_bodyTooLarge) {
            // Picks up bytes that no readyRead has delivered, under the same limit.
            m_body += reply->read(maximumFeedSize + 1 - m_body.size());
            m_bodyTooLarge = m_body.size() > maximumFeedSize;
        }
        QString error;
        std::optional<UpdateItem> update;
        if (m_bodyTooLarge)
            error = QStringLiteral("larger than %1 bytes").arg(maximumFeedSize);
        else
            update = parseFeed(m_body, &error);
        // parseFeed() also returns nothing for a valid feed that is not newer; only the error text
        // tells a malformed one apart.
        if (!error.isEmpty())
            qCWarning(updaterLog).noquote() << "Malformed update feed at" << m_feedURL.toString()
                                            << "(" + error + "); no update found.";
        if (update)
            report(Outcome::UpdateFound, *update);
        else
            report(Outcome::UpToDate);
    }
    m_body.clear();
    Q_EMIT checkFinished();
}

std::optional<UpdateItem> FeedUpdater::parseFeed(const QByteArray &body, QString *error) const
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON: ") + parseError.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject feed = document.object();
    const QJsonValue versionValue = feed.value(QLatin1String("version"));
    // toString() gives an empty text for other JSON types, so an unquoted 1.4 is rejected by the
    // test below.
    const QString version = versionValue.toString().trimmed();
    if (!versionValue.isString() || !isValidVersion(version)) {
        *error = QStringLiteral("no valid \"version\"");
        if (versionValue.isString())
            *error += QStringLiteral(": ") + quoted(versionValue.toString());
        return std::nullopt;
    }
    const QJsonValue addressValue = feed.value(QLatin1String("downloadURL"));
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    const QUrl address(addressValue.toString().trimmed(), QUrl::StrictMode);
    if (!addressValue.isString() || !isWebAddress(address)) {
        *error = QStringLiteral("no http or https \"downloadURL\"");
        if (addressValue.isString())
            *error += QStringLiteral(": ") + quoted(addressValue.toString());
        return std::nullopt;
    }
    if (!isValidVersion(m_currentVersion)) {
        *error = QStringLiteral("the running version %1 cannot be compared")
                     .arg(quoted(m_currentVersion));
        return std::nullopt;
    }
    // Equal versions are no update and no error: a feed with "1.4.0" and a running "1.4" compare
    // as 0.
    if (compareVersions(version, m_currentVersion) <= 0)
        return std::nullopt;
    return UpdateItem { version, address };
}

void FeedUpdater::report(Outcome outcome, const UpdateItem &item)
{
    const bool userInitiated = std::exchange(m_userInitiated, false);
    if (outcome == Outcome::UpdateFound) {
        if (m_delegate)
            m_delegate->updaterDidFindValidUpdate(item);
        // A scheduled find is shown here only when the application does not
        // show it itself.
        const bool immediateFocus = QGuiApplication::applicationState() == Qt::ApplicationActive;
        // False without a delegate, without support for gentle reminders, or when the delegate
        // leaves this find to the updater. In those cases the presenter shows a scheduled find.
        const bool applicationShowsIt = m_delegate
            && m_delegate->supportsGentleScheduledUpdateReminders()
            && !m_delegate->standardUserDriverShouldHandleShowingScheduledUpdate(
                item, immediateFocus);
        if (m_presenter && (userInitiated || !applicationShowsIt))
            m_presenter(outcome, item);
        return;
    }
    if (m_delegate)
        m_delegate->updaterDidNotFindUpdate();
    if (userInitiated && m_presenter)
        m_presenter(outcome, item);
}

bool FeedUpdater::openDownloadPage(const QUrl &url)
{
    // Checked here as well as in parseFeed(), because this public static method can be called with
    // an address from elsewhere.
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

void FeedUpdater::showDialog(Outcome outcome, const UpdateItem &item)
{
    // One dialog at a time: a newer answer replaces the one still open.
    if (m_dialog)
        m_dialog->close();

    auto *dialog = new QMessageBox();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("velmora.update.dialog"));
    dialog->setWindowTitle(localizedText(QStringLiteral("update_dialog_title")));
    // The message contains the version texts, which must appear as written and not be interpreted
    // as markup.
    dialog->setTextFormat(Qt::PlainText);
    switch (outcome) {
    case Outcome::UpdateFound: {
        dialog->setIcon(QMessageBox::Information);
        dialog->setText(localizedFormat(QStringLiteral("update_dialog_found_message"),
            item.displayVersionString, m_currentVersion));
        QPushButton *download = dialog->addButton(
            localizedText(QStringLiteral("about_download_update")), QMessageBox::AcceptRole);
        download->setObjectName(QStringLiteral("velmora.update.download"));
        dialog->addButton(
            localizedText(QStringLiteral("update_dialog_later")), QMessageBox::RejectRole);
        dialog->setDefaultButton(download);
        const QUrl page = item.downloadURL;
        // Captures a copy of the address, so the button depends neither on the caller's item nor
        // on the updater's fields.
        connect(download, &QAbstractButton::clicked, dialog, [page] { openDownloadPage(page); });
        break;
    }
    case Outcome::UpToDate:
        dialog->setIcon(QMessageBox::Information);
        dialog->setText(localizedText(QStringLiteral("about_up_to_date")));
        if (!m_currentVersion.isEmpty())
            dialog->setInformativeText(
                localizedFormat(QStringLiteral("about_version"), m_currentVersion));
        dialog->addButton(
            localizedText(QStringLiteral("update_dialog_ok")), QMessageBox::AcceptRole);
        break;
    case Outcome::CheckFailed:
        dialog->setIcon(QMessageBox::Warning);
        dialog->setText(localizedText(QStringLiteral("update_dialog_failed_message")));
        dialog->addButton(
            localizedText(QStringLiteral("update_dialog_ok")), QMessageBox::AcceptRole);
        break;
    }
    connect(dialog, &QDialog::finished, dialog, &QObject::deleteLater);
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // The guarded pointer becomes null once the closed dialog is deleted, so the next call and the
    // destructor do not touch a dead object.
    m_dialog = dialog;
}
