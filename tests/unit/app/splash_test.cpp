#include "support/fake_window_manager.h"
#include "support/test_environment.h"
#include "app/splash_then_app.h"
#include "support/async.h"
#include "utils/clock.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
// 1500 ms run as 15 ms.
struct SplashTest : ::testing::Test {
    TestEnvironment env;
    FakeWindowManager wm;
    void SetUp() override
    {
        env.scaleTime(0.01);
        env.useWindowManager(&wm);
    }
    void TearDown() override { env.restore(); }
};
} // namespace

TEST_F(SplashTest, FirstFrameBeforeTheTimerShowsFocusesAndHandsOverOnce)
{
    SplashThenApp splash;
    QSignalSpy ready(&splash, &SplashThenApp::readyChanged);
    splash.start();
    ASSERT_TRUE(waitUntil([&] { return splash.ready(); }, 1000));
    EXPECT_EQ(wm.calls, (QStringList{"show", "focus"}));
    // At 1500 ms (scaled) the timer shows the window once more.
    EXPECT_TRUE(waitUntil([&] { return wm.calls.size() >= 3; }, 1000));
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
    spinFor(60); // well past its (scaled) 1500 ms timer: nothing may happen
    EXPECT_TRUE(wm.calls.isEmpty());
}
