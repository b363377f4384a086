// A new user's first film, in the real program on the render path it runs on (the test is
// registered once per path): the real start-up and main window, the reference backend, real
// libmpv. Sign in, open a film's page, press İZLE and see the picture move in the video area;
// full screen with F and back with Escape over the real home shell; Back to the film's page and
// home, where the film now waits in the continue-watching row; then the window manager's close
// request ends the program. Registered once more under a real window manager (openbox), where the
// walk ends with a click on the frame's ×.
#include "app/startup.h"
#include "config/app_config.h"
#include "screens/video_player/chromecast_picker_sheet.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "services/playback/player_holders.h"
#include "support/backend_process.h"
#include "support/async.h"
#include "support/e2e_scenario.h"
#include "support/test_environment.h"
#include "toolkit/task.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSGRendererInterface>
#include <QTest>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <cstring>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <xcb/xcb.h>

using namespace std::chrono_literals;

namespace {

// What the X server shows of the window: what the user sees, not a render of the scene.
QImage onScreen(QQuickWindow *window)
{
    QScreen *screen = window->screen();
    QImage image = screen ? screen->grabWindow(window->winId()).toImage() : QImage();
    return image.isNull() ? window->grabWindow() : image.convertToFormat(QImage::Format_RGB32);
}

// Samples of the area (every 8th pixel both ways) that differ clearly between the two images.
int changedSamples(const QImage &a, const QImage &b, QRect area)
{
    int n = 0;
    area = area.intersected(a.rect()).intersected(b.rect());
    for (int y = area.top(); y < area.bottom(); y += 8)
        for (int x = area.left(); x < area.right(); x += 8) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
        }
    return n;
}

int colourfulSamples(const QImage &image, QRect area)
{
    int n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y < area.bottom(); y += 8)
        for (int x = area.left(); x < area.right(); x += 8) {
            const QColor c = image.pixelColor(x, y);
            n += qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue())) > 60;
        }
    return n;
}

// The close request the window manager sends for its × button (WM_DELETE_WINDOW).
bool sendCloseRequest(QQuickWindow *window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r
            = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    };
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = xcb_window_t(window->winId());
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    return true;
}

bool underWindowManager()
{
    return !qEnvironmentVariable("TESMORA_WALK_WINDOW_MANAGER").isEmpty();
}

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(10000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? QString::fromLatin1(p.readAllStandardOutput())
                                                                       : QString();
}

// A user's click on the × of the window manager's frame: the rightmost button of the title bar,
// found from the frame's extents ("_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom").
bool clickCloseButton(QQuickWindow *window)
{
    const QString out = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window->winId()),
                                                      QStringLiteral("_NET_FRAME_EXTENTS")});
    const QStringList extents = out.section(QLatin1Char('='), 1).split(QLatin1Char(','));
    if (extents.size() != 4)
        return false;
    const int right = extents[1].trimmed().toInt(), top = extents[2].trimmed().toInt();
    const QRect client = window->geometry();
    const int x = client.right() + right - top / 2, y = client.top() - top / 2;
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                              QStringLiteral("click"), QStringLiteral("1")})
           == 0;
}

struct Scenario {
    BackendProcess *backend = nullptr;
    bool closeSent = false;

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return shownItem("loginScreen") || shownItem("homeScreen"); }, 90000),
                     "neither the login page nor the home page");
        co_await WatchHistoryService::clearWatchHistory();
        QQuickWindow *window = mainWindow();
        CHECK_OR_END(window, "no main window");
        const bool wantOpenGl = qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("rhi");
        // Forced onto OpenGL here, libmpv's frames are rasterised on the processor on the UI
        // thread: every step that waits for the event loop takes several times as long.
        const int patience = wantOpenGl ? 6 : 1;
        EXPECT_EQ(window->rendererInterface()->graphicsApi(),
                  wantOpenGl ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
        if (!shownItem("homeScreen")) {
            typeIntoField("emailField", backend->options().demoEmail);
            typeIntoField("passwordField", backend->options().demoPassword);
            clickItem(shownItem("loginButton"));
        }
        CHECK_OR_END(co_await eventually([] { return shownItem("homeScreen") != nullptr; }, 30000), "no home page");
        CHECK_OR_END(!shownItem("continueWatchingSection"), "a continue-watching row before anything was watched");

        CHECK_OR_END(co_await eventually([&] { return firstCardOf("section_1") != nullptr; }, 30000), "no film cards");
        if (auto *list = shownItem("homeList"))
            list->setProperty("contentY", 450);
        CHECK_OR_END(co_await eventually([&] { return centreInWindow(firstCardOf("section_1")); }, 5000),
                     "the first film card did not come into the window");
        CHECK_OR_END(co_await nextFrame(window), "the home page was not drawn");
        clickItem(firstCardOf("section_1"));
        CHECK_OR_END(
            co_await eventually([] { return shownItem("movieDetailScreen") && shownItem("watchButton"); }, 20000),
            "the film's page never came");
        clickItem(shownItem("watchButton"));
        CHECK_OR_END(
            co_await eventually(
                [] { return topPlayer() && topPlayer()->positionSeconds() >= 1 && topPlayer()->pictureReady(); },
                30000),
            "the film did not play" << videoSurfaceState());
        QPointer<VideoPlayerScreenState> page = topPlayer();

        // The picture moves in the video area, as the X server shows it.
        QQuickItem *video = shownItem("nativeView");
        CHECK_OR_END(video, "no video area");
        const qreal dpr = window->effectiveDevicePixelRatio();
        const QRectF logical = video->mapRectToScene(QRectF(0, 0, video->width(), video->height()));
        const QRect area(qRound(logical.x() * dpr), qRound(logical.y() * dpr), qRound(logical.width() * dpr),
                         qRound(logical.height() * dpr));
        // The controls hide after 4 s of playing; the picture is compared inside the middle half.
        const QRect middle = area.adjusted(area.width() / 4, area.height() / 4, -area.width() / 4, -area.height() / 4);
        const int samples = (middle.width() / 8) * (middle.height() / 8);
        // A software rasteriser draws libmpv's OpenGL frames slowly: wait for the first picture.
        const QString tag = wantOpenGl ? QStringLiteral("opengl") : QStringLiteral("software");
        const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");
        const QString dir = shots.isEmpty() ? QStringLiteral("/tmp") : shots;
        QImage first;
        const bool pictured = co_await eventually(
            [&] {
                first = onScreen(window);
                return colourfulSamples(first, middle) >= samples / 20;
            },
            20000 * patience);
        if (!pictured) {
            first.save(dir + QStringLiteral("/walkthrough-%1-a.png").arg(tag));
            window->grabWindow().save(dir + QStringLiteral("/walkthrough-%1-scene.png").arg(tag));
        }
        CHECK_OR_END(pictured, "no picture in the video area on screen: " << colourfulSamples(first, middle) << " of "
                                                                          << samples << " samples colourful"
                                                                          << videoSurfaceState());
        const int before = page->positionSeconds();
        CHECK_OR_END(
            co_await eventually([&] { return page && page->positionSeconds() >= before + 1; }, 10000 * patience),
            "the position stopped" << videoSurfaceState());
        const QImage second = onScreen(window);
        const int changed = changedSamples(first, second, middle);
        const int colourful = colourfulSamples(second, middle);
        if (!shots.isEmpty() || changed < samples / 20 || colourful < samples / 20) {
            first.save(dir + QStringLiteral("/walkthrough-%1-a.png").arg(tag));
            second.save(dir + QStringLiteral("/walkthrough-%1-b.png").arg(tag));
            window->grabWindow().save(dir + QStringLiteral("/walkthrough-%1-scene.png").arg(tag));
        }
        EXPECT_GE(changed, samples / 20) << "the picture did not move: " << changed << " of " << samples
                                         << " samples changed" << videoSurfaceState();
        EXPECT_GE(colourful, samples / 20) << "no picture in the video area: " << colourful << " of " << samples;

        // F, then Escape, over the real home shell.
        // Forced onto OpenGL, the rest runs paused once the film has played long enough to be
        // remembered: rasterising every frame on the processor would otherwise take the clip to
        // its end during the window steps below.
        if (wantOpenGl)
            CHECK_OR_END(co_await eventually([&] { return page && page->positionSeconds() >= 6; }, 60000),
                         "stalled" << videoSurfaceState());
        // A tap toggles from the state libmpv last reported: the second tap waits for the first
        // one's pause to be reported, as a user's second tap comes long after it.
        clickItem(video); // pauses; the keys go to the page
        CHECK_OR_END(co_await eventually([&] { return page && !page->isPlaying(); }, 5000 * patience),
                     "a tap did not pause" << videoSurfaceState());
        if (!wantOpenGl) {
            clickItem(video); // plays again
            CHECK_OR_END(co_await eventually([&] { return page && page->isPlaying(); }, 5000 * patience),
                         "a second tap did not play" << videoSurfaceState());
        }
        QTest::keyClick(window, Qt::Key_F);
        CHECK_OR_END(co_await eventually([&] { return page && page->isFullScreen() && !page->isTogglingFullScreen(); },
                                         10000 * patience),
                     "F did not enter full screen");
        EXPECT_TRUE(window->windowStates().testFlag(Qt::WindowFullScreen));
        QTest::keyClick(window, Qt::Key_Escape);
        CHECK_OR_END(co_await eventually([&] { return page && !page->isFullScreen() && !page->isTogglingFullScreen(); },
                                         10000 * patience),
                     "Escape did not leave the player's full screen");
        EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowFullScreen));
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint)) << "no title bar after Escape";
        EXPECT_TRUE(topPlayer() == page.data()) << "Escape left the player page";

        // In full screen with a dialog or the cast sheet over the page, Escape is the page's, as
        // on the bare page: full screen is left with the title bar back, the dialog closes, and
        // the keys are the page's again.
        for (const char *button : {"speedButton", "castButton"}) {
            SCOPED_TRACE(button);
            QTest::keyClick(window, Qt::Key_F);
            CHECK_OR_END(
                co_await eventually([&] { return page && page->isFullScreen() && !page->isTogglingFullScreen(); },
                                    10000 * patience),
                "F did not enter full screen");
            page->pointerActivity();
            CHECK_OR_END(co_await eventually([&] { return shownItem(button) != nullptr; }, 3000 * patience),
                         "no " << button);
            clickItem(shownItem(button));
            CHECK_OR_END(
                co_await eventually([] { return shownItem("playerChoiceDialog") || shownItem("chromecastSheet"); },
                                    3000 * patience),
                "the dialog did not open");
            QTest::keyClick(window, Qt::Key_Escape);
            CHECK_OR_END(
                co_await eventually([&] { return page && !page->isFullScreen() && !page->isTogglingFullScreen(); },
                                    10000 * patience),
                "Escape did not leave the page's full screen");
            EXPECT_TRUE(co_await eventually(
                [] { return !shownItem("playerChoiceDialog") && !shownItem("chromecastSheet"); }, 3000 * patience))
                << "the dialog stayed";
            EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowFullScreen));
            EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint)) << "no title bar after Escape";
            EXPECT_TRUE(topPlayer() == page.data()) << "Escape left the player page";
            CHECK_OR_END(co_await nextFrame(window), "no frame");
            const bool playing = page->isPlaying();
            QTest::keyClick(window, Qt::Key_Space);
            EXPECT_TRUE(co_await eventually([&] { return page && page->isPlaying() != playing; }, 3000 * patience))
                << "Space is dead after the dialog";
            QTest::keyClick(window, Qt::Key_Space);
            CHECK_OR_END(co_await eventually([&] { return page && page->isPlaying() == playing; }, 3000 * patience),
                         "a second Space did not come back");
        }

        // Keys still reach the page after the volume control.
        if (QQuickItem *volume = shownItem("volumeButton")) {
            const double level = page->volume();
            clickItem(volume);
            CHECK_OR_END(co_await eventually([&] { return page && page->volume() != level; }, 3000 * patience),
                         "no mute");
            const bool playing = page->isPlaying();
            QTest::keyClick(window, Qt::Key_Space);
            EXPECT_TRUE(co_await eventually([&] { return page && page->isPlaying() != playing; }, 3000 * patience))
                << "Space after the volume button did not pause";
            QTest::keyClick(window, Qt::Key_Space);
            EXPECT_TRUE(co_await eventually([&] { return page && page->isPlaying() == playing; }, 3000 * patience))
                << "a second Space did not play again";
        }

        // Back: the film's page, and home after it with the film in the continue-watching row.
        CHECK_OR_END(co_await eventually([&] { return page && page->positionSeconds() >= 6; }, 60000),
                     "stalled" << videoSurfaceState());
        QTest::keyClick(window, Qt::Key_F);
        CHECK_OR_END(co_await eventually([&] { return page && page->isFullScreen() && !page->isTogglingFullScreen(); },
                                         10000 * patience),
                     "F did not enter full screen again");
        clickItem(shownItem("backButton")); // in full screen, Back leaves full screen first
        CHECK_OR_END(co_await eventually([&] { return page && !page->isFullScreen() && !page->isTogglingFullScreen(); },
                                         10000 * patience),
                     "Back did not leave full screen");
        clickItem(shownItem("backButton"));
        CHECK_OR_END(co_await eventually([&] { return !page && shownItem("movieDetailScreen"); }, 10000 * patience),
                     "the player did not close");
        EXPECT_FALSE(window->windowStates().testFlag(Qt::WindowFullScreen));
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint)) << "no title bar after Back";
        clickItem(shownItem("backButton"));
        CHECK_OR_END(co_await eventually([] { return shownItem("homeScreen") && !shownItem("movieDetailScreen"); },
                                         10000 * patience),
                     "the film's page did not close");
        EXPECT_TRUE(co_await eventually([] { return shownItem("continueCard_0") != nullptr; }, 10000 * patience))
            << "the film is not in the continue-watching row after coming back";

        // The window manager's ×: the program ends by itself.
        closeSent = underWindowManager() ? clickCloseButton(window) : sendCloseRequest(window);
        CHECK_OR_END(closeSent, "no way to close the window: no X connection, or no frame around it");
        QTimer::singleShot(15000 * patience, [] {
            ADD_FAILURE() << "the close request did not end the program";
            QCoreApplication::exit(4);
        });
    }
};

TEST(WatchWalkthrough, SignInPlayAFilmSeeItMoveUseTheKeysComeBackAndClose)
{
    QProcess windowManager;
    if (underWindowManager()) {
        windowManager.start(qEnvironmentVariable("TESMORA_WALK_WINDOW_MANAGER"), {});
        ASSERT_TRUE(windowManager.waitForStarted(5000));
        ASSERT_TRUE(waitUntil(
            [] {
                return run(QStringLiteral("xprop"),
                           {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QLatin1String("window id"));
            },
            10000))
            << "the window manager did not come up";
    }
    BackendProcess::Options options;
    options.generateMedia = true;
    BackendProcess backend(options);
    ASSERT_TRUE(backend.start(480000)) << backend.errorString().toStdString();

    TestEnvironment env;
    env.useBackendWithStandIns(backend);

    // The cast sheet searches nothing on this machine's network: it finds no receiver.
    ChromecastSheetServices cast;
    cast.discover = []() -> QCoro::Task<QList<ChromecastDevice>> { co_return QList<ChromecastDevice>(); };
    cast.play = [](ChromecastDevice, QString, QString) -> QCoro::Task<void> { co_return; };
    ChromecastPickerSheet::setServicesForTesting(cast);

    Scenario scenario;
    scenario.backend = &backend;
    const int code = runScenarioInRealStartup([&scenario] { return scenario.run(); }, 400000);
    EXPECT_TRUE(scenario.closeSent);
    EXPECT_EQ(code, 0);
    ChromecastPickerSheet::setServicesForTesting(std::nullopt);
    env.restore();
    windowManager.terminate();
    windowManager.waitForFinished(5000);
}

} // namespace
