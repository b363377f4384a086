/*
 * Ties the lease's host window to a view controller that places it. Attaching comes first and
 * creates the controller; the first usable layout then creates the native view one frame later.
 * Showing and hiding go through the lease and work without a controller.
 */
#include "screens/video_player/player_host_window.h"
#include "toolkit/task.h"
#include "utils/errors.h"
#include "utils/log.h"

#include <cmath>

PlayerHostWindow::PlayerHostWindow(QObject *parent) : QObject(parent)
{}

void PlayerHostWindow::attach(const PlayerLease &lease)
{
    _lease = lease;
    const qint64 handle = _lease.hwnd();
    if (handle == 0)
        return;
    _controller = new NativeViewController(handle, this);
    // The lambda holds its own copy of the lease, so the ownership test doesn't depend on this
    // object's member.
    _controller->setOwnedWhile([lease] { return lease.isCurrent(); });
    emit controllerChanged();
}

void PlayerHostWindow::_refresh()
{
    if (!_controller)
        return;
    try {
        _controller->refresh();
    } catch (const AppError &) {
        // Not laid out yet: the view places it at its first frame.
        logIgnoredFailure(lcPlayer, "re-placing a video window whose view has no rectangle");
    }
}

void PlayerHostWindow::show()
{
    // Placed before it is shown, so the window doesn't appear at an outdated rectangle.
    _refresh();
    _lease.showWindow();
}

void PlayerHostWindow::showAsPlaced()
{
    _lease.showWindow();
}

void PlayerHostWindow::hide()
{
    _lease.hideWindow();
}

void PlayerHostWindow::layoutChanged(qreal width, qreal height,
                                     const std::function<void(std::function<void()>)> &afterFrame)
{
    if (!_controller || !std::isfinite(width) || !std::isfinite(height) || width <= 2 || height <= 2)
        return;
    // Set even when the view has no rectangle yet: PlayerSession polls it before its first show.
    // For example, 640 by 360 sets it, while 640 by 2 is turned away above.
    _laidOut = true;
    if (_createScheduled || !_controller->rect())
        return;
    // Never reset, so the view is created at most once; a layout without a rectangle returned
    // earlier and leaves the next one free to try.
    _createScheduled = true;
    QPointer<PlayerHostWindow> self(this);
    afterFrame([self] {
        // The page may have gone or forgotten the controller during that frame.
        if (!self || !self->_controller)
            return;
        try {
            self->_controller->createNativeView();
        } catch (const AppError &) {
            logIgnoredFailure(lcPlayer, "placing a video window whose view has no rectangle");
            return;
        }
        self->_refresh();
    });
}

void PlayerHostWindow::releaseInput()
{
    NativeViewController::resetMainWindowHitTesting();
    NativeViewController::releaseEmbedInputStack(_lease.hwnd());
}

void PlayerHostWindow::forget()
{
    _controller = nullptr;
}

void PlayerHostWindow::dispose()
{
    const qint64 handle = _lease.hwnd();
    hide();
    if (_controller) {
        // The controller is a parameter, not a capture: parameters live in the coroutine's frame,
        // while the lambda itself is gone after the first suspension. After forget() this block is
        // skipped, but the input is still given back below.
        spawn([](QPointer<NativeViewController> c) -> QCoro::Task<void> {
            try {
                if (c)
                    co_await c->dispose();
            } catch (const AppError &) {
                logIgnoredFailure(lcPlayer, "ending the embedding of a window never bound");
            }
        }(_controller));
        _controller = nullptr;
    }
    NativeViewController::releaseEmbedInputStack(handle);
    NativeViewController::resetMainWindowHitTesting();
    NativeViewController::commitInteractiveWindow();
}
