#include "services/downloads/download_connection.h"

#include "services/core/curl_multi.h"
#include "utils/log.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <curl/curl.h>
#include <openssl/ssl.h>

namespace {

constexpr int kMaxRedirects = 5;
constexpr unsigned kHead = 1, kData = 2, kEnd = 4;

bool isScheme(const QUrl &url, const char *scheme)
{
    return url.scheme().compare(QLatin1String(scheme), Qt::CaseInsensitive) == 0;
}

bool nameIs(const QByteArray &name, QByteArrayView wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

bool isRedirect(int code)
{
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// What a failed transfer says, the one place libcurl's codes become texts. The handshake, refusal
// and close texts are the engine's own; libcurl's texts for the rest (its "Out of memory" for a
// header line or Location too long to hold among them) say nothing to a user.
QString readableFailure(CURLcode result, const QString &detail)
{
    switch (result) {
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("SSL handshake failed: ") + detail;
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Connection refused");
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("Remote host closed connection");
    case CURLE_OUT_OF_MEMORY:
        return QStringLiteral("Sunucunun yanıtı okunamadı (yanıt başlığı çok uzun)");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Sunucu bulunamadı");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Bağlantı zaman aşımına uğradı");
    case CURLE_RECV_ERROR:
        return QStringLiteral("Sunucuyla bağlantı koptu");
    case CURLE_SEND_ERROR:
        return QStringLiteral("İstek sunucuya gönderilemedi");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("Geçersiz indirme adresi");
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("Sunucunun yanıtı okunamadı");
    default:
        return QStringLiteral("Bağlantı hatası (kod %1)").arg(int(result));
    }
}

const QString kTlsCut = QStringLiteral("Sunucu bağlantıyı güvenli kapatmadan kesti");

} // namespace

// Under TLS a body framed by the close alone is whole only when the peer ends the session with
// close_notify; libcurl takes a TCP close without it as the end too (its OpenSSL reads report
// such a close as a plain end of data). Each connection has its own SSL_CTX: it names its
// DownloadConnection, whose hop notes the close_notify when OpenSSL reads it.
struct TlsCloseWatch {
    static int index()
    {
        static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return i;
    }
    static void onInfo(const SSL *ssl, int where, int alert)
    {
        if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (alert & 0xff) != SSL_AD_CLOSE_NOTIFY)
            return;
        if (auto *self = static_cast<DownloadConnection *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), index())))
            self->_closeNotified = true;
    }
    static CURLcode onTlsStart(CURL *, void *sslCtx, void *selfp)
    {
        auto *self = static_cast<DownloadConnection *>(selfp);
        CurlMulti::installTrust(sslCtx, self->_trust);
        auto *ctx = static_cast<SSL_CTX *>(sslCtx);
        SSL_CTX_set_ex_data(ctx, index(), self);
        SSL_CTX_set_info_callback(ctx, &TlsCloseWatch::onInfo);
        return CURLE_OK;
    }
};

DownloadConnection::DownloadConnection(QUrl url, QList<QPair<QByteArray, QByteArray>> extraHeaders,
                                       QList<QByteArray> extraTrustDer, qint64 bufferSize, QObject *parent)
    : QObject(parent), _url(std::move(url)), _extraHeaders(std::move(extraHeaders)), _trust(std::move(extraTrustDer)),
      _bufferSize(bufferSize)
{}

DownloadConnection::~DownloadConnection()
{
    dropHandle();
}

void DownloadConnection::start()
{
    startHop();
}

void DownloadConnection::abort()
{
    dropHandle();
    _body.clear();
    _bodyPos = 0;
    finish(QStringLiteral("Operation canceled"));
}

void DownloadConnection::dropHandle()
{
    if (_easy) {
        CurlMulti::instance()->remove(_easy);
        curl_easy_cleanup(_easy);
        _easy = nullptr;
    }
    if (_headerList) {
        curl_slist_free_all(_headerList);
        _headerList = nullptr;
    }
}

void DownloadConnection::startHop()
{
    dropHandle();
    _headers.clear();
    _status = 0;
    _reason.clear();
    _redirectTo.clear();
    _paused = false;
    _closeNotified = false;
    _errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');

    _easy = curl_easy_init();
    CurlMulti::applyCommonOptions(_easy, &_trust);
    curl_easy_setopt(_easy, CURLOPT_SSL_CTX_FUNCTION, &TlsCloseWatch::onTlsStart);
    curl_easy_setopt(_easy, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(_easy, CURLOPT_URL, _url.toEncoded(QUrl::RemoveFragment).constData());
    // One request and one answer: HTTP/1.1, whose status line carries the reason phrase.
    curl_easy_setopt(_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(_easy, CURLOPT_HTTPGET, 1L);
    for (const auto &[name, value] : std::as_const(_extraHeaders))
        _headerList = curl_slist_append(_headerList, (name + ": " + value).constData());
    curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headerList);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &DownloadConnection::onHeader);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &DownloadConnection::onBody);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errorBuffer.data());
    // Large reads from the socket: fewer wake-ups on a fast link.
    curl_easy_setopt(_easy, CURLOPT_BUFFERSIZE, 512L * 1024);
    CurlMulti::instance()->add(_easy, [this](CURLcode result) { onDone(int(result)); });
}

size_t DownloadConnection::onHeader(char *data, size_t size, size_t count, void *selfp)
{
    auto *self = static_cast<DownloadConnection *>(selfp);
    const size_t n = size * count;
    if (self->_headDone)
        return n; // trailers of a chunked body: not part of the head that was judged
    const QByteArray line = QByteArray(data, qsizetype(n));
    if (line.startsWith("HTTP/")) {
        // A new answer (an interim one may come before the final one).
        const QByteArray status = line.trimmed();
        const qsizetype sp1 = status.indexOf(' ');
        const qsizetype sp2 = sp1 < 0 ? -1 : status.indexOf(' ', sp1 + 1);
        self->_status = sp1 < 0 ? 0 : status.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt();
        self->_reason = QString::fromLatin1(sp2 < 0 ? QByteArray() : status.mid(sp2 + 1).trimmed());
        self->_headers.clear();
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        if (self->_status < 200)
            return n; // the end of an interim answer; the real one follows
        if (isRedirect(self->_status)) {
            const QByteArray location = self->rawHeader("Location");
            if (!location.isEmpty()) {
                // Followed here, hop by hop; its body is never read.
                self->_redirectTo = self->_url.resolved(QUrl::fromEncoded(location));
                return 0;
            }
        }
        self->_headDone = true;
        self->tell(kHead);
        return n;
    }
    if ((line.startsWith(' ') || line.startsWith('\t')) && !self->_headers.isEmpty()) {
        self->_headers.last().second += ' ' + line.trimmed(); // a folded line continues the last
        return n;
    }
    const qsizetype colon = line.indexOf(':');
    if (colon > 0)
        self->_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    return n;
}

size_t DownloadConnection::onBody(char *data, size_t size, size_t count, void *selfp)
{
    auto *self = static_cast<DownloadConnection *>(selfp);
    const size_t n = size * count;
    if (!self->_headDone)
        return n;
    if (self->bytesAvailable() > 0 && self->bytesAvailable() + qint64(n) > self->_bufferSize) {
        // Held back by libcurl until the reader made room.
        self->_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (self->_bodyPos > 0 && self->_bodyPos >= self->_body.size() / 2) {
        self->_body.remove(0, self->_bodyPos);
        self->_bodyPos = 0;
    }
    self->_body.append(data, qsizetype(n));
    self->tell(kData);
    return n;
}

void DownloadConnection::onDone(int resultCode)
{
    const auto result = CURLcode(resultCode);
    const QString detail = QString::fromUtf8(_errorBuffer.constData()).trimmed();
    const QUrl target = _redirectTo;
    if (_easy) {
        curl_easy_cleanup(_easy);
        _easy = nullptr;
    }
    if (!target.isEmpty()) {
        if (!isScheme(target, "http") && !isScheme(target, "https")) {
            _redirectRefused = true;
            finish(QStringLiteral("Redirect to an unsupported scheme"));
        } else if (isScheme(_url, "https") && isScheme(target, "http")) {
            _insecureRedirect = true;
            finish(QStringLiteral("Insecure redirect"));
        } else if (++_hops > kMaxRedirects) {
            finish(QStringLiteral("Too many redirects"));
        } else {
            _url = target;
            startHop();
        }
        return;
    }
    if (result == CURLE_OK) {
        // A TCP close under TLS without close_notify cut such a body: the engine resumes it.
        if (_headDone && isScheme(_url, "https") && framedByClose() && !_closeNotified) {
            _cutUnderTls = true;
            finish(kTlsCut);
        } else
            finish(_headDone ? QString() : QStringLiteral("Invalid HTTP response"));
        return;
    }
    const QString said = detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail;
    qCInfo(lcDownloads) << "transfer ended with libcurl error" << int(result) << said;
    finish(readableFailure(result, said));
}

void DownloadConnection::finish(const QString &error)
{
    if (_finished)
        return;
    _finished = true;
    _error = error;
    tell(kEnd);
}

void DownloadConnection::tell(unsigned what)
{
    // Signals go out from the event loop: whoever reacts may stop or delete this connection,
    // which libcurl's callbacks must never see.
    const bool queued = _pending != 0;
    _pending |= what;
    if (queued)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            const unsigned what = std::exchange(_pending, 0);
            QPointer<DownloadConnection> alive(this);
            if (what & kHead)
                Q_EMIT metaDataChanged();
            if (alive && (what & kData) && bytesAvailable() > 0)
                Q_EMIT readyRead();
            if (alive && (what & kEnd))
                Q_EMIT finished();
        },
        Qt::QueuedConnection);
}

qint64 DownloadConnection::read(char *data, qint64 max)
{
    const qint64 available = bytesAvailable();
    if (available <= 0)
        return hasError() ? -1 : 0;
    const qint64 got = std::min(max, available);
    std::copy_n(_body.constData() + _bodyPos, got, data);
    _bodyPos += got;
    if (_bodyPos == _body.size()) {
        _body.resize(0); // keeps its capacity
        _bodyPos = 0;
    }
    if (_paused && _easy && bytesAvailable() < _bufferSize / 2) {
        _paused = false;
        curl_easy_pause(_easy, CURLPAUSE_CONT); // may hand over held data at once
    }
    return got;
}

bool DownloadConnection::framedByClose() const
{
    if (_status == 204 || _status == 304 || hasRawHeader("Content-Length"))
        return false;
    const QList<QByteArray> codings = headerElements("Transfer-Encoding");
    return std::none_of(codings.cbegin(), codings.cend(),
                        [](const QByteArray &c) { return c.compare("chunked", Qt::CaseInsensitive) == 0; });
}

bool DownloadConnection::hasRawHeader(const QByteArray &name) const
{
    return std::any_of(_headers.cbegin(), _headers.cend(), [&](const auto &h) { return nameIs(h.first, name); });
}

QByteArray DownloadConnection::rawHeader(const QByteArray &name) const
{
    for (const auto &[n, value] : _headers)
        if (nameIs(n, name))
            return value;
    return {};
}

QList<QByteArray> DownloadConnection::rawHeaderLines(const QByteArray &name) const
{
    QList<QByteArray> values;
    for (const auto &[n, value] : _headers)
        if (nameIs(n, name))
            values.append(value);
    return values;
}

QList<QByteArray> DownloadConnection::headerElements(const QByteArray &name) const
{
    QList<QByteArray> elements;
    for (const QByteArray &line : rawHeaderLines(name))
        for (const QByteArray &element : line.split(','))
            if (const QByteArray e = element.trimmed(); !e.isEmpty())
                elements.append(e);
    return elements;
}
