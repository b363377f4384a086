#include "app/splash_then_app.h"
#include "utils/log.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

namespace {
// How long the hand-over waits for the window's first frame after showing it.
constexpr std::chrono::milliseconds kFirstFrameWait{250};
} // namespace

SplashThenApp::SplashThenApp(QObject *parent) : QObject(parent)
{
    _fallback.setSingleShot(true);
    connect(&_fallback, &QTimer::timeout, this, [this] { spawn(onFallbackTimer()); });
}

void SplashThenApp::start(bool firstFrame)
{
    if (_started)
        return;
    _started = true;
    Clock::start(_fallback, std::chrono::milliseconds(kFallbackMs));
    if (firstFrame)
        QTimer::singleShot(0, this, [this] { spawn(onFirstFrame()); });
}

QCoro::Task<void> SplashThenApp::onFirstFrame()
{
    auto alive = mounted(this);
    // The splash's own frame reaches the screen before the next view is built: built in the same
    // turn as the show, that view would hold the window's first frame back until it is complete.
    QPointer<QQuickWindow> window = splashWindow();
    auto drawn = std::make_shared<bool>(false);
    QMetaObject::Connection counter;
    if (window)
        counter = connect(window, &QQuickWindow::frameSwapped, this, [drawn] { *drawn = true; });
    try {
        WindowManager *wm = WindowManager::instance();
        if (!wm)
            throw StateError(QStringLiteral("no window manager"));
        co_await wm->show();
        co_await wm->focus();
    } catch (...) {
        disconnect(counter);
        co_return;
    }
    if (!alive)
        co_return;
    disconnect(counter);
    if (!window || *drawn) {
        handOver();
        co_return;
    }
    // Queued: a view built inside the frame's own signal would not be drawn until something else
    // asks for a frame. Whichever comes first hands over; the other finds it done.
    connect(window, &QQuickWindow::frameSwapped, this, [this] { handOver(); },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    QTimer::singleShot(kFirstFrameWait, this, [this] { handOver(); });
}

QQuickWindow *SplashThenApp::splashWindow() const
{
    // Declared inside the splash's view: its parent is that item.
    const auto *item = qobject_cast<QQuickItem *>(parent());
    return item ? item->window() : nullptr;
}

QCoro::Task<void> SplashThenApp::onFallbackTimer()
{
    auto alive = mounted(this);
    if (!alive)
        co_return;
    try {
        if (WindowManager *wm = WindowManager::instance())
            co_await wm->show();
    } catch (...) {
        logIgnoredFailure(lcStartup, "showing the window");
    }
    if (alive)
        handOver();
}

void SplashThenApp::handOver()
{
    if (_ready)
        return;
    _ready = true;
    emit readyChanged();
}
