/*
 * Drives the splash hand-over with a fake window manager that records its calls, and with time
 * scaled down. Two paths lead to readiness: the first frame, which shows and focuses the window,
 * and a fallback timer, which only shows it. The tests run them in both orders, with a failing
 * show and with a splash destroyed early, and readiness must be announced a single time.
 */
#include "support/fake_window_manager.h"
#include "support/test_environment.h"
#include "app/splash_then_app.h"
#include "support/async.h"
#include "utils/clock.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"

#include <QSignalSpy>
#include <QTimer>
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
    EXPECT_EQ(wm.calls, (QStringList {"show", "focus"}));
    // At 1500 ms (scaled) the timer shows the window once more.
    EXPECT_TRUE(waitUntil([&] { return wm.calls.size() >= 3; }, 1000));
    // The first frame does not cancel the timer, hence the second "show".
    EXPECT_EQ(wm.calls, (QStringList {"show", "focus", "show"})) << "the timer shows again, no focus";
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(SplashTest, TimerBeforeTheFirstFrameShowsWithoutFocusThenTheLateFrameOnlyShowsAndFocuses)
{
    SplashThenApp splash;
    QSignalSpy ready(&splash, &SplashThenApp::readyChanged);
    // With false, start does not report a first frame itself. The test plays the late frame
    // through onFirstFrame below.
    splash.start(/*firstFrame=*/false);
    ASSERT_TRUE(waitUntil([&] { return splash.ready(); }, 1000));
    EXPECT_EQ(wm.calls, QStringList {"show"});
    runTask(splash.onFirstFrame());
    EXPECT_EQ(wm.calls, (QStringList {"show", "show", "focus"}));
    EXPECT_EQ(ready.count(), 1);
}

TEST_F(SplashTest, FailuresToShowOrFocusStillHandOver)
{
    wm.failOn("show");
    // Replaces the factor 0.01 from SetUp, under which the timer could fire before the check for a
    // silent failure.
    env.scaleTime(0.2); // the timer's 300 ms leave room to look before it
    SplashThenApp splash;
    splash.start();
    ASSERT_TRUE(waitUntil([&] { return wm.calls.contains("show"); }, 1000)); // the first-frame attempt
    settle();
    EXPECT_FALSE(splash.ready()) << "a failed first-frame attempt ends silently";
    ASSERT_TRUE(waitUntil([&] { return splash.ready(); }, 1000)) << "the timer hands over anyway";
    // The fake records a call even when it fails. No "focus" follows, since the failed show ends
    // the first attempt and the timer never focuses.
    EXPECT_EQ(wm.calls, (QStringList {"show", "show"}));
}

TEST_F(SplashTest, AGoneSplashDoesNothingAtItsTimer)
{
    // A timer of the same length started after it fires once the splash's would have.
    QTimer after;
    after.setSingleShot(true);
    {
        SplashThenApp splash;
        splash.start(false);
        // Started after the splash's own timer with the same length. The block then destroys the
        // splash while its timer is still pending.
        Clock::start(after, std::chrono::milliseconds(SplashThenApp::kFallbackMs));
    }
    ASSERT_TRUE(waitUntil([&] { return !after.isActive(); }, 1000));
    settle(); // nothing may happen
    EXPECT_TRUE(wm.calls.isEmpty());
}
