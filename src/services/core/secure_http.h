#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>
#include <QNetworkReply>

#include "utils/errors.h"

// An ordered map of header names to values. Names compare case-insensitively, as in HTTP.
class HttpHeaders {
public:
    using Entry = std::pair<QString, QString>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Entry> entries);

    // Replaces the value of the entry with that name (keeping its place, dropping any further
    // entries of the same name), or appends a new entry.
    void set(const QString &name, const QString &value);
    std::optional<QString> value(const QString &name) const;
    bool contains(const QString &name) const { return value(name).has_value(); }

    const QList<Entry> &entries() const { return _entries; }
    qsizetype size() const { return _entries.size(); }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    bool operator==(const HttpHeaders &other) const = default;

private:
    QList<Entry> _entries;
};

// A backend answer as it arrived: status, headers and the body bytes undecoded, so that each
// caller applies its own charset rule.
struct HttpResponse {
    int statusCode = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
};

// A request that did not produce a complete answer: connection, TLS (a refused certificate
// included), time-out, or a failure while the body was read. Renders as "Exception: " + message.
class HttpTransportError : public PlainException {
public:
    HttpTransportError(QString message, QNetworkReply::NetworkError code)
        : PlainException(std::move(message)), _code(code)
    {}
    QNetworkReply::NetworkError code() const { return _code; }

private:
    QNetworkReply::NetworkError _code;
};

// Signed GET and POST to the backend over CertPinning's shared client. Every request gets its own
// timestamp, nonce and HMAC-SHA256 signature. No retry and no status check: any status is
// returned as it is; transport failures throw HttpTransportError.
class SecureHttp {
public:
    // The most of one answer's body held in memory. The backend's largest answers (a list of 100
    // titles, a long series' details with every episode and its links) stay below 1 MB; 32 MiB
    // is far above that and still little memory. Past it (an announced Content-Length at once,
    // else as the bytes arrive) the request fails with HttpTransportError "Sunucu yanıtı çok büyük".
    static constexpr qint64 maxAnswerBytes = 32 * 1024 * 1024;

    // Transfer limit the content GETs use: a stalled backend fails the request after this.
    static constexpr std::chrono::milliseconds contentTimeout {30000};

    // `timeout` (none by default) bounds the whole request; it runs on Clock, so tests may scale
    // it. On expiry the request is aborted and fails with code QNetworkReply::TimeoutError.
    // `priority` orders requests waiting for a connection to the same host (a request others wait
    // for goes first).
    static QCoro::Task<HttpResponse> get(QUrl uri, HttpHeaders headers,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                         QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority);
    // The body goes out as its UTF-8 bytes; a Content-Type without a charset gets
    // "; charset=utf-8" (and none at all becomes "text/plain; charset=utf-8").
    static QCoro::Task<HttpResponse> post(QUrl uri, QString body, HttpHeaders headers,
                                          std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // A copy of `headers` with X-Timestamp, X-Nonce, X-Signature and User-Agent set, in this order.
    static HttpHeaders signedHeaders(const HttpHeaders &headers, const QString &method, const QUrl &uri,
                                     const QString &body = QString());
    // Lower-case hex HMAC-SHA256 of "ts:METHOD:path:sha256hex(body)", keyed with the signing secret.
    static QString _sign(const QString &body, const QString &method, const QString &path, const QString &timestamp);
    // 32 lower-case hex characters from 16 secure random bytes.
    static QString _generateNonce();

    static inline const QString userAgent = QStringLiteral("Tesmora/1.0 (Windows; Zavik)");
};
