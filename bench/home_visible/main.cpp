// Home-visible benchmark. Each run is a fresh child process of this program (new picture caches,
// new connections): it shows the login page against a running tesmora-backend, then times from
// the click on "Giriş Yap" until the home rows are filled and every card poster on screen is
// drawn, and reads its resident memory there. The reference, in the same run: curl sends the
// same sign-in request, then the nine home-list requests as the catalogue sends them (three
// top-ten lists one after another, the other six side by side), then the same poster requests
// side by side; the three stages one after another.
//
// Run:
//   cmake --build build -j3 --target bench_home_visible tesmora-backend
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bin/bench_home_visible [runs] [--short]   (runs: 7; --short: one)
//
// Prints each run, then medians, the ratio app / curl (aim: at most 2) and the RSS at the home
// page (aim: at most 200 MB). Exit code 1 when the backend or any side fails.
#include "bench_stats.h"
#include "support/find_item.h"
#include "config/app_config.h"
#include "platform/video_surface_layer.h"
#include "screens/home/desktop_section.h"
#include "services/core/cert_pinning.h"
#include "services/core/secure_http.h"
#include "services/core/update_service.h"
#include "support/async.h"
#include "support/backend_process.h"
#include "support/fake_secure_store.h"
#include "toolkit/network_images.h"
#include "toolkit/preferences_store.h"
#include "toolkit/secure_store.h"
#include "toolkit/toolkit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
// The curl side signs in under its own fixed id, so the backend meets the same two devices however
// many runs are made.
const QString kDevice = QStringLiteral("bench-home-visible-app");

// The posters of the cards on screen: their addresses, and whether all are drawn.
QStringList visiblePosters(QQuickWindow *window, bool *allReady)
{
    QList<QQuickItem *> posters;
    collectItems(window->contentItem(), QStringLiteral("poster"), posters);
    QStringList urls;
    *allReady = true;
    // mapRectToScene gives window coordinates, so the window's own rectangle starts at 0,0 and the
    // two can be compared directly.
    const QRectF view(QPointF(0, 0), window->size());
    for (QQuickItem *p : posters) {
        if (!p->isVisible())
            continue;
        // A poster counts when its rectangle overlaps the window, and also the row list around it
        // if there is one, since a card can lie inside the window yet be scrolled out of its row.
        // Partial overlap is enough: in a 1280 wide window a poster from x 1200 to 1360 counts,
        // one that starts at 1280 does not. A poster still without width or height overlaps
        // nothing and is left out.
        const QRectF r = p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
        QQuickItem *list = p->parentItem();
        while (list && list->objectName() != QLatin1String("rowList"))
            list = list->parentItem();
        if (!view.intersects(r)
            || (list && !list->mapRectToScene(QRectF(0, 0, list->width(), list->height())).intersects(r)))
            continue;
        // An address shown by two cards is listed twice, and curl then fetches it twice as well.
        urls << p->property("url").toString();
        *allReady = *allReady && p->property("status").toInt() == 1;
    }
    // With no poster on screen allReady is still true, so the caller must also check the number of
    // addresses.
    return urls;
}

// The override holds for one process only, so parent and child each call this: the child for the
// application, the parent because signedArgs reads the address and key from AppConfig. Starting
// from the current values leaves the other settings as they were.
void useBackend(const QString &base, const QString &key, const QString &secret, const QByteArray &pem)
{
    AppConfig::Values v = AppConfig::current();
    v.apiBaseUrl = base;
    v.apiKey = key;
    v.signingSecret = secret;
    v.backendCertificatePem = pem;
    v.updateSourceUrl = base + QStringLiteral("/updates");
    AppConfig::overrideForTesting(v);
}

// ---- the measured side (a child process)

int runChild(const QStringList &args)
{
    // args: base key secret certFile email password
    QFile cert(args[3]);
    cert.open(QIODevice::ReadOnly);
    const QByteArray pem = cert.readAll();
    useBackend(args[0], args[1], args[2], pem);
    runTask(CertPinning::init());
    UpdateService::setExtraTrustForTesting(QSslCertificate::fromData(pem));
    UpdateService::setCurrentVersionForTesting([] { return QStringLiteral("1.0.0"); });
    SecureStore::install(std::make_shared<FakeSecureStore>());
    // The order matters: the old file is deleted and the store reset before the device id is
    // written, or the id could be lost with them.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    PreferencesStore::resetForTesting();
    // One device for every run, so the backend's device limit never refuses a sign-in.
    runTask(runTask(PreferencesStore::instance())->setString(QStringLiteral("tsm_device_id"), kDevice));
    // An empty picture cache makes the application fetch the posters over the network, as curl
    // does on its side.
    QDir(NetworkImages::cacheDirectory()).removeRecursively();

    // This has to come before the first QQuickWindow is built, because Qt does not support
    // changing the graphics API after that.
    VideoSurfaceLayer::prepareGraphics(); // the scene graph the application chooses at start
    Toolkit::ensureInitialized();
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Tesmora/app/UpdateGate.qml")));
    std::unique_ptr<QQuickItem> root(qobject_cast<QQuickItem *>(component.create()));
    if (!root) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    QQuickWindow window;
    window.resize(1280, 720);
    // setParentItem sets the visual parent only, so the unique_ptr still owns root. The window is
    // declared later and destroyed first, which merely detaches root.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1280, 720));
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    // Each call searches again from the content item, so screens created after this point are
    // found too; null means not shown yet.
    auto shown = [&](const char *n) { return findShownItem(window.contentItem(), QString::fromLatin1(n)); };
    if (!waitUntil([&] { return shown("loginScreen") != nullptr; }, 20000))
        return 1;
    spinFor(600); // past the warm-up layer
    auto *login = qvariant_cast<QObject *>(shown("loginScreen")->property("pageState"));
    if (!login)
        return 1;
    login->setProperty("email", args[4]);
    login->setProperty("password", args[5]);
    auto *button = shown("loginButton");
    // The content item fills the window from its origin, so scene coordinates serve as the window
    // position that mouseClick expects.
    const QPoint at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();

    QElapsedTimer timer;
    // Started before the click, so the handling of press and release is part of the measured time.
    timer.start();
    QTest::mouseClick(&window, Qt::LeftButton, {}, at);
    QStringList posters;
    // The condition is checked repeatedly and replaces posters each time, so the list printed
    // later is the one from the last check, not a collection of all cards seen on the way.
    const bool drawn = waitUntil(
        [&] {
            auto *top = shown("section_0");
            auto *movies = shown("section_1");
            if (!top || !movies)
                return false;
            auto *s = qvariant_cast<DesktopSectionState *>(movies->property("rowState"));
            if (!s || s->model()->count() == 0)
                return false;
            bool ready = false;
            // The minimum of four keeps an empty or barely filled page from passing, because
            // visiblePosters reports ready when it finds nothing.
            posters = visiblePosters(&window, &ready);
            return ready && posters.size() >= 4;
        },
        60000);
    // The frame that shows them.
    bool swapped = false;
    // frameSwapped can come from the render thread; the queued connection runs the lambda on the
    // window's thread, so swapped is touched by one thread only.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window, [&] { swapped = true; }, Qt::QueuedConnection);
    // Asks for a new frame. If the scene had nothing left to draw, no swap might follow and the
    // wait would add its full 2000 ms to the result.
    window.update();
    waitUntil([&] { return swapped; }, 2000);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!drawn)
        return 1;
    spinFor(500); // settled at the home page
    // These lines are what the child lambda in main parses: one RESULT with milliseconds and
    // kilobytes, then one POSTER line per address. A change of format must be made in both places.
    std::printf("RESULT %.2f %lld\n", ms, rssKb());
    for (const QString &p : posters)
        std::printf("POSTER %s\n", qPrintable(p));
    std::fflush(stdout);
    return 0;
}

// ---- the reference side

QStringList signedArgs(const QString &method, const QString &path, const QString &body, const QString &caFile)
{
    // The same url object is signed and passed to curl, so the signature and the request refer to
    // one address.
    const QUrl url(AppConfig::apiBaseUrl() + path);
    const HttpHeaders base {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
                            {QStringLiteral("X-API-KEY"), AppConfig::apiKey()}};
    // The doubled backslash hands curl a literal \n, which it turns into a line break after each
    // status code; okCount depends on that.
    QStringList args {QStringLiteral("--silent"),    QStringLiteral("--show-error"),
                      QStringLiteral("--cacert"),    caFile,
                      QStringLiteral("--output"),    QStringLiteral("/dev/null"),
                      QStringLiteral("--write-out"), QStringLiteral("%{http_code}\\n")};
    // Given data, curl sends a POST without being told the method, and --data-binary passes the
    // body on exactly as it was given to signedHeaders.
    if (method == QLatin1String("POST"))
        args << QStringLiteral("--data-binary") << body;
    for (const auto &[name, value] : SecureHttp::signedHeaders(base, method, url, body))
        args << QStringLiteral("--header") << name + QStringLiteral(": ") + value;
    args << url.toString(QUrl::FullyEncoded);
    return args;
}

// Joins the requests into one curl command line. --next starts a fresh set of options, which is
// why each request carries its own certificate, output and headers, while the parallel switches
// are global and stand once in front. The limit equals the number of requests, at least 1, so none
// waits for a free slot.
QStringList batch(const QList<QStringList> &requests, bool parallel)
{
    QStringList args;
    if (parallel)
        args << QStringLiteral("--parallel") << QStringLiteral("--parallel-immediate")
             << QStringLiteral("--parallel-max") << QString::number(std::max<qsizetype>(1, requests.size()));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (i)
            args << QStringLiteral("--next");
        args << requests[i];
    }
    return args;
}

// Bodies go to /dev/null, so the output holds status codes only: "200\n401\n" gives 1. Reading
// empties the buffer, so a second call on the same process would return 0.
int okCount(QProcess &p)
{
    return int(p.readAllStandardOutput().count("200\n"));
}

// Returns the wall time, or -1 when a request failed.
double curlRun(const QString &curl, const QString &caFile, const QString &email, const QString &password,
               const QStringList &posters)
{
    const QString body = QString::fromUtf8(QJsonDocument(QJsonObject {{"email", email},
                                                                      {"password", password},
                                                                      {"device_id", "bench-home-visible-curl"},
                                                                      {"device_name", "curl"}})
                                               .toJson(QJsonDocument::Compact));
    QList<QStringList> chain, side, images;
    for (const char *p : {"/movies/top10", "/series/top10", "/animes/top10"})
        chain << signedArgs("GET", QString::fromLatin1(p), {}, caFile);
    for (const char *p : {"/movies?page=1&limit=20", "/animes?page=1&limit=20", "/series?page=1&limit=20",
                          "/latest-episodes?page=1&limit=20", "/series/latest-episodes?page=1&limit=20",
                          "/animes/latest-episodes?page=1&limit=20"})
        side << signedArgs("GET", QString::fromLatin1(p), {}, caFile);
    // Posters are requested without the API key or signature headers that signedArgs adds.
    for (const QString &p : posters)
        images << QStringList {QStringLiteral("--silent"),
                               QStringLiteral("--cacert"),
                               caFile,
                               QStringLiteral("--output"),
                               QStringLiteral("/dev/null"),
                               QStringLiteral("--write-out"),
                               QStringLiteral("%{http_code}\\n"),
                               p};
    // The list and poster arguments are ready by now; only the sign-in is still signed inside the
    // measured time. Each stage is a new curl process, so its connection set-up counts too.
    QElapsedTimer timer;
    timer.start();
    QProcess signIn;
    signIn.start(curl, signedArgs("POST", "/login", body, caFile));
    signIn.waitForFinished(30000);
    if (okCount(signIn) != 1)
        return -1;
    // Both processes are started before either is waited for, so the three chained requests
    // overlap the six parallel ones and this stage lasts as long as the slower of the two.
    QProcess a, b;
    a.start(curl, batch(chain, false));
    b.start(curl, batch(side, true));
    a.waitForFinished(30000);
    b.waitForFinished(30000);
    if (okCount(a) != 3 || okCount(b) != 6)
        return -1;
    QProcess c;
    c.start(curl, batch(images, true));
    c.waitForFinished(30000);
    // A timeout or any status other than 200 lowers the count, so comparing it with the number
    // requested catches both.
    if (okCount(c) != posters.size())
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0) {
        QGuiApplication app(argc, argv);
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args << QString::fromLocal8Bit(argv[i]);
        // The six arguments are read by position in runChild, so their order must match the list
        // that the child lambda builds.
        return args.size() == 6 ? runChild(args) : 2;
    }
    QCoreApplication app(argc, argv);
    const int runs = benchShort(argc, argv) ? 1 : std::max(1, benchCount(argc, argv, 7));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        std::fprintf(stderr, "curl not found\n");
        return 1;
    }
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    if (!backend.start(240000)) {
        std::fprintf(stderr, "backend did not start: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    // Needed in the parent for the signed curl requests; the child gets the same values on its
    // command line.
    useBackend(backend.baseUrl(), backend.options().apiKey, backend.options().signingSecret, backend.certPem());
    std::printf("backend %s, %d runs\n", qPrintable(backend.baseUrl()), runs);

    // Runs one measurement and returns true only with a RESULT line and exit code 0. On failure ms
    // and rssMb may keep the values of an earlier run, so callers must look at the return value
    // first.
    auto child = [&](QStringList *posters, double *ms, double *rssMb) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), backend.baseUrl(), backend.options().apiKey,
                 backend.options().signingSecret, backend.certFile(), backend.options().demoEmail,
                 backend.options().demoPassword});
        // Longer than the child's own timed waits together, about 88 s: 5 for the window, 20 for
        // the login page, 60 for the posters and some 3 for the rest.
        p.waitForFinished(120000);
        posters->clear();
        bool ok = false;
        for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
            if (line.startsWith("RESULT ")) {
                // "RESULT 412.50 153600" gives 412.5 ms and 153600 / 1024 = 150 MB.
                const QList<QByteArray> f = line.split(' ');
                *ms = f[1].toDouble();
                *rssMb = f[2].toDouble() / 1024;
                ok = true;
            } else if (line.startsWith("POSTER ")) {
                posters->append(QString::fromUtf8(line.mid(7)));
            }
        }
        return ok && p.exitCode() == 0;
    };

    // Warm-up: the backend's caches and both binaries in the page cache.
    QStringList posters;
    double ms = 0, rss = 0;
    // The child must go first, because it fills the poster list that curlRun downloads.
    if (!child(&posters, &ms, &rss)
        || curlRun(curl, backend.certFile(), backend.options().demoEmail, backend.options().demoPassword, posters)
               < 0) {
        std::fprintf(stderr, "warm-up run failed\n");
        return 1;
    }
    std::printf("posters on screen at the home page: %lld\n", qlonglong(posters.size()));

    std::vector<double> appMs, curlMs, ratios, rssMb;
    for (int run = 0; run < runs; ++run) {
        spinFor(200);
        double c = -1;
        bool ok = true;
        // The sides take turns at going first, so neither one gains from following the other each
        // time. When curl leads, it uses the posters of the child run before it.
        if (run % 2 == 0) {
            ok = child(&posters, &ms, &rss);
            c = curlRun(curl, backend.certFile(), backend.options().demoEmail, backend.options().demoPassword, posters);
        } else {
            c = curlRun(curl, backend.certFile(), backend.options().demoEmail, backend.options().demoPassword, posters);
            ok = child(&posters, &ms, &rss);
        }
        if (!ok || c <= 0) {
            std::fprintf(stderr, "run %d failed (app %s, curl %.1f)\n", run + 1, ok ? "ok" : "failed", c);
            // A failed run is not repeated and adds to none of the four lists, so they stay
            // equally long and the final count shows the loss.
            continue;
        }
        appMs.push_back(ms);
        curlMs.push_back(c);
        ratios.push_back(ms / c);
        rssMb.push_back(rss);
        std::printf("run %2d: app %8.2f ms   curl %8.2f ms   ratio %.2f   RSS %.1f MB\n", run + 1, ms, c, ms / c, rss);
    }
    backend.stop();
    // The medians and max_element below need at least one value.
    if (appMs.empty())
        return 1;
    std::printf("\nmedians over %zu runs:\n", appMs.size());
    std::printf("  sign-in to home rows drawn with posters  %8.2f ms\n", median(appMs));
    std::printf("  curl, same requests                      %8.2f ms\n", median(curlMs));
    std::printf("  median of per-run ratios                 %8.2f\n", median(ratios));
    // This can differ from the median of ratios above: app times 300, 400, 900 against curl 200,
    // 400, 300 give per-run ratios 1.5, 1 and 3, median 1.5, but 400 / 300 = 1.33 here.
    std::printf("ratio app / curl: %.2f (aim: at most 2)\n", median(appMs) / median(curlMs));
    std::printf("RSS at the home page: %.1f MB median, %.1f MB max (aim: at most 200 MB)\n", median(rssMb),
                *std::max_element(rssMb.begin(), rssMb.end()));
    // Success means that no run was lost; the aims are only printed and do not affect the exit
    // code.
    return int(appMs.size()) == runs ? 0 : 1;
}
