/*
 * Builds the player's route through a process-wide factory when one is set, else as the real page;
 * setting an empty factory restores that default.
 */
#include "screens/home/player_opener.h"

#include "navigation/video_player_route.h"

namespace PlayerOpener {
namespace {
Factory &factory()
{
    static Factory f;
    return f;
}
} // namespace

Route *route(VideoPlayerArgs args)
{
    if (factory())
        return factory()(std::move(args));
    return VideoPlayerNavigation::route([&] { return VideoPlayerScreenState::page(std::move(args)); });
}

void setFactoryForTesting(Factory f)
{
    factory() = std::move(f);
}
} // namespace PlayerOpener
