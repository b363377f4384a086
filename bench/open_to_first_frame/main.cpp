// Time from the player's `open` to the first video frame drawn in the window, as a ratio to the
// command-line mpv's time from opening the same file to showing its first frame, in one run.
//
// Run:  build/bin/bench_open_to_first_frame [--runs N]   (under X, or it starts itself in Xvfb)
//
// Both sides draw through OpenGL on the same X server: mpv with its GPU output (software
// rasteriser allowed), the application through libmpv's OpenGL render API into its Qt Quick
// window. mpv's time is read from its own log (from "Opening <file>" to "first video frame after
// restart shown"); the application's from the open call to the first rendered scene whose centre
// pixel shows the clip (read back in the render step, one pixel). Each run is a fresh process on
// both sides. The median of the runs is reported. Aim: at most 1.3x.
#include "platform/video_surface_layer.h"
#include "platform/video_surfaces.h"
#include "services/playback/player_holders.h"
#include "zavik_native_view/native_view.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kAim = 1.3;

bool spinUntil(const std::function<bool()> &pred, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return pred();
}

QString clip()
{
    QDir().mkpath(QStringLiteral(BENCH_MEDIA_DIR));
    const QString file = QStringLiteral(BENCH_MEDIA_DIR "/clip-640x360.mp4");
    if (!QFile::exists(file)) {
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
            {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=10", "-f", "lavfi",
             "-i", "sine=frequency=440:duration=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
             "yuv420p", "-g", "50", "-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart", file});
        if (rc != 0)
            return {};
    }
    return file;
}

// One run of the application's player in this process; prints the time and ends the process.
int child(int argc, char **argv, const QString &file)
{
    VideoSurfaceLayer::prepareGraphics();
    MpvNativePlayer::setOutputsForTesting(QString(), QStringLiteral("null"));
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    bool ready = false;
    auto init = [&]() -> QCoro::Task<void> {
        co_await ZavikNativeView::ensureInitialized();
        ready = true;
    };
    auto task = init();
    if (!spinUntil([&] { return ready; }, 10000))
        return 3;

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tesmora
        Window {
            width: 640; height: 360; visible: true; color: "black"
            VideoSurfaceLayer { anchors.fill: parent }
            NativeView { objectName: "view"; anchors.fill: parent }
        })", QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        return 3;
    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    const qint64 hwnd = holder.bridge.ensureHostWindow();
    NativeViewController controller(hwnd);
    window->findChild<NativeView *>(QStringLiteral("view"))->setController(&controller);
    // The window is up and the render context made, as on a player page that has been shown.
    if (!spinUntil([&] { return player->frameSource() && player->frameSource()->hasRenderContext(); }, 10000))
        return 3;
    holder.bridge.showWindow();

    QElapsedTimer clock;
    qint64 firstFrameMs = -1;
    QObject::connect(window.get(), &QQuickWindow::afterRendering, window.get(), [&] {
        if (firstFrameMs >= 0 || !clock.isValid())
            return;
        QOpenGLContext *gl = QOpenGLContext::currentContext();
        if (!gl)
            return;
        unsigned char px[4] = {0, 0, 0, 0};
        const int dpr = int(window->effectiveDevicePixelRatio());
        gl->functions()->glReadPixels(window->width() * dpr / 2, window->height() * dpr / 2, 1, 1, GL_RGBA,
                                      GL_UNSIGNED_BYTE, px);
        if (std::max({px[0], px[1], px[2]}) > 40)
            firstFrameMs = clock.elapsed();
    }, Qt::DirectConnection);

    clock.start();
    auto open = player->open(file);
    if (!spinUntil([&] { return firstFrameMs >= 0; }, 20000))
        return 4;
    std::printf("OPEN_TO_FRAME_MS %lld\n", (long long)firstFrameMs);
    std::fflush(stdout);
    player->stop();
    _exit(0);
}

double mpvRun(const QString &file)
{
    const QString log = QDir::temp().filePath(QStringLiteral("bench-ttff-mpv-%1.log").arg(getpid()));
    QFile::remove(log);
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"), {"--no-config", "--vo=gpu", "--gpu-sw=yes", "--ao=null", "--frames=5",
                                      "--geometry=640x360", "--log-file=" + log, file});
    if (!mpv.waitForFinished(30000))
        return -1;
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression stamp(QStringLiteral("^\\[\\s*([0-9.]+)\\]"));
    double opened = -1, shown = -1;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine());
        const auto m = stamp.match(line);
        if (!m.hasMatch())
            continue;
        if (opened < 0 && line.contains(QLatin1String("[file] Opening ")))
            opened = m.captured(1).toDouble();
        if (shown < 0 && line.contains(QLatin1String("first video frame after restart shown")))
            shown = m.captured(1).toDouble();
    }
    f.remove();
    return opened >= 0 && shown >= 0 ? (shown - opened) * 1000.0 : -1;
}

double appRun(const QString &self, const QString &file)
{
    QProcess p;
    p.start(self, {QStringLiteral("--child"), file});
    if (!p.waitForFinished(60000))
        return -1;
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression line(QStringLiteral("OPEN_TO_FRAME_MS (\\d+)"));
    const auto m = line.match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QString::fromLocal8Bit(argv[2]));

    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::vector<char *> args = {const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
                                    const_cast<char *>("-s"), const_cast<char *>("-screen 0 1280x720x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("xvfb-run", args.data());
        std::fprintf(stderr, "no display and no xvfb-run\n");
        return 2;
    }

    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList a = app.arguments();
    if (const qsizetype i = a.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < a.size())
        runs = std::max(1, a[i + 1].toInt());
    const QString file = clip();
    if (file.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 2;
    }
    std::vector<double> ref, ours;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that a busy moment of the machine hits both.
        const double m = mpvRun(file);
        const double o = appRun(QCoreApplication::applicationFilePath(), file);
        std::printf("run %d: mpv %.0f ms, app %.0f ms\n", i + 1, m, o);
        if (m > 0)
            ref.push_back(m);
        if (o > 0)
            ours.push_back(o);
    }
    const double r = median(ref), o = median(ours);
    if (r <= 0 || o <= 0) {
        std::fprintf(stderr, "a side produced no time\n");
        return 1;
    }
    std::printf("open to first frame: app %.0f ms, mpv %.0f ms (median of %d), ratio %.2fx (aim <= %.1fx)\n", o, r,
                runs, o / r, kAim);
    return 0;
}
