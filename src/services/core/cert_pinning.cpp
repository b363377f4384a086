#include "services/core/cert_pinning.h"

#include <QNetworkAccessManager>

namespace {
QNetworkAccessManager *g_client = nullptr;
}

QCoro::Task<void> CertPinning::init()
{
    if (!g_client)
        g_client = new QNetworkAccessManager();
    co_return;
}

QNetworkAccessManager *CertPinning::client()
{
    return g_client;
}
