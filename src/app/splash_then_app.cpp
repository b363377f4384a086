#include "app/splash_then_app.h"
#include "utils/log.h"

#include "theme/app_theme.h"
#include "toolkit/task.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <memory>

namespace {
// How long the hand-over waits for the window's first frame after showing it.
constexpr std::chrono::milliseconds kFirstFrameWait {250};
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
    connect(
        window, &QQuickWindow::frameSwapped, this, [this] { handOver(); },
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

SplashView::SplashView(QQmlEngine *engine, QQuickItem *parent)
    : QQuickItem(parent), _state(new SplashThenApp(this)),
      _next(new QQmlComponent(engine, SplashThenApp::nextView(), QQmlComponent::Asynchronous, this))
{
    setFlag(ItemHasContents);
    connect(_state, &SplashThenApp::readyChanged, this, &SplashView::buildNextView);
    connect(_next, &QQmlComponent::statusChanged, this, &SplashView::buildNextView);
}

SplashView::~SplashView()
{
    // The view that follows is the engine's object: it goes before the component it came from.
    delete _nextView;
}

void SplashView::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window)
        _state->start();
}

void SplashView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (_nextView)
        _nextView->setSize(newGeometry.size());
    update();
}

void SplashView::buildNextView()
{
    if (!_state->ready() || _nextView || _next->isLoading())
        return;
    if (_next->isError()) {
        Toolkit::reportError(_next->errorString());
        return;
    }
    if (_next->status() != QQmlComponent::Ready)
        return;
    std::unique_ptr<QObject> made(_next->create());
    auto *view = qobject_cast<QQuickItem *>(made.get());
    if (!view) {
        Toolkit::reportError(made ? QStringLiteral("%1: not a view").arg(SplashThenApp::nextView().toString())
                                  : _next->errorString());
        return;
    }
    made.release();
    view->setParent(this);
    view->setParentItem(this);
    view->setSize(size());
    _nextView = view;
    update(); // the box goes: the view that follows draws its own frame
}

QSGNode *SplashView::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    if (_nextView || !window()) {
        delete old;
        return nullptr;
    }
    auto *box = static_cast<QSGRectangleNode *>(old);
    if (!box)
        box = window()->createRectangleNode();
    box->setRect(boundingRect());
    box->setColor(AppTheme::darkTheme().background);
    return box;
}
