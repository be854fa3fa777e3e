#include "InstanceChannel.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
    , m_address(m_socketPath)
{
    // sun_path holds 108 bytes with the closing zero; a longer path cannot
    // be bound or connected to, and QLocalServer binds a name 8 bytes longer
    // first ("<path>XXXXXX/s", renamed once its mode is set). The folder,
    // held open, is reached through its descriptor then, so the address
    // stays short whatever its path.
    static constexpr qsizetype kListenerTemporarySuffix = 8;
    if (QFile::encodeName(m_socketPath).size() + kListenerTemporarySuffix
        < qsizetype(sizeof(sockaddr_un::sun_path)))
        return;
    const QFileInfo socket(m_socketPath);
    m_folderFd = ::open(QFile::encodeName(socket.absolutePath()).constData(),
        O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    m_address = m_folderFd < 0
        ? QString()
        : QStringLiteral("/proc/self/fd/%1/%2").arg(m_folderFd).arg(socket.fileName());
    if (m_folderFd < 0)
        qWarning().noquote() << "Cannot open the folder of" << m_socketPath << ":"
                             << QString::fromLocal8Bit(std::strerror(errno));
}

InstanceChannel::~InstanceChannel()
{
    m_server.close();
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

bool InstanceChannel::listen(std::function<void(Request)> handler)
{
    m_handler = std::move(handler);
    // No private folder for the socket: the lock's owner has said why.
    if (m_address.isEmpty())
        return false;
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // The caller holds the single-instance lock, so a socket file that is
    // still there belongs to a process that has ended.
    QLocalServer::removeServer(m_address);
    if (!m_server.listen(m_address)) {
        qWarning().noquote() << "Cannot listen for other launches at" << m_socketPath << ":"
                             << m_server.errorString();
        return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(
                socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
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

// Written over a plain socket: a launch that only hands its request over
// makes no application object (see main.cpp), and QLocalSocket wants one.
InstanceChannel::SendResult InstanceChannel::trySend(
    Request request, QDeadlineTimer deadline, const std::function<bool()> &starting) const
{
    if (m_address.isEmpty())
        return SendResult::NotListening;
    const QByteArray path = QFile::encodeName(m_address);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof(address.sun_path)))
        return SendResult::NotListening;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return SendResult::NotListening;
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });
    // Waits until the socket can be read (or written) or the deadline
    // passes, looking every little while whether the instance still starts.
    const qint64 patience = std::max<qint64>(0, deadline.remainingTime());
    static constexpr qint64 kLookEveryMs = 100;
    const auto waitFor = [fd, &deadline, &starting, patience](short events) {
        for (;;) {
            qint64 wait = std::max<qint64>(0, deadline.remainingTime());
            if (starting)
                wait = std::min(wait, kLookEveryMs);
            pollfd entry { fd, events, 0 };
            const int ready = ::poll(&entry, 1, int(wait));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready != 0)
                return ready > 0 && (entry.revents & events);
            if (starting && starting())
                deadline = QDeadlineTimer(patience);
            else if (deadline.hasExpired())
                return false;
        }
    };
    // A listener that has not started, or whose queue is full, is not
    // listening yet: the caller tries again.
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0)
        return SendResult::NotListening;
    // From here on the request may be taken even when its answer is late:
    // it is never sent twice.
    const QByteArray line = requestLine(request);
    qsizetype sent = 0;
    while (sent < line.size()) {
        const ssize_t written
            = ::send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
        if (written > 0) {
            sent += written;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            if (!waitFor(POLLOUT))
                return SendResult::NoAnswer;
        } else {
            return SendResult::NoAnswer;
        }
    }
    // The answer says the request was taken, not just sent.
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (answer.size() > 64 || !waitFor(POLLIN))
            return SendResult::NoAnswer;
        char buffer[64];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return SendResult::NoAnswer;
        answer.append(buffer, got);
    }
    return answer.left(answer.indexOf('\n')).trimmed() == "ok" ? SendResult::Answered
                                                               : SendResult::NoAnswer;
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
