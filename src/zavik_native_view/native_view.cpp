#include "zavik_native_view/native_view.h"
#include "utils/log.h"

#include "utils/errors.h"
#include "toolkit/frame_callbacks.h"
#include "toolkit/task.h"
#include "zavik_native_view/native_view_ffi.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QDebug>
#include <QQuickWindow>
#include <cmath>

NativeViewController::NativeViewController(qint64 handle, QObject *parent) : QObject(parent), _handle(handle)
{
    // Delivered after the build that posted it, never inside it.
    _subscription = connect(
        this, &NativeViewController::resizeController, this,
        [this] {
            try {
                refresh();
            } catch (const std::exception &) {
                // The view left the screen between its build and this event: the loop ends here.
                logIgnoredFailure(lcNativeView, "a resize refresh");
            }
        },
        Qt::QueuedConnection);
}

void NativeViewController::_attachView(NativeView *view)
{
    _view = view;
}

std::optional<QRectF> NativeViewController::rect() const
{
    if (!_view || !_view->window())
        return std::nullopt;
    // The translation of the view's transform to the window is where its origin lands.
    const QPointF origin = _view->mapToScene(QPointF(0, 0));
    return QRectF(origin, QSizeF(_view->width(), _view->height()));
}

std::array<qint64, 4> NativeViewController::physicalRect(const QRectF &r, double ratio)
{
    auto cut = [ratio](double v) { return qint64(std::trunc(v * ratio)); };
    return {cut(r.left()), cut(r.top()), cut(r.right()), cut(r.bottom())};
}

double NativeViewController::_devicePixelRatio() const
{
    return _view && _view->window() ? _view->window()->effectiveDevicePixelRatio() : 1.0;
}

std::array<qint64, 4> NativeViewController::_physical() const
{
    const auto r = rect();
    if (!r)
        throw StateError(QStringLiteral("native view has no rectangle"));
    return physicalRect(*r, _devicePixelRatio());
}

void NativeViewController::createNativeView()
{
    if (!owned())
        return;
    const auto p = _physical();
    FFI::nativeViewCoreCreateNativeView(_handle, p[0], p[1], p[2], p[3], _devicePixelRatio());
}

void NativeViewController::refresh()
{
    if (!owned())
        return;
    const auto p = _physical();
    FFI::nativeViewCoreResizeNativeView(_handle, p[0], p[1], p[2], p[3]);
    // Rebuild the holder: its next build posts the next event, so the loop runs once per frame.
    _view->polish();
}

QCoro::Task<void> NativeViewController::dispose()
{
    try {
        FFI::nativeViewCoreSetHitTestBehavior(0);
    } catch (const std::exception &) {
        logIgnoredFailure(lcNativeView, "resetting hit testing on dispose");
    }
    disconnect(_subscription);
    _subscription = {};
    co_await ZavikNativeView::reattachIfNeeded(); // the cancellation completes on this turn
    // A newer page that placed the same window in the meantime keeps it placed.
    if (owned())
        FFI::nativeViewCoreDisposeNativeView(_handle);
    else
        qCDebug(lcNativeView).noquote() << "native view" << _handle << "kept: a newer page holds it";
}

void NativeViewController::commitInteractiveWindow()
{
    try {
        FFI::nativeViewCoreCommitInteractiveWindow();
    } catch (const std::exception &) {
        logIgnoredFailure(lcNativeView, "committing the interactive window");
    }
}

void NativeViewController::releaseEmbedInputStack(qint64 handle)
{
    try {
        FFI::nativeViewCoreReleaseEmbedInputStack(handle);
    } catch (const std::exception &) {
        logIgnoredFailure(lcNativeView, "releasing the embed input stack");
    }
}

void NativeViewController::resetMainWindowHitTesting()
{
    try {
        FFI::nativeViewCoreSetHitTestBehavior(0);
    } catch (const std::exception &) {
        logIgnoredFailure(lcNativeView, "resetting hit testing");
    }
}

// ---------------------------------------------------------------------------------------------

NativeView::NativeView(QQuickItem *parent) : QQuickItem(parent)
{
    // No content: the area is transparent and the surface beneath shows through. No input is
    // taken either, so the page's own handlers over this area keep every event.
    setFlag(ItemHasContents, false);
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
}

NativeView::~NativeView() = default;

void NativeView::setController(NativeViewController *controller)
{
    if (_controller == controller)
        return;
    _controller = controller;
    if (_controller)
        _controller->_attachView(this);
    emit controllerChanged();
    _scheduleFirstFrame();
    polish();
}

bool NativeView::isOnScreen() const
{
    return window() && isVisible();
}

void NativeView::componentComplete()
{
    QQuickItem::componentComplete();
    _scheduleFirstFrame();
    polish();
}

void NativeView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window) {
        _scheduleFirstFrame();
        polish();
    }
}

void NativeView::_scheduleFirstFrame()
{
    if (_firstFrameScheduled || !_controller || !window())
        return;
    _firstFrameScheduled = true;
    QPointer<NativeView> self(this);
    // Tied to the window, not to the view: a view removed before its first frame still makes the
    // readiness call.
    afterDrawnFrame(window(), [self] { spawn(_afterFirstFrame(self)); });
}

QCoro::Task<void> NativeView::_afterFirstFrame(QPointer<NativeView> view)
{
    co_await ZavikNativeView::reattachIfNeeded();
    try {
        FFI::nativeViewCoreEnsureInitialized();
    } catch (const std::exception &) {
        logIgnoredFailure(lcNativeView, "initialising the native view core");
    }
    if (!view || !view->isOnScreen() || !view->_controller)
        co_return;
    try {
        view->_controller->createNativeView();
    } catch (const std::exception &e) {
        qCWarning(lcNativeView).noquote() << "native view could not be created:" << e.what();
    }
}

void NativeView::updatePolish()
{
    QQuickItem::updatePolish();
    if (_controller && window())
        emit _controller->resizeController();
}
