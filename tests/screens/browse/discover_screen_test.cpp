// The discover page: the client filter and sort over a fixed catalogue, the query each load sends,
// the initial sequence, filter choices and tab changes, and opening a title.
#include "browse_fixture.h"

#include "providers/content_provider.h"
#include "screens/discover/discover_screen.h"

namespace {
// The date is noon on 1 June, far from either end of the year, so a time zone shift cannot move a
// title into another year.
Content title(qint64 id, const QString &name, double rating, QStringList genres, int year)
{
    return Content(id, name, "", "", "", rating, std::move(genres), QDateTime(QDate(year, 6, 1), QTime(12, 0)),
                   ContentType::movie);
}

// Keeps the list's order, so comparing ids checks the sorting as well as the selection.
QList<qint64> ids(const QList<Content> &list)
{
    QList<qint64> out;
    for (const Content &c : list)
        out << c.id();
    return out;
}

// Builds one catalogue row as JSON text. The genres are inserted as a ready-made JSON array and
// the title is not escaped, so it must contain no quotes, backslashes or % markers that a later
// arg() would replace.
QByteArray row(int id, const char *title, double rating, const char *genres, const char *date)
{
    return QStringLiteral(R"({"id":%1,"title":"%2","rating":%3,"genres":%4,"release_date":"%5"})")
        .arg(id)
        .arg(QString::fromUtf8(title))
        .arg(rating)
        .arg(QString::fromUtf8(genres))
        .arg(QString::fromLatin1(date))
        .toUtf8();
}

// Serves a small fixed catalogue and counts the list requests the page sends. The movies have
// different orders by arrival, rating and title, so a wrong sort shows in the ids.
class DiscoverTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        // The routes are in place before makeRoot(), because creating the root already sets off
        // the content provider's first load.
        serveCatalogue(1);
        server->route("GET", "/genres/movies", HttpsTestServer::json(R"([{"name":"Aksiyon"},{"name":"Dram"}])"));
        server->route("GET", "/genres/series", HttpsTestServer::json(R"([{"name":"Komedi"}])"));
        // One genre list fails on purpose, to show that the other two still arrive.
        server->route("GET", "/genres/animes", answer(500, "{}"));
        server->route("GET", "/movies/discover",
                      HttpsTestServer::json("[" + row(1, "Zeytin", 6.0, R"(["Dram"])", "2020-03-01") + ","
                                            + row(2, "Çalı", 9.0, R"(["Aksiyon","Macera"])", "2021-03-01") + ","
                                            + row(3, "Ahmet", 7.0, R"(["Dram"])", "2020-09-01") + "]"));
        server->route("GET", "/series/discover",
                      HttpsTestServer::json("[" + row(4, "Ada", 8.0, R"(["Komedi"])", "2019-01-01") + "]"));
        server->route("GET", "/animes/discover", HttpsTestServer::json("[]"));
        makeRoot();
    }
    // Returns once the first sequence is over and the backend is quiet, so a request count taken
    // afterwards is a steady baseline. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    DiscoverScreenState *mountDiscover()
    {
        auto *d = mountTab<DiscoverScreenState>();
        EXPECT_TRUE(waitUntil([&] { return d->initialLoadDone(); }, 8000));
        EXPECT_TRUE(waitForBackendIdle());
        return d;
    }
    // The provider comes from the root's registry, so it is the instance the page shares, and its
    // lists can be inspected directly.
    ContentProvider *catalogue()
    {
        return qobject_cast<ContentProvider *>(AppStates::current()->get("ContentProvider"));
    }
    // Matching the end of the path counts movie, series and anime lists together, so a load sent
    // for the wrong tab is counted too.
    int discoverRequests() const
    {
        int n = 0;
        for (const auto &r : server->requests())
            n += r.path.endsWith("/discover");
        return n;
    }
    // Searches from the newest request backwards and joins path and query, so one comparison
    // covers both the tab and its parameters. Without such a request the result is empty.
    QByteArray lastDiscover() const
    {
        for (auto it = server->requests().crbegin(); it != server->requests().crend(); ++it)
            if (it->path.endsWith("/discover"))
                return it->path + "?" + it->query;
        return {};
    }
};
} // namespace

TEST(DiscoverRules, FilterAndSortOverAFixedCatalogue)
{
    // Titles 3 and 4 differ only in case, and the genres include a dotted capital I, to pin down
    // how text is compared.
    const QList<Content> catalogue {
        title(1, "Zeytin", 6.0, {"Dram"}, 2020),
        title(2, "Çalı", 9.0, {"Aksiyon", "Macera"}, 2021),
        title(3, "ahmet", 7.0, {"Bilim Kurgu"}, 2020),
        title(4, "Ahmet", 8.0, {"İstanbul Hikayeleri"}, 2019),
        title(5, "Boş", 5.0, {""}, 2018), // an empty genre name passes every genre filter
    };
    struct Case {
        const char *name;
        QString genre, year, sort;
        QList<qint64> expected;
    };
    // A genre matches when either text contains the other after lower-casing: "dra" is in "dram",
    // and "Aksiyon Filmleri" contains "Aksiyon". Every text contains the empty one, which is why
    // title 5 appears under each genre choice without a year. Titles sort by code unit, not by
    // Turkish rules: Ahmet, Boş, Zeytin, then lower-case ahmet, then Çalı.
    const Case cases[] = {
        {"new: backend order", "Tümü", "Tümü", "Yeni Eklenen", {1, 2, 3, 4, 5}},
        {"rating", "Tümü", "Tümü", "Puan", {2, 4, 3, 1, 5}},
        {"popularity sorts by rating too", "Tümü", "Tümü", "Popülerlik", {2, 4, 3, 1, 5}},
        {"title in code-unit order", "Tümü", "Tümü", "Başlık", {4, 5, 1, 3, 2}},
        {"genre contains the choice", "dra", "Tümü", "Yeni Eklenen", {1, 5}},
        {"the choice contains the genre", "Aksiyon Filmleri", "Tümü", "Yeni Eklenen", {2, 5}},
        {"case-insensitive", "BİLİM", "Tümü", "Yeni Eklenen", {5}}, // "bi̇li̇m" is not in "bilim kurgu"
        {"ascii case-insensitive", "BILIM", "Tümü", "Yeni Eklenen", {3, 5}},
        {"dotted capital I matches itself", "İstanbul", "Tümü", "Yeni Eklenen", {4, 5}},
        {"dotless query misses the dotted capital", "istanbul", "Tümü", "Yeni Eklenen", {5}},
        {"year", "Tümü", "2020", "Yeni Eklenen", {1, 3}},
        {"year and genre with rating", "Dram", "2020", "Puan", {1}},
        {"no title of that year", "Tümü", "2015", "Yeni Eklenen", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own copy, because applyFilters() can reorder the list it is given.
        QList<Content> list = catalogue;
        EXPECT_EQ(ids(DiscoverScreenState::applyFilters(list, c.genre, c.year, c.sort)), c.expected);
    }

    // Year: newest first (equal years in any order).
    QList<Content> byYear = catalogue;
    // The years run 2021, 2020, 2020, 2019, 2018. The two from 2020 are compared as a set, since
    // their order is not fixed.
    const QList<qint64> years = ids(DiscoverScreenState::applyFilters(byYear, "Tümü", "Tümü", "Yıl"));
    EXPECT_EQ(years.first(), 2);
    EXPECT_EQ(QSet<qint64>(years.begin() + 1, years.begin() + 3), (QSet<qint64> {1, 3}));
    EXPECT_EQ(years.mid(3), (QList<qint64> {4, 5}));

    // Without a genre or year filter the list itself is sorted; with one it is left alone.
    QList<Content> inPlace = catalogue;
    // The page relies on this side effect: a sort without filters shows up in the provider's own
    // list.
    DiscoverScreenState::applyFilters(inPlace, "Tümü", "Tümü", "Başlık");
    EXPECT_EQ(ids(inPlace), (QList<qint64> {4, 5, 1, 3, 2}));
    QList<Content> untouched = catalogue;
    // With a year chosen, the result is a separate list, so the source keeps its backend order.
    DiscoverScreenState::applyFilters(untouched, "Tümü", "2020", "Başlık");
    EXPECT_EQ(ids(untouched), (QList<qint64> {1, 2, 3, 4, 5}));
}

TEST(DiscoverRules, TablesBandsAndTexts)
{
    const QStringList years = DiscoverScreenState::years();
    // Sixteen entries: "Tümü" and the fifteen years from 2024 down to 2010.
    ASSERT_EQ(years.size(), 16);
    EXPECT_EQ(years.first(), "Tümü");
    EXPECT_EQ(years.at(1), "2024");
    EXPECT_EQ(years.last(), "2010");
    EXPECT_EQ(DiscoverScreenState::sortOptions(),
              (QStringList {"Popülerlik", "Yeni Eklenen", "Puan", "Yıl", "Başlık"}));
    // Listed in the order of sortOptions(), since the loop pairs them by index; reordering one
    // side means reordering the other.
    const char *keys[] = {"views", "created_at", "vote_average", "release_date", "title"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(DiscoverScreenState::sortKey(DiscoverScreenState::sortOptions().at(i)), keys[i]);
    EXPECT_EQ(DiscoverScreenState::yearQuery("Tümü"), "");
    EXPECT_EQ(DiscoverScreenState::yearQuery("2015"), "2015");

    // The widths come in pairs around each limit, and a limit belongs to the wider band: 599 still
    // gives 2, while 600 gives 3.
    const struct {
        double width;
        GridBand band;
    } bands[] = {{599, {2, 0.65, 160}},  {600, {3, 0.68, 160}},  {799, {3, 0.68, 160}},  {800, {4, 0.70, 160}},
                 {1199, {4, 0.70, 160}}, {1200, {5, 0.72, 180}}, {1599, {5, 0.72, 180}}, {1600, {6, 0.75, 200}}};
    for (const auto &b : bands)
        EXPECT_EQ(DiscoverScreenState::gridBand(b.width), b.band) << b.width;

    EXPECT_EQ(DiscoverScreenState::countsText(3, 1, 0), "Yüklenen içerik sayısı: 3 film, 1 dizi, 0 anime");
    EXPECT_EQ(DiscoverScreenState::viewStateFor(true, false), "loading");
    EXPECT_EQ(DiscoverScreenState::viewStateFor(false, false), "grid");
    // An empty list counts as "empty" only once loading is over.
    EXPECT_EQ(DiscoverScreenState::viewStateFor(false, true), "empty");
}

TEST_F(DiscoverTest, InitialLoadHomeThenGenresThenThreeDiscoverLoadsWithTheQueryInOrder)
{
    auto *d = mountDiscover();
    // Step by step: the home load, then the genre lists, then the discover lists.
    const auto &reqs = server->requests();
    // Returns -1 when nothing matches, so a missing kind of request fails the "comes before"
    // checks that have it on the right-hand side.
    auto firstIndex = [&](auto pred) {
        for (int i = 0; i < reqs.size(); ++i)
            if (pred(reqs[i].path))
                return i;
        return -1;
    };
    // Comparing the last request of one step with the first of the next proves that the steps do
    // not overlap, even where requests within a step arrive in any order.
    auto lastIndex = [&](auto pred) {
        for (int i = int(reqs.size()) - 1; i >= 0; --i)
            if (pred(reqs[i].path))
                return i;
        return -1;
    };
    auto isGenre = [](const QByteArray &p) { return p.startsWith("/genres/"); };
    auto isDiscover = [](const QByteArray &p) { return p.endsWith("/discover"); };
    // The provider's own first load and the page's both come before the genres.
    EXPECT_GE(requestsOf("/movies/top10").size(), 2);
    // At least two of these requests exist, so the index on the left is real and the genre index
    // must be real as well to exceed it.
    EXPECT_LT(lastIndex([](const QByteArray &p) { return p == "/movies/top10"; }), firstIndex(isGenre));
    EXPECT_LT(lastIndex(isGenre), firstIndex(isDiscover));
    EXPECT_EQ(discoverRequests(), 3);
    // The ü of "Tümü" is sent as its UTF-8 bytes, %C3%BC. Without a chosen year the key is sent
    // bare, with no equals sign, and "Yeni Eklenen" becomes created_at.
    EXPECT_EQ(requestsOf("/movies/discover")[0].query, "page=1&limit=100&genre=T%C3%BCm%C3%BC&year&sort=created_at");

    // Genres: the movie and series lists; the failed anime list keeps "Tümü" alone.
    EXPECT_EQ(d->genresByType().value("Filmler"), (QStringList {"Tümü", "Aksiyon", "Dram"}));
    EXPECT_EQ(d->genresByType().value("Diziler"), (QStringList {"Tümü", "Komedi"}));
    EXPECT_EQ(d->genresByType().value("Animeler"), QStringList {"Tümü"});
    EXPECT_FALSE(d->isLoadingGenres());
    EXPECT_EQ(ids(d->shown(0)), (QList<qint64> {1, 2, 3}));

    // The anime tab is empty; its counts are those of the unfiltered lists.
    const QVariantMap anime = d->tabView(2);
    // The counts text still reports three films and one series here, so an empty tab does not mean
    // that nothing was loaded.
    EXPECT_EQ(anime["state"], "empty");
    EXPECT_EQ(anime["countsText"], "Yüklenen içerik sayısı: 3 film, 1 dizi, 0 anime");
    EXPECT_EQ(d->tabView(0)["state"], "grid");
}

TEST_F(DiscoverTest, AChoiceFiltersAtOnceAndLoadsTheCurrentTabOnly100msLaterEvenForTheSameValue)
{
    auto *d = mountDiscover();
    // The checks below are relative to this count, since the first sequence has already sent three
    // list requests.
    const int before = discoverRequests();
    env.scaleTime(10); // the load waits a second: nothing else here can be mistaken for it
    d->chooseYear("2020");
    // The scale can go back at once: the delay was fixed when the choice was made, so that load
    // still waits its full second.
    env.scaleTime(1);
    EXPECT_EQ(ids(d->shown(0)), (QList<qint64> {1, 3})); // at once, on the list already loaded
    ASSERT_TRUE(waitForBackendIdle());
    // The backend is idle but the load has not been sent, so the rows above were filtered from the
    // list already held.
    EXPECT_EQ(discoverRequests(), before);
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == before + 1; }, 5000));
    EXPECT_EQ(lastDiscover(), "/movies/discover?page=1&limit=100&genre=T%C3%BCm%C3%BC&year=2020&sort=created_at");

    // Choosing the same value again is not ignored; it sends another load.
    d->chooseYear("2020"); // the same value again
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == before + 2; }, 2000));

    // Sorting without filters reorders the catalogue's own list, and it stays so between rebuilds.
    d->chooseYear("Tümü");
    d->chooseSort("Başlık");
    // By code unit the titles run Ahmet, Zeytin, Çalı, hence 3, 1, 2. This is read before the
    // delayed loads can replace the list.
    EXPECT_EQ(ids(*catalogue()->discoverMovies()), (QList<qint64> {3, 1, 2}));
    // Two choices in quick succession send two loads; they are not merged into one.
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == before + 4; }, 2000));
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(lastDiscover(), "/movies/discover?page=1&limit=100&genre=T%C3%BCm%C3%BC&year&sort=title");
}

TEST_F(DiscoverTest, ATappedTabResetsTheGenreAndLoadsAtOnceASwipeChangesNothing)
{
    auto *d = mountDiscover();
    const int initial = discoverRequests();
    d->chooseGenre("Dram");
    d->chooseYear("2020");
    d->chooseSort("Puan");
    // All three must be in before the baseline is taken, or a late one would be counted as the
    // tab's load.
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == initial + 3; }, 2000)); // one load each
    ASSERT_TRUE(waitForBackendIdle());
    const int before = discoverRequests();
    // Only the genre goes back to "Tümü", since genres differ between tabs. The year and the sort
    // carry over, as the series query below shows.
    d->tabTapped(1);
    EXPECT_EQ(d->selectedGenre(), "Tümü");
    EXPECT_EQ(d->genreChoices(), (QStringList {"Tümü", "Komedi"}));
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == before + 1; }, 2000));
    EXPECT_EQ(lastDiscover(), "/series/discover?page=1&limit=100&genre=T%C3%BCm%C3%BC&year=2020&sort=vote_average");

    // Tapping the tab already selected does nothing.
    d->tabTapped(1);
    // A swipe: no load, no reset, and the genre menu keeps the series choices.
    d->chooseGenre("Komedi");
    // One load is from the first tap and one from this genre choice; the repeated tap adds none.
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == before + 2; }, 2000));
    ASSERT_TRUE(waitForBackendIdle());
    const int afterChoice = discoverRequests();
    // A swipe moves the current tab but leaves the selection and the genre menu as they were, so
    // the menu still lists series genres over the movie tab.
    d->tabSwiped(0);
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(discoverRequests(), afterChoice);
    EXPECT_EQ(d->selectedGenre(), "Komedi");
    EXPECT_EQ(d->genreChoices(), (QStringList {"Tümü", "Komedi"}));
    // A later choice loads the tab the controller is on now.
    d->chooseSort("Yıl");
    ASSERT_TRUE(waitUntil([&] { return discoverRequests() == afterChoice + 1; }, 2000));
    // The request goes to movies although the menu still shows series genres: the target is read
    // from the current tab, not from the last one tapped.
    EXPECT_TRUE(lastDiscover().startsWith("/movies/discover?"));
    // A load the swipe had put off would have come before this one's.
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(discoverRequests(), afterChoice + 1);
}

TEST_F(DiscoverTest, OpeningATitleMergesItsDetailsOrSaysTheyCouldNotBeHad)
{
    // Only movie 1 gets a details route. The extra fields start with a comma because they are
    // appended to the fields titleRow() already writes.
    server->route("GET", "/movies/1",
                  HttpsTestServer::json(titleRow(
                      1, "movie", 5,
                      R"(,"tmdb_id":77,"video_url":"https://v.example/1.mp4","trailer_url":"https://t.example/1")")));
    auto *d = mountDiscover();
    // The arguments are the tab and the position in its shown list, so this opens movie 1. The
    // loading flag is already set when the call returns.
    d->openTitle(0, 0);
    EXPECT_TRUE(d->detailLoading());
    ASSERT_TRUE(waitUntil([&] { return topName() == "movieDetail"; }, 3000));
    EXPECT_FALSE(d->detailLoading());
    ASSERT_TRUE(topMovie());
    // The catalogue rows carry no tmdb_id, so 77 can only have come from the details reply.
    EXPECT_EQ(topMovie()->content().tmdbId(), 77);
    // The title only: no trailer or stream arguments.
    EXPECT_FALSE(topMovie()->knownTrailerUrl);
    EXPECT_FALSE(topMovie()->openerVideoUrl());
    // Back to the home page first, so that the last check can tell whether the failed opening
    // pushed anything.
    nav->pop();
    settle();

    d->openTitle(0, 1); // movie 2 has no details
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_EQ(host->text(), "Detay verisi alınamadı.");
    EXPECT_EQ(host->background(), QColor(0xFF323232));
    // The flag must also drop after a failure, or the page would stay in its loading state.
    EXPECT_FALSE(d->detailLoading());
    EXPECT_EQ(topName(), "home");
}
