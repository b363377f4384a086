// The continue-watching row and direct episode playback on the home screen, against the loopback
// backend with a seeded watch history; the player is a page without a view that keeps its
// arguments.
#include "home_fixture.h"

#include "navigation/video_player_route.h"
#include "screens/routes.h"
#include "screens/detail/detail_page_state.h"
#include "providers/content_provider.h"
#include "services/catalogue/watch_history_service.h"
#include "support/frames.h"
#include "support/player_page_stub.h"
#include "toolkit/stopwatch.h"

#include <QTimer>
#include <QUrlQuery>

namespace {
// An episode map; `link` empty: no videos.
QByteArray episode(int id, const char *number, const char *link = "")
{
    // The link decides whether the videos key exists at all: an empty one leaves it out instead of
    // sending an empty list. The number is pasted in as raw JSON, so "5" arrives as an integer and
    // "5.0" as a real.
    const QByteArray videos = *link ? QByteArray(R"(,"videos":[{"hd":1,"link":")") + link + R"("}])" : QByteArray();
    return QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"episode_number":)" + number + videos + "}";
}

// Seasons and episodes keep the order given, so a caller can send them unsorted. The season number
// is raw JSON too: "2", "\"2\"" and "2.0" give an integer, a text and a real. Nothing is escaped,
// so names must be valid inside a JSON string.
QByteArray show(const char *name, std::initializer_list<std::pair<const char *, QByteArrayList>> seasons)
{
    // poster_url is sent empty, so a poster seen on a page built from this answer must have come
    // from elsewhere, such as the tapped row.
    QByteArray out = QByteArray(R"({"name":")") + name + R"(","poster_url":"","seasons":[)";
    bool first = true;
    for (const auto &[number, episodes] : seasons) {
        if (!first)
            out += ',';
        first = false;
        out += QByteArray(R"({"season_number":)") + number + R"(,"episodes":[)" + episodes.join(',') + "]}";
    }
    return out + "]}";
}

// Season 2 of series 7: episodes 1 to 3, each with a link.
QByteArray seriesSeven()
{
    // Season 2 is listed as 3, 1, 2 on purpose. Code that took the next array entry would follow
    // episode 3 with 1 and find nothing after 2; only ordering by number gives 1, 2, 3.
    return show("Dizi",
                {{"1", {episode(101, "1", "https://media.test/s1e1.mp4")}},
                 {"2",
                  {episode(203, "3", "https://media.test/s2e3.mp4"), episode(201, "1", "https://media.test/s2e1.mp4"),
                   episode(202, "2", "https://media.test/s2e2.mp4")}}});
}

// The position is out of a fixed duration of 1000, so 300 means 30 %. minutesAgo moves the
// record's time back, which fixes the order of records saved in the same instant.
WatchHistory history(const char *id, const char *type, qint64 position, std::optional<QString> season = {},
                     std::optional<QString> ep = {}, std::optional<QString> episodeId = {}, int minutesAgo = 0)
{
    // The constructor takes the episode before the season, the reverse of this helper's
    // parameters. Both are optional texts, so a swap would compile and only show as wrong labels
    // and failed matches.
    return WatchHistory(QString::fromLatin1(id), QStringLiteral("Dizi"), QString(), QString::fromLatin1(type), position,
                        1000, QDateTime::currentDateTime().addSecs(-60 * minutesAgo), std::move(ep), std::move(season),
                        std::move(episodeId));
}

// Each test starts from an empty history and a served catalogue, seeds its own records and then
// opens the home screen or reloads its row. Saving alone does not change a row already on screen.
class ContinueTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        // The history is reached through static calls, not through an object this fixture owns, so
        // it is emptied here. The row sizes expected below count from zero.
        runTask(WatchHistoryService::clearWatchHistory());
        serveCatalogue(1, 3, 3);
        server->route("GET", "/series/7", HttpsTestServer::json(seriesSeven()));
    }
    void TearDown() override
    {
        // One test attaches its own navigator to this shared key as a plain pointer. It is taken
        // off before the base tears down, so the key does not keep pointing at a navigator that
        // has ended.
        tesmoraNavigatorKey().attach(nullptr);
        HomeTest::TearDown();
    }
    // Records are saved one after another in the order listed, each write finished before the next
    // begins.
    void seed(std::initializer_list<WatchHistory> records)
    {
        for (const WatchHistory &r : records)
            runTask(WatchHistoryService::saveWatchHistory(r));
    }
    HomeScreenState *open()
    {
        makeRoot();
        auto *state = showHome(QSize(1280, 900));
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void. A failed wait is therefore reported and the test still goes on with the
        // state.
        EXPECT_TRUE(waitUntil([&] { return state->homeTabState() == "content"; }, 8000));
        EXPECT_TRUE(waitForBackendIdle()); // the row's read and the cards' details follow the catalogue
        return state;
    }
    // Null when the page on top is not a player, so tests use it both to wait for the player and
    // to prove that none opened.
    PlayerPageStub *top() const { return playerOf(nav->current()); }
    int detailRequests(const char *path) const { return requestsTo(path); }
    PlayerStubScope stubs;
};
} // namespace

TEST_F(ContinueTest, RowListsUnfinishedRecordsWithLabelsAndNoSectionWhenAllAreNearlyDone)
{
    // 95 % and 92 % watched: both count as nearly done, so neither makes a card and the section
    // itself is left out.
    seed({history("9", "movie", 950), history("7", "series", 920, "2", "5")});
    auto *state = open();
    EXPECT_TRUE(state->continueWatching().isEmpty());
    EXPECT_EQ(state->homeSections().first().toMap()["kind"].toString(), "catalogue");
    EXPECT_FALSE(item("continueWatchingSection"));

    // The movie is dated five minutes back and the series now, so the series is expected at index
    // 0 although it was saved second.
    seed({history("9", "movie", 450, {}, {}, {}, 5), history("7", "series", 300, "2", "5", "205")});
    runTask(state->_loadContinueWatching());
    const QVariantList entries = state->continueWatchingEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].toMap()["episodeLabel"].toString(), QStringLiteral("2. Sezon \u00B7 5. Bölüm"));
    // 300 of 1000 is 30 %. The remaining 700 seconds are 11.67 minutes, which the text below shows
    // as 12.
    EXPECT_DOUBLE_EQ(entries[0].toMap()["progress"].toDouble(), 30.0);
    EXPECT_EQ(entries[0].toMap()["remainingText"].toString(), "12 dk kaldı");
    EXPECT_EQ(entries[1].toMap()["episodeLabel"].toString(), "");
    EXPECT_EQ(state->homeSections().first().toMap()["kind"].toString(), "continueWatching");
    // The cards resolve: series 7 through its detail answer, the movie unknown to both is the placeholder.
    ASSERT_TRUE(waitUntil([&] { return item("continueCard_1") && item("continueCard_1")->isVisible(); }, 8000));
    auto *year = qobject_cast<QQuickItem *>(findNamed(item("continueCard_1"), "genresText"));
    // The placeholder has no genres, so the card falls back to the word for its type.
    EXPECT_EQ(year->property("text").toString(), "Film");
    EXPECT_FALSE(qobject_cast<QQuickItem *>(findNamed(item("continueCard_1"), "episodeLabel"))->isVisible());
}

TEST_F(ContinueTest, InvalidIdIsAPlaceholderAndItsTapWarnsWithoutAskingTheBackend)
{
    seed({history("abc", "movie", 100)});
    auto *state = open();
    ASSERT_EQ(state->continueWatching().size(), 1);
    // "abc" is not a number, so the id becomes 0. Asking for the content directly shows what the
    // card gets without going through the view.
    const Content c = runTask(state->_getContentForHistory(state->continueWatching().first()));
    EXPECT_EQ(c.id(), 0);
    EXPECT_EQ(c.type(), ContentType::movie);
    // Counted after the direct call above, so that only requests caused by the tap can raise the
    // number.
    const int before = int(server->requests().size());
    state->tapContinueWatching(0);
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_EQ(host->text(), "Geçersiz içerik ID'si.");
    EXPECT_EQ(host->background(), QColor(0xFFF97316));
    // Without this wait a request sent late by the tap could be missed by the count below.
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(int(server->requests().size()), before);
}

TEST_F(ContinueTest, RemoveKeepsTheShowsOtherEpisodesClearEmptiesAndFailedWritesShowRed)
{
    // Two episodes of one show and a movie give three cards: records are kept per episode, not per
    // show.
    seed({history("7", "series", 100, "1", "1"), history("7", "series", 100, "1", "2"), history("9", "movie", 100)});
    auto *state = open();
    ASSERT_EQ(state->continueWatching().size(), 3);
    // The stub's key must match the stored record's, and neither has an episode id. Here the
    // episode comes before the season, which "1", "1" hides but the "2", "1" further down shows.
    const QString removedKey = WatchHistory::stubForEpisodeKey("series", "7", {}, "1", "1").uniqueKey();
    // The three records are saved at almost the same moment, so the test looks the card up by key
    // and does not rely on its place in the row.
    int index = -1;
    for (int i = 0; i < 3; ++i)
        if (state->continueWatching().at(i).uniqueKey() == removedKey)
            index = i;
    ASSERT_GE(index, 0);

    // A store that refuses the write: red text, the card stays.
    PreferencesStore::setFaultHook([](const char *op, const QString &) {
        // Opening the store is let through, so the failure comes from the operation on it and not
        // from getting the store.
        if (QByteArray(op) != "instance")
            throw std::runtime_error("disk full");
    });
    state->removeContinueWatching(index);
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_EQ(host->text(), "Kaldırılırken bir hata oluştu");
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    EXPECT_EQ(state->continueWatching().size(), 3);
    state->clearContinueWatching();
    // Waits for the text, not for a message being shown: the one from the failed removal may still
    // be up and would end the wait at once.
    ASSERT_TRUE(waitUntil([&] { return host->text() == "Temizlenirken bir hata oluştu"; }, 3000));
    EXPECT_EQ(state->continueWatching().size(), 3);
    // The hook is static and would go on failing every later write, so it is lifted before the
    // removal that must succeed.
    PreferencesStore::setFaultHook({});

    // The same index still names the same card, because both failed attempts left the list as it
    // was.
    state->removeContinueWatching(index);
    ASSERT_TRUE(waitUntil([&] { return state->continueWatching().size() == 2; }, 3000));
    EXPECT_EQ(host->text(), "Dizi izleme geçmişinden kaldırıldı");
    EXPECT_EQ(host->background(), QColor(0xFF22C55E));
    EXPECT_EQ(host->current().durationMs, 2000);
    QStringList keys;
    for (const WatchHistory &r : state->continueWatching())
        keys << r.uniqueKey();
    // Episode 2 of season 1 must survive. Removing by show id alone would have taken it along with
    // episode 1.
    EXPECT_TRUE(keys.contains(WatchHistory::stubForEpisodeKey("series", "7", {}, "2", "1").uniqueKey()));
    // Read back from the service, because the row could have dropped the card without the store
    // having changed.
    EXPECT_EQ(runTask(WatchHistoryService::getWatchHistory()).size(), 2);

    // Clearing deletes the whole history, the finished records included.
    seed({history("8", "movie", 990)});
    // The store now holds three records while the row has two cards, as the one at 99 % is not
    // listed.
    state->clearContinueWatching();
    ASSERT_TRUE(waitUntil([&] { return state->continueWatching().isEmpty(); }, 3000));
    EXPECT_EQ(host->text(), "İzleme geçmişi temizlendi");
    EXPECT_TRUE(runTask(WatchHistoryService::getWatchHistory()).isEmpty());
    EXPECT_EQ(state->homeSections().first().toMap()["kind"].toString(), "catalogue");
}

TEST_F(ContinueTest, ResumeReloadsOnceHalfASecondLaterAndNotOnceTheScreenIsGone)
{
    auto *state = open();
    ASSERT_TRUE(state->continueWatching().isEmpty());
    seed({history("9", "movie", 100)});
    // Leaving the active state must not start the delay; only the return to it does.
    state->didChangeAppLifecycleState(Qt::ApplicationInactive);
    EXPECT_FALSE(state->isResumeReloadPending());
    // Started before the state change, so the measured time cannot come out shorter than the delay
    // itself.
    const Stopwatch resumed;
    state->didChangeAppLifecycleState(Qt::ApplicationActive);
    EXPECT_TRUE(state->isResumeReloadPending());
    settle();
    // The record is already stored, yet the row must stay empty until the delay has passed.
    EXPECT_TRUE(state->continueWatching().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return state->continueWatching().size() == 1; }, 2000));
    // For half a second the lower bound is 500 * 0.95 - 1 = 474 ms.
    EXPECT_GE(resumed.elapsedMs(), HomeScreenState::resumeReloadMs * 0.95 - 1); // Qt timers may fire up to 5 % early

    // The screen removed before the delay ends: nothing runs (its timer went with it). A timer of
    // the same length started after it has fired once the screen's would have.
    env.scaleTime(0.02);
    // Turns null when the state is deleted, which lets the test prove that the page has really
    // gone before the delay ends.
    QPointer<HomeScreenState> gone(state);
    state->didChangeAppLifecycleState(Qt::ApplicationActive);
    QTimer after;
    after.setSingleShot(true);
    // Started through Clock like other scaled timers, so it is shortened by the same factor and
    // stays comparable with the screen's.
    Clock::start(after, std::chrono::milliseconds(HomeScreenState::resumeReloadMs));
    // A replacement removes the home page. A plain push would only cover it and leave its timer
    // running.
    nav->pushReplacement(Route::named(QStringLiteral("other")));
    settle(); // the page is deleted
    EXPECT_TRUE(gone.isNull());
    ASSERT_TRUE(waitUntil([&] { return !after.isActive(); }, 5000));
    settle();
}

TEST_F(ContinueTest, TapResumesTheStoredEpisodeWithTheNextOneAndReloadsWhenThePlayerCloses)
{
    seed({history("7", "series", 100, "2", "2", "202")});
    auto *state = open();
    state->tapContinueWatching(0);
    ASSERT_TRUE(waitUntil([&] { return top() != nullptr; }, 5000));
    // Refers into the player page, so it is read only before the pop below.
    const VideoPlayerArgs &a = top()->args;
    EXPECT_EQ(a.title, "Dizi - 2. Sezon 2. Bölüm");
    EXPECT_EQ(a.videoUrl, "https://media.test/s2e2.mp4");
    EXPECT_EQ(a.contentId, QStringLiteral("7"));
    EXPECT_EQ(a.contentType, QStringLiteral("series"));
    EXPECT_EQ(a.seasonNumber, QStringLiteral("2"));
    EXPECT_EQ(a.episodeNumber, QStringLiteral("2"));
    EXPECT_EQ(a.episodeId, QStringLiteral("202"));
    EXPECT_FALSE(a.isTrailer);
    // Episode 3 follows episode 2 by number, although 2 is the last entry in the served list.
    EXPECT_TRUE(a.onNextEpisode);

    // Closing the player reloads the row.
    seed({history("9", "movie", 100)});
    // Closing the player is the only trigger here: the test neither calls the load nor changes the
    // app state.
    nav->pop();
    EXPECT_TRUE(waitUntil([&] { return state->continueWatching().size() == 2; }, 3000));

    // The last episode of its season gets no next episode.
    runTask(WatchHistoryService::clearWatchHistory());
    seed({history("7", "series", 100, "2", "3")});
    // Replaces the old cards, so that index 0 below is the new record and not the one just
    // cleared.
    runTask(state->_loadContinueWatching());
    state->tapContinueWatching(0);
    ASSERT_TRUE(waitUntil([&] { return top() != nullptr; }, 5000));
    EXPECT_EQ(top()->args.videoUrl, "https://media.test/s2e3.mp4");
    // Episode 3 is first in the served list but last by number, so taking the next array entry
    // would wrongly offer episode 1.
    EXPECT_FALSE(top()->args.onNextEpisode);
}

TEST_F(ContinueTest, SeasonMatchingKeepsTextAndIntegerButNotReal)
{
    const char *link = "https://media.test/match.mp4";
    // Four shows differing only in how a number is written: season 2, season "2", season 2.0, and
    // season 2 with episode 5.0. The record asks for the texts "2" and "5" each time.
    server->route("GET", "/series/21", HttpsTestServer::json(show("A", {{"2", {episode(1, "5", link)}}})));
    server->route("GET", "/series/22", HttpsTestServer::json(show("B", {{"\"2\"", {episode(1, "5", link)}}})));
    server->route("GET", "/series/23", HttpsTestServer::json(show("C", {{"2.0", {episode(1, "5", link)}}})));
    server->route("GET", "/series/24", HttpsTestServer::json(show("D", {{"2", {episode(1, "5.0", link)}}})));
    auto *state = open();
    const struct {
        const char *id;
        bool plays;
    } cases[] = {{"21", true}, {"22", true}, {"23", false}, {"24", false}};
    for (const auto &c : cases) {
        // Clears the previous case's message, so its text cannot satisfy the check for this one.
        host->hide();
        runTask(state->_onContinueWatchingTap(history(c.id, "series", 100, "2", "5")));
        if (c.plays) {
            ASSERT_TRUE(top()) << c.id;
            EXPECT_EQ(top()->args.videoUrl, link);
            // Returns to the home screen, so that the next case does not find this player still on
            // top.
            nav->pop();
        } else {
            EXPECT_FALSE(top()) << c.id;
            EXPECT_EQ(host->text(), "Video URL'si bulunamadı, detay sayfasına yönlendiriliyor...") << c.id;
            EXPECT_EQ(host->background(), QColor(0xFFF59E0B));
            EXPECT_EQ(host->actionLabel(), "İptal");
        }
        settle();
    }
}

TEST_F(ContinueTest, NoLinkWarnsAmberAndTheDetailPageOpensTwoSecondsLaterEvenAfterCancel)
{
    auto *state = open();
    // Shortens the two-second delay to 0.4 s.
    Clock::setTimeScale(0.2);
    // Spawned and not run to its end, because the cancel below has to happen while the tap's work
    // is still waiting. The record names a season but no episode, so no link can be found.
    spawn(state->_onContinueWatchingTap(history("7", "series", 100, "2", {})));
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_EQ(host->text(), "Video URL'si bulunamadı, detay sayfasına yönlendiriliyor...");
    // The action hides the message but does not call off the move to the detail page, as the wait
    // below shows.
    host->triggerAction();
    EXPECT_FALSE(host->isShown());
    EXPECT_TRUE(waitUntil([&] { return topName() == "seriesDetail"; }, 3000));
    auto *detail = qobject_cast<DetailPageState *>(nav->current()->pageState());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->content().title(), "Dizi");
}

TEST_F(ContinueTest, MalformedAnswersShowTheCutFailureTextAndAnimeMatchesByEpisodeId)
{
    // The link is the number 42 and not a text. That is treated as a malformed answer, not as a
    // missing link, so the error text appears.
    server->route("GET", "/series/30",
                  HttpsTestServer::json(show("X", {{"1", {R"({"id":1,"episode_number":1,"video_url":42})"}}})));
    server->route("GET", "/animes/40",
                  HttpsTestServer::json(show("An", {{"1",
                                                     {episode(305, "1", "https://media.test/a1.mp4"),
                                                      episode(306, "2", "https://media.test/a2.mp4")}}})));
    auto *state = open();
    runTask(state->_onContinueWatchingTap(history("30", "series", 100, "1", "1")));
    EXPECT_TRUE(host->text().startsWith("Video açılırken hata: ")) << host->text().toStdString();
    // The prefix is 22 characters long; the reason after it is at most 80 plus the ellipsis.
    EXPECT_LE(host->text().size(), 22 + 81);
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    EXPECT_FALSE(top());

    // Episode number 99 does not exist in the season, so only the stored id 305 can lead to the
    // first episode's link.
    runTask(state->_onContinueWatchingTap(history("40", "anime", 100, "1", "99", "305")));
    ASSERT_TRUE(top());
    EXPECT_EQ(top()->args.videoUrl, "https://media.test/a1.mp4");
    EXPECT_TRUE(top()->args.onNextEpisode);
}

TEST_F(ContinueTest, RowTapsChainThroughTheRootNavigatorAndStopAtTheSeasonEnd)
{
    // The row's id 201 is the episode and series_id 7 the show; the player must receive them as
    // episodeId and contentId.
    server->route("GET", "/series/latest-episodes",
                  HttpsTestServer::json(
                      R"([{"id":201,"series_id":7,"series_name":"Dizi","poster_path":"https://p","season_number":2,)"
                      R"("episode_number":1,"episode_name":"","video_updated_at":"2025-01-01 10:00:00"}])"));
    auto *state = open();
    ASSERT_TRUE(waitUntil([&] { return state->catalogue()->latestSeriesEpisodes()->size() == 1; }, 5000));
    // From here the replacement goes through the root navigator; it is detached further down to
    // try the other way.
    tesmoraNavigatorKey().attach(nav.get());

    // Two quick taps: one player.
    server->route("GET", "/series/7", answer(200, seriesSeven(), 300));
    // The depth with only the home screen up. One player means depth + 1, however many episodes
    // have been chained.
    const int depth = nav->depth();
    state->tapSeriesEpisode(0);
    state->tapSeriesEpisode(0);
    ASSERT_TRUE(waitUntil([&] { return top() != nullptr; }, 5000));
    ASSERT_TRUE(waitForBackendIdle()); // a second fetch would have ended by now
    EXPECT_EQ(nav->depth(), depth + 1);
    // Started from this row the title has no dash, unlike "Dizi - 2. Sezon 2. Bölüm" from the
    // continue-watching row.
    EXPECT_EQ(top()->args.title, "Dizi 2. Sezon 1. Bölüm");
    EXPECT_EQ(top()->args.episodeId, QStringLiteral("201"));
    EXPECT_EQ(top()->args.contentId, QStringLiteral("7"));

    // The player asks for the next episode: it replaces the page, and the first page's leaving
    // reloads the row once.
    seed({history("9", "movie", 100)});
    // The page is deleted once replaced. A guarded pointer then turns null, and the comparison
    // with the new top page still holds.
    QPointer<PlayerPageStub> first(top());
    spawn(first->args.onNextEpisode(first));
    ASSERT_TRUE(waitUntil([&] { return top() && top() != first; }, 5000));
    // Unchanged depth shows that the next player replaced the first one and was not stacked on it.
    EXPECT_EQ(nav->depth(), depth + 1);
    EXPECT_EQ(top()->args.episodeNumber, QStringLiteral("2"));
    EXPECT_TRUE(waitUntil([&] { return state->continueWatching().size() == 1; }, 3000));

    // Without the root navigator the context's navigator replaces; the season's last has no next.
    tesmoraNavigatorKey().attach(nullptr);
    QPointer<PlayerPageStub> second(top());
    spawn(second->args.onNextEpisode(second));
    ASSERT_TRUE(waitUntil([&] { return top() && top() != second; }, 5000));
    EXPECT_EQ(top()->args.episodeNumber, QStringLiteral("3"));
    EXPECT_FALSE(top()->args.onNextEpisode);
    // Back on top after a replaced page, the home reads the row again: what the replacing page
    // saved shows.
    seed({history("8", "movie", 100), history("9", "movie", 100)});
    nav->pop();
    EXPECT_TRUE(waitUntil([&] { return state->continueWatching().size() == 2; }, 3000));

    // A page closed before the fetch ends is replaced by nothing.
    state->tapSeriesEpisode(0);
    ASSERT_TRUE(waitUntil([&] { return top() != nullptr; }, 5000));
    QPointer<PlayerPageStub> third(top());
    spawn(third->args.onNextEpisode(third));
    // Closes the page while the fetch for the next episode is still under way, as the spawned call
    // has not been waited for.
    nav->pop();
    // The fetch ends, then a replacement would wait for a frame.
    ASSERT_TRUE(waitForBackendIdle());
    ASSERT_TRUE(waitForFrame(*window));
    settle();
    EXPECT_FALSE(top());
    // Back at the home screen's own depth: the late answer neither opened a player nor removed
    // another page.
    EXPECT_EQ(nav->depth(), depth);
}

TEST_F(ContinueTest, RowsWithoutLinksFallBack)
{
    server->route(
        "GET", "/series/latest-episodes",
        HttpsTestServer::json(
            R"([{"id":1,"series_id":50,"series_name":"Boş","poster_path":"https://p","season_number":1,"episode_number":1,"episode_name":""}])"));
    server->route(
        "GET", "/animes/latest-episodes",
        HttpsTestServer::json(
            R"([{"id":1,"anime_id":60,"anime_name":"Boş","poster_path":"https://p","season_number":1,"episode_number":1,"episode_name":""}])"));
    // This episode has no videos key at all, while the anime below has a link that is refused
    // because of its scheme. Both must end as "no video".
    server->route("GET", "/series/50", HttpsTestServer::json(show("Boş", {{"1", {episode(1, "1")}}})));
    server->route("GET", "/animes/60",
                  HttpsTestServer::json(show("Boş", {{"1", {episode(1, "1", "file:///etc/passwd")}}})));
    auto *state = open();
    ASSERT_TRUE(waitUntil([&] { return state->catalogue()->latestAnimeEpisodes()->size() == 1; }, 5000));
    // The anime goes first because its failure only shows a message and leaves the home screen in
    // place for the series tap.
    state->tapAnimeEpisode(0);
    ASSERT_TRUE(waitUntil([&] { return host->text() == "Video bulunamadı"; }, 3000));
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    EXPECT_FALSE(top());
    // A series without a link goes on to its detail page, where the anime row stops at the
    // message.
    state->tapSeriesEpisode(0);
    ASSERT_TRUE(waitUntil([&] { return topName() == "seriesDetail"; }, 3000));
    EXPECT_EQ(host->text(), "Video bulunamadı, dizi detay sayfasına yönlendiriliyor");
    EXPECT_EQ(host->current().durationMs, 2000);
    auto *detail = qobject_cast<DetailPageState *>(nav->current()->pageState());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->content().title(), "Boş");
    // The served show has an empty poster_url, so this address can only come from the tapped row's
    // poster_path.
    EXPECT_EQ(detail->content().posterUrl(), "https://p");
}
