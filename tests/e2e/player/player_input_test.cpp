// The player page under a real window manager (openbox) with real input (xdotool): the controls
// fade after 4 s of playing and come back on pointer motion, a click on the video pauses and
// plays, F enters full screen, and after leaving the page the page beneath takes clicks again.
#include "navigation/video_player_route.h"
#include "platform/video_surface_layer.h"
#include "screens/video_player/video_player_screen.h"
#include "services/playback/mpv_native_player.h"
#include "support/async.h"
#include "toolkit/toolkit.h"
#include "toolkit/window_manager.h"
#include "zavik_native_view/zavik_native_view.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <gtest/gtest.h>

namespace {

int xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args);
}

QString netWmState(WId id)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_STATE")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(PlayerInput, OverlayClicksFullScreenAndLeavingWithRealInput)
{
    VideoSurfaceLayer::prepareGraphics();
    MpvNativePlayer::setOutputsForTesting(QString(), QStringLiteral("null"));
    QProcess openbox;
    openbox.start(QStringLiteral("openbox"), {});
    ASSERT_TRUE(openbox.waitForStarted(5000));
    spinFor(800);

    runTask(ZavikNativeView::ensureInitialized());
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Tesmora
        Window {
            width: 960; height: 540; visible: true; color: "black"
            property int homeClicks: 0
            ApplicationFrame { objectName: "frame"; anchors.fill: parent }
        })",
                      QUrl(QStringLiteral("qrc:/fixture/InputScene.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    QtWindowManager wm;
    wm.attach(window.get());
    WindowManager::setInstance(&wm);
    auto *frame = window->findChild<QQuickItem *>(QStringLiteral("frame"));
    auto *nav = qvariant_cast<Navigator *>(frame->property("navigator"));
    ASSERT_TRUE(nav);
    tesmoraNavigatorKey().attach(nav);
    QQmlComponent homePage(&engine);
    homePage.setData("import QtQuick\nRectangle { color: '#203040'\n MouseArea { anchors.fill: parent; "
                     "onClicked: Window.window.homeClicks++ } }",
                     QUrl(QStringLiteral("qrc:/fixture/Home.qml")));
    Route::Options homeOptions;
    homeOptions.name = QStringLiteral("home");
    homeOptions.component = &homePage;
    nav->push(new Route(homeOptions));
    window->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    spinFor(300);
    const QString wid = QString::number(window->winId());

    VideoPlayerArgs args;
    args.title = QStringLiteral("Uzun Klip");
    args.videoUrl = QStringLiteral(TESMORA_INPUT_CLIP);
    Route *route = VideoPlayerNavigation::route([&] { return VideoPlayerScreenState::page(args); });
    nav->push(route);
    QPointer<VideoPlayerScreenState> page = qobject_cast<VideoPlayerScreenState *>(route->pageState());
    ASSERT_TRUE(waitUntil([&] { return page && page->isPlaying() && page->positionSeconds() >= 1; }, 20000));
    auto *overlay = qobject_cast<QQuickItem *>(route->item()->findChild<QObject *>(QStringLiteral("controlsOverlay")));
    ASSERT_TRUE(overlay);

    // The time texts, hours always written.
    auto *duration = route->item()->findChild<QObject *>(QStringLiteral("durationText"));
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->property("text").toString(), QStringLiteral("00:00:20"));
    EXPECT_TRUE(route->item()
                    ->findChild<QObject *>(QStringLiteral("positionText"))
                    ->property("text")
                    .toString()
                    .startsWith(QLatin1String("00:00:")));

    // The overlay over the playing clip.
    window->grabWindow().save(QDir::temp().filePath(QStringLiteral("tesmora-player-overlay.png")));

    // 4 s after the start without activity the controls fade; pointer motion brings them back.
    ASSERT_TRUE(waitUntil([&] { return !page->controlsVisible(); }, 7000));
    ASSERT_TRUE(waitUntil([&] { return overlay->opacity() == 0.0; }, 1000));
    xdotool({"mousemove", "--window", wid, "300", "300"});
    xdotool({"mousemove", "--window", wid, "320", "310"});
    EXPECT_TRUE(waitUntil([&] { return page->controlsVisible(); }, 3000));

    // A click on the video pauses, another plays.
    xdotool({"mousemove", "--window", wid, "480", "270", "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return !page->isPlaying(); }, 3000));
    xdotool({"click", "1"});
    EXPECT_TRUE(waitUntil([&] { return page->isPlaying(); }, 3000));

    // F enters full screen, as the window manager reports it; Escape leaves it.
    xdotool({"key", "--window", wid, "f"});
    EXPECT_TRUE(waitUntil([&] { return page->isFullScreen(); }, 5000));
    EXPECT_TRUE(waitUntil(
        [&] { return netWmState(window->winId()).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")); }, 5000));
    xdotool({"key", "--window", wid, "Escape"});
    EXPECT_TRUE(waitUntil([&] { return !page->isFullScreen() && !page->isTogglingFullScreen(); }, 5000));
    EXPECT_TRUE(waitUntil(
        [&] { return !netWmState(window->winId()).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")); }, 5000));
    spinFor(600);

    // Each dialog over the page, with real keys and clicks: Escape in full screen leaves full
    // screen as on the bare page and closes the dialog; after it the keys are the page's again,
    // and a dialog closed by its row gives the first click to the control under the pointer.
    auto centre = [&](QQuickItem *item) {
        const QPointF c = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        return QStringList {QString::number(int(c.x())), QString::number(int(c.y()))};
    };
    // A shown item of that name in the window's visual tree.
    std::function<QQuickItem *(QQuickItem *, const QString &)> findIn
        = [&](QQuickItem *from, const QString &name) -> QQuickItem * {
        if (!from || !from->isVisible())
            return nullptr;
        if (from->objectName() == name)
            return from;
        for (QQuickItem *c : from->childItems())
            if (QQuickItem *f = findIn(c, name))
                return f;
        return nullptr;
    };
    auto find = [&](const char *name) { return findIn(window->contentItem(), QString::fromLatin1(name)); };
    auto clickAt = [&](QQuickItem *item) {
        xdotool(QStringList {"mousemove", "--window", wid} + centre(item) << "click"
                                                                          << "1");
    };
    // The local clip has no titled audio track and no subtitles: the speed dialog is the one it
    // opens (the walk through the real program opens the cast sheet too).
    for (const char *button : {"speedButton"}) {
        SCOPED_TRACE(button);
        page->seekTo(1); // the 20 s clip must not end during the walk
        xdotool({"key", "--window", wid, "f"});
        ASSERT_TRUE(waitUntil([&] { return page->isFullScreen() && !page->isTogglingFullScreen(); }, 5000));
        xdotool({"mousemove", "--window", wid, "400", "300"});
        ASSERT_TRUE(
            waitUntil([&] { return page->controlsVisible() && overlay->opacity() == 1.0 && find(button); }, 3000));
        spinFor(300); // the window manager has placed the full-screen window
        clickAt(find(button));
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 3 && find("playerChoiceDialog"); }, 3000));
        xdotool({"key", "--window", wid, "Escape"});
        EXPECT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 3000)) << "Escape left the dialog open";
        EXPECT_TRUE(waitUntil([&] { return !page->isFullScreen() && !page->isTogglingFullScreen(); }, 5000))
            << "Escape did not leave the page's full screen";
        EXPECT_TRUE(waitUntil(
            [&] { return !netWmState(window->winId()).contains(QLatin1String("_NET_WM_STATE_FULLSCREEN")); }, 5000));
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint)) << "no title bar after Escape";
        spinFor(400);
        const bool playing = page->isPlaying();
        xdotool({"key", "--window", wid, "space"});
        EXPECT_TRUE(waitUntil([&] { return page->isPlaying() != playing; }, 3000)) << "Space is dead after the dialog";
        if (!page->isPlaying()) {
            xdotool({"key", "--window", wid, "space"});
            ASSERT_TRUE(waitUntil([&] { return page->isPlaying(); }, 3000));
        }

        // Closed by its row after longer than the controls' 4 s: the first click still lands.
        ASSERT_TRUE(waitUntil([&] { return page->controlsVisible() && find(button); }, 3000));
        clickAt(find(button));
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 3 && find("dialogRow0"); }, 3000));
        spinFor(4500); // past the controls' own 4 s hiding
        clickAt(find("dialogRow0"));
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 2; }, 3000));
        spinFor(200);
        QQuickItem *playPause = find("playPauseButton");
        ASSERT_TRUE(playPause) << "the controls hid while the dialog was open";
        const bool before = page->isPlaying();
        clickAt(playPause);
        EXPECT_TRUE(waitUntil([&] { return page->isPlaying() != before; }, 3000)) << "the first click was lost";
        if (!page->isPlaying()) {
            xdotool({"key", "--window", wid, "space"});
            ASSERT_TRUE(waitUntil([&] { return page->isPlaying(); }, 3000));
        }
        if (page->playbackSpeed() != 1.0)
            page->choosePlaybackSpeed(1.0);
    }

    // The back button leaves the page; the page beneath takes the next click, and the window is
    // active and takes input.
    xdotool({"mousemove", "--window", wid, "100", "100"});
    auto *back = qobject_cast<QQuickItem *>(route->item()->findChild<QObject *>(QStringLiteral("backButton")));
    ASSERT_TRUE(back);
    ASSERT_TRUE(waitUntil([&] { return page->controlsVisible() && overlay->opacity() == 1.0; }, 3000));
    const QPointF c = back->mapToScene(QPointF(back->width() / 2, back->height() / 2));
    xdotool({"mousemove", "--window", wid, QString::number(int(c.x())), QString::number(int(c.y())), "click", "1"});
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }, 15000));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowTransparentForInput));
    const int before = window->property("homeClicks").toInt();
    spinFor(300);
    xdotool({"mousemove", "--window", wid, "480", "300", "click", "1"});
    EXPECT_TRUE(waitUntil([&] { return window->property("homeClicks").toInt() == before + 1; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return window->isActive(); }, 3000));

    WindowManager::setInstance(nullptr);
    tesmoraNavigatorKey().attach(nullptr);
    openbox.terminate();
    openbox.waitForFinished(3000);
}

} // namespace
