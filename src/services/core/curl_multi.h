#pragma once
// libcurl's multi interface on the Qt event loop of the thread that uses it: its sockets are
// watched with socket notifiers, its one timer is a single-shot QTimer, and a finished transfer
// is handed back from the event loop, never from inside libcurl. No thread of our own.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <curl/curl.h>
#include <functional>

class QSocketNotifier;

class CurlMulti : public QObject {
    Q_OBJECT
public:
    // The UI thread's driver (made at first use, kept until the process ends).
    static CurlMulti *instance();

    // Runs `easy` until it ends; `done` is then called with libcurl's result. `easy` stays the
    // caller's; it must not be cleaned up before done or remove().
    void add(CURL *easy, std::function<void(CURLcode)> done);
    // Stops a running transfer at once (its connection is dropped); its done is not called.
    // Never call it from inside one of the transfer's own libcurl callbacks.
    void remove(CURL *easy);

    // The rules every transfer of the program keeps: http and https only, no redirect followed by
    // libcurl (callers follow them and judge each hop), never a proxy, TLS peer and host name
    // checked against the system roots plus `extraTrust` (which must outlive the transfer), and
    // no connection kept for a later transfer.
    static void applyCommonOptions(CURL *easy, const QList<QByteArray> *extraTrustDer);
    // Hands the connection the store of the system roots plus `extraTrustDer`: for a caller that
    // sets a CURLOPT_SSL_CTX_FUNCTION of its own (libcurl calls it once the TCP connection is made).
    static void installTrust(void *sslCtx, const QList<QByteArray> &extraTrustDer);
    // Begins reading the system roots on a thread of their own; called once at start-up.
    static void prepareTrust();
    // What TLS trusts beyond the system roots: the build's extra certificate and any certificate
    // added to Qt's default configuration (tests, the program's other clients), as DER.
    static QList<QByteArray> extraTrust(const QList<QSslCertificate> &more = {});

private:
    CurlMulti();
    struct Watch {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
    };
    static int onSocket(CURL *easy, curl_socket_t s, int what, void *self, void *watch);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void action(curl_socket_t s, int mask);
    void finishDone();

    CURLM *_multi;
    QTimer _timer;
    struct Entry {
        quint64 serial;
        std::function<void(CURLcode)> done;
    };
    QHash<CURL *, Entry> _done;
    quint64 _serial = 0;
};
