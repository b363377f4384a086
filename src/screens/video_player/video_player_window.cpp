// The player page and its window: minimise and restore, resizes, full screen and its keys, and
// giving the video host back when the page goes.
#include "screens/video_player/video_player_screen.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <QQuickWindow>

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Window events, full screen, leaving

void VideoPlayerScreenState::_listenToWindow()
{
    // Without a window manager the page has no window events and does not ask for the full-screen
    // state.
    if (WindowManager *wm = WindowManager::instance()) {
        _windowListener << connect(wm, &WindowManager::minimized, this, &VideoPlayerScreenState::_onMinimized);
        _windowListener << connect(wm, &WindowManager::restored, this,
                                   &VideoPlayerScreenState::_restoreVideoFromMinimized);
        // Focus counts as a restore too. On a page that is not minimised the handler returns at
        // once, so ordinary focus changes cost nothing.
        _windowListener << connect(wm, &WindowManager::focused, this,
                                   &VideoPlayerScreenState::_restoreVideoFromMinimized);
        _windowListener << connect(wm, &WindowManager::resized, this, &VideoPlayerScreenState::_onResized);
        // A page that follows a hand-over in full screen starts in full screen.
        spawn(_readFullScreenState());
    }
}

QCoro::Task<void> VideoPlayerScreenState::_readFullScreenState()
{
    QPointer<VideoPlayerScreenState> self(this);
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
    // A toggle begun during the wait sets the state itself at its end, and this answer may date
    // from before it.
    if (!self || _isDisposed || _isTogglingFullScreen)
        co_return;
    _setIsFullScreen(full);
}

// Sets the state that _restoreVideoFromMinimized requires; without it a later restore would return
// early.
void VideoPlayerScreenState::_onMinimized()
{
    if (_isDisposed || !_page.shown())
        return;
    _host->hide();
    _setIsMinimized(true);
}

void VideoPlayerScreenState::restoreFromMinimized()
{
    _restoreVideoFromMinimized();
}

// Shows the video at once and again after 150 ms. The minimised state ends with the next drawn
// frame, or with the timer if no frame is drawn by then; the second change is ignored by the
// setter.
void VideoPlayerScreenState::_restoreVideoFromMinimized()
{
    if (_isDisposed || !_page.shown() || !_isMinimized)
        return;
    _lease.showWindow();
    _page.afterNextFrame([this] {
        if (!_isDisposed && _page.shown())
            _setIsMinimized(false);
    });
    QTimer::singleShot(Clock::scaled(150ms), this, [this] {
        if (_isDisposed || !_page.shown())
            return;
        _lease.showWindow();
        _setIsMinimized(false);
    });
}

// Resizes come in bursts, so the video is placed again only after 120 ms without one: events at 0,
// 50 and 100 ms lead to a single show at about 220 ms.
void VideoPlayerScreenState::_onResized()
{
    if (_isDisposed || !_page.shown() || _isLeaving || _args.isTrailer)
        return;
    if (!_resizeDebounceTimer) {
        _resizeDebounceTimer = new QTimer(this);
        _resizeDebounceTimer->setSingleShot(true);
        connect(_resizeDebounceTimer, &QTimer::timeout, this, [this] {
            // Checked again because the page may have been left, or have lost its controller,
            // while the timer ran.
            if (_isDisposed || !_page.shown() || _isLeaving || !_host->controller())
                return;
            _host->show();
        });
    }
    _resizeDebounceTimer->stop();
    Clock::start(*_resizeDebounceTimer, 120ms);
}

// Escape leaves full screen also when it comes while the switch into it is still running (F
// pressed just before): it waits for that switch, then asks the window.
QCoro::Task<void> VideoPlayerScreenState::_leaveFullScreenByEscape()
{
    QPointer<VideoPlayerScreenState> self(this);
    // Polls every 20 ms. self comes first in the condition because the page can be destroyed
    // during any of the delays.
    while (self && _isTogglingFullScreen && !_isDisposed)
        co_await Clock::delay(20ms);
    if (!self || _isDisposed || !_page.shown())
        co_return;
    // The page's own state serves as the answer if there is no window manager or the question
    // fails.
    bool full = _isFullScreen;
    if (WindowManager *wm = WindowManager::instance()) {
        try {
            full = co_await wm->isFullScreen();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "the full-screen question of Escape");
        }
    }
    // Stopping when the window is not in full screen matters: _toggleFullScreen switches to the
    // opposite state, so Escape would otherwise enter it.
    if (!self || _isDisposed || !_page.shown() || !full)
        co_return;
    co_await _toggleFullScreen();
}

void VideoPlayerScreenState::toggleFullScreen()
{
    spawn(_toggleFullScreen());
}

// Asks the window for its state, hides the video, switches the window and its title bar, then
// shows the video again. _isTogglingFullScreen spans all of it, and a second call in that time
// returns without effect.
QCoro::Task<void> VideoPlayerScreenState::_toggleFullScreen()
{
    if (_isTogglingFullScreen || !_page.shown())
        co_return;
    WindowManager *wm = WindowManager::instance();
    if (!wm)
        co_return;
    QPointer<VideoPlayerScreenState> self(this);
    // Set before the first wait; set later, two quick key presses could both get past the check
    // above.
    _isTogglingFullScreen = true;
    bool target = false;
    try {
        // The window is asked rather than _isFullScreen, which can be out of date if the window
        // was changed from elsewhere.
        target = !(co_await wm->isFullScreen());
    } catch (...) {
        if (self && _page.shown())
            _isTogglingFullScreen = false;
        co_return;
    }
    if (!self)
        co_return;
    auto showIfShown = [this] {
        if (!_isDisposed && _page.shown())
            _lease.showWindow();
    };
    try {
        _lease.hideWindow();
        QPointer<QQuickWindow> window = _page.window();
        // Taken before the switch, as the loop below detects the end of full screen by a change
        // from this size.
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
            // Shown three times, after the next frame and after 150 and 400 ms, for a window that
            // settles late. Each call checks the page again.
            _page.afterNextFrame(showIfShown);
            QTimer::singleShot(Clock::scaled(150ms), this, showIfShown);
            QTimer::singleShot(Clock::scaled(400ms), this, showIfShown);
        }
    } catch (...) {
        if (!self)
            co_return;
        if (_page.shown())
            _setIsFullScreen(false);
        _lease.showWindow();
    }
    if (self && _page.shown())
        _isTogglingFullScreen = false;
}

// Both ways off the page (leaving, or handing over to the next episode) first hide and pause the
// video and give the window's input back.
void VideoPlayerScreenState::_releaseForLeaving()
{
    _host->hide();
    _lease.pause();
    // A resize still pending would show the host again after it was hidden. The pointer is cleared
    // because deleteLater frees the timer only later.
    if (_resizeDebounceTimer) {
        _resizeDebounceTimer->stop();
        _resizeDebounceTimer->deleteLater();
        _resizeDebounceTimer = nullptr;
    }
    _host->releaseInput();
}

// Leaves in two stages: an orderly exit that also restores the window's input and focus, and a
// plain pop if that stage fails or pops nothing. popped tells the second stage whether the page
// has already gone.
QCoro::Task<void> VideoPlayerScreenState::_safePop()
{
    if (_isDisposed || _isLeaving)
        co_return;
    QPointer<VideoPlayerScreenState> self(this);
    // Set before the first wait, so a second request to leave ends at the check above and can't
    // pop another page.
    _setIsLeaving(true);
    _releaseForLeaving();
    WindowManager *wm = WindowManager::instance();
    if (wm) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "giving the window its mouse input back while leaving");
        }
        if (!self)
            co_return;
    }
    NativeViewController::commitInteractiveWindow();
    bool popped = false;
    try {
        emit focusReleased();
        // Forgotten, not disposed: the page's dispose then finds none.
        _host->forget();
        if (wm) {
            co_await wm->setIgnoreMouseEvents(true);
            // The last of the two calls must be the one with false, or the window would keep
            // ignoring the mouse after the page has gone.
            co_await wm->setIgnoreMouseEvents(false);
            co_await wm->show();
            co_await wm->focus();
        }
        if (!self)
            co_return;
        Navigator *root = tesmoraNavigatorKey().currentState();
        // The root navigator goes first; the page's own is used only when the root has nothing to
        // pop.
        if (root && root->canPop()) {
            popped = root->pop();
        } else if (_page.shown()) {
            if (Navigator *navigator = Navigator::of(this))
                popped = navigator->pop();
        }
    } catch (...) {
        logIgnoredFailure(lcPlayer, "the last steps of leaving the page (it leaves directly)");
    }
    if (!self || popped || !_page.shown())
        co_return;
    // The final group failed: the page must not stay in its leaving state. Input back on, then
    // leave directly.
    if (wm) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "giving the window its mouse input back while leaving");
        }
        if (!self)
            co_return;
    }
    // The page may have left during the wait, and a pop takes whatever is on top, which would then
    // be another page.
    if (!_page.shown())
        co_return;
    Navigator *root = tesmoraNavigatorKey().currentState();
    if (root && root->canPop())
        root->pop();
    else if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

// Signals only a real change, which lets the restore code call it twice. The value is stored
// before the signal, so listeners read the new one.
void VideoPlayerScreenState::_setIsMinimized(bool v)
{
    if (_isMinimized == v)
        return;
    _isMinimized = v;
    emit isMinimizedChanged();
}

void VideoPlayerScreenState::_setIsFullScreen(bool v)
{
    if (_isFullScreen == v)
        return;
    _isFullScreen = v;
    emit isFullScreenChanged();
}
