#include "LoopbackTlsServer.h"

#include <QHttpServer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

namespace {

// A certificate for 127.0.0.1 made for these tests only (valid 2000-2100).
constexpr char kCertificate[] = R"(-----BEGIN CERTIFICATE-----
MIIBWzCCAQKgAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAkxMjcuMC4w
LjEwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CTEyNy4wLjAuMTBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABN+YYYWVYPCFbV91
T1w56Hj2cgEj3ai9xg3sokX8cQbVTtgn4xoExiyZNwY15B0WNd/Lq+De8Bxn7Rq5
KlLCgDqjQzBBMA8GA1UdEwEB/wQFMAMBAf8wDwYDVR0RBAgwBocEfwAAATAdBgNV
HQ4EFgQUKzs3njQbENCNcfOr8Y+hnGhki4IwCgYIKoZIzj0EAwIDRwAwRAIgRmiF
Y8B/H44VTX96zRpZlmzAUxukcP5xsoSIh+8rnEICIGwG08mrgd+VvdyNduL0pawD
A72Axr3tAn8XyVqH/6CZ
-----END CERTIFICATE-----
)";
constexpr char kPrivateKey[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg54KSkIzDx2RicxaW
QHSBViwYU+o4MGkpH+zsU34ITYihRANCAATfmGGFlWDwhW1fdU9cOeh49nIBI92o
vcYN7KJF/HEG1U7YJ+MaBMYsmTcGNeQdFjXfy6vg3vAcZ+0auSpSwoA6
-----END PRIVATE KEY-----
)";

QByteArray okHead(const QByteArray &contentType, qint64 length)
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\n";
    if (length >= 0)
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    else
        head += "Connection: close\r\n";
    return head + "\r\n";
}

} // namespace

QSslConfiguration loopbackServerTls()
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(QByteArray(kCertificate)));
    tls.setPrivateKey(QSslKey(QByteArray(kPrivateKey), QSsl::Ec));
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

void trustLoopbackCertificate()
{
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    trusting.addCaCertificate(QSslCertificate(QByteArray(kCertificate)));
    QSslConfiguration::setDefaultConfiguration(trusting);
}

quint16 listenWithLoopbackTls(QHttpServer &server)
{
    server.sslSetup(loopbackServerTls());
    return server.listen(QHostAddress::LocalHost);
}

RawTlsServer::RawTlsServer(Mode mode)
    : m_mode(mode)
{
    m_server.setSslConfiguration(loopbackServerTls());
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            connect(socket, &QIODevice::readyRead, this, [this, socket] { onRequest(socket); });
            connect(socket, &QAbstractSocket::disconnected, this, [this] { ++m_disconnects; });
        }
    });
    m_server.listen(QHostAddress::LocalHost);
}

QString RawTlsServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void RawTlsServer::release(const QByteArray &body, const QByteArray &contentType)
{
    for (QTcpSocket *socket : std::as_const(m_held))
        socket->write(okHead(contentType, body.size()) + body);
    m_held.clear();
}

void RawTlsServer::onRequest(QTcpSocket *socket)
{
    m_heads.append(socket->readAll());
    ++m_requests;
    switch (m_mode) {
    case Mode::Silent:
        break;
    case Mode::Held:
        m_held.append(socket);
        break;
    case Mode::Trickle: {
        socket->write(
            okHead("text/html", 100'000'000) + "<html><head><title>Slow</title></head><body>");
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
        timer->start(20);
        break;
    }
    case Mode::Flood: {
        // No length: the body ends only when the connection does. Sent at a
        // steady pace, so the client has its turns on a shared event loop.
        socket->write(okHead("image/png", -1));
        auto *timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [this, socket] { flood(socket); });
        timer->start(2);
        break;
    }
    }
}

void RawTlsServer::flood(QTcpSocket *socket)
{
    static const QByteArray chunk(64 * 1024, '\x5a');
    if (socket->state() != QAbstractSocket::ConnectedState || m_bytesSent >= kFloodLimit)
        return;
    socket->write(chunk);
    m_bytesSent += chunk.size();
}
