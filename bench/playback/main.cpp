// Playback cost of the in-app player against the command-line mpv, measured in one run.
//
// Run:  build/bin/bench_playback            (about 3 minutes; needs Xvfb, mpv and ffmpeg)
//       build/bin/bench_playback --repeat 2 (each player twice, the median is reported)
//       build/bin/bench_playback --size 1280x720 (the window's size; 1920x1080 by default)
//       build/bin/bench_playback --short     (a 4 s 640x360 clip, each player once)
//
// It generates a 1080p 30 s clip into the build tree (once), starts one Xvfb, and plays the clip
// to its end in turn with: the command-line mpv into a 1920x1080 window (GPU output on the software
// rasteriser, and the X11 output), and this program's player child (MpvNativePlayer drawing into
// an on-screen Qt Quick window of the same size, once per render path). Each child's CPU time and
// peak RSS come from wait4(); the X server's CPU time during each child is read from /proc, since
// both kinds of player hand it their pictures. Ratios are in-app / command line.
//
// On a busy machine the GPU output on the software rasteriser drops most frames, and a player
// that drops more frames spends less: "ms/frame" (CPU per frame that reached the window, from
// libmpv's own counters in both kinds of player) tells the cost of the path apart from that.
// On a software rasteriser the in-app player drops its GPU picture options (scalers, deband) for
// libmpv's defaults, which is what command-line mpv runs with. The in-app player runs twice: with the
// OpenGL render API forced, and as `bench_playback --play FILE --size WxH` with no render-path
// option, i.e. with the application's own choice for this machine. The last line is the headline:
// the software render path against `mpv --vo=x11`.

#include "bench_child.h"
#include "bench_stats.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The clip's size and length, and the window's size unless --size says otherwise (--short: a
// small clip of a few seconds, for the check that the bench still measures).
int g_clipWidth = 1920;
int g_clipHeight = 1080;
int g_clipSeconds = 30;
int g_windowWidth = g_clipWidth;
int g_windowHeight = g_clipHeight;
constexpr double kAim = 1.2;

struct Spawned {
    pid_t pid = -1;
    int outFd = -1; // the child's stdout
};

// Starts argv with extra environment entries; stdout is piped back, stderr goes to logPath.
Spawned spawnChild(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnv,
                   const std::string &logPath, bool pipeStdout)
{
    std::vector<std::string> envStore;
    for (char **e = environ; *e; ++e) {
        std::string entry(*e);
        bool overridden = false;
        for (const auto &x : extraEnv)
            if (entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0)
                overridden = true;
        if (!overridden)
            envStore.push_back(entry);
    }
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char *> envp, args;
    for (auto &s : envStore)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto &s : argvCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (pipeStdout) {
        if (pipe2(pipeFds, O_CLOEXEC) != 0)
            return {};
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Spawned s;
    const int rc = posix_spawnp(&s.pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeStdout)
        close(pipeFds[1]);
    if (rc != 0) {
        std::fprintf(stderr, "cannot start %s: %s\n", args[0], std::strerror(rc));
        if (pipeStdout)
            close(pipeFds[0]);
        return {};
    }
    s.outFd = pipeStdout ? pipeFds[0] : -1;
    return s;
}

// utime + stime of a live process, from /proc (clock ticks -> seconds).
double procCpuSeconds(pid_t pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    const int close = line.lastIndexOf(')'); // the command name may hold spaces
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // Fields after the name start at field 3 (state); utime and stime are fields 14 and 15.
    if (fields.size() < 13)
        return 0;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields[11].toDouble() + fields[12].toDouble()) / ticks;
}

double toSeconds(const timeval &tv)
{
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}

struct Sample {
    double cpu = 0;     // the player's own user + system seconds
    double xserver = 0; // the X server's seconds while it ran
    double wall = 0;
    long peakRssKb = 0;
    QString report; // the child's "BENCH ..." line
    bool ok = false;
};

struct Player {
    QString label;
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::vector<Sample> samples;
};

Sample runOnce(const Player &p, pid_t xserver, const std::string &display, const QString &logDir, int index)
{
    Sample s;
    const std::string log = (logDir + QStringLiteral("/run%1.log").arg(index)).toStdString();
    std::vector<std::string> env = p.env;
    env.push_back("DISPLAY=" + display);
    const double x0 = procCpuSeconds(xserver);
    const auto t0 = std::chrono::steady_clock::now();
    Spawned child = spawnChild(p.argv, env, log, true);
    if (child.pid < 0)
        return s;

    QByteArray out;
    const auto deadline = t0 + std::chrono::seconds(g_clipSeconds * 4);
    char buf[4096];
    for (;;) {
        pollfd pfd {child.outFd, POLLIN, 0};
        const int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            std::fprintf(stderr, "%s: no end after %d s, killed\n", qPrintable(p.label), g_clipSeconds * 4);
            kill(child.pid, SIGKILL);
            break;
        }
        if (poll(&pfd, 1, left) <= 0)
            continue;
        const ssize_t n = read(child.outFd, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    close(child.outFd);

    int status = 0;
    rusage usage {};
    while (wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.xserver = procCpuSeconds(xserver) - x0;
    s.cpu = toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
    s.peakRssKb = usage.ru_maxrss;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("BENCH "))
            s.report = QString::fromUtf8(line.mid(6)).trimmed();
    s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!s.ok)
        std::fprintf(stderr, "%s: ended with status %d (log: %s)\n", qPrintable(p.label), status, log.c_str());
    // A player that gave up early (no file, no window) would look cheap.
    if (s.ok && s.wall < g_clipSeconds * 0.9) {
        std::fprintf(stderr, "%s: finished after %.1f s of a %d s clip (log: %s)\n", qPrintable(p.label), s.wall,
                     g_clipSeconds, log.c_str());
        s.ok = false;
    }
    return s;
}

bool generateClip(const QString &path)
{
    if (QFileInfo(path).size() > 0)
        return true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::fprintf(stderr, "generating %s ...\n", qPrintable(path));
    const QString tmp = path + QStringLiteral(".part.mkv");
    const std::string size = std::to_string(g_clipWidth) + "x" + std::to_string(g_clipHeight);
    const std::string secs = std::to_string(g_clipSeconds);
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-y",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "testsrc2=size=" + size + ":rate=30:duration=" + secs,
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "sine=frequency=440:sample_rate=48000:duration=" + secs,
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "veryfast",
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-g",
                                     "60",
                                     "-threads",
                                     "2",
                                     "-c:a",
                                     "aac",
                                     "-b:a",
                                     "128k",
                                     "-shortest",
                                     tmp.toStdString()};
    Spawned s = spawnChild(argv, {}, (path + QStringLiteral(".ffmpeg.log")).toStdString(), false);
    if (s.pid < 0)
        return false;
    int status = 0;
    while (waitpid(s.pid, &status, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "ffmpeg failed (see %s.ffmpeg.log)\n", qPrintable(path));
        return false;
    }
    return QFile::rename(tmp, path);
}

// Starts Xvfb on a free display; returns its pid and ":N".
std::optional<std::pair<pid_t, std::string>> startXvfb(const QString &logDir)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    // The write end must survive exec under a known number.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 9);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string log = (logDir + QStringLiteral("/xvfb.log")).toStdString();
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string screen = std::to_string(g_clipWidth) + "x" + std::to_string(g_clipHeight) + "x24";
    std::vector<std::string> argv = {"Xvfb", "-displayfd", "9", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        std::fprintf(stderr, "cannot start Xvfb: %s\n", std::strerror(rc));
        return std::nullopt;
    }
    std::string number;
    char c;
    pollfd pfd {fds[0], POLLIN, 0};
    while (poll(&pfd, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::fprintf(stderr, "Xvfb did not start (see %s)\n", log.c_str());
        return std::nullopt;
    }
    return std::make_pair(pid, ":" + number);
}

struct Summary {
    double cpu = 0, xserver = 0, rssMb = 0, wall = 0;
    double presented = 0; // frames that reached the window
    QString report;
    QString api; // the in-app player's render path, as it reported it

    // CPU ms per shown frame: the players drop different shares of frames on a busy machine.
    double msPerFrame() const { return presented > 0 ? cpu * 1000.0 / presented : 0; }
    bool ok = false;
};

Summary summarise(const Player &p)
{
    Summary s;
    std::vector<double> cpu, xs, rss, wall, presented;
    for (const Sample &x : p.samples) {
        if (!x.ok)
            continue;
        cpu.push_back(x.cpu);
        xs.push_back(x.xserver);
        rss.push_back(double(x.peakRssKb) / 1024.0);
        wall.push_back(x.wall);
        s.report = x.report;
        // The command-line player's shown frames are libmpv's presented ones. The in-app player's
        // are those libmpv presented and its surface drew into the window: the surface also
        // redraws on libmpv's other updates, so its own count alone would flatter it.
        const QRegularExpressionMatch drawn = QRegularExpression(QStringLiteral("drawn=(\\d+)")).match(x.report);
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("presented=(\\d+)")).match(x.report);
        const double byLibmpv = m.hasMatch() ? m.captured(1).toDouble() : 0;
        presented.push_back(drawn.hasMatch() ? std::min(drawn.captured(1).toDouble(), byLibmpv) : byLibmpv);
        const QRegularExpressionMatch api = QRegularExpression(QStringLiteral("api=(\\w+)")).match(x.report);
        if (api.hasMatch())
            s.api = api.captured(1);
    }
    s.ok = !cpu.empty();
    s.cpu = median(cpu);
    s.xserver = median(xs);
    s.rssMb = median(rss);
    s.wall = median(wall);
    s.presented = median(presented);
    return s;
}

// A small script for the command-line player that prints the same counters as our child.
QString writeCounterScript(const QString &dir)
{
    const QString path = dir + QStringLiteral("/bench_counters.lua");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(R"(local last = {}
local function sample()
  for _, name in ipairs({"decoder-frame-drop-count", "frame-drop-count", "estimated-frame-number"}) do
    local v = mp.get_property_number(name)
    if v then last[name] = v end
  end
end
mp.add_periodic_timer(0.5, sample)
mp.register_event("end-file", sample)
mp.register_event("shutdown", function()
  local frames, dropped = last["estimated-frame-number"] or 0, last["frame-drop-count"] or 0
  io.stdout:write(string.format("BENCH presented=%d frames=%d vo-dropped=%d decoder-dropped=%d\n",
    frames - dropped, frames, dropped, last["decoder-frame-drop-count"] or -1))
  io.stdout:flush()
end)
)");
    return path;
}

int runBenchmark(const QString &self, int repeat)
{
    const QString mediaDir = QStringLiteral(BENCH_PLAYBACK_MEDIA_DIR);
    const QString clip
        = mediaDir + QStringLiteral("/clip_%1x%2_%3s.mkv").arg(g_clipWidth).arg(g_clipHeight).arg(g_clipSeconds);
    if (!generateClip(clip))
        return 1;
    const QString logDir = mediaDir + QStringLiteral("/logs");
    QDir().mkpath(logDir);
    const QString script = writeCounterScript(logDir);

    auto xvfb = startXvfb(logDir);
    if (!xvfb)
        return 1;
    const auto [xserver, display] = *xvfb;
    std::fprintf(stderr, "Xvfb %s (%dx%d); logs in %s\n", display.c_str(), g_clipWidth, g_clipHeight,
                 qPrintable(logDir));

    const std::string file = clip.toStdString();
    const std::string windowSize = std::to_string(g_windowWidth) + "x" + std::to_string(g_windowHeight);
    const std::string geometry = "--geometry=" + windowSize + "+0+0";
    const std::vector<std::string> mpvCommon
        = {"mpv",       "--no-config", "--no-terminal", "--ao=null", "--keep-open=no",
           "--idle=no", "--osc=no",    "--no-border",   geometry,    "--script=" + script.toStdString()};
    auto mpvArgs = [&](std::vector<std::string> extra) {
        std::vector<std::string> a = mpvCommon;
        a.insert(a.end(), extra.begin(), extra.end());
        a.push_back("--");
        a.push_back(file);
        return a;
    };
    auto childArgs = [&](const char *api) {
        std::vector<std::string> a {self.toStdString(), "--play", file, "--size", windowSize};
        if (api) {
            a.push_back("--api");
            a.push_back(api);
        }
        return a;
    };

    std::vector<Player> players = {
        {QStringLiteral("mpv --vo=gpu --gpu-sw=yes"), mpvArgs({"--vo=gpu", "--gpu-sw=yes"}), {}, {}},
        {QStringLiteral("mpv --vo=x11"), mpvArgs({"--vo=x11"}), {}, {}},
        {QStringLiteral("MpvNativePlayer, OpenGL render API"), childArgs("opengl"), {}, {}},
        {QStringLiteral("MpvNativePlayer, the application's choice"), childArgs(nullptr), {}, {}},
    };

    int index = 0;
    for (int r = 0; r < repeat; ++r)
        for (Player &p : players) {
            std::fprintf(stderr, "[%d/%zu] %s ...\n", ++index, players.size() * size_t(repeat), qPrintable(p.label));
            p.samples.push_back(runOnce(p, xserver, display, logDir, index));
        }
    kill(xserver, SIGTERM);
    waitpid(xserver, nullptr, 0);

    std::vector<Summary> sums;
    for (const Player &p : players)
        sums.push_back(summarise(p));

    std::printf("\nPlayback of %s (%dx%d, %d s, h264 + aac), window %dx%d under Xvfb, %d run(s) each\n",
                qPrintable(QFileInfo(clip).fileName()), g_clipWidth, g_clipHeight, g_clipSeconds, g_windowWidth,
                g_windowHeight, repeat);
    std::printf("%-46s %8s %8s %9s %8s %7s %9s  %s\n", "player", "CPU s", "+X s", "peak MB", "wall s", "shown",
                "ms/shown", "counters");
    for (size_t i = 0; i < players.size(); ++i) {
        const Summary &s = sums[i];
        if (!s.ok) {
            std::printf("%-46s   failed\n", qPrintable(players[i].label));
            continue;
        }
        std::printf("%-46s %8.2f %8.2f %9.1f %8.1f %7.0f %9.2f  %s\n", qPrintable(players[i].label), s.cpu,
                    s.cpu + s.xserver, s.rssMb, s.wall, s.presented, s.msPerFrame(), qPrintable(s.report));
    }

    const size_t chosen = 3;
    const bool chosenSoftware = sums[chosen].api == QLatin1String("software");
    struct Pair {
        QString label;
        size_t ours, reference;
    };
    const QString chosenLabel
        = chosenSoftware ? QStringLiteral("software (choice)") : QStringLiteral("choice (%1)").arg(sums[chosen].api);
    const Pair pairs[] = {
        {QStringLiteral("OpenGL   / mpv --vo=gpu --gpu-sw=yes"), 2, 0},
        {chosenLabel + QStringLiteral(" / mpv --vo=x11"), chosen, 1},
        {chosenLabel + QStringLiteral(" / mpv --vo=gpu --gpu-sw=yes"), chosen, 0},
    };
    std::printf("\n%-46s %8s %10s %9s %10s %12s\n", "ratio (in-app / command line)", "CPU", "CPU + X", "peak RSS",
                "ms/shown", "shown");
    for (const Pair &p : pairs) {
        const Summary &a = sums[p.ours];
        const Summary &b = sums[p.reference];
        if (!a.ok || !b.ok || b.cpu <= 0) {
            std::printf("%-46s %8s\n", qPrintable(p.label), "n/a");
            continue;
        }
        const double perFrame = b.msPerFrame() > 0 ? a.msPerFrame() / b.msPerFrame() : 0;
        std::printf("%-46s %7.2fx %9.2fx %8.2fx %9.2fx %6.0f/%-5.0f\n", qPrintable(p.label), a.cpu / b.cpu,
                    (a.cpu + a.xserver) / (b.cpu + b.xserver), a.rssMb / b.rssMb, perFrame, a.presented, b.presented);
    }

    // Headline: the application's choice on this machine (the software render path on a software
    // rasteriser) against the X11 output of the command-line player.
    const Summary &a = sums[chosen];
    const Summary &b = sums[1];
    if (!a.ok || !b.ok || b.cpu <= 0 || b.rssMb <= 0) {
        std::printf("\nheadline: n/a (a player failed)\n");
        return 1;
    }
    const double cpuRatio = a.cpu / b.cpu, rssRatio = a.rssMb / b.rssMb;
    const double shownShare = b.presented > 0 ? a.presented / b.presented : 0;
    // Every frame the reference shows, within 2 %; showing more than it (it dropped some) is no fault.
    const bool met = cpuRatio <= kAim && rssRatio <= kAim && shownShare >= 0.98;
    // The OpenGL render path (forced) on this machine's software rasteriser, against the
    // command-line player's GPU output on the same rasteriser; every frame of the clip is the aim.
    const Summary &g = sums[2];
    const Summary &gr = sums[0];
    const double clipFrames = double(g_clipSeconds) * 30;
    QString openGl = QStringLiteral("OpenGL render path: n/a (a player failed)");
    if (g.ok && gr.ok && gr.cpu > 0)
        openGl = QStringLiteral("OpenGL render path / mpv --vo=gpu --gpu-sw=yes: CPU %1x (%2 s vs %3 s), frames shown "
                                "%4 vs %5 of %6 (%7)")
                     .arg(g.cpu / gr.cpu, 0, 'f', 2)
                     .arg(g.cpu, 0, 'f', 2)
                     .arg(gr.cpu, 0, 'f', 2)
                     .arg(g.presented, 0, 'f', 0)
                     .arg(gr.presented, 0, 'f', 0)
                     .arg(clipFrames, 0, 'f', 0)
                     .arg(g.presented >= clipFrames * 0.98 ? QStringLiteral("every frame")
                                                           : QStringLiteral("frames dropped"));
    std::printf("\n%s render path / mpv --vo=x11, window %dx%d: CPU %.2fx (%.2f s vs %.2f s), peak memory %.2fx "
                "(%.1f MB vs %.1f MB), frames shown %.0f vs %.0f, CPU per shown frame %.2f ms vs %.2f ms "
                "(aim: at most %.1fx, every frame): %s; %s\n",
                chosenSoftware ? "software" : qPrintable(a.api), g_windowWidth, g_windowHeight, cpuRatio, a.cpu, b.cpu,
                rssRatio, a.rssMb, b.rssMb, a.presented, b.presented, a.msPerFrame(), b.msPerFrame(), kAim,
                met ? "met" : "not met", qPrintable(openGl));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    auto value = [&](const std::string &name) -> std::optional<std::string> {
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == name)
                return args[i + 1];
        return std::nullopt;
    };
    const bool quick = std::find(args.begin(), args.end(), "--short") != args.end();
    if (quick) {
        g_clipWidth = 640;
        g_clipHeight = 360;
        g_clipSeconds = 4;
    }
    int w = g_clipWidth, h = g_clipHeight;
    if (auto size = value("--size"))
        std::sscanf(size->c_str(), "%dx%d", &w, &h);
    if (auto file = value("--play")) {
        const auto api = value("--api");
        const ChildApi choice = !api ? ChildApi::Default : *api == "opengl" ? ChildApi::OpenGl : ChildApi::Software;
        return runPlayerChild(argc, argv, QString::fromStdString(*file), choice, w, h);
    }
    g_windowWidth = w;
    g_windowHeight = h;
    int repeat = 1;
    if (auto r = value("--repeat"))
        repeat = std::max(1, std::atoi(r->c_str()));
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    return runBenchmark(QString::fromLocal8Bit(self), repeat);
}
