#include "SystemWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

SystemWorkspace::SystemWorkspace(QString fileManagerService, QObject *parent)
    : QObject(parent)
    , m_fileManagerService(std::move(fileManagerService))
{
}

SystemWorkspace::~SystemWorkspace() = default;

QString SystemWorkspace::defaultFileManagerService()
{
    return QStringLiteral("org.freedesktop.FileManager1");
}

bool SystemWorkspace::openURL(const QUrl &url)
{
    if (!url.isValid())
        return false;
    return QDesktopServices::openUrl(url);
}

QString SystemWorkspace::containingFolder(const QStringList &paths)
{
    QStringList common;
    bool first = true;
    for (const QString &path : paths) {
        const QStringList folder
            = QFileInfo(QDir::cleanPath(path)).absolutePath().split(QLatin1Char('/'));
        if (first) {
            common = folder;
            first = false;
            continue;
        }
        qsizetype shared = 0;
        while (shared < common.size() && shared < folder.size()
            && common.at(shared) == folder.at(shared))
            ++shared;
        common.resize(shared);
    }
    if (first)
        return {};
    const QString joined = common.join(QLatin1Char('/'));
    return joined.isEmpty() ? QStringLiteral("/") : joined;
}

void SystemWorkspace::activateFileViewerSelecting(
    const QStringList &paths, QObject *context, RevealCompletion completion)
{
    // Every path below ends here exactly once, on a later turn of the event
    // loop than the call.
    const bool hasContext = context != nullptr;
    const QPointer<QObject> guard(context);
    auto finish = [this, paths, hasContext, guard, completion = std::move(completion)](
                      bool usedFallback, bool shown) {
        Q_EMIT revealFinished(paths, usedFallback, shown);
        if (completion && (!hasContext || guard))
            completion(shown);
    };

    if (paths.isEmpty() || paths.contains(QString())) {
        qWarning() << "Cannot show files: none were named";
        QTimer::singleShot(0, this, [finish] { finish(false, false); });
        return;
    }
    const RevealCompletion fallback = [finish](bool shown) { finish(true, shown); };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QTimer::singleShot(
            0, this, [this, paths, fallback] { openContainingFolder(paths, fallback); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_fileManagerService,
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    QStringList uris;
    uris.reserve(paths.size());
    for (const QString &path : paths)
        uris.append(QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()));
    // The startup id lets the file manager take the focus it was asked for;
    // we have none to pass on.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, paths, finish, fallback](QDBusPendingCallWatcher *finished) {
            finished->deleteLater();
            if (finished->isError()) {
                openContainingFolder(paths, fallback);
                return;
            }
            finish(false, true);
        });
}

void SystemWorkspace::openContainingFolder(const QStringList &paths, const RevealCompletion &finish)
{
    const QString folder = containingFolder(paths);
    const QString shown = paths.join(QStringLiteral(", "));
    if (!QFileInfo(folder).isDir()) {
        qWarning().noquote() << "Cannot show" << shown << ": their folder is gone";
        finish(false);
        return;
    }
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        qWarning().noquote() << "Cannot show" << shown
                             << ": no file manager answers and xdg-open is not installed";
        finish(false);
        return;
    }

    // Owned by this workspace: it outlives the request, and an opener that
    // runs the folder's window itself keeps running as long as that window.
    auto *process = new QProcess(this);
    process->setProgram(opener);
    // The folder is absolute, so it can never be read as an option.
    process->setArguments({ folder });
    process->setStandardInputFile(QProcess::nullDevice());
    // Nobody reads the opener's output: a full pipe would stall the window
    // it opens. Its complaints still reach our standard error.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);

    auto decided = std::make_shared<bool>(false);
    auto decide = [decided, finish, folder](bool shown) {
        if (*decided)
            return;
        *decided = true;
        if (!shown)
            qWarning().noquote() << "Cannot show" << folder << ": xdg-open could not open it";
        finish(shown);
    };
    connect(process, &QProcess::finished, this,
        [process, decide](int exitCode, QProcess::ExitStatus status) {
            decide(status == QProcess::NormalExit && exitCode == 0);
            process->deleteLater();
        });
    connect(
        process, &QProcess::errorOccurred, this, [process, decide](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return; // a crash or a lost pipe ends in finished() as well
            decide(false);
            process->deleteLater();
        });
    QTimer::singleShot(folderOpenerRunningMeansShownMs, process, [decide] { decide(true); });
    process->start();
}
