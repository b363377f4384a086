#pragma once
// Waits for a window's next frame: by then its items are laid out (polished), and what waited for
// a frame has been told (its queued part still needs settle()).
#include "support/async.h"

#include <QQuickWindow>

inline bool waitForFrame(QQuickWindow &window, int timeoutMs = 5000)
{
    bool drawn = false;
    QObject receiver;
    // frameSwapped comes from the render thread in the threaded render loop: queue it over.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &receiver, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    window.update();
    return waitUntil([&drawn] { return drawn; }, timeoutMs);
}
