// Time from the player's `open` to the first video frame drawn in the window, as a ratio to the
// command-line mpv's time from opening the same file to showing its first frame, in one run.
//
// Run:  build/bin/bench_open_to_first_frame [--runs N] [--short]   (under X, or it starts itself in Xvfb)
//
// The application runs on the render path it chooses for this machine and, forced, on the other
// one; each is set against the command-line mpv's output of the same kind on the same X server
// (the software path against --vo=x11, OpenGL against --vo=gpu on the software rasteriser). mpv's
// time is read from its own log (from "Opening <file>" to "first video frame after restart
// shown"); the application's from the open call to the first drawn scene whose centre pixel shows
// the clip (read in the render step: from the backing store on the software path, one pixel of the
// framebuffer on OpenGL). Each run is a fresh process on every side. The medians are reported, the
// last line holds both paths. Aim: at most 1.3x.
#include "bench_stats.h"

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
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QRegularExpression>
#include <algorithm>
#include <clocale>
#include <functional>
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
        const int rc = QProcess::execute(QStringLiteral("ffmpeg"), {"-v",
                                                                    "error",
                                                                    "-y",
                                                                    "-f",
                                                                    "lavfi",
                                                                    "-i",
                                                                    "testsrc2=size=640x360:rate=25:duration=10",
                                                                    "-f",
                                                                    "lavfi",
                                                                    "-i",
                                                                    "sine=frequency=440:duration=10",
                                                                    "-c:v",
                                                                    "libx264",
                                                                    "-preset",
                                                                    "ultrafast",
                                                                    "-pix_fmt",
                                                                    "yuv420p",
                                                                    "-g",
                                                                    "50",
                                                                    "-c:a",
                                                                    "aac",
                                                                    "-b:a",
                                                                    "64k",
                                                                    "-movflags",
                                                                    "+faststart",
                                                                    file});
        if (rc != 0)
            return {};
    }
    return file;
}

// Reads the window's centre pixel as the scene is drawn. It is the last item in the window, so on
// the software scene graph it runs after the video node has written the backing store; on OpenGL
// the centre is read from the framebuffer once the scene is drawn (afterRendering).
class CentreProbe final : public QQuickItem {
public:
    explicit CentreProbe(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }
    std::function<void(unsigned char)> onBrightness;

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override
    {
        if (window()->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
            return old;
        auto *node = old ? static_cast<Node *>(old) : new Node(this);
        node->markDirty(QSGNode::DirtyMaterial);
        return node;
    }

private:
    class Node final : public QSGRenderNode {
    public:
        explicit Node(CentreProbe *probe) : _probe(probe) {}
        RenderingFlags flags() const override { return BoundedRectRendering; }
        QRectF rect() const override { return QRectF(0, 0, 1, 1); }
        void render(const RenderState *) override
        {
            QQuickWindow *w = _probe->window();
            auto *painter = static_cast<QPainter *>(
                w->rendererInterface()->getResource(w, QSGRendererInterface::PainterResource));
            if (!painter || !painter->device() || painter->device()->devType() != QInternal::Image)
                return;
            const auto *image = static_cast<const QImage *>(painter->device());
            const qreal dpr = image->devicePixelRatio();
            const QPoint centre(int(w->width() * dpr / 2), int(w->height() * dpr / 2));
            if (!image->rect().contains(centre) || !_probe->onBrightness)
                return;
            const QRgb px = image->pixel(centre);
            _probe->onBrightness(std::max({qRed(px), qGreen(px), qBlue(px)}));
        }

    private:
        CentreProbe *_probe;
    };
};

// One run of the application's player in this process; prints the time and ends the process.
// `path`: "opengl" or "software" forces that render path; empty takes the application's choice.
int child(int argc, char **argv, const QString &file, const QString &path)
{
    qputenv("QSG_RENDER_LOOP", "basic");
    if (!path.isEmpty())
        QQuickWindow::setGraphicsApi(path == QLatin1String("opengl") ? QSGRendererInterface::OpenGL
                                                                     : QSGRendererInterface::Software);
    MpvNativePlayer::setOutputsForTesting(QString(), QStringLiteral("null"));
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    if (path.isEmpty())
        VideoSurfaceLayer::prepareGraphics(); // as the application chooses at start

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
        })",
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        return 3;
    const auto api = window->rendererInterface()->graphicsApi();
    const bool software = api == QSGRendererInterface::Software;
    if (!path.isEmpty() && software != (path == QLatin1String("software"))) {
        std::fprintf(stderr, "the scene graph did not take the %s path\n", qPrintable(path));
        return 3;
    }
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
    auto seen = [&](unsigned char brightness) {
        if (firstFrameMs < 0 && clock.isValid() && brightness > 40)
            firstFrameMs = clock.elapsed();
    };
    auto *probe = new CentreProbe(window->contentItem());
    probe->setPosition(QPointF(window->width() / 2.0, window->height() / 2.0));
    probe->setSize(QSizeF(1, 1));
    probe->onBrightness = seen;
    QObject::connect(
        window.get(), &QQuickWindow::afterRendering, window.get(),
        [&] {
            if (software)
                return;
            QOpenGLContext *gl = QOpenGLContext::currentContext();
            if (!gl)
                return;
            unsigned char px[4] = {0, 0, 0, 0};
            const int dpr = int(window->effectiveDevicePixelRatio());
            gl->functions()->glReadPixels(window->width() * dpr / 2, window->height() * dpr / 2, 1, 1, GL_RGBA,
                                          GL_UNSIGNED_BYTE, px);
            seen(std::max({px[0], px[1], px[2]}));
        },
        Qt::DirectConnection);
    // Every frame the scene graph draws passes the probe (the software scene graph repaints only
    // what changed: the probe is repainted with the video under it).
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, probe, [probe] { probe->update(); });

    clock.start();
    auto open = player->open(file);
    if (!spinUntil([&] { return firstFrameMs >= 0; }, 20000))
        return 4;
    std::printf("OPEN_TO_FRAME_MS %lld %s\n", (long long)firstFrameMs, software ? "software" : "opengl");
    std::fflush(stdout);
    player->stop();
    _exit(0);
}

// mpv's time from opening the file to showing its first frame, by the video output `vo`.
double mpvRun(const QString &file, const QString &vo)
{
    const QString log = QDir::temp().filePath(QStringLiteral("bench-ttff-mpv-%1.log").arg(getpid()));
    QFile::remove(log);
    QStringList args {"--no-config", "--ao=null", "--frames=5", "--geometry=640x360", "--log-file=" + log};
    args << (vo == QLatin1String("gpu") ? QStringList {"--vo=gpu", "--gpu-sw=yes"} : QStringList {"--vo=" + vo});
    args << file;
    QProcess mpv;
    mpv.start(QStringLiteral("mpv"), args);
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

struct AppTime {
    double ms = -1;
    QString path;
};

AppTime appRun(const QString &self, const QString &file, const QString &path)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args {QStringLiteral("--child"), file};
    if (!path.isEmpty())
        args << path;
    p.start(self, args);
    if (!p.waitForFinished(60000))
        return {};
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression line(QStringLiteral("OPEN_TO_FRAME_MS (\\d+) (\\w+)"));
    const auto m = line.match(out);
    if (!m.hasMatch())
        return {};
    return {m.captured(1).toDouble(), m.captured(2)};
}

// The upper middle of the runs, -1 with none (bench_stats.h's median averages the two middles).
double middleOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(argc, argv, QString::fromLocal8Bit(argv[2]),
                     argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString());

    if (!haveDisplay(argc, argv, "1280x720x24"))
        return 2;

    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList a = app.arguments();
    if (const qsizetype i = a.indexOf(QStringLiteral("--runs")); i >= 0 && i + 1 < a.size())
        runs = std::max(1, a[i + 1].toInt());
    if (a.contains(QStringLiteral("--short")))
        runs = 1;
    const QString file = clip();
    if (file.isEmpty()) {
        std::fprintf(stderr, "ffmpeg could not make the clip\n");
        return 2;
    }
    // The application's choice of render path for this machine, then the other one forced; each
    // against the command-line player's output of the same kind (its X11 output for the software
    // path, its GPU output on the software rasteriser for OpenGL).
    QString chosen;
    std::vector<double> choice, other, mpvX11, mpvGpu;
    for (int i = 0; i < runs; ++i) {
        // Alternating, so that a busy moment of the machine hits every side.
        const AppTime c = appRun(QCoreApplication::applicationFilePath(), file, QString());
        if (!c.path.isEmpty())
            chosen = c.path;
        const QString otherPath
            = chosen == QLatin1String("opengl") ? QStringLiteral("software") : QStringLiteral("opengl");
        const double mx = mpvRun(file, QStringLiteral("x11"));
        const AppTime o = appRun(QCoreApplication::applicationFilePath(), file, otherPath);
        const double mg = mpvRun(file, QStringLiteral("gpu"));
        std::printf("run %d: app %s (choice) %.0f ms, app %s (forced) %.0f ms, mpv --vo=x11 %.0f ms, "
                    "mpv --vo=gpu --gpu-sw=yes %.0f ms\n",
                    i + 1, qPrintable(chosen.isEmpty() ? QStringLiteral("?") : chosen), c.ms, qPrintable(otherPath),
                    o.ms, mx, mg);
        std::fflush(stdout);
        for (auto [v, list] :
             {std::pair {c.ms, &choice}, std::pair {o.ms, &other}, std::pair {mx, &mpvX11}, std::pair {mg, &mpvGpu}})
            if (v > 0)
                list->push_back(v);
    }
    if (choice.empty() || other.empty() || mpvX11.empty() || mpvGpu.empty()) {
        std::fprintf(stderr, "a side produced no time\n");
        return 1;
    }
    const bool softwareChosen = chosen == QLatin1String("software");
    const double sw = middleOf(softwareChosen ? choice : other), gl = middleOf(softwareChosen ? other : choice);
    const double x11 = middleOf(mpvX11), gpu = middleOf(mpvGpu);
    std::printf("open to first frame (median of %d; the application chooses %s): software path %.0f ms vs mpv "
                "--vo=x11 %.0f ms, ratio %.2fx; OpenGL path %.0f ms vs mpv --vo=gpu --gpu-sw=yes %.0f ms, ratio "
                "%.2fx (aim <= %.1fx)\n",
                runs, qPrintable(chosen), sw, x11, sw / x11, gl, gpu, gl / gpu, kAim);
    return 0;
}
