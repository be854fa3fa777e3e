#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>

class QHttpServer;
class QTcpSocket;

// Loopback TLS servers for network tests. Fetches upgrade http to https, so
// the test servers speak TLS with a certificate made for 127.0.0.1 that a
// test trusts through trustLoopbackCertificate().

// The server side: the loopback certificate and its key.
[[nodiscard]] QSslConfiguration loopbackServerTls();

// Makes the loopback certificate a trusted authority for every TLS
// connection the process makes from now on.
void trustLoopbackCertificate();

// Sets up the server with the loopback certificate and listens on 127.0.0.1;
// returns the port (0 when listening failed).
[[nodiscard]] quint16 listenWithLoopbackTls(QHttpServer &server);

// A TLS server below HTTP, for answers QHttpServer cannot give: none at all,
// one that trickles in forever, one held back until the test releases it, or
// a body without end sent as fast as the client takes it.
class RawTlsServer : public QObject
{
public:
    // A flood ends after this many body bytes.
    static constexpr qint64 kFloodLimit = 64 * 1024 * 1024;

    enum class Mode { Silent, Trickle, Held, Flood };

    explicit RawTlsServer(Mode mode);

    // "http://127.0.0.1:<port><path>"
    [[nodiscard]] QString url(const QString &path) const;
    [[nodiscard]] int requests() const { return m_requests; }
    // The request heads received, in order.
    [[nodiscard]] const QList<QByteArray> &requestHeads() const { return m_heads; }
    // Body bytes written to clients (Flood); kFloodLimit when no client
    // hung up.
    [[nodiscard]] qint64 bytesSent() const { return m_bytesSent; }
    // Connections the client closed.
    [[nodiscard]] int disconnects() const { return m_disconnects; }

    // Answers every held request with 200 and the body.
    void release(const QByteArray &body, const QByteArray &contentType = "text/html");

private:
    void onRequest(QTcpSocket *socket);
    void flood(QTcpSocket *socket);

    Mode m_mode;
    QSslServer m_server;
    QList<QTcpSocket *> m_held;
    QList<QByteArray> m_heads;
    int m_requests = 0;
    qint64 m_bytesSent = 0;
    int m_disconnects = 0;
};
