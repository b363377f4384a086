/*
 * Drives ContentProvider's home load, paging and periodic refresh against the fake source and
 * checks rows, page numbers, flags, request order and the number of changed signals. Creating the
 * provider starts a home load at once, so first-page answers are set before start(), while later
 * ones can be swapped between calls. Holding a key freezes its request midway, which lets a test
 * look at overlapping calls; the task kept from such a call is run to its end after the release. A
 * page of 20 rows counts as full and promises another one, which is why the tests use pages of 20,
 * 19 and 5 rows.
 */
#include "fake_content_source.h"
#include "providers/content_provider.h"
#include "config/app_config.h"
#include "support/async.h"
#include "support/test_environment.h"
#include "utils/clock.h"
#include "utils/errors.h"

#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// No type is given in the row: the provider has to set it from the list the row came from.
Json title(qint64 id, qint64 views = 0)
{
    return Json {{"id", id}, {"title", "T" + std::to_string(id)}, {"views", views}};
}

Json titles(int count, qint64 firstId = 1)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(title(firstId + i));
    return rows;
}

// Both series_id and anime_id are filled so that the same rows can answer the series, the anime
// and the mixed episode lists.
Json episodes(int count, qint64 firstId = 1)
{
    Json rows = Json::array();
    for (int i = 0; i < count; ++i)
        rows.push_back(Json {{"episode_id", firstId + i}, {"series_id", 9}, {"anime_id", 9}, {"episode_number", i}});
    return rows;
}

const Json badTitle = Json {{"id", 99}, {"isTopTen", 1}};                   // the title reader rejects it
const Json badEpisode = Json {{"episode_id", 99}, {"episode_number", "5"}}; // so does the row reader

QList<qint64> ids(const QList<Content> &list)
{
    QList<qint64> out;
    for (const Content &c : list)
        out << c.id();
    return out;
}

// Both ends are included: range(1, 20) gives 20 ids.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 i = from; i <= to; ++i)
        out << i;
    return out;
}

// Fakes live to the end of the process: a provider's pending requests may resume after a test.
std::shared_ptr<FakeContentSource> keptFake()
{
    static std::vector<std::shared_ptr<FakeContentSource>> all;
    all.push_back(std::make_shared<FakeContentSource>());
    return all.back();
}

class ContentProviderTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The provider is destroyed before the environment is restored, so it does not live on
        // under changed settings.
        provider.reset();
        env.restore();
    }
    // Creates the provider and waits for its first visible load to end.
    void start()
    {
        provider = std::make_unique<ContentProvider>(fake);
        ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
    }
    void home(bool silent = false) { runTask(provider->loadHomePageData(silent)); }

    TestEnvironment env;
    std::shared_ptr<FakeContentSource> fake = keptFake();
    std::unique_ptr<ContentProvider> provider;
};

// Records isLoading at every notification.
struct LoadingTrace {
    explicit LoadingTrace(ContentProvider *p)
    {
        QObject::connect(p, &ContentProvider::changed, &context, [this, p] { states << p->isLoading(); });
    }
    // The connection is bound to this object, so it ends with the trace. The provider outlives a
    // trace local to a test and would otherwise call a lambda that points at a dead list.
    QObject context;
    QList<bool> states;
};

} // namespace

// Holding the first two top-ten requests shows which others depend on them. The six remaining
// lists are asked for without waiting, which makes 7 requests; the series and anime top tens each
// follow only when the one before has been answered, which makes 9.
TEST_F(ContentProviderTest, CreationRunsAVisibleHomeLoadWithOnlyTheTopTensInSequence)
{
    fake->held = {"top10/movies", "top10/series", "movies?page=1"};
    provider = std::make_unique<ContentProvider>(fake);
    EXPECT_TRUE(provider->isLoading());
    ASSERT_TRUE(waitUntil([&] { return fake->log.size() == 7; }));
    EXPECT_EQ(fake->log,
              QStringList({"top10/movies", "movies?page=1", "animes?page=1", "series?page=1", "latest-episodes",
                           "series/latest-episodes?page=1", "animes/latest-episodes?page=1"}));
    fake->release("top10/movies");
    ASSERT_TRUE(waitUntil([&] { return fake->log.contains("top10/series"); }));
    EXPECT_FALSE(fake->log.contains("top10/animes"));
    fake->release("top10/series");
    ASSERT_TRUE(waitUntil([&] { return fake->log.contains("top10/animes"); }));
    EXPECT_EQ(fake->log.size(), 9);
    EXPECT_TRUE(provider->isLoading());
    // The new-movies page is still held, so the load has not ended and the timer must not exist
    // yet.
    EXPECT_EQ(provider->refreshTimer(), nullptr);
    fake->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
    EXPECT_FALSE(provider->isLoading());
}

TEST_F(ContentProviderTest, VisibleLoadNotifiesInItsOrderAndEmptiesTheError)
{
    start();
    // An unreadable detail answer is used to plant an error text, because failed requests leave
    // error() empty.
    fake->answers["details/movies/1"] = badTitle;
    runTask(provider->getMovieDetails(1));
    ASSERT_FALSE(provider->error().isEmpty());

    LoadingTrace trace(provider.get());
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    // The held request keeps the load unfinished, so the check after the call sees the state at
    // its start and not at its end.
    fake->held = {"latest-episodes"};
    auto load = provider->loadHomePageData();
    EXPECT_TRUE(provider->error().isEmpty()); // emptied at the start of a visible load
    fake->releaseAll();
    runTask(std::move(load));
    // _setLoading(true), six loaders' own notifications, notify, _setLoading(false), notify.
    EXPECT_EQ(trace.states, QList<bool>({true, true, true, true, true, true, true, true, false, false}));
}

TEST_F(ContentProviderTest, SilentRefreshNeverTouchesLoadingOrError)
{
    start();
    fake->answers["details/movies/1"] = badTitle;
    runTask(provider->getMovieDetails(1));
    const QString error = provider->error();
    ASSERT_FALSE(error.isEmpty());

    LoadingTrace trace(provider.get());
    home(/*silent=*/true);
    // A silent load still notifies, nine times against ten for a visible one, but listeners never
    // see isLoading() as true.
    EXPECT_EQ(trace.states, QList<bool>(9, false));
    // The text planted by the detail call survives; a visible load would have emptied it.
    EXPECT_EQ(provider->error(), error);
}

TEST_F(ContentProviderTest, TopTenIsStablySortedByViewsAndAllContentsKeepsTheFirstOfEachId)
{
    fake->answers["top10/movies"] = Json::array({title(1, 5), title(2, 9)});
    fake->answers["top10/series"] = Json::array({title(3, 9), title(10, 1)});
    fake->answers["top10/animes"] = Json::array({title(4, 5)});
    fake->answers["movies?page=1"] = Json::array({title(2), title(10), title(20)});
    start();
    // Joined in the order movies, series, animes the ids are 1, 2, 3, 10, 4 with views 5, 9, 9, 1,
    // 5. Sorting by views puts 2 and 3 first, then 1 and 4, then 10, and equal views keep their
    // joined order.
    EXPECT_EQ(ids(*provider->topTenContents()), QList<qint64>({2, 3, 1, 4, 10}));
    EXPECT_EQ(provider->topTenContents()->at(1).type(), ContentType::series);
    // The new movies arrived before the three top-ten answers: all contents waits for the next change.
    EXPECT_EQ(ids(*provider->allContents()), QList<qint64>({2, 10, 20}));

    home();
    // Series 10 shares its id with a new movie and is left out; the top-ten movie 2 is listed once.
    EXPECT_EQ(ids(*provider->allContents()), QList<qint64>({2, 10, 20, 3, 1, 4}));
    // Duplicates are found by id alone, regardless of type, so id 10 stays the movie that came
    // first.
    EXPECT_EQ(provider->allContents()->at(1).type(), ContentType::movie);
}

TEST_F(ContentProviderTest, NewTitlePagingAppendsToTheSameListObject)
{
    fake->answers["movies?page=1"] = titles(20, 1);
    fake->answers["movies?page=2"] = titles(20, 21);
    // One row short of a full page, so series paging is over from the start.
    fake->answers["series?page=1"] = titles(19, 1);
    start();
    EXPECT_TRUE(provider->hasMoreNewMovies());
    EXPECT_FALSE(provider->hasMoreNewSeries());

    // This handle is taken before the load-more and shows 40 rows afterwards, so whoever holds the
    // list sees the added page without asking for it again.
    SharedList<Content> kept = provider->newMovies();
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    runTask(provider->loadMoreNewMovies());
    // One notification when the loading-more flag goes up and one when the page has been handled.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(provider->newMovies(), kept);
    EXPECT_EQ(kept->size(), 40);
    EXPECT_EQ(provider->newMoviesPage(), 2);
    EXPECT_TRUE(provider->hasMoreNewMovies());
    // A further page of new movies also updates all contents, here to the same 40 ids.
    EXPECT_EQ(provider->allContents()->size(), 40);

    // An empty (or failed) page still advances the page and ends the paging.
    runTask(provider->loadMoreNewMovies());
    EXPECT_EQ(provider->newMoviesPage(), 3);
    EXPECT_FALSE(provider->hasMoreNewMovies());

    // Without more pages a load-more sends nothing and notifies nothing.
    spy.clear();
    // The request count is stored because the log already holds the home load and two movie pages.
    const int sent = fake->log.size();
    runTask(provider->loadMoreNewMovies());
    runTask(provider->loadMoreNewSeries());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(fake->log.size(), sent);
}

// Episode lists page differently from title lists. The provider swaps in a new list, so the old
// handle keeps its 20 rows while the new list has 20 + 5 = 25. An empty page leaves the page
// number at 1, where a title list would move on to 2. In both cases a page below 20 rows ends the
// paging.
TEST_F(ContentProviderTest, LatestEpisodePagingInstallsANewListAndKeepsThePageOnAnEmptyPage)
{
    fake->answers["series/latest-episodes?page=1"] = episodes(20, 1);
    fake->answers["series/latest-episodes?page=2"] = episodes(5, 21);
    fake->answers["animes/latest-episodes?page=1"] = episodes(20, 1);
    start();
    SharedList<LatestEpisode> kept = provider->latestSeriesEpisodes();
    runTask(provider->loadMoreLatestSeriesEpisodes());
    EXPECT_NE(provider->latestSeriesEpisodes(), kept);
    EXPECT_EQ(kept->size(), 20);
    EXPECT_EQ(provider->latestSeriesEpisodes()->size(), 25);
    EXPECT_EQ(provider->latestSeriesPage(), 2);
    EXPECT_FALSE(provider->hasMoreLatestSeries());

    runTask(provider->loadMoreLatestAnimeEpisodes()); // page 2 is empty
    EXPECT_EQ(provider->latestAnimePage(), 1);
    EXPECT_FALSE(provider->hasMoreLatestAnime());
    EXPECT_EQ(provider->latestAnimeEpisodes()->size(), 20);
}

TEST_F(ContentProviderTest, AnUnreadablePageChangesNothingButTheLoadingMoreFlag)
{
    fake->answers["animes?page=1"] = titles(20, 1);
    // Row 21 is readable, but the bad row beside it rejects the whole page, so the list stays at
    // 20 and not 21.
    fake->answers["animes?page=2"] = Json::array({title(21), badTitle});
    fake->answers["series/latest-episodes?page=1"] = episodes(20, 1);
    fake->answers["series/latest-episodes?page=2"] = Json::array({badEpisode});
    start();
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    runTask(provider->loadMoreNewAnimes());
    runTask(provider->loadMoreLatestSeriesEpisodes());
    // Two load-more calls with two notifications each: the flag is raised and lowered even when
    // the page is rejected.
    EXPECT_EQ(spy.count(), 4);
    EXPECT_EQ(provider->newAnimes()->size(), 20);
    EXPECT_EQ(provider->newAnimesPage(), 1);
    // Page number and has-more flag are untouched, so the next load-more asks for page 2 again.
    EXPECT_TRUE(provider->hasMoreNewAnimes());
    EXPECT_FALSE(provider->isLoadingMoreNewAnimes());
    EXPECT_EQ(provider->latestSeriesEpisodes()->size(), 20);
    EXPECT_EQ(provider->latestSeriesPage(), 1);
    EXPECT_TRUE(provider->hasMoreLatestSeries());
    EXPECT_FALSE(provider->isLoadingMoreLatestSeries());
}

// Each list has its own loading-more flag, so movies and series can page side by side while a
// repeated movie call returns at once.
TEST_F(ContentProviderTest, ALoadMoreRunningForOneListIgnoresASecondCallButNotOtherLists)
{
    fake->answers["movies?page=1"] = titles(20, 1);
    fake->answers["series?page=1"] = titles(20, 1);
    start();
    fake->held = {"movies?page=2", "series?page=2"};
    auto first = provider->loadMoreNewMovies();
    auto other = provider->loadMoreNewSeries();
    EXPECT_TRUE(provider->isLoadingMoreNewMovies());
    EXPECT_TRUE(provider->isLoadingMoreNewSeries());
    // Attached after the first two calls have raised their flags, so a count of 0 belongs to the
    // ignored call.
    QSignalSpy spy(provider.get(), &ContentProvider::changed);
    runTask(provider->loadMoreNewMovies());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(fake->count("movies?page=2"), 1);
    fake->releaseAll();
    runTask(std::move(first));
    runTask(std::move(other));
    EXPECT_FALSE(provider->isLoadingMoreNewMovies());
    // No answer is scripted for series page 2, so it comes back empty, and an empty title page
    // still advances the number from 1 to 2.
    EXPECT_EQ(provider->newSeriesPage(), 2);
}

TEST_F(ContentProviderTest, AHomeLoadResetsPagingAndDropsAStaleLoadMoreAnswer)
{
    fake->answers["movies?page=1"] = titles(20, 1);
    fake->answers["movies?page=2"] = titles(20, 21);
    fake->answers["series?page=1"] = titles(20, 1);
    fake->answers["series?page=2"] = titles(20, 21);
    start();
    runTask(provider->loadMoreNewSeries());
    ASSERT_EQ(provider->newSeries()->size(), 40);

    // A home load while the next movie page is in flight: that page belongs to the old list.
    fake->held = {"movies?page=2"};
    auto stale = provider->loadMoreNewMovies();
    // This load finishes although page 2 is still held, because it asks for first pages only. It
    // puts the movie list back to page 1, so rows 21 to 40 arriving later would no longer fit and
    // are dropped.
    home();
    fake->releaseAll();
    runTask(std::move(stale));
    EXPECT_EQ(ids(*provider->newMovies()), range(1, 20));
    EXPECT_EQ(provider->newMoviesPage(), 1);
    EXPECT_FALSE(provider->isLoadingMoreNewMovies());

    // The refresh replaced the rows a load-more had added.
    EXPECT_EQ(provider->newSeries()->size(), 20);
    EXPECT_EQ(provider->newSeriesPage(), 1);
    EXPECT_TRUE(provider->hasMoreNewSeries());
}

// The same silent refresh meets both kinds of trouble. A failed request reaches the provider as an
// empty list and replaces the row, whereas an unreadable answer is thrown away and the 20 old
// movies stay.
TEST_F(ContentProviderTest, FailedRequestsEmptyTheRowsWithoutAnErrorAndUnreadableRowsKeepThem)
{
    fake->answers["movies?page=1"] = titles(20, 1);
    fake->answers["latest-episodes"] = episodes(3);
    start();
    fake->answers["movies?page=1"] = Json::array({badTitle}); // unreadable: rows stay
    fake->answers.remove("latest-episodes");                  // failed request: row empties
    home(true);
    EXPECT_EQ(provider->newMovies()->size(), 20);
    EXPECT_TRUE(provider->latestEpisodes()->isEmpty());
    EXPECT_TRUE(provider->error().isEmpty());
}

TEST_F(ContentProviderTest, RefreshTicksEverySixtySecondsAfterTheFirstLoadEnds)
{
    env.scaleTime(0.001); // 60 s pass in 60 ms
    fake->held = {"latest-episodes"};
    provider = std::make_unique<ContentProvider>(fake);
    // More than three intervals while the first load runs: no tick yet. Ticks started with the
    // provider would fire before this timer.
    QTimer threeIntervals;
    threeIntervals.setSingleShot(true);
    // 190 s shrink to 190 ms under the scale, enough for ticks at 60, 120 and 180 s if the timer
    // were already running.
    Clock::start(threeIntervals, std::chrono::seconds(190));
    ASSERT_TRUE(waitUntil([&] { return !threeIntervals.isActive(); }, 2000));
    settle();
    // The one request comes from creation itself.
    EXPECT_EQ(fake->count("top10/movies"), 1);
    fake->releaseAll();
    ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }));
    LoadingTrace trace(provider.get());
    // Three requests mean the first load plus two ticks, so the refresh repeats and is not a
    // single shot.
    ASSERT_TRUE(waitUntil([&] { return fake->count("top10/movies") >= 3; }, 2000));
    EXPECT_FALSE(trace.states.contains(true)); // ticks are silent
}
