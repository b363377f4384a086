#pragma once
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// The shared HTTPS client and its trust store (system roots plus the embedded certificate).
class CertPinning {
public:
    static QCoro::Task<void> init();
    static QNetworkAccessManager *client();
};
