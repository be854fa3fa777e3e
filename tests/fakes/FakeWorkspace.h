#pragma once

#include "Workspace.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

// A workspace that records what it was asked to open and reveal.
class FakeWorkspace : public Workspace
{
public:
    bool openURL(const QUrl &url) override
    {
        m_openedURLs.append(url);
        return m_opens;
    }
    // Answers as the desktop would, on a later turn of the event loop.
    // An empty list is never shown, as on the desktop.
    void activateFileViewerSelecting(
        const QStringList &paths, QObject *context, RevealCompletion completion) override
    {
        m_revealedPaths.append(paths);
        if (!completion)
            return;
        QTimer::singleShot(0,
            [shows = m_shows && !paths.isEmpty(), hasContext = context != nullptr,
                guard = QPointer<QObject>(context), completion = std::move(completion)] {
                if (!hasContext || guard)
                    completion(shows);
            });
    }

    // What openURL answers (the desktop accepting the address or not).
    void setOpens(bool opens) { m_opens = opens; }
    // What a reveal answers (a file manager or the folder shown or not).
    void setShows(bool shows) { m_shows = shows; }

    [[nodiscard]] const QList<QUrl> &openedURLs() const { return m_openedURLs; }
    // The paths of each reveal asked for, in order.
    [[nodiscard]] const QList<QStringList> &revealedPaths() const { return m_revealedPaths; }

private:
    QList<QUrl> m_openedURLs;
    QList<QStringList> m_revealedPaths;
    bool m_opens = true;
    bool m_shows = true;
};
