#pragma once
// One GET of a transfer over libcurl (driven by CurlMulti on the event loop). The body is held in a
// bounded buffer for the engine to read in pieces as large as it asks for; when the buffer is full
// the transfer pauses, so memory stays flat whatever the file's size. Redirects are followed here,
// hop by hop (at most five, only to http and https, never from https to http). The head handed to
// the engine is the final answer's, with every header line as it came, for the engine to judge.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

typedef void CURL;
struct curl_slist;

class DownloadConnection : public QObject {
    Q_OBJECT
public:
    // `extraHeaders` are sent with the GET; `bufferSize` bounds what is held ahead of the reader.
    DownloadConnection(QUrl url, QList<QPair<QByteArray, QByteArray>> extraHeaders, QList<QByteArray> extraTrustDer,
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
    // A redirect pointed at a scheme other than http and https.
    bool redirectRefused() const { return _redirectRefused; }
    // A redirect pointed from https down to http.
    bool insecureRedirect() const { return _insecureRedirect; }

    // Of the final answer's head; 0 before it arrived.
    int statusCode() const { return _status; }
    QString reasonPhrase() const { return _reason; }
    bool hasRawHeader(const QByteArray &name) const;
    QByteArray rawHeader(const QByteArray &name) const; // first value, name matched case-insensitively
    // Every element of every line of the header: comma lists split, elements trimmed.
    QList<QByteArray> headerElements(const QByteArray &name) const;
    // The value of every line of the header, in order.
    QList<QByteArray> rawHeaderLines(const QByteArray &name) const;

    // Body bytes ready to be read now.
    qint64 bytesAvailable() const { return _body.size() - _bodyPos; }
    // Reads at most `max` body bytes; -1 when the answer failed and nothing is left to read.
    qint64 read(char *data, qint64 max);
    // Failed only because the peer closed TLS without close_notify after a body with no framing:
    // whole after all when the body's end was known otherwise (a range, the file's size).
    bool cutUnderTls() const { return _cutUnderTls; }

Q_SIGNALS:
    void metaDataChanged(); // the final answer's head has arrived
    void readyRead();
    void finished();

private:
    friend struct TlsCloseWatch;
    // Whether the final answer's body has no framing but the end of the connection.
    bool framedByClose() const;
    static size_t onHeader(char *data, size_t size, size_t count, void *self);
    static size_t onBody(char *data, size_t size, size_t count, void *self);
    void startHop();
    void dropHandle();
    void onDone(int result);
    void finish(const QString &error = {});
    void tell(unsigned what);

    QUrl _url;
    QList<QPair<QByteArray, QByteArray>> _extraHeaders;
    QList<QByteArray> _trust;
    qint64 _bufferSize;
    CURL *_easy = nullptr;
    curl_slist *_headerList = nullptr;
    QByteArray _errorBuffer;
    int _hops = 0;
    bool _headDone = false;
    bool _finished = false;
    bool _redirectRefused = false;
    bool _insecureRedirect = false;
    bool _paused = false;
    bool _closeNotified = false; // the peer ended this hop's TLS session with close_notify
    bool _cutUnderTls = false;
    QUrl _redirectTo; // set when a redirect's head ended its hop
    QString _error;
    int _status = 0; // of the answer being read (interim and redirect answers included)
    QString _reason;
    QList<QPair<QByteArray, QByteArray>> _headers;
    QByteArray _body;
    qsizetype _bodyPos = 0;
    unsigned _pending = 0; // signals still to emit from the event loop
};
