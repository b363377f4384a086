// The shared HTTPS client, for readers whose files also fetch: the fuzzed readers never reach it,
// so each of its functions only stops the run if it ever does.
#include "services/core/cert_pinning.h"

#include <cstdlib>

QCoro::Task<void> CertPinning::init()
{
    std::abort();
}
QNetworkAccessManager *CertPinning::client()
{
    std::abort();
}
bool CertPinning::isInitialized()
{
    std::abort();
}
QCoro::Task<void> CertPinning::ready()
{
    std::abort();
}
QSslConfiguration CertPinning::sslConfiguration()
{
    std::abort();
}
const QList<QSslCertificate> &CertPinning::systemRoots()
{
    std::abort();
}
void CertPinning::setExtraTrustForTesting(const QList<QSslCertificate> &)
{
    std::abort();
}
void CertPinning::resetForTesting()
{
    std::abort();
}
