/*
 * Checks the window preparation sequence twice, on a fake that records its calls and on a real Qt
 * window, and then the named channels that carry method calls to handlers. The fake shows order
 * and failure, the real window shows the effect on size, flags and signals. Channel handlers are
 * registered process-wide by name, and the last test joins both halves: a channel call ends up at
 * the window manager in use.
 */
#include "support/fake_window_manager.h"
#include "support/test_environment.h"
#include "support/async.h"
#include "utils/errors.h"
#include "toolkit/platform_channel.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {
WindowOptions startOptions()
{
    WindowOptions o;
    o.size = QSize(1280, 720);
    o.center = true;
    o.backgroundColor = QColor(0xFF0F0F23);
    o.skipTaskbar = false;
    o.titleBarStyle = TitleBarStyle::Normal;
    return o;
}
} // namespace

TEST(WindowManager, ReadyToShowRestoresTheWindowThenAppliesOptionsInOrderThenTheCallback)
{
    FakeWindowManager wm;
    // Both states are set so that both restoring calls appear in the log. The window is not
    // minimized, so that question is asked but no call follows it.
    wm.fullScreen = true;
    wm.maximizedState = true;
    // The callback may capture locals by reference because runTask returns only when the whole
    // preparation has finished.
    runTask(wm.waitUntilReadyToShow(startOptions(), [&]() -> QCoro::Task<void> {
        co_await wm.setTitle("Tesmora");
        co_await wm.setMinimumSize(QSize(800, 600));
    }));
    EXPECT_EQ(wm.calls, (QStringList {"ensureInitialized", "setTitleBarStyle(normal,buttons)", "isFullScreen",
                                      "setFullScreen(false)", "isMaximized", "unmaximize", "isMinimized",
                                      "setSize(1280x720)", "center", "setBackgroundColor(#ff0f0f23)",
                                      "setSkipTaskbar(false)", "setTitle(Tesmora)", "setMinimumSize(800x600)"}));
    EXPECT_FALSE(wm.visible) << "getting ready never shows the window";
}

TEST(WindowManager, AFailingCallStopsThePreparationWithItsError)
{
    FakeWindowManager wm;
    wm.failOn("center");
    try {
        runTask(wm.waitUntilReadyToShow(startOptions()));
        FAIL() << "expected the failure";
    } catch (const PlainException &e) {
        EXPECT_EQ(errorText(e), "Exception: center failed");
    }
    // The error ends the sequence where it occurs: the background colour, next in order, is never
    // set.
    EXPECT_EQ(wm.calls.last(), "center");
    EXPECT_FALSE(wm.calls.contains("setBackgroundColor(#ff0f0f23)"));
}

TEST(WindowManager, QtWindowManagerDrivesARealWindowAndReportsItsEvents)
{
    QtWindowManager wm;
    EXPECT_THROW(runTask(wm.show()), StateError) << "no window attached";

    QQuickWindow window;
    wm.attach(&window);
    // The spies are connected before the preparation, since the resize they must see happens
    // during it.
    QSignalSpy resized(&wm, &WindowManager::resized);
    QSignalSpy entered(&wm, &WindowManager::enteredFullScreen);
    QSignalSpy left(&wm, &WindowManager::leftFullScreen);

    runTask(wm.waitUntilReadyToShow(startOptions(), [&]() -> QCoro::Task<void> {
        co_await wm.setTitle("Tesmora");
        co_await wm.setMinimumSize(QSize(800, 600));
    }));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.title(), "Tesmora");
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_EQ(window.minimumSize(), QSize(800, 600));
    EXPECT_EQ(window.color(), QColor(0xFF0F0F23));
    EXPECT_FALSE(window.flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_GE(resized.count(), 1);

    runTask(wm.setFullScreen(true));
    EXPECT_TRUE(runTask(wm.isFullScreen()));
    runTask(wm.setFullScreen(false));
    EXPECT_FALSE(runTask(wm.isFullScreen()));
    // Exactly one signal each for one round trip, so the preparation, which found the window not
    // in full screen, sent neither.
    EXPECT_EQ(entered.count(), 1);
    EXPECT_EQ(left.count(), 1);

    runTask(wm.setIgnoreMouseEvents(true));
    EXPECT_TRUE(window.flags().testFlag(Qt::WindowTransparentForInput));
    runTask(wm.setIgnoreMouseEvents(false));
    EXPECT_FALSE(window.flags().testFlag(Qt::WindowTransparentForInput));

    runTask(wm.show());
    EXPECT_TRUE(window.isVisible());
}

TEST(PlatformChannel, CallsReachTheRegisteredHandlerAndUnknownChannelsFail)
{
    QString seen;
    // Method and arguments are taken by value, so they live as long as the coroutine does.
    PlatformChannel::setHandler("probe", [&](QString method, QVariant args) -> QCoro::Task<QVariant> {
        seen = method + ":" + args.toString();
        if (method == "bad")
            throw PlatformChannelError("E1", "broken");
        co_return QVariant(7);
    });
    EXPECT_EQ(runTask(PlatformChannel("probe").invokeMethod("ping", "x")).toInt(), 7);
    EXPECT_EQ(seen, "ping:x");
    try {
        runTask(PlatformChannel("probe").invokeMethod("bad"));
        FAIL();
    } catch (const PlatformChannelError &e) {
        EXPECT_EQ(e.code(), "E1");
    }
    // An empty handler unregisters the channel. This also drops the reference to the local string
    // before the test ends.
    PlatformChannel::setHandler("probe", {});
    EXPECT_THROW(runTask(PlatformChannel("probe").invokeMethod("ping")), MissingHandlerError);
}

TEST(PlatformChannel, WindowControlsDragMovesTheWindow)
{
    // The test sets no handler itself, so "window_controls" must have one once the toolkit is
    // initialized.
    Toolkit::ensureInitialized();
    FakeWindowManager wm;
    // Declared after the fake, so it is destroyed while the fake it was given still exists.
    TestEnvironment env;
    env.useWindowManager(&wm);
    runTask(PlatformChannel("window_controls").invokeMethod("drag"));
    EXPECT_EQ(wm.calls, QStringList {"startDragging"});
    // An unknown method on a known channel fails with the same error as an unknown channel.
    EXPECT_THROW(runTask(PlatformChannel("window_controls").invokeMethod("fly")), MissingHandlerError);
}
