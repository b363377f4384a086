#pragma once
#include "screens/video_player/video_player_screen.h"

#include <functional>

class Route;

// The player route the home screen and the all-contents page open. Tests put a page without a
// view in its place.
namespace PlayerOpener {
using Factory = std::function<Route *(VideoPlayerArgs)>;
Route *route(VideoPlayerArgs args);
void setFactoryForTesting(Factory factory);
} // namespace PlayerOpener
