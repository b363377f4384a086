#pragma once
// A loopback HTTPS server for tests, on the test's own event loop (works with runTask/waitUntil).
//
//   HttpsTestServer server;                       // listens on 127.0.0.1, port 0
//   server.route("GET", "/movies/top10", {200, {{"Content-Type", "application/json"}}, "[]"});
//   useAsBackend(server);                         // AppConfig base URL + trusted cert + init
//   auto r = runTask(SecureHttp::get(QUrl(server.url("/movies/top10")), {...}));
//   server.requests().last().query ...
//
// Its certificate is a throwaway self-signed one (SAN DNS:localhost, IP:127.0.0.1, IP:::1), made
// with openssl once per test process. Nothing trusts it until a test says so (useAsBackend, or
// CertPinning::setExtraTrustForTesting(server.certificate())).
//
// HTTP/1.1 with keep-alive; request bodies by Content-Length (no chunked uploads).
// Unrouted requests get 404 with an empty body. A strict server (useAsBackend turns it on) answers
// 401 {"message":..., "error_id":...} to a request whose X-API-KEY or X-Signature does not match
// AppConfig's current key and secret, before any route runs; each logged request records the result.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <functional>
#include <optional>

class QSslServer;
class QSslSocket;

class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method; // as sent, e.g. "GET"
        QByteArray path;   // the request target before '?', still percent-encoded as sent
        QByteArray query;  // the raw text after '?' (empty when none)
        Headers headers;   // in arrival order, names as sent
        QByteArray body;
        std::optional<bool> signatureValid; // set on a strict server

        QByteArray header(const QByteArray &name) const; // first match, case-insensitive; empty if none
        bool hasHeader(const QByteArray &name) const;
    };

    enum class Drop {
        None,
        BeforeResponse, // close the connection without answering
        MidBody,        // send the headers (full Content-Length) and half the body, then close
    };

    enum class Framing {
        ContentLength, // Content-Length (added unless the headers hold one), keep-alive
        Chunked,       // Transfer-Encoding: chunked, in 64 KiB chunks
        UntilClose,    // neither: the body ends where the server closes the connection
    };

    struct Response {
        int status = 200;
        Headers headers; // sent as given; Content-Length is added unless present
        QByteArray body;
        int delayMs = 0; // real time before the answer (or the drop)
        Drop drop = Drop::None;
        Framing framing = Framing::ContentLength;
    };
    using Handler = std::function<Response(const Request &)>;

    // A certificate and its key.
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
        QByteArray certificatePem;
        // The default throwaway identity of this process (made once).
        static const Identity &standard();
        // An identity from PEM files (e.g. a certificate issued by a test CA).
        static Identity fromFiles(const QString &certificateFile, const QString &keyFile);
        // Another self-signed identity, trusted by nobody (e.g. for a refused server).
        static Identity selfSigned(const QString &commonName = QStringLiteral("localhost"),
                                   const QString &subjectAltName = QStringLiteral("DNS:localhost,IP:127.0.0.1,IP:::1"));
    };

    explicit HttpsTestServer(QObject *parent = nullptr);
    explicit HttpsTestServer(const Identity &identity, QObject *parent = nullptr);
    ~HttpsTestServer() override;

    quint16 port() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>"
    QString url(const QString &pathAndQuery) const { return baseUrl() + pathAndQuery; }
    const Identity &identity() const { return _identity; }
    QSslCertificate certificate() const { return _identity.certificate; }

    // Routes match method and path exactly (path as sent, without the query); a later route for
    // the same method and path replaces the earlier one.
    void route(const QByteArray &method, const QByteArray &path, Response response);
    void route(const QByteArray &method, const QByteArray &path, Handler handler);
    void setFallback(Handler handler); // for anything unrouted (default: 404)

    // Strict backend checks against AppConfig's key and secret (see above).
    void setStrict(bool strict) { _strict = strict; }
    bool isStrict() const { return _strict; }

    const QList<Request> &requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }
    // TLS handshakes started (one per connection, whether it succeeded or not).
    int connectionCount() const { return _connections; }

    // Convenience for JSON answers: 200 by default, Content-Type "application/json" (no charset).
    static Response json(const QByteArray &body, int status = 200);

private:
    struct Route {
        QByteArray method, path;
        Handler handler;
    };
    struct Connection {
        QByteArray buffer;
        bool busy = false; // an answer is pending; later requests wait in the buffer
    };

    void start();
    void onReadyRead(QSslSocket *socket);
    void answer(QSslSocket *socket, const Request &request);
    bool checkSignature(const Request &request) const;

    Identity _identity;
    QSslServer *_server = nullptr;
    QList<Route> _routes;
    Handler _fallback;
    QHash<QSslSocket *, Connection> _connectionState;
    QList<Request> _requests;
    bool _strict = false;
    int _connections = 0;
};

// Points the program's backend at `server`: AppConfig's base URL and embedded certificate are
// overridden (key and secret stay as they are), CertPinning is re-initialised, and
// the server becomes strict. Undo with AppConfig::resetForTesting() / CertPinning::resetForTesting().
void useAsBackend(HttpsTestServer &server);
