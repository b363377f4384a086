#include "services/core/cert_pinning.h"

#include "config/app_config.h"
#include "utils/errors.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSslSocket>

namespace {

// Applies the backend trust store to every request it makes, so no caller can send a backend
// request with another TLS configuration by accident.
class TrustingNetworkAccessManager : public QNetworkAccessManager {
public:
    explicit TrustingNetworkAccessManager(QSslConfiguration configuration)
        : _configuration(std::move(configuration))
    {
    }
    const QSslConfiguration &configuration() const { return _configuration; }

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &original,
                                 QIODevice *outgoingData) override
    {
        QNetworkRequest request(original);
        request.setSslConfiguration(_configuration);
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    }

private:
    QSslConfiguration _configuration;
};

TrustingNetworkAccessManager *g_client = nullptr;
QList<QSslCertificate> g_extraTrust;

QSslConfiguration buildConfiguration()
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // defaultConfiguration().caCertificates() is empty until roots are loaded on demand, and
    // setting a list turns on-demand loading off: the system roots must be listed explicitly.
    QList<QSslCertificate> trusted = QSslConfiguration::systemCaCertificates();
    const QByteArray pem = AppConfig::backendCertificatePem();
    if (!pem.isEmpty())
        trusted += QSslCertificate::fromData(pem, QSsl::Pem);
    trusted += g_extraTrust;
    conf.setCaCertificates(trusted);
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return conf;
}

} // namespace

QCoro::Task<void> CertPinning::init()
{
    auto *previous = g_client;
    g_client = new TrustingNetworkAccessManager(buildConfiguration());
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

bool CertPinning::isInitialized() { return g_client != nullptr; }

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
    if (g_client)
        g_client->deleteLater();
    g_client = nullptr;
    g_extraTrust.clear();
}
