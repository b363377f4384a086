#include "toolkit/key_handlers.h"

#include <QGuiApplication>
#include <QWindow>
#include <utility>
#include <vector>

namespace {
struct Entry {
    int id;
    KeyHandlers::Handler handler;
};

std::vector<Entry> &entries()
{
    static std::vector<Entry> e;
    return e;
}

// Watches the application's events. A key event reaches the window first and is then passed on
// to its items; only the window's copy is offered to the handlers, so each press counts once.
class KeyFilter : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) || !watched->isWindowType())
            return false;
        const auto *key = static_cast<const QKeyEvent *>(event);
        // A copy: a handler may add or remove handlers while it runs.
        const std::vector<Entry> current = entries();
        for (const Entry &e : current)
            if (e.handler && e.handler(*key))
                return true;
        return false;
    }
};

void ensureFilter()
{
    static KeyFilter *filter = nullptr;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new KeyFilter;
    filter->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}
} // namespace

int KeyHandlers::add(Handler handler)
{
    static int next = 0;
    ensureFilter();
    entries().push_back({++next, std::move(handler)});
    return next;
}

void KeyHandlers::remove(int id)
{
    auto &e = entries();
    std::erase_if(e, [id](const Entry &x) { return x.id == id; });
}

int KeyHandlers::count()
{
    return int(entries().size());
}
