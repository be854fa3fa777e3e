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
    void activateFileViewerSelecting(
        const QString &path, QObject *context, RevealCompletion completion) override
    {
        m_revealedPaths.append(path);
        if (!completion)
            return;
        QTimer::singleShot(0,
            [shows = m_shows, hasContext = context != nullptr, guard = QPointer<QObject>(context),
                completion = std::move(completion)] {
                if (!hasContext || guard)
                    completion(shows);
            });
    }

    // What openURL answers (the desktop accepting the address or not).
    void setOpens(bool opens) { m_opens = opens; }
    // What a reveal answers (a file manager or the folder shown or not).
    void setShows(bool shows) { m_shows = shows; }

    [[nodiscard]] const QList<QUrl> &openedURLs() const { return m_openedURLs; }
    [[nodiscard]] const QStringList &revealedPaths() const { return m_revealedPaths; }

private:
    QList<QUrl> m_openedURLs;
    QStringList m_revealedPaths;
    bool m_opens = true;
    bool m_shows = true;
};
