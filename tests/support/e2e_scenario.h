#pragma once
// Helpers for end-to-end scenarios that run inside the real start-up (a coroutine started once the
// splash is mounted): wait for a condition or a frame without blocking the event loop, end the
// scenario with a failure, find the program's main window and the items in it, click and type
// (also through a WindowUser), sign in through the form.
#include "app/login_with_shader_warmup.h"
#include "app/startup.h"
#include "support/backend_process.h"
#include "support/find_item.h"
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
#include <QTest>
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
#define CHECK_OR_END(cond, what)                                                                                       \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            ADD_FAILURE() << what;                                                                                     \
            QCoreApplication::exit(2);                                                                                 \
            co_return;                                                                                                 \
        }                                                                                                              \
    } while (0)

// The first visible Qt Quick window: the program's main window.
inline QQuickWindow *mainWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows())
        if (auto *q = qobject_cast<QQuickWindow *>(w); q && q->isVisible())
            return q;
    return nullptr;
}

// The first item named `name` in the main window that is shown and has a width (copies on pages
// below the top one are hidden or collapsed), or null.
inline QQuickItem *shownItem(const QString &name)
{
    QQuickWindow *w = mainWindow();
    return findDrawnItem(w ? w->contentItem() : nullptr, name);
}

// Whether the login page is shown with its shader warm-up layer gone: keys and clicks now reach
// the page as it stays. Its form's column places the fields when the window next draws: wait for
// a frame after this before clicking into them.
inline bool loginPageReady()
{
    QQuickItem *wrapper = shownItem(QStringLiteral("loginWithShaderWarmup"));
    auto *state
        = wrapper
              ? qobject_cast<LoginWithShaderWarmupState *>(qvariant_cast<QObject *>(wrapper->property("warmupState")))
              : nullptr;
    return state && !state->showWarmupLayer() && shownItem(QStringLiteral("loginScreen"))
           && !findShownItem(wrapper, QStringLiteral("warmupLayer"));
}

// The first content card of the shown row named `section` ("section_1": "Yeni Filmler"), or null.
inline QQuickItem *firstCardOf(const QString &section)
{
    QQuickItem *row = shownItem(section);
    if (!row)
        return nullptr;
    QList<QQuickItem *> cards;
    collectItems(row, QStringLiteral("contentCard"), cards);
    return cards.isEmpty() ? nullptr : cards.first();
}

// Whether the item's centre (where clickItem clicks) lies inside its window: false for null. Wait
// for it after scrolling a list to the item.
inline bool centreInWindow(const QQuickItem *item)
{
    if (!item || !item->window())
        return false;
    const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    return QRectF(QPointF(0, 0), item->window()->size()).contains(c);
}

// A left click at the item's centre, in its window.
inline void clickItem(QQuickItem *item)
{
    const QPoint c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, c);
}

// Clicks into the text input of the form field named `field` and types `text` (Latin-1) into it.
inline void typeIntoField(const QString &field, const QString &text)
{
    QQuickItem *f = shownItem(field);
    auto *input = f ? qvariant_cast<QQuickItem *>(f->property("input")) : nullptr;
    if (!input) {
        ADD_FAILURE() << "no input in the field " << field.toStdString();
        return;
    }
    clickItem(input);
    for (QChar ch : text)
        QTest::keyClick(input->window(), ch.toLatin1());
}

// The player page on top of the root navigator, or null.
inline VideoPlayerScreenState *topPlayer()
{
    Navigator *root = tesmoraNavigatorKey().currentState();
    return root && root->current() ? qobject_cast<VideoPlayerScreenState *>(root->current()->pageState()) : nullptr;
}

// True once `window` has drawn a frame after this call (false after `timeoutMs`): what was laid
// out or loaded by now is in the picture.
inline QCoro::Task<bool> nextFrame(QQuickWindow *window, int timeoutMs = 5000)
{
    // Plain references, no shared_ptr: a lambda argument holding a copy of one was destroyed once
    // too often in this co_await (GCC 12) and freed the count under the copy eventually() keeps.
    bool drawn = false;
    // Destroyed before `drawn`, and with it the connection and any call still queued for it.
    QObject receiver;
    // frameSwapped comes from the render thread in the threaded render loop: queue it over.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &receiver, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    window->update();
    co_return co_await eventually([&drawn] { return drawn; }, timeoutMs);
}

// Drives one window as a user does: finds shown items by name, clicks and types.
struct WindowUser {
    QQuickWindow *window = nullptr;

    // The first visible item named `name` in the window, or null.
    QQuickItem *shown(const QString &name) const { return findShownItem(window->contentItem(), name); }
    void click(QQuickItem *i) const
    {
        QTest::mouseClick(window, Qt::LeftButton, {},
                          i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    QCoro::Task<bool> clickWhenShown(QString name, int ms = 15000)
    {
        if (!co_await eventually([&] { return shown(name) != nullptr; }, ms))
            co_return false;
        // Clicked where it is drawn: a row or column places a new child when the window next draws.
        if (!co_await nextFrame(window))
            co_return false;
        if (QQuickItem *i = shown(name)) {
            click(i);
            co_return true;
        }
        co_return false;
    }
    // Clicks into the text input of the form field named `field` and types `text` (Latin-1).
    void type(const QString &field, const QString &text) const
    {
        auto *input = qvariant_cast<QQuickItem *>(shown(field)->property("input"));
        click(input);
        for (QChar ch : text)
            QTest::keyClick(window, ch.toLatin1());
    }
    // The "text" of the shown item named `name`, or an empty text.
    QString text(const QString &name) const
    {
        QQuickItem *i = shown(name);
        return i ? i->property("text").toString() : QString();
    }
};

// On the login page: types the backend's demo account into the form and presses the sign-in
// button; true once the home page is shown.
inline QCoro::Task<bool> signInThroughForm(const BackendProcess &backend, int timeoutMs = 30000)
{
    typeIntoField(QStringLiteral("emailField"), backend.options().demoEmail);
    typeIntoField(QStringLiteral("passwordField"), backend.options().demoPassword);
    QQuickItem *button = shownItem(QStringLiteral("loginButton"));
    if (!button)
        co_return false;
    clickItem(button);
    co_return co_await eventually([] { return shownItem(QStringLiteral("homeScreen")) != nullptr; }, timeoutMs);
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
    VideoPlayerScreenState *page = topPlayer();
    if (page && page->player()) {
        const MpvNativePlayer::Snapshot p = page->player()->snapshot();
        auto flag = [](const std::optional<bool> &v) { return v ? (*v ? "yes" : "no") : "?"; };
        const qint64 h = page->player()->hwnd();
        out += QStringLiteral(" [top page: opened %1, lease current %2, loading %3, picture %4, at %5 s; libmpv: "
                              "pause %6, core-idle %7, eof-reached %8, time-pos %9, file loaded %10, load generation "
                              "%11 (at the page's open %12); frames drawn since the page opened %13; paused-for-cache "
                              "%14, seeking %15, demuxer-cache-duration %16, sid %17]")
                   .arg(page->isOpened())
                   .arg(page->lease().isCurrent())
                   .arg(page->isLoading())
                   .arg(page->pictureReady())
                   .arg(page->positionSeconds())
                   .arg(QLatin1String(flag(p.pause)), QLatin1String(flag(p.coreIdle)),
                        QLatin1String(flag(p.eofReached)))
                   .arg(p.timePos ? QString::number(*p.timePos, 'f', 2) : QStringLiteral("?"))
                   .arg(p.fileLoaded)
                   .arg(p.loadGeneration)
                   .arg(page->loadGenerationAtOpen())
                   .arg(VideoSurfaceRegistry::instance().framesDrawn(h) - page->surfaceFramesAtOpen())
                   .arg(QLatin1String(flag(p.pausedForCache)), QLatin1String(flag(p.seeking)),
                        p.cacheDuration.value_or(QStringLiteral("?")), p.subtitleTrack.value_or(QStringLiteral("?")))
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
