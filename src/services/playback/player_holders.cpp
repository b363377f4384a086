#include "services/playback/player_holders.h"

MpvNativePlayer *PlayerHolder::player()
{
    if (!_player) {
        bridge.createHostWindow();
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

void PlayerHolder::resetForTesting()
{
    delete _player;
    _player = nullptr;
    bridge.hwnd = 0;
}

MainPlayerHolder &MainPlayerHolder::instance()
{
    static auto *holder = new MainPlayerHolder();
    return *holder;
}

TrailerPlayerHolder &TrailerPlayerHolder::instance()
{
    static auto *holder = new TrailerPlayerHolder();
    return *holder;
}
