#pragma once
// What the player page's own files share; no part of its interface.
#include "screens/video_player/video_player_screen.h"

#include <optional>

namespace VideoPlayerInternal {
// The services the page uses: the real ones unless a test has set others.
std::optional<VideoPlayerScreenState::Services> &servicesOverride();
const VideoPlayerScreenState::Services &services();
} // namespace VideoPlayerInternal
