#include "services/catalogue/tmdb_connection.h"

#include "services/core/curl_multi.h"

#include <QHostInfo>
#include <QStringDecoder>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>

#include "utils/clock.h"

namespace {

TmdbConnection::Resolver &resolverOverride()
{
    static TmdbConnection::Resolver resolver;
    return resolver;
}

QList<QSslCertificate> &extraCaCertificates()
{
    static QList<QSslCertificate> certificates;
    return certificates;
}

// Bridges QHostInfo's callback to a signal a coroutine can wait for.
class HostLookup : public QObject {
    Q_OBJECT
public:
    bool done = false;
    QHostInfo info;
    void finish(const QHostInfo &result)
    {
        info = result;
        done = true;
        emit finished();
    }
signals:
    void finished();
};

QCoro::Task<QList<QHostAddress>> systemLookup(QString host, QAbstractSocket::NetworkLayerProtocol family)
{
    auto lookup = std::make_unique<HostLookup>();
    HostLookup *raw = lookup.get();
    QHostInfo::lookupHost(host, raw, [raw](const QHostInfo &info) { raw->finish(info); });
    if (!raw->done)
        co_await qCoro(raw, &HostLookup::finished);
    QList<QHostAddress> result;
    if (raw->info.error() != QHostInfo::NoError)
        co_return result; // a lookup error counts as "none found"
    for (const QHostAddress &address : raw->info.addresses()) {
        if (family == QAbstractSocket::AnyIPProtocol || address.protocol() == family)
            result.append(address);
    }
    co_return result;
}

QCoro::Task<QList<QHostAddress>> lookup(QString host, QAbstractSocket::NetworkLayerProtocol family)
{
    if (resolverOverride())
        co_return co_await resolverOverride()(host, family);
    co_return co_await systemLookup(host, family);
}

// One GET on libcurl (CurlMulti on the event loop) to the address chosen for the host, with TLS
// checked against the URL's host name; reports once through finished().
class Exchange : public QObject {
    Q_OBJECT
public:
    Exchange(QUrl url, QByteArray target, QHostAddress address, TmdbRequestOptions options)
        : _url(std::move(url)), _target(std::move(target)), _address(std::move(address)), _options(std::move(options)),
          _trust(CurlMulti::extraTrust(extraCaCertificates()))
    {
        _receiveTimer.setSingleShot(true);
        _connectTimer.setSingleShot(true);
        // The connect time-out covers the TCP connection only; the TLS handshake counts as
        // waiting for the answer, from the moment the connection was made. (libcurl 7.88 gives
        // CURLINFO_CONNECT_TIME_T only once the handshake is done, so it cannot tell.)
        connect(&_connectTimer, &QTimer::timeout, this, [this] {
            if (!_lastLook) {
                // A connection made in this same turn of the event loop has not been seen by
                // libcurl yet: look once more after its socket events.
                _lastLook = true;
                _connectTimer.start(0);
                return;
            }
            stop();
            fail(TmdbFailureKind::ConnectTimeout,
                 QStringLiteral("The connection took longer than %1 ms").arg(_options.connectTimeout->count()));
        });
        connect(&_receiveTimer, &QTimer::timeout, this, [this] {
            stop();
            fail(TmdbFailureKind::ReceiveTimeout,
                 QStringLiteral("Receiving data took longer than %1 ms").arg(_options.receiveTimeout->count()));
        });
    }

    ~Exchange() override { stop(); }

    bool isDone() const { return _done; }
    std::exception_ptr error() const { return _error; }
    TmdbHttpResponse takeResponse() { return std::move(_response); }

    void start()
    {
        const bool tls = _url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const int port = _url.port(tls ? 443 : 80);
        QByteArray authority = _url.host(QUrl::FullyEncoded).toLatin1();
        if (authority.contains(':'))
            authority = '[' + authority + ']';
        const QByteArray full = (tls ? "https://" : "http://") + authority + ':' + QByteArray::number(port) + _target;
        _errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');
        _easy = curl_easy_init();
        CurlMulti::applyCommonOptions(_easy, &_trust);
        // libcurl sets up TLS right after the TCP connection is made: that is the connect.
        curl_easy_setopt(_easy, CURLOPT_SSL_CTX_FUNCTION, &Exchange::onTlsStart);
        curl_easy_setopt(_easy, CURLOPT_SSL_CTX_DATA, this);
        curl_easy_setopt(_easy, CURLOPT_URL, full.constData());
        // The connection goes to the address chosen above, never to another of the host's.
        QByteArray address = _address.toString().toLatin1();
        if (_address.protocol() == QAbstractSocket::IPv6Protocol)
            address = '[' + address + ']';
        _resolve = curl_slist_append(nullptr, _url.host().toLatin1() + ':' + QByteArray::number(port) + ':' + address);
        curl_easy_setopt(_easy, CURLOPT_RESOLVE, _resolve);
        curl_easy_setopt(_easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        for (const auto &[name, value] : std::as_const(_options.headers))
            _headers = curl_slist_append(_headers, (name + ": " + value).constData());
        // The request carries only the headers asked for (libcurl would add "Accept: */*").
        if (std::none_of(_options.headers.cbegin(), _options.headers.cend(),
                         [](const auto &h) { return h.first.compare("Accept", Qt::CaseInsensitive) == 0; }))
            _headers = curl_slist_append(_headers, "Accept:");
        curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, _headers);
        curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, _errorBuffer.data());
        curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeader);
        curl_easy_setopt(_easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
        curl_easy_setopt(_easy, CURLOPT_WRITEDATA, this);
        // An answer that says at once it is longer than the cap fails before its body is read.
        curl_easy_setopt(_easy, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(TmdbConnection::kMaxAnswerBytes));
        curl_easy_setopt(_easy, CURLOPT_PREREQFUNCTION, &Exchange::onConnected);
        curl_easy_setopt(_easy, CURLOPT_PREREQDATA, this);
        if (_options.connectTimeout)
            Clock::start(_connectTimer, *_options.connectTimeout);
        else if (_options.receiveTimeout)
            Clock::start(_receiveTimer, *_options.receiveTimeout);
        CurlMulti::instance()->add(_easy, [this](CURLcode result) { onDone(result); });
    }

signals:
    void finished();

private:
    static CURLcode onTlsStart(CURL *, void *sslCtx, void *selfp)
    {
        auto *self = static_cast<Exchange *>(selfp);
        CurlMulti::installTrust(sslCtx, self->_trust);
        self->heardFrom();
        return CURLE_OK;
    }

    // Connected (for http, or through TLS): from here on the answer may stay silent only so long.
    static int onConnected(void *self, char *, char *, int, int)
    {
        static_cast<Exchange *>(self)->heardFrom();
        return CURL_PREREQFUNC_OK;
    }

    void heardFrom()
    {
        _connected = true;
        _connectTimer.stop();
        if (_options.receiveTimeout)
            Clock::start(_receiveTimer, *_options.receiveTimeout);
    }

    static size_t onHeader(char *data, size_t size, size_t count, void *selfp)
    {
        auto *self = static_cast<Exchange *>(selfp);
        const size_t n = size * count;
        self->heardFrom();
        const QByteArray line(data, qsizetype(n));
        if (line.startsWith("HTTP/")) { // a new answer: an interim one may come first
            self->_response.headers.clear();
            self->_statusSeen = true;
            return n;
        }
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            self->_response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        return n;
    }

    static size_t onBody(char *data, size_t size, size_t count, void *selfp)
    {
        auto *self = static_cast<Exchange *>(selfp);
        self->heardFrom();
        const qsizetype n = qsizetype(size * count);
        // Chunked or up to the close: the running total decides; the transfer stops here.
        if (n > TmdbConnection::kMaxAnswerBytes - self->_response.body.size()) {
            self->_tooLarge = true;
            return CURL_WRITEFUNC_ERROR;
        }
        self->_response.body.append(data, n);
        return size * count;
    }

    void onDone(CURLcode result)
    {
        const QString detail = QString::fromUtf8(_errorBuffer.constData()).trimmed();
        long code = 0;
        curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &code);
        stop();
        if (_tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
            _response.body.clear();
            fail(TmdbFailureKind::Unknown,
                 QStringLiteral("Answer larger than %1 bytes").arg(TmdbConnection::kMaxAnswerBytes));
            return;
        }
        if (result == CURLE_OK) {
            _response.statusCode = int(code);
            _done = true;
            emit finished();
            return;
        }
        switch (result) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
            fail(TmdbFailureKind::ConnectionError, QStringLiteral("Connection failed: ") + detail);
            break;
        case CURLE_OPERATION_TIMEDOUT:
            if (!_connected && _options.connectTimeout)
                fail(TmdbFailureKind::ConnectTimeout,
                     QStringLiteral("The connection took longer than %1 ms").arg(_options.connectTimeout->count()));
            else
                fail(TmdbFailureKind::Unknown, QStringLiteral("SocketException: ") + detail);
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            fail(TmdbFailureKind::BadCertificate, QStringLiteral("Certificate check failed: ") + detail);
            break;
        case CURLE_SSL_CONNECT_ERROR:
            fail(TmdbFailureKind::Unknown, QStringLiteral("HandshakeException: ") + detail);
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
            fail(TmdbFailureKind::Unknown, _statusSeen
                                               ? QStringLiteral("Connection closed while receiving data")
                                               : QStringLiteral("Connection closed before full header was received"));
            break;
        default:
            fail(TmdbFailureKind::Unknown, QStringLiteral("SocketException: ") + detail);
            break;
        }
    }

    void fail(TmdbFailureKind kind, QString message)
    {
        if (_done)
            return;
        _done = true;
        _error = std::make_exception_ptr(
            TmdbHttpError(kind, message + QStringLiteral(" (GET ") + TmdbConnection::redactedUrl(_url) + u')'));
        emit finished();
    }

    void stop()
    {
        _receiveTimer.stop();
        _connectTimer.stop();
        if (_easy) {
            CurlMulti::instance()->remove(_easy);
            curl_easy_cleanup(_easy);
            _easy = nullptr;
        }
        curl_slist_free_all(_headers);
        curl_slist_free_all(_resolve);
        _headers = _resolve = nullptr;
    }

    QUrl _url;
    QByteArray _target;
    QHostAddress _address;
    TmdbRequestOptions _options;
    QList<QByteArray> _trust;
    CURL *_easy = nullptr;
    curl_slist *_headers = nullptr;
    curl_slist *_resolve = nullptr;
    QByteArray _errorBuffer;
    QTimer _receiveTimer;
    QTimer _connectTimer;
    TmdbHttpResponse _response;
    std::exception_ptr _error;
    bool _connected = false;
    bool _statusSeen = false;
    bool _lastLook = false;
    bool _tooLarge = false;
    bool _done = false;
};

TmdbHttpError hostLookupFailed(const QString &host)
{
    return TmdbHttpError(TmdbFailureKind::ConnectionError, QStringLiteral("Host lookup failed: ") + host);
}

} // namespace

QByteArray TmdbHttpResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString TmdbHttpResponse::textByDeclaredCharset() const
{
    QByteArray charset;
    for (QByteArray part : header("Content-Type").split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
            break;
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(body);
    }
    return QString::fromLatin1(body);
}

void TmdbConnection::setResolverForTesting(Resolver resolver)
{
    resolverOverride() = std::move(resolver);
}

void TmdbConnection::setExtraCaCertificatesForTesting(QList<QSslCertificate> certificates)
{
    extraCaCertificates() = std::move(certificates);
}

QCoro::Task<QHostAddress> TmdbConnection::pickAddress(QString host)
{
    // An IP literal is its own address.
    if (QHostAddress literal; literal.setAddress(host))
        co_return literal;
    const QList<QHostAddress> ipv4 = co_await lookup(host, QAbstractSocket::IPv4Protocol);
    if (!ipv4.isEmpty())
        co_return ipv4.first();
    const QList<QHostAddress> any = co_await lookup(host, QAbstractSocket::AnyIPProtocol);
    if (!any.isEmpty())
        co_return any.first();
    throw hostLookupFailed(host);
}

QString TmdbConnection::redactedUrl(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QCoro::Task<TmdbHttpResponse> TmdbConnection::get(QUrl url, QByteArray target, TmdbRequestOptions options)
{
    const QHostAddress address = co_await pickAddress(url.host());

    auto exchange = std::make_unique<Exchange>(url, std::move(target), address, std::move(options));
    exchange->start();
    if (!exchange->isDone())
        co_await qCoro(exchange.get(), &Exchange::finished);
    if (exchange->error())
        std::rethrow_exception(exchange->error());
    co_return exchange->takeResponse();
}

#include "tmdb_connection.moc"
