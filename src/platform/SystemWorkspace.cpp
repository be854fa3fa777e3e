#include "SystemWorkspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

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

QString SystemWorkspace::containingFolder(const QString &path)
{
    const QString cleaned = QDir::cleanPath(path);
    return QFileInfo(cleaned).absolutePath();
}

void SystemWorkspace::activateFileViewerSelecting(const QString &path)
{
    if (path.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_fileManagerService,
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    // The startup id lets the file manager take the focus it was asked for;
    // we have none to pass on.
    call << QStringList { QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) } << QString();
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showItemsTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        if (finished->isError()) {
            openContainingFolder(path);
            return;
        }
        Q_EMIT revealFinished(path, false);
    });
}

void SystemWorkspace::openContainingFolder(const QString &path)
{
    const QString folder = containingFolder(path);
    if (QFileInfo(folder).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    Q_EMIT revealFinished(path, true);
}
