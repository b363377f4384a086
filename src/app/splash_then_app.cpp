#include "app/splash_then_app.h"
#include "utils/log.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"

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
    try {
        WindowManager *wm = WindowManager::instance();
        if (!wm)
            throw StateError(QStringLiteral("no window manager"));
        co_await wm->show();
        co_await wm->focus();
    } catch (...) {
        co_return;
    }
    if (alive)
        handOver();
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
