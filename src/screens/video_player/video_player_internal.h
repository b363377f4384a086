#pragma once
// What the player page's own files share; no part of its interface.
#include "screens/video_player/video_player_screen.h"

#include <QColor>
#include <optional>

namespace VideoPlayerInternal {
// The colours of the page's messages.
inline const QColor kErrorRed = QColor(0xFFD32F2F);
inline const QColor kWarningOrange = QColor(0xFFFF9800);
// The services the page uses: the real ones unless a test has set others.
std::optional<VideoPlayerScreenState::Services> &servicesOverride();
const VideoPlayerScreenState::Services &services();
} // namespace VideoPlayerInternal
