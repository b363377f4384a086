#include "services/catalogue/tmdb_connection.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QPointer>
#include "config/app_config.h"
#include "services/core/cert_pinning.h"

#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringDecoder>
#include <QTcpSocket>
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

bool headerNameIs(const QByteArray &name, const char *wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

// Drives one socket through connect, TLS, request and answer, and reports once through finished().
class Exchange : public QObject {
    Q_OBJECT
public:
    Exchange(QUrl url, QHostAddress address, QByteArray request, TmdbRequestOptions options)
        : _url(std::move(url)), _address(std::move(address)), _request(std::move(request)), _options(std::move(options))
    {
        _connectTimer.setSingleShot(true);
        _receiveTimer.setSingleShot(true);
        connect(&_connectTimer, &QTimer::timeout, this, [this] {
            fail(TmdbFailureKind::ConnectTimeout,
                 QStringLiteral("The connection took longer than %1 ms").arg(_options.connectTimeout->count()));
        });
        connect(&_receiveTimer, &QTimer::timeout, this, [this] {
            fail(TmdbFailureKind::ReceiveTimeout,
                 QStringLiteral("Receiving data took longer than %1 ms").arg(_options.receiveTimeout->count()));
        });
    }

    ~Exchange() override
    {
        if (_socket) {
            _socket->disconnect(this);
            _socket->abort();
            delete _socket;
        }
    }

    bool isDone() const { return _done; }
    std::exception_ptr error() const { return _error; }
    TmdbHttpResponse takeResponse() { return std::move(_response); }

    void start()
    {
        const bool tls = _url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
        const quint16 port = quint16(_url.port(tls ? 443 : 80));
        if (tls) {
            auto *ssl = new QSslSocket;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            // A development build may name one more trusted certificate (the reference backend's).
            config.setCaCertificates(CertPinning::systemRoots() + extraCaCertificates()
                                     + QSslCertificate::fromData(AppConfig::devExtraTrustPem(), QSsl::Pem));
            config.setPeerVerifyMode(QSslSocket::VerifyPeer);
            ssl->setSslConfiguration(config);
            connect(ssl, &QSslSocket::encrypted, this, &Exchange::sendRequest);
            connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
                _certificateProblem = errors.isEmpty() ? QString() : errors.first().errorString();
                if (_certificateProblem.isEmpty())
                    _certificateProblem = QStringLiteral("certificate rejected");
            });
            _socket = ssl;
        } else {
            _socket = new QTcpSocket;
        }
        _socket->setProxy(QNetworkProxy::NoProxy);
        connect(_socket, &QAbstractSocket::connected, this, &Exchange::onConnected);
        connect(_socket, &QIODevice::readyRead, this, &Exchange::onReadyRead);
        connect(_socket, &QAbstractSocket::errorOccurred, this, &Exchange::onError);
        connect(_socket, &QAbstractSocket::disconnected, this, &Exchange::onClosed);
        if (_options.connectTimeout)
            Clock::start(_connectTimer, *_options.connectTimeout);
        if (tls)
            static_cast<QSslSocket *>(_socket)->connectToHostEncrypted(_address.toString(), port, _url.host());
        else
            _socket->connectToHost(_address, port);
    }

signals:
    void finished();

private:
    void onConnected()
    {
        _connectTimer.stop();
        _connected = true;
        armReceiveTimer(); // covers the TLS handshake and the wait for the answer
        if (!qobject_cast<QSslSocket *>(_socket))
            sendRequest();
    }

    void sendRequest()
    {
        armReceiveTimer();
        _socket->write(_request);
    }

    void armReceiveTimer()
    {
        if (_options.receiveTimeout)
            Clock::start(_receiveTimer, *_options.receiveTimeout);
    }

    void onReadyRead()
    {
        if (_done)
            return;
        _buffer += _socket->readAll();
        armReceiveTimer();
        parse();
    }

    void onError(QAbstractSocket::SocketError error)
    {
        if (_done)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError) {
            onClosed();
            return;
        }
        const QString text = _socket->errorString();
        if (!_certificateProblem.isEmpty()) {
            fail(TmdbFailureKind::BadCertificate, QStringLiteral("Certificate check failed: ") + _certificateProblem);
        } else if (!_connected) {
            fail(TmdbFailureKind::ConnectionError, QStringLiteral("Connection failed: ") + text);
        } else if (error == QAbstractSocket::SslHandshakeFailedError || !_socketEncryptedOrPlain()) {
            fail(TmdbFailureKind::Unknown, QStringLiteral("HandshakeException: ") + text);
        } else {
            fail(TmdbFailureKind::Unknown, QStringLiteral("SocketException: ") + text);
        }
    }

    bool _socketEncryptedOrPlain() const
    {
        auto *ssl = qobject_cast<QSslSocket *>(_socket);
        return !ssl || ssl->isEncrypted();
    }

    void onClosed()
    {
        if (_done)
            return;
        _buffer += _socket->readAll();
        _closed = true;
        parse();
        if (_done)
            return;
        if (!_certificateProblem.isEmpty())
            fail(TmdbFailureKind::BadCertificate, QStringLiteral("Certificate check failed: ") + _certificateProblem);
        else if (!_connected)
            fail(TmdbFailureKind::ConnectionError, QStringLiteral("Connection failed: connection closed"));
        else if (!_socketEncryptedOrPlain())
            fail(TmdbFailureKind::Unknown, QStringLiteral("HandshakeException: Connection closed during handshake"));
        else if (_headersDone)
            fail(TmdbFailureKind::Unknown, QStringLiteral("Connection closed while receiving data"));
        else
            fail(TmdbFailureKind::Unknown, QStringLiteral("Connection closed before full header was received"));
    }

    // Reads status line and headers once they are complete, then the body by its framing:
    // chunked, Content-Length, or up to the close of the connection.
    void parse()
    {
        if (!_headersDone) {
            const qsizetype end = _buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = _buffer.left(end).split('\n');
            _buffer.remove(0, end + 4);
            const QList<QByteArray> status = lines.first().trimmed().split(' ');
            bool ok = false;
            const int code = status.size() >= 2 ? status.at(1).toInt(&ok) : 0;
            if (!status.first().startsWith("HTTP/1.") || !ok) {
                fail(TmdbFailureKind::Unknown, QStringLiteral("Invalid response status line"));
                return;
            }
            if (code >= 100 && code < 200) { // an interim answer; the real one follows
                parse();
                return;
            }
            _response.statusCode = code;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                _response.headers.append({name, value});
                if (headerNameIs(name, "transfer-encoding") && value.toLower().contains("chunked"))
                    _chunked = true;
                else if (headerNameIs(name, "content-length"))
                    _contentLength = value.toLongLong(&ok), _hasLength = ok;
            }
            _headersDone = true;
            if (!_chunked && !_hasLength && (code == 204 || code == 304))
                _hasLength = true, _contentLength = 0;
        }
        if (_chunked) {
            parseChunks();
        } else if (_hasLength) {
            if (_buffer.size() >= _contentLength) {
                _response.body = _buffer.left(_contentLength);
                succeed();
            }
        } else if (_closed) {
            _response.body = _buffer;
            succeed();
        }
    }

    void parseChunks()
    {
        for (;;) {
            const qsizetype lineEnd = _buffer.indexOf("\r\n", _chunkPos);
            if (lineEnd < 0)
                return;
            QByteArray sizeText = _buffer.mid(_chunkPos, lineEnd - _chunkPos);
            if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
                sizeText.truncate(semi);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                fail(TmdbFailureKind::Unknown, QStringLiteral("Invalid chunk in response body"));
                return;
            }
            if (size == 0) { // last chunk; trailers are not read
                succeed();
                return;
            }
            if (_buffer.size() < lineEnd + 2 + size + 2)
                return;
            _response.body += _buffer.mid(lineEnd + 2, size);
            _chunkPos = lineEnd + 2 + size + 2;
        }
    }

    void succeed()
    {
        if (_done)
            return;
        _done = true;
        stopAll();
        emit finished();
    }

    void fail(TmdbFailureKind kind, QString message)
    {
        if (_done)
            return;
        _done = true;
        _error = std::make_exception_ptr(
            TmdbHttpError(kind, message + QStringLiteral(" (GET ") + TmdbConnection::redactedUrl(_url) + u')'));
        stopAll();
        emit finished();
    }

    void stopAll()
    {
        _connectTimer.stop();
        _receiveTimer.stop();
        if (_socket) {
            _socket->disconnect(this);
            _socket->abort();
        }
    }

    QUrl _url;
    QHostAddress _address;
    QByteArray _request;
    TmdbRequestOptions _options;
    QAbstractSocket *_socket = nullptr;
    QTimer _connectTimer;
    QTimer _receiveTimer;
    QByteArray _buffer;
    QString _certificateProblem;
    TmdbHttpResponse _response;
    std::exception_ptr _error;
    qint64 _contentLength = 0;
    qsizetype _chunkPos = 0;
    bool _hasLength = false;
    bool _chunked = false;
    bool _headersDone = false;
    bool _connected = false;
    bool _closed = false;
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

    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool tls = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (url.port() != -1 && url.port() != (tls ? 443 : 80))
        host += ':' + QByteArray::number(url.port());
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : options.headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";

    auto exchange = std::make_unique<Exchange>(url, address, std::move(request), std::move(options));
    exchange->start();
    if (!exchange->isDone())
        co_await qCoro(exchange.get(), &Exchange::finished);
    if (exchange->error())
        std::rethrow_exception(exchange->error());
    co_return exchange->takeResponse();
}

#include "tmdb_connection.moc"
