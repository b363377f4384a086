/*
 * Serves scripted bytes over loopback sockets with no HTTP library between script and wire. Each
 * accepted connection is wired to onReadyRead(), which gathers its bytes in _buffers until the
 * request head is complete, records the request, and picks an answer by the path's count in
 * _served. The answer's ending then decides whether the connection is closed, half-closed or held.
 * Scripts belong in place before the first request: a path without one gets a 404 and its count
 * still advances, so a later script would start at its second answer.
 */
#include "scripted_host.h"

#include "support/https_test_server.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <sys/socket.h>

ScriptedHost::ScriptedHost(bool tls) : _tls(tls)
{
    // Port 0 lets the system choose a free port, which baseUrl() reads back through serverPort().
    if (!listen(QHostAddress::LocalHost, 0))
        qFatal("scripted host: cannot listen");
}

QString ScriptedHost::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(_tls ? "https" : "http").arg(serverPort());
}

int ScriptedHost::requestCount(const QByteArray &path) const
{
    return int(std::count_if(_requests.cbegin(), _requests.cend(), [&](const Request &r) { return r.path == path; }));
}

void ScriptedHost::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = nullptr;
    if (_tls) {
        auto *ssl = new QSslSocket(this);
        const auto &id = HttpsTestServer::Identity::standard();
        ssl->setLocalCertificate(id.certificate);
        ssl->setPrivateKey(id.key);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
    }
    socket->setSocketDescriptor(descriptor);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    // The buffer is keyed by the socket's address, so it goes before the socket does; a later
    // socket at the same address would otherwise start with old bytes.
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        _buffers.remove(socket);
        socket->deleteLater();
    });
    // The handshake needs the descriptor, certificate and key, all set above.
    if (_tls)
        static_cast<QSslSocket *>(socket)->startServerEncryption();
}

void ScriptedHost::onReadyRead(QTcpSocket *socket)
{
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    // A head may arrive in pieces: until the blank line is there, the bytes wait for the next
    // call.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = buffer.left(end);
    buffer.clear();
    Request request;
    const QList<QByteArray> lines = head.split('\n');
    // "GET /a HTTP/1.1" gives "/a"; value() turns a malformed line into an empty path instead of
    // an index error.
    request.path = lines.value(0).split(' ').value(1);
    for (const QByteArray &line : lines)
        if (line.toLower().startsWith("range:"))
            request.range = line.mid(6).trimmed();
        else if (line.toLower().startsWith("if-range:"))
            request.ifRange = line.mid(9).trimmed();
    _requests.append(request);
    const QList<QByteArray> answers = _scripts.value(request.path);
    // With two answers, counts 0, 1 and 2 pick indexes 0, 1 and 1.
    const int n = _served[request.path]++;
    QByteArray answer = answers.isEmpty() ? QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")
                                          : answers.at(std::min(n, int(answers.size()) - 1));
    answer.replace("%SELF%", baseUrl().toLatin1()).replace("%OTHER%", _other);
    const bool hold = answer.endsWith("%HOLD%"); // the connection stays open, silent
    if (hold)
        answer.chop(6);
    const bool ragged = answer.endsWith("%RAGGED%");
    if (ragged)
        answer.chop(8);
    socket->write(answer);
    if (ragged) {
        // Once all has reached the kernel: the TCP connection's sending side closed under the TLS
        // session (FIN after the data, no close_notify).
        auto *ssl = qobject_cast<QSslSocket *>(socket);
        // Runs after each write and acts only once nothing is left to send, in either layer.
        auto cut = [socket, ssl] {
            if (socket->bytesToWrite() == 0 && (!ssl || ssl->encryptedBytesToWrite() == 0))
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
        };
        // Under TLS the plain bytes are taken before their records reach the wire.
        if (ssl)
            connect(ssl, &QSslSocket::encryptedBytesWritten, socket, cut);
        else
            connect(socket, &QTcpSocket::bytesWritten, socket, cut);
    } else if (!hold) {
        socket->disconnectFromHost(); // after what was written has gone out
    }
}
