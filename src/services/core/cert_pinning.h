#pragma once
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Owns the one HTTPS client of the backend. Its trust store is the platform's root certificates
// plus the embedded backend certificate: the embedded one only adds trust, it restricts nothing.
// A certificate that fails verification is always refused; nothing overrides that.
class CertPinning {
public:
    // Builds the shared client (replacing an earlier one). Waits for nothing.
    static QCoro::Task<void> init();
    // The shared client; throws StateError("CertPinning.init() henüz çağrılmadı!") before init.
    // Every request made through it uses the trust store above, whatever the request carries.
    static QNetworkAccessManager *client();
    static bool isInitialized();
    // Finishes once the client's trust store is read (at once before init). Code on the UI thread
    // awaits it before a request or sslConfiguration(), which would otherwise block until then.
    static QCoro::Task<void> ready();
    // The TLS configuration the client applies to its requests (valid after init).
    static QSslConfiguration sslConfiguration();
    // The platform's root certificates, read once (a few hundred files). A TLS configuration that
    // sets a list of trusted certificates loses Qt's on-demand loading of these roots, so a list
    // that only adds a certificate must start from this one.
    static const QList<QSslCertificate> &systemRoots();

    // Test seams. Extra trusted certificates are added to the trust store at the next init()
    // (e.g. a loopback test server's own certificate). resetForTesting() drops the client and
    // the extra certificates.
    static void setExtraTrustForTesting(const QList<QSslCertificate> &certificates);
    static void resetForTesting();
};
