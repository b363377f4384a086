#include "navigation/video_player_route.h"

#include "toolkit/frame_callbacks.h"
#include "utils/errors.h"

#include <QQmlEngine>
#include <QQuickWindow>

void NavigatorKey::attach(Navigator *navigator)
{
    if (_navigator == navigator)
        return;
    if (_navigator)
        disconnect(_navigator, nullptr, this, nullptr);
    _navigator = navigator;
    if (_navigator)
        connect(_navigator, &QObject::destroyed, this, &NavigatorKey::currentStateChanged);
    emit currentStateChanged();
}

NavigatorKey *NavigatorKey::create(QQmlEngine *, QJSEngine *)
{
    NavigatorKey *key = &tesmoraNavigatorKey();
    QQmlEngine::setObjectOwnership(key, QQmlEngine::CppOwnership);
    return key;
}

NavigatorKey &tesmoraNavigatorKey()
{
    static NavigatorKey *key = new NavigatorKey();
    return *key;
}

// Listed among the root navigator's observers; it overrides no notification, nothing to repair here.
VideoPlayerPopRepairObserver &VideoPlayerPopRepairObserver::instance()
{
    static VideoPlayerPopRepairObserver observer;
    return observer;
}

Route *VideoPlayerNavigation::route(const std::function<Route::Options()> &builder)
{
    Route::Options options = builder();
    options.opaque = true;
    // Frames are large; the decoded pictures of the pages under the player are not kept meanwhile.
    options.releasesCoveredPictures = true;
    return new Route(std::move(options));
}

Route::Future VideoPlayerNavigation::open(const QObject *context, Route *route)
{
    Navigator *navigator = Navigator::of(context);
    if (!navigator)
        navigator = tesmoraNavigatorKey().currentState();
    if (!navigator) {
        delete route;
        throw StateError(QStringLiteral("no navigator to open the player on"));
    }
    return navigator->push(route);
}

namespace {
Navigator *rootNavigator()
{
    Navigator *root = tesmoraNavigatorKey().currentState();
    return root;
}
} // namespace

void VideoPlayerNavigation::replaceAfterFrame(const QObject *context, Route *route)
{
    QPointer<const QObject> ctx(context);
    ShownGuard shown = ShownGuard::of(context);
    QPointer<Navigator> fallback = Navigator::of(context);
    auto replace = [ctx, shown, fallback, route] {
        if (!ctx || !shown) {
            delete route;
            return;
        }
        Navigator *navigator = rootNavigator();
        if (!navigator)
            navigator = fallback;
        if (!navigator) {
            delete route;
            return;
        }
        // It is the player page that is replaced, not what lies over it: a dialog of the page
        // (opened while the next episode was looked up) goes first. Under a full page pushed
        // over it meanwhile, the player page is not replaced at all.
        if (Route *own = Route::of(ctx); own && own->navigator() == navigator && own->isMounted()) {
            while (Route *top = navigator->current()) {
                if (top == own)
                    break;
                if (top->opaque() || !navigator->removeRoute(top)) {
                    delete route;
                    return;
                }
            }
        }
        navigator->pushReplacement(route);
    };
    afterDrawnFrame(fallback ? fallback->window() : nullptr, replace);
}

void VideoPlayerNavigation::leave(const QObject *context)
{
    Navigator *root = rootNavigator();
    if (root && root->canPop()) {
        root->pop();
        return;
    }
    if (!ShownGuard::of(context))
        return;
    if (Navigator *navigator = Navigator::of(context))
        navigator->pop();
}
