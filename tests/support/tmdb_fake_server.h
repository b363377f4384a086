#pragma once
// A loopback HTTP(S) stand-in for TMDB with the faults the TMDB client must tell apart:
// close on accept, dropped connection after the request, silence, any status and Content-Type,
// chunked and close-delimited bodies. It logs every request (target, headers in order, arrival time).
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <vector>

struct TmdbFakeRequest {
    qint64 arrivalMs = 0; // since the server started
    QByteArray target;    // path and raw query as sent
    QList<QPair<QByteArray, QByteArray>> headers;

    QByteArray path() const;
    QByteArray rawQuery() const;
    QList<QPair<QString, QString>> queryItems() const; // percent-decoded, in order
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
};

struct TmdbFakeReply {
    enum class Mode { Answer, DropAfterRequest, Silent };
    Mode mode = Mode::Answer;
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8"; // empty: no Content-Type header
    QByteArray body;
    enum class Framing { ContentLength, Chunked, CloseDelimited };
    Framing framing = Framing::ContentLength;

    static TmdbFakeReply json(const QByteArray &body, int status = 200);
    static TmdbFakeReply drop();
    static TmdbFakeReply silent();
};

// A throwaway self-signed certificate (made with the openssl tool) for the given DNS names.
struct TmdbTestCertificate {
    QSslCertificate certificate;
    QSslKey key;
    static TmdbTestCertificate make(const QStringList &dnsNames);
};

class TmdbFakeServer : public QTcpServer {
    Q_OBJECT
public:
    explicit TmdbFakeServer(QObject *parent = nullptr);
    ~TmdbFakeServer() override;

    // Listens on address:0 (TLS when a certificate is given); returns false on failure.
    bool start(const QHostAddress &address, const TmdbTestCertificate *tls);
    quint16 port() const { return serverPort(); }

    void setHandler(std::function<TmdbFakeReply(const TmdbFakeRequest &)> handler) { _handler = std::move(handler); }
    // The next n connections are closed right after accept, before any byte is exchanged.
    void closeNextConnectionsOnAccept(int n) { _closeOnAccept = n; }

    QList<TmdbFakeRequest> requests;
    QList<qint64> acceptTimesMs;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Connection;
    void onData(Connection *connection);

    std::function<TmdbFakeReply(const TmdbFakeRequest &)> _handler;
    std::vector<std::unique_ptr<Connection>> _connections;
    const TmdbTestCertificate *_tls = nullptr;
    QElapsedTimer _clock;
    int _closeOnAccept = 0;
};

// A loopback port on which nothing listens (connection refused).
quint16 tmdbClosedLoopbackPort();

// A loopback listener whose accept queue is full, so a new connection never completes
// (a connect time-out without leaving the machine).
class TmdbStalledListener {
public:
    TmdbStalledListener();
    ~TmdbStalledListener();
    quint16 port() const { return _port; }

private:
    int _listener = -1;
    int _filler = -1;
    quint16 _port = 0;
};
