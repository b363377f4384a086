#pragma once
#include <functional>

class QObject;
class QQuickWindow;

// Runs `callback` on the UI thread once the window has drawn its next frame, and asks the window
// for that frame so that the callback does not wait for some other cause of drawing. Without a
// window, or while the window cannot draw (hidden, not exposed), it runs on the next turn of the
// event loop. Nothing runs once `context` is gone.
void afterNextFrame(QQuickWindow *window, QObject *context, std::function<void()> callback);
