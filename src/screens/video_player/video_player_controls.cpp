// The player page's controls: showing and hiding them, play and pause, skips, seeking, volume,
// the wheel and the keys.
#include "screens/video_player/video_player_screen.h"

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
    _session->playPause();
}

void VideoPlayerScreenState::skip(int seconds)
{
    _controls->show(true);
    // The controls appear even when the page does not own the player; only the seek is held back.
    if (!_session->owns())
        return;
    // The target stays within the file: from 4 s, a skip of -10 goes to 0; from 95 s of 100, a
    // skip of 10 goes to 100.
    const int position = _session->positionSeconds();
    _session->seek(seconds < 0 ? std::max(position + seconds, 0)
                               : std::min(position + seconds, _session->durationSeconds()));
}

void VideoPlayerScreenState::seekTo(double seconds)
{
    _controls->show(false);
    // NaN and infinity must stop here, as converting them to `int` below is undefined.
    if (!_session->owns() || !std::isfinite(seconds))
        return;
    // Fractions are cut and negatives become 0: 83.9 gives 83, -2 gives 0.
    const int whole = int(std::trunc(std::max(0.0, seconds)));
    // Set ahead of the seek, so the page shows the target without waiting for the player to report
    // it.
    _session->setPositionSeconds(whole);
    _session->seek(whole);
}

void VideoPlayerScreenState::fullScreenControl()
{
    _controls->show(true);
    toggleFullScreen();
}

void VideoPlayerScreenState::toggleVolumeSlider()
{
    if (_session->disposed())
        return;
    _controls->show(false);
    // Muting goes to 0; unmuting to 50, not to the level before.
    _session->setVolume(_session->volume() > 0 ? 0 : 50);
    _controls->showSliderFor(5s);
}

void VideoPlayerScreenState::volumeHovered(bool inside)
{
    if (_session->disposed())
        return;
    // Entering keeps the slider up for 5 s; leaving shortens that to a 2 s countdown.
    if (inside) {
        _controls->show(false);
        _controls->showSliderFor(5s);
    } else {
        _controls->armSliderHiding(2s);
    }
}

void VideoPlayerScreenState::setVolumeFromSlider(double volume)
{
    if (_session->disposed())
        return;
    _controls->show(false);
    _session->setVolume(std::clamp(volume, 0.0, 100.0));
}

// One event moves the volume by 5 whatever the size of the delta, within 0 to 100: 98 turned up
// gives 100, 3 turned down gives 0.
void VideoPlayerScreenState::wheel(int angleDeltaY)
{
    if (_session->disposed())
        return;
    _controls->show(false);
    // Turned away from the user (Qt's positive delta) is louder; anything else, also a purely
    // horizontal scroll, is quieter.
    _session->setVolume(std::clamp(_session->volume() + (angleDeltaY > 0 ? 5.0 : -5.0), 0.0, 100.0));
}

bool VideoPlayerScreenState::keyPressed(int key, bool autoRepeat)
{
    // This first switch only decides whose key it is: false leaves a key the page does not use to
    // the caller.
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
    // Repeats are consumed without acting, so holding Space toggles playback once and holding
    // Right skips 10 s once.
    if (autoRepeat || _session->disposed())
        return true;
    switch (key) {
    case Qt::Key_Escape:
        _window->leaveFullScreenByEscape();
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
    // Negative input counts as 0. 3725 gives 01:02:05, and hours grow past two digits when needed:
    // 360000 gives 100:00:00.
    const qint64 s = std::max(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}
