#pragma once
// A loopback HTTP/1.1 file host for download tests, on the test's own event loop, with switches
// for the faults a real host shows: Range ignored, no Content-Length (chunked), refused
// connections, 5xx answers, bodies cut short, slow drips, a slow head. One answer per connection
// (Connection: close). Every request is logged with its headers, its Range value, its arrival
// time and how many connections were open at that moment.
//
//   FileHost host;
//   host.addFile("/v.mp4", bytes);
//   host.faults().cutAfter = 100000; host.faults().cutTimes = 2;
//   engine->addDownload(..., host.url("/v.mp4"), ...);
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

class QTcpServer;
class QTcpSocket;

class FileHost : public QObject {
public:
    struct Faults {
        bool honourRange = true;
        bool noContentLength = false; // chunked body, no length
        int refuseFirst = 0;          // close the first N file requests without an answer
        int errorFirst = 0;           // then answer the next N with errorStatus
        int errorStatus = 503;
        QByteArray errorReason = "Service Unavailable";
        qint64 cutAfter = -1;    // cut the body after K bytes of the answer...
        int cutTimes = 0;        // ...for this many answers
        bool cutCleanly = false; // a chunked body then ends properly at the cut
        int dripBytes = 0;       // send the body this many bytes at a time...
        int dripIntervalMs = 0;  // ...this far apart
        int headDelayMs = 0;     // wait this long before answering
        int silentFirst = 0;     // then leave the next N file requests unanswered, open
        qint64 stallAfter = -1;  // stop sending the body after K bytes, connection open...
        int stallTimes = 0;      // ...for this many answers
    };
    struct Request {
        QByteArray method;
        QByteArray path;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray range; // the Range header, empty when none
        qint64 atMs = 0;  // since the host started
        int openConnections = 0;
        int status = 0; // 0: refused without an answer

        QByteArray header(const QByteArray &name) const;
    };

    explicit FileHost(QObject *parent = nullptr);
    ~FileHost() override;

    quint16 port() const;
    QString url(const QString &path) const;

    void addFile(const QByteArray &path, QByteArray data);
    // A fixed answer (e.g. a share page, or a redirect with a Location header).
    void addPage(const QByteArray &path, int status, QByteArray contentType, QByteArray body,
                 QList<QPair<QByteArray, QByteArray>> extraHeaders = {});
    Faults &faults() { return _faults; }

    const QList<Request> &requests() const { return _requests; }
    int requestCount(const QByteArray &path) const;
    int maxOpenConnections() const { return _maxOpen; }
    int openConnections() const { return _open; }
    // Bytes of file bodies written to sockets so far.
    qint64 bytesSent() const { return _bytesSent; }

private:
    struct Page {
        int status;
        QByteArray contentType, body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, Request request);
    void sendBody(QTcpSocket *socket, QByteArray body, qint64 cutAt, bool chunked);

    QTcpServer *_server;
    QHash<QByteArray, QByteArray> _files;
    QHash<QByteArray, Page> _pages;
    QHash<QTcpSocket *, QByteArray> _buffers;
    Faults _faults;
    QList<Request> _requests;
    qint64 _startMs;
    int _fileRequests = 0;
    int _cuts = 0;
    int _stalls = 0;
    int _open = 0;
    int _maxOpen = 0;
    qint64 _bytesSent = 0;
};
