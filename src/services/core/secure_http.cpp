/*
 * Sends signed GET and POST requests over CertPinning's client and hands back the raw answer.
 * get() and post() ask for the client first, build a signed copy of the headers and then await
 * send(), which does the network work and turns transport failures, time-outs and oversize answers
 * into HttpTransportError. The signature covers timestamp, method, path and body hash, so these
 * must go out exactly as they were signed. HttpHeaders keeps a single entry per name, which lets
 * signing replace whatever a caller stored under the same names.
 */
#include "services/core/secure_http.h"

#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "utils/bounded_reply.h"
#include "utils/clock.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries)
{
    // Going through set() makes a name repeated in the list end as one entry, at the first one's
    // place with the last one's value.
    for (const auto &e : entries)
        set(e.first, e.second);
}

void HttpHeaders::set(const QString &name, const QString &value)
{
    qsizetype found = -1;
    // The index moves only when nothing was removed, because removeAt() shifts the next entry into
    // place i. With A:1, B:2, a:3, set("a", "9") leaves a:9, B:2: the new spelling of the name is
    // taken too.
    for (qsizetype i = 0; i < _entries.size();) {
        if (_entries[i].first.compare(name, Qt::CaseInsensitive) == 0) {
            if (found < 0) {
                found = i;
                _entries[i] = {name, value};
                ++i;
            } else {
                _entries.removeAt(i);
            }
        } else {
            ++i;
        }
    }
    if (found < 0)
        _entries.append({name, value});
}

std::optional<QString> HttpHeaders::value(const QString &name) const
{
    for (const auto &e : _entries)
        if (e.first.compare(name, Qt::CaseInsensitive) == 0)
            return e.second;
    return std::nullopt;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

namespace {

QRandomGenerator &secureRandom()
{
    // The operating system's generator, not a seeded one, so nonces cannot be predicted from
    // earlier ones.
    static QRandomGenerator *const random = QRandomGenerator::system();
    return *random;
}

bool hasCharset(const QString &contentType)
{
    // Piece 0 is the media type, so the search starts at 1. "application/json; Charset=UTF-8"
    // matches after trimming; "application/json" alone has no further piece and gives false.
    const auto params = contentType.split(u';');
    for (qsizetype i = 1; i < params.size(); ++i)
        if (params[i].trimmed().startsWith(QLatin1String("charset="), Qt::CaseInsensitive))
            return true;
    return false;
}

// Errors that stand for an HTTP status the server did send; the answer is complete and returned.
bool isStatusError(QNetworkReply::NetworkError e)
{
    // Qt reports a 404 as ContentNotFoundError and a 500 as InternalServerError, inside these two
    // ranges; a 400 arrives as ProtocolInvalidOperationError, which lies outside both and is named
    // on its own.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
           || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError)
           || e == QNetworkReply::ProtocolInvalidOperationError;
}

// Headers and body are taken by reference across suspension points, so the caller must keep them
// alive until the task ends; get() and post() do so by awaiting it in place. Any method other than
// "GET" is posted and needs a non-null body.
QCoro::Task<HttpResponse> send(const QByteArray &method, const QUrl &uri, const HttpHeaders &headers,
                               const QByteArray *body, std::optional<std::chrono::milliseconds> timeout,
                               QNetworkRequest::Priority priority = QNetworkRequest::NormalPriority)
{
    CertPinning::client(); // throws before init, before any I/O
    co_await CertPinning::ready();
    // Asked for again after the wait, so the request uses the client as it is once ready() has
    // completed.
    QNetworkAccessManager *client = CertPinning::client();

    QNetworkRequest request(uri);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // The shared client keeps connections; redirects are not followed for signed requests
    // (the signature names the path it was made for).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setPriority(priority);

    // Released with deleteLater() because this coroutine may be resumed from the reply's own
    // finished signal, where a direct delete would destroy the object still emitting it.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(method == "GET" ? client->get(request)
                                                                                    : client->post(request, *body),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });

    BoundedReply capped(reply.get(), SecureHttp::maxAnswerBytes);

    bool timedOut = false;
    QTimer timer;
    if (timeout) {
        timer.setSingleShot(true);
        // abort() makes the reply finish, which resumes the co_await below; the flag is set first
        // so that the resumed code can tell a time-out from other cancellations.
        QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
            timedOut = true;
            r->abort();
        });
        Clock::start(timer, *timeout);
    }

    co_await reply.get();
    timer.stop();

    // Tested before the reply's own error, which after abort() would only say that the operation
    // was canceled.
    if (timedOut)
        throw HttpTransportError(QStringLiteral("İstek zaman aşımına uğradı"), QNetworkReply::TimeoutError);

    QByteArray answerBody = capped.takeBody();
    if (capped.tooLarge())
        throw HttpTransportError(QStringLiteral("Sunucu yanıtı çok büyük"), QNetworkReply::UnknownContentError);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = reply->error();
    // Both conditions are needed: a 404 has a status and a status error and is returned, while a
    // connection lost after a 200 header also has a status but still throws.
    if (error != QNetworkReply::NoError && !(status.isValid() && isStatusError(error)))
        throw HttpTransportError(reply->errorString(), error);

    HttpResponse response;
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(answerBody);
    co_return response;
}

} // namespace

QCoro::Task<HttpResponse> SecureHttp::get(QUrl uri, HttpHeaders headers,
                                          std::optional<std::chrono::milliseconds> timeout,
                                          QNetworkRequest::Priority priority)
{
    CertPinning::client();
    // The empty default body is hashed as well, so a GET signature has the same four parts as a
    // POST one.
    const HttpHeaders signedMap = signedHeaders(headers, QStringLiteral("GET"), uri);
    co_return co_await send("GET", uri, signedMap, nullptr, timeout, priority);
}

QCoro::Task<HttpResponse> SecureHttp::post(QUrl uri, QString body, HttpHeaders headers,
                                           std::optional<std::chrono::milliseconds> timeout)
{
    CertPinning::client();
    HttpHeaders signedMap = signedHeaders(headers, QStringLiteral("POST"), uri, body);
    const auto contentType = signedMap.value(QStringLiteral("Content-Type"));
    // Content-Type may still change after signing, since headers are not part of the signed
    // message.
    if (!contentType)
        signedMap.set(QStringLiteral("Content-Type"), QStringLiteral("text/plain; charset=utf-8"));
    else if (!hasCharset(*contentType))
        signedMap.set(QStringLiteral("Content-Type"), *contentType + QStringLiteral("; charset=utf-8"));
    // The same UTF-8 conversion _sign() hashes, so the hash matches the bytes sent. The array
    // lives in this coroutine's frame while send() holds a pointer to it.
    const QByteArray bytes = body.toUtf8();
    co_return co_await send("POST", uri, signedMap, &bytes, timeout);
}

HttpHeaders SecureHttp::signedHeaders(const HttpHeaders &headers, const QString &method, const QUrl &uri,
                                      const QString &body)
{
    HttpHeaders out = headers;
    // Read once and used for both the header and the signature; a second reading could differ by a
    // millisecond and the two would no longer agree.
    const QString timestamp = QString::number(Clock::nowMsSinceEpoch());
    out.set(QStringLiteral("X-Timestamp"), timestamp);
    out.set(QStringLiteral("X-Nonce"), _generateNonce());
    // The path is signed in its percent-encoded form, so a space counts as %20.
    out.set(QStringLiteral("X-Signature"), _sign(body, method.toUpper(), uri.path(QUrl::FullyEncoded), timestamp));
    out.set(QStringLiteral("User-Agent"), userAgent);
    return out;
}

QString SecureHttp::_sign(const QString &body, const QString &method, const QString &path, const QString &timestamp)
{
    const QByteArray bodyHash = QCryptographicHash::hash(body.toUtf8(), QCryptographicHash::Sha256).toHex();
    // For a GET of /list the message reads like 1700000000000:GET:/list: followed by the 64 hex
    // digits of the body hash.
    const QByteArray message = timestamp.toUtf8() + ':' + method.toUtf8() + ':' + path.toUtf8() + ':' + bodyHash;
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(message, AppConfig::signingSecret().toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

QString SecureHttp::_generateNonce()
{
    QByteArray bytes(16, Qt::Uninitialized);
    // bounded(256) yields 0 to 255, so a byte can take any value.
    for (auto &b : bytes)
        b = char(secureRandom().bounded(256));
    return QString::fromLatin1(bytes.toHex());
}
