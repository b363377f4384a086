#pragma once
#include <QKeyEvent>
#include <functional>

// The process-wide key handlers: each sees every key press and release of the process, whatever
// window, page or item has the focus, before the views do. A handler that returns true has
// handled the event, and nothing else sees it.
class KeyHandlers {
public:
    using Handler = std::function<bool(const QKeyEvent &event)>;
    // Returns the handler's id for remove().
    static int add(Handler handler);
    static void remove(int id);
    static int count();
};
