#pragma once

#include "Workspace.h"

#include <QList>
#include <QString>
#include <QStringList>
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
    void activateFileViewerSelecting(const QString &path) override { m_revealedPaths.append(path); }

    // What openURL answers (the desktop accepting the address or not).
    void setOpens(bool opens) { m_opens = opens; }

    [[nodiscard]] const QList<QUrl> &openedURLs() const { return m_openedURLs; }
    [[nodiscard]] const QStringList &revealedPaths() const { return m_revealedPaths; }

private:
    QList<QUrl> m_openedURLs;
    QStringList m_revealedPaths;
    bool m_opens = true;
};
