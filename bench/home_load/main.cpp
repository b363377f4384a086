// Home load benchmark: one visible home load of ContentProvider (nine signed requests, the rows
// read into records) against a running tesmora-backend, as a ratio to the same nine requests
// fetched by curl the same way (the three top-ten lists one after another, the other six side by
// side), measured in the same run. Each run starts on fresh connections on both sides: the
// provider gets a new HTTPS client, curl is a new process. Runs alternate which side goes first.
//
// Run:
//   cmake -S . -B build -G Ninja && cmake --build build -j3 --target bench_home_load tesmora-backend
//   build/bin/bench_home_load [runs] [--short]   (runs: 15 by default; --short: one)
//
// Prints each run, then medians; the last line is the headline: the provider's load against curl's
// own transfer time for the same requests (its process start-up left out; aim: at most 1.5). Exit
// code 1 when the backend cannot be started or any request of either side fails.
#include "config/app_config.h"
#include "bench_stats.h"
#include "providers/content_provider.h"
#include "services/core/cert_pinning.h"
#include "services/core/secure_http.h"
#include "support/async.h"
#include "support/backend_process.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The provider's requests: the top-ten chain, then the six it sends side by side.
const QStringList topTenPaths
    = {QStringLiteral("/movies/top10"), QStringLiteral("/series/top10"), QStringLiteral("/animes/top10")};
const QStringList parallelPaths = {QStringLiteral("/movies?page=1&limit=20"),
                                   QStringLiteral("/animes?page=1&limit=20"),
                                   QStringLiteral("/series?page=1&limit=20"),
                                   QStringLiteral("/latest-episodes?page=1&limit=20"),
                                   QStringLiteral("/series/latest-episodes?page=1&limit=20"),
                                   QStringLiteral("/animes/latest-episodes?page=1&limit=20")};

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

struct ProviderResult {
    double ms = 0;
    int replies = 0;
    int ok = 0;
    QString rows; // row counts of the seven home lists
    bool complete = false;
};

// One visible home load: the one a new provider starts at creation, timed until isLoading drops.
ProviderResult providerLoad(bool freshConnections)
{
    if (freshConnections) {
        runTask(CertPinning::init()); // a new client holds no open connection
        // The client reads the system's roots on a worker thread; in the application that ends
        // during start-up, long before the home loads: wait for it here too.
        CertPinning::sslConfiguration();
    }
    ProviderResult result;
    QMetaObject::Connection counter
        = QObject::connect(CertPinning::client(), &QNetworkAccessManager::finished, [&](QNetworkReply *reply) {
              ++result.replies;
              if (reply->error() == QNetworkReply::NoError
                  && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                  ++result.ok;
          });
    std::optional<double> endMs;
    QElapsedTimer timer;
    timer.start();
    auto provider = std::make_unique<ContentProvider>();
    QObject::connect(provider.get(), &ContentProvider::changed, [&] {
        if (!endMs && !provider->isLoading())
            endMs = msSince(timer);
    });
    // Blocks in the event loop as the application does: a polling wait would keep the thread the
    // replies are delivered to spinning. The refresh timer is made right after the last notification.
    QEventLoop loop;
    QObject::connect(provider.get(), &ContentProvider::changed, &loop, [&] {
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                if (provider->refreshTimer())
                    loop.quit();
            },
            Qt::QueuedConnection);
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!provider->refreshTimer())
        loop.exec();
    const bool ended = provider->refreshTimer() != nullptr;
    QObject::disconnect(counter);
    result.ms = endMs.value_or(msSince(timer));
    const ContentProvider &p = *provider;
    result.rows = QStringLiteral("top ten %1, new movies %2, new series %3, new anime %4, latest episodes %5, "
                                 "latest series episodes %6, latest anime episodes %7")
                      .arg(p.topTenContents()->size())
                      .arg(p.newMovies()->size())
                      .arg(p.newSeries()->size())
                      .arg(p.newAnimes()->size())
                      .arg(p.latestEpisodes()->size())
                      .arg(p.latestSeriesEpisodes()->size())
                      .arg(p.latestAnimeEpisodes()->size());
    result.complete = ended && endMs && p.error().isEmpty() && !p.topTenContents()->isEmpty()
                      && !p.newMovies()->isEmpty() && !p.newSeries()->isEmpty() && !p.newAnimes()->isEmpty()
                      && !p.latestEpisodes()->isEmpty() && !p.latestSeriesEpisodes()->isEmpty()
                      && !p.latestAnimeEpisodes()->isEmpty();
    return result;
}

// curl arguments for `paths` in one process, each request with its own freshly signed headers
// (the same ones the provider sends). With `parallel` the transfers run side by side on their
// own connections; otherwise one after another on a reused connection.
QStringList curlArguments(const QStringList &paths, bool parallel, const QString &caFile)
{
    QStringList args;
    if (parallel)
        args << QStringLiteral("--parallel") << QStringLiteral("--parallel-immediate")
             << QStringLiteral("--parallel-max") << QString::number(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (i > 0)
            args << QStringLiteral("--next");
        const QUrl url(AppConfig::apiBaseUrl() + paths[i]);
        const HttpHeaders base {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                                {QStringLiteral("X-API-KEY"), AppConfig::apiKey()}};
        args << QStringLiteral("--silent") << QStringLiteral("--show-error") << QStringLiteral("--cacert") << caFile
             << QStringLiteral("--output") << QStringLiteral("/dev/null") << QStringLiteral("--write-out")
             << QStringLiteral("%{http_code} %{time_total}\\n");
        for (const auto &[name, value] : SecureHttp::signedHeaders(base, QStringLiteral("GET"), url))
            args << QStringLiteral("--header") << name + QStringLiteral(": ") + value;
        args << url.toString(QUrl::FullyEncoded);
    }
    return args;
}

struct CurlResult {
    double ms = 0;         // wall clock, both processes started and ended
    double transferMs = 0; // curl's own transfer times: the chain's sum vs the slowest parallel one
    int ok = 0;
    QString failure;
};

CurlResult curlLoad(const QString &curl, const QString &caFile)
{
    const QStringList chainArgs = curlArguments(topTenPaths, false, caFile);
    const QStringList parallelArgs = curlArguments(parallelPaths, true, caFile);
    QProcess chain, side;
    QElapsedTimer timer;
    timer.start();
    chain.start(curl, chainArgs);
    side.start(curl, parallelArgs);
    chain.waitForFinished(60000);
    side.waitForFinished(60000);
    CurlResult result;
    result.ms = msSince(timer);
    double chainSum = 0, sideMax = 0;
    for (QProcess *process : {&chain, &side}) {
        if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
            result.failure += QString::fromLocal8Bit(process->readAllStandardError()).trimmed()
                              + QStringLiteral(" (exit %1) ").arg(process->exitCode());
        const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
        for (const QByteArray &line : lines) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() != 2)
                continue;
            if (fields[0] == "200")
                ++result.ok;
            else
                result.failure += QStringLiteral("status %1 ").arg(QString::fromLatin1(fields[0]));
            const double ms = fields[1].toDouble() * 1000;
            if (process == &chain)
                chainSum += ms;
            else
                sideMax = std::max(sideMax, ms);
        }
    }
    result.transferMs = std::max(chainSum, sideMax);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    const int runs = quick ? 1 : std::max(1, benchCount(argc, argv, 15));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl not found\n");
        return 1;
    }

    BackendProcess backend;
    if (!backend.start()) {
        std::fprintf(stderr, "backend did not start: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    // The client talks to this backend with its key and secret, and trusts its certificate as
    // the embedded backend certificate.
    useAsBackend(backend);

    std::printf("backend %s, %d runs\n", qPrintable(backend.baseUrl()), runs);

    // Warm-up: the backend's caches, the program's first-use costs, curl's binary in the page cache.
    for (int i = 0; i < (quick ? 1 : 2); ++i) {
        const ProviderResult p = providerLoad(true);
        const CurlResult c = curlLoad(curl, backend.certFile());
        if (!p.complete || p.replies != 9 || p.ok != 9) {
            std::fprintf(stderr, "provider home load incomplete: %d replies, %d ok; %s\n", p.replies, p.ok,
                         qPrintable(p.rows));
            return 1;
        }
        if (c.ok != 9 || !c.failure.isEmpty()) {
            std::fprintf(stderr, "curl requests failed: %d ok; %s\n", c.ok, qPrintable(c.failure));
            return 1;
        }
        if (i == 0)
            std::printf("records built per load: %s\n", qPrintable(p.rows));
    }

    std::vector<double> providerMs, curlMs, curlTransferMs, ratios, reusedMs;
    bool failed = false;
    for (int run = 0; run < runs; ++run) {
        spinFor(100); // let the last run's connections close on both ends
        ProviderResult p;
        CurlResult c;
        if (run % 2 == 0) {
            p = providerLoad(true);
            c = curlLoad(curl, backend.certFile());
        } else {
            c = curlLoad(curl, backend.certFile());
            p = providerLoad(true);
        }
        // The same client again at once, on the connections the last load left open.
        const ProviderResult reused = providerLoad(false);
        if (!p.complete || p.replies != 9 || p.ok != 9 || !reused.complete || reused.ok != 9 || c.ok != 9
            || !c.failure.isEmpty()) {
            std::fprintf(stderr, "run %d failed: provider %d/%d ok, curl %d ok %s\n", run + 1, p.ok, p.replies, c.ok,
                         qPrintable(c.failure));
            failed = true;
            continue;
        }
        providerMs.push_back(p.ms);
        curlMs.push_back(c.ms);
        curlTransferMs.push_back(c.transferMs);
        reusedMs.push_back(reused.ms);
        ratios.push_back(p.ms / c.transferMs);
        std::printf("run %2d: provider %7.2f ms   curl transfers %6.2f ms (wall clock %7.2f ms)   ratio %.2f   "
                    "provider on open connections %7.2f ms\n",
                    run + 1, p.ms, c.transferMs, c.ms, p.ms / c.transferMs, reused.ms);
    }
    backend.stop();
    if (providerMs.empty())
        return 1;

    const double provider = median(providerMs), viaCurl = median(curlMs);
    std::printf("\nmedians over %zu runs:\n", providerMs.size());
    std::printf("  provider home load (fresh connections)   %7.2f ms\n", provider);
    std::printf("  curl, same nine requests (two processes)  %7.2f ms\n", viaCurl);
    std::printf("  curl's own transfer time                  %7.2f ms\n", median(curlTransferMs));
    std::printf("  provider home load (open connections)     %7.2f ms\n", median(reusedMs));
    std::printf("  median of per-run ratios to transfers     %7.2f\n", median(ratios));
    std::printf("  ratio provider / curl's wall clock        %7.2f (its process start-up included)\n",
                provider / viaCurl);
    const double transfers = median(curlTransferMs);
    std::printf("provider home load / curl's own transfer time: %.2f (%.2f ms vs %.2f ms; aim: at most 1.5)\n",
                provider / transfers, provider, transfers);
    return failed ? 1 : 0;
}
