#pragma once
// One HTTP/1.1 GET of a transfer over a socket of its own. Qt's network access manager hands the
// body over in many small pieces through its own thread, which costs more than the transfer
// itself on a fast link; here the body is read straight out of the socket's buffer, in pieces
// as large as the caller asks for. Redirects are followed (at most five hops, only to http and
// https, never from https to http); the TLS trust is the caller's configuration, checked as usual.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

class QTcpSocket;

class DownloadConnection : public QObject {
    Q_OBJECT
public:
    // `extraHeaders` follow Host; `bufferSize` bounds what the socket holds ahead of the reader.
    DownloadConnection(QUrl url, QList<QPair<QByteArray, QByteArray>> extraHeaders, QSslConfiguration tls,
                       qint64 bufferSize, QObject *parent = nullptr);
    ~DownloadConnection() override;

    void start();
    // Drops the connection at once; the answer then ends with an error.
    void abort();

    // The URL of the current hop (the last one once the answer's head has arrived).
    QUrl url() const { return _url; }
    bool headArrived() const { return _headDone; }
    bool isFinished() const { return _finished; }
    bool hasError() const { return !_error.isEmpty(); }
    QString errorString() const { return _error; }
    // A redirect pointed at a scheme other than http and https, or from https to http.
    bool redirectRefused() const { return _redirectRefused; }

    // Of the final answer's head; 0 before it arrived.
    int statusCode() const { return _status; }
    QString reasonPhrase() const { return _reason; }
    bool hasRawHeader(const QByteArray &name) const;
    QByteArray rawHeader(const QByteArray &name) const; // first value, name matched case-insensitively

    // Body bytes ready to be read now.
    qint64 bytesAvailable() const;
    // Reads at most `max` body bytes; -1 when the answer failed and nothing is left to read.
    qint64 read(char *data, qint64 max);

Q_SIGNALS:
    void metaDataChanged(); // the final answer's head has arrived
    void readyRead();
    void finished();

private:
    enum class Framing { Length, Chunked, UntilClose };

    void connectTo(const QUrl &url);
    void dropSocket();
    void onReadyRead();
    void onClosed();
    void onError();
    bool parseHead(); // true once a final head is read (or the answer ended)
    void followRedirect(const QUrl &target);
    void pumpChunked();
    void checkBodyEnd();
    void finish(const QString &error = {});

    QUrl _url;
    QList<QPair<QByteArray, QByteArray>> _extraHeaders;
    QSslConfiguration _tls;
    qint64 _bufferSize;
    QTcpSocket *_socket = nullptr;
    int _hops = 0;
    bool _headDone = false;
    bool _finished = false;
    bool _closed = false; // the peer closed the connection
    bool _redirectRefused = false;
    QString _error;
    QString _certificateProblem;
    QByteArray _head; // bytes of the head read so far
    int _status = 0;
    QString _reason;
    QList<QPair<QByteArray, QByteArray>> _headers;
    Framing _framing = Framing::UntilClose;
    qint64 _remaining = 0; // Length: body bytes still to come
    // Chunked: the decoded body waiting to be read, and the state of the framing.
    QByteArray _decoded;
    qint64 _chunkLeft = 0;
    bool _chunkNeedsCrlf = false;
    bool _inTrailers = false;
};
