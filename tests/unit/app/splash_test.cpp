#include "app/splash_then_app.h"
#include "support/async.h"
#include "toolkit/clock.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// 1500 ms run as 15 ms.
struct SplashTest : ::testing::Test {
    FakeWindowManager wm;
    void SetUp() override
    {
        Clock::setTimeScale(0.01);
        WindowManager::setInstance(&wm);
    }
    void TearDown() override
    {
        WindowManager::setInstance(nullptr);
        Clock::setTimeScale(1.0);
    }
};
} // namespace

TEST_F(SplashTest, FirstFrameBeforeTheTimerShowsFocusesAndHandsOverOnce)
{
    SplashThenApp splash;
    QSignalSpy ready(&splash, &SplashThenApp::readyChanged);
    splash.start();
    ASSERT_TRUE(waitUntil([&] { return splash.ready(); }, 1000));
    EXPECT_EQ(wm.calls, (QStringList{"show", "focus"}));
    spinFor(60); // past 1500 ms
    EXPECT_EQ(wm.calls, (QStringList{"show", "focus", "show"})) << "the timer shows again, no focus";
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(SplashTest, TimerBeforeTheFirstFrameShowsWithoutFocusThenTheLateFrameOnlyShowsAndFocuses)
{
    SplashThenApp splash;
    QSignalSpy ready(&splash, &SplashThenApp::readyChanged);
    splash.start(/*firstFrame=*/false);
    ASSERT_TRUE(waitUntil([&] { return splash.ready(); }, 1000));
    EXPECT_EQ(wm.calls, QStringList{"show"});
    runTask(splash.onFirstFrame());
    EXPECT_EQ(wm.calls, (QStringList{"show", "show", "focus"}));
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(SplashTest, FailuresToShowOrFocusStillHandOver)
{
    wm.failOn("show");
    SplashThenApp splash;
    splash.start();
    spinFor(5);
    EXPECT_FALSE(splash.ready()) << "a failed first-frame attempt ends silently";
    ASSERT_TRUE(waitUntil([&] { return splash.ready(); }, 1000)) << "the timer hands over anyway";
    EXPECT_EQ(wm.calls, (QStringList{"show", "show"}));
}

TEST_F(SplashTest, AGoneSplashDoesNothingAtItsTimer)
{
    {
        SplashThenApp splash;
        splash.start(false);
    }
    spinFor(60);
    EXPECT_TRUE(wm.calls.isEmpty());
}
