/*
 * Runs a window's start-up sequence against the abstract manager and implements that manager over
 * a QQuickWindow. Requests go down through win(), which throws while no window is attached, so
 * attach() has to come first. Changes come back as QWindow signals, which the slots connected in
 * attach() compare with _lastState and _wasActive and turn into the manager's own signals.
 * Minimising on Wayland takes a separate path: minimize() sets _minimizedOnWayland and
 * endMinimized() clears it, because the state Qt reports there does not last.
 */
#include "toolkit/window_manager.h"

#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/log.h"
#include "utils/window_input.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

using namespace std::chrono_literals;

namespace {
// A plain pointer: whoever installs a manager keeps it alive for as long as it can be reached
// here.
WindowManager *g_instance = nullptr;
} // namespace

WindowManager *WindowManager::instance()
{
    return g_instance;
}

void WindowManager::setInstance(WindowManager *manager)
{
    g_instance = manager;
}

QCoro::Task<void> WindowManager::waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<void>()> then)
{
    // A step that throws ends the sequence, so neither the later steps nor `then` run. With
    // QtWindowManager this first call is the one that throws when no window is attached.
    co_await ensureInitialized();
    if (options.titleBarStyle)
        co_await setTitleBarStyle(*options.titleBarStyle, options.windowButtonVisibility);
    // Each answer is named before it is tested: GCC 12 leaks this coroutine's frame when a
    // co_await is the condition of an if.
    const bool fullScreen = co_await isFullScreen();
    if (fullScreen)
        co_await setFullScreen(false);
    const bool maximized = co_await isMaximized();
    if (maximized)
        co_await unmaximize();
    const bool minimized = co_await isMinimized();
    if (minimized)
        co_await restore();
    if (options.size)
        co_await setSize(*options.size);
    // Centring works from the window's current size, so it has to follow setSize.
    if (options.center)
        co_await center();
    if (options.backgroundColor)
        co_await setBackgroundColor(*options.backgroundColor);
    if (options.skipTaskbar)
        co_await setSkipTaskbar(*options.skipTaskbar);
    if (then)
        co_await then();
}

// ---- QtWindowManager

QtWindowManager::QtWindowManager(QObject *parent) : WindowManager(parent)
{}

void QtWindowManager::attach(QQuickWindow *window)
{
    // Attaching another window, or null, first cuts the old window's connections; otherwise its
    // events would still be reported as the new one's.
    if (_window)
        disconnect(_window, nullptr, this, nullptr);
    _window = window;
    if (!window)
        return;
    // The window's present state is the baseline, so one that is already maximised or active
    // causes no signal until something changes.
    _lastState = window->windowStates();
    _wasActive = window->isActive();
    // The signal carries a single state, but states can be combined (minimised and maximised,
    // say), so the slot reads the whole set from the window.
    connect(window, &QWindow::windowStateChanged, this,
            [this](Qt::WindowState) { onStateChanged(_window->windowStates()); });
    connect(window, &QWindow::activeChanged, this, [this] {
        const bool active = _window->isActive();
        if (active == _wasActive)
            return;
        _wasActive = active;
        // On Wayland, activation is the only sign that a minimised window is back.
        if (active)
            endMinimized();
        emit active ? focused() : blurred();
    });
    // Width and height are reported separately: going from 800x600 to 1024x768 can emit resized
    // twice.
    auto onResize = [this] { emit resized(_window->size()); };
    connect(window, &QWindow::widthChanged, this, onResize);
    connect(window, &QWindow::heightChanged, this, onResize);
}

bool QtWindowManager::onWayland() const
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// Ends the minimised state that minimize() began. Both restore() and a later activation come here,
// and whichever is first clears the flag, so restored() is emitted once.
void QtWindowManager::endMinimized()
{
    if (!_minimizedOnWayland)
        return;
    _minimizedOnWayland = false;
    // Without this, the next state change would look like a second restore.
    _lastState &= ~Qt::WindowMinimized;
    emit restored();
}

void QtWindowManager::onStateChanged(Qt::WindowStates state)
{
    // Qt's Wayland plugin drops the minimised state right after asking the compositor for it:
    // that is not a restore.
    if (_minimizedOnWayland)
        state |= Qt::WindowMinimized;
    const Qt::WindowStates before = _lastState;
    // Stored before any signal goes out, so a slot that changes the state again is compared with
    // the new value.
    _lastState = state;
    auto had = [&](Qt::WindowState s) { return before.testFlag(s); };
    auto has = [&](Qt::WindowState s) { return state.testFlag(s); };
    // Each flag is compared on its own. Going from maximised to maximised and minimised emits only
    // minimized(); dropping both flags at once emits restored(), then unmaximized().
    if (!had(Qt::WindowMinimized) && has(Qt::WindowMinimized))
        emit minimized();
    if (had(Qt::WindowMinimized) && !has(Qt::WindowMinimized))
        emit restored();
    if (!had(Qt::WindowMaximized) && has(Qt::WindowMaximized))
        emit maximized();
    if (had(Qt::WindowMaximized) && !has(Qt::WindowMaximized))
        emit unmaximized();
    if (!had(Qt::WindowFullScreen) && has(Qt::WindowFullScreen))
        emit enteredFullScreen();
    if (had(Qt::WindowFullScreen) && !has(Qt::WindowFullScreen))
        emit leftFullScreen();
}

// _window is a QPointer, so this also throws after the window has been destroyed. The callers are
// coroutines, so the error surfaces where their task is awaited.
QQuickWindow &QtWindowManager::win()
{
    if (!_window)
        throw StateError(QStringLiteral("the window manager has no window"));
    return *_window;
}

QCoro::Task<void> QtWindowManager::ensureInitialized()
{
    win();
    co_return;
}

QCoro::Task<void> QtWindowManager::show()
{
    auto &w = win();
    if (!w.isVisible())
        w.setVisible(true);
    w.raise();
    co_return;
}

QCoro::Task<void> QtWindowManager::hide()
{
    win().setVisible(false);
    co_return;
}

QCoro::Task<void> QtWindowManager::focus()
{
    win().requestActivate();
    co_return;
}

QCoro::Task<bool> QtWindowManager::isVisible()
{
    co_return win().isVisible();
}

QCoro::Task<bool> QtWindowManager::isFocused()
{
    co_return win().isActive();
}

QCoro::Task<void> QtWindowManager::setTitle(QString title)
{
    win().setTitle(title);
    co_return;
}

QCoro::Task<void> QtWindowManager::setSize(QSize size)
{
    win().resize(size);
    co_return;
}

QCoro::Task<QSize> QtWindowManager::getSize()
{
    co_return win().size();
}

QCoro::Task<void> QtWindowManager::center()
{
    auto &w = win();
    if (onWayland()) {
        qCDebug(lcToolkit) << "centring skipped: the Wayland compositor places the window";
        co_return;
    }
    QScreen *screen = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        throw StateError(QStringLiteral("no screen to centre the window on"));
    const QRect area = screen->availableGeometry();
    const QSize size = w.size();
    // The area's origin counts on a second screen: with an area of 1920x1040 at (1920, 0), an
    // 800x600 window goes to x = 1920 + 560 = 2480, y = 220.
    w.setPosition(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    co_return;
}

QCoro::Task<void> QtWindowManager::setMinimumSize(QSize size)
{
    win().setMinimumSize(size);
    co_return;
}

QCoro::Task<void> QtWindowManager::setBackgroundColor(QColor color)
{
    win().setColor(color);
    co_return;
}

QCoro::Task<void> QtWindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonVisibility)
{
    // Starts from the current flags, so hints other than the ones handled here are kept.
    auto &w = win();
    Qt::WindowFlags flags = w.flags();
    flags.setFlag(Qt::FramelessWindowHint, style == TitleBarStyle::Hidden);
    if (style == TitleBarStyle::Normal && windowButtonVisibility)
        flags &= ~(Qt::CustomizeWindowHint);
    // Changing the flags of a shown window re-creates it: only touch them when they differ.
    if (flags != w.flags())
        w.setFlags(flags);
    co_return;
}

// Qt::Tool includes the Qt::Window bit, so clearing it also clears that bit, which then has to be
// put back.
QCoro::Task<void> QtWindowManager::setSkipTaskbar(bool skip)
{
    auto &w = win();
    if (onWayland()) {
        // A tool window is another role there, not a window left out of the taskbar.
        qCDebug(lcToolkit) << "skip-taskbar" << skip << "skipped: the Wayland compositor keeps the taskbar";
        co_return;
    }
    // A tool window is what X11 window managers leave out of the taskbar.
    const Qt::WindowFlags flags = skip ? (w.flags() | Qt::Tool) : (w.flags() & ~Qt::Tool) | Qt::Window;
    if (flags != w.flags())
        w.setFlags(flags);
    co_return;
}

QCoro::Task<void> QtWindowManager::setFullScreen(bool fullScreen)
{
    auto &w = win();
    Qt::WindowStates s = w.windowStates();
    // Remembered only on the way in: a repeated setFullScreen(true) would otherwise store the
    // full-screen size as the one to go back to.
    if (fullScreen && !s.testFlag(Qt::WindowFullScreen))
        _sizeBeforeFullScreen = w.size();
    s.setFlag(Qt::WindowFullScreen, fullScreen);
    if (s == w.windowStates())
        co_return;
    // Taken before the request, so the loop below can tell by a different size that the compositor
    // has answered.
    const QSize fullSize = w.size();
    w.setWindowStates(s);
    if (fullScreen || !onWayland() || !_sizeBeforeFullScreen.isValid())
        co_return;
    // A Wayland compositor may hand the window back a size that counts the client's own title bar,
    // leaving the page smaller by the bar: once the size out of full screen has come, the window
    // gets the size it had before.
    QPointer<QtWindowManager> self(this);
    QPointer<QQuickWindow> window(&w);
    // Waits at most 25 x 20 ms = 500 ms of Clock time, and stops early once the size changes or
    // the window is gone.
    for (int i = 0; i < 25 && window && window->size() == fullSize; ++i)
        co_await Clock::delay(20ms);
    // During the wait the manager or the window may have been destroyed, or full screen entered
    // again; in those cases the size is left alone.
    if (self && window && !window->windowStates().testFlag(Qt::WindowFullScreen)
        && window->size() != _sizeBeforeFullScreen)
        window->resize(_sizeBeforeFullScreen);
}

QCoro::Task<bool> QtWindowManager::isFullScreen()
{
    co_return win().windowStates().testFlag(Qt::WindowFullScreen);
}

QCoro::Task<void> QtWindowManager::minimize()
{
    auto &w = win();
    // A second call while already minimised skips this block, so minimized() is not repeated.
    if (onWayland() && !_minimizedOnWayland) {
        _minimizedOnWayland = true;
        _wasActive = false; // the next activation is the way back
        emit minimized();
        // With the bit already in _lastState, the state change caused by the request below shows
        // no difference and emits nothing more.
        _lastState |= Qt::WindowMinimized;
    }
    w.setWindowStates(w.windowStates() | Qt::WindowMinimized);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isMinimized()
{
    auto &w = win();
    // The window's own state may already have lost the flag on Wayland, so the remembered request
    // counts as well.
    co_return _minimizedOnWayland || w.windowStates().testFlag(Qt::WindowMinimized);
}

QCoro::Task<void> QtWindowManager::restore()
{
    auto &w = win();
    if (_minimizedOnWayland) {
        // Wayland has no request to un-minimise: asking for activation is what brings it back
        // where the compositor allows it.
        w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
        w.requestActivate();
        // The flag is still set while the states change above, so onStateChanged() does not report
        // a restore there; this call does.
        endMinimized();
        co_return;
    }
    if (w.windowStates().testFlag(Qt::WindowMinimized))
        w.setWindowStates(w.windowStates() & ~Qt::WindowMinimized);
    co_return;
}

QCoro::Task<void> QtWindowManager::maximize()
{
    auto &w = win();
    // Drops the minimised flag in the same request, so a minimised window comes back maximised in
    // one step.
    w.setWindowStates((w.windowStates() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    co_return;
}

QCoro::Task<void> QtWindowManager::unmaximize()
{
    auto &w = win();
    if (w.windowStates().testFlag(Qt::WindowMaximized))
        w.setWindowStates(w.windowStates() & ~Qt::WindowMaximized);
    co_return;
}

QCoro::Task<bool> QtWindowManager::isMaximized()
{
    co_return win().windowStates().testFlag(Qt::WindowMaximized);
}

QCoro::Task<void> QtWindowManager::setIgnoreMouseEvents(bool ignore)
{
    setInputTransparent(win(), ignore);
    co_return;
}

QCoro::Task<void> QtWindowManager::startDragging()
{
    // startSystemMove() returns false when the platform does not support it, which becomes an
    // exception for the caller.
    if (!win().startSystemMove())
        throw PlainException(QStringLiteral("the window system cannot move the window"));
    co_return;
}
