#include "services/core/cert_pinning.h"

#include "config/app_config.h"
#include "utils/errors.h"
#include "toolkit/network_images.h"

#include <QCoreApplication>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslSocket>
#include <QThreadPool>
#include <memory>
#include <utility>
#include <qcoro/qcorofuture.h>

namespace {

QSslConfiguration buildConfiguration(const QByteArray &backendPem, const QList<QSslCertificate> &extraTrust)
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // defaultConfiguration().caCertificates() is empty until roots are loaded on demand, and
    // setting a list turns on-demand loading off: the system roots must be listed explicitly.
    QList<QSslCertificate> trusted = CertPinning::systemRoots();
    if (!backendPem.isEmpty())
        trusted += QSslCertificate::fromData(backendPem, QSsl::Pem);
    trusted += extraTrust;
    conf.setCaCertificates(trusted);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return conf;
}

// Applies the backend trust store to every request it makes, so no caller can send a backend
// request with another TLS configuration by accident. Reading the system's root certificates
// takes long (a few hundred files): it runs on a worker thread from construction. Requests of
// the UI thread await it (CertPinning::ready) before they are made; the pictures' loader threads
// may block on it.
class TrustingNetworkAccessManager : public QNetworkAccessManager {
public:
    TrustingNetworkAccessManager(QByteArray backendPem, QList<QSslCertificate> extraTrust)
    {
        auto promise = std::make_shared<QPromise<QSslConfiguration>>();
        _configuration = promise->future();
        promise->start();
        // The global pool: the application object waits for its tasks before it goes, so the
        // reading never runs into the process's exit.
        QThreadPool::globalInstance()->start([promise, backendPem, extraTrust] {
            promise->addResult(buildConfiguration(backendPem, extraTrust));
            promise->finish();
        });
    }
    QSslConfiguration configuration() const { return _configuration.result(); }
    QFuture<QSslConfiguration> futureConfiguration() const { return _configuration; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original, QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        request.setSslConfiguration(configuration());
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }

private:
    QFuture<QSslConfiguration> _configuration;
};

TrustingNetworkAccessManager *g_client = nullptr;

// The parent of every client made, so that they (and their HTTP threads) are gone before main
// returns: a client let go with deleteLater() after the last event loop would never be deleted,
// and its thread would still run while the process's statics (OpenSSL's among them) are torn
// down. Deleted as the application object goes, while it still exists (TLS teardown asks for it).
QObject *g_owner = nullptr;

QObject *clientOwner()
{
    if (!g_owner) {
        g_owner = new QObject;
        qAddPostRoutine([] { delete std::exchange(g_owner, nullptr); });
    }
    return g_owner;
}

QList<QSslCertificate> g_extraTrust;

} // namespace

QCoro::Task<void> CertPinning::init()
{
    auto *previous = g_client;
    g_client = new TrustingNetworkAccessManager(AppConfig::backendCertificatePem(), g_extraTrust);
    g_client->setParent(clientOwner());
    QObject::connect(g_client, &QObject::destroyed, [client = g_client] {
        if (g_client == client)
            g_client = nullptr;
    });
    // Pictures from the backend (posters, stills) are checked against the same trust store, taken
    // when the first picture is asked for so that start-up does not wait for the roots.
    NetworkImages::setSslConfigurationProvider(
        [configuration = g_client->futureConfiguration()] { return configuration.result(); });
    if (previous)
        previous->deleteLater();
    co_return;
}

QNetworkAccessManager *CertPinning::client()
{
    if (!g_client)
        throw StateError(QStringLiteral("CertPinning.init() henüz çağrılmadı!"));
    return g_client;
}

bool CertPinning::isInitialized()
{
    return g_client != nullptr;
}

QCoro::Task<void> CertPinning::ready()
{
    if (!g_client)
        co_return;
    QFuture<QSslConfiguration> configuration = g_client->futureConfiguration();
    if (!configuration.isFinished())
        co_await configuration;
}

const QList<QSslCertificate> &CertPinning::systemRoots()
{
    static const QList<QSslCertificate> roots = QSslConfiguration::systemCaCertificates();
    return roots;
}

QSslConfiguration CertPinning::sslConfiguration()
{
    return g_client ? g_client->configuration() : QSslConfiguration();
}

void CertPinning::setExtraTrustForTesting(const QList<QSslCertificate> &certificates)
{
    g_extraTrust = certificates;
}

void CertPinning::resetForTesting()
{
    // Later, as replies a test still holds are its children; the application deletes it at the latest.
    if (g_client)
        std::exchange(g_client, nullptr)->deleteLater();
    g_extraTrust.clear();
}
