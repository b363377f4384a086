/*
 * Plays one file in a real window inside this process and prints the counters as a line on stdout
 * for whoever started it. Control runs straight down: graphics API, application, scene, player,
 * then open, wait for the end, print, exit. Signal handlers and a sampling timer only set local
 * variables; spinUntil pumps the event loop until a condition on them holds, and runToEnd uses it
 * to wait for a coroutine. The process ends through _exit, with 3 on failure and 0 after the
 * counters are out.
 */
#include "bench_child.h"

#include "platform/video_surface_layer.h"
#include "platform/video_surfaces.h"
#include "services/playback/mpv_ffi.h"
#include "services/playback/player_holders.h"
#include "utils/errors.h"
#include "zavik_native_view/native_view.h"
#include "zavik_native_view/native_view_ffi.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {

// Runs the event loop as the application does (blocking in it, not polling) until pred() holds.
template<typename Pred> bool spinUntil(Pred pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check, deadline;
    // Signal handlers change the flags behind pred() without waking this wait, so a timer looks at
    // them; the return can lag a change by about 20 ms.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(20);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    loop.exec();
    // Both timers quit the same loop, so asking once more tells success from a timeout, and a
    // condition that came true at the last moment still counts.
    return pred();
}

void runToEnd(QCoro::Task<void> task)
{
    bool done = false;
    std::exception_ptr error;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            // The exception is kept here and rethrown after the wait, so it reaches the caller's
            // own try block instead of staying inside the coroutine.
            error = std::current_exception();
        }
        // Set on success and on failure alike; otherwise a task that threw would hold the wait
        // until its timeout.
        done = true;
    }();
    spinUntil([&] { return done; }, 30000);
    if (error)
        std::rethrow_exception(error);
}

// Never returns: the int type only lets callers write "return fail(...)" in a function that needs
// a value.
int fail(const char *what)
{
    std::fprintf(stderr, "bench child: %s\n", what);
    std::fflush(stderr);
    _exit(3);
}

} // namespace

int runPlayerChild(int argc, char **argv, const QString &file, ChildApi requested, int width, int height)
{
    // One UI thread renders, as in the application.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Qt takes this choice only before the first window's scene graph starts. The default case
    // waits for the application object and is settled further down.
    if (requested != ChildApi::Default)
        QQuickWindow::setGraphicsApi(requested == ChildApi::OpenGl ? QSGRendererInterface::OpenGL
                                                                   : QSGRendererInterface::Software);
    // No sound device under Xvfb; the command-line player gets --ao=null too.
    MpvNativePlayer::setOutputsForTesting(QString(), QStringLiteral("null"));

    QGuiApplication app(argc, argv);
    // On Unix the application object adopts the user's locale, and libmpv refuses to start unless
    // LC_NUMERIC is "C". This must therefore stand after the application and before the player is
    // created.
    std::setlocale(LC_NUMERIC, "C");
    if (requested == ChildApi::Default)
        VideoSurfaceLayer::prepareGraphics(); // as the application chooses at start

    try {
        runToEnd(ZavikNativeView::ensureInitialized());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench child: %s\n", qPrintable(errorText(e)));
        return fail("the embedding component did not initialise");
    }

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(
        import QtQuick
        import Tesmora
        Window {
            x: 0; y: 0; width: %1; height: %2; visible: true; color: "black"
            VideoSurfaceLayer { anchors.fill: parent }
            NativeView { objectName: "view"; anchors.fill: parent }
        })")
                          .arg(width)
                          .arg(height)
                          .toUtf8(),
                      QUrl());
    // The cast gives null both when the QML fails to load and when its root is not a window, so
    // one check covers the two.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    if (!window)
        return fail(qPrintable(component.errorString()));
    // A requested API is not a guarantee, so the one in use is read back; otherwise a run could be
    // measured under the wrong label.
    const auto api = window->rendererInterface()->graphicsApi();
    if ((requested == ChildApi::OpenGl && api != QSGRendererInterface::OpenGL)
        || (requested == ChildApi::Software && api != QSGRendererInterface::Software))
        return fail("the scene graph did not take the requested graphics API");
    const char *apiName = api == QSGRendererInterface::OpenGL ? "opengl" : "software";

    // As the player page does it: player, host window, native view, open, show.
    auto &holder = MainPlayerHolder::instance();
    // Stays null if player() throws, so the check below handles an exception and an uninitialised
    // player in the same way.
    MpvNativePlayer *player = nullptr;
    try {
        player = holder.player();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench child: %s\n", qPrintable(errorText(e)));
    }
    if (!player || !player->isInitialized())
        return fail("no player");
    const qint64 hwnd = holder.bridge.ensureHostWindow();
    NativeViewController controller(hwnd);
    window->findChild<NativeView *>(QStringLiteral("view"))->setController(&controller);

    bool started = false;
    bool completed = false;
    qint64 lastPosition = -1;
    // Latches at the first playing signal. A completed signal before that leaves completed false,
    // so an early one can't end the wait.
    QObject::connect(player, &MpvNativePlayer::playingStream, [&](bool playing) { started = started || playing; });
    QObject::connect(player, &MpvNativePlayer::completedStream, [&](bool done) { completed = started && done; });
    QObject::connect(player, &MpvNativePlayer::positionStream, [&](qint64 ms) { lastPosition = ms; });

    // Drop counters straight from libmpv, sampled while it plays (they reset when the file ends).
    MpvFfi ffi;
    // A decoder count of -1 in the output means the property could never be read; the other two
    // start at 0 because they are subtracted below.
    qint64 decoderDropped = -1, voDropped = 0, estimatedFrames = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        // An empty result leaves the last good value in place, so the counters survive once the
        // properties are gone.
        if (auto v = ffi.getPropertyInt64(player->handle(), QStringLiteral("decoder-frame-drop-count")))
            decoderDropped = *v;
        if (auto v = ffi.getPropertyInt64(player->handle(), QStringLiteral("frame-drop-count")))
            voDropped = *v;
        if (auto v = ffi.getPropertyInt64(player->handle(), QStringLiteral("estimated-frame-number")))
            estimatedFrames = *v;
    });
    // The timer fires only while the event loop runs. The last sample can be about half a second
    // old at the end, some 15 frames at 30 per second.
    sampler.start(500);

    try {
        // Adapts the typed task to the void one runToEnd takes. The result is dropped, so only an
        // exception counts as a failed open. The task is passed as a parameter, not captured, so
        // it lives in the coroutine's own frame.
        runToEnd([](QCoro::Task<MpvNativePlayer::OpenResult> open) -> QCoro::Task<void> {
            co_await std::move(open);
        }(player->open(file)));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench child: %s\n", qPrintable(errorText(e)));
        return fail("open failed");
    }
    if (!player->frameSource() || !player->frameSource()->hasRenderContext())
        return fail("the file was loaded before the render context existed");
    holder.bridge.showWindow();

    if (!spinUntil([&] { return completed; }, 120000))
        return fail("playback did not reach the end");

    // Sums the draws of the surfaces under the layer and stays 0 if there is none. It is printed
    // beside the presented count, which is estimated minus dropped: 900 estimated and 12 dropped
    // give 888.
    int frames = 0;
    if (auto *layer = window->findChild<VideoSurfaceLayer *>())
        for (auto *item : layer->findChildren<VideoSurfaceItem *>())
            frames += item->framesRendered();
    // Counted like the command-line player's, plus the frames the scene actually drew.
    std::printf("BENCH presented=%lld frames=%lld vo-dropped=%lld decoder-dropped=%lld drawn=%d end-ms=%lld api=%s\n",
                (long long)(estimatedFrames - voDropped), (long long)estimatedFrames, (long long)voDropped,
                (long long)decoderDropped, frames, (long long)lastPosition, apiName);
    // _exit skips the stdio buffers, and stdout to a pipe is fully buffered, so without this flush
    // the counter line would be lost.
    std::fflush(stdout);

    // The measurement is already printed, so an error while disposing the view doesn't change the
    // exit status.
    try {
        runToEnd(controller.dispose());
    } catch (...) {}
    player->stop();
    window->close();
    // The held player lives until the process ends, with libmpv's threads: leave without running
    // static destructors under them.
    std::fflush(stderr);
    _exit(0);
}
