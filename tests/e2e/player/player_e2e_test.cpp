// The player page in the real program: the real start-up sequence and main window, real libmpv
// drawing into the main window's video layer, the reference backend's sample clips. The page is
// opened through the player route on the root navigator, as the detail and home pages do.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "platform/video_surface_layer.h"
#include "platform/video_surfaces.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "services/playback/player_holders.h"
#include "support/backend_process.h"
#include "support/e2e_scenario.h"
#include "support/test_environment.h"
#include "toolkit/task.h"

#include <QDir>
#include <cstdio>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// The page on top of the root navigator, once its view exists.
VideoPlayerScreenState *push(VideoPlayerArgs args)
{
    // The builder holds args by reference and moves out of it, so it may run once at most and only
    // before this function returns. The navigator must already exist, which is why the scenarios
    // call ready() first.
    Navigator *root = tesmoraNavigatorKey().currentState();
    Route *route = VideoPlayerNavigation::route([&] { return VideoPlayerScreenState::page(std::move(args)); });
    root->push(route);
    // The cast gives null when the route has no page state or one of another type. Callers keep
    // the result in a QPointer, because the page can be destroyed while they are suspended in a
    // wait.
    return qobject_cast<VideoPlayerScreenState *>(route->pageState());
}

// Searches depth first through the visual children, starting with the item itself. A null item
// counts as not found. Visibility is not looked at, so a hidden item with the name is a match too.
bool hasItemNamed(QQuickItem *item, const char *name)
{
    if (!item)
        return false;
    if (item->objectName() == QLatin1String(name))
        return true;
    for (QQuickItem *child : item->childItems())
        if (hasItemNamed(child, name))
            return true;
    return false;
}

// Counts sampled pixels with a clear colour, taking every 7th pixel in both directions. A pixel
// counts when its strongest and weakest channels differ by more than 60: (200, 120, 90) has a
// spread of 110 and counts, while black, white and grey have none. A 640 x 360 area gives 92 x 52
// = 4784 samples, so the callers' limit of 50 asks for about one in a hundred. The area must lie
// inside the image.
int colourfulPixels(const QImage &image, QRect area)
{
    int n = 0;
    for (int y = area.top(); y < area.bottom(); y += 7)
        for (int x = area.left(); x < area.right(); x += 7) {
            const QColor c = image.pixelColor(x, y);
            n += qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue())) > 60;
        }
    return n;
}

// The steps are coroutines that run inside the application's event loop, so each has to end that
// loop itself: a step that gets to its last line calls exit(0), and the tests compare the result
// of run() with 0. Steps begin with ready() and do nothing more when it returns false.
struct Scenario {
    // Borrowed from the fixture, which owns the process and sets this in SetUp. media() uses it
    // without a null check, so no step may run before that.
    BackendProcess *backend = nullptr;
    // The reference backend's sample-1.mp4 lasts 20 s.
    static constexpr qint64 kSampleSeconds = 20;

    QString media(int n) const { return backend->baseUrl() + QStringLiteral("/media/videos/sample-%1.mp4").arg(n); }

    // The id and type are the same as in the film records that the resume and start-over scenarios
    // save. Changing them here alone would leave those records belonging to another title.
    static VideoPlayerArgs movie(const QString &url)
    {
        VideoPlayerArgs a;
        a.title = QStringLiteral("Örnek Film");
        a.videoUrl = url;
        a.contentId = QStringLiteral("901");
        a.contentType = QStringLiteral("movie");
        a.posterUrl = QString();
        return a;
    }

    // Every scenario starts once the login page is up: the auth gate replaces its own page once
    // the update check has answered, and a player pushed before that would be the page it replaces.
    static QCoro::Task<bool> ready()
    {
        // The scenario can begin before the root navigator exists, so it is polled for. The later
        // steps are skipped once an earlier one fails, and the message below names the first that
        // did.
        const bool root = co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000);
        QQuickWindow *window = root ? mainWindow() : nullptr;
        const bool login
            = window && co_await eventually([&] { return hasItemNamed(window->contentItem(), "loginScreen"); }, 60000);
        if (!login) {
            ADD_FAILURE() << (!root     ? "the application root never came"
                              : !window ? "no main window"
                                        : "the login page never came");
            // ADD_FAILURE only records the failure and does not stop anything. The non-zero exit
            // ends the event loop, and the false result makes the caller return without touching
            // the page.
            QCoreApplication::exit(2);
            co_return false;
        }
        // An empty history keeps a stored position from moving the start of a film and lets a
        // scenario expect exactly one record. Scenarios that need a record must save it after
        // ready(), or it is wiped here.
        co_await WatchHistoryService::clearWatchHistory();
        co_return true;
    }

    // Back on the page, and the page gone.
    static QCoro::Task<bool> leave(QPointer<VideoPlayerScreenState> &page)
    {
        // The pointer is taken by reference so that the caller's own QPointer is watched: it turns
        // null when the page is destroyed. It must not be null on entry, and whatever is needed
        // from the page has to be read before this call.
        page->back();
        const bool gone = co_await eventually([&] { return !page; }, 5000);
        EXPECT_TRUE(gone) << "the page did not close";
        co_return gone;
    }

    // A movie plays inside the main window: its surface is placed in the layer beneath the pages
    // and frames with a picture are drawn there. It writes its history once it has played 5 s, at
    // the latest when it closes.
    QCoro::Task<void> playsInTheMainWindow()
    {
        if (!co_await ready())
            co_return;
        QQuickWindow *window = mainWindow();
        QPointer<VideoPlayerScreenState> page = push(movie(media(1)));
        CHECK_OR_END(page, "no player page");
        // Reaching 1 s with the spinner gone shows that playback advances, not just that the file
        // was opened. The page is tested first in each poll, since it may vanish between two
        // polls.
        CHECK_OR_END(
            co_await eventually([&] { return page && !page->isLoading() && page->positionSeconds() >= 1; }, 30000),
            "the movie did not play" << videoSurfaceState());
        const qint64 handle = MainPlayerHolder::instance().bridge.hwnd;
        const auto *surface = VideoSurfaceRegistry::instance().surface(handle);
        CHECK_OR_END(surface, "no surface");
        EXPECT_TRUE(surface->placed);
        EXPECT_TRUE(
            co_await eventually([&] { return VideoSurfaceRegistry::instance().surface(handle)->visible; }, 5000));
        QQuickItem *layer = VideoSurfaceRegistry::instance().layer();
        CHECK_OR_END(layer, "no video layer");
        EXPECT_EQ(layer->window(), window);
        EXPECT_EQ(layer->objectName(), QStringLiteral("videoSurfaceLayer"));
        VideoSurfaceItem *item = nullptr;
        // The layer can have other children, so the item is matched by the player's handle and not
        // by its place in the list. The cast skips children of other types.
        for (QQuickItem *c : layer->childItems())
            if (auto *v = qobject_cast<VideoSurfaceItem *>(c); v && v->handle() == handle)
                item = v;
        CHECK_OR_END(item, "the surface is not drawn in the main window's layer");
        // More than 5 frames rules out a single still drawn once.
        EXPECT_TRUE(co_await eventually([&] { return item->framesRendered() > 5; }, 10000));
        EXPECT_GT(item->width(), window->width() * 0.9);
        const QImage shot = window->grabWindow();
        // The middle half of each side, measured on the image itself: a 1280 x 720 shot gives a
        // 640 x 360 area starting at (320, 180). The window's edges stay out of the count.
        const QRect middle(shot.width() / 4, shot.height() / 4, shot.width() / 2, shot.height() / 2);
        EXPECT_GT(colourfulPixels(shot, middle), 50) << "no picture in the middle of the window";
        shot.save(QDir::temp().filePath(QStringLiteral("tesmora-player-e2e.png")));

        // Plays one second beyond the 5 s after which history is written, so that a record is due
        // whichever way it is saved.
        CHECK_OR_END(co_await eventually([&] { return page && page->positionSeconds() >= 6; }, 20000), "stalled");
        // Read while the page still exists; after leave() the pointer is null. The stored total is
        // compared with this value.
        const qint64 duration = page->durationSeconds();
        EXPECT_GT(duration, 8);
        CHECK_OR_END(co_await leave(page), "the page did not close");
        auto history = co_await WatchHistoryService::getWatchHistory();
        // Exactly one record: a second save for the same film must not add another.
        CHECK_OR_END(history.size() == 1, "no history record");
        // The page had already shown 6 s or more before it closed, so a record left at an earlier
        // save would be too low.
        EXPECT_GE(history[0].position(), 6);
        EXPECT_EQ(history[0].totalDuration(), duration);
        QCoreApplication::exit(0);
    }

    // Opened again, a movie resumes where it was left, once: its first picture is the stored
    // position, the spinner goes with it, and the position never goes back. Sampled every 100 ms
    // over the first 3 s after the open.
    QCoro::Task<void> resumesWhereItWasLeft()
    {
        if (!co_await ready())
            co_return;
        const qint64 left = 6;
        // Saved before the page is pushed, so that the position is there when the page opens.
        co_await WatchHistoryService::saveWatchHistory(WatchHistory(QStringLiteral("901"), QStringLiteral("Örnek Film"),
                                                                    QString(), QStringLiteral("movie"), left,
                                                                    kSampleSeconds, QDateTime::currentDateTime()));
        struct Sample {
            qint64 atMs;
            qint64 positionMs; // the player's last report, -1 before the first
            bool picture;
            bool loading;
        };
        QList<Sample> samples;
        qint64 positionMs = -1;
        QElapsedTimer sincePush;
        // Started before the push, so the sample times include the time the page takes to open.
        sincePush.start();
        QPointer<VideoPlayerScreenState> page = push(movie(media(1)));
        CHECK_OR_END(page, "no player page");
        // The page is the context object, so the connection ends with it. The lambda writes to a
        // local of this coroutine, which stays alive across the waits.
        QObject::connect(MainPlayerHolder::instance().player(), &MpvNativePlayer::positionStream, page,
                         [&](qint64 ms) { positionMs = ms; });
        bool surfaceShownAtPicture = false;
        // Visibility is noted inside the signal, at the moment the picture is announced. Checked
        // later, a surface that was shown too late would look the same as one shown in time.
        QObject::connect(page, &VideoPlayerScreenState::pictureReadyChanged, page, [&] {
            const auto *surface = VideoSurfaceRegistry::instance().surface(MainPlayerHolder::instance().bridge.hwnd);
            surfaceShownAtPicture = surface && surface->visible;
        });
        QTimer sampler;
        // With the page as context the sampler no longer fires into a destroyed page, so it needs
        // no null check.
        QObject::connect(&sampler, &QTimer::timeout, page, [&] {
            samples << Sample {sincePush.elapsed(), positionMs, page->pictureReady(), page->isLoading()};
        });
        sampler.start(100);
        // Also stops waiting when the page is gone, which the check after the sampler's stop then
        // reports.
        CHECK_OR_END(co_await eventually([&] { return !page || sincePush.elapsed() >= 3000; }, 20000), "no 3 s");
        sampler.stop();
        CHECK_OR_END(page, "the page went");

        std::printf("resume from %lld s: t ms, position ms, picture, spinner\n", static_cast<long long>(left));
        for (const Sample &s : std::as_const(samples))
            std::printf("resume %5lld %6lld %d %d\n", static_cast<long long>(s.atMs),
                        static_cast<long long>(s.positionMs), s.picture, s.loading);
        // Samples before the first picture are skipped: the position may still be -1 there and the
        // spinner is allowed.
        qsizetype first = 0;
        while (first < samples.size() && !samples[first].picture)
            ++first;
        CHECK_OR_END(first < samples.size(), "no picture within 3 s" << videoSurfaceState());
        const Sample &atPicture = samples[first];
        // One second of tolerance below the stored position: with 6 s stored, 5000 ms is enough.
        EXPECT_GE(atPicture.positionMs, (left - 1) * 1000) << "the first picture was not at the stored position";
        EXPECT_TRUE(surfaceShownAtPicture) << "the cover lifted over a hidden surface";
        // From the picture on: no spinner, never back, and never further than the stored position
        // and the time since the picture. The first sample that breaks a rule is named.
        std::optional<qint64> spinnerAt, backAt, outsideAt;
        for (qsizetype i = first; i < samples.size(); ++i) {
            const Sample &s = samples[i];
            if (s.loading && !spinnerAt)
                spinnerAt = s.atMs;
            // The comparison begins one sample after the picture, so a position from before it is
            // never the reference. An unchanged position is allowed.
            if (i > first && s.positionMs < samples[i - 1].positionMs && !backAt)
                backAt = s.atMs;
            // The upper bound grows with the time since the picture, plus one second. If the
            // picture is sampled at 800 ms, the sample at 1800 ms may lie between 5000 and 6000 +
            // 1000 + 1000 = 8000 ms.
            if ((s.positionMs < (left - 1) * 1000 || s.positionMs > left * 1000 + (s.atMs - atPicture.atMs) + 1000)
                && !outsideAt)
                outsideAt = s.atMs;
        }
        EXPECT_FALSE(spinnerAt) << "the spinner over the picture at " << spinnerAt.value_or(0) << " ms";
        EXPECT_FALSE(backAt) << "the position went back at " << backAt.value_or(0) << " ms";
        EXPECT_FALSE(outsideAt) << "the position left its bounds at " << outsideAt.value_or(0) << " ms";
        // What the user sees: the film's picture, not black.
        QQuickWindow *window = mainWindow();
        const QRect middle(window->width() / 4, window->height() / 4, window->width() / 2, window->height() / 2);
        // Grabs a new image on each poll, as the picture may reach the window a little after it is
        // announced.
        const bool drawn
            = co_await eventually([&] { return colourfulPixels(window->grabWindow(), middle) > 50; }, 3000);
        EXPECT_TRUE(drawn) << "no picture drawn";
        // It plays on from there.
        const bool playsOn = co_await eventually([&] { return page && page->positionSeconds() >= left + 1; }, 20000);
        EXPECT_TRUE(playsOn) << "stalled at " << (page ? page->positionSeconds() : -1) << " s";
        CHECK_OR_END(co_await leave(page), "the page did not close");
        QCoreApplication::exit(0);
    }

    // A share link is resolved through the file host's page first.
    QCoro::Task<void> resolvesAShareLink()
    {
        if (!co_await ready())
            co_return;
        QPointer<VideoPlayerScreenState> page = push(movie(backend->baseUrl() + QStringLiteral("/share/sample-2.mp4")));
        CHECK_OR_END(co_await eventually([&] { return page && page->positionSeconds() >= 1; }, 30000),
                     "the shared movie did not play" << videoSurfaceState());
        // Checked after playback has begun, when the page must already have exchanged the share
        // address for the download address.
        EXPECT_EQ(page->resolvedVideoUrl(), backend->baseUrl() + QStringLiteral("/download/sample-2.mp4"));
        CHECK_OR_END(co_await leave(page), "the page did not close");
        QCoreApplication::exit(0);
    }

    // A title watched to its end opens from the beginning and plays: a film, and an episode that
    // must not end at once and hand over to the next one.
    QCoro::Task<void> startsAFinishedTitleOver()
    {
        if (!co_await ready())
            co_return;
        co_await WatchHistoryService::saveWatchHistory(WatchHistory(QStringLiteral("901"), QStringLiteral("Örnek Film"),
                                                                    QString(), QStringLiteral("movie"), kSampleSeconds,
                                                                    kSampleSeconds, QDateTime::currentDateTime()));
        QPointer<VideoPlayerScreenState> page = push(movie(media(1)));
        CHECK_OR_END(
            co_await eventually([&] { return page && !page->isLoading() && page->positionSeconds() >= 2; }, 30000),
            "the finished film did not play" << videoSurfaceState());
        // The stored position is 20 s and the wait ends at 2 s or later, so a value up to 8 can
        // only come from a fresh start, with room for slow polling.
        EXPECT_LE(page->positionSeconds(), 8) << "the film did not start over";
        EXPECT_TRUE(page->isPlaying());
        CHECK_OR_END(co_await leave(page), "the page did not close");

        // Stored at 19 of 20 s: the episode counts as finished although its position is short of
        // the full length, unlike the film above.
        co_await WatchHistoryService::saveWatchHistory(
            WatchHistory(QStringLiteral("77"), QStringLiteral("Dizi"), QString(), QStringLiteral("series"),
                         kSampleSeconds - 1, kSampleSeconds, QDateTime::currentDateTime(), QStringLiteral("1"),
                         QStringLiteral("1"), QStringLiteral("e1")));
        int handOvers = 0;
        VideoPlayerArgs episode = movie(media(1));
        episode.contentId = QStringLiteral("77");
        episode.contentType = QStringLiteral("series");
        episode.episodeNumber = QStringLiteral("1");
        episode.seasonNumber = QStringLiteral("1");
        episode.episodeId = QStringLiteral("e1");
        // Only counts the calls. The body never suspends, which matters because a coroutine
        // lambda's captures live in the closure and not in the coroutine.
        episode.onNextEpisode = [&handOvers](QObject *) -> QCoro::Task<void> {
            ++handOvers;
            co_return;
        };
        page = push(episode);
        CHECK_OR_END(
            co_await eventually([&] { return page && !page->isLoading() && page->positionSeconds() >= 3; }, 30000),
            "the finished episode did not play" << videoSurfaceState());
        EXPECT_LE(page->positionSeconds(), 9) << "the episode did not start over";
        // Looked at only after 3 s of playing, so a hand-over right after the open would have been
        // counted by now.
        EXPECT_EQ(handOvers, 0) << "the finished episode ended at once and handed over";
        CHECK_OR_END(co_await leave(page), "the page did not close");
        QCoreApplication::exit(0);
    }

    // Two episodes: the end of the first hands over to the second.
    QCoro::Task<void> handsOverToTheNextEpisode()
    {
        if (!co_await ready())
            co_return;
        // Stored at 12 of 20 s, so the first episode resumes there and reaches its end after about
        // 8 s instead of 20.
        co_await WatchHistoryService::saveWatchHistory(
            WatchHistory(QStringLiteral("77"), QStringLiteral("Dizi"), QString(), QStringLiteral("series"),
                         kSampleSeconds - 8, kSampleSeconds, QDateTime::currentDateTime(), QStringLiteral("1"),
                         QStringLiteral("1"), QStringLiteral("e1")));
        auto episode = [this](int n) {
            VideoPlayerArgs a;
            a.title = QStringLiteral("Dizi S1 B%1").arg(n);
            a.videoUrl = media(n);
            a.contentId = QStringLiteral("77");
            a.contentType = QStringLiteral("series");
            a.episodeNumber = QString::number(n);
            a.seasonNumber = QStringLiteral("1");
            a.episodeId = QStringLiteral("e%1").arg(n);
            return a;
        };
        // Declared before the callback that fills it by reference, and kept in this coroutine so
        // that it outlives the first page.
        QPointer<VideoPlayerScreenState> second;
        VideoPlayerArgs first = episode(1);
        first.onNextEpisode = [&second, episode](QObject *context) -> QCoro::Task<void> {
            VideoPlayerArgs next = episode(2);
            Route *route = VideoPlayerNavigation::route([&] { return VideoPlayerScreenState::page(next); });
            // Taken before the replacement is requested, so the scenario can follow the second
            // page from its creation. The failure message uses it to tell a page that was never
            // made from one that did not play.
            second = qobject_cast<VideoPlayerScreenState *>(route->pageState());
            VideoPlayerNavigation::replaceAfterFrame(context, route);
            co_return;
        };
        Navigator *root = tesmoraNavigatorKey().currentState();
        // Measured before the push. From a depth of 1 the first episode makes it 2, the
        // replacement must keep it at 2, and leaving must bring it back to 1; a hand-over that
        // pushed instead would give 3.
        const int depth = root->depth();
        QPointer<VideoPlayerScreenState> page = push(first);
        const bool handedOver = co_await eventually([&] { return second && second->positionSeconds() >= 1; }, 90000);
        CHECK_OR_END(handedOver, "the next episode did not start: first page "
                                     << (page ? QStringLiteral("at %1 of %2 s, opened %3, auto-next %4, leaving %5")
                                                    .arg(page->positionSeconds())
                                                    .arg(page->durationSeconds())
                                                    .arg(page->isOpened())
                                                    .arg(page->autoNextTriggered())
                                                    .arg(page->isLeaving())
                                                    .toStdString()
                                              : std::string("gone"))
                                     << ", second page " << (second ? "made" : "not made") << videoSurfaceState());
        EXPECT_FALSE(page); // replaced
        EXPECT_EQ(root->depth(), depth + 1);
        EXPECT_EQ(root->current()->pageState(), second.data());
        // The handle is read again after the hand-over, so this checks the surface the player uses
        // now.
        const auto *surface = VideoSurfaceRegistry::instance().surface(MainPlayerHolder::instance().bridge.hwnd);
        EXPECT_TRUE(surface && surface->visible);
        CHECK_OR_END(co_await leave(second), "the second page did not close");
        EXPECT_EQ(root->depth(), depth);

        QCoreApplication::exit(0);
    }
};

// One process per scenario (ctest runs each test of this file on its own, see CMakeLists.txt).
class PlayerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        BackendProcess::Options options;
        options.generateMedia = true;
        backend = std::make_unique<BackendProcess>(options);
        // The backend has to be up before the configuration below reads its address and port. A
        // failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(backend->start(480000)) << backend->errorString().toStdString();
        // Points the update, catalogue, image and file host addresses at the local backend. The
        // file host value ends in /share/, the path that the share link scenario opens.
        env.useBackend(*backend, [&](AppConfig::Values &v) {
            v.updateSourceUrl = backend->baseUrl() + QStringLiteral("/updates");
            v.tmdbApiBaseUrl = backend->baseUrl() + QStringLiteral("/3");
            v.tmdbImageBaseUrl = backend->baseUrl();
            v.mediafireDomain = QStringLiteral("127.0.0.1:%1/share/").arg(backend->port());
        });
        scenario.backend = backend.get();
    }
    void TearDown() override { env.restore(); }

    // Takes the scenario as a member pointer, so the tests differ only in the step they name. The
    // step runs on the fixture's own Scenario, which outlives the coroutine.
    int run(QCoro::Task<void> (Scenario::*step)())
    {
        return runScenarioInRealStartup([this, step] { return (scenario.*step)(); }, 300000);
    }

    // Declared first and therefore destroyed last, after the environment that was set up from it
    // and the scenario that points to it.
    std::unique_ptr<BackendProcess> backend;
    TestEnvironment env;
    Scenario scenario;
};

TEST_F(PlayerEndToEnd, PlaysInTheMainWindowAndWritesItsHistory)
{
    // Failed expectations inside the scenario are recorded in this test directly; the comparison
    // adds that the scenario ended with code 0.
    EXPECT_EQ(run(&Scenario::playsInTheMainWindow), 0);
}

TEST_F(PlayerEndToEnd, ResumesWhereItWasLeft)
{
    EXPECT_EQ(run(&Scenario::resumesWhereItWasLeft), 0);
}

TEST_F(PlayerEndToEnd, ResolvesAShareLinkFirst)
{
    EXPECT_EQ(run(&Scenario::resolvesAShareLink), 0);
}

TEST_F(PlayerEndToEnd, StartsAFinishedTitleOver)
{
    EXPECT_EQ(run(&Scenario::startsAFinishedTitleOver), 0);
}

TEST_F(PlayerEndToEnd, HandsOverToTheNextEpisodeAtTheEnd)
{
    EXPECT_EQ(run(&Scenario::handsOverToTheNextEpisode), 0);
}

} // namespace
