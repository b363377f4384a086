// The player page's controls: showing and hiding them, play and pause, skips, seeking, volume,
// the wheel and the keys.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "utils/log.h"

#include "screens/video_player/chromecast_picker_sheet.h"
#include "screens/video_player/player_dialogs.h"
#include "platform/video_surfaces.h"

#include "services/catalogue/watch_history_service.h"
#include "services/downloads/mediafire_service.h"
#include "services/playback/native_video_bridge.h"
#include "services/playback/player_holders.h"
#include "services/playback/player_preferences_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "zavik_native_view/native_view.h"
#include "navigation/video_player_route.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

// ---------------------------------------------------------------------------------------------
// Controls

void VideoPlayerScreenState::tapVideo()
{
    playPause(); // a tap on the picture does what Space does
}

void VideoPlayerScreenState::pointerActivity()
{
    _onPointerActivity();
}

void VideoPlayerScreenState::_onPointerActivity()
{
    if (_isDisposed)
        return;
    emit focusRequested();
    _setControlsVisible(true);
    _scheduleControlsAutoHide();
}

void VideoPlayerScreenState::_showControlsUI()
{
    if (_isDisposed)
        return;
    emit focusRequested();
    _setControlsVisible(true);
    if (_volumeSliderVisible) {
        _volumeSliderVisible = false;
        emit volumeSliderVisibleChanged();
    }
    _scheduleControlsAutoHide();
}

void VideoPlayerScreenState::_scheduleControlsAutoHide()
{
    if (_isDisposed)
        return;
    if (!_controlsHideTimer) {
        _controlsHideTimer = new QTimer(this);
        _controlsHideTimer->setSingleShot(true);
        connect(_controlsHideTimer, &QTimer::timeout, this, [this] {
            if (_isDisposed || !_shown() || !_isPlaying)
                return;
            // Not while a dialog or sheet of the page is open: its closing re-arms the hiding.
            for (const QPointer<Route> &dialog : std::as_const(_dialogs))
                if (dialog && dialog->isMounted())
                    return;
            _setControlsVisible(false);
            if (_volumeSliderVisible) {
                _volumeSliderVisible = false;
                emit volumeSliderVisibleChanged();
            }
        });
    }
    _controlsHideTimer->stop();
    if (_isPlaying)
        Clock::start(*_controlsHideTimer, 4s);
}

void VideoPlayerScreenState::playPause()
{
    _showControlsUI();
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
    _showControlsUI();
    if (!_ownsPlayer())
        return;
    _fileEnded = false;
    const int target = seconds < 0 ? std::max(_positionSeconds + seconds, 0)
                                   : std::min(_positionSeconds + seconds, _durationSeconds);
    _player->seek(std::chrono::seconds(target));
}

void VideoPlayerScreenState::seekTo(double seconds)
{
    _onPointerActivity();
    if (!_ownsPlayer() || !std::isfinite(seconds))
        return;
    _fileEnded = false;
    const int whole = int(std::trunc(std::max(0.0, seconds)));
    _setPositionSeconds(whole);
    _player->seek(std::chrono::seconds(whole));
}

void VideoPlayerScreenState::fullScreenControl()
{
    _showControlsUI();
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

void VideoPlayerScreenState::_armVolumeSliderTimer(std::chrono::milliseconds after)
{
    if (!_volumeSliderTimer) {
        _volumeSliderTimer = new QTimer(this);
        _volumeSliderTimer->setSingleShot(true);
        connect(_volumeSliderTimer, &QTimer::timeout, this, [this] {
            if (_isDisposed || !_shown())
                return;
            if (_volumeSliderVisible) {
                _volumeSliderVisible = false;
                emit volumeSliderVisibleChanged();
            }
        });
    }
    _volumeSliderTimer->stop();
    Clock::start(*_volumeSliderTimer, after);
}

void VideoPlayerScreenState::toggleVolumeSlider()
{
    if (_isDisposed)
        return;
    _setControlsVisible(true);
    _scheduleControlsAutoHide();
    // Muting goes to 0; unmuting to 50, not to the level before.
    _setVolume(_volume > 0 ? 0 : 50);
    if (!_volumeSliderVisible) {
        _volumeSliderVisible = true;
        emit volumeSliderVisibleChanged();
    }
    _armVolumeSliderTimer(5s);
}

void VideoPlayerScreenState::volumeHovered(bool inside)
{
    if (_isDisposed)
        return;
    if (inside) {
        _onPointerActivity();
        if (!_volumeSliderVisible) {
            _volumeSliderVisible = true;
            emit volumeSliderVisibleChanged();
        }
        _armVolumeSliderTimer(5s);
    } else {
        _armVolumeSliderTimer(2s);
    }
}

void VideoPlayerScreenState::setVolumeFromSlider(double volume)
{
    if (_isDisposed)
        return;
    _onPointerActivity();
    _setVolume(std::clamp(volume, 0.0, 100.0));
}

void VideoPlayerScreenState::wheel(int angleDeltaY)
{
    if (_isDisposed)
        return;
    _onPointerActivity();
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
        _showControlsUI();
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
