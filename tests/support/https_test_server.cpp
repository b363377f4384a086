/*
 * Accepts TLS connections, cuts the decrypted bytes into HTTP requests and writes back what a
 * matching handler returns. Data runs from the accept loop in start() to onReadyRead(), which
 * buffers until a request is complete, and on to answer(), which checks, logs, routes and sends.
 * The two share a per-socket entry whose busy flag keeps answers on a connection in request order.
 * Identities come from an openssl run or from PEM files and must exist before the server listens.
 * useAsBackend() finally points the program's configuration and certificate pinning at a running
 * server.
 */
#include "support/https_test_server.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

#include "support/async.h"

namespace {

// Throws with the path, so a missing file is reported here and not later as a certificate that
// cannot be parsed.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("test certificate: cannot read " + path.toStdString());
    return f.readAll();
}

// Codes without an entry still give a well-formed status line: 429 goes out as "429 Status".
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

// ---- identities -------------------------------------------------------------------------------

HttpsTestServer::Identity HttpsTestServer::Identity::selfSigned(const QString &commonName,
                                                                const QString &subjectAltName)
{
    // The directory lasts until the process ends, and the counter keeps identities apart: the
    // first call writes id1.key and id1.pem, the second id2.key and id2.pem.
    static QTemporaryDir dir;
    static int counter = 0;
    const QString base = dir.path() + QStringLiteral("/id%1").arg(++counter);
    QProcess openssl;
    // The -nodes option leaves the key unencrypted, so QSslKey can load it below without a
    // passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                   base + QStringLiteral(".pem"), QStringLiteral("-days"), QStringLiteral("30"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=") + commonName, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + subjectAltName});
    // waitForFinished() is also false when openssl could not be started, so a machine without it
    // ends up here too.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        throw std::runtime_error("test certificate: openssl failed: " + openssl.readAllStandardError().toStdString());
    Identity id;
    id.certificatePem = readAll(base + QStringLiteral(".pem"));
    id.certificate = QSslCertificate(id.certificatePem, QSsl::Pem);
    id.key = QSslKey(readAll(base + QStringLiteral(".key")), QSsl::Ec, QSsl::Pem);
    if (id.certificate.isNull() || id.key.isNull())
        throw std::runtime_error("test certificate: unreadable output");
    return id;
}

HttpsTestServer::Identity HttpsTestServer::Identity::fromFiles(const QString &certificateFile, const QString &keyFile)
{
    Identity id;
    id.certificatePem = readAll(certificateFile);
    id.certificate = QSslCertificate(id.certificatePem, QSsl::Pem);
    const QByteArray key = readAll(keyFile);
    id.key = QSslKey(key, QSsl::Ec, QSsl::Pem);
    // QSslKey must be told the algorithm and is null when the PEM holds another kind, so a null EC
    // result leads to a second try as RSA.
    if (id.key.isNull())
        id.key = QSslKey(key, QSsl::Rsa, QSsl::Pem);
    if (id.certificate.isNull() || id.key.isNull())
        throw std::runtime_error("test certificate: unreadable " + certificateFile.toStdString());
    return id;
}

const HttpsTestServer::Identity &HttpsTestServer::Identity::standard()
{
    // Made on first use. If selfSigned() throws, the static stays uninitialised and the next call
    // tries again.
    static const Identity id = selfSigned(QStringLiteral("localhost"));
    return id;
}

// ---- requests ---------------------------------------------------------------------------------

QByteArray HttpsTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (sameName(h.first, name))
            return h.second;
    return {};
}

// Tells a header sent with an empty value from one that is absent; header() returns empty for
// both.
bool HttpsTestServer::Request::hasHeader(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (sameName(h.first, name))
            return true;
    return false;
}

HttpsTestServer::Response HttpsTestServer::json(const QByteArray &body, int status)
{
    Response r;
    r.status = status;
    r.headers = {{"Content-Type", "application/json"}};
    r.body = body;
    return r;
}

// ---- server -----------------------------------------------------------------------------------

HttpsTestServer::HttpsTestServer(QObject *parent) : HttpsTestServer(Identity::standard(), parent)
{}

HttpsTestServer::HttpsTestServer(const Identity &identity, QObject *parent) : QObject(parent), _identity(identity)
{
    // The framing keeps its default, so this answer carries "Content-Length: 0" and the client can
    // go on using the connection.
    _fallback = [](const Request &) { return Response {404, {}, {}, 0, Drop::None}; };
    start();
}

HttpsTestServer::~HttpsTestServer() = default;

void HttpsTestServer::start()
{
    _server = new QSslServer(this);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(_identity.certificate);
    conf.setPrivateKey(_identity.key);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    _server->setSslConfiguration(conf);
    connect(_server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *) { ++_connections; });
    connect(_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (_server->hasPendingConnections()) {
            auto *socket = qobject_cast<QSslSocket *>(_server->nextPendingConnection());
            if (!socket)
                continue;
            // The entry must exist before any data is handled: onReadyRead() ignores sockets it
            // cannot find here.
            _connectionState.insert(socket, {});
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QSslSocket::disconnected, this, [this, socket] {
                _connectionState.remove(socket);
                // The socket is still emitting this signal, so it must not be deleted directly.
                socket->deleteLater();
            });
            // Bytes decrypted before readyRead was connected would not be announced again, and a
            // client waiting for its answer sends nothing more.
            if (socket->bytesAvailable() > 0)
                onReadyRead(socket);
        }
    });
    // Port 0 lets the system choose a free port, which port() reads back; servers can therefore
    // run side by side.
    if (!_server->listen(QHostAddress::LocalHost, 0))
        throw std::runtime_error("test server: cannot listen: " + _server->errorString().toStdString());
}

quint16 HttpsTestServer::port() const
{
    return _server->serverPort();
}

QString HttpsTestServer::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

void HttpsTestServer::route(const QByteArray &method, const QByteArray &path, Response response)
{
    route(method, path, [response](const Request &) { return response; });
}

void HttpsTestServer::route(const QByteArray &method, const QByteArray &path, Handler handler)
{
    // Replacing in place keeps at most one entry per method and path, which the lookup in answer()
    // relies on, as it does not stop at the first match.
    for (auto &r : _routes) {
        if (r.method == method && r.path == path) {
            r.handler = std::move(handler);
            return;
        }
    }
    _routes.append({method, path, std::move(handler)});
}

void HttpsTestServer::setFallback(Handler handler)
{
    _fallback = std::move(handler);
}

// Runs on new data, on data found at accept, and again after an answer when bytes are left over.
// Until a request is complete nothing leaves the buffer, so the head is simply parsed afresh on
// the next call.
void HttpsTestServer::onReadyRead(QSslSocket *socket)
{
    auto it = _connectionState.find(socket);
    if (it == _connectionState.end())
        return;
    Connection *conn = &it.value();
    conn->buffer += socket->readAll();
    if (conn->busy)
        return;
    const qsizetype end = conn->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;

    Request request;
    const QList<QByteArray> lines = conn->buffer.left(end).split('\n');
    // value() gives an empty array for a missing part, so a malformed start line yields an empty
    // method or path instead of an out-of-range access.
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    request.method = start.value(0);
    const QByteArray target = start.value(1);
    const qsizetype q = target.indexOf('?');
    // For "/movies/top10?page=2" the path is "/movies/top10" and the query "page=2".
    request.path = q < 0 ? target : target.left(q);
    request.query = q < 0 ? QByteArray() : target.mid(q + 1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (sameName(name, "Content-Length"))
            contentLength = value.toLongLong();
    }
    // The 4 is the blank line's CR LF CR LF. With the head ending at 100 and a length of 20, 124
    // bytes must be there.
    if (conn->buffer.size() < end + 4 + contentLength)
        return; // body not complete yet
    request.body = conn->buffer.mid(end + 4, contentLength);
    // Takes out just this request; the start of a following one stays buffered.
    conn->buffer.remove(0, end + 4 + contentLength);
    // Set before answer(), which may send at once and clear the flag again before it returns.
    conn->busy = true;
    answer(socket, request);
}

bool HttpsTestServer::checkSignature(const Request &request) const
{
    // Recomputed from the bytes that arrived, independently of the client's code.
    if (request.header("X-API-KEY") != AppConfig::apiKey().toUtf8())
        return false;
    const QByteArray nonce = request.header("X-Nonce");
    // fromHex() skips characters that are not hex and toHex() writes lower case, so the round trip
    // matches only for 32 lower-case hex digits; "AB" would come back as "ab".
    if (nonce.size() != 32 || QByteArray::fromHex(nonce).toHex() != nonce)
        return false;
    // The signed text is timestamp:method:path:hash, the hash being the body's SHA-256 in hex. An
    // empty body still contributes the hash of no bytes.
    const QByteArray message = request.header("X-Timestamp") + ':' + request.method + ':' + request.path + ':'
                               + QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex();
    const QByteArray expected
        = QMessageAuthenticationCode::hash(message, AppConfig::signingSecret().toUtf8(), QCryptographicHash::Sha256)
              .toHex();
    return !request.header("X-Timestamp").isEmpty() && request.header("X-Signature") == expected;
}

void HttpsTestServer::answer(QSslSocket *socket, const Request &incoming)
{
    Request request = incoming;
    Response response;
    if (_strict) {
        request.signatureValid = checkSignature(request);
        if (!*request.signatureValid)
            response = json(R"({"message":"Geçersiz istek imzası","error_id":"invalid_signature"})", 401);
    }
    // Logged before the handler runs, so rejected requests appear too and a handler can already
    // find its own request in the log.
    _requests.append(request);
    // The optional is set just on a strict server; the order of this test keeps it from being read
    // when empty.
    if (!_strict || *request.signatureValid) {
        // A copy, so a handler may replace its own route while it runs.
        Handler handler = _fallback;
        for (const auto &r : _routes)
            if (r.method == request.method && r.path == request.path)
                handler = r.handler;
        response = handler(request);
    }

    // The client may hang up during a delay and the socket be deleted, so the lambda holds a
    // guarded pointer.
    QPointer<QSslSocket> guard(socket);
    auto send = [this, guard, response] {
        if (!guard)
            return;
        QSslSocket *s = guard.data();
        if (response.drop == Drop::BeforeResponse) {
            s->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        bool hasLength = false;
        for (const auto &h : response.headers) {
            out += h.first + ": " + h.second + "\r\n";
            hasLength = hasLength || sameName(h.first, "Content-Length");
        }
        QByteArray body = response.body;
        switch (response.framing) {
        case Framing::ContentLength:
            // A length given by the handler is kept as it is, even if it differs from the body's
            // size.
            if (!hasLength)
                out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            break;
        case Framing::Chunked: {
            out += "Transfer-Encoding: chunked\r\n";
            QByteArray chunked;
            // A body of 100000 bytes becomes chunks of 65536 and 34464, with the sizes written in
            // hex as 10000 and 86a0. An empty body skips the loop and sends just the closing zero
            // chunk.
            for (qsizetype at = 0; at < response.body.size(); at += 64 * 1024) {
                const QByteArray piece = response.body.mid(at, 64 * 1024);
                chunked += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
            }
            body = chunked + "0\r\n\r\n";
            break;
        }
        case Framing::UntilClose:
            out += "Connection: close\r\n";
            break;
        }
        out += "\r\n";
        if (response.drop == Drop::MidBody) {
            s->write(out + response.body.left(response.body.size() / 2));
            s->flush();
            // abort() discards unsent data, so the half body is flushed and given 50 ms to leave
            // first.
            QTimer::singleShot(50, s, [s] { s->abort(); });
            return;
        }
        s->write(out + body);
        if (response.framing == Framing::UntilClose) {
            // Unlike abort(), this closes after the pending bytes are written, so the body arrives
            // whole.
            s->disconnectFromHost();
            return;
        }
        auto it = _connectionState.find(s);
        if (it != _connectionState.end()) {
            it->busy = false;
            // A request that came in while busy may raise no further readyRead. The zero timer
            // starts it from the event loop, so a run of queued requests does not nest answer()
            // calls.
            if (!it->buffer.isEmpty())
                QTimer::singleShot(0, s, [this, s] { onReadyRead(s); });
        }
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

void useAsBackend(HttpsTestServer &server)
{
    // Starting from the current values keeps the settings not replaced here, such as the key and
    // secret used by checkSignature().
    AppConfig::Values v = AppConfig::current();
    v.apiBaseUrl = server.baseUrl();
    v.backendCertificatePem = server.identity().certificatePem;
    // The override comes before the reset and init(), so that pinning starts again with the new
    // certificate in place. The base URL holds this server's port, so another server needs its own
    // call.
    AppConfig::overrideForTesting(v);
    CertPinning::resetForTesting();
    runTask(CertPinning::init());
    CertPinning::sslConfiguration(); // the trust store is read before the test's requests, as at start-up
    server.setStrict(true);
}
