// A player page that lost the shared player stays silent, in the real program (real start-up,
// home shell and series page, real libmpv, the reference backend). Episode 2 of a show has no
// link: "next episode" on episode 1 makes the home shell push the show's page over the player.
// The old page must not play on under it; the user then plays episode 3 from that page, and the
// old page must neither write episode 1's record with episode 3's position nor start a hand-over
// of its own at episode 3's end. The stored history must hold each episode's own progress.
#include "app/startup.h"
#include "config/app_config.h"
#include "navigation/video_player_route.h"
#include "providers/app_states.h"
#include "screens/detail/episodic_detail_state.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/watch_history_service.h"
#include "support/real_program_test.h"
#include "toolkit/task.h"

#include <QDateTime>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <iostream>

namespace {

QString sql(const BackendProcess &backend, const QString &statement)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {backend.dataDir() + QStringLiteral("/backend.sqlite3"), statement});
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::string describe(const QList<WatchHistory> &records)
{
    QStringList out;
    for (const WatchHistory &r : records)
        out << QStringLiteral("{id %1, S%2 E%3, episode id %4, at %5 of %6 s}")
                   .arg(r.id(), r.seasonNumber().value_or(QStringLiteral("-")),
                        r.episodeNumber().value_or(QStringLiteral("-")), r.episodeId().value_or(QStringLiteral("-")))
                   .arg(r.position())
                   .arg(r.totalDuration());
    return out.join(QStringLiteral(", ")).toStdString();
}

std::optional<WatchHistory> episodeRecord(const QList<WatchHistory> &records, const QString &number)
{
    for (const WatchHistory &r : records)
        if (r.episodeNumber() == number)
            return r;
    return std::nullopt;
}

struct Scenario {
    BackendProcess *backend = nullptr;
    QString seriesId;

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000),
                     "the application root never came");
        CHECK_OR_END(co_await eventually([] { return shownItem(QStringLiteral("loginScreen")); }, 60000),
                     "the login page never came");
        Navigator *root = tesmoraNavigatorKey().currentState();
        // Episode 1 was watched for 4 s: the continue-watching row offers it.
        co_await WatchHistoryService::clearWatchHistory();
        co_await WatchHistoryService::saveWatchHistory(WatchHistory(
            seriesId, QStringLiteral("Dizi"), QString(), QStringLiteral("series"), 4, 20,
            QDateTime::currentDateTime().addSecs(-60), QStringLiteral("1"), QStringLiteral("1"), std::nullopt));
        CHECK_OR_END(co_await signInThroughForm(*backend), "no home screen");
        // The home lists load around the row: click once they are in and the card stands still.
        QPointF cardAt(-1, -1);
        CHECK_OR_END(co_await eventually(
                         [&] {
                             QObject *lists = AppStates::current()
                                                  ? AppStates::current()->get(QStringLiteral("ContentProvider"))
                                                  : nullptr;
                             QQuickItem *card = shownItem(QStringLiteral("continueCard_0"));
                             if (!lists || lists->property("isLoading").toBool() || !centreInWindow(card))
                                 return false;
                             const QPointF at = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
                             const bool still = at == cardAt;
                             cardAt = at;
                             return still;
                         },
                         30000),
                     "no continue-watching card");
        clickItem(shownItem(QStringLiteral("continueCard_0")));
        CHECK_OR_END(co_await eventually([] { return topPlayer() && topPlayer()->positionSeconds() >= 5; }, 30000),
                     "episode 1 did not play" << videoSurfaceState());
        QPointer<VideoPlayerScreenState> old = topPlayer();
        if (!old->hasNextEpisode()) {
            const QList<WatchHistory> stored = co_await WatchHistoryService::getWatchHistory();
            CHECK_OR_END(false, "episode 1 has no next episode; the page plays '" << old->title().toStdString()
                                                                                  << "'; stored: " << describe(stored));
        }

        // "Next episode": no link for episode 2, the show's page comes over the player.
        old->nextEpisode();
        CHECK_OR_END(co_await eventually(
                         [&] {
                             return root->current() && root->current()->name() != QLatin1String("VideoPlayerScreen")
                                    && shownItem(QStringLiteral("seriesDetailScreen"));
                         },
                         20000),
                     "the show's page did not come");
        // The page gives up its hand-over once the callback has finished; it stays paused.
        CHECK_OR_END(co_await eventually([&] { return old && !old->isGoingToNextEpisode(); }, 10000),
                     "the hand-over was never given up");
        CHECK_OR_END(co_await nextFrame(mainWindow()) && co_await nextFrame(mainWindow()), "no frames");
        EXPECT_FALSE(old->isPlaying()) << "the old episode plays on under the show's page";
        EXPECT_EQ(old->player()->snapshot().pause, std::optional<bool>(true))
            << "the old episode plays on under the show's page";
        const int oldPosition = old->positionSeconds();

        // Episode 3 from the show's page.
        auto *show = qobject_cast<EpisodicDetailState *>(root->current()->pageState());
        CHECK_OR_END(show, "no show state");
        CHECK_OR_END(co_await eventually([&] { return show->episodeRows().size() >= 4; }, 20000), "no episode rows");
        show->watchEpisode(2);
        CHECK_OR_END(
            co_await eventually(
                [&] { return topPlayer() && topPlayer() != old.data() && topPlayer()->positionSeconds() >= 1; }, 30000),
            "episode 3 did not play" << videoSurfaceState());
        QPointer<VideoPlayerScreenState> third = topPlayer();
        EXPECT_TRUE(old) << "the old page is gone";
        // Played on from 5 s for longer than the old page's 10 s save timer, and long enough for
        // episode 3's own first record.
        CHECK_OR_END(co_await eventually([&]() -> bool { return third && third->positionSeconds() >= 16; }, 60000),
                     "episode 3 stalled" << videoSurfaceState());
        const QList<WatchHistory> midway = co_await WatchHistoryService::getWatchHistory();
        std::cout << "history while episode 3 plays: " << describe(midway) << std::endl;
        const auto first = episodeRecord(midway, QStringLiteral("1"));
        EXPECT_TRUE(first && first->position() <= oldPosition + 1 && first->totalDuration() == old->durationSeconds())
            << "episode 1's record: " << describe(midway);
        EXPECT_TRUE(episodeRecord(midway, QStringLiteral("3"))) << describe(midway);

        // Episode 3 ends: it hands over to episode 4; the old page starts nothing.
        const int depth = root->depth();
        third->seekTo(third->durationSeconds() - 2);
        CHECK_OR_END(
            co_await eventually([&] { return !third && topPlayer() && topPlayer()->positionSeconds() >= 1; }, 40000),
            "episode 3 did not hand over to episode 4" << videoSurfaceState());
        QPointer<VideoPlayerScreenState> fourth = topPlayer();
        EXPECT_EQ(fourth->args().episodeNumber, QStringLiteral("4"));
        EXPECT_EQ(root->depth(), depth) << "a page was pushed or left besides the hand-over";
        EXPECT_TRUE(old && !old->autoNextTriggered() && !old->isGoingToNextEpisode())
            << "the old page started a hand-over at episode 3's end";
        CHECK_OR_END(co_await eventually([&] { return fourth && fourth->positionSeconds() >= 6; }, 30000),
                     "episode 4 stalled" << videoSurfaceState());

        // Back, back: the old page, back on top without the player, goes too.
        fourth->back();
        CHECK_OR_END(
            co_await eventually([&] { return !fourth && shownItem(QStringLiteral("seriesDetailScreen")); }, 10000),
            "episode 4's page did not close");
        root->pop();
        CHECK_OR_END(co_await eventually([&] { return !old && shownItem(QStringLiteral("homeScreen")); }, 10000),
                     "the old page stayed");
        const QList<WatchHistory> last = co_await WatchHistoryService::getWatchHistory();
        std::cout << "history at the end: " << describe(last) << std::endl;
        const auto firstAtEnd = episodeRecord(last, QStringLiteral("1"));
        EXPECT_TRUE(firstAtEnd && firstAtEnd->position() <= oldPosition + 1) << describe(last);
        const auto thirdAtEnd = episodeRecord(last, QStringLiteral("3"));
        EXPECT_TRUE(thirdAtEnd && thirdAtEnd->position() + 5 >= thirdAtEnd->totalDuration()) << describe(last);
        // Newest first: the episodes in the order they were last watched.
        EXPECT_TRUE(!last.isEmpty() && last.first().episodeNumber() == QStringLiteral("4")) << describe(last);
        QCoreApplication::exit(0);
    }
};

class StalePlayerPageEndToEnd : public RealProgramTest {};

TEST_F(StalePlayerPageEndToEnd, NextEpisodeWithoutALinkThenAnotherEpisodeFromTheShowsPage)
{
    Scenario scenario;
    scenario.backend = backend.get();
    // A show whose episode 3 plays the 30 s clip (an episode's clip follows its show's id), and no
    // link for its episode 2.
    scenario.seriesId = sql(
        *backend, QStringLiteral("SELECT id FROM titles WHERE type='series' AND id % 3 = 1 ORDER BY id LIMIT 1;"));
    ASSERT_FALSE(scenario.seriesId.isEmpty());
    sql(*backend, QStringLiteral("DELETE FROM videos WHERE episode_id IN (SELECT id FROM episodes WHERE title_id=%1 "
                                 "AND season_number=1 AND episode_number=2);")
                      .arg(scenario.seriesId));
    EXPECT_EQ(sql(*backend, QStringLiteral("SELECT COUNT(*) FROM videos v JOIN episodes e ON v.episode_id=e.id "
                                           "WHERE e.title_id=%1 AND e.season_number=1 AND e.episode_number=2;")
                                .arg(scenario.seriesId)),
              QStringLiteral("0"));
    EXPECT_EQ(runScenario([&scenario] { return scenario.run(); }, 300000), 0);
}

} // namespace
