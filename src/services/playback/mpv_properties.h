#pragma once
#include "services/playback/mpv_ffi.h"

#include <QtGlobal>
#include <cstdint>

// Every libmpv property the player reads, writes or observes, with the format it uses for it.
// Written properties go as text (libmpv parses them as it parses options), except the video
// margins, which the OpenGL path writes as numbers at every frame.
namespace MpvProperty {
struct Property {
    const char *name;
    int32_t format;
};

// Observed: their changes arrive as events carrying these reply ids.
inline constexpr Property timePos {"time-pos", mpv::FormatDouble};
inline constexpr Property duration {"duration", mpv::FormatDouble};
inline constexpr Property pause {"pause", mpv::FormatFlag};
inline constexpr Property volume {"volume", mpv::FormatDouble};
inline constexpr Property eofReached {"eof-reached", mpv::FormatFlag};
inline constexpr Property trackCount {"track-list/count", mpv::FormatInt64};
inline constexpr Property subText {"sub-text", mpv::FormatString};
enum ObservedId : quint64 {
    TimePosId = 1,
    DurationId = 2,
    PauseId = 3,
    VolumeId = 4,
    EofReachedId = 5,
    TrackCountId = 6,
    SubTextId = 7,
};
struct Observed {
    ObservedId id;
    Property property;
};
inline constexpr Observed observed[] = {
    {TimePosId, timePos},       {DurationId, duration},     {PauseId, pause},     {VolumeId, volume},
    {EofReachedId, eofReached}, {TrackCountId, trackCount}, {SubTextId, subText},
};

// Read with a request answered by a reply event.
inline constexpr Property trackList {"track-list", mpv::FormatNode};
inline constexpr Property audioTrack {"aid", mpv::FormatString}; // also written: a track id

// Written as text.
inline constexpr Property speed {"speed", mpv::FormatString};
inline constexpr Property httpHeaderFields {"http-header-fields", mpv::FormatString};
inline constexpr Property volumeLevel {"volume", mpv::FormatString};
inline constexpr Property pauseState {"pause", mpv::FormatString};
inline constexpr Property subtitleTrack {"sid", mpv::FormatString};
inline constexpr Property subVisibility {"sub-visibility", mpv::FormatString};
inline constexpr Property subAssOverride {"sub-ass-override", mpv::FormatString};
inline constexpr Property subAssForceStyle {"sub-ass-force-style", mpv::FormatString};
inline constexpr Property subFont {"sub-font", mpv::FormatString};
inline constexpr Property subFontSize {"sub-font-size", mpv::FormatString};
inline constexpr Property subColor {"sub-color", mpv::FormatString};
inline constexpr Property subBackColor {"sub-back-color", mpv::FormatString};
inline constexpr Property subBorderColor {"sub-border-color", mpv::FormatString};
inline constexpr Property subBorderSize {"sub-border-size", mpv::FormatString};

// Written as numbers by the OpenGL path: left, right, top, bottom.
inline constexpr Property videoMargins[4] = {{"video-margin-ratio-left", mpv::FormatDouble},
                                             {"video-margin-ratio-right", mpv::FormatDouble},
                                             {"video-margin-ratio-top", mpv::FormatDouble},
                                             {"video-margin-ratio-bottom", mpv::FormatDouble}};

// Read as text, waiting for libmpv's core: only for failure reports (the snapshot) and, once,
// before any video output exists (a picture option's default, "option-info/<name>/default-value").
inline constexpr Property pauseText {"pause", mpv::FormatString};
inline constexpr Property coreIdle {"core-idle", mpv::FormatString};
inline constexpr Property eofReachedText {"eof-reached", mpv::FormatString};
inline constexpr Property pausedForCache {"paused-for-cache", mpv::FormatString};
inline constexpr Property seeking {"seeking", mpv::FormatString};
inline constexpr Property cacheDuration {"demuxer-cache-duration", mpv::FormatString};
inline constexpr Property timePosText {"time-pos", mpv::FormatString};
inline constexpr const char *optionDefault = "option-info/%1/default-value";
} // namespace MpvProperty
