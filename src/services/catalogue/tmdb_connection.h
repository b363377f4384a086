#pragma once
// TMDB's HTTP/1.1 GET over libcurl: TMDB is reached at the first IPv4 address of its host (else the
// first address of any family, pinned with CURLOPT_RESOLVE), never through a proxy, with TLS checked
// against the URL's host name.
#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "utils/errors.h"

enum class TmdbFailureKind {
    ConnectionError, // could not connect (refused, unreachable, host lookup failed)
    ConnectTimeout,
    ReceiveTimeout,
    SendTimeout,
    BadCertificate,
    BadStatus,
    Unknown, // anything else the HTTP client saw; its message tells what
};

// A failure of a TMDB request. Its text never contains the request's query (it holds the API key).
class TmdbHttpError : public PlainException {
public:
    TmdbHttpError(TmdbFailureKind kind, QString message, int statusCode = 0)
        : PlainException(std::move(message)), _kind(kind), _statusCode(statusCode)
    {}
    TmdbFailureKind kind() const { return _kind; }
    int statusCode() const { return _statusCode; }

private:
    TmdbFailureKind _kind;
    int _statusCode;
};

using TmdbHeaders = QList<QPair<QByteArray, QByteArray>>;

struct TmdbHttpResponse {
    int statusCode = 0;
    TmdbHeaders headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const; // first value, case-insensitive name
    // The body as text in the charset its Content-Type names; ISO-8859-1 when none (or an unknown one) is named.
    QString textByDeclaredCharset() const;
};

struct TmdbRequestOptions {
    TmdbHeaders headers;                                     // sent after Host, in this order
    std::optional<std::chrono::milliseconds> connectTimeout; // nominal; scaled through Clock
    std::optional<std::chrono::milliseconds> receiveTimeout; // longest silence while waiting for the answer
};

namespace TmdbConnection {

// The most of one answer's body held in memory. TMDB's largest answers (a long-running show's
// credits, a prolific person's credits) run to a few MB; 16 MiB is several times that and still
// costs little. A longer answer (by its Content-Length at once, else as its bytes arrive) fails
// the request, not retried: asking again would bring the same answer.
inline constexpr qsizetype kMaxAnswerBytes = 16 * 1024 * 1024;

// Looks up a host's addresses of one family (IPv4Protocol) or of any family (AnyIPProtocol).
// An empty list means "none found"; a thrown exception is passed on to the caller.
using Resolver
    = std::function<QCoro::Task<QList<QHostAddress>>(QString host, QAbstractSocket::NetworkLayerProtocol family)>;

// Test seams: a resolver in place of the system's (empty function restores it), and certificates
// trusted in addition to the system roots (tests can't add to the system store, see notes).
void setResolverForTesting(Resolver resolver);
void setExtraCaCertificatesForTesting(QList<QSslCertificate> certificates);

// The address a connection to host goes to: the first IPv4 address, else the first of any family.
// Throws TmdbHttpError(ConnectionError, "Host lookup failed: " + host) when there is none.
QCoro::Task<QHostAddress> pickAddress(QString host);

// One GET on a connection of its own. url gives scheme, host and port; target is the request
// target (path and already-encoded query). Resolves only once the whole answer has arrived;
// any status counts (the caller judges it). A body over kMaxAnswerBytes fails it
// (TmdbFailureKind::Unknown, "Answer larger than ... bytes").
QCoro::Task<TmdbHttpResponse> get(QUrl url, QByteArray target, TmdbRequestOptions options);

// scheme://host[:port]/path of a URL: what error texts may show of it.
QString redactedUrl(const QUrl &url);

} // namespace TmdbConnection
