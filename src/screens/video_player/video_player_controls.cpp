// The player page's controls: showing and hiding them, play and pause, skips, seeking, volume,
// the wheel and the keys.
#include "screens/video_player/video_player_screen.h"
#include "toolkit/task.h"

#include <cmath>

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------------------------
// Controls

void VideoPlayerScreenState::tapVideo()
{
    playPause(); // a tap on the picture does what Space does
}

void VideoPlayerScreenState::pointerActivity()
{
    _controls->show(false);
}

void VideoPlayerScreenState::playPause()
{
    _controls->show(true);
    if (!_ownsPlayer())
        return;
    _wantsToPlay = !_isPlaying;
    if (_isPlaying) {
        _lease.pause();
        return;
    }
    // Played to its end (libmpv holds the file open at its last frame): play starts it over.
    if (_fileEnded) {
        _fileEnded = false;
        _setPositionSeconds(0);
        _player->seek(std::chrono::seconds(0));
    }
    _lease.play();
}

void VideoPlayerScreenState::skip(int seconds)
{
    _controls->show(true);
    if (!_ownsPlayer())
        return;
    _fileEnded = false;
    const int target = seconds < 0 ? std::max(_positionSeconds + seconds, 0)
                                   : std::min(_positionSeconds + seconds, _durationSeconds);
    _player->seek(std::chrono::seconds(target));
}

void VideoPlayerScreenState::seekTo(double seconds)
{
    _controls->show(false);
    if (!_ownsPlayer() || !std::isfinite(seconds))
        return;
    _fileEnded = false;
    const int whole = int(std::trunc(std::max(0.0, seconds)));
    _setPositionSeconds(whole);
    _player->seek(std::chrono::seconds(whole));
}

void VideoPlayerScreenState::fullScreenControl()
{
    _controls->show(true);
    toggleFullScreen();
}

void VideoPlayerScreenState::_setVolume(double volume)
{
    if (_volume != volume) {
        _volume = volume;
        emit volumeChanged();
    }
    if (_ownsPlayer())
        _player->setVolume(volume);
}

void VideoPlayerScreenState::toggleVolumeSlider()
{
    if (_isDisposed)
        return;
    _controls->show(false);
    // Muting goes to 0; unmuting to 50, not to the level before.
    _setVolume(_volume > 0 ? 0 : 50);
    _controls->showSliderFor(5s);
}

void VideoPlayerScreenState::volumeHovered(bool inside)
{
    if (_isDisposed)
        return;
    if (inside) {
        _controls->show(false);
        _controls->showSliderFor(5s);
    } else {
        _controls->armSliderHiding(2s);
    }
}

void VideoPlayerScreenState::setVolumeFromSlider(double volume)
{
    if (_isDisposed)
        return;
    _controls->show(false);
    _setVolume(std::clamp(volume, 0.0, 100.0));
}

void VideoPlayerScreenState::wheel(int angleDeltaY)
{
    if (_isDisposed)
        return;
    _controls->show(false);
    // Turned away from the user (Qt's positive delta) is louder; anything else, also a purely
    // horizontal scroll, is quieter.
    _setVolume(std::clamp(_volume + (angleDeltaY > 0 ? 5.0 : -5.0), 0.0, 100.0));
}

bool VideoPlayerScreenState::keyPressed(int key, bool autoRepeat)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_F:
    case Qt::Key_Right:
    case Qt::Key_Left:
        break;
    default:
        return false;
    }
    if (autoRepeat || _isDisposed)
        return true;
    switch (key) {
    case Qt::Key_Escape:
        spawn(_leaveFullScreenByEscape());
        break;
    case Qt::Key_Space:
        playPause();
        break;
    case Qt::Key_F:
        _controls->show(true);
        toggleFullScreen();
        break;
    case Qt::Key_Right:
        skip(10);
        break;
    case Qt::Key_Left:
        skip(-10);
        break;
    }
    return true;
}

QString VideoPlayerScreenState::formatDuration(int seconds)
{
    const qint64 s = std::max(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
