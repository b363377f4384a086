// One walk through the real program on the desktop it is run on (a Wayland compositor, or an X
// server with a scaled screen): the real start-up and main window against the reference backend.
// The window comes at 1280x720 with its minimum size; sign-in through the form reaches the home
// page; the home page goes full screen and back; a movie's İZLE plays a moving picture that fills
// the player page's video rectangle edge to edge, read back from the window; the player goes full
// screen and back; the window is minimised and restored. Screenshots of the home and the player
// page go to TESMORA_SHOTS_DIR when it is set.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "platform/video_surface_layer.h"
#include "platform/video_surfaces.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "services/playback/player_holders.h"
#include "support/real_program_test.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <tuple>

namespace {

QStringList g_log;
QMutex g_logMutex;
QtMessageHandler g_previousHandler = nullptr;

void keepLog(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << QString::fromLatin1(context.category ? context.category : "") + QStringLiteral(": ") + message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

bool logged(const QString &text)
{
    QMutexLocker lock(&g_logMutex);
    for (const QString &line : g_log)
        if (line.contains(text))
            return true;
    return false;
}

// The first visible item of that name in the main window.
QQuickItem *shown(const char *name)
{
    QQuickWindow *w = mainWindow();
    return w ? findShownItem(w->contentItem(), QString::fromLatin1(name)) : nullptr;
}

VideoSurfaceItem *surfaceItem(QQuickWindow *window)
{
    const qint64 handle = MainPlayerHolder::instance().bridge.hwnd;
    QQuickItem *layer = VideoSurfaceRegistry::instance().layer();
    if (!layer || layer->window() != window)
        return nullptr;
    for (QQuickItem *c : layer->childItems())
        if (auto *item = qobject_cast<VideoSurfaceItem *>(c); item && item->handle() == handle && item->isVisible())
            return item;
    return nullptr;
}

// A pixel of the picture: testsrc2's bright patterns, not the page's black.
bool picturePixel(QColor c)
{
    return qMax(c.red(), qMax(c.green(), c.blue())) > 40;
}

// The share of points along each edge of `r`, `inset` pixels inside it, that show the picture.
struct Edges {
    double top = 0, bottom = 0, left = 0, right = 0;
    double least() const { return qMin(qMin(top, bottom), qMin(left, right)); }
    std::string text() const
    {
        return QStringLiteral("top %1, bottom %2, left %3, right %4")
            .arg(top)
            .arg(bottom)
            .arg(left)
            .arg(right)
            .toStdString();
    }
};

Edges edges(const QImage &image, QRect r, int inset)
{
    auto share = [&](QPoint from, QPoint step, int n) {
        int hits = 0;
        for (int i = 0; i < n; ++i)
            hits += picturePixel(image.pixelColor(from + step * i));
        return double(hits) / n;
    };
    const int n = 40;
    const int dx = (r.width() - 2 * inset) / n, dy = (r.height() - 2 * inset) / n;
    Edges e;
    e.top = share(QPoint(r.left() + inset, r.top() + inset), QPoint(dx, 0), n);
    e.bottom = share(QPoint(r.left() + inset, r.bottom() - inset), QPoint(dx, 0), n);
    e.left = share(QPoint(r.left() + inset, r.top() + inset), QPoint(0, dy), n);
    e.right = share(QPoint(r.right() - inset, r.top() + inset), QPoint(0, dy), n);
    return e;
}

// Pixels (of a 6-pixel grid) that differ between two grabs inside `r`.
int changedPixels(const QImage &a, const QImage &b, QRect r)
{
    int n = 0;
    for (int y = r.top(); y < r.bottom(); y += 6)
        for (int x = r.left(); x < r.right(); x += 6) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            n += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 60;
        }
    return n;
}

struct Walk {
    BackendProcess *backend = nullptr;
    QString shots = qEnvironmentVariable("TESMORA_SHOTS_DIR");
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));

    void save(QQuickWindow *window, const QString &name)
    {
        if (shots.isEmpty())
            return;
        QDir().mkpath(shots);
        window->grabWindow().save(shots + QLatin1Char('/') + name);
    }

    // Full screen on the compositor's whole output, then back to 1280x720. (A bare X server has
    // no window manager to resize a full-screen window: there only the state is asked.)
    QCoro::Task<bool> fullScreenIs(QQuickWindow *window, bool on)
    {
        const QSize screen = window->screen()->size();
        co_return co_await eventually(
            [&] {
                if (window->windowStates().testFlag(Qt::WindowFullScreen) != on)
                    return false;
                if (!on)
                    return window->size() == QSize(1280, 720);
                return !wayland || window->size() == screen;
            },
            8000);
    }

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return shown("loginScreen") != nullptr; }, 60000), "no login page");
        QQuickWindow *window = mainWindow();
        CHECK_OR_END(window, "no main window");
        const qreal dpr = window->effectiveDevicePixelRatio();
        const qreal expectedDpr
            = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1.0;
        EXPECT_DOUBLE_EQ(dpr, expectedDpr);
        const bool wantOpenGl = qEnvironmentVariable("QT_QUICK_BACKEND") == QLatin1String("rhi");
        EXPECT_EQ(window->rendererInterface()->graphicsApi(),
                  wantOpenGl ? QSGRendererInterface::OpenGL : QSGRendererInterface::Software);
        WindowManager *wm = WindowManager::instance();
        CHECK_OR_END(wm, "no window manager");

        // The start options, applied through the window manager.
        CHECK_OR_END(co_await eventually([&] { return window->title() == QLatin1String("Tesmora"); }, 10000),
                     "no title");
        EXPECT_EQ(window->size(), QSize(1280, 720));
        EXPECT_EQ(window->minimumSize(), QSize(800, 600));
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint));
        if (wayland) {
            // The compositor places the window; the client draws its own title bar on weston.
            EXPECT_TRUE(logged(QStringLiteral("centring skipped: the Wayland compositor places the window")));
            EXPECT_GT(window->frameMargins().top(), 0) << "no title bar drawn by the client";
            // The minimum size holds against a smaller size asked for (the compositor is told).
            co_await wm->setSize(QSize(640, 480));
            EXPECT_TRUE(co_await eventually([&] { return window->size() == QSize(800, 600); }, 5000))
                << window->width() << "x" << window->height();
            co_await wm->setSize(QSize(1280, 720));
            EXPECT_TRUE(co_await eventually([&] { return window->size() == QSize(1280, 720); }, 5000));
        }
        save(window, QStringLiteral("login.png"));

        // Sign in through the form.
        co_await WatchHistoryService::clearWatchHistory();
        CHECK_OR_END(co_await signInThroughForm(*backend), "no home page");

        // The home page with its posters drawn.
        int inside = 0, ready = 0;
        auto postersReady = [&] {
            std::tie(inside, ready) = postersOnScreen(window);
            return inside >= 4 && ready == inside;
        };
        if (!co_await eventually(postersReady, 30000))
            save(window, QStringLiteral("home-posters-missing.png"));
        CHECK_OR_END(postersReady(), "the posters on screen never all came: " << ready << " of " << inside);
        save(window, QStringLiteral("home.png"));
        // Sharp posters: each is decoded with as many pixels as it covers on this screen, or the
        // picture's own where it has fewer (the reference backend's posters are 400x600, cut to the
        // box's shape: 600 * width / height of them across a box taller than 2:3). A rounded
        // picture comes from an image provider, whose picture Qt takes at the screen's scale: its
        // implicit width is its pixels over the scale.
        {
            QList<QQuickItem *> posters;
            collectItems(shown("section_0"), QStringLiteral("poster"), posters);
            CHECK_OR_END(!posters.isEmpty(), "no posters in the first row");
            QQuickItem *poster = posters.first();
            auto *image = qvariant_cast<QQuickItem *>(poster->property("image"));
            CHECK_OR_END(image, "no poster image");
            const double covered = poster->width() * dpr;
            const double own = std::min(400.0, 600.0 * poster->width() / poster->height());
            const double decoded = image->implicitWidth() * dpr;
            EXPECT_GE(decoded, std::min(own, covered) - 2)
                << "a poster covering " << covered << " pixels was decoded " << decoded << " wide";
        }

        // Full screen from the sidebar, and back with Escape.
        clickItem(shown("fullScreenButton"));
        EXPECT_TRUE(co_await fullScreenIs(window, true))
            << "home: not full screen, size " << window->width() << "x" << window->height();
        auto *home = qvariant_cast<QObject *>(shown("homeScreen")->property("pageState"));
        CHECK_OR_END(home, "no home page state");
        EXPECT_TRUE(co_await eventually([&] { return home->property("isFullScreen").toBool(); }, 5000));
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(co_await fullScreenIs(window, false))
            << "home: still full screen, size " << window->width() << "x" << window->height();

        // A movie from the "Yeni Filmler" row, and its İZLE.
        auto firstCard = [] {
            QQuickItem *row = shown("section_1");
            QList<QQuickItem *> cards;
            collectItems(row, QStringLiteral("contentCard"), cards);
            return cards.isEmpty() ? nullptr : cards.first();
        };
        CHECK_OR_END(co_await eventually([&] { return firstCard() != nullptr; }, 30000), "no movie cards");
        if (auto *list = shown("homeList"))
            list->setProperty("contentY", 450);
        CHECK_OR_END(co_await eventually(
                         [&] {
                             QQuickItem *card = firstCard();
                             return card && card->mapToScene(QPointF(0, card->height())).y() < window->height();
                         },
                         5000),
                     "the movie row did not scroll into view");
        clickItem(firstCard());
        CHECK_OR_END(co_await eventually([] { return shown("watchButton") != nullptr; }, 20000), "no movie page");
        clickItem(shown("watchButton"));
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "the movie did not play" << videoSurfaceState());
        CHECK_OR_END(co_await eventually(
                         [&] {
                             auto *i = surfaceItem(window);
                             return i && i->framesRendered() > 5;
                         },
                         10000),
                     "no frames drawn" << videoSurfaceState());

        // The video rectangle: the player page's native view, in the window's pixels.
        QQuickItem *view = shown("nativeView");
        CHECK_OR_END(view, "no native view");
        const QRectF logical = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
        const QRect pixels(qRound(logical.x() * dpr), qRound(logical.y() * dpr), qRound(logical.width() * dpr),
                           qRound(logical.height() * dpr));
        VideoSurfaceItem *item = surfaceItem(window);
        const QRectF itemRect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        EXPECT_LT(std::abs(itemRect.x() - logical.x()) + std::abs(itemRect.y() - logical.y()), 1.0 / dpr + 0.01)
            << "the surface is not where its view is";
        EXPECT_LT(std::abs(itemRect.width() - logical.width()) + std::abs(itemRect.height() - logical.height()),
                  2.0 / dpr + 0.01);

        // The controls fade out 4 s after playback starts: once the 200 ms fade has ended (the
        // overlay is no longer shown), nothing covers the picture's edges.
        const auto controlsGone
            = [] { return topPlayer() && !topPlayer()->controlsVisible() && !shown("controlsOverlay"); };
        CHECK_OR_END(co_await eventually(controlsGone, 10000), "the controls never hid");
        const QImage first = window->grabWindow();
        EXPECT_EQ(first.size(), (QSizeF(window->size()) * dpr).toSize()) << "the grab is not in the window's pixels";
        const int at = topPlayer()->positionSeconds();
        bool controlsCameBack = false;
        CHECK_OR_END(co_await eventually(
                         [&] {
                             controlsCameBack = controlsCameBack || (topPlayer() && topPlayer()->controlsVisible());
                             return topPlayer() && topPlayer()->positionSeconds() >= at + 1 && controlsGone();
                         },
                         10000),
                     "the movie stopped, or its controls stayed up");
        if (controlsCameBack)
            qWarning("the player's controls came back without input while the picture played");
        const QImage second = window->grabWindow();
        save(window, QStringLiteral("player.png"));
        EXPECT_GT(changedPixels(first, second, pixels), 200) << "the picture did not move in a second";
        // Edge to edge: the picture reaches every edge of the rectangle (3 pixels inside it),
        // which a picture drawn at a quarter of its size, or shifted, does not.
        const Edges e = edges(second, pixels, 3);
        EXPECT_GT(e.least(), 0.7) << e.text() << videoSurfaceState();
        if (e.least() <= 0.7 && !shots.isEmpty())
            second.save(shots + QStringLiteral("/player-edges-failed.png"));

        // Full screen with F, back with Escape; the picture follows the window.
        QTest::keyClick(window, Qt::Key_F);
        EXPECT_TRUE(co_await fullScreenIs(window, true))
            << "player: not full screen, size " << window->width() << "x" << window->height();
        CHECK_OR_END(co_await eventually(
                         [&] {
                             auto *i = surfaceItem(window);
                             return i && std::abs(i->width() - window->width()) < 2 && topPlayer()
                                    && topPlayer()->isFullScreen();
                         },
                         8000),
                     "the picture did not follow the full-screen window" << videoSurfaceState());
        {
            const int frames = surfaceItem(window)->framesRendered();
            EXPECT_TRUE(co_await eventually(
                [&] { return surfaceItem(window) && surfaceItem(window)->framesRendered() > frames + 5; }, 8000));
            // The controls are up again (F counts as activity): the picture's left and right edges.
            const QImage full = window->grabWindow();
            const Edges f = edges(full, QRect(QPoint(0, 0), full.size()), 3);
            EXPECT_GT(qMin(f.left, f.right), 0.7) << "full screen: " << f.text();
            save(window, QStringLiteral("player-fullscreen.png"));
        }
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_TRUE(co_await fullScreenIs(window, false))
            << "player: still full screen, size " << window->width() << "x" << window->height();

        // The subtitle the page draws, switched on through its dialog: the cue's box sits where the
        // page puts it above the bottom, and its glyphs are in the box in this window's pixels.
        topPlayer()->pointerActivity();
        CHECK_OR_END(
            co_await eventually([] { return shown("subtitleButton") && topPlayer()->controlsVisible(); }, 5000),
            "no subtitle button");
        clickItem(shown("subtitleButton"));
        CHECK_OR_END(co_await eventually([] { return shown("dialogRow1") != nullptr; }, 5000), "no subtitle dialog");
        clickItem(shown("dialogRow1"));
        CHECK_OR_END(co_await eventually(
                         [] {
                             QQuickItem *text = shown("subtitleText");
                             return text && shown("subtitleBox")
                                    && text->property("text").toString().startsWith(QStringLiteral("Örnek altyazı"));
                         },
                         10000),
                     "the cue never appeared; at " << topPlayer()->positionSeconds() << " of "
                                                   << topPlayer()->durationSeconds() << " s" << videoSurfaceState());
        {
            QQuickItem *box = shown("subtitleBox");
            const double above = topPlayer()->property("subtitleVerticalPosition").toDouble();
            auto boxInScene = [&] { return box->mapRectToScene(QRectF(0, 0, box->width(), box->height())); };
            // The box grows with each cue's lines before the layer places it again.
            co_await eventually([&] { return std::abs(window->height() - boxInScene().bottom() - above) <= 2; }, 3000);
            const QRectF r = boxInScene();
            EXPECT_NEAR(window->height() - r.bottom(), topPlayer()->property("subtitleVerticalPosition").toDouble(), 2)
                << "window " << window->width() << "x" << window->height() << ", box " << r.x() << "," << r.y() << " "
                << r.width() << "x" << r.height();
            const QImage shot = window->grabWindow();
            const QRect inPixels(qRound(r.x() * dpr), qRound(r.y() * dpr), qRound(r.width() * dpr),
                                 qRound(r.height() * dpr));
            // Glyphs: light pixels inside the box (the box itself is dark over the picture).
            int light = 0;
            for (int y = inPixels.top(); y < inPixels.bottom(); ++y)
                for (int x = inPixels.left(); x < inPixels.right(); ++x)
                    light += qGray(shot.pixel(x, y)) > 200;
            EXPECT_GT(light, inPixels.width() * inPixels.height() / 40) << "no glyphs in the subtitle's box";
            save(window, QStringLiteral("player-subtitle.png"));
        }

        // The title bar style: hidden takes the client's title bar away, normal brings it back.
        co_await wm->setTitleBarStyle(TitleBarStyle::Hidden, true);
        EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
        if (wayland) {
            EXPECT_TRUE(co_await eventually([&] { return window->frameMargins().top() == 0; }, 5000));
        }
        co_await wm->setTitleBarStyle(TitleBarStyle::Normal, true);
        EXPECT_FALSE(window->flags().testFlag(Qt::FramelessWindowHint));
        if (wayland) {
            EXPECT_TRUE(co_await eventually([&] { return window->frameMargins().top() > 0; }, 5000));
        }
        EXPECT_EQ(window->size(), QSize(1280, 720));

        // Last, minimised and restored through the window manager: the events come, the page
        // sees them, nothing blocks. (Weston cannot be asked to bring a minimised window back: a
        // Wayland client only asks for activation, which weston 10 does not offer.)
        bool minimisedSeen = false, restoredSeen = false;
        QObject scope;
        QObject::connect(wm, &WindowManager::minimized, &scope, [&] { minimisedSeen = true; });
        QObject::connect(wm, &WindowManager::restored, &scope, [&] { restoredSeen = true; });
        co_await wm->minimize();
        EXPECT_TRUE(co_await eventually([&] { return minimisedSeen; }, 5000));
        EXPECT_TRUE(co_await wm->isMinimized());
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->isMinimized(); }, 5000),
                     "the player page did not see the minimise");
        co_await wm->restore();
        EXPECT_TRUE(co_await eventually([&] { return restoredSeen; }, 5000));
        EXPECT_FALSE(co_await wm->isMinimized());
        EXPECT_TRUE(co_await eventually([] { return topPlayer() && !topPlayer()->isMinimized(); }, 5000));

        QCoreApplication::exit(0);
    }
};

class DesktopWalk : public RealProgramTest {
protected:
    // Installed before the backend starts, so that the whole start-up is in the log.
    void SetUp() override
    {
        // The window manager's skipped steps are debug lines, off unless asked for.
        QLoggingCategory::setFilterRules(QStringLiteral("tesmora.toolkit.debug=true"));
        g_previousHandler = qInstallMessageHandler(keepLog);
        RealProgramTest::SetUp();
    }
    void TearDown() override
    {
        RealProgramTest::TearDown();
        qInstallMessageHandler(g_previousHandler);
        QLoggingCategory::setFilterRules(QString());
    }
};

TEST_F(DesktopWalk, SignInHomeFullScreenAndAMoviePlayingEdgeToEdge)
{
    Walk walk;
    walk.backend = backend.get();
    EXPECT_EQ(runScenario([&walk] { return walk.run(); }, 240000), 0);
}

} // namespace
