// bench_signed_request [rounds] [--short]   (--short: ten rounds)
//
// Starts the reference backend and times, alternately in one run:
//   signed: SecureHttp::get of a URL (timestamp, nonce, HMAC, shared client and its trust store);
//   plain:  the same GET through a plain QNetworkAccessManager with the same TLS trust, unsigned.
// The URL is the backend's unsigned update file, so the server does the same work for both and
// the ratio shows what signing and SecureHttp add on the client. For scale it also prints the
// median of a signed content GET (/movies/top10, verified by the backend).
#include "bench_stats.h"
#include "config/app_config.h"
#include "services/core/cert_pinning.h"
#include "services/core/secure_http.h"
#include "support/async.h"
#include "support/backend_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <algorithm>
#include <cstdio>
#include <qcoro/qcoronetworkreply.h>
#include <vector>

namespace {

QCoro::Task<int> plainGet(QNetworkAccessManager &nam, QUrl url, QSslConfiguration tls)
{
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setRawHeader("Content-Type", "application/json");
    QNetworkReply *reply = nam.get(request);
    co_await reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->readAll();
    reply->deleteLater();
    co_return status;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    const int rounds = quick ? 10 : std::max(10, benchCount(argc, argv, 300));

    BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "backend did not start: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    useAsBackend(backend);

    const QUrl same(backend.baseUrl() + QStringLiteral("/updates/version.txt"));
    const QUrl content(backend.baseUrl() + QStringLiteral("/movies/top10"));
    const HttpHeaders headers {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                               {QStringLiteral("X-API-KEY"), AppConfig::apiKey()}};
    QNetworkAccessManager plain;
    const QSslConfiguration tls = CertPinning::sslConfiguration();

    // Warm-up: connections, TLS sessions, the backend's first queries.
    for (int i = 0; i < (quick ? 2 : 20); ++i) {
        runTask(SecureHttp::get(same, headers));
        runTask(plainGet(plain, same, tls));
        runTask(SecureHttp::get(content, headers));
    }

    std::vector<double> signedMs, plainMs, contentMs;
    QElapsedTimer t;
    for (int i = 0; i < rounds; ++i) {
        t.start();
        const int s = runTask(SecureHttp::get(same, headers)).statusCode;
        signedMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        const int p = runTask(plainGet(plain, same, tls));
        plainMs.push_back(t.nsecsElapsed() / 1e6);
        t.start();
        const int c = runTask(SecureHttp::get(content, headers)).statusCode;
        contentMs.push_back(t.nsecsElapsed() / 1e6);
        if (s != 200 || p != 200 || c != 200) {
            std::fprintf(stderr, "unexpected status: signed %d, plain %d, content %d\n", s, p, c);
            return 1;
        }
    }
    const double ms = median(signedMs), mp = median(plainMs);
    std::printf("rounds: %d\n", rounds);
    std::printf("median signed GET (SecureHttp):      %.3f ms\n", ms);
    std::printf("median plain GET (QNetworkAccessManager): %.3f ms\n", mp);
    std::printf("ratio signed/plain: %.3f (aim: at most 1.1)\n", ms / mp);
    std::printf("median signed content GET /movies/top10: %.3f ms\n", median(contentMs));
    backend.stop();
    return 0;
}
