// Detail-open benchmark. Against a running tesmora-backend with its generated media, each run
// opens another movie the way a card's tap does (the detail fetch, then the movie page pushed on
// the root navigator) and times until the page has drawn a frame showing its backdrop. The
// reference, in the same run and for the same movie: curl sends the signed detail request, then
// the backdrop, poster and TMDB-credits requests side by side. The two sides alternate which goes
// first.
//
// Run:
//   cmake --build build -j3 --target bench_detail_open tesmora-backend
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_detail_open [runs] [--short]   (runs: 7; --short: one)
//
// Prints each run, the medians and the ratio app / curl (aim: at most 2). Exit code 1 when the
// backend or any side fails.
#include "bench_stats.h"
#include "app/my_app.h"
#include "config/app_config.h"
#include "providers/content_provider.h"
#include "providers/app_states.h"
#include "screens/routes.h"
#include "services/core/api_service.h"
#include "services/core/cert_pinning.h"
#include "services/core/secure_http.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "toolkit/navigator.h"
#include "toolkit/network_images.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"
#include "support/fake_secure_store.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/toolkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QQuickItem *find(QQuickItem *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem *c : from->childItems())
        if (QQuickItem *f = find(c, name))
            return f;
    return nullptr;
}

struct Opened {
    double ms = -1;
    QString backdrop, poster;
    qint64 tmdbId = 0;
};

// The app side: the opener's detail fetch, the page pushed, then the first frame after the
// backdrop is ready.
Opened openMovie(QQuickWindow &window, Navigator &nav, qint64 id)
{
    Opened out;
    auto *provider = qobject_cast<ContentProvider *>(AppStates::current()->get(QStringLiteral("ContentProvider")));
    QElapsedTimer t;
    t.start();
    std::optional<Content> details = runTask(provider->getMovieDetails(id));
    if (!details)
        return out;
    Route *route = Routes::movieDetail(*details, details->trailerUrl(), details->videoUrl());
    nav.push(route);
    bool drawn = false;
    QMetaObject::Connection c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        auto *backdrop = find(route->item(), QStringLiteral("detailBackdrop"));
        drawn = backdrop && backdrop->property("backdropShown").toBool();
    });
    // The frame that shows it is the one after the image turned ready.
    const bool ok = waitUntil([&] { return drawn; }, 20000);
    QObject::disconnect(c);
    if (ok)
        out.ms = double(t.nsecsElapsed()) / 1e6;
    out.backdrop = details->backdropUrl();
    out.poster = details->posterUrl();
    out.tmdbId = details->tmdbId().value_or(0);
    nav.pop();
    spinFor(50);
    return out;
}

QStringList signedArgs(const QString &path, const QString &caFile)
{
    const QUrl url(AppConfig::apiBaseUrl() + path);
    const HttpHeaders base {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("X-API-KEY"), AppConfig::apiKey()}};
    QStringList args {QStringLiteral("--silent"),    QStringLiteral("--show-error"),
                      QStringLiteral("--cacert"),    caFile,
                      QStringLiteral("--output"),    QStringLiteral("/dev/null"),
                      QStringLiteral("--write-out"), QStringLiteral("%{http_code}\\n")};
    for (const auto &[name, value] : SecureHttp::signedHeaders(base, QStringLiteral("GET"), url, QString()))
        args << QStringLiteral("--header") << name + QStringLiteral(": ") + value;
    args << url.toString(QUrl::FullyEncoded);
    return args;
}

QStringList plainArgs(const QString &url, const QString &caFile)
{
    return {QStringLiteral("--silent"),
            QStringLiteral("--show-error"),
            QStringLiteral("--cacert"),
            caFile,
            QStringLiteral("--output"),
            QStringLiteral("/dev/null"),
            QStringLiteral("--write-out"),
            QStringLiteral("%{http_code}\\n"),
            url};
}

// Returns the wall time, or -1 when a request failed.
double curlRun(const QString &curl, const QString &caFile, qint64 id, const Opened &page)
{
    QElapsedTimer t;
    t.start();
    QProcess detail;
    detail.start(curl, signedArgs(QStringLiteral("/movies/%1").arg(id), caFile));
    detail.waitForFinished(30000);
    if (detail.readAllStandardOutput().count("200\n") != 1)
        return -1;
    QStringList side {QStringLiteral("--parallel"), QStringLiteral("--parallel-immediate"),
                      QStringLiteral("--parallel-max"), QStringLiteral("3")};
    side << plainArgs(page.backdrop, caFile) << QStringLiteral("--next") << plainArgs(page.poster, caFile)
         << QStringLiteral("--next")
         << plainArgs(
                AppConfig::tmdbApiBaseUrl()
                    + QStringLiteral("/movie/%1/credits?api_key=%2").arg(page.tmdbId).arg(AppConfig::tmdbApiKey()),
                caFile);
    QProcess images;
    images.start(curl, side);
    images.waitForFinished(30000);
    if (images.readAllStandardOutput().count("200\n") != 3)
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int runs = benchShort(argc, argv) ? 1 : std::max(1, benchCount(argc, argv, 7));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl not found\n");
        return 1;
    }
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    if (!backend.start(480000)) {
        std::fprintf(stderr, "backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    useAsBackend(backend, [&](AppConfig::Values &v) {
        // Everything this backend stands in for, TMDB included, trusted and keyed as it expects
        // (a dev build's settings name another backend's).
        v.devExtraTrustPem = backend.certPem();
        v.tmdbApiKey = backend.options().tmdbApiKey;
        v.updateSourceUrl = backend.baseUrl() + QStringLiteral("/updates");
        v.tmdbApiBaseUrl = backend.baseUrl() + QStringLiteral("/3");
        v.tmdbImageBaseUrl = backend.baseUrl();
    });
    SecureStore::install(std::make_shared<FakeSecureStore>());
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    PreferencesStore::resetForTesting();
    QDir(NetworkImages::cacheDirectory()).removeRecursively();
    std::printf("backend %s, %d runs\n", qPrintable(backend.baseUrl()), runs);

    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    MyAppState root;
    Navigator nav;
    nav.setEngine(&engine);
    SnackBarHost host;
    nav.setSnackBarHost(&host);
    QQuickWindow window;
    window.resize(1280, 720);
    nav.setParentItem(window.contentItem());
    nav.setSize(QSizeF(1280, 720));
    window.show();
    nav.push(Route::named(QStringLiteral("home")));
    spinFor(300);

    // A first open off the record warms the QML type cache and the connections, as a running
    // app has them when a user taps a card.
    Opened warm = openMovie(window, nav, 25);
    if (warm.ms < 0 || curlRun(curl, backend.certFile(), 25, warm) < 0) {
        std::fprintf(stderr, "warm-up failed\n");
        return 1;
    }
    std::vector<double> appMs, curlMs;
    for (int run = 0; run < runs; ++run) {
        const qint64 id = 1 + run % 24;
        Opened opened;
        double c = -1;
        if (run % 2 == 0) {
            opened = openMovie(window, nav, id);
            c = curlRun(curl, backend.certFile(), id, opened);
        } else {
            // curl goes first: the addresses come straight from the backend, so the catalogue's
            // detail cache stays empty for the app side.
            Opened addresses;
            if (std::optional<Json> d = runTask(ApiService::instance().getMovieDetails(id))) {
                const Content c0 = Content::fromJson(*d, QStringLiteral("movie"));
                addresses.backdrop = c0.backdropUrl();
                addresses.poster = c0.posterUrl();
                addresses.tmdbId = c0.tmdbId().value_or(0);
            }
            c = curlRun(curl, backend.certFile(), id, addresses);
            opened = openMovie(window, nav, id);
        }
        if (opened.ms < 0 || c < 0) {
            std::fprintf(stderr, "run %d failed (app %.1f, curl %.1f)\n", run + 1, opened.ms, c);
            continue;
        }
        appMs.push_back(opened.ms);
        curlMs.push_back(c);
        std::printf("run %2d: app %8.2f ms   curl %8.2f ms   ratio %.2f\n", run + 1, opened.ms, c, opened.ms / c);
    }
    if (appMs.empty())
        return 1;
    std::printf("\nmedians over %zu runs:\n", appMs.size());
    std::printf("  card tap to movie page drawn with backdrop  %8.2f ms\n", median(appMs));
    std::printf("  curl, same requests                         %8.2f ms\n", median(curlMs));
    std::printf("ratio app / curl: %.2f (aim: at most 2)\n", median(appMs) / median(curlMs));
    SecureStore::install(nullptr);
    return int(appMs.size()) == runs ? 0 : 1;
}
