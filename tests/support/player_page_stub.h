#pragma once
// A player page without a view for screen tests: the route keeps the arguments on its state.
#include "navigation/video_player_route.h"
#include "screens/routes.h"
#include "toolkit/navigator.h"

#include <QObject>

class PlayerPageStub : public QObject {
public:
    explicit PlayerPageStub(VideoPlayerArgs a) : args(std::move(a)) {}
    VideoPlayerArgs args;
};

// Installs the stub factory for the life of the object.
struct PlayerStubScope {
    PlayerStubScope()
    {
        Routes::setVideoPlayerFactoryForTesting([](const VideoPlayerArgs &args) {
            return Route::named(QStringLiteral("player"), new PlayerPageStub(args));
        });
    }
    ~PlayerStubScope() { Routes::setVideoPlayerFactoryForTesting({}); }
};

inline PlayerPageStub *playerOf(Route *route)
{
    return route && route->name() == QLatin1String("player") ? dynamic_cast<PlayerPageStub *>(route->pageState())
                                                             : nullptr;
}
