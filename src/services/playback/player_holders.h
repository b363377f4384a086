#pragma once
#include "services/playback/mpv_native_player.h"
#include "services/playback/native_video_bridge.h"

#include <qcoro/qcorotask.h>

class PlayerHolder;

// The right of one page to steer its holder's player and host window. A holder hands out one
// lease at a time: once a newer page has taken the player, every call on an older lease does
// nothing, so that a page that is still finishing (a hand-over builds the next page before the
// previous one is disposed) cannot pause, stop, hide or unplace what the newer page plays.
class PlayerLease {
public:
    PlayerLease() = default;

    bool isCurrent() const;
    MpvNativePlayer *player() const;
    qint64 hwnd() const;

    QCoro::Task<MpvNativePlayer::OpenResult> open(QString url, std::optional<QString> audioUrl,
                                                  std::optional<std::chrono::seconds> start = std::nullopt);
    void play();
    void pause();
    void stop();
    void cancelPendingOpen();
    void showWindow();
    void hideWindow();
    // The page holding this lease has gone: while no newer page has taken the player, the file it
    // left paused is unloaded, so that an idle player keeps no file, cache or decoder.
    void release();

private:
    friend class PlayerHolder;
    PlayerLease(PlayerHolder *holder, quint64 token) : _holder(holder), _token(token) {}
    PlayerHolder *_holder = nullptr;
    quint64 _token = 0;
};

// Holds one host window and the player bound to it for the whole process, so that every player
// page reuses the same libmpv handle and window.
class PlayerHolder {
public:
    NativeVideoBridge bridge;

    // Creates the window, then the player, then initialises it, at the first call. Throws when
    // libmpv cannot be loaded; the window is kept and the player tried again at the next call.
    MpvNativePlayer *player();
    bool hasPlayer() const { return _player != nullptr; }
    void stopForNext();

    // Makes the caller the player's only owner (creating the player as `player` does); every
    // earlier lease becomes inert.
    PlayerLease acquire();

    void resetForTesting();

protected:
    PlayerHolder() = default;
    ~PlayerHolder() = default;

private:
    friend class PlayerLease;
    MpvNativePlayer *_player = nullptr; // lives until the process ends
    quint64 _owner = 0;
    quint64 _lastToken = 0;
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
