/*
 * Runs SplashView as the root view of a MainWindow with a fake window manager in place, once where
 * showing works and once where it fails. The first case follows the handover to the next view and
 * its size; the second holds the splash back so that its own first frame can be grabbed.
 */
#include "app/splash_then_app.h"
#include "support/async.h"
#include "support/fake_window_manager.h"
#include "support/test_environment.h"
#include "toolkit/main_window.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"

#include <QQmlEngine>
#include <QTest>
#include <gtest/gtest.h>

namespace {
struct SplashInMainWindow {
    // Declared before window, so it is destroyed after it.
    QQmlEngine engine;
    MainWindow window;
    SplashView *splash = nullptr;
    SplashInMainWindow()
    {
        Toolkit::prepareEngine(engine);
        window.resize(800, 600);
        splash = new SplashView(&engine);
        window.setRootView(splash);
    }
};
} // namespace

TEST(SplashView, ShowsTheWindowThenHandsOverToWhatFollowsIt)
{
    FakeWindowManager wm;
    TestEnvironment env;
    env.useWindowManager(&wm);
    SplashInMainWindow s;
    ASSERT_TRUE(waitUntil([&] { return s.splash->nextView() != nullptr; }, 3000));
    EXPECT_EQ(s.splash->nextView()->objectName(), "updateGate");
    EXPECT_EQ(s.splash->nextView()->size(), QSizeF(800, 600));
    // Only the first two recorded calls are compared, so later ones do not matter.
    EXPECT_EQ(wm.calls.mid(0, 2), (QStringList {"show", "focus"}));
    s.window.show(); // the fake window manager shows nothing
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    s.window.resize(1024, 700);
    EXPECT_TRUE(waitUntil([&] { return s.splash->nextView()->size() == QSizeF(1024, 700); }));
}

TEST(SplashView, ItsFirstFrameIsThePlainDarkBox)
{
    FakeWindowManager wm; // shows nothing: the window is shown here, the splash never hands over
    wm.failOn("show");
    TestEnvironment env;
    env.useWindowManager(&wm);
    SplashInMainWindow s;
    s.window.setColor(Qt::white);
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    const QImage frame = s.window.grabWindow();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixelColor(400, 300), QColor(0x0F, 0x0F, 0x23));
    // Five pixels from the left and bottom edges of the 800x600 window: the fill must reach the
    // corner, not just the centre.
    EXPECT_EQ(frame.pixelColor(5, 595), QColor(0x0F, 0x0F, 0x23));
}
