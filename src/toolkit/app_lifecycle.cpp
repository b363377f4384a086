/*
 * Passes the application's state changes on to registered observers, held as plain pointers that
 * it does not own. Adding an observer also makes the one Qt connection, provided a QGuiApplication
 * exists by then.
 */
#include "toolkit/app_lifecycle.h"

#include <QGuiApplication>
#include <algorithm>
#include <vector>

namespace {
std::vector<AppLifecycleObserver *> &observers()
{
    static std::vector<AppLifecycleObserver *> o;
    return o;
}

void ensureConnected()
{
    static bool connected = false;
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (connected || !app)
        return;
    connected = true;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        // Walks a copy, since a callback may add or remove observers; the check before each call
        // skips one that an earlier callback removed and perhaps destroyed.
        const auto current = observers();
        for (AppLifecycleObserver *o : current)
            if (AppLifecycle::hasObserver(o))
                o->didChangeAppLifecycleState(state);
    });
}
} // namespace

void AppLifecycle::addObserver(AppLifecycleObserver *observer)
{
    ensureConnected();
    observers().push_back(observer);
}

void AppLifecycle::removeObserver(AppLifecycleObserver *observer)
{
    std::erase(observers(), observer);
}

bool AppLifecycle::hasObserver(const AppLifecycleObserver *observer)
{
    const auto &o = observers();
    return std::find(o.begin(), o.end(), observer) != o.end();
}
