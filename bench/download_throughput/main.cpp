// bench_download_throughput [megabytes] [rounds] [--short]   (--short: 16 MB, one round)
//
// Starts the reference backend with a media folder holding one file of the given size (200 MB by
// default) and a quarter-size one, and fetches them over loopback HTTPS from its file host
// (/download/...), alternately, with:
//   engine: DownloadService::addDownload until the record is completed (the real transfer path:
//           a new client, Range-capable GET, body streamed into the file chunk by chunk);
//   curl:   curl -s -o FILE --cacert CERT URL, as a child process.
// It prints each tool's median throughput, the ratio engine / curl, and the engine process's
// resident memory growth during each size (sampled every 20 ms): flat memory means the growth
// does not follow the file size.
#include "bench_stats.h"
#include "config/app_config.h"
#include "services/downloads/download_service.h"
#include "support/async.h"
#include "support/backend_process.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

bool makeFile(const QString &path, qint64 bytes)
{
    QFile f(path);
    if (f.exists() && f.size() == bytes)
        return true;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qint64 done = 0; done < bytes; done += block.size()) {
        gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        f.write(block.constData(), std::min<qint64>(block.size(), bytes - done));
    }
    return true;
}

// Waits in a blocking event loop, as the application's own: a loop that spins while it waits
// would take the processor from the transfer it times.
void waitForEnd(DownloadService &engine, const QString &id)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (!engine.isTransferRunning(id))
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
}

struct EngineRun {
    double seconds = 0;
    qint64 rssGrowthKb = 0;
    bool ok = false;
};

EngineRun runEngine(DownloadService &engine, const QString &url, const QString &target)
{
    QFile::remove(target);
    EngineRun run;
    const qint64 before = rssKb();
    qint64 peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, rssKb()); });
    sampler.start(20);
    QElapsedTimer clock;
    clock.start();
    const QString id = runTask(engine.addDownload(QStringLiteral("Bench"), url, QString(), QStringLiteral("movie"),
                                                  std::nullopt, std::nullopt, target));
    waitForEnd(engine, id);
    run.seconds = clock.nsecsElapsed() / 1e9;
    sampler.stop();
    peak = std::max(peak, rssKb());
    run.rssGrowthKb = peak - before;
    run.ok = engine.record(id)->status() == DownloadStatus::completed;
    if (!run.ok)
        std::fprintf(stderr, "engine: %s\n", qPrintable(engine.record(id)->errorMessage().value_or(QString())));
    runTask(engine.removeDownload(id)); // also deletes the file
    return run;
}

double runCurl(const QString &url, const QString &target, const QString &cert)
{
    QFile::remove(target);
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), {"-s", "-f", "-o", target, "--cacert", cert, url});
    curl.waitForFinished(600000);
    const double seconds = clock.nsecsElapsed() / 1e9;
    return curl.exitCode() == 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = benchShort(argc, argv);
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            numbers.push_back(atoi(argv[i]));
    const qint64 megabytes = quick ? 16 : std::max(8, numbers.size() > 0 ? numbers[0] : 200);
    const int rounds = quick ? 1 : std::max(1, numbers.size() > 1 ? numbers[1] : 3);
    const qint64 bigBytes = megabytes << 20;
    const qint64 smallBytes = bigBytes / 4;

    QTemporaryDir work;
    QDir().mkpath(work.path() + "/media/videos");
    if (!makeFile(work.path() + "/media/videos/big.mp4", bigBytes)
        || !makeFile(work.path() + "/media/videos/small.mp4", smallBytes)) {
        std::fprintf(stderr, "cannot write the sample files\n");
        return 1;
    }
    BackendProcess::Options options;
    options.generateMedia = false;
    options.mediaDir = work.path() + "/media";
    BackendProcess backend(options);
    if (!backend.start()) {
        std::fprintf(stderr, "backend did not start: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    // The engine trusts the system's roots and, in a development build, the extra certificate
    // of its settings: this backend's here, in either build.
    AppConfig::Values config = AppConfig::current();
    config.devExtraTrustPem = backend.certPem();
    AppConfig::overrideForTesting(config);

    auto engine = DownloadService::createIsolated(work.path() + "/downloads.json");
    const QString bigUrl = backend.baseUrl() + "/download/big.mp4";
    const QString smallUrl = backend.baseUrl() + "/download/small.mp4";
    const QString target = work.path() + "/out/engine.mp4";
    const QString curlTarget = work.path() + "/out/curl.mp4";
    QDir().mkpath(work.path() + "/out");

    // Warm-up (page cache, TLS, first allocations), and a check that both fetch the same bytes.
    runCurl(smallUrl, curlTarget, backend.certFile());
    {
        QFile::remove(target);
        const QString id
            = runTask(engine->addDownload("Bench", smallUrl, "", "movie", std::nullopt, std::nullopt, target));
        waitForEnd(*engine, id);
        if (sha256Of(target) != sha256Of(curlTarget)
            || sha256Of(target) != sha256Of(work.path() + "/media/videos/small.mp4")) {
            std::fprintf(stderr, "engine and curl did not fetch the same bytes\n");
            return 1;
        }
        runTask(engine->removeDownload(id));
    }

    std::vector<double> engineS, curlS;
    std::vector<qint64> growBig, growSmall;
    for (int r = 0; r < rounds; ++r) {
        EngineRun small = runEngine(*engine, smallUrl, target);
        EngineRun big = runEngine(*engine, bigUrl, target);
        const double c = runCurl(bigUrl, curlTarget, backend.certFile());
        if (!small.ok || !big.ok || c < 0) {
            std::fprintf(stderr, "a transfer failed\n");
            return 1;
        }
        engineS.push_back(big.seconds);
        curlS.push_back(c);
        growBig.push_back(big.rssGrowthKb);
        growSmall.push_back(small.rssGrowthKb);
        std::printf("round %d: engine %.2f s, curl %.2f s; RSS growth %lld kB (%lld MB file), %lld kB (%lld MB file)\n",
                    r + 1, big.seconds, c, (long long)big.rssGrowthKb, (long long)megabytes,
                    (long long)small.rssGrowthKb, (long long)(megabytes / 4));
        std::fflush(stdout);
    }
    const double mb = double(bigBytes) / (1 << 20);
    const double e = mb / median(engineS);
    const double c = mb / median(curlS);
    std::printf("\n%lld MB over loopback HTTPS from the reference backend's file host, %d rounds (medians):\n",
                (long long)megabytes, rounds);
    std::printf("  engine  %8.1f MB/s\n  curl -o %8.1f MB/s\n  ratio engine/curl %.2f\n", e, c, e / c);
    std::printf("  engine RSS growth: %lld kB for %lld MB, %lld kB for %lld MB\n",
                (long long)*std::max_element(growBig.begin(), growBig.end()), (long long)megabytes,
                (long long)*std::max_element(growSmall.begin(), growSmall.end()), (long long)(megabytes / 4));
    engine->dispose();
    backend.stop();
    return 0;
}
