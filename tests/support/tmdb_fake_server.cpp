/*
 * A small HTTP server, plain or TLS, that records requests and answers them as a handler function
 * decides, down to dropped or silent connections. start() listens, incomingConnection() prepares a
 * socket and ties its readyRead to onData(), and onData() gathers bytes until the request head is
 * complete, records it, calls the handler and writes the reply. A connection serves one request at
 * most. Beside the server stand a maker of short-lived certificates and two helpers for connects
 * that are refused or hang.
 */
#include "support/tmdb_fake_server.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

// ---- request ----

QByteArray TmdbFakeRequest::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray TmdbFakeRequest::rawQuery() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

QList<QPair<QString, QString>> TmdbFakeRequest::queryItems() const
{
    QList<QPair<QString, QString>> items;
    const QByteArray raw = rawQuery();
    if (raw.isEmpty())
        return items;
    // Splitting comes before decoding, so an encoded separator stays inside its value: "a=1%262&b"
    // gives (a, "1&2") and (b, ""). Only the first "=" divides a part, and repeated names are kept
    // in order.
    for (const QByteArray &part : raw.split('&')) {
        const qsizetype eq = part.indexOf('=');
        const QByteArray name = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        // "+" is kept as "+": the client must send a blank as %20, and a literal plus as %2B.
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

QByteArray TmdbFakeRequest::header(const QByteArray &name) const
{
    // The first match wins when a header is repeated. An absent header and an empty one both give
    // an empty result; hasHeader() tells them apart.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool TmdbFakeRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---- reply ----

TmdbFakeReply TmdbFakeReply::json(const QByteArray &body, int status)
{
    TmdbFakeReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

TmdbFakeReply TmdbFakeReply::drop()
{
    TmdbFakeReply reply;
    reply.mode = Mode::DropAfterRequest;
    return reply;
}

TmdbFakeReply TmdbFakeReply::silent()
{
    TmdbFakeReply reply;
    reply.mode = Mode::Silent;
    return reply;
}

// ---- certificate ----

TmdbTestCertificate TmdbTestCertificate::make(const QStringList &dnsNames)
{
    // The folder is deleted with both files on return, so the certificate and key must be read
    // into memory before that.
    QTemporaryDir dir;
    QStringList san;
    for (const QString &name : dnsNames)
        san << QStringLiteral("DNS:") + name;
    QProcess openssl;
    // The names a and b give "DNS:a,DNS:b" as alternative names. dnsNames must not be empty, since
    // its first entry becomes the common name; -nodes leaves the key unencrypted, so it can be
    // read without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + dnsNames.first(), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + san.join(u','), QStringLiteral("-keyout"),
                   dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                   dir.filePath(QStringLiteral("cert.pem"))});
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl could not make a test certificate");
    QFile cert(dir.filePath(QStringLiteral("cert.pem")));
    QFile key(dir.filePath(QStringLiteral("key.pem")));
    cert.open(QIODevice::ReadOnly);
    key.open(QIODevice::ReadOnly);
    TmdbTestCertificate result {QSslCertificate(cert.readAll(), QSsl::Pem),
                                QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem)};
    if (result.certificate.isNull() || result.key.isNull())
        throw std::runtime_error("test certificate could not be read");
    return result;
}

// ---- server ----

struct TmdbFakeServer::Connection {
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    // Set once the first complete request head is in; onData() ignores whatever arrives later.
    bool answered = false;
};

TmdbFakeServer::TmdbFakeServer(QObject *parent) : QTcpServer(parent)
{
    // onData() calls the handler without testing it, so one is in place from the start.
    _handler = [](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"status_message":"not found"})", 404); };
}

TmdbFakeServer::~TmdbFakeServer()
{
    for (auto &connection : _connections) {
        if (connection->socket) {
            // The sockets are children of the server and are deleted only after its members,
            // _connections included. Disconnecting them first keeps a late readyRead from reaching
            // a freed Connection.
            connection->socket->disconnect(this);
            connection->socket->abort();
        }
    }
}

bool TmdbFakeServer::start(const QHostAddress &address, const TmdbTestCertificate *tls)
{
    // Only the pointer is kept, so the certificate must live as long as connections may arrive;
    // null means plain TCP.
    _tls = tls;
    // The zero point of both acceptTimesMs and arrivalMs, which makes the two comparable.
    _clock.start();
    return listen(address, 0);
}

void TmdbFakeServer::incomingConnection(qintptr descriptor)
{
    acceptTimesMs.append(_clock.elapsed());
    auto connection = std::make_unique<Connection>();
    QTcpSocket *socket = nullptr;
    if (_tls) {
        auto *ssl = new QSslSocket(this);
        ssl->setSocketDescriptor(descriptor);
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
    }
    connection->socket = socket;
    // The next _closeOnAccept connections are aborted before any handshake or request; their
    // accept times are already recorded.
    if (_closeOnAccept > 0) {
        --_closeOnAccept;
        socket->abort();
        _connections.push_back(std::move(connection));
        return;
    }
    // The Connection stays at its heap address when the unique_ptr moves into _connections, so the
    // lambda can hold this pointer.
    Connection *raw = connection.get();
    connect(socket, &QIODevice::readyRead, this, [this, raw] { onData(raw); });
    _connections.push_back(std::move(connection));
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        // Certificate and key must be set before the handshake starts.
        ssl->setLocalCertificate(_tls->certificate);
        ssl->setPrivateKey(_tls->key);
        ssl->startServerEncryption();
    }
}

void TmdbFakeServer::onData(Connection *connection)
{
    if (connection->answered)
        return;
    connection->buffer += connection->socket->readAll();
    // The head may come in several reads, so parsing waits for the blank line that ends it. A
    // request body is neither awaited nor recorded.
    const qsizetype end = connection->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    connection->answered = true;
    TmdbFakeRequest request;
    request.arrivalMs = _clock.elapsed();
    const QList<QByteArray> lines = connection->buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    // "GET /3/x?y=1 HTTP/1.1" gives "/3/x?y=1"; value() yields an empty target when the line has
    // no second word.
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        // Dividing at the first colon keeps later ones in the value: "Host: h:80" gives "h:80".
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    requests.append(request);

    const TmdbFakeReply reply = _handler(request);
    QTcpSocket *socket = connection->socket;
    switch (reply.mode) {
    case TmdbFakeReply::Mode::Silent:
        // The socket stays open without an answer, so the client waits until its own timeout.
        return;
    case TmdbFakeReply::Mode::DropAfterRequest:
        socket->abort();
        return;
    case TmdbFakeReply::Mode::Answer:
        break;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Fake\r\n";
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + reply.contentType + "\r\n";
    QByteArray body = reply.body;
    switch (reply.framing) {
    case TmdbFakeReply::Framing::ContentLength:
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        break;
    case TmdbFakeReply::Framing::Chunked: {
        head += "Transfer-Encoding: chunked\r\n";
        QByteArray chunked;
        // Small pieces, so that a short body spans several chunks; a long one in 64 pieces.
        const qsizetype step = std::max<qsizetype>(7, body.size() / 64);
        // A body of 20 bytes goes out in chunks of 7, 7 and 6. One of 6400 bytes has a step of
        // 100, giving 64 chunks, each announced in hexadecimal as "64".
        for (qsizetype at = 0; at < body.size(); at += step) {
            const QByteArray piece = body.mid(at, step);
            chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        body = chunked + "0\r\n\r\n";
        break;
    }
    // No length is announced: the closing of the connection below marks the end of the body.
    case TmdbFakeReply::Framing::CloseDelimited:
        break;
    }
    head += "Connection: close\r\n\r\n";
    socket->write(head + body);
    // Unlike abort(), this sends the bytes still waiting to be written before it closes.
    socket->disconnectFromHost();
}

// ---- plain sockets for the connect faults ----

quint16 tmdbClosedLoopbackPort()
{
    // The system picks a free port, which is released again before returning, so a connect to it
    // is refused as long as nothing else binds it.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TmdbStalledListener::TmdbStalledListener()
{
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // getsockname() writes the port the system chose back into `address`, which the filler then
    // connects to.
    if (::bind(_listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(_listener, 0) != 0
        || ::getsockname(_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        throw std::runtime_error("stalled listener failed");
    _port = ntohs(address.sin_port);
    // One connection fills the accept queue of a backlog of 0; later SYNs are dropped.
    _filler = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes this connect although accept() is not called, so the connection keeps
    // its place in the queue until the destructor closes it.
    if (::connect(_filler, reinterpret_cast<sockaddr *>(&address), length) != 0)
        throw std::runtime_error("stalled listener filler failed");
}

TmdbStalledListener::~TmdbStalledListener()
{
    if (_filler >= 0)
        ::close(_filler);
    if (_listener >= 0)
        ::close(_listener);
}
