/*
 * Decides when the player's controls and slider are visible, using two single-shot timers. show
 * reveals the controls and restarts the four-second countdown that hides both; the slider's own
 * timer hides the slider alone.
 */
#include "screens/video_player/player_controls_state.h"
#include "utils/clock.h"

using namespace std::chrono_literals;

PlayerControlsState::PlayerControlsState(std::function<bool()> playing, std::function<bool()> present, QObject *parent)
    : QObject(parent), _playing(std::move(playing)), _present(std::move(present))
{
    _hideTimer.setSingleShot(true);
    _sliderTimer.setSingleShot(true);
    connect(&_hideTimer, &QTimer::timeout, this, [this] {
        // Checked at expiry because playback may have changed since the start. _held may be unset,
        // so it is tested before the call. An early return doesn't restart the timer: the controls
        // stay until scheduleAutoHide runs again.
        if (!_present() || !_playing() || (_held && _held()))
            return;
        _setVisible(false);
        _setSliderVisible(false);
    });
    connect(&_sliderTimer, &QTimer::timeout, this, [this] {
        if (_present())
            _setSliderVisible(false);
    });
}

void PlayerControlsState::show(bool hideSlider)
{
    if (!_present())
        return;
    emit focusWanted();
    _setVisible(true);
    if (hideSlider)
        _setSliderVisible(false);
    scheduleAutoHide();
}

void PlayerControlsState::scheduleAutoHide()
{
    // Stopped even when paused, so an older countdown can't hide the controls.
    _hideTimer.stop();
    if (_playing())
        Clock::start(_hideTimer, 4s);
}

void PlayerControlsState::holdWhilePaused()
{
    _hideTimer.stop();
    _setVisible(true);
}

void PlayerControlsState::showSliderFor(std::chrono::milliseconds after)
{
    _setSliderVisible(true);
    armSliderHiding(after);
}

void PlayerControlsState::armSliderHiding(std::chrono::milliseconds after)
{
    _sliderTimer.stop();
    Clock::start(_sliderTimer, after);
}

void PlayerControlsState::stop()
{
    // Visibility stays as it is; only pending hides are cancelled.
    _hideTimer.stop();
    _sliderTimer.stop();
}

void PlayerControlsState::_setVisible(bool v)
{
    if (_visible == v)
        return;
    _visible = v;
    emit visibleChanged();
}

void PlayerControlsState::_setSliderVisible(bool v)
{
    if (_sliderVisible == v)
        return;
    _sliderVisible = v;
    emit sliderVisibleChanged();
}
