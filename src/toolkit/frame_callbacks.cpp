#include "toolkit/frame_callbacks.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QTimer>

void afterNextFrameOrNextTurn(QQuickWindow *window, QObject *context, std::function<void()> callback)
{
    if (!window || !window->isExposed()) {
        QTimer::singleShot(0, context, std::move(callback));
        return;
    }
    // frameSwapped comes from the render thread in the threaded render loop: queue it over.
    QObject::connect(window, &QQuickWindow::frameSwapped, context, std::move(callback),
                     Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    window->update();
}

void afterDrawnFrame(QQuickWindow *window, std::function<void()> callback)
{
    if (!window) {
        QTimer::singleShot(0, qApp, std::move(callback));
        return;
    }
    // afterFrameEnd may come from the render thread: only the posting happens there.
    QObject::connect(
        window, &QQuickWindow::afterFrameEnd, window,
        [callback = std::move(callback)] { QMetaObject::invokeMethod(qApp, callback, Qt::QueuedConnection); },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    window->update();
}
