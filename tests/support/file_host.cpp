/*
 * Serves registered pages and files over plain HTTP on loopback and can spoil file downloads on
 * purpose. onReadyRead collects one request head per connection, answer picks a page, a 404 or a
 * file, and sendBody writes a file's bytes at once or in drips. Counters shared by all file paths
 * decide which requests a fault hits; pages and unknown paths don't use them up. Requests are
 * logged when they are answered, not when they arrive, so a head delay also delays their entry.
 */
#include "support/file_host.h"

#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

QByteArray FileHost::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

FileHost::FileHost(QObject *parent) : QObject(parent), _server(new QTcpServer(this))
{
    _startMs = QDateTime::currentMSecsSinceEpoch();
    _server->listen(QHostAddress::LocalHost, 0);
    connect(_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = _server->nextPendingConnection()) {
            ++_open;
            // Keeps the highest number of connections open at the same time, which the decrement
            // on disconnect doesn't lower.
            _maxOpen = std::max(_maxOpen, _open);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --_open;
                _buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

FileHost::~FileHost() = default;

quint16 FileHost::port() const
{
    return _server->serverPort();
}

QString FileHost::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

void FileHost::addFile(const QByteArray &path, QByteArray data)
{
    _files.insert(path, std::move(data));
}

void FileHost::addPage(const QByteArray &path, int status, QByteArray contentType, QByteArray body,
                       QList<QPair<QByteArray, QByteArray>> extraHeaders)
{
    _pages.insert(path, Page {status, std::move(contentType), std::move(body), std::move(extraHeaders)});
}

int FileHost::requestCount(const QByteArray &path) const
{
    int n = 0;
    for (const auto &r : _requests)
        n += r.path == path;
    return n;
}

void FileHost::onReadyRead(QTcpSocket *socket)
{
    // A head may arrive in pieces, so each socket has a buffer that grows until the blank line
    // turns up. Whatever follows the blank line is dropped.
    QByteArray &buffer = _buffers[socket];
    buffer += socket->readAll();
    const int end = buffer.indexOf("\r\n\r\n");
    if (end < 0 || buffer.isEmpty())
        return;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    buffer.clear();
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr); // one request per connection
    Request request;
    // "GET /a.mp4 HTTP/1.1" gives method GET and path /a.mp4. value() returns an empty array for a
    // missing part, so a malformed line doesn't index out of range. A query string stays part of
    // the path.
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append(
                QPair<QByteArray, QByteArray>(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    request.range = request.header("Range");
    // Taken before any delay, so it is the arrival time relative to the host's creation.
    request.atMs = QDateTime::currentMSecsSinceEpoch() - _startMs;
    request.openConnections = _open;
    if (_faults.headDelayMs > 0) {
        // The client may hang up during the delay and the socket be deleted; the guard is then
        // null, and the request is neither answered nor logged.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(_faults.headDelayMs, this, [this, guard, request] {
            if (guard)
                answer(guard, request);
        });
    } else {
        answer(socket, request);
    }
}

void FileHost::answer(QTcpSocket *socket, Request request)
{
    auto head = [](int status, const QByteArray &reason, const QList<QPair<QByteArray, QByteArray>> &headers) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
        for (const auto &h : headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "Connection: close\r\n\r\n";
        return out;
    };
    // Pages are looked up first, so a page hides a file with the same path.
    if (auto page = _pages.constFind(request.path); page != _pages.constEnd()) {
        request.status = page->status;
        _requests.append(request);
        auto headers = page->headers;
        headers.append(QPair<QByteArray, QByteArray>("Content-Type", page->contentType));
        headers.append(QPair<QByteArray, QByteArray>("Content-Length", QByteArray::number(page->body.size())));
        socket->write(head(page->status, page->status / 100 == 2 ? "OK" : "Found", headers));
        socket->write(page->body);
        socket->disconnectFromHost();
        return;
    }
    auto file = _files.constFind(request.path);
    if (file == _files.constEnd()) {
        request.status = 404;
        _requests.append(request);
        socket->write(head(404, "Not Found", {{"Content-Length", "0"}}));
        socket->disconnectFromHost();
        return;
    }
    // The early faults take consecutive ranges of k. With refuseFirst 2, silentFirst 1 and
    // errorFirst 3, requests 0 and 1 are aborted, 2 gets silence, 3 to 5 get the error status, and
    // 6 is the first to be served.
    const int k = _fileRequests++;
    if (k < _faults.refuseFirst) {
        _requests.append(request);
        socket->abort();
        return;
    }
    if (k >= _faults.refuseFirst && k < _faults.refuseFirst + _faults.silentFirst) {
        _requests.append(request); // heard, never answered
        return;
    }
    if (k < _faults.refuseFirst + _faults.silentFirst + _faults.errorFirst) {
        request.status = _faults.errorStatus;
        _requests.append(request);
        socket->write(head(_faults.errorStatus, _faults.errorReason, {{"Content-Length", "0"}}));
        socket->disconnectFromHost();
        return;
    }
    const QByteArray &data = *file;
    const qint64 size = data.size();
    qint64 from = 0;
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}};
    // Only open-ended ranges match. "bytes=0-99" doesn't, and gets the whole file with status 200,
    // as does any range when honourRange is off.
    static const QRegularExpression rangeRe(QStringLiteral(R"(^bytes=(\d+)-$)"));
    const auto m = rangeRe.match(QString::fromLatin1(request.range));
    if (_faults.honourRange && m.hasMatch()) {
        from = m.captured(1).toLongLong();
        // Offsets count from 0, so in a file of 1000 bytes 999 is the last valid start. From 400
        // the header below reads "bytes 400-999/1000".
        if (from >= size) {
            request.status = 416;
            _requests.append(request);
            socket->write(head(416, "Range Not Satisfiable",
                               {{"Content-Range", "bytes */" + QByteArray::number(size)}, {"Content-Length", "0"}}));
            socket->disconnectFromHost();
            return;
        }
        status = 206;
        headers.append(QPair<QByteArray, QByteArray>("Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                                          + QByteArray::number(size - 1) + '/'
                                                                          + QByteArray::number(size)));
    }
    const QByteArray body = data.mid(from);
    if (_faults.noContentLength)
        headers.append(QPair<QByteArray, QByteArray>("Transfer-Encoding", "chunked"));
    else
        headers.append(QPair<QByteArray, QByteArray>("Content-Length", QByteArray::number(body.size())));
    request.status = status;
    _requests.append(request);
    socket->write(head(status, status == 206 ? "Partial Content" : "OK", headers));
    // A negative stallAfter turns stalling off. A stalled request returns before the cut check and
    // so doesn't use up a cut.
    if (_faults.stallAfter >= 0 && _stalls < _faults.stallTimes) {
        ++_stalls;
        // Part of the body, then silence on an open connection.
        const QByteArray part = body.left(_faults.stallAfter);
        // Chunk sizes are hexadecimal: a part of 26 bytes is announced as "1a".
        socket->write(_faults.noContentLength ? QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n" : part);
        _bytesSent += part.size();
        return;
    }
    qint64 cutAt = -1;
    // The head already sent still states the full length, so without chunking the client can
    // notice that the body is short.
    if (_faults.cutAfter >= 0 && _cuts < _faults.cutTimes) {
        ++_cuts;
        cutAt = _faults.cutAfter;
    }
    sendBody(socket, body, cutAt, _faults.noContentLength);
}

void FileHost::sendBody(QTcpSocket *socket, QByteArray body, qint64 cutAt, bool chunked)
{
    // A cut beyond the end sends the body whole: cutAt 500 with 300 bytes gives a limit of 300.
    const qint64 limit = cutAt >= 0 ? std::min<qint64>(cutAt, body.size()) : body.size();
    auto frame = [chunked](const QByteArray &part) {
        if (!chunked)
            return part;
        return QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    };
    // With chunking, a clean cut still sends the closing zero chunk, so the short body looks
    // complete to the client; an unclean one leaves the chunk stream unfinished.
    const bool clean = cutAt < 0 || _faults.cutCleanly;
    auto finish = [socket, chunked, clean]() {
        if (chunked && clean)
            socket->write("0\r\n\r\n");
        // disconnectFromHost writes out pending data before it closes, unlike abort.
        socket->disconnectFromHost();
    };
    if (_faults.dripBytes <= 0) {
        socket->write(frame(body.left(limit)));
        // Counts body bytes only, without head or chunk framing.
        _bytesSent += limit;
        finish();
        return;
    }
    // Timer and slot are both bound to the socket, so dripping ends when the socket is deleted.
    auto timer = new QTimer(socket);
    // Shared because the lambda's own captures are const and the position has to carry over
    // between ticks.
    auto offset = std::make_shared<qint64>(0);
    const int step = _faults.dripBytes;
    connect(timer, &QTimer::timeout, socket, [this, socket, timer, body, limit, offset, step, frame, finish] {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        const qint64 len = std::min<qint64>(step, limit - *offset);
        // An empty piece must not be framed, since a chunk of size 0 would end the body.
        if (len > 0) {
            socket->write(frame(body.mid(*offset, len)));
            *offset += len;
            _bytesSent += len;
        }
        // With limit 10 and step 4 the ticks send 4, 4 and 2 bytes, and the third also finishes
        // the response.
        if (*offset >= limit) {
            timer->stop();
            finish();
        }
    });
    timer->start(_faults.dripIntervalMs);
}
