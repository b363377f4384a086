/*
 * Follows the main window through minimise, restore, focus, resize and full screen, and hides or
 * re-places the player's host window around those changes. Window manager signals connected by
 * `listen` reach the handlers, which call the host and then the two setters; these emit only on a
 * real change. Full-screen switches run as coroutines, and `_isTogglingFullScreen` keeps a second
 * one from starting meanwhile. Since the page can go during a wait, they hold a `QPointer` to this
 * object and test it before using members again.
 */
#include "screens/video_player/player_window_state.h"
#include "screens/video_player/player_host_window.h"
#include "screens/video_player/player_page_context.h"
#include "screens/video_player/player_session.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

using namespace std::chrono_literals;

PlayerWindowState::PlayerWindowState(const VideoPlayerArgs &args, const PlayerPageContext &page, PlayerHostWindow *host,
                                     PlayerSession *session, QObject *parent)
    : QObject(parent), _args(args), _page(page), _host(host), _session(session)
{}

void PlayerWindowState::listen()
{
    if (WindowManager *wm = WindowManager::instance()) {
        _windowListener << connect(wm, &WindowManager::minimized, this, &PlayerWindowState::_onMinimized);
        _windowListener << connect(wm, &WindowManager::restored, this, &PlayerWindowState::restoreFromMinimized);
        // Focus also ends the minimised state, for a window that comes back without a restored
        // signal; when `_isMinimized` is not set the call does nothing.
        _windowListener << connect(wm, &WindowManager::focused, this, &PlayerWindowState::restoreFromMinimized);
        _windowListener << connect(wm, &WindowManager::resized, this, &PlayerWindowState::_onResized);
        // A page that follows a hand-over in full screen starts in full screen.
        spawn(_readFullScreenState());
    }
}

QCoro::Task<void> PlayerWindowState::_readFullScreenState()
{
    QPointer<PlayerWindowState> self(this);
    WindowManager *wm = WindowManager::instance();
    if (!wm)
        co_return;
    bool full = false;
    try {
        full = co_await wm->isFullScreen();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "asking the window manager whether the window is in full screen");
        co_return;
    }
    // A toggle begun while the question was out sets the state itself at its end, so this possibly
    // older answer is dropped.
    if (!self || _session->disposed() || _isTogglingFullScreen)
        co_return;
    _setIsFullScreen(full);
}

void PlayerWindowState::_onMinimized()
{
    if (_session->disposed() || !_page.shown())
        return;
    _host->hide();
    _setIsMinimized(true);
}

void PlayerWindowState::restoreFromMinimized()
{
    if (_session->disposed() || !_page.shown() || !_isMinimized)
        return;
    // The host is placed before the placeholder goes, and the placeholder stays until a frame has
    // been drawn.
    _host->showAsPlaced();
    _page.afterDrawnFrame([this] {
        if (!_session->disposed() && _page.shown())
            _setIsMinimized(false);
    });
    // A second pass places the host again and clears the flag even if the frame callback has not
    // run yet; whichever pass comes second emits nothing.
    QTimer::singleShot(Clock::scaled(150ms), this, [this] {
        if (_session->disposed() || !_page.shown())
            return;
        _host->showAsPlaced();
        _setIsMinimized(false);
    });
}

void PlayerWindowState::_onResized()
{
    if (_session->disposed() || !_page.shown() || _session->isLeaving() || _args.isTrailer)
        return;
    // Built at the first resize and reused. `stopResizing` sets the pointer to null, so a later
    // resize that passes the checks above would build a new timer.
    if (!_resizeDebounceTimer) {
        _resizeDebounceTimer = new QTimer(this);
        _resizeDebounceTimer->setSingleShot(true);
        connect(_resizeDebounceTimer, &QTimer::timeout, this, [this] {
            // Asked again because the page may have been left or hidden during the delay, and the
            // host may have no controller to show.
            if (_session->disposed() || !_page.shown() || _session->isLeaving() || !_host->controller())
                return;
            _host->show();
        });
    }
    // Each resize restarts the delay: events at 0, 50 and 100 ms give one re-placement, at about
    // 220 ms with an unscaled clock.
    _resizeDebounceTimer->stop();
    Clock::start(*_resizeDebounceTimer, 120ms);
}

// Escape leaves full screen also when it comes while the switch into it is still running (F
// pressed just before): it waits for that switch, then asks the window.
QCoro::Task<void> PlayerWindowState::_leaveFullScreenByEscape()
{
    QPointer<PlayerWindowState> self(this);
    // Without this wait `_toggleFullScreen` would return at its own guard and the key press would
    // be lost.
    while (self && _isTogglingFullScreen && !_session->disposed())
        co_await Clock::delay(20ms);
    if (!self || _session->disposed() || !_page.shown())
        co_return;
    // The page's own flag is the answer when there is no window manager or its question fails.
    bool full = _isFullScreen;
    if (WindowManager *wm = WindowManager::instance()) {
        try {
            full = co_await wm->isFullScreen();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "the full-screen question of Escape");
        }
    }
    // The toggle inverts whatever state it finds, so without the test of `full` Escape would put a
    // normal window into full screen.
    if (!self || _session->disposed() || !_page.shown() || !full)
        co_return;
    co_await _toggleFullScreen();
}

void PlayerWindowState::toggleFullScreen()
{
    spawn(_toggleFullScreen());
}

QCoro::Task<void> PlayerWindowState::_toggleFullScreen()
{
    if (_isTogglingFullScreen || !_page.shown())
        co_return;
    WindowManager *wm = WindowManager::instance();
    if (!wm)
        co_return;
    QPointer<PlayerWindowState> self(this);
    // Set before the first `co_await`, so a second press during the question already meets the
    // guard above.
    _isTogglingFullScreen = true;
    bool target = false;
    try {
        target = !(co_await wm->isFullScreen());
    } catch (...) {
        // This exit skips the reset at the end of the method; a flag left set would block later
        // toggles and keep Escape waiting.
        if (self && _page.shown())
            _isTogglingFullScreen = false;
        co_return;
    }
    if (!self)
        co_return;
    auto showIfShown = [this] {
        if (!_session->disposed() && _page.shown())
            _host->showAsPlaced();
    };
    try {
        _host->hide();
        QPointer<QQuickWindow> window = _page.window();
        // The size before the switch. On the way out the loop below ends once the size differs, or
        // after 25 waits of 20 ms, about 500 ms, so a size that never changes cannot hold it up.
        const QSize sizeBefore = window ? window->size() : QSize();
        co_await wm->setFullScreen(target);
        if (target) {
            co_await wm->setTitleBarStyle(TitleBarStyle::Hidden, true);
        } else {
            // The title bar comes back once the window has its size out of full screen again: a
            // compositor still restoring it would take the bar's height from the window.
            for (int i = 0; i < 25 && window && window->size() == sizeBefore; ++i)
                co_await Clock::delay(20ms);
            if (!self)
                co_return;
            co_await wm->setTitleBarStyle(TitleBarStyle::Normal, true);
            co_await wm->setSkipTaskbar(false);
        }
        co_await Clock::delay(150ms);
        if (!self)
            co_return;
        if (_page.shown()) {
            _setIsFullScreen(target);
            // The host, hidden since the start of the switch, is placed after the next drawn frame
            // and again 150 and 400 ms from now, to catch a window that settles late.
            _page.afterDrawnFrame(showIfShown);
            QTimer::singleShot(Clock::scaled(150ms), this, showIfShown);
            QTimer::singleShot(Clock::scaled(400ms), this, showIfShown);
        }
    } catch (...) {
        if (!self)
            co_return;
        if (_page.shown())
            _setIsFullScreen(false);
        // The host may have been hidden before the failure, so it has to be shown again here.
        _host->showAsPlaced();
    }
    if (self && _page.shown())
        _isTogglingFullScreen = false;
}

void PlayerWindowState::stopListening()
{
    // Ends only the window manager's events; a pending resize timer is stopped separately.
    for (const auto &c : std::as_const(_windowListener))
        disconnect(c);
    _windowListener.clear();
}

void PlayerWindowState::stopResizeTimer()
{
    if (_resizeDebounceTimer)
        _resizeDebounceTimer->stop();
}

void PlayerWindowState::stopResizing()
{
    if (_resizeDebounceTimer) {
        _resizeDebounceTimer->stop();
        _resizeDebounceTimer->deleteLater();
        // Null tells `_onResized` and `stopResizeTimer` that there is no timer, while the old one
        // is deleted later by the event loop.
        _resizeDebounceTimer = nullptr;
    }
}

void PlayerWindowState::leaveFullScreenByEscape()
{
    spawn(_leaveFullScreenByEscape());
}

void PlayerWindowState::_setIsMinimized(bool v)
{
    if (_isMinimized == v)
        return;
    _isMinimized = v;
    emit isMinimizedChanged();
}

void PlayerWindowState::_setIsFullScreen(bool v)
{
    if (_isFullScreen == v)
        return;
    _isFullScreen = v;
    emit isFullScreenChanged();
}
