#include "toolkit/frame_callbacks.h"

#include <QQuickWindow>
#include <QTimer>

void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> callback)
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
