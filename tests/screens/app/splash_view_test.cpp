#include "support/fake_window_manager.h"
#include "support/test_environment.h"
#include "support/async.h"
#include "support/qml_scene.h"
#include "toolkit/window_manager.h"

#include <gtest/gtest.h>

TEST(SplashView, ShowsTheWindowThenHandsOverToWhatFollowsIt)
{
    FakeWindowManager wm;
    TestEnvironment env;
    env.useWindowManager(&wm);
    QmlScene s(QUrl("qrc:/Tesmora/app/Splash.qml"));
    ASSERT_TRUE(s.item);
    EXPECT_TRUE(waitUntil([&] { return s.find("updateGate") != nullptr; }, 1000));
    EXPECT_EQ(wm.calls.mid(0, 2), (QStringList{"show", "focus"}));
}
