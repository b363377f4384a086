// The embedding component: its start-up, the call log of a view's life against a recording native
// side, the rectangle rule, the guarded statics, and the real native library placing a surface.
#include "platform/video_surfaces.h"
#include "support/async.h"
#include "utils/errors.h"
#include "toolkit/platform_channel.h"
#include "zavik_native_view/native_view.h"
#include "zavik_native_view/native_view_ffi.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <gtest/gtest.h>

namespace {

// Most tests here bind a table of recording functions in place of the native library, run a real
// Qt Quick window with one native view, and compare the list of calls with the expected life:
// readiness, create, resizes, dispose. The rectangle rule is checked by itself with plain numbers.
// The last test binds the real library instead and reads the outcome from the surface registry.
// The call list and the FFI binding are shared by the whole process, so the fixture resets them
// around each test.
QStringList g_calls;
// Each entry writes one line with its arguments separated by spaces. The lambdas capture nothing
// and reach the list because it is global. A ratio of 1.0 is printed as "1", which the expected
// texts rely on.
FFI::Functions recordingFunctions()
{
    FFI::Functions f;
    f.nativeViewCoreEnsureInitialized = [] { g_calls << QStringLiteral("ensureInitialized"); };
    f.nativeViewCoreCreateNativeView = [](uint32_t h, uint32_t l, uint32_t t, uint32_t r, uint32_t b, double dpr) {
        g_calls << QStringLiteral("create %1 %2 %3 %4 %5 %6").arg(h).arg(l).arg(t).arg(r).arg(b).arg(dpr);
    };
    f.nativeViewCoreDisposeNativeView = [](uint32_t h) { g_calls << QStringLiteral("dispose %1").arg(h); };
    f.nativeViewCoreSetHitTestBehavior = [](uint32_t b) { g_calls << QStringLiteral("hitTest %1").arg(b); };
    f.nativeViewCoreReleaseEmbedInputStack = [](uint32_t h) { g_calls << QStringLiteral("releaseInput %1").arg(h); };
    f.nativeViewCoreCommitInteractiveWindow = [] { g_calls << QStringLiteral("commit"); };
    f.nativeViewCoreResizeNativeView = [](uint32_t h, uint32_t l, uint32_t t, uint32_t r, uint32_t b) {
        g_calls << QStringLiteral("resize %1 %2 %3 %4 %5").arg(h).arg(l).arg(t).arg(r).arg(b);
    };
    return f;
}

int countPrefix(const QString &prefix)
{
    int n = 0;
    for (const QString &c : g_calls)
        n += c.startsWith(prefix);
    return n;
}

// A window holding a layer for surfaces and one native view.
struct Scene {
    // Declared first so that it is destroyed last, after the window whose objects it serves.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    // Turns null by itself when the view is deleted, by a test or along with its window.
    QPointer<NativeView> view;

    explicit Scene(qreal x = 10, qreal y = 20)
    {
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            import Tesmora
            Window {
                width: 400; height: 300; visible: true
                VideoSurfaceLayer { anchors.fill: parent }
                Item { x: %1; y: %2; width: 200; height: 150
                    NativeView { objectName: "view"; width: 100; height: 50 } }
            })")
                              .arg(x)
                              .arg(y)
                              .toUtf8(),
                          QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        EXPECT_TRUE(window) << component.errorString().toStdString();
        view = window->findChild<NativeView *>(QStringLiteral("view"));
    }
};

class NativeViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        FFI::resetForTesting();
        FFI::setBinderForTesting(recordingFunctions);
        PlatformChannel::setHandler(QStringLiteral("zavik_native_view"), {});
    }
    void TearDown() override
    {
        // Unbinds first, then removes the binder, library path and channel handler a test may have
        // set, so that the next test does not start with them.
        FFI::resetForTesting();
        FFI::setBinderForTesting({});
        FFI::setLibraryPathForTesting(QString());
        PlatformChannel::setHandler(QStringLiteral("zavik_native_view"), {});
    }
};

TEST_F(NativeViewTest, StartUpCallsTheChannelThenBindsThenReadies)
{
    // Two records of the same call: this one shows the method name, which is empty, and g_calls
    // shows its place before the native readiness call.
    QStringList channelCalls;
    PlatformChannel::setHandler(QStringLiteral("zavik_native_view"),
                                [&](QString method, QVariant) -> QCoro::Task<QVariant> {
                                    channelCalls << QStringLiteral("channel '%1'").arg(method);
                                    g_calls << QStringLiteral("channel");
                                    co_return QVariant();
                                });
    runTask(ZavikNativeView::ensureInitialized());
    EXPECT_EQ(channelCalls, QStringList {QStringLiteral("channel ''")});
    EXPECT_EQ(g_calls, (QStringList {QStringLiteral("channel"), QStringLiteral("ensureInitialized")}));
    EXPECT_TRUE(FFI::isBound());
    EXPECT_THROW(FFI::ensureInitialized(), StateError); // binding twice
}

TEST_F(NativeViewTest, StartUpFailsWhenTheChannelOrTheLibraryFails)
{
    PlatformChannel::setHandler(QStringLiteral("zavik_native_view"), [](QString, QVariant) -> QCoro::Task<QVariant> {
        throw PlatformChannelError(QStringLiteral("error"), QStringLiteral("no native side"));
        // Never reached, but it makes the lambda a coroutine. The exception then travels through
        // the returned task instead of leaving the handler call directly.
        co_return QVariant();
    });
    EXPECT_THROW(runTask(ZavikNativeView::ensureInitialized()), PlatformChannelError);
    EXPECT_FALSE(FFI::isBound());

    PlatformChannel::setHandler(QStringLiteral("zavik_native_view"), {});
    // Without a binder the start-up has to load the library from the path, which does not exist.
    FFI::setBinderForTesting({});
    FFI::setLibraryPathForTesting(QStringLiteral("/nonexistent/libzavik_native_view_plugin.so"));
    EXPECT_THROW(runTask(ZavikNativeView::ensureInitialized()), PlainException);
    EXPECT_FALSE(FFI::isBound());
}

TEST_F(NativeViewTest, AViewsLifeInCalls)
{
    runTask(ZavikNativeView::ensureInitialized());
    Scene scene;
    NativeViewController controller(7);
    scene.view->setController(&controller);

    // First frame: readiness again, then create at the view's rectangle; then a resize per frame.
    ASSERT_TRUE(waitUntil([] { return countPrefix(QStringLiteral("resize")) >= 3; }, 5000));
    // The native side gets edges, not a size: 10 + 100 = 110 and 20 + 50 = 70, followed by a pixel
    // ratio of 1. A screen with another ratio would give other numbers.
    const int created = int(g_calls.indexOf(QStringLiteral("create 7 10 20 110 70 1")));
    ASSERT_GE(created, 0) << g_calls.join(QLatin1Char('\n')).toStdString();
    // (A resize of the first build may come before it: the loop starts with the first build.)
    EXPECT_EQ(g_calls.first(), QStringLiteral("ensureInitialized"));
    // Readiness directly before create shows that no resize slipped in between the two.
    EXPECT_EQ(g_calls.lastIndexOf(QStringLiteral("ensureInitialized")), created - 1);
    // One call comes from the start-up above and one from the view's first frame.
    EXPECT_EQ(countPrefix(QStringLiteral("ensureInitialized")), 2);
    EXPECT_EQ(countPrefix(QStringLiteral("create")), 1);
    EXPECT_TRUE(g_calls.contains(QStringLiteral("resize 7 10 20 110 70")));

    // The loop follows the view when it moves.
    scene.view->setX(5.5);
    // The left edge is 10 + 5.5 = 15.5 and the right edge 115.5; both are cut, giving 15 and 115.
    ASSERT_TRUE(waitUntil([] { return g_calls.contains(QStringLiteral("resize 7 15 20 115 70")); }, 3000));

    // Dispose: hit testing reset, loop ended, embedding ended; no resize after it.
    runTask(controller.dispose());
    EXPECT_TRUE(controller.isDisposed());
    const int disposedAt = int(g_calls.lastIndexOf(QStringLiteral("dispose 7")));
    // Above 0 rather than at least 0, because the next check reads the entry before it.
    ASSERT_GT(disposedAt, 0);
    EXPECT_EQ(g_calls[disposedAt - 1], QStringLiteral("hitTest 0"));
    const int before = int(g_calls.size());
    // Gives a resize loop that was still running the time to add calls, which the size comparison
    // would then reveal.
    spinFor(150);
    EXPECT_EQ(g_calls.size(), before) << g_calls.mid(before).join(QLatin1Char(' ')).toStdString();
}

TEST_F(NativeViewTest, AViewRemovedBeforeItsFirstFrameMakesOnlyTheReadinessCall)
{
    runTask(ZavikNativeView::ensureInitialized());
    // Drops the start-up's own readiness call, so that the one expected below can only come from
    // the view.
    g_calls.clear();
    Scene scene;
    NativeViewController controller(7);
    scene.view->setController(&controller);
    // Deleting the view also takes it out of its parent, so the window does not delete it again
    // when the scene ends.
    delete scene.view;
    ASSERT_TRUE(waitUntil([] { return g_calls.contains(QStringLiteral("ensureInitialized")); }, 3000));
    spinFor(100);
    EXPECT_EQ(g_calls, QStringList {QStringLiteral("ensureInitialized")});
    // With its view gone the controller has no rectangle to send, and it raises an error instead
    // of making a native call.
    EXPECT_THROW(controller.createNativeView(), StateError);
    EXPECT_THROW(controller.refresh(), StateError);
}

TEST(NativeViewRectTest, PhysicalRectangleIsScaledAndCutTowardZero)
{
    struct Case {
        QRectF logical;
        double ratio;
        // Left, top, right and bottom in physical pixels.
        std::array<qint64, 4> expected;
    };
    // In the first case 10.6 * 1.5 = 15.9 gives 15 and 110.6 * 1.5 = 165.9 gives 165, where
    // rounding would give 16 and 166. The last case separates cutting from rounding down: -0.5
    // becomes 0 and -1.5 becomes -1, not -1 and -2.
    const std::vector<Case> cases = {
        {QRectF(10.6, 20.2, 100, 50), 1.5, {15, 30, 165, 105}},
        {QRectF(0, 0, 1280, 720), 1.0, {0, 0, 1280, 720}},
        {QRectF(0.9, 0.9, 10.05, 10.05), 2.0, {1, 1, 21, 21}},
        {QRectF(-0.5, -1.5, 2, 2), 1.0, {0, -1, 1, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NativeViewController::physicalRect(c.logical, c.ratio), c.expected);
}

TEST_F(NativeViewTest, UnboundStaticsDoNothingAndDisposeRaisesAfterCancelling)
{
    FFI::setBinderForTesting({});
    EXPECT_NO_THROW(NativeViewController::resetMainWindowHitTesting());
    EXPECT_NO_THROW(NativeViewController::releaseEmbedInputStack(7));
    EXPECT_NO_THROW(NativeViewController::commitInteractiveWindow());
    NativeViewController controller(7);
    // The error comes from the missing binding, yet the controller must count as disposed
    // afterwards, as the next line checks.
    EXPECT_THROW(runTask(controller.dispose()), StateError);
    EXPECT_TRUE(controller.isDisposed());

    // Bound, the statics reach the native side.
    FFI::setBinderForTesting(recordingFunctions);
    // Setting the binder alone binds nothing. This call does the binding without the native
    // readiness call, so the list below holds exactly the three static calls.
    FFI::ensureInitialized();
    NativeViewController::resetMainWindowHitTesting();
    NativeViewController::releaseEmbedInputStack(7);
    NativeViewController::commitInteractiveWindow();
    EXPECT_EQ(g_calls,
              (QStringList {QStringLiteral("hitTest 0"), QStringLiteral("releaseInput 7"), QStringLiteral("commit")}));
}

TEST_F(NativeViewTest, TheNativeLibraryPlacesShowsAndReleasesTheSurface)
{
    FFI::setBinderForTesting({}); // the real library beside this binary
    runTask(ZavikNativeView::ensureInitialized());
    auto &surfaces = VideoSurfaceRegistry::instance();
    const qint64 handle = surfaces.createWindow();
    Scene scene;
    NativeViewController controller(handle);
    scene.view->setController(&controller);
    ASSERT_TRUE(waitUntil([&] { return surfaces.surface(handle)->placed; }, 5000));
    // The registry keeps a position and a size, so the last two numbers are 100 and 50 and not the
    // right and bottom edges.
    EXPECT_EQ(surfaces.surface(handle)->placement, QRect(10, 20, 100, 50));
    EXPECT_TRUE(surfaces.surface(handle)->visible); // shown at creation

    scene.view->setY(12);
    // The item's 20 plus the view's new 12 gives 32.
    ASSERT_TRUE(waitUntil([&] { return surfaces.surface(handle)->placement == QRect(10, 32, 100, 50); }, 3000));

    // Input stays with the main window after the leaving calls.
    scene.window->setFlag(Qt::WindowTransparentForInput, true);
    NativeViewController::resetMainWindowHitTesting();
    NativeViewController::releaseEmbedInputStack(handle);
    NativeViewController::commitInteractiveWindow();
    EXPECT_FALSE(scene.window->flags().testFlag(Qt::WindowTransparentForInput));

    // Dispose ends the placement; the surface survives for the next page.
    runTask(controller.dispose());
    EXPECT_FALSE(surfaces.surface(handle)->placed);
    EXPECT_TRUE(surfaces.isWindow(handle));
    // The registry outlives this test and disposing the controller kept the surface, so it has to
    // be removed by hand.
    surfaces.destroyForTesting(handle);
}

} // namespace
