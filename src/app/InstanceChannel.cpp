#include "InstanceChannel.h"

#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <optional>

namespace {

// One short line per request; anything else is ignored.
QByteArray requestLine(InstanceChannel::Request request)
{
    return request == InstanceChannel::Request::TogglePanel ? QByteArrayLiteral("toggle-panel\n")
                                                            : QByteArrayLiteral("show-panel\n");
}

} // namespace

InstanceChannel::InstanceChannel(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
}

bool InstanceChannel::listen(std::function<void(Request)> handler)
{
    m_handler = std::move(handler);
    // No private folder for the socket: the lock's owner has said why.
    if (m_socketPath.isEmpty())
        return false;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the single-instance lock, so a socket file that is
    // still there belongs to a process that has ended.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server.listen(m_socketPath)) {
        qWarning().noquote() << "Cannot listen for other launches at" << m_socketPath << ":" << m_server.errorString();
        return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            if (socket->canReadLine())
                readRequest(socket);
        }
    });
    return true;
}

void InstanceChannel::readRequest(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(64).trimmed();
        std::optional<Request> request;
        if (line == "show-panel")
            request = Request::ShowPanel;
        else if (line == "toggle-panel")
            request = Request::TogglePanel;
        if (request) {
            socket->write("ok\n");
            socket->flush();
            if (m_handler)
                m_handler(*request);
        }
    }
    // A client that sends more than a request line is not ours.
    if (socket->bytesAvailable() > 64)
        socket->abort();
}

InstanceChannel::SendResult InstanceChannel::trySend(Request request, QDeadlineTimer deadline) const
{
    if (m_socketPath.isEmpty())
        return SendResult::NotListening;
    const auto remaining = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining()))
        return SendResult::NotListening;
    // From here on the request may be taken even when its answer is late:
    // it is never sent twice.
    socket.write(requestLine(request));
    if (!socket.waitForBytesWritten(remaining()))
        return SendResult::NoAnswer;
    // The answer says the request was taken, not just sent.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(remaining()))
            return SendResult::NoAnswer;
    }
    return socket.readLine().trimmed() == "ok" ? SendResult::Answered : SendResult::NoAnswer;
}

bool InstanceChannel::send(Request request, int timeoutMs) const
{
    if (m_socketPath.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const SendResult result = trySend(request, deadline);
        if (result != SendResult::NotListening)
            return result == SendResult::Answered;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime())));
    }
}
