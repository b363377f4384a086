// A native view playing a generated green clip, with a half-transparent blue rectangle over it.
// The picture must show the video blended under the rectangle, and a click on the rectangle must
// reach it. Built for both render paths (software render API headless, OpenGL on a display), each
// at device-pixel ratios 1, 1.5 and 2 (QT_SCALE_FACTOR): points are given in logical pixels and
// read from the grab at their physical place.
#include "platform/video_surface_layer.h"
#include "platform/video_surfaces.h"
#include "services/playback/player_holders.h"
#include "support/async.h"
#include "zavik_native_view/native_view.h"
#include "zavik_native_view/native_view_ffi.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kGreen = QStringLiteral(TESMORA_TEST_MEDIA_DIR "/green.mkv");

class VideoSceneTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QSG_RENDER_LOOP", "basic");
#ifdef TESMORA_SCENE_OPENGL
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
#else
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
        MpvNativePlayer::setOutputsForTesting(QString(), QStringLiteral("null"));
        runTask(ZavikNativeView::ensureInitialized());
    }

    // The QML window of a test (it imports QtQuick and Tesmora), its NativeView "view" steered
    // into the shared player's host window as the player page does it; false, with the reason
    // reported, when it cannot be made.
    bool makeScene(const char *body)
    {
        QQmlComponent component(&engine);
        component.setData(QByteArray("import QtQuick\nimport Tesmora\n") + body, QUrl());
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return false;
        }
        auto &holder = MainPlayerHolder::instance();
        if (!holder.player()->isInitialized()) {
            ADD_FAILURE() << "the player is not initialised";
            return false;
        }
        controller = std::make_unique<NativeViewController>(holder.bridge.ensureHostWindow());
        window->findChild<NativeView *>(QStringLiteral("view"))->setController(controller.get());
        return true;
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<NativeViewController> controller;
};

bool near(QColor c, int r, int g, int b, int tolerance = 40)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance
           && std::abs(c.blue() - b) <= tolerance;
}

// The window's ratio, checked against the one the test was started with.
qreal ratioOf(QQuickWindow *window)
{
    const qreal dpr = window->effectiveDevicePixelRatio();
    const qreal expected
        = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
    EXPECT_DOUBLE_EQ(dpr, expected);
    return dpr;
}

// The grab's pixel at a logical point.
QColor at(const QImage &grab, qreal dpr, QPointF logical)
{
    return grab.pixelColor(int(logical.x() * dpr), int(logical.y() * dpr));
}

TEST_F(VideoSceneTest, VideoShowsBlendedUnderTheOverlayAndClicksReachIt)
{
    ASSERT_TRUE(makeScene(R"(
        Window {
            width: 640; height: 360; visible: true; color: "black"
            property int clicks: 0
            VideoSurfaceLayer { anchors.fill: parent }
            Item {
                anchors.fill: parent
                NativeView { objectName: "view"; anchors.fill: parent }
                Rectangle {
                    x: 200; y: 100; width: 200; height: 100; color: "#800000ff"
                    MouseArea { anchors.fill: parent; onClicked: clicks++ }
                }
            }
        })"));
#ifdef TESMORA_SCENE_OPENGL
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
#else
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
#endif

    // As the player page does it: player, host window, native view (makeScene), open, show.
    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    bool playing = false;
    // The player outlives the test: the connection ends with `scope`, before `playing` is gone.
    QObject scope;
    QObject::connect(player, &MpvNativePlayer::playingStream, &scope, [&](bool p) { playing = p; });
    runTask(player->open(kGreen));
    ASSERT_TRUE(player->frameSource()->hasRenderContext()) << "the file was loaded before the render context existed";
    holder.bridge.showWindow();
    ASSERT_TRUE(waitUntil([&] { return playing; }, 5000));

    auto *layer = window->findChild<VideoSurfaceLayer *>();
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto items = layer->findChildren<VideoSurfaceItem *>();
            return !items.isEmpty() && items.first()->framesRendered() >= 3;
        },
        20000));

    const qreal dpr = ratioOf(window.get());
    QImage picture;
    ASSERT_TRUE(waitUntil(
        [&] {
            picture = window->grabWindow();
            return near(at(picture, dpr, {50, 50}), 0, 255, 0);
        },
        20000))
        << "no video pixels: " << at(picture, dpr, {50, 50}).name().toStdString();
    ASSERT_EQ(picture.size(), QSize(qRound(640 * dpr), qRound(360 * dpr)));
    // Half blue over green: both channels about half.
    const QColor blended = at(picture, dpr, {300, 150});
    EXPECT_TRUE(near(blended, 0, 128, 128)) << blended.name().toStdString();
    // The picture reaches the window's four corners (a picture at a quarter of its size would
    // leave the bottom right black).
    for (QPointF corner : {QPointF(0.5, 0.5), QPointF(639.5, 0.5), QPointF(0.5, 359.5), QPointF(639.5, 359.5)})
        EXPECT_TRUE(near(at(picture, dpr, corner), 0, 255, 0))
            << corner.x() << "," << corner.y() << " " << at(picture, dpr, corner).name().toStdString();

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_TRUE(waitUntil([&] { return window->property("clicks").toInt() == 1; }, 2000));

    // Hidden, the surface draws nothing: the window's black shows again.
    holder.bridge.hideWindow();
    ASSERT_TRUE(waitUntil([&] { return near(at(window->grabWindow(), dpr, {50, 50}), 0, 0, 0, 10); }, 3000));

    runTask(controller->dispose());
    player->stop();
    window->close();
}

// A surface that covers part of the window: the picture stays inside its rectangle and the
// window's own colour shows around it (the OpenGL path draws the whole framebuffer first).
TEST_F(VideoSceneTest, ASurfaceInPartOfTheWindowShowsOnlyThere)
{
    ASSERT_TRUE(makeScene(R"(
        Window {
            width: 640; height: 360; visible: true; color: "#800000"
            VideoSurfaceLayer { anchors.fill: parent }
            NativeView { objectName: "view"; x: 300; y: 160; width: 320; height: 180 }
        })"));

    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    runTask(player->open(kGreen));
    holder.bridge.showWindow();

    const qreal dpr = ratioOf(window.get());
    QImage picture;
    ASSERT_TRUE(waitUntil(
        [&] {
            picture = window->grabWindow();
            return near(at(picture, dpr, {460, 250}), 0, 255, 0);
        },
        20000))
        << "no video pixels: " << at(picture, dpr, {460, 250}).name().toStdString();
    // In physical pixels the rectangle is [300, 620) x [160, 340) times the ratio: the picture
    // fills it to its last pixel on every side and stops there (no offset, no smaller picture).
    const QRect r(QPoint(int(300 * dpr), int(160 * dpr)), QPoint(int(620 * dpr) - 1, int(340 * dpr) - 1));
    const int mid = r.center().x(), middle = r.center().y();
    for (QPoint inside : {QPoint(r.left(), middle), QPoint(r.right(), middle), QPoint(mid, r.top()),
                          QPoint(mid, r.bottom()), r.topLeft(), r.bottomRight()})
        EXPECT_TRUE(near(picture.pixelColor(inside), 0, 255, 0))
            << "inside " << inside.x() << "," << inside.y() << " " << picture.pixelColor(inside).name().toStdString();
    for (QPoint outside : {QPoint(r.left() - 1, middle), QPoint(r.right() + 1, middle), QPoint(mid, r.top() - 1),
                           QPoint(mid, r.bottom() + 1), QPoint(20, 20)})
        EXPECT_TRUE(near(picture.pixelColor(outside), 128, 0, 0, 10))
            << "outside " << outside.x() << "," << outside.y() << " "
            << picture.pixelColor(outside).name().toStdString();

    runTask(controller->dispose());
    player->stop();
    window->close();
}

// Once the last page has left, the player drops its file and, on the software path, its renderer
// with the renderer's frame buffers; the next page's file still waits for a renderer and shows
// its picture.
TEST_F(VideoSceneTest, TheNextFileAfterTheLastPageLeftShowsItsPicture)
{
    ASSERT_TRUE(makeScene(R"(
        Window {
            width: 320; height: 180; visible: true; color: "black"
            VideoSurfaceLayer { anchors.fill: parent }
            NativeView { objectName: "view"; anchors.fill: parent }
        })"));
    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    const qreal dpr = ratioOf(window.get());
    auto green = [&] { return near(at(window->grabWindow(), dpr, {160, 90}), 0, 255, 0); };

    PlayerLease first = holder.acquire();
    ASSERT_EQ(runTask(first.open(kGreen, std::nullopt)), MpvNativePlayer::OpenResult::Sent);
    first.showWindow();
    ASSERT_TRUE(waitUntil(green, 20000)) << "no picture of the first file";
    first.hideWindow();
    first.release();
    ASSERT_TRUE(waitUntil([&] { return !player->snapshot().fileLoaded; }, 5000));
#ifndef TESMORA_SCENE_OPENGL
    EXPECT_TRUE(waitUntil([&] { return !player->frameSource()->hasRenderContext(); }, 5000))
        << "the idle player kept its software renderer";
#endif

    PlayerLease second = holder.acquire();
    ASSERT_EQ(runTask(second.open(kGreen, std::nullopt)), MpvNativePlayer::OpenResult::Sent);
    EXPECT_TRUE(player->frameSource()->hasRenderContext()) << "the file was loaded before the render context existed";
    second.showWindow();
    EXPECT_TRUE(waitUntil(green, 20000)) << "no picture of the next file";

    runTask(controller->dispose());
    second.release();
    window->close();
}

} // namespace
