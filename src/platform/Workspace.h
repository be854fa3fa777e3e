#pragma once

#include <QString>
#include <QUrl>

// The desktop services the history windows ask for: opening an address in
// the user's default application (a web page in the default browser) and
// showing a file selected in the file manager. The system one speaks to the
// freedesktop services; tests use FakeWorkspace.
//
// Main thread only.
class Workspace
{
public:
    virtual ~Workspace();

    // The application's workspace (a SystemWorkspace), created on first use
    // and kept for the whole run.
    static Workspace &shared();

    // Hands the address to the desktop's default handler of its scheme.
    // Returns whether the desktop accepted it. Callers decide which schemes
    // they open; this layer opens what it is given.
    virtual bool openURL(const QUrl &url) = 0;

    // Shows the file or folder at the absolute `path` selected in a file
    // manager window and brings that window forward. Never blocks: the
    // answer of the file manager is awaited in the background.
    virtual void activateFileViewerSelecting(const QString &path) = 0;
};
