// A native view playing a generated green clip, with a half-transparent blue rectangle over it.
// The picture must show the video blended under the rectangle, and a click on the rectangle must
// reach it. Built twice: software render API headless, OpenGL on a display.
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
};

bool near(QColor c, int r, int g, int b, int tolerance = 40)
{
    return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance && std::abs(c.blue() - b) <= tolerance;
}

TEST_F(VideoSceneTest, VideoShowsBlendedUnderTheOverlayAndClicksReachIt)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tesmora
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
        })", QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
#ifdef TESMORA_SCENE_OPENGL
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
#else
    ASSERT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
#endif

    // As the player page does it: player, host window, native view, open, show.
    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    ASSERT_TRUE(player->isInitialized());
    const qint64 hwnd = holder.bridge.ensureHostWindow();
    NativeViewController controller(hwnd);
    window->findChild<NativeView *>(QStringLiteral("view"))->setController(&controller);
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
    ASSERT_TRUE(waitUntil([&] {
        const auto items = layer->findChildren<VideoSurfaceItem *>();
        return !items.isEmpty() && items.first()->framesRendered() >= 3;
    }, 20000));

    QImage picture;
    ASSERT_TRUE(waitUntil([&] {
        picture = window->grabWindow();
        return near(picture.pixelColor(50, 50), 0, 255, 0);
    }, 20000)) << "no video pixels: " << picture.pixelColor(50, 50).name().toStdString();
    // Half blue over green: both channels about half.
    const QColor blended = picture.pixelColor(300, 150);
    EXPECT_TRUE(near(blended, 0, 128, 128)) << blended.name().toStdString();

    QTest::mouseClick(window.get(), Qt::LeftButton, {}, QPoint(300, 150));
    EXPECT_TRUE(waitUntil([&] { return window->property("clicks").toInt() == 1; }, 2000));

    // Hidden, the surface draws nothing: the window's black shows again.
    holder.bridge.hideWindow();
    ASSERT_TRUE(waitUntil([&] { return near(window->grabWindow().pixelColor(50, 50), 0, 0, 0, 10); }, 3000));

    runTask(controller.dispose());
    player->stop();
    window->close();
}

// A surface that covers part of the window: the picture stays inside its rectangle and the
// window's own colour shows around it (the OpenGL path draws the whole framebuffer first).
TEST_F(VideoSceneTest, ASurfaceInPartOfTheWindowShowsOnlyThere)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tesmora
        Window {
            width: 640; height: 360; visible: true; color: "#800000"
            VideoSurfaceLayer { anchors.fill: parent }
            NativeView { objectName: "view"; x: 300; y: 160; width: 320; height: 180 }
        })", QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();

    auto &holder = MainPlayerHolder::instance();
    MpvNativePlayer *player = holder.player();
    ASSERT_TRUE(player->isInitialized());
    const qint64 hwnd = holder.bridge.ensureHostWindow();
    NativeViewController controller(hwnd);
    window->findChild<NativeView *>(QStringLiteral("view"))->setController(&controller);
    runTask(player->open(kGreen));
    holder.bridge.showWindow();

    QImage picture;
    ASSERT_TRUE(waitUntil([&] {
        picture = window->grabWindow();
        return near(picture.pixelColor(460, 250), 0, 255, 0);
    }, 20000)) << "no video pixels: " << picture.pixelColor(460, 250).name().toStdString();
    for (QPoint inside : {QPoint(302, 162), QPoint(617, 337)})
        EXPECT_TRUE(near(picture.pixelColor(inside), 0, 255, 0))
            << inside.x() << "," << inside.y() << " " << picture.pixelColor(inside).name().toStdString();
    for (QPoint outside : {QPoint(20, 20), QPoint(297, 250), QPoint(460, 157), QPoint(630, 350), QPoint(460, 345)})
        EXPECT_TRUE(near(picture.pixelColor(outside), 128, 0, 0, 10))
            << outside.x() << "," << outside.y() << " " << picture.pixelColor(outside).name().toStdString();

    runTask(controller.dispose());
    player->stop();
    window->close();
}

} // namespace
