#pragma once

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

// How a second launch of the program reaches the running one: a local socket
// beside the single-instance lock, in the private folder that holds it
// (0700, so only this user can connect). The running instance listens; a
// second launch sends one request and ends. A path too long for a socket
// address (a deep home folder) is reached through the open folder instead
// ("/proc/self/fd/<n>/<name>"), which always fits.
class InstanceChannel : public QObject
{
    Q_OBJECT

public:
    enum class Request {
        ShowPanel, // a plain second launch
        TogglePanel, // `velmora --toggle-panel`, for desktop-bound shortcuts
    };

    // `socketPath`: a file path in a private folder; empty when there is
    // none, and then the channel neither listens nor sends.
    explicit InstanceChannel(QString socketPath, QObject *parent = nullptr);
    ~InstanceChannel() override;

    // The running instance: answers requests with `handler` on the main
    // thread. A socket left by a process that is gone is replaced.
    bool listen(std::function<void(Request)> handler);
    enum class SendResult {
        Answered, // the running instance took the request
        NotListening, // nobody listens (yet): nothing was sent
        NoAnswer, // sent, but not answered in time; never to be sent again
    };
    // A second launch: one attempt to deliver `request` by `deadline`. A
    // running instance that is still starting takes requests only once its
    // start is over: while `starting` answers true, the deadline is moved on
    // (to as far off as it was at the call), so it counts from the end of
    // that start.
    [[nodiscard]] SendResult trySend(
        Request request, QDeadlineTimer deadline, const std::function<bool()> &starting = {}) const;
    // A second launch: delivers `request` to the running instance, waiting
    // for it to listen (it may be starting). False when none answers within
    // `timeoutMs`.
    [[nodiscard]] bool send(Request request, int timeoutMs = 2000) const;

    [[nodiscard]] QString socketPath() const { return m_socketPath; }

private:
    void readRequest(class QLocalSocket *socket);

    QString m_socketPath;
    // What is bound and connected to: the socket's path, or one through
    // m_folderFd when the path does not fit in a socket address.
    QString m_address;
    int m_folderFd = -1;
    QLocalServer m_server;
    std::function<void(Request)> m_handler;
};
