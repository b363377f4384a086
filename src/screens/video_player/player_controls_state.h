#pragma once
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

// The controls overlay's visibility and the volume slider beside it: shown on activity, hidden
// 4 s after the last one while a title plays, kept up while paused; the slider goes 5 s after
// the pointer entered the volume button (2 s after it left), and with the controls.
class PlayerControlsState : public QObject {
    Q_OBJECT
public:
    // `playing` says whether the title plays now; `present` whether the page is still there.
    PlayerControlsState(std::function<bool()> playing, std::function<bool()> present, QObject *parent = nullptr);

    bool visible() const { return _visible; }
    bool sliderVisible() const { return _sliderVisible; }

    // Activity: the controls come up and their hiding is re-armed; `hideSlider` for the buttons
    // and keys (not for the pointer, the wheel and the sliders).
    void show(bool hideSlider);
    // Re-arms the 4 s hiding; only armed while the title plays, and it waits while `held` (a
    // dialog of the page is open).
    void scheduleAutoHide();
    void setHeld(std::function<bool()> held) { _held = std::move(held); }
    // Paused: the controls stay up until playback resumes.
    void holdWhilePaused();
    // The pointer entered (true) or left the volume button, or the button was pressed (true).
    void showSliderFor(std::chrono::milliseconds after);
    void armSliderHiding(std::chrono::milliseconds after);
    void stop();

signals:
    void visibleChanged();
    void sliderVisibleChanged();
    // Activity on the page: its key listener takes the keyboard.
    void focusWanted();

private:
    void _setVisible(bool v);
    void _setSliderVisible(bool v);

    std::function<bool()> _playing;
    std::function<bool()> _present;
    std::function<bool()> _held;
    bool _visible = true;
    bool _sliderVisible = false;
    QTimer _hideTimer;
    QTimer _sliderTimer;
};
