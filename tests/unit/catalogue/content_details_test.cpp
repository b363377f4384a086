/*
 * Checks how ContentProvider fetches details, seasons, discover lists and filmography lists when a
 * scripted FakeContentSource answers in place of the network. A test stores JSON under a request
 * key, runs the provider's coroutine to its end with runTask, then compares the result with the
 * provider's caches, error text, loading flag and signals and with the fake's request log.
 * Creating a provider starts a home load by itself, so a test waits for the refresh timer before
 * it counts requests. Answers which that first load should see have to be in place before the
 * provider is made.
 */
#include "fake_content_source.h"
#include "config/app_config.h"
#include "providers/content_provider.h"
#include "support/async.h"
#include "utils/errors.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// The static vector keeps a second owner of each fake, so a coroutine that still waits on a fake
// when its test ends does not resume inside a destroyed object.
std::shared_ptr<FakeContentSource> keptFake()
{
    static std::vector<std::shared_ptr<FakeContentSource>> all;
    all.push_back(std::make_shared<FakeContentSource>());
    return all.back();
}

Json row(qint64 id, const char *name = "A")
{
    return Json {{"id", id}, {"title", name}};
}

// Tests whose rows must arrive with the first home load fill the fake and create the provider
// themselves; the others call start() and script their answers afterwards.
class ContentDetailsTest : public ::testing::Test {
protected:
    // A non-null refresh timer marks the end of the first home load. Clearing the log afterwards
    // lets a test count from zero. A failed ASSERT here leaves this helper but not the test body
    // that called it.
    void start()
    {
        provider = std::make_unique<ContentProvider>(fake);
        ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
        fake->log.clear();
    }
    // The result has to equal the key that FakeContentSource::signedGet builds from the request's
    // URL, character for character; otherwise the fake answers 404.
    QString seasonsUrl(const char *path, qint64 id)
    {
        return "GET " + AppConfig::apiBaseUrl() + path + QString::number(id);
    }
    void answerSeasons(const char *path, qint64 id, const Json &body, int status = 200)
    {
        fake->raw[seasonsUrl(path, id)] = HttpResponse {status, {}, QByteArray::fromStdString(body.dump())};
    }

    // Declared before the provider, so it is destroyed after it: members go in reverse order.
    std::shared_ptr<FakeContentSource> fake = keptFake();
    std::unique_ptr<ContentProvider> provider;
};

} // namespace

TEST_F(ContentDetailsTest, MovieDetailsAreCachedAndForceRefreshKeepsTheOldEntryOnFailure)
{
    start();
    fake->answers["details/movies/5"] = row(5, "Film");
    auto first = runTask(provider->getMovieDetails(5));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "Film");

    // The spy is attached after the first fetch, so its count covers the cached call (0) and later
    // the forced one (2).
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    auto cached = runTask(provider->getMovieDetails(5));
    ASSERT_TRUE(cached);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(fake->count("details/movies/5"), 1);

    fake->answers.remove("details/movies/5"); // the request fails now
    // A forced refresh skips the cached entry and asks again, which brings the request count from
    // 1 to 2. The caller gets nothing back, yet a missing answer is not reported as an error.
    EXPECT_FALSE(runTask(provider->getMovieDetails(5, /*forceRefresh=*/true)));
    EXPECT_EQ(fake->count("details/movies/5"), 2);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(provider->error().isEmpty());
    EXPECT_FALSE(provider->isLoading());
    // The fallback passed to value() has an empty title, so reading "Film" proves that the entry
    // from the first fetch is still in the cache.
    EXPECT_EQ(provider->movieDetailsCache().value(5, Content(0, "", "", "", "", 0, {}, {}, ContentType::movie)).title(),
              "Film");
}

TEST_F(ContentDetailsTest, AnUnreadableDetailAnswerSetsTheTypesErrorText)
{
    start();
    // The title is a number where the reader wants text. The answer therefore arrives but cannot
    // be converted, and unlike a missing answer this does set error().
    const Json bad = Json {{"id", 1}, {"title", 5}};
    fake->answers["details/movies/1"] = bad;
    fake->answers["details/series/1"] = bad;
    fake->answers["details/animes/1"] = bad;
    struct Case {
        std::function<QCoro::Task<std::optional<Content>>()> fetch;
        QString prefix;
    } cases[] = {
        {[&] { return provider->getMovieDetails(1); }, "Film detaylari yuklenirken hata olustu: "},
        {[&] { return provider->getSeriesDetails(1); }, "Dizi detaylari yuklenirken hata olustu: "},
        {[&] { return provider->getAnimeDetails(1); }, "Anime detaylari yuklenirken hata olustu: "},
    };
    // The three prefixes differ, so an error text left over from the previous round cannot satisfy
    // the next one.
    for (auto &c : cases) {
        EXPECT_FALSE(runTask(c.fetch()));
        EXPECT_TRUE(provider->error().startsWith(c.prefix)) << provider->error().toStdString();
        // The text must go on after the prefix, so the cause of the failure has to be appended to
        // it.
        EXPECT_GT(provider->error().size(), c.prefix.size());
        EXPECT_FALSE(provider->isLoading());
    }
}

// Two listed series differ only in whether they carry a cast. Series 7 has a tmdb_id and casts and
// is served from the list; series 8 has a tmdb_id alone and has to be fetched.
TEST_F(ContentDetailsTest, AShowListedWithTmdbIdAndCastIsItsOwnDetail)
{
    Json withCast = row(7, "Listed");
    withCast["tmdb_id"] = 1399;
    withCast["casts"] = Json::array({Json {{"name", "Oyuncu"}}});
    Json withoutCast = row(8, "Bare");
    withoutCast["tmdb_id"] = 1400;
    fake->answers["top10/series"] = Json::array({withCast, withoutCast});
    fake->answers["details/series/8"] = row(8, "Fetched");
    provider = std::make_unique<ContentProvider>(fake);
    ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
    runTask(provider->loadHomePageData()); // all contents takes the top ten at the next new-movie change
    // Clearing the log here makes the next checks see detail requests alone, without those of the
    // two home loads.
    fake->log.clear();

    auto listed = runTask(provider->getSeriesDetails(7));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->title(), "Listed");
    EXPECT_TRUE(fake->log.isEmpty());
    // The listed row is also stored in the details cache, although no request was made for it.
    EXPECT_TRUE(provider->seriesDetailsCache().contains(7));

    auto fetched = runTask(provider->getSeriesDetails(8));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->title(), "Fetched");
    EXPECT_EQ(fake->log, QStringList({"details/series/8"}));
    // The lookup respects the type: series 7 is in the lists and in the series cache, but the
    // anime call still goes to the source, which has no answer for it.
    EXPECT_FALSE(runTask(provider->getAnimeDetails(7))); // same id, other type: asked and not found
}

// The input covers the conversion rules one by one. Unknown keys such as "extra" are dropped. The
// season's number 1 replaces the episode's own 9. With both episode_id 11 and id 8 present, 11
// fills both fields. A missing overview becomes an empty string, while a missing name or
// still_path becomes null.
TEST_F(ContentDetailsTest, SeasonFetchSendsOnlyTheApiKeyAndBuildsFixedMaps)
{
    start();
    Json body = Json::parse(R"({"id":5,"seasons":[{"id":50,"name":"Sezon 1","season_number":1,"extra":true,
        "episodes":[
          {"id":7,"name":"Bir","episode_number":1,"season_number":9,"still_path":"/s.jpg",
           "videos":[{"link":"https://cdn/v1.mp4"}]},
          {"episode_id":11,"id":8,"name":null,"overview":"Özet","episode_number":2,
           "videos":[{"link":"HTTPS://cdn/v2.mp4"}]},
          {"id":9,"episode_number":3,"videos":[{"link":"ftp://cdn/v3"}]},
          {"id":10,"episode_number":4,"videos":[]}
        ]},
        {"id":51,"name":"Sezon 2","season_number":2}]})");
    answerSeasons("/series/", 5, body);
    Json seasons = runTask(provider->getSeasonsForSeriesFromApi(5));

    ASSERT_EQ(fake->lastHeaders.entries().size(), 1);
    EXPECT_EQ(fake->lastHeaders.value("X-API-KEY"), AppConfig::apiKey());
    const Json expected = Json::parse(R"([
      {"id":50,"name":"Sezon 1","season_number":1,"episodes":[
        {"id":7,"episode_id":7,"name":"Bir","overview":"","episode_number":1,"season_number":1,
         "videoUrl":"https://cdn/v1.mp4","still_path":"/s.jpg","videos":[{"link":"https://cdn/v1.mp4"}]},
        {"id":11,"episode_id":11,"name":null,"overview":"Özet","episode_number":2,"season_number":1,
         "videoUrl":null,"still_path":null,"videos":[{"link":"HTTPS://cdn/v2.mp4"}]},
        {"id":9,"episode_id":9,"name":null,"overview":"","episode_number":3,"season_number":1,
         "videoUrl":null,"still_path":null,"videos":[{"link":"ftp://cdn/v3"}]},
        {"id":10,"episode_id":10,"name":null,"overview":"","episode_number":4,"season_number":1,
         "videoUrl":null,"still_path":null,"videos":[]}]},
      {"id":51,"name":"Sezon 2","season_number":2,"episodes":[]}])");
    EXPECT_EQ(seasons.dump(), expected.dump()); // keys in their fixed order

    // The second call returns the same value while the log still holds one request, so it came
    // from the seasons cache.
    EXPECT_EQ(runTask(provider->getSeasonsForSeriesFromApi(5)), seasons);
    EXPECT_EQ(fake->log.count(seasonsUrl("/series/", 5)), 1);
}

// Season loads report failure by throwing to the caller, unlike detail loads, which set error().
// Ids 1 and 2 fail by status; ids 3 to 6 answer 200 with a body of the wrong shape or encoding.
TEST_F(ContentDetailsTest, SeasonFailuresRaiseAndAreNotCached)
{
    start();
    answerSeasons("/series/", 1, Json::object(), 404);
    answerSeasons("/animes/", 2, Json::object(), 500);
    answerSeasons("/series/", 3, Json::array());
    answerSeasons("/series/", 4, Json {{"seasons", Json::object()}});
    answerSeasons("/series/", 5, Json {{"seasons", Json::array({Json {{"episodes", 3}}})}});
    // The byte 0xFF is not valid UTF-8, so this body is written by hand instead of being built as
    // Json and dumped.
    fake->raw[seasonsUrl("/series/", 6)] = HttpResponse {200, {}, QByteArray("{\"seasons\":[{\"name\":\"\xff\"}]}")};
    // An empty text means that an exception is required but its wording is left open; the two
    // status failures must match exactly.
    const std::pair<std::function<QCoro::Task<Json>()>, QString> cases[] = {
        {[&] { return provider->getSeasonsForSeriesFromApi(1); }, "Exception: Dizi detayları API'den alınamadı: 404"},
        {[&] { return provider->getSeasonsForAnimeFromApi(2); }, "Exception: Anime detayları API'den alınamadı: 500"},
        {[&] { return provider->getSeasonsForSeriesFromApi(3); }, ""},
        {[&] { return provider->getSeasonsForSeriesFromApi(4); }, ""},
        {[&] { return provider->getSeasonsForSeriesFromApi(5); }, ""},
        {[&] { return provider->getSeasonsForSeriesFromApi(6); }, ""},
    };
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    for (const auto &[fetch, text] : cases) {
        try {
            runTask(fetch());
            ADD_FAILURE() << "no error for " << text.toStdString();
        } catch (const std::exception &e) {
            if (!text.isEmpty()) {
                EXPECT_EQ(errorText(e), text);
            }
        }
    }
    // None of the six failures may notify listeners, change error() or leave a cache entry, so a
    // later call can ask again.
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(provider->error().isEmpty());
    EXPECT_TRUE(provider->seriesSeasonsCache().isEmpty());
    EXPECT_TRUE(provider->animeSeasonsCache().isEmpty());

    answerSeasons("/animes/", 9, Json {{"id", 9}});
    EXPECT_EQ(runTask(provider->getSeasonsForAnimeFromApi(9)), Json::array());
    EXPECT_TRUE(provider->animeSeasonsCache().contains(9)); // an answer without seasons is cached
}

TEST_F(ContentDetailsTest, DiscoverLoadsNotifyTwiceAndKeepTheOldListOnAnUnreadableRow)
{
    start();
    fake->answers["discover/movies"] = Json::array({row(1), row(2)});
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    runTask(provider->loadDiscoverMovies("Tümü", "views", ""));
    EXPECT_EQ(spy.count(), 2);
    SharedList<Content> kept = provider->discoverMovies();
    ASSERT_EQ(kept->size(), 2);

    // Row 4 has text where isNewRelease needs another type. One unreadable row rejects the whole
    // answer, so the good row 3 is not shown either.
    fake->answers["discover/movies"] = Json::array({row(3), Json {{"id", 4}, {"isNewRelease", "yes"}}});
    runTask(provider->loadDiscoverMovies("Tümü", "views", ""));
    EXPECT_EQ(provider->discoverMovies(), kept);

    // The first of three parallel loads to end clears the shared flag.
    fake->answers.remove("discover/movies");
    // The movies request is not held, so it ends first while series and animes are still waiting
    // at the gate.
    fake->held = {"discover/series", "discover/animes"};
    auto movies = provider->loadDiscoverMovies("Aksiyon", "title", "2020");
    auto series = provider->loadDiscoverSeries("Aksiyon", "title", "2020");
    auto animes = provider->loadDiscoverAnimes("Aksiyon", "title", "2020");
    runTask(std::move(movies));
    EXPECT_FALSE(provider->isLoading());
    fake->releaseAll();
    // The two held tasks are run to their end here, so no load is left pending when the fixture is
    // torn down.
    runTask(std::move(series));
    runTask(std::move(animes));
    EXPECT_TRUE(provider->discoverMovies()->isEmpty()); // a failed request empties the list
}

TEST_F(ContentDetailsTest, FilmographyListsConcatenateNewDiscoverTopTenAndAllContentsOfEachType)
{
    fake->answers["movies?page=1"] = Json::array({row(1)});
    fake->answers["series?page=1"] = Json::array({row(2)});
    fake->answers["top10/movies"] = Json::array({row(1), row(3)});
    fake->answers["top10/series"] = Json::array({row(4)});
    provider = std::make_unique<ContentProvider>(fake);
    ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
    // The second home load is needed because all contents is rebuilt when new movies arrive, and
    // during the first load that happened before the top ten was known.
    runTask(provider->loadHomePageData());

    auto idsOf = [](const QList<Content> &list) {
        QList<qint64> out;
        for (const Content &c : list)
            out << c.id();
        return out;
    };
    FilmographyLists before = provider->getFilmographyContentLists();
    ASSERT_EQ(before.entries.size(), 3u);
    EXPECT_EQ(before.entries[0].first, "movies");
    EXPECT_EQ(before.entries[2].first, "animes");
    // The parts are new [1], discover [], top ten [1, 3] and all contents [1, 3], joined in that
    // order.
    EXPECT_EQ(idsOf(before.at("movies")), QList<qint64>({1, 1, 3, 1, 3})); // repeats are kept
    // New [2], top ten [4] and all contents [4]. Series 2 appears once because all contents takes
    // in new movies and the top ten, but not new series.
    EXPECT_EQ(idsOf(before.at("series")), QList<qint64>({2, 4, 4}));
    EXPECT_TRUE(before.at("animes").isEmpty());

    fake->answers["discover/series"] = Json::array({row(5)});
    runTask(provider->loadDiscoverSeries("", "views", ""));
    // The discover row 5 lands between the new and the top-ten rows. It does not show up a second
    // time, so a discover load leaves all contents as it was.
    EXPECT_EQ(idsOf(provider->getFilmographyContentLists().at("series")), QList<qint64>({2, 5, 4, 4}));
}
