#pragma once

#include "Workspace.h"

#include <QObject>
#include <QString>

// The freedesktop workspace: addresses go to QDesktopServices (xdg-open and
// the desktop's default applications); a file is revealed through the file
// manager's org.freedesktop.FileManager1.ShowItems call on the session bus.
// When no file manager answers that call (none installed, no session bus,
// an error, no answer within the time-out), the folder that holds the file
// is opened instead, so the user still gets to see it.
class SystemWorkspace : public QObject, public Workspace
{
    Q_OBJECT

public:
    // `fileManagerService` names the bus service asked to show files (tests
    // point it at a service of their own).
    explicit SystemWorkspace(QString fileManagerService = defaultFileManagerService(),
        QObject *parent = nullptr);
    ~SystemWorkspace() override;

    // "org.freedesktop.FileManager1".
    [[nodiscard]] static QString defaultFileManagerService();
    // How long the file manager may take to answer before the folder is
    // opened instead (ms). Starting a file manager on demand takes a moment.
    static constexpr int showItemsTimeoutMs = 8000;

    bool openURL(const QUrl &url) override;
    void activateFileViewerSelecting(const QString &path) override;

    // The folder opened when the file manager does not answer: the folder
    // that holds `path` (a trailing slash of a folder's path ignored).
    [[nodiscard]] static QString containingFolder(const QString &path);

Q_SIGNALS:
    // The file manager was asked (and answered) or, failing that, the
    // containing folder was opened; `usedFallback` says which. For tests and
    // diagnostics.
    void revealFinished(const QString &path, bool usedFallback);

private:
    void openContainingFolder(const QString &path);

    QString m_fileManagerService;
};
