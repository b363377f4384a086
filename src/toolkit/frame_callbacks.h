#pragma once
#include <functional>

class QObject;
class QQuickWindow;

// Two ways to run something after the next frame, for two needs. Both ask the window for that
// frame, so that the callback does not wait for some other cause of drawing.

// For work that should follow the frame on screen but must not wait for one that will not come:
// runs `callback` once the window has drawn (swapped) its next frame; without a window, or while
// the window cannot draw (hidden, not exposed), on the next turn of the event loop. Nothing runs
// once `context` is gone.
void afterNextFrameOrNextTurn(QQuickWindow *window, QObject *context, std::function<void()> callback);

// For work that needs a frame really drawn (a video surface placed, a window restored): runs
// `callback` on a later turn of the event loop after the window's next frame has ended, however
// long that takes (a minimised window: once it draws again). Without a window, on the next turn.
// The wait is tied to the window, not to whoever asked: the callback guards its own objects.
void afterDrawnFrame(QQuickWindow *window, std::function<void()> callback);
