// The pure rules of direct episode playback, the continue-watching row and card, the new-episode
// rows and the all-contents grid.
#include "screens/all_contents/all_contents_screen.h"
#include "screens/home/episode_playback_rules.h"
#include "screens/home/episode_row_state.h"
#include "screens/home/home_screen.h"
#include "utils/clock.h"
#include "utils/json_read.h"
#include "support/model_checks.h"

#include <gtest/gtest.h>

using namespace EpisodePlaybackRules;

namespace {
Json parse(const char *text)
{
    return Json::parse(text);
}

WatchHistory record(const char *type, std::optional<QString> season, std::optional<QString> episode,
                    const QString &title = QStringLiteral("Dizi"), const QString &id = QStringLiteral("5"))
{
    // Episode before season, the reverse of this helper's own order. Both have the same type, so
    // the compiler would not notice a swap.
    return WatchHistory(id, title, QString(), QString::fromLatin1(type), 100, 1000, QDateTime::currentDateTime(),
                        std::move(episode), std::move(season));
}
} // namespace

TEST(EpisodeRules, NumEqualsKeepsIntegersRealsAndTextsApart)
{
    // One key for each kind a number may arrive as: integer, text, real, padded text, null and
    // boolean.
    const Json map = parse(R"({"i":2,"t":"2","r":2.0,"p":" 2","n":null,"b":true})");
    const struct {
        const char *key;
        std::optional<QString> text;
        // The integer 2 and the text "2" equal "2", the real 2.0 does not. Blanks are not trimmed
        // on either side. A null and a missing key both equal an absent text, but a missing key
        // never equals a given one, and true is not "1".
        bool equal;
    } cases[] = {
        {"i", QStringLiteral("2"), true},   {"t", QStringLiteral("2"), true},
        {"r", QStringLiteral("2"), false},  {"p", QStringLiteral("2"), false},
        {"i", QStringLiteral(" 2"), false}, {"i", QStringLiteral("3"), false},
        {"n", std::nullopt, true},          {"missing", std::nullopt, true},
        {"i", std::nullopt, false},         {"missing", QStringLiteral("2"), false},
        {"b", QStringLiteral("1"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(numEquals(jsonread::find(map, c.key), c.text), c.equal)
            << c.key << " " << c.text.value_or("<none>").toStdString();
}

TEST(EpisodeRules, EpisodesSortByNumberThenIdWithUnnumberedLast)
{
    // Nine entries go in and eight come out: the bare text is not a map and is dropped without an
    // error.
    const Json season = parse(R"({"episodes":[{"episode_number":3,"id":1},{"episode_number":"x","id":2},
        {"episode_number":1,"id":3},{"id":4},"not a map",{"episode_number":" 2 ","id":5},
        {"episode_number":1.9,"id":6},{"episode_number":3,"id":" 0"},{"episode_number":3,"id":-1}]})");
    std::vector<qint64> ids;
    // An id that is not a number is listed as 0, which is how the entry with the text " 0" shows
    // up in the expected order.
    for (const Json &e : sortedEpisodes(season, true))
        ids.push_back(e["id"].is_number() ? e["id"].get<qint64>() : 0);
    // 1 (id 3), 1.9 -> 1 (id 6), " 2 " (id 5), then 3 by tie key: -1, " 0" (0, untrimmed), 1; then x and none.
    EXPECT_EQ(ids, (std::vector<qint64> {3, 6, 5, -1, 0, 1, 2, 4}));
    // An episode without a number gets this large key, which places it after the numbered ones.
    EXPECT_EQ(episodeSortKey(parse(R"({})")), 99999999);
    EXPECT_EQ(episodeTieKey(parse(R"({"id":"7"})")), 7);
    // A missing value and an unreadable one such as "x" both give -1, so a caller cannot tell them
    // apart by the result.
    EXPECT_EQ(animeInteger(nullptr), -1);
    EXPECT_EQ(animeInteger(&season["episodes"][1]["episode_number"]), -1);
    // A list of the wrong kind is an error, while a missing list simply means no episodes.
    EXPECT_THROW(sortedEpisodes(parse(R"({"episodes":"none"})"), false), TypeMismatchError);
    EXPECT_TRUE(sortedEpisodes(parse(R"({})"), false).empty());
}

TEST(EpisodeRules, EpisodeLinkDirectKeysThenHdVideoAndStrictKinds)
{
    // With true the episode's own key wins over its videos; with false, as on the next line, the
    // same episode gives the link from the list.
    EXPECT_EQ(episodeLink(parse(R"({"videoUrl":"https://a/1","videos":[{"link":"https://b"}]})"), true), "https://a/1");
    EXPECT_EQ(episodeLink(parse(R"({"videoUrl":"https://a/1","videos":[{"link":"https://b"}]})"), false), "https://b");
    // An empty direct key does not block the search: the videos are still tried.
    EXPECT_EQ(episodeLink(parse(R"({"video_url":"","videos":[{"link":"https://b"}]})"), true), "https://b");
    // hd must be the number 1: true and "1" do not count.
    EXPECT_EQ(episodeLink(parse(R"({"videos":[{"hd":true,"link":"L1"},{"hd":"1","link":"L2"},{"hd":1,"link":"L3"}]})"),
                          false),
              "L3");
    // Without an entry whose hd is 1 the first video is taken, so a lower quality still plays.
    EXPECT_EQ(episodeLink(parse(R"({"videos":[{"hd":0,"link":"L1"}]})"), false), "L1");
    EXPECT_EQ(episodeLink(parse(R"({"video_url":""})"), true), QString()); // an empty text is present
    // No direct key and no videos give no value at all, unlike the empty text above. Callers have
    // to handle both.
    EXPECT_FALSE(episodeLink(parse(R"({"videos":[]})"), true));
    // A link of the wrong kind throws instead of being turned into text or skipped, for the direct
    // key and for a video alike.
    EXPECT_THROW(episodeLink(parse(R"({"video_url":5})"), true), TypeMismatchError);
    EXPECT_THROW(episodeLink(parse(R"({"videos":[{"link":7}]})"), false), TypeMismatchError);

    EXPECT_TRUE(isPlayableLink(QStringLiteral("https://cdn.example/v.mp4")));
    EXPECT_TRUE(isPlayableLink(QStringLiteral("http://127.0.0.1:8080/v.mp4")));
    // Refused are other schemes, a path that does not exist, a text shaped like an option and the
    // empty text. The file scheme is refused even where a plain path to an existing file would
    // pass.
    for (const char *bad : {"file:///etc/passwd", "edl://x", "av://lavfi:x", "/no/such/file.mp4", "--script=x", ""})
        EXPECT_FALSE(isPlayableLink(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(isPlayableLink(QStringLiteral("/bin/sh"))); // an existing local file
}

TEST(EpisodeRules, TitlesLabelsAndFailureCut)
{
    EXPECT_EQ(formatHistoryTitle(record("series", "2", "5")), "Dizi - 2. Sezon 5. Bölüm");
    // A title that already holds the season and episode words is left alone, so they are not added
    // twice.
    EXPECT_EQ(formatHistoryTitle(record("series", "2", "5", "Dizi 2. Sezon 5. Bölüm")), "Dizi 2. Sezon 5. Bölüm");
    EXPECT_EQ(formatHistoryTitle(record("anime", std::nullopt, "5")), "Dizi - 5. Bölüm");
    // The title needs an episode: a season alone adds nothing. The card label below does show a
    // season on its own.
    EXPECT_EQ(formatHistoryTitle(record("anime", "1", std::nullopt)), "Dizi");
    EXPECT_EQ(formatHistoryTitle(record("movie", "1", "2")), "Dizi");

    EXPECT_EQ(seasonEpisodeLabel(record("series", "2", "5")), QStringLiteral("2. Sezon \u00B7 5. Bölüm"));
    EXPECT_EQ(seasonEpisodeLabel(record("anime", std::nullopt, "5")), QStringLiteral("5. Bölüm"));
    // An empty episode text counts as absent, so neither the dot nor a bare "Bölüm" follows the
    // season.
    EXPECT_EQ(seasonEpisodeLabel(record("series", "2", "")), QStringLiteral("2. Sezon"));
    // Without season and episode there is no label rather than an empty one, and a movie has none
    // even when both are set.
    EXPECT_FALSE(seasonEpisodeLabel(record("series", std::nullopt, std::nullopt)));
    EXPECT_FALSE(seasonEpisodeLabel(record("movie", "2", "5")));

    // Exactly 80 characters pass unchanged; 100 are cut to 80 and an ellipsis is added.
    const QString eighty(80, QLatin1Char('a'));
    EXPECT_EQ(cutFailureText(eighty), eighty);
    EXPECT_EQ(cutFailureText(QString(100, QLatin1Char('b'))), QString(80, QLatin1Char('b')) + QChar(0x2026));
    // Characters beyond the basic plane count once and are never split.
    QString emoji;
    for (int i = 0; i < 81; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    // Each emoji takes two UTF-16 units, so size() would give 161 here. Counted as code points the
    // result is 80 emoji and the ellipsis, 81.
    EXPECT_EQ(cutFailureText(emoji).toUcs4().size(), 81);
    EXPECT_TRUE(cutFailureText(emoji).endsWith(QChar(0x2026)));
}

TEST(EpisodeRules, PlaceholderCardSizesAndTypeWords)
{
    // Neither "abc" nor "documentary" can be used: the id falls back to 0 and the type to movie,
    // while title and poster are kept from the record.
    const Content p = placeholderContent(WatchHistory("abc", "Kayıp", "https://p", "documentary", 0, 0, QDateTime()));
    EXPECT_EQ(p.id(), 0);
    EXPECT_EQ(p.type(), ContentType::movie);
    EXPECT_EQ(p.title(), "Kayıp");
    EXPECT_EQ(p.posterUrl(), "https://p");
    EXPECT_EQ(p.releaseDate().date().year(), Clock::now().date().year());
    EXPECT_EQ(genresOrTypeText(p), "Film");
    EXPECT_EQ(genresOrTypeText(placeholderContent(WatchHistory("12", "", "", "anime", 0, 0, QDateTime()))), "Anime");
    EXPECT_EQ(placeholderContent(WatchHistory("12", "", "", "series", 0, 0, QDateTime())).id(), 12);
    // Genres take precedence when there are any; the type word is only the fallback.
    EXPECT_EQ(genresOrTypeText(Content(1, "", "", "", "", 0, {"Dram", "Aksiyon"}, {}, ContentType::series)),
              "Dram, Aksiyon");

    // Each band includes its lower edge: 599 still gets the smallest card, and 600, 800 and 1200
    // each start the next size.
    const struct {
        double w;
        QSize size;
    } bands[] = {{599, {150, 230}}, {600, {180, 280}},  {799, {180, 280}},
                 {800, {200, 310}}, {1199, {200, 310}}, {1200, {220, 340}}};
    for (const auto &b : bands)
        EXPECT_EQ(continueWatchingCardSize(b.w), b.size) << b.w;
}

TEST(EpisodeRules, UpdateAgeBadgeAndFirstRowContent)
{
    const QDateTime now(QDate(2025, 6, 1), QTime(12, 0));
    // The units are d for minutes, s for hours and g for days, always rounded down: 3599 seconds
    // are 59d and 71 hours are 2g. Less than a minute, or a time in the future, reads "Yeni".
    const struct {
        qint64 secondsAgo;
        const char *text;
    } ages[] = {{30, "Yeni"},      {60, "1d"},        {59 * 60 + 59, "59d"}, {3600, "1s"}, {23 * 3600 + 59 * 60, "23s"},
                {24 * 3600, "1g"}, {71 * 3600, "2g"}, {-300, "Yeni"}};
    for (const auto &a : ages)
        EXPECT_EQ(formatUpdateTime(now.addSecs(-a.secondsAgo), now), QString::fromLatin1(a.text)) << a.secondsAgo;

    LatestEpisode row {9, 4, "Dizi", "https://poster", 2, 5, "", std::nullopt, now};
    const Content c = contentFromLatestEpisode(row);
    // The content takes the series id 4, not the episode id 9, because it stands for the show.
    EXPECT_EQ(c.id(), 4);
    // The episode's name is empty, so the text ends after the dash.
    EXPECT_EQ(c.description(), "Sezon 2 - ");
    EXPECT_EQ(c.backdropUrl(), "https://poster"); // no still: the poster
    EXPECT_EQ(c.type(), ContentType::series);
    EXPECT_EQ(latestEpisodeLabel(row), "S2 E5");
    row.episodeName = "Final";
    row.episodeStillPath = "https://still";
    EXPECT_EQ(latestEpisodeLabel(row), QStringLiteral("S2 E5 \u00B7 Final"));
    // Once a still is set it takes the place of the poster as backdrop.
    EXPECT_EQ(contentFromLatestEpisode(row).backdropUrl(), "https://still");
}

TEST(EpisodeRules, NextRowKeysAndStrictReader)
{
    // The row being played from. Whatever the next episode's answer leaves out is filled in from
    // here.
    const LatestEpisode fallback {1, 40, "Gösteri", "https://p", 2, 3, "", std::nullopt, QDateTime::currentDateTime()};
    const LatestEpisode next
        = latestEpisodeFromApi(parse(R"({"id":11,"episode_id":11,"episode_number":4,"name":"Dört"})"), fallback);
    EXPECT_EQ(next.id, 11);
    // The answer names neither series nor season, so 40, "Gösteri" and 2 come from the fallback.
    // Its "name" key is taken as the episode name.
    EXPECT_EQ(next.seriesId, 40);
    EXPECT_EQ(next.seriesName, "Gösteri");
    EXPECT_EQ(next.seasonNumber, 2);
    EXPECT_EQ(next.episodeNumber, 4);
    EXPECT_EQ(next.episodeName, "Dört");
    // The series reader accepts the anime keys too, and they win over the fallback when present.
    const LatestEpisode fromAnime
        = latestEpisodeFromApi(parse(R"({"id":12,"anime_id":77,"anime_name":"A","episode_number":1})"), fallback);
    EXPECT_EQ(fromAnime.seriesId, 77);
    EXPECT_EQ(fromAnime.seriesName, "A");
    // The text "4" throws here, although numEquals accepts a number written as text when matching
    // a record.
    EXPECT_THROW(latestEpisodeFromApi(parse(R"({"id":12,"episode_number":"4"})"), fallback), TypeMismatchError);
    const LatestAnimeEpisode anime = latestAnimeEpisodeFromApi(
        parse(R"({"id":13,"series_id":8,"episode_number":2,"still_path":"https://s"})"),
        LatestAnimeEpisode {1, 50, "An", "https://p", 1, 1, "", std::nullopt, QDateTime::currentDateTime()});
    // The anime reader in turn takes series_id as the anime's id, 8 instead of the fallback's 50.
    EXPECT_EQ(anime.animeId, 8);
    EXPECT_EQ(anime.episodeStillPath, QStringLiteral("https://s"));
}

TEST(EpisodeRules, ArrowsLoadMoreAndGrid)
{
    // Targets are held to the ends of the row: going back from 100 stops at 0, going on from 1900
    // stops at 2000.
    EXPECT_EQ(HomeScreenState::episodeArrowTarget(100, 2000, true), 0);
    EXPECT_EQ(HomeScreenState::episodeArrowTarget(1900, 2000, false), 2000);
    // The next page is asked for at 1600 of 2000, with the limit itself included. That is the same
    // 80 % share as the grid's 800 of 1000 below.
    EXPECT_TRUE(HomeScreenState::episodeRowShouldLoadMore(1600, 2000));
    EXPECT_FALSE(HomeScreenState::episodeRowShouldLoadMore(1599, 2000));
    // A row too short to scroll has offset 0 and max 0: the check only runs on a scroll step.
    EXPECT_TRUE(HomeScreenState::episodeRowShouldLoadMore(0, 0));

    // An arrow is hidden within 10 pixels of its end, which keeps it from lingering over a tiny
    // rest: on the left 10 is hidden and 11 shown, on the right 989 is shown and 990 hidden.
    EXPECT_FALSE(HomeScreenState::continueArrowShown(true, 10, 0, 1000));
    EXPECT_TRUE(HomeScreenState::continueArrowShown(true, 11, 0, 1000));
    EXPECT_TRUE(HomeScreenState::continueArrowShown(false, 989, 0, 1000));
    EXPECT_FALSE(HomeScreenState::continueArrowShown(false, 990, 0, 1000));
    EXPECT_FALSE(HomeScreenState::continueArrowShown(false, 0, 0, 0)); // all cards fit
    EXPECT_EQ(HomeScreenState::continueArrowTarget(true, 200, 0, 1000), 0);
    // One press moves 480 pixels: 200 + 480 = 680. From 800 the sum of 1280 is cut to the maximum
    // of 1000, and going back from 200 is cut to 0.
    EXPECT_EQ(HomeScreenState::continueArrowTarget(false, 200, 0, 1000), 680);
    EXPECT_EQ(HomeScreenState::continueArrowTarget(false, 800, 0, 1000), 1000);

    using S = AllContentsScreenState;
    // The mode is chosen by the section's exact title. The lower-case spelling below falls through
    // to the plain titles grid, so a changed heading would also change the grid.
    EXPECT_EQ(S::modeFor("Yeni Dizi Bölümleri"), S::Mode::seriesEpisodes);
    EXPECT_EQ(S::modeFor("Yeni Anime Bölümleri"), S::Mode::animeEpisodes);
    EXPECT_EQ(S::modeFor("Top 10"), S::Mode::top10);
    EXPECT_EQ(S::modeFor("Tüm Filmler"), S::Mode::titles);
    EXPECT_EQ(S::modeFor("yeni dizi bölümleri"), S::Mode::titles);
    // 1280-px window: titles grid 1160 wide, episode grid 1184 wide; 800: 680 and 704.
    const struct {
        double width;
        bool episodes;
        int columns;
        // Gaps are 24 for titles and 28 for episodes. Five title columns in 1160 leave (1160 - 4 *
        // 24) / 5 = 212.8, six episode columns in 1184 leave (1184 - 5 * 28) / 6 = 174. A width of
        // 10 still gets one column, never zero.
        double cell;
    } grids[] = {{1160, false, 5, 212.8},
                 {1184, true, 6, 174},
                 {680, false, 3, (680 - 48) / 3.0},
                 {704, true, 4, (704 - 84) / 4.0},
                 {10, false, 1, 10}};
    for (const auto &g : grids) {
        const GridGeometry geo = S::grid(g.width, g.episodes);
        EXPECT_EQ(geo.columns, g.columns) << g.width;
        EXPECT_NEAR(geo.cellWidth, g.cell, 1e-9) << g.width;
        // The height follows from the cell's width and a fixed ratio, so an episode cell 174 wide
        // is about 386.7 high and a title cell 212.8 wide about 343.8.
        EXPECT_NEAR(geo.cellHeight, g.cell / (g.episodes ? 0.45 : 0.6190476190476191), 1e-9);
    }
    EXPECT_TRUE(S::shouldLoadMore(800, 1000, false, true));
    EXPECT_FALSE(S::shouldLoadMore(799, 1000, false, true));
    // Being past the limit is not enough: the third argument must be false and the fourth true as
    // well.
    EXPECT_FALSE(S::shouldLoadMore(900, 1000, true, true));
    EXPECT_FALSE(S::shouldLoadMore(900, 1000, false, false));
}

// A new-episode row's tiles through what the row does to them: a page appended, the same tiles
// again, other tiles, fewer, none, a first page again. After each step the rows are the tiles given.
TEST(EpisodeRowModel, SyncsKeepTheModelRulesAndEndOnTheTilesGiven)
{
    // Every field is derived from the id or constant, so equal ids give equal tiles. That is what
    // makes "the same tiles" a sync without a difference.
    auto tiles = [](std::initializer_list<int> ids) {
        QList<QVariantMap> out;
        for (int id : ids)
            out.append({{"id", id},
                        {"image", QStringLiteral("https://img.test/still/%1.jpg").arg(id)},
                        {"title", QStringLiteral("Dizi 1. Sezon %1. Bölüm").arg(id)},
                        {"time", "3 saat önce"}});
        return out;
    };
    const struct {
        const char *what;
        QList<QVariantMap> tiles;
    } steps[] = {
        {"a first page", tiles({1, 2, 3})},
        {"the next page", tiles({1, 2, 3, 4, 5})},
        {"the same tiles", tiles({1, 2, 3, 4, 5})},
        {"other tiles", tiles({9, 8})},
        {"fewer", tiles({9})},
        {"none", {}},
        {"a first page again", tiles({1, 2})},
    };
    // One model goes through all the steps, so each sync starts from the rows the previous one
    // left.
    EpisodeRowModel model;
    // Attached before the first sync, so that it is there for every change the model announces.
    ModelChecks checks(&model);
    for (const auto &step : steps) {
        model.sync(step.tiles);
        QVariantList want;
        for (const QVariantMap &t : step.tiles)
            want.append(t);
        // Compares the whole column in order, so a tile that is stale, doubled or misplaced fails
        // even when the count is right.
        EXPECT_EQ(roleColumn(model, EpisodeRowModel::TileRole), want) << step.what;
        EXPECT_EQ(model.count(), step.tiles.size()) << step.what;
    }
}
