// The detail pages end to end: the real start-up sequence and main window against the reference
// backend with its generated media. Sign in, open a movie from the home rows and press İZLE (the
// clip plays), then open a series, choose season 2, play its first episode, let it end, and see
// the second episode's player page take its place.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "screens/detail/episodic_detail_state.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "support/real_program_test.h"
#include "toolkit/task.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Scenario {
    BackendProcess *backend = nullptr;

    QCoro::Task<void> run()
    {
        // A session kept from an earlier run of this test (same HOME) opens the home page directly.
        CHECK_OR_END(co_await eventually([] { return shownItem("loginScreen") || shownItem("homeScreen"); }, 90000),
                     "neither the login page nor the home page");
        const bool signedIn = shownItem("homeScreen") != nullptr;
        co_await WatchHistoryService::clearWatchHistory();
        QQuickWindow *window = mainWindow();
        if (!signedIn)
            CHECK_OR_END(co_await signInThroughForm(*backend), "no home page");
        CHECK_OR_END(co_await eventually([] { return shownItem("homeScreen") != nullptr; }, 30000), "no home page");
        const QString shots = qEnvironmentVariable("TESMORA_SCREENSHOT_DIR");

        // A movie from the "Yeni Filmler" row: its page with the backdrop, then İZLE plays the clip.
        CHECK_OR_END(co_await eventually([&] { return firstCardOf("section_1") != nullptr; }, 30000), "no movie cards");
        // The row starts at the bottom of the window: scroll it into view first.
        if (auto *list = shownItem("homeList"))
            list->setProperty("contentY", 450);
        CHECK_OR_END(co_await eventually([&] { return centreInWindow(firstCardOf("section_1")); }, 5000),
                     "the movie row did not scroll into view");
        clickItem(firstCardOf("section_1"));
        const bool pageCame = co_await eventually([] { return shownItem("movieDetailScreen") != nullptr; }, 20000);
        if (!pageCame)
            mainWindow()->grabWindow().save(QStringLiteral("/tmp/e2e-detail-fail.png"));
        CHECK_OR_END(pageCame, "the movie page never came");
        CHECK_OR_END(co_await eventually(
                         [] {
                             auto *b = shownItem("detailBackdrop");
                             return b && b->property("backdropShown").toBool();
                         },
                         20000),
                     "the movie page's backdrop never came");
        CHECK_OR_END(co_await eventually([] { return shownItem("castList") != nullptr; }, 10000), "no cast strip");
        if (!shots.isEmpty()) {
            co_await nextFrame(window);
            window->grabWindow().save(shots + "/movie-detail.png");
        }
        clickItem(shownItem("watchButton"));
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "the movie did not play" << videoSurfaceState());
        EXPECT_EQ(topPlayer()->property("title").toString().isEmpty(), false);
        topPlayer()->back();
        CHECK_OR_END(
            co_await eventually([] { return shownItem("movieDetailScreen") != nullptr && !topPlayer(); }, 10000),
            "the player did not close");
        clickItem(shownItem("backButton"));
        CHECK_OR_END(
            co_await eventually([] { return shownItem("homeScreen") && !shownItem("movieDetailScreen"); }, 10000),
            "the movie page did not close");

        // A series: season 2 from the menu, its first episode, played to its end.
        auto *homeList = shownItem("homeList");
        if (homeList)
            homeList->setProperty("contentY", 900);
        CHECK_OR_END(co_await eventually([&] { return firstCardOf("section_2") != nullptr; }, 30000),
                     "no series cards");
        CHECK_OR_END(co_await eventually([&] { return centreInWindow(firstCardOf("section_2")); }, 5000),
                     "the series row did not scroll into view");
        clickItem(firstCardOf("section_2"));
        CHECK_OR_END(
            co_await eventually([] { return shownItem("seriesDetailScreen") && shownItem("seasonSelector"); }, 20000),
            "the series page with its seasons never came");
        Navigator *root = tesmoraNavigatorKey().currentState();
        auto *series = qobject_cast<EpisodicDetailState *>(root->current()->pageState());
        CHECK_OR_END(series && series->seasonCount() >= 2, "the series has fewer than two seasons");
        clickItem(shownItem("seasonSelector"));
        CHECK_OR_END(co_await eventually([] { return shownItem("seasonMenuItem_2") != nullptr; }, 5000),
                     "no season menu");
        // Clicked once the menu has opened (its enter transition has ended) and has been drawn.
        CHECK_OR_END(co_await eventually(
                         [&] {
                             QObject *menu = findInTree<QObject>(window->contentItem(), QStringLiteral("seasonMenu"));
                             return menu && menu->property("opened").toBool();
                         },
                         5000),
                     "the season menu did not open");
        // Its rows are placed when the menu is first drawn; until then they all sit on the first row.
        CHECK_OR_END(co_await nextFrame(window), "the season menu was not drawn");
        clickItem(shownItem("seasonMenuItem_2"));
        CHECK_OR_END(
            co_await eventually([&] { return series->selectedSeason() == 2 && shownItem("episodeRow_0"); }, 5000),
            "season 2 was not chosen: season "
                << series->selectedSeason() << ", menu " << (shownItem("seasonMenuItem_2") ? "still shown" : "gone")
                << ", first episode row " << (shownItem("episodeRow_0") ? "shown" : "not shown"));
        EXPECT_EQ(shownItem("episodeHeading")->property("text").toString(), "Sezon 2 Bölümleri");
        if (!shots.isEmpty()) {
            co_await nextFrame(window);
            window->grabWindow().save(shots + "/series-detail.png");
        }
        // The cast strip above the episodes takes its final height when TMDB's credits arrive:
        // find where to click once it has, or the rows move under the pointer.
        CHECK_OR_END(co_await eventually([&] { return !series->isLoadingCast(); }, 30000), "the cast never loaded");
        CHECK_OR_END(co_await nextFrame(window), "the page was not drawn after its cast");
        QList<QQuickItem *> stills;
        collectItems(shownItem("episodeRow_0"), QStringLiteral("episodeStill"), stills);
        CHECK_OR_END(!stills.isEmpty(), "no still in the first row");
        shownItem("detailScroll")->setProperty("contentY", 0);
        // The row may lie below the window: scroll it into view first.
        QQuickItem *still = stills.first();
        const double y
            = still->mapToItem(shownItem("detailScroll")->property("contentItem").value<QQuickItem *>(), QPointF(0, 0))
                  .y();
        shownItem("detailScroll")->setProperty("contentY", std::max(0.0, y - 200));
        CHECK_OR_END(co_await eventually([&] { return centreInWindow(still); }, 5000),
                     "the first episode's still did not scroll into view");
        clickItem(still);
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "episode 1 did not play" << videoSurfaceState());
        QPointer<VideoPlayerScreenState> first = topPlayer();
        EXPECT_TRUE(first->title().contains("2. Sezon 1. Bölüm")) << first->title().toStdString();
        EXPECT_TRUE(first->hasNextEpisode());
        const int depth = root->depth();
        // Let it end: jump close to the end of the clip.
        first->seekTo(std::max(0.0, double(first->durationSeconds()) - 1.5));
        CHECK_OR_END(co_await eventually([&] { return topPlayer() && topPlayer() != first.data(); }, 30000),
                     "episode 2 did not follow");
        EXPECT_TRUE(topPlayer()->title().contains("2. Sezon 2. Bölüm")) << topPlayer()->title().toStdString();
        EXPECT_EQ(root->depth(), depth);
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 30000),
                     "episode 2 did not play" << videoSurfaceState());
        topPlayer()->back();
        CHECK_OR_END(
            co_await eventually([] { return shownItem("seriesDetailScreen") != nullptr && !topPlayer(); }, 10000),
            "the player did not close back to the series page");
        QCoreApplication::exit(0);
    }
};

class DetailEndToEnd : public RealProgramTest {};

TEST_F(DetailEndToEnd, MovieAndSeriesPagesPlayAndHandOverToTheNextEpisode)
{
    Scenario scenario;
    scenario.backend = backend.get();
    EXPECT_EQ(runScenario([&scenario] { return scenario.run(); }, 400000), 0);
}

} // namespace
