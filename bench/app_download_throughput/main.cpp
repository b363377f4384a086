// bench_app_download_throughput [megabytes] [rounds] [--short]   (--short: 16 MB, one round)
//
// The real start-up against the reference backend: sign in, open the downloads tab, then fetch one
// file (300 MB by default) from a Debian nginx on loopback, over HTTP and over HTTPS, alternately
// with the program (a download added through the downloads state object, shown on the page) and
// `curl -s -o`. The window is asked for a new frame after every frame, so it draws all the time.
// Prints each side's MB/s, the ratio, the program's resident memory growth, the frame interval
// during the program's transfer (median and longest) and the load average.
#include "app/startup.h"
#include "bench_stats.h"
#include "config/app_config.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "services/downloads/download_service.h"
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/fake_secure_store.h"
#include "toolkit/secure_store.h"
#include "toolkit/known_folders.h"
#include "toolkit/preferences_store.h"
#include "toolkit/task.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Binding to port 0 lets the kernel pick an unused loopback port. The socket closes on return,
// which leaves the port free for nginx to bind.
quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}

// Walks depth first, parent before children, so matches come out in tree order. isVisible() also
// counts hidden ancestors, so an item on a hidden page is not collected. A null start adds
// nothing.
void collect(QQuickItem *from, const QString &name, QList<QQuickItem *> &out)
{
    if (!from)
        return;
    if (from->objectName() == name && from->isVisible())
        out.append(from);
    for (QQuickItem *c : from->childItems())
        collect(c, name, out);
}

// State of one benchmark run. main() fills in the paths, ports, size and rounds and keeps the
// backend alive; run() finds the window, which the helpers below dereference unchecked, and sets
// failed for main() to read.
struct Bench {
    BackendProcess *backend = nullptr;
    QString work, file, cert;
    quint16 httpPort = 0, httpsPort = 0;
    qint64 bytes = 0;
    int rounds = 1;
    bool failed = false;
    QQuickWindow *window = nullptr;

    QQuickItem *shown(const QString &name) const
    {
        QList<QQuickItem *> all;
        collect(window->contentItem(), name, all);
        return all.isEmpty() ? nullptr : all.first();
    }
    // Presses the item's centre in scene coordinates: a 100x40 item at (20, 30) is clicked at (70,
    // 50). The item must not be null.
    void click(QQuickItem *i) const
    {
        QTest::mouseClick(window, Qt::LeftButton, {},
                          i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // The name is taken by value because the coroutine suspends, and a reference to a caller's
    // temporary might not outlive that.
    QCoro::Task<bool> clickWhenShown(QString name)
    {
        if (!co_await eventually([&] { return shown(name) != nullptr; }, 30000) || !co_await nextFrame(window))
            co_return false;
        // Looked up again because the item may have gone while the next frame was awaited. The
        // result is still true then; callers find out by waiting for the page the click should
        // open.
        if (QQuickItem *i = shown(name))
            click(i);
        co_return true;
    }
    // The field must already be shown, and its "input" property must hold the item that takes the
    // focus. Characters go through Latin-1, so only text in that range is typed correctly.
    void type(const QString &field, const QString &text) const
    {
        click(qvariant_cast<QQuickItem *>(shown(field)->property("input")));
        for (QChar ch : text)
            QTest::keyClick(window, ch.toLatin1());
    }

    // Returns the wall time in seconds, process start included, or -1 on a non-zero exit. -f turns
    // an HTTP error status into such an exit, so an error page is not timed as a download.
    double curl(const QString &url, const QString &target)
    {
        QFile::remove(target);
        QElapsedTimer clock;
        clock.start();
        QProcess p;
        p.start(QStringLiteral("curl"), {"-s", "-f", "-o", target, "--cacert", cert, url});
        p.waitForFinished(600000);
        const double s = clock.nsecsElapsed() / 1e9;
        return p.exitCode() == 0 ? s : -1;
    }

    // seconds stays at -1 unless the download completed and its content matched; run() treats that
    // as a failed round.
    struct AppRun {
        double seconds = -1;
        qint64 rssGrowthKb = 0;
        double medianFrameMs = 0, longestFrameMs = 0;
    };

    QCoro::Task<AppRun> app(DownloadProvider *downloads, QString url, QString folder, int n)
    {
        AppRun run;
        const QString target = folder + QStringLiteral("/Bench_%1.mp4").arg(n);
        QFile::remove(target);
        std::vector<double> frames;
        QElapsedTimer frameClock;
        frameClock.start();
        // -1 marks that no frame has been seen yet. The first swap only sets the starting point:
        // swaps at 10, 26 and 43 ms record intervals of 16 and 17 ms.
        qint64 lastFrame = -1;
        // A frame after every frame: the page draws all the time, as with an animation.
        auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            const qint64 now = frameClock.nsecsElapsed();
            if (lastFrame >= 0)
                frames.push_back((now - lastFrame) / 1e6);
            lastFrame = now;
            window->update();
        });
        // Starts the chain; from here each swapped frame requests the next one.
        window->update();
        const qint64 before = rssKb();
        qint64 peak = before;
        QTimer sampler;
        // Sampling runs on the event loop, so a peak that comes and goes between two ticks is not
        // seen.
        QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, rssKb()); });
        sampler.start(20);
        DownloadService *engine = DownloadService::instance();
        const QString title = QStringLiteral("Bench %1").arg(n);
        // The end is taken when the transfer task ends, not at the next poll.
        double seconds = -1;
        QElapsedTimer clock;
        // Connected before the download is added, since the transfer could end before addDownload
        // resumes here. The id is not known yet, so the record is matched by title, and only the
        // first end counts.
        auto ended = QObject::connect(engine, &DownloadService::transferEnded, window, [&](const QString &id) {
            if (engine->record(id) && engine->record(id)->title() == title && seconds < 0)
                seconds = clock.nsecsElapsed() / 1e9;
        });
        // Started before addDownload, so the measured time includes adding the record as well as
        // the transfer.
        clock.start();
        const bool added = co_await downloads->addDownload(title, url, QString(), QStringLiteral("movie"), std::nullopt,
                                                           std::nullopt, folder);
        QString id;
        for (const auto &r : engine->downloads())
            if (r->title() == title)
                id = r->id();
        bool done = false;
        // Returns at once if the transfer has already ended; otherwise waits up to ten minutes.
        if (added && !id.isEmpty())
            done = co_await eventually([&] { return seconds >= 0; }, 600000);
        // The handler refers to locals of this coroutine while its context is the window, which
        // outlives them, so it must be disconnected before returning.
        QObject::disconnect(ended);
        // done implies a non-empty id, so the record is looked up only after one was found.
        // Hashing both files comes after the time was taken and does not count towards it.
        if (done && engine->record(id)->status() == DownloadStatus::completed
            && sha256Of(engine->record(id)->savePath()) == sha256Of(file)) {
            run.seconds = seconds;
        } else {
            std::fprintf(stderr, "the program's download did not complete: added %d, status %d, %s\n", int(added),
                         id.isEmpty() ? -1 : int(engine->record(id)->status()),
                         id.isEmpty() ? "no record"
                                      : qPrintable(engine->record(id)->errorMessage().value_or(QStringLiteral("?"))));
        }
        sampler.stop();
        QObject::disconnect(swapped);
        // The peak starts at the first reading and can only rise, so the growth is never negative.
        run.rssGrowthKb = std::max(peak, rssKb()) - before;
        if (!frames.empty()) {
            run.medianFrameMs = median(frames);
            run.longestFrameMs = *std::max_element(frames.begin(), frames.end());
        }
        // The HTTPS rounds reuse the titles of the HTTP rounds, so a record left here could be
        // mistaken for a later download.
        if (!id.isEmpty())
            co_await downloads->removeDownload(id);
        co_return run;
    }

    QCoro::Task<void> run()
    {
        // Returns void so that a failing step can report, set the flag, stop the event loop and
        // leave the coroutine in one co_return.
        auto end = [&](const char *why) {
            std::fprintf(stderr, "%s\n", why);
            failed = true;
            QCoreApplication::exit(1);
        };
        // The window is assigned inside the condition, once the navigator has a state; every later
        // step relies on it.
        if (!co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000)
            || !(window = mainWindow()))
            co_return end("no window");
        if (!co_await eventually([&] { return shown("loginScreen") != nullptr; }, 60000)
            || !co_await eventually(loginPageReady, 10000) || !co_await nextFrame(window))
            co_return end("no login page");
        type("emailField", backend->options().demoEmail);
        type("passwordField", backend->options().demoPassword);
        if (!co_await clickWhenShown("loginButton")
            || !co_await eventually([&] { return shown("homeScreen") != nullptr; }, 30000))
            co_return end("no home screen");
        if (!co_await clickWhenShown("navItem_3")
            || !co_await eventually([&] { return shown("downloadsScreen") != nullptr; }, 15000))
            co_return end("no downloads page");
        auto *downloads
            = qobject_cast<DownloadProvider *>(AppStates::current()->get(QStringLiteral("DownloadProvider")));
        if (!downloads)
            co_return end("no downloads state");
        const QString folder = work + "/out";
        QDir().mkpath(folder);
        // Decimal megabytes, while the command line counts units of 2^20 bytes: 300 there is
        // 314,572,800 bytes and prints as 315 MB.
        const double mb = bytes / 1e6;
        std::printf(
            "%.0f MB (10^6 bytes) from nginx over loopback, the program with its downloads page drawing, %d rounds\n",
            mb, rounds);
        for (const char *scheme : {"http", "https"}) {
            const quint16 port = QByteArray(scheme) == "http" ? httpPort : httpsPort;
            const QString url = QStringLiteral("%1://127.0.0.1:%2/file.bin").arg(QLatin1String(scheme)).arg(port);
            for (int r = 1; r <= rounds; ++r) {
                // curl blocks the event loop until it exits, so the two transfers never compete
                // for the server or the processor.
                const double c = curl(url, folder + "/curl.bin");
                const AppRun a = co_await app(downloads, url, folder, r);
                if (c <= 0)
                    std::fprintf(stderr, "curl failed\n");
                if (c <= 0 || a.seconds <= 0)
                    co_return end("a transfer failed or differs from the file");
                // The ratio is the program's speed over curl's, which reduces to curl's time over
                // the program's: 0.5 s for curl and 1.0 s for the program give 0.50. Above 1 the
                // program was faster.
                std::printf("  %-5s round %d: app %7.1f MB/s, curl -o %7.1f MB/s, ratio %.2f; RSS growth %lld kB; "
                            "frame interval median %.1f ms, longest %.1f ms; load average %s\n",
                            scheme, r, mb / a.seconds, mb / c, c / a.seconds, a.rssGrowthKb, a.medianFrameMs,
                            a.longestFrameMs, qPrintable(loadAverage()));
                std::fflush(stdout);
            }
        }
        QCoreApplication::exit(0);
    }
};

// Needs the ports chosen and the certificate and key already in the work folder. Returns true once
// the HTTPS port accepts a connection.
bool startNginx(QProcess &nginx, const Bench &b)
{
    const QString conf = b.work + "/nginx.conf";
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // With no daemon and no master process, the started QProcess is the server itself, so killing
    // it leaves no worker behind. Every path is inside the work folder, so no system directory has
    // to be writable.
    f.write(QStringLiteral("daemon off; master_process off; worker_processes 1; pid %1/nginx.pid;\n"
                           "error_log %1/error.log;\nevents { worker_connections 64; }\n"
                           "http { access_log off; sendfile on; tcp_nopush on;\n"
                           "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                           "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp;\n"
                           "  server { listen 127.0.0.1:%2; listen 127.0.0.1:%3 ssl; root %1/www;\n"
                           "    ssl_certificate %1/cert.pem; ssl_certificate_key %1/key.pem; } }\n")
                .arg(b.work)
                .arg(b.httpPort)
                .arg(b.httpsPort)
                .toLatin1());
    // Closing flushes the configuration to disk before nginx reads it.
    f.close();
    QDir().mkpath(b.work + "/tmp");
    nginx.start(QStringLiteral("/usr/sbin/nginx"), {"-p", b.work, "-e", b.work + "/error.log", "-c", conf});
    if (!nginx.waitForStarted())
        return false;
    // A started process may not be listening yet. A refused connection fails quickly, so the 200
    // tries usually span about five seconds; the upper bound is 15.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, b.httpsPort);
        if (s.waitForConnected(50))
            return true;
        QThread::msleep(25);
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // The names are set before anything asks QStandardPaths for the configuration folder, whose
    // path is built from them.
    QGuiApplication::setApplicationName(QStringLiteral("tesmora"));
    QGuiApplication::setOrganizationName(QStringLiteral("tesmora"));
    QGuiApplication app(argc, argv);
    const bool isShort = benchShort(argc, argv);
    // Declared before the nginx process, so it is destroyed, and the folder deleted, after it.
    QTemporaryDir work;
    Bench b;
    b.work = work.path();
    QList<int> numbers; // [megabytes] [rounds]
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-')
            numbers.append(std::atoi(argv[i]));
    // Missing numbers fall back to 300 and 2 rounds; zero or unreadable text becomes 1. The short
    // mode ignores both.
    const int megabytes = isShort ? 16 : std::max(1, numbers.value(0, 300));
    b.rounds = isShort ? 1 : std::max(1, numbers.value(1, 2));
    // Widened before the shift, because 2048 << 20 no longer fits an int.
    b.bytes = qint64(megabytes) << 20;
    QDir().mkpath(b.work + "/www");
    b.file = b.work + "/www/file.bin";
    {
        QFile f(b.file);
        f.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        // The fixed seed gives the same content in every run. Each block is filled completely,
        // 262,144 words of four bytes, which is why it can start uninitialized.
        QRandomGenerator gen(7);
        for (int i = 0; i < megabytes; ++i) {
            gen.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            f.write(block);
        }
    }
    b.cert = b.work + "/cert.pem";
    if (QProcess::execute(QStringLiteral("openssl"),
                          {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", b.work + "/key.pem", "-out",
                           b.cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"})
        != 0) {
        std::fprintf(stderr, "openssl could not make a certificate\n");
        return 1;
    }
    b.httpPort = freePort();
    b.httpsPort = freePort();
    QProcess nginx;
    if (!startNginx(nginx, b)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }

    BackendProcess::Options options;
    BackendProcess backend(options);
    if (!backend.start()) {
        std::fprintf(stderr, "backend: %s\n", qPrintable(backend.errorString()));
        return 1;
    }
    b.backend = &backend;
    AppConfig::overrideForTesting(realProgramSettings(backend));
    // nginx's certificate, trusted the way the platform's trust is extended.
    QFile certFile(b.cert);
    certFile.open(QIODevice::ReadOnly);
    trustOnThePlatform(certFile.readAll());
    trustOnThePlatform(backend.certPem());
    // The signed-in user's keys go to a store in memory: no Secret Service is needed.
    SecureStore::install(std::make_shared<FakeSecureStore>());
    // Stored preferences and downloads.json are deleted before the start-up runs, so nothing an
    // earlier run left in them carries over.
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/preferences.json");
    PreferencesStore::resetForTesting();
    QFile::remove(KnownFolders::documents() + QStringLiteral("/downloads.json"));

    // The whole scenario gets 30 minutes.
    const int code = runScenarioInRealStartup([&b] { return b.run(); }, 1800000);
    nginx.kill();
    nginx.waitForFinished();
    backend.stop();
    SecureStore::install(nullptr);
    // The flag is checked as well as the exit code, so a failed round gives a non-zero result even
    // if the start-up returned 0.
    return code == 0 && !b.failed ? 0 : 1;
}
