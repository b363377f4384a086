#pragma once
// Helpers for end-to-end scenarios that run inside the real start-up (a coroutine started once the
// splash is mounted): wait for a condition without blocking the event loop, end the scenario with
// a failure, find the program's main window.
#include "app/startup.h"
#include "platform/video_surface_layer.h"
#include "platform/video_surfaces.h"
#include "navigation/video_player_route.h"
#include "screens/video_player/video_player_screen.h"
#include "toolkit/task.h"

#include <QCoreApplication>
#include <QTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

// True once `pred` holds, checked every 20 ms; false after `timeoutMs`.
inline QCoro::Task<bool> eventually(std::function<bool()> pred, int timeoutMs)
{
    using namespace std::chrono_literals;
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            co_return false;
        co_await QCoro::sleepFor(20ms);
    }
    co_return true;
}

// Inside a scenario coroutine: fails the test and ends the program's event loop (exit code 2).
#define CHECK_OR_END(cond, what)                                                                                     \
    do {                                                                                                             \
        if (!(cond)) {                                                                                               \
            ADD_FAILURE() << what;                                                                                   \
            QCoreApplication::exit(2);                                                                               \
            co_return;                                                                                               \
        }                                                                                                            \
    } while (0)

// The first visible Qt Quick window: the program's main window.
inline QQuickWindow *mainWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->isVisible())
            return q;
    return nullptr;
}

// What a playback that does not move looks like from the video side, for a failure message: each
// surface (shown, placed, with a frame source and its render context) and the frames its item in
// the main window has drawn.
inline std::string videoSurfaceState()
{
    std::string out;
    auto &registry = VideoSurfaceRegistry::instance();
    QQuickWindow *window = mainWindow();
    for (qint64 h : registry.handles()) {
        const auto *s = registry.surface(h);
        int frames = -1;
        if (window)
            for (auto *item : window->contentItem()->findChildren<VideoSurfaceItem *>())
                if (item->handle() == h)
                    frames = item->framesRendered();
        out += QStringLiteral(" [surface %1: visible %2, placed %3, source %4, render context %5, item frames %6]")
                   .arg(h)
                   .arg(s->visible)
                   .arg(s->placed)
                   .arg(s->source != nullptr)
                   .arg(s->source && s->source->hasRenderContext())
                   .arg(frames)
                   .toStdString();
    }
    if (out.empty())
        out = " [no surface]";
    // The page on top and its player: paused, or not drawing?
    Navigator *root = tesmoraNavigatorKey().currentState();
    auto *page = root && root->current() ? qobject_cast<VideoPlayerScreenState *>(root->current()->pageState()) : nullptr;
    if (page && page->player()) {
        const MpvNativePlayer::Snapshot p = page->player()->snapshot();
        auto flag = [](const std::optional<bool> &v) { return v ? (*v ? "yes" : "no") : "?"; };
        const qint64 h = page->player()->hwnd();
        out += QStringLiteral(" [top page: opened %1, lease current %2, loading %3, picture %4, at %5 s; libmpv: "
                              "pause %6, core-idle %7, eof-reached %8, time-pos %9, file loaded %10, load generation "
                              "%11 (at the page's open %12); frames drawn since the page opened %13; paused-for-cache "
                              "%14, seeking %15, demuxer-cache-duration %16]")
                   .arg(page->isOpened())
                   .arg(page->lease().isCurrent())
                   .arg(page->isLoading())
                   .arg(page->pictureReady())
                   .arg(page->positionSeconds())
                   .arg(QLatin1String(flag(p.pause)), QLatin1String(flag(p.coreIdle)), QLatin1String(flag(p.eofReached)))
                   .arg(p.timePos ? QString::number(*p.timePos, 'f', 2) : QStringLiteral("?"))
                   .arg(p.fileLoaded)
                   .arg(p.loadGeneration)
                   .arg(page->loadGenerationAtOpen())
                   .arg(VideoSurfaceRegistry::instance().framesDrawn(h) - page->surfaceFramesAtOpen())
                   .arg(QLatin1String(flag(p.pausedForCache)), QLatin1String(flag(p.seeking)),
                        p.cacheDuration.value_or(QStringLiteral("?")))
                   .toStdString();
    }
    return out;
}

// Runs the real start-up (Startup::run) and starts `scenario` once the splash is mounted; a
// scenario that has not ended the event loop after `timeoutMs` fails with exit code 3. Returns the
// program's exit code.
inline int runScenarioInRealStartup(std::function<QCoro::Task<void>()> scenario, int timeoutMs)
{
    Startup::setFaultHook([&scenario](const QString &point) {
        if (point == QLatin1String("mounted"))
            QTimer::singleShot(0, [&scenario] { spawn(scenario()); });
    });
    QTimer::singleShot(timeoutMs, [] {
        ADD_FAILURE() << "timed out";
        QCoreApplication::exit(3);
    });
    const int code = Startup::run(*qGuiApp);
    Startup::setFaultHook({});
    return code;
}
