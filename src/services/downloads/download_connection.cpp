#include "services/downloads/download_connection.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <algorithm>

namespace {

constexpr int kMaxRedirects = 5;
constexpr qsizetype kMaxHead = 64 * 1024;

bool isHttps(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool isHttp(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0;
}

bool nameIs(const QByteArray &name, QByteArrayView wanted)
{
    return name.compare(wanted, Qt::CaseInsensitive) == 0;
}

} // namespace

DownloadConnection::DownloadConnection(QUrl url, QList<QPair<QByteArray, QByteArray>> extraHeaders,
                                       QSslConfiguration tls, qint64 bufferSize, QObject *parent)
    : QObject(parent), _url(std::move(url)), _extraHeaders(std::move(extraHeaders)), _tls(std::move(tls)),
      _bufferSize(bufferSize)
{}

DownloadConnection::~DownloadConnection()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
        delete _socket;
    }
}

void DownloadConnection::start()
{
    connectTo(_url);
}

void DownloadConnection::abort()
{
    if (_socket) {
        _socket->disconnect(this);
        _socket->abort();
        _socket->deleteLater();
        _socket = nullptr;
    }
    _decoded.clear();
    _remaining = 0;
    finish(QStringLiteral("Operation canceled"));
}

void DownloadConnection::dropSocket()
{
    if (!_socket)
        return;
    _socket->disconnect(this);
    _socket->abort();
    _socket->deleteLater();
    _socket = nullptr;
}

void DownloadConnection::connectTo(const QUrl &url)
{
    dropSocket();
    _head.clear();
    _headers.clear();
    _status = 0;
    _reason.clear();
    _closed = false;
    _certificateProblem.clear();

    const bool tls = isHttps(url);
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls) {
        auto *ssl = new QSslSocket(this);
        QSslConfiguration config = _tls;
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        ssl->setSslConfiguration(config);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            _certificateProblem
                = errors.isEmpty() ? QStringLiteral("certificate rejected") : errors.first().errorString();
        });
        _socket = ssl;
    } else {
        _socket = new QTcpSocket(this);
    }
    // What the socket may hold ahead of the reader: memory stays flat whatever the file's size.
    _socket->setReadBufferSize(_bufferSize);

    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty() || !target.startsWith('/'))
        target.prepend('/');
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: "
                         + url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1() + "\r\n";
    for (const auto &[name, value] : std::as_const(_extraHeaders))
        request += name + ": " + value + "\r\n";
    // One answer per connection: its end is the end of the body or of the connection.
    request += "Connection: close\r\n\r\n";

    auto send = [this, request] {
        if (_socket)
            _socket->write(request);
    };
    connect(_socket, &QIODevice::readyRead, this, &DownloadConnection::onReadyRead);
    connect(_socket, &QAbstractSocket::disconnected, this, &DownloadConnection::onClosed);
    connect(_socket, &QAbstractSocket::errorOccurred, this, &DownloadConnection::onError);
    if (tls) {
        auto *ssl = static_cast<QSslSocket *>(_socket);
        connect(ssl, &QSslSocket::encrypted, this, send);
        ssl->connectToHostEncrypted(url.host(), port);
    } else {
        connect(_socket, &QAbstractSocket::connected, this, send);
        _socket->connectToHost(url.host(), port);
    }
}

void DownloadConnection::onError()
{
    if (!_socket || _finished)
        return;
    if (_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    QString text = _socket->errorString();
    if (!_certificateProblem.isEmpty())
        text = QStringLiteral("SSL handshake failed: ") + _certificateProblem;
    finish(text);
}

void DownloadConnection::onClosed()
{
    if (!_socket || _finished || _closed)
        return;
    _closed = true;
    onReadyRead(); // what arrived with the close
    if (_finished)
        return;
    if (!_headDone) {
        finish(QStringLiteral("Connection closed"));
        return;
    }
    switch (_framing) {
    case Framing::UntilClose:
        finish();
        break;
    case Framing::Length:
        // A body cut short: what arrived stays readable, the answer ends with an error.
        if (_socket->bytesAvailable() < _remaining)
            finish(QStringLiteral("Remote host closed connection"));
        break;
    case Framing::Chunked:
        finish(QStringLiteral("Remote host closed connection"));
        break;
    }
}

void DownloadConnection::onReadyRead()
{
    if (!_socket || _finished)
        return;
    if (!_headDone) {
        if (!parseHead())
            return;
        if (_finished || !_headDone)
            return;
        Q_EMIT metaDataChanged();
        if (!_socket || _finished)
            return;
    }
    if (_framing == Framing::Chunked)
        pumpChunked();
    checkBodyEnd();
    if (bytesAvailable() > 0)
        Q_EMIT readyRead();
}

bool DownloadConnection::parseHead()
{
    for (;;) {
        while (_socket->canReadLine()) {
            const QByteArray line = _socket->readLine(kMaxHead);
            _head += line;
            if (line != "\r\n" && line != "\n")
                continue;
            // A whole head: the status line and the header lines.
            const QList<QByteArray> lines = _head.trimmed().split('\n');
            _head.clear();
            const QByteArray statusLine = lines.value(0).trimmed();
            const qsizetype sp1 = statusLine.indexOf(' ');
            const qsizetype sp2 = sp1 < 0 ? -1 : statusLine.indexOf(' ', sp1 + 1);
            bool ok = false;
            const int code = sp1 < 0 ? 0 : statusLine.mid(sp1 + 1, sp2 < 0 ? -1 : sp2 - sp1 - 1).toInt(&ok);
            if (!statusLine.startsWith("HTTP/1.") || !ok || code < 100) {
                finish(QStringLiteral("Invalid HTTP response"));
                return false;
            }
            if (code < 200) // an interim answer; the real one follows
                continue;
            _headers.clear();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray l = lines.at(i).trimmed();
                const qsizetype colon = l.indexOf(':');
                if (colon > 0)
                    _headers.append({l.left(colon).trimmed(), l.mid(colon + 1).trimmed()});
            }
            if ((code == 301 || code == 302 || code == 303 || code == 307 || code == 308) && hasRawHeader("Location")) {
                followRedirect(_url.resolved(QUrl::fromEncoded(rawHeader("Location"))));
                return false;
            }
            _status = code;
            _reason = QString::fromLatin1(sp2 < 0 ? QByteArray() : statusLine.mid(sp2 + 1).trimmed());
            bool lengthOk = false;
            const qint64 length = rawHeader("Content-Length").toLongLong(&lengthOk);
            if (rawHeader("Transfer-Encoding").toLower().contains("chunked")) {
                _framing = Framing::Chunked;
            } else if (hasRawHeader("Content-Length") && lengthOk && length >= 0) {
                _framing = Framing::Length;
                _remaining = length;
            } else if (code == 204 || code == 304) {
                _framing = Framing::Length;
                _remaining = 0;
            } else {
                _framing = Framing::UntilClose;
            }
            _headDone = true;
            return true;
        }
        if (_socket->bytesAvailable() + _head.size() > kMaxHead) {
            finish(QStringLiteral("Invalid HTTP response: head too long"));
            return false;
        }
        return false;
    }
}

void DownloadConnection::followRedirect(const QUrl &target)
{
    if (!isHttp(target) && !isHttps(target)) {
        _redirectRefused = true;
        dropSocket();
        finish(QStringLiteral("Redirect to an unsupported scheme"));
        return;
    }
    if (isHttps(_url) && isHttp(target)) {
        dropSocket();
        finish(QStringLiteral("Insecure redirect"));
        return;
    }
    if (++_hops > kMaxRedirects) {
        dropSocket();
        finish(QStringLiteral("Too many redirects"));
        return;
    }
    _url = target;
    connectTo(target);
}

void DownloadConnection::pumpChunked()
{
    while (_socket && !_finished) {
        if (_inTrailers) {
            if (!_socket->canReadLine())
                return;
            const QByteArray line = _socket->readLine(kMaxHead);
            if (line == "\r\n" || line == "\n") {
                finish();
                return;
            }
            continue;
        }
        if (_chunkNeedsCrlf) {
            if (!_socket->canReadLine())
                return;
            if (!_socket->readLine(kMaxHead).trimmed().isEmpty()) {
                finish(QStringLiteral("Invalid chunk in response body"));
                return;
            }
            _chunkNeedsCrlf = false;
            continue;
        }
        if (_chunkLeft == 0) {
            if (!_socket->canReadLine()) {
                if (_socket->bytesAvailable() > kMaxHead)
                    finish(QStringLiteral("Invalid chunk in response body"));
                return;
            }
            QByteArray sizeText = _socket->readLine(kMaxHead);
            if (const qsizetype semi = sizeText.indexOf(';'); semi >= 0)
                sizeText.truncate(semi);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                finish(QStringLiteral("Invalid chunk in response body"));
                return;
            }
            if (size == 0)
                _inTrailers = true;
            else
                _chunkLeft = size;
            continue;
        }
        const qint64 room = _bufferSize - _decoded.size();
        const qint64 take = std::min({_chunkLeft, _socket->bytesAvailable(), room});
        if (take <= 0)
            return;
        _decoded += _socket->read(take);
        _chunkLeft -= take;
        if (_chunkLeft == 0)
            _chunkNeedsCrlf = true;
    }
}

void DownloadConnection::checkBodyEnd()
{
    if (_finished || !_headDone || !_socket)
        return;
    // The whole body is here once the socket holds the rest of it; it stays readable.
    if (_framing == Framing::Length && _socket->bytesAvailable() >= _remaining)
        finish();
}

qint64 DownloadConnection::bytesAvailable() const
{
    if (!_headDone)
        return 0;
    switch (_framing) {
    case Framing::Length:
        return _socket ? std::min(_socket->bytesAvailable(), _remaining) : 0;
    case Framing::Chunked:
        return _decoded.size();
    case Framing::UntilClose:
        return _socket ? _socket->bytesAvailable() : 0;
    }
    return 0;
}

qint64 DownloadConnection::read(char *data, qint64 max)
{
    const qint64 available = bytesAvailable();
    if (available <= 0)
        return hasError() ? -1 : 0;
    const qint64 want = std::min(max, available);
    qint64 got = 0;
    if (_framing == Framing::Chunked) {
        std::copy_n(_decoded.constData(), want, data);
        _decoded.remove(0, want);
        got = want;
        pumpChunked();
    } else {
        got = _socket->read(data, want);
        if (got < 0)
            return -1;
        if (_framing == Framing::Length)
            _remaining -= got;
    }
    return got;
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

void DownloadConnection::finish(const QString &error)
{
    if (_finished)
        return;
    _finished = true;
    _error = error;
    Q_EMIT finished();
}
