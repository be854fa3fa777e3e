#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

// The desktop services the history windows ask for: opening an address in
// the user's default application (a web page in the default browser) and
// showing a file selected in the file manager. The system one speaks to the
// freedesktop services; tests use FakeWorkspace.
//
// Main thread only.
class Workspace
{
public:
    // Whether the file manager (or, failing that, a window of the folder)
    // was brought up for a file.
    using RevealCompletion = std::function<void(bool shown)>;

    virtual ~Workspace();

    // The application's workspace (a SystemWorkspace), created on first use
    // and kept for the whole run.
    static Workspace &shared();

    // Hands the address to the desktop's default handler of its scheme.
    // Returns whether the desktop accepted it. Callers decide which schemes
    // they open; this layer opens what it is given.
    virtual bool openURL(const QUrl &url) = 0;

    // Shows the files or folders at the absolute `paths` selected in a file
    // manager and brings it forward; an empty list shows nothing and is
    // answered as not shown. Never blocks: the desktop's answer is awaited
    // in the background, and `completion` is called with it on the main
    // thread once it is known, never from inside this call. A completion
    // whose `context` has gone by then is dropped.
    virtual void activateFileViewerSelecting(
        const QStringList &paths, QObject *context = nullptr, RevealCompletion completion = {})
        = 0;
};
