#pragma once
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"

// Holds one host window and the player bound to it for the whole process, so that every player
// page reuses the same libmpv handle and window.
class PlayerHolder {
public:
    NativeVideoBridge bridge;

    // Creates the window, then the player, then initialises it, at the first call. Throws when
    // libmpv cannot be loaded; the window is kept and the player tried again at the next call.
    MpvNativePlayer *player();
    void stopForNext();

    void resetForTesting();

protected:
    PlayerHolder() = default;
    ~PlayerHolder() = default;

private:
    MpvNativePlayer *_player = nullptr; // lives until the process ends
};

class MainPlayerHolder : public PlayerHolder {
public:
    static MainPlayerHolder &instance();

private:
    MainPlayerHolder() = default;
};

class TrailerPlayerHolder : public PlayerHolder {
public:
    static TrailerPlayerHolder &instance();

private:
    TrailerPlayerHolder() = default;
};
