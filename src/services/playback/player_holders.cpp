/*
 * Lets successive pages share one player and window through numbered leases. Acquiring creates the
 * player if needed, then records a fresh token as the owner. A lease compares its own token with
 * that owner before each action, so a newer lease disables the older ones without knowing them.
 * Reading the player or the window handle from a lease skips this comparison.
 */
#include "services/playback/player_holders.h"
#include "utils/log.h"

#include <QDebug>

MpvNativePlayer *PlayerHolder::player()
{
    if (!_player) {
        bridge.createHostWindow();
        // _player is assigned only after the constructor returns: if that throws, the next call
        // starts again here and finds the window already made.
        auto *player = new MpvNativePlayer(&bridge);
        _player = player;
        _player->init();
    }
    return _player;
}

void PlayerHolder::stopForNext()
{
    if (_player)
        _player->stop();
}

PlayerLease PlayerHolder::acquire()
{
    player();
    // Comes after player(), so that an exception there leaves the previous lease current.
    _owner = ++_lastToken;
    qCDebug(lcPlayer).noquote() << QStringLiteral("player lease %1 taken").arg(_owner);
    return PlayerLease(this, _owner);
}

void PlayerHolder::resetForTesting()
{
    delete _player;
    _player = nullptr;
    bridge.hwnd = 0;
    _owner = ++_lastToken; // no lease of before the reset steers the new player
}

bool PlayerLease::isCurrent() const
{
    // Tokens start at 1, so 0 marks a lease that was never handed out, as well as a holder nobody
    // has acquired yet.
    return _holder && _token != 0 && _holder->_owner == _token;
}

MpvNativePlayer *PlayerLease::player() const
{
    return _holder ? _holder->_player : nullptr;
}

qint64 PlayerLease::hwnd() const
{
    return _holder ? _holder->bridge.hwnd : 0;
}

QCoro::Task<MpvNativePlayer::OpenResult> PlayerLease::open(QString url, std::optional<QString> audioUrl,
                                                           std::optional<std::chrono::seconds> start)
{
    // Cancelled also covers an open that never began. The lease is checked here only, not again
    // while the open is awaited.
    if (!isCurrent() || !player())
        co_return MpvNativePlayer::OpenResult::Cancelled;
    co_return co_await player()->open(std::move(url), std::move(audioUrl), start);
}

void PlayerLease::play()
{
    if (isCurrent() && player())
        player()->play();
}

void PlayerLease::pause()
{
    if (isCurrent() && player())
        player()->pause();
    else if (_holder)
        NativeVideoBridge::_log(QStringLiteral("pause skipped: a newer page holds the player"));
}

void PlayerLease::stop()
{
    if (isCurrent())
        _holder->stopForNext();
}

void PlayerLease::cancelPendingOpen()
{
    if (isCurrent() && player())
        player()->cancelPendingOpen();
}

void PlayerLease::showWindow()
{
    if (isCurrent())
        _holder->bridge.showWindow();
}

void PlayerLease::hideWindow()
{
    if (isCurrent())
        _holder->bridge.hideWindow();
    else if (_holder)
        NativeVideoBridge::_log(
            QStringLiteral("hideWindow skipped: a newer page holds hwnd=%1").arg(_holder->bridge.hwnd));
}

void PlayerLease::release()
{
    if (isCurrent() && player())
        player()->unload();
}

MainPlayerHolder &MainPlayerHolder::instance()
{
    // Created at first use and never deleted, so no player is torn down during static destruction
    // at exit.
    static auto *holder = new MainPlayerHolder();
    return *holder;
}

TrailerPlayerHolder &TrailerPlayerHolder::instance()
{
    static auto *holder = new TrailerPlayerHolder();
    return *holder;
}
