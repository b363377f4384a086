// The all-contents page against the loopback backend: its modes, the page counter starting at 1,
// paging and its end, the partial-page rules of the two episode modes, the grid cells and the
// episode player.
#include "home_fixture.h"

#include "screens/all_contents/all_contents_screen.h"
#include "screens/routes.h"
#include "support/model_checks.h"
#include "support/player_page_stub.h"
#include "widgets/content_card.h"

#include <QUrlQuery>

namespace {
// Builds a JSON array of count rows whose id and episode_number both run up from the first
// argument, so episodeRows(21, 7) holds episodes 21 to 27. showKey is the prefix of the id and
// name keys, which differ between the series and anime lists. A non-empty bad goes in raw after
// the good rows, so it has to be valid JSON itself, or the whole array stops parsing instead of
// the one row failing.
QByteArray episodeRows(int from, int count, const char *showKey = "series", const char *bad = "")
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        const int id = from + i;
        // Each arg() fills the lowest marker left, wherever it occurs: the id goes into %1,
        // showKey into both %2, and the id again into %3.
        out += QStringLiteral(R"({"id":%1,"%2_id":7,"%2_name":"Dizi","poster_path":"https://p","season_number":1,)"
                              R"("episode_number":%3,"episode_name":"","video_updated_at":"2025-01-01 10:00:00"})")
                   .arg(id)
                   .arg(QString::fromLatin1(showKey))
                   .arg(id)
                   .toUtf8();
    }
    // The comma is due only after earlier rows; with a count of 0 the bad row opens the array.
    if (*bad)
        out += QByteArray(count ? "," : "") + bad;
    return out + "]";
}

// Ids and names follow from the range, so titles(7, 2, type) gives T7 and T8, and two calls over
// the same range give titles with the same ids.
QList<Content> titles(int from, int count, ContentType type)
{
    QList<Content> out;
    for (int i = 0; i < count; ++i)
        out.append(Content(from + i, QStringLiteral("T%1").arg(from + i), "", "", "", 5, {},
                           QDateTime::currentDateTime(), type));
    return out;
}

class AllContentsTest : public HomeTest {
protected:
    // Opens the page and returns its state, or null when the current page's state is of another
    // type. Later calls within one test put a further page on top of the earlier one, and states
    // returned before can still be driven.
    AllContentsScreenState *push(const QString &title, const QList<Content> &items = {})
    {
        if (!root)
            makeRoot();
        if (nav->depth() == 0) // the page is opened from another, so leaving it is possible
            nav->push(Route::named(QStringLiteral("home")));
        nav->push(Routes::allContents(title, items));
        return qobject_cast<AllContentsScreenState *>(nav->current()->pageState());
    }
    // Reads the page numbers back from the server's request log, so a test sees which pages were
    // asked for, in what order and how often. A request without a page parameter would count as 0.
    QList<int> pagesAsked(const char *path) const
    {
        QList<int> pages;
        for (const auto &r : server->requests())
            if (r.path == path)
                pages << QUrlQuery(QString::fromLatin1(r.query)).queryItemValue("page").toInt();
        return pages;
    }
    // As a member it is built after the base fixture and destroyed before it, so it spans the
    // whole body of a test.
    PlayerStubScope stubs;
};
} // namespace

// The grid's cells through what the page does to them: pages appended under a spinner that goes
// and comes, the last page, other cells replacing them, an empty grid. After each step the rows
// are the cells given and then the spinner while more is to come.
TEST(AllContentsModel, SyncsKeepTheModelRulesAndEndOnTheCellsAndTheSpinner)
{
    // Both ends are included, hence the + 1: titleCells(7, 8) gives two cells. Rank 0 stands for a
    // title without a rank.
    auto titleCells = [](int from, int to) {
        QList<QVariantMap> out;
        for (const Content &c : titles(from, to - from + 1, ContentType::movie))
            out.append({{"kind", "title"}, {"card", ContentCardRules::cardData(c)}, {"rank", 0}});
        return out;
    };
    const QList<QVariantMap> episodes {
        {{"kind", "episode"}, {"image", "https://p/1"}, {"title", "Dizi 1. Sezon 1. Bölüm"}, {"time", "2 saat önce"}},
        {{"kind", "episode"}, {"image", "https://p/2"}, {"title", "Dizi 1. Sezon 2. Bölüm"}, {"time", "1 gün önce"}},
    };
    // Each step starts from the rows the one before it left, so the order is part of the test: six
    // titles lose the spinner, get it back, stay as they are, and are then replaced. Moving or
    // dropping a step changes which transition is covered.
    const struct {
        const char *what;
        QList<QVariantMap> cells;
        bool spinner;
    } steps[] = {
        {"a first page, more to come", titleCells(1, 3), true},
        {"the next page", titleCells(1, 5), true},
        {"the last page", titleCells(1, 6), false},
        {"nothing new but more to come", titleCells(1, 6), true},
        {"the same again", titleCells(1, 6), true},
        {"other titles", titleCells(7, 8), false},
        {"nothing yet, more to come", {}, true},
        {"episodes", episodes, false},
        {"empty", {}, false},
    };
    AllContentsModel model;
    // Attached before the first sync, so that the changes of the first step are watched too.
    // Declared after the model, it is destroyed while the model still exists.
    ModelChecks checks(&model);
    for (const auto &step : steps) {
        model.sync(step.cells, step.spinner);
        QVariantList kinds, cells;
        for (const QVariantMap &c : step.cells) {
            kinds.append(c.value("kind"));
            cells.append(c);
        }
        if (step.spinner) {
            kinds.append(QStringLiteral("spinner"));
            // The spinner row carries an empty map, not a missing value, so both role columns have
            // the same length: the first step expects three cells and the spinner, four rows.
            cells.append(QVariantMap());
        }
        EXPECT_EQ(roleColumn(model, AllContentsModel::KindRole), kinds) << step.what;
        EXPECT_EQ(roleColumn(model, AllContentsModel::CellRole), cells) << step.what;
        EXPECT_EQ(model.count(), kinds.size()) << step.what;
    }
}

TEST_F(AllContentsTest, TitlesPageFromPageTwoKeepRepeatsAndEndOnAnEmptyPage)
{
    // Page 2 repeats the titles the page was opened with, and any other page is an empty array.
    // Dropping repeats would leave 20 titles where 40 are expected.
    server->route("GET", "/movies", [](const HttpsTestServer::Request &r) {
        const int page = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue("page").toInt();
        return HttpsTestServer::json(page == 2 ? titleRows(1, 20, "movie") : QByteArray("[]"));
    });
    auto *s = push("Tüm Filmler", titles(1, 20, ContentType::movie));
    ModelChecks checks(s->model());     // through the pages below
    EXPECT_EQ(s->model()->count(), 21); // 20 titles and the spinner cell
    // This scroll and the one to 800 straddle the point where loading starts: 799 of 1000 asks for
    // nothing, 800 asks for page 2. Waiting until the backend is idle gives an unwanted request
    // time to reach the log.
    s->onScroll(799, 1000);
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_TRUE(pagesAsked("/movies").isEmpty());
    s->onScroll(800, 1000);
    ASSERT_TRUE(waitUntil([&] { return s->contents().size() == 40 && !s->isLoadingContents(); }, 5000));
    EXPECT_EQ(server->requests().last().query, "page=2&limit=20");
    EXPECT_EQ(s->contents().at(20).id(), 1); // the same titles again
    EXPECT_EQ(s->contentPage(), 2);
    s->onScroll(2000, 2000);
    ASSERT_TRUE(waitUntil([&] { return !s->hasMoreContents(); }, 5000));
    EXPECT_EQ(pagesAsked("/movies"), (QList<int> {2, 3}));
    // The empty page 3 ended the paging and took the spinner along, so the rows are the 40 titles
    // and not 41.
    EXPECT_EQ(s->model()->count(), 40);
    s->onScroll(2000, 2000);
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(pagesAsked("/movies").size(), 2);
}

TEST_F(AllContentsTest, FirstTitleDecidesTheTypeTopTenRanksAndEmptyListsRequestNothing)
{
    server->route("GET", "/animes", HttpsTestServer::json(titleRows(3000, 2, "movie")));
    // One anime ahead of three movies: the request goes to /animes because of the first item
    // alone. The four titles and the two rows served make the six waited for.
    QList<Content> mixed = titles(1, 1, ContentType::anime);
    mixed.append(titles(2, 3, ContentType::movie));
    auto *s = push("Tüm Animeler", mixed);
    // With an extent of 0 the page already counts as scrolled to its end, so this starts a load.
    s->onScroll(0, 0);
    ASSERT_TRUE(waitUntil([&] { return s->contents().size() == 6; }, 5000));
    EXPECT_EQ(pagesAsked("/animes"), QList<int> {2});
    EXPECT_EQ(s->contents().last().type(), ContentType::anime); // read as the first title's type

    auto *top = push("Top 10", titles(1, 25, ContentType::movie));
    // There is no spinner here, 25 rows for 25 titles. Ranks stop at the tenth: index 9 has rank
    // 10 and index 10 has 0.
    EXPECT_EQ(top->model()->count(), 25);
    const auto cell
        = [&](int i) { return top->model()->data(top->model()->index(i), AllContentsModel::CellRole).toMap(); };
    EXPECT_EQ(cell(0)["rank"].toInt(), 1);
    EXPECT_EQ(cell(9)["rank"].toInt(), 10);
    EXPECT_EQ(cell(10)["rank"].toInt(), 0);
    top->onScroll(1000, 1000);

    auto *empty = push("Tüm Diziler");
    EXPECT_EQ(empty->model()->count(), 1); // the lone spinner cell
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_TRUE(pagesAsked("/series").isEmpty());
}

TEST_F(AllContentsTest, EpisodeModesLoadAtOpenAndOnlyAnEmptyPageEndsPaging)
{
    int served = 0;
    server->route("GET", "/series/latest-episodes", [&](const HttpsTestServer::Request &r) {
        ++served;
        // Page 1 is full, page 2 is short with 7 rows and page 3 is empty, which separates a short
        // page from the real end.
        const int page = QUrlQuery(QString::fromLatin1(r.query)).queryItemValue("page").toInt();
        return HttpsTestServer::json(page == 1   ? episodeRows(1, 20)
                                     : page == 2 ? episodeRows(21, 7)
                                                 : QByteArray("[]"));
    });
    // No titles are passed: the page title alone selects the episode mode, and page 1 is requested
    // without a scroll.
    auto *s = push("Yeni Dizi Bölümleri");
    ModelChecks checks(s->model()); // through the pages below
    EXPECT_EQ(s->model()->count(), 1);
    ASSERT_TRUE(waitUntil([&] { return s->seriesEpisodes().size() == 20 && !s->isLoadingSeriesEpisodes(); }, 5000));
    EXPECT_EQ(s->model()->count(), 21);
    s->onScroll(1000, 1000);
    ASSERT_TRUE(waitUntil([&] { return s->seriesEpisodes().size() == 27 && !s->isLoadingSeriesEpisodes(); }, 5000));
    EXPECT_TRUE(s->hasMoreSeriesEpisodes()); // 7 rows do not end it
    s->onScroll(1000, 1000);
    ASSERT_TRUE(waitUntil([&] { return !s->hasMoreSeriesEpisodes(); }, 5000));
    // The short page did not stop the paging, so a third request was needed to find the end; 20
    // and 7 rows remain, without a spinner.
    EXPECT_EQ(pagesAsked("/series/latest-episodes"), (QList<int> {1, 2, 3}));
    EXPECT_EQ(s->model()->count(), 27);
}

TEST_F(AllContentsTest, AnUnreadableRowKeepsEarlierSeriesRowsButDropsTheWholeAnimePage)
{
    // The row is well-formed JSON, but its id is text and its other fields are absent, so the
    // array parses and only reading this row fails.
    const char *bad = R"({"id":"x"})";
    server->route("GET", "/series/latest-episodes", HttpsTestServer::json(episodeRows(1, 3, "series", bad)));
    server->route("GET", "/animes/latest-episodes", HttpsTestServer::json(episodeRows(1, 3, "anime", bad)));
    auto *series = push("Yeni Dizi Bölümleri");
    // For series the three rows ahead of the bad one stay and the counter moves on to 2, so the
    // counter shows that the load has finished.
    ASSERT_TRUE(
        waitUntil([&] { return !series->isLoadingSeriesEpisodes() && series->seriesEpisodePage() == 2; }, 5000));
    EXPECT_EQ(series->seriesEpisodes().size(), 3);
    EXPECT_TRUE(series->hasMoreSeriesEpisodes());

    auto *anime = push("Yeni Anime Bölümleri");
    // The anime counter stays at 1 after the failure and cannot show that the load ended, so the
    // request log is used together with the loading flag.
    ASSERT_TRUE(waitUntil(
        [&] { return pagesAsked("/animes/latest-episodes").size() == 1 && !anime->isLoadingAnimeEpisodes(); }, 5000));
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_TRUE(anime->animeEpisodes().isEmpty());
    EXPECT_EQ(anime->animeEpisodePage(), 1);
    // As the counter did not move, the next load asks for page 1 again, which makes the log 1, 1.
    anime->onScroll(0, 0);
    ASSERT_TRUE(waitUntil([&] { return pagesAsked("/animes/latest-episodes") == QList<int>({1, 1}); }, 5000));
}

TEST_F(AllContentsTest, EpisodeCellPlaysTheFirstVideoWithoutNextOrEpisodeId)
{
    server->route("GET", "/series/latest-episodes", HttpsTestServer::json(episodeRows(11, 2)));
    // The path ends in 7 because episodeRows gives each row that show id. Episode 11 has two
    // videos, of which the first is expected although the second is marked hd; episode 12 has
    // none.
    server->route(
        "GET", "/series/7",
        HttpsTestServer::json(
            R"({"name":"Dizi","seasons":[{"season_number":1,"episodes":[{"id":11,"episode_number":11,)"
            R"("videos":[{"hd":0,"link":"https://media.test/first.mp4"},{"hd":1,"link":"https://media.test/hd.mp4"}]},)"
            R"({"id":12,"episode_number":12,"videos":[]}]}]})"));
    auto *s = push("Yeni Dizi Bölümleri");
    ASSERT_TRUE(waitUntil([&] { return s->seriesEpisodes().size() == 2; }, 5000));
    s->tap(0);
    ASSERT_TRUE(waitUntil([&] { return playerOf(nav->current()) != nullptr; }, 5000));
    // This refers to the arguments held by the player's page itself, so they are checked before
    // the pop below.
    const VideoPlayerArgs &a = playerOf(nav->current())->args;
    EXPECT_EQ(a.videoUrl, "https://media.test/first.mp4");
    EXPECT_EQ(a.title, "Dizi 1. Sezon 11. Bölüm");
    EXPECT_EQ(a.contentType, QStringLiteral("series"));
    EXPECT_EQ(a.seasonNumber, QStringLiteral("1"));
    EXPECT_EQ(a.episodeNumber, QStringLiteral("11"));
    EXPECT_FALSE(a.episodeId);
    EXPECT_FALSE(a.onNextEpisode);
    nav->pop();
    // The details of episode 12 arrive, but its video list is empty, so a message appears and no
    // player opens.
    s->tap(1);
    ASSERT_TRUE(waitUntil([&] { return host->text() == "Video URL bulunamadı."; }, 5000));

    // An array in place of the details object counts as failed details and brings another message
    // than a missing video.
    server->route("GET", "/series/7", HttpsTestServer::json("[]"));
    s->tap(0);
    ASSERT_TRUE(waitUntil([&] { return host->text() == "Dizi detayları alınamadı."; }, 5000));

    // Leaving while the details are fetched: nothing opens.
    server->route("GET", "/series/7", answer(200, R"({"seasons":[]})", 400));
    s->tap(0);
    // Takes down the message of the earlier taps, so that one showing at the end can only have
    // come after this point.
    host->hide();
    nav->pop();
    ASSERT_TRUE(waitForBackendIdle()); // the fetch has ended: what it would open is open
    EXPECT_FALSE(playerOf(nav->current()));
    EXPECT_FALSE(host->isShown()) << host->text().toStdString();
}
