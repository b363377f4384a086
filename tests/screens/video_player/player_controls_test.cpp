// The player page's window events, full screen, leaving, controls rules and keys, headless with
// the recording window manager and a scaled clock.
#include "player_page_fixture.h"

using namespace std::chrono_literals;

namespace {

class PlayerControlsTest : public PlayerPageTest {
protected:
    VideoPlayerScreenState *playing()
    {
        auto *s = open(movie());
        EXPECT_TRUE(started());
        emit player()->durationStream(100000);
        emit player()->positionStream(40000);
        emit player()->playingStream(true);
        wm.calls.clear();
        fake.clearLog();
        return s;
    }
};

TEST_F(PlayerControlsTest, TimeTexts)
{
    EXPECT_EQ(VideoPlayerScreenState::formatDuration(0), QStringLiteral("00:00:00"));
    EXPECT_EQ(VideoPlayerScreenState::formatDuration(3725), QStringLiteral("01:02:05"));
    EXPECT_EQ(VideoPlayerScreenState::formatDuration(59), QStringLiteral("00:00:59"));
    EXPECT_EQ(VideoPlayerScreenState::formatDuration(360000), QStringLiteral("100:00:00"));
}

TEST_F(PlayerControlsTest, FullScreenToggleOrderSerialisationAndFailure)
{
    Clock::setTimeScale(0.1);
    auto *s = playing();
    s->fullScreenControl();
    s->keyPressed(Qt::Key_F, false); // while the first toggle runs: nothing
    EXPECT_FALSE(surfaceVisible());  // hidden for the switch
    ASSERT_TRUE(waitUntil([&] { return !s->isTogglingFullScreen(); }, 2000));
    EXPECT_TRUE(s->isFullScreen());
    EXPECT_EQ(wm.calls, (QStringList {QStringLiteral("isFullScreen"), QStringLiteral("setFullScreen(true)"),
                                      QStringLiteral("setTitleBarStyle(hidden,buttons)")}));
    ASSERT_TRUE(waitUntil([&] { return surfaceVisible(); }, 1000));

    // Escape and the back control in full screen leave full screen, not the page.
    wm.calls.clear();
    EXPECT_TRUE(s->keyPressed(Qt::Key_Escape, false));
    ASSERT_TRUE(waitUntil([&] { return !s->isTogglingFullScreen() && !s->isFullScreen(); }, 2000));
    EXPECT_EQ(wm.calls,
              (QStringList {QStringLiteral("isFullScreen"), QStringLiteral("isFullScreen"),
                            QStringLiteral("setFullScreen(false)"), QStringLiteral("setTitleBarStyle(normal,buttons)"),
                            QStringLiteral("setSkipTaskbar(false)")}));
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_TRUE(s->keyPressed(Qt::Key_Escape, false)); // outside full screen: nothing
    settle();
    EXPECT_FALSE(s->isFullScreen());
    EXPECT_EQ(nav.depth(), 2);

    // Escape right after F, while the switch into full screen still runs, still leaves it.
    wm.calls.clear();
    s->keyPressed(Qt::Key_F, false);
    ASSERT_TRUE(s->isTogglingFullScreen());
    EXPECT_TRUE(s->keyPressed(Qt::Key_Escape, false));
    ASSERT_TRUE(waitUntil(
        [&] { return wm.calls.contains(QStringLiteral("setFullScreen(false)")) && !s->isTogglingFullScreen(); }, 3000))
        << wm.calls.join(' ').toStdString();
    EXPECT_FALSE(s->isFullScreen());
    EXPECT_FALSE(runTask(wm.isFullScreen()));

    // A failing change marks the page as not in full screen and shows the video again.
    wm.failOn(QStringLiteral("setTitleBarStyle"));
    s->toggleFullScreen();
    ASSERT_TRUE(waitUntil([&] { return !s->isTogglingFullScreen(); }, 2000));
    EXPECT_FALSE(s->isFullScreen());
    EXPECT_TRUE(surfaceVisible());
    // A failing question changes nothing.
    wm.failing.clear();
    wm.failOn(QStringLiteral("isFullScreen"));
    wm.calls.clear();
    s->toggleFullScreen();
    ASSERT_TRUE(waitUntil([&] { return !s->isTogglingFullScreen(); }, 2000));
    EXPECT_EQ(wm.calls, QStringList {QStringLiteral("isFullScreen")});
}

TEST_F(PlayerControlsTest, APageOpenedInFullScreenKnowsIt)
{
    wm.fullScreen = true;
    auto *s = open(movie());
    ASSERT_TRUE(waitUntil([&] { return s->isFullScreen(); }, 1000));
    s->back(); // leaves full screen first
    ASSERT_TRUE(waitUntil([&] { return !s->isTogglingFullScreen() && !s->isFullScreen(); }, 2000));
    EXPECT_FALSE(wm.fullScreen);
    EXPECT_EQ(nav.depth(), 2);
}

TEST_F(PlayerControlsTest, MinimiseRestoreAndResize)
{
    Clock::setTimeScale(0.5);
    auto *s = playing();
    wm.simulateMinimize();
    EXPECT_TRUE(s->isMinimized());
    EXPECT_FALSE(surfaceVisible());
    wm.simulateRestore();
    EXPECT_TRUE(surfaceVisible()); // at once
    ASSERT_TRUE(waitUntil([&] { return !s->isMinimized(); }, 500));
    waitPastProgramTimer(150ms); // the second showing, 150 ms after the first
    // A focus event while not minimised does nothing.
    MainPlayerHolder::instance().bridge.hideWindow();
    wm.simulateFocus(false);
    wm.simulateFocus(true);
    settle(); // a restore would show at once

    EXPECT_FALSE(surfaceVisible());
    // The placeholder's tap restores too.
    wm.simulateMinimize();
    s->restoreFromMinimized();
    EXPECT_TRUE(surfaceVisible());
    waitPastProgramTimer(150ms); // the second showing

    // Five resizes 50 ms apart are handled once, 120 ms after the last (scaled by 0.5).
    MainPlayerHolder::instance().bridge.hideWindow();
    for (int i = 0; i < 5; ++i) {
        wm.simulateResize(QSize(900 + i, 700));
        spinFor(25);
        EXPECT_FALSE(surfaceVisible());
    }
    EXPECT_TRUE(waitUntil([&] { return surfaceVisible(); }, 500));
}

TEST_F(PlayerControlsTest, LeavingRunsOnceAndEndsWithTheWindowTakingInput)
{
    auto *s = playing();
    QPointer<VideoPlayerScreenState> guard(s);
    const qint64 handle = MainPlayerHolder::instance().bridge.hwnd;
    g_ffi.clear();
    s->back();
    s->back(); // a double click
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == 1; }, 1000));
    EXPECT_EQ(
        wm.calls,
        (QStringList {QStringLiteral("setIgnoreMouseEvents(false)"), QStringLiteral("setIgnoreMouseEvents(true)"),
                      QStringLiteral("setIgnoreMouseEvents(false)"), QStringLiteral("show"), QStringLiteral("focus")}));
    EXPECT_FALSE(wm.ignoreMouse);
    EXPECT_TRUE(wm.visible);
    // Reset, release, commit; the controller is forgotten, so dispose disposes none.
    EXPECT_EQ(g_ffi.mid(0, 3), (QStringList {QStringLiteral("hitTest 0"), QStringLiteral("releaseInput %1").arg(handle),
                                             QStringLiteral("commit")}));
    settle();
    EXPECT_FALSE(g_ffi.contains(QStringLiteral("dispose %1").arg(handle)));
    // The page only pauses; once it is gone, the file no page shows is unloaded (once).
    const QStringList actions = mpvActions();
    EXPECT_EQ(matching(QStringLiteral("cmd stop")).size(), 1);
    EXPECT_LT(actions.lastIndexOf(QStringLiteral("set pause=yes")), actions.indexOf(QStringLiteral("cmd stop")));

    // A failing final group still leaves the page.
    s = playing();
    wm.failOn(QStringLiteral("show"));
    s->back();
    EXPECT_TRUE(waitUntil([&] { return nav.depth() == 1; }, 1000));
    EXPECT_FALSE(wm.ignoreMouse);
}

TEST_F(PlayerControlsTest, ControlsHideAfterFourSecondsOnlyWhilePlaying)
{
    Clock::setTimeScale(0.05); // 4 s -> 200 ms
    auto *s = playing();
    EXPECT_TRUE(s->controlsVisible());
    ASSERT_TRUE(waitUntil([&] { return !s->controlsVisible(); }, 1000));
    s->pointerActivity();
    EXPECT_TRUE(s->controlsVisible());
    spinFor(120);
    s->pointerActivity(); // re-armed
    spinFor(120);
    EXPECT_TRUE(s->controlsVisible());
    ASSERT_TRUE(waitUntil([&] { return !s->controlsVisible(); }, 1000));
    // Paused: shown and pinned.
    emit player()->playingStream(false);
    EXPECT_TRUE(s->controlsVisible());
    waitPastProgramTimer(4s, Qt::CoarseTimer); // past a hide the pause should have stopped
    EXPECT_TRUE(s->controlsVisible());
    emit player()->playingStream(true);
    EXPECT_TRUE(waitUntil([&] { return !s->controlsVisible(); }, 1000));
}

TEST_F(PlayerControlsTest, KeysWheelAndVolume)
{
    auto *s = playing();
    const struct {
        int key;
        bool repeat;
        bool consumed;
        QStringList sent;
    } keys[] = {
        {Qt::Key_Right, false, true, {QStringLiteral("cmd seek 50.000 absolute")}},
        {Qt::Key_Left, false, true, {QStringLiteral("cmd seek 30.000 absolute")}},
        {Qt::Key_Right, true, true, {}},
        {Qt::Key_Space, false, true, {QStringLiteral("set pause=yes")}},
        {Qt::Key_Space, true, true, {}},
        {Qt::Key_A, false, false, {}},
        {Qt::Key_Escape, false, true, {}},
    };
    for (const auto &k : keys) {
        fake.clearLog();
        EXPECT_EQ(s->keyPressed(k.key, k.repeat), k.consumed) << k.key;
        QStringList sent;
        for (const QString &a : mpvActions())
            if (a.startsWith(QLatin1String("cmd seek")) || a.startsWith(QLatin1String("set pause")))
                sent << a;
        EXPECT_EQ(sent, k.sent) << k.key;
    }
    // Forward 10 s is clamped to the duration; with no duration it seeks to 0.
    emit player()->positionStream(95000);
    fake.clearLog();
    s->skip(10);
    EXPECT_EQ(matching(QStringLiteral("cmd seek")), QStringList {QStringLiteral("cmd seek 100.000 absolute")});
    emit player()->durationStream(0);
    fake.clearLog();
    s->keyPressed(Qt::Key_Right, false);
    EXPECT_EQ(matching(QStringLiteral("cmd seek")), QStringList {QStringLiteral("cmd seek 0.000 absolute")});

    // Wheel: away is louder, stops at 100 and 0; a horizontal scroll is quieter.
    fake.clearLog();
    s->wheel(120);
    EXPECT_EQ(s->volume(), 100.0);
    s->wheel(-120);
    EXPECT_EQ(s->volume(), 95.0);
    s->wheel(0);
    EXPECT_EQ(s->volume(), 90.0);
    EXPECT_EQ(matching(QStringLiteral("set volume")),
              (QStringList {QStringLiteral("set volume=100.0"), QStringLiteral("set volume=95.0"),
                            QStringLiteral("set volume=90.0")}));
    EXPECT_FALSE(s->volumeSliderVisible());
    for (int i = 0; i < 25; ++i)
        s->wheel(-1);
    EXPECT_EQ(s->volume(), 0.0);

    // The button toggles 0 <-> 50 and shows the slider.
    s->toggleVolumeSlider();
    EXPECT_EQ(s->volume(), 50.0);
    EXPECT_TRUE(s->volumeSliderVisible());
    s->toggleVolumeSlider();
    EXPECT_EQ(s->volume(), 0.0);
    // Any other control hides the slider.
    s->playPause();
    EXPECT_FALSE(s->volumeSliderVisible());
}

TEST_F(PlayerControlsTest, TheSliderHidesFiveSecondsAfterEnteringAndTwoAfterLeaving)
{
    Clock::setTimeScale(0.05);
    auto *s = playing();
    s->volumeHovered(true);
    EXPECT_TRUE(s->volumeSliderVisible());
    spinFor(150);
    EXPECT_TRUE(s->volumeSliderVisible()); // 5 s = 250 ms
    s->volumeHovered(false);               // 2 s = 100 ms from now
    EXPECT_TRUE(waitUntil([&] { return !s->volumeSliderVisible(); }, 200));
}

} // namespace
