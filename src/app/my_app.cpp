/*
 * Registers the root state objects by name with factories that receive their parent, and publishes
 * the frame's navigator. The navigator is stored in this object and in one process-wide pointer,
 * so rootNavigator() works without an instance, and is also handed to the navigator key.
 */
#include "app/my_app.h"
#include "providers/app_states.h"
#include "providers/auth_provider.h"
#include "providers/download_provider.h"
#include "providers/watchlist_provider.h"
#include "toolkit/navigator.h"

#if __has_include("providers/content_provider.h")
#include "providers/content_provider.h"
#define TESMORA_HAVE_CONTENT_PROVIDER 1
#endif
#if __has_include("navigation/video_player_route.h")
#include "navigation/video_player_route.h"
#endif

namespace {
QPointer<Navigator> &root()
{
    // A QPointer turns null when the navigator is destroyed, so rootNavigator() then returns null
    // instead of a dangling pointer.
    static QPointer<Navigator> navigator;
    return navigator;
}
} // namespace

MyAppState::MyAppState(QObject *parent) : QObject(parent), _states(new AppStates(this))
{
    _states->registerState(QStringLiteral("AuthProvider"), [](QObject *p) { return new AuthProvider(p); });
#ifdef TESMORA_HAVE_CONTENT_PROVIDER
    _states->registerState(QStringLiteral("ContentProvider"), [](QObject *p) { return new ContentProvider(p); });
#else
    // HOOK: the catalogue state object registers here once providers/content_provider.h exists.
    _states->registerState(QStringLiteral("ContentProvider"), [](QObject *) -> QObject * { return nullptr; });
#endif
    _states->registerState(QStringLiteral("DownloadProvider"), [](QObject *p) { return new DownloadProvider(p); });
    _states->registerState(QStringLiteral("WatchlistProvider"), [](QObject *p) { return new WatchlistProvider(p); });
}

MyAppState::~MyAppState() = default;

void MyAppState::attachNavigator(Navigator *navigator)
{
    _navigator = navigator;
    root() = navigator;
    // A null navigator clears both pointers above but leaves the key and the observer as they
    // were.
    if (navigator) {
        tesmoraNavigatorKey().attach(navigator);
        navigator->addObserver(&VideoPlayerPopRepairObserver::instance());
    }
}

Navigator *MyAppState::rootNavigator()
{
    return root();
}
