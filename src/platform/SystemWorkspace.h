#pragma once

#include "Workspace.h"

#include <QObject>
#include <QString>

// The freedesktop workspace: addresses go to QDesktopServices (xdg-open and
// the desktop's default applications); files are revealed through the file
// manager's org.freedesktop.FileManager1.ShowItems call on the session bus.
// When no file manager answers that call (none installed, no session bus,
// an error, no answer within the time-out), the folder that holds the files
// is opened with xdg-open instead, so the user still gets to see them; only
// when that fails too (no xdg-open, no application for folders, the folder
// gone) is the reveal reported as failed.
class SystemWorkspace : public QObject, public Workspace
{
    Q_OBJECT

public:
    // `fileManagerService` names the bus service asked to show files (tests
    // point it at a service of their own).
    explicit SystemWorkspace(
        QString fileManagerService = defaultFileManagerService(), QObject *parent = nullptr);
    ~SystemWorkspace() override;

    // "org.freedesktop.FileManager1".
    [[nodiscard]] static QString defaultFileManagerService();
    // How long the file manager may take to answer before the folder is
    // opened instead (ms). Starting a file manager on demand takes a moment.
    static constexpr int showItemsTimeoutMs = 8000;
    // xdg-open ends as soon as it has handed the folder over on most
    // desktops, but without a known desktop it runs the folder's application
    // itself and lasts as long as that window. Still running after this long
    // (ms) means the folder is being shown.
    static constexpr int folderOpenerRunningMeansShownMs = 3000;

    bool openURL(const QUrl &url) override;
    void activateFileViewerSelecting(const QStringList &paths, QObject *context = nullptr,
        RevealCompletion completion = {}) override;

    // The folder opened when the file manager does not answer: the deepest
    // folder that holds every one of the absolute `paths` (a trailing slash
    // of a folder's path ignored); empty for an empty list.
    [[nodiscard]] static QString containingFolder(const QStringList &paths);

Q_SIGNALS:
    // The reveal of `paths` is decided: the file manager answered
    // (`usedFallback` false) or the containing folder was handed to xdg-open
    // (`usedFallback` true); `shown` is false when neither worked. For tests
    // and diagnostics.
    void revealFinished(const QStringList &paths, bool usedFallback, bool shown);

private:
    void openContainingFolder(const QStringList &paths, const RevealCompletion &finish);

    QString m_fileManagerService;
};
