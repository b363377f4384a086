// Resident memory of the whole program while it plays a 1080p file in its 1280x720 main window,
// against the command-line mpv playing the same file into a window of the same size, in one run;
// and the program's memory at the home page before the first playback and after leaving the player.
//
// Run:  build/bin/bench_app_playback_memory [--runs N] [--short]   (under X, or it starts itself in Xvfb)
//
// The program side is a child process running the real start-up (main window, generated settings,
// the reference backend with its sample media, real libmpv, the render path the program chooses):
// it signs in, waits for the home page with its posters, reads its resident memory there, opens the
// player page on the clip, samples its memory every 100 ms while the clip plays, leaves the player
// with the page's Back and reads its memory at the home page again once it has settled. The
// reference is `mpv --vo=x11` (the X11 output, as the program's software path draws) sampled the
// same way from /proc for its whole run. Both play with the null audio output (no sound device
// under Xvfb). The second-last line holds both sides' resident figures and their ratio; the last
// the same for the pages each side wrote, without the clean file pages of the libraries.
#include "bench_stats.h"

#include "app/application.h"
#include "app/startup.h"
#include "navigation/video_player_route.h"
#include "platform/display_session.h"
#include "screens/routes.h"
#include "screens/video_player/video_player_screen.h"
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/find_item.h"
#include "support/test_environment.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "utils/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr double kAim = 1.3;
constexpr double kAfterAimMb = 30;

// 1080p either way: the short mode only plays fewer seconds.
int g_clipSeconds = 20;

QString clipPath()
{
    return QStringLiteral(BENCH_MEDIA_DIR "/clip_1920x1080_%1s.mkv").arg(g_clipSeconds);
}

bool makeClip(const QString &file)
{
    if (QFileInfo(file).size() > 0)
        return true;
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QString part = file + QStringLiteral(".part.mkv");
    const QString secs = QString::number(g_clipSeconds);
    const int rc = QProcess::execute(
        QStringLiteral("ffmpeg"),
        {"-nostdin", "-v",      "error",     "-y",
         "-f",       "lavfi",   "-i",        "testsrc2=size=1920x1080:rate=30:duration=" + secs,
         "-f",       "lavfi",   "-i",        "sine=frequency=440:sample_rate=48000:duration=" + secs,
         "-c:v",     "libx264", "-preset",   "veryfast",
         "-pix_fmt", "yuv420p", "-g",        "60",
         "-threads", "2",       "-c:a",      "aac",
         "-b:a",     "128k",    "-shortest", part});
    return rc == 0 && QFile::rename(part, file);
}

// A process's resident memory in KiB, split by what the pages hold: `clean` is the file pages it
// has only read (libraries' code and read-only data, fonts), which the kernel may drop at any time
// and read again from the file; the rest is memory the process wrote (its heaps, frames, buffers,
// relocated library data). All zero when the process is gone.
struct Resident {
    qint64 rss = 0, clean = 0;
    qint64 written() const { return rss - clean; }
};

Resident residentOf(const QString &pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    Resident r;
    auto kb = [](const QByteArray &line) {
        return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
    };
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("Rss:"))
            r.rss = kb(line);
        else if (line.startsWith("Shared_Clean:") || line.startsWith("Private_Clean:"))
            r.clean += kb(line);
    }
    return r;
}

Resident residentOf(qint64 pid)
{
    return residentOf(QString::number(pid));
}

Resident ownResident()
{
    return residentOf(QStringLiteral("self"));
}

// With TESMORA_BENCH_SMAPS_DIR set, the program side copies its /proc/self/smaps there at each
// reading (before.smaps, playing.smaps, after.smaps), to attribute the bytes mapping by mapping.
void keepSmaps(const char *name)
{
    const QString dir = qEnvironmentVariable("TESMORA_BENCH_SMAPS_DIR");
    if (dir.isEmpty())
        return;
    QFile in(QStringLiteral("/proc/self/smaps"));
    QFile out(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".smaps"));
    if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(in.readAll());
}

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

// ---------------------------------------------------------------------------------------------
// The program's side.

QQuickItem *shown(const char *name)
{
    QQuickWindow *w = mainWindow();
    return w ? findShownItem(w->contentItem(), QString::fromLatin1(name)) : nullptr;
}

// Resident memory once it has stopped falling: the lowest reading of the last 3 s once a 3 s window
// has fallen by no more than 1 MB (or after 15 s).
QCoro::Task<Resident> settledResident()
{
    std::vector<Resident> readings;
    QElapsedTimer t;
    t.start();
    for (;;) {
        readings.push_back(ownResident());
        const size_t window = 12; // 3 s of 250 ms readings
        if (readings.size() > window) {
            const qint64 first = readings[readings.size() - 1 - window].rss;
            const Resident low = *std::min_element(readings.end() - qsizetype(window), readings.end(),
                                                   [](const Resident &a, const Resident &b) { return a.rss < b.rss; });
            if (first - low.rss <= 1024 || t.elapsed() > 15000)
                co_return low;
        }
        co_await QCoro::sleepFor(250ms);
    }
}

struct AppScenario {
    BackendProcess *backend = nullptr;
    QString clip;
    Resident before, after;
    qint64 playingPeakKb = 0, playingMedianKb = 0, playingWrittenPeakKb = 0;
    QString api, failure;
    QSize window;

    QCoro::Task<void> run()
    {
        co_await body();
        QCoreApplication::exit(failure.isEmpty() ? 0 : 2);
    }

    QCoro::Task<void> body()
    {
        if (!co_await eventually([] { return shown("loginScreen") || shown("homeScreen"); }, 90000)) {
            failure = QStringLiteral("neither the login page nor the home page");
            co_return;
        }
        QQuickWindow *w = mainWindow();
        api = w->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL ? QStringLiteral("OpenGL")
                                                                                    : QStringLiteral("software");
        if (!shown("homeScreen")) {
            auto type = [&](const char *field, const QString &text) {
                auto *input = qvariant_cast<QQuickItem *>(shown(field)->property("input"));
                clickItem(input);
                for (QChar ch : text)
                    QTest::keyClick(w, ch.toLatin1());
            };
            type("emailField", backend->options().demoEmail);
            type("passwordField", backend->options().demoPassword);
            clickItem(shown("loginButton"));
        }
        if (!co_await eventually([] { return shown("homeScreen") && shown("section_1"); }, 60000)) {
            failure = QStringLiteral("no home page with its rows");
            co_return;
        }
        // Every poster of the first screen drawn.
        co_await eventually(
            [w] {
                QList<QQuickItem *> posters;
                collectItems(w->contentItem(), QStringLiteral("poster"), posters);
                return !posters.isEmpty() && std::all_of(posters.begin(), posters.end(), [](QQuickItem *p) {
                    return !p->isVisible() || p->property("status").toInt() != 2; // not Loading
                });
            },
            30000);
        before = co_await settledResident();
        keepSmaps("before");
        window = w->size();

        // The player page on the clip, opened from the home page as its own rows open it.
        Navigator *root = tesmoraNavigatorKey().currentState();
        if (!root || !root->current()) {
            failure = QStringLiteral("no root navigator");
            co_return;
        }
        VideoPlayerArgs args;
        args.title = QStringLiteral("1080p clip");
        args.videoUrl = clip;
        VideoPlayerNavigation::open(root->current()->pageState(), Routes::videoPlayer(args));
        if (!co_await eventually(
                [] { return topPlayer() && topPlayer()->positionSeconds() >= 1 && topPlayer()->pictureReady(); },
                60000)) {
            failure = QStringLiteral("the clip did not play");
            co_return;
        }
        QPointer<VideoPlayerScreenState> page = topPlayer();
        std::vector<double> samples;
        while (page && page->positionSeconds() < g_clipSeconds - 1 && samples.size() < size_t(g_clipSeconds) * 20) {
            const Resident now = ownResident();
            const qint64 kb = now.rss;
            playingPeakKb = std::max(playingPeakKb, kb);
            playingWrittenPeakKb = std::max(playingWrittenPeakKb, now.written());
            samples.push_back(double(kb));
            if (samples.size() == size_t(g_clipSeconds) * 5)
                keepSmaps("playing");
            co_await QCoro::sleepFor(100ms);
        }
        playingMedianKb = qint64(median(samples));
        if (!page) {
            failure = QStringLiteral("the player page went away while playing");
            co_return;
        }
        page->back();
        if (!co_await eventually([&] { return !page && !topPlayer() && shown("homeScreen"); }, 20000)) {
            failure = QStringLiteral("the player page did not close");
            co_return;
        }
        after = co_await settledResident();
        keepSmaps("after");
    }
};

int appChild(int argc, char **argv, const QString &clip)
{
    // As the program's main does.
    tuneAllocator();
    Application::setIdentity();
    DisplaySession::prepareBeforeApplication();
    Application app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    if (!backend.start(480000)) {
        std::fprintf(stderr, "the backend did not start: %s\n", qPrintable(backend.errorString()));
        return 3;
    }
    TestEnvironment env;
    env.useBackendWithStandIns(backend);
    env.useFakeKeys();
    env.useMpvOutputs(QString(), QStringLiteral("null")); // no sound device under Xvfb

    AppScenario scenario;
    scenario.backend = &backend;
    scenario.clip = clip;
    Startup::setFaultHook([&scenario](const QString &point) {
        if (point == QLatin1String("mounted"))
            QTimer::singleShot(0, [&scenario] { spawn(scenario.run()); });
    });
    QTimer::singleShot((g_clipSeconds + 300) * 1000, [&scenario] {
        scenario.failure = QStringLiteral("timed out");
        QCoreApplication::exit(3);
    });
    const int code = Startup::run(app);
    if (!scenario.failure.isEmpty()) {
        std::fprintf(stderr, "program side: %s\n", qPrintable(scenario.failure));
        std::fflush(stderr);
        _exit(code ? code : 2);
    }
    std::printf("APPMEM before=%lld peak=%lld median=%lld after=%lld written before=%lld peak=%lld after=%lld "
                "api=%s window=%dx%d\n",
                (long long)scenario.before.rss, (long long)scenario.playingPeakKb, (long long)scenario.playingMedianKb,
                (long long)scenario.after.rss, (long long)scenario.before.written(),
                (long long)scenario.playingWrittenPeakKb, (long long)scenario.after.written(), qPrintable(scenario.api),
                scenario.window.width(), scenario.window.height());
    std::fflush(stdout);
    backend.stop();
    // The held player lives until the process ends, with libmpv's threads.
    _exit(0);
}

// ---------------------------------------------------------------------------------------------
// The bench.

struct AppFigures {
    double before = -1, peak = -1, median = -1, after = -1;
    double writtenBefore = -1, writtenPeak = -1, writtenAfter = -1;
    QString api, window;
};

AppFigures appRun(const QString &self, const QString &clip)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(self, {QStringLiteral("--app"), clip, QStringLiteral("--seconds"), QString::number(g_clipSeconds)});
    if (!p.waitForFinished((g_clipSeconds + 600) * 1000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    static const QRegularExpression line(
        QStringLiteral("APPMEM before=(\\d+) peak=(\\d+) median=(\\d+) after=(\\d+) written before=(\\d+) "
                       "peak=(\\d+) after=(\\d+) api=(\\w+) window=(\\S+)"));
    const auto m = line.match(QString::fromUtf8(p.readAllStandardOutput()));
    if (!m.hasMatch())
        return {};
    return {mb(m.captured(1).toLongLong()),
            mb(m.captured(2).toLongLong()),
            mb(m.captured(3).toLongLong()),
            mb(m.captured(4).toLongLong()),
            mb(m.captured(5).toLongLong()),
            mb(m.captured(6).toLongLong()),
            mb(m.captured(7).toLongLong()),
            m.captured(8),
            m.captured(9)};
}

struct MpvFigures {
    double peak = -1, median = -1, writtenPeak = -1;
};

MpvFigures mpvRun(const QString &clip)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("mpv"), {"--no-config", "--no-terminal", "--vo=x11", "--ao=null", "--keep-open=no",
                                    "--idle=no", "--osc=no", "--geometry=1280x720+0+0", "--", clip});
    if (!p.waitForStarted(10000))
        return {};
    std::vector<double> samples;
    qint64 peak = 0, writtenPeak = 0;
    // Sampled while it plays, after its first second (its start-up is not playback).
    QElapsedTimer t;
    t.start();
    while (!p.waitForFinished(100)) {
        if (t.elapsed() < 1000)
            continue;
        const Resident now = residentOf(p.processId());
        const qint64 kb = now.rss;
        if (kb <= 0)
            continue;
        peak = std::max(peak, kb);
        writtenPeak = std::max(writtenPeak, now.written());
        samples.push_back(double(kb));
        if (t.elapsed() > (g_clipSeconds * 4 + 30) * 1000) {
            p.kill();
            p.waitForFinished();
            return {};
        }
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || samples.empty())
        return {};
    return {mb(peak), median(samples) / 1024.0, mb(writtenPeak)};
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--seconds")
            g_clipSeconds = std::max(2, std::atoi(argv[i + 1]));
    if (argc >= 3 && QByteArray(argv[1]) == "--app")
        return appChild(argc, argv, QString::fromLocal8Bit(argv[2]));

    if (!haveDisplay(argc, argv, "1920x1080x24"))
        return 2;

    const bool quick = benchShort(argc, argv);
    if (quick)
        g_clipSeconds = 6;
    QCoreApplication app(argc, argv);
    int runs = 1;
    const QStringList a = app.arguments();
    if (const qsizetype i = a.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < a.size())
        runs = std::max(1, a[i + 1].toInt());
    if (quick)
        runs = 1;
    const QString clip = clipPath();
    if (!makeClip(clip)) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 2;
    }

    std::vector<double> before, peak, med, after, mpvPeak, mpvMed, wBefore, wPeak, wAfter, mpvWPeak;
    QString api, window;
    for (int i = 0; i < runs; ++i) {
        const MpvFigures m = mpvRun(clip);
        const AppFigures f = appRun(QCoreApplication::applicationFilePath(), clip);
        std::printf("run %d: program (%s path, window %s) %.1f MB at home before, %.1f MB peak / %.1f MB median "
                    "while playing, %.1f MB at home after; mpv --vo=x11 %.1f MB peak / %.1f MB median; written "
                    "pages only: program %.1f / %.1f / %.1f MB, mpv %.1f MB peak\n",
                    i + 1, qPrintable(f.api), qPrintable(f.window), f.before, f.peak, f.median, f.after, m.peak,
                    m.median, f.writtenBefore, f.writtenPeak, f.writtenAfter, m.writtenPeak);
        std::fflush(stdout);
        if (f.peak <= 0 || m.peak <= 0) {
            std::fprintf(stderr, "a side produced no figure\n");
            return 1;
        }
        before.push_back(f.before);
        peak.push_back(f.peak);
        med.push_back(f.median);
        after.push_back(f.after);
        mpvPeak.push_back(m.peak);
        mpvMed.push_back(m.median);
        wBefore.push_back(f.writtenBefore);
        wPeak.push_back(f.writtenPeak);
        wAfter.push_back(f.writtenAfter);
        mpvWPeak.push_back(m.writtenPeak);
        api = f.api;
        window = f.window;
    }
    const double p = median(peak), mp = median(mpvPeak), b = median(before), af = median(after);
    std::printf("whole program playing a 1920x1080 clip in its %s window (%s path), median of %d: resident "
                "%.1f MB peak (%.1f MB median) vs mpv --vo=x11 %.1f MB peak (%.1f MB median), ratio %.2fx (aim <= "
                "%.1fx); at the home page %.1f MB before playback, %.1f MB after leaving the player (%+.1f MB, aim "
                "<= %.0f MB)\n",
                qPrintable(window), qPrintable(api), runs, p, median(med), mp, median(mpvMed), p / mp, kAim, b, af,
                af - b, kAfterAimMb);
    // The same without the clean file pages (code and read-only data of the libraries, which the
    // kernel drops and reads again at will): what each side wrote and holds.
    const double wb = median(wBefore), wp = median(wPeak), wa = median(wAfter), wm = median(mpvWPeak);
    std::printf("written pages only (heaps, frames, buffers, relocated library data): program %.1f MB peak vs mpv "
                "%.1f MB peak, ratio %.2fx; at the home page %.1f MB before, %.1f MB after (%+.1f MB)\n",
                wp, wm, wp / wm, wb, wa, wa - wb);
    return 0;
}
