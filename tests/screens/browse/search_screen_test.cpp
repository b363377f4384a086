// The search page against the loopback backend: debounce, Enter and the clear button, answers
// applied in arrival order, paging with a failed page skipped, the ranking and the card texts, and
// opening a result.
#include "browse_fixture.h"

#include "screens/search/search_screen.h"
#include "support/model_checks.h"

#include <QSignalSpy>

namespace {
Json result(int id, const char *type, const char *title, const char *date = nullptr, Json vote = nullptr)
{
    Json r {{"id", id}, {"type", type}, {"title", title}};
    if (date)
        r["release_date"] = date;
    if (!vote.is_null())
        r["vote_average"] = vote;
    return r;
}

QByteArray answerOf(const Json &movies, const Json &series = Json::array(), bool hasMore = false)
{
    return QByteArray::fromStdString(Json {
        {"results", {{"movies", movies}, {"series", series}, {"animes", Json::array()}}},
        {"has_more", hasMore}}.dump());
}

QStringList titles(const QList<Json> &list)
{
    QStringList out;
    for (const Json &j : list)
        out << QString::fromStdString(j.value("title", j.value("name", std::string())));
    return out;
}

class SearchTest : public BrowseTest {
protected:
    void SetUp() override
    {
        BrowseTest::SetUp();
        makeRoot();
    }
    SearchScreenState *pushSearch()
    {
        auto *state = new SearchScreenState;
        nav->push(Route::named("search", state));
        return state;
    }
    // Answers /search by query: the body and delay set for it, else one result named after it.
    void serveSearch()
    {
        server->route("GET", "/search", [this](const HttpsTestServer::Request &r) {
            const QString q = param(r, "q");
            const int page = param(r, "page").toInt();
            const QString key = q + "#" + QString::number(page);
            if (failing.contains(key))
                return answer(500, "{}");
            const QByteArray body
                = bodies.value(key, answerOf(Json::array({result(page, "movie", q.toUtf8().constData())})));
            return answer(200, body, delays.value(q, 0));
        });
    }
    QHash<QString, QByteArray> bodies;
    QHash<QString, int> delays;
    QSet<QString> failing;
};
} // namespace

TEST_F(SearchTest, TypingWaitsFromThreeCharactersEnterSearchesAtOnceAndTextIsSentAsTyped)
{
    serveSearch();
    auto *s = pushSearch();
    ASSERT_TRUE(waitForBackendIdle());

    // One and two characters: nothing pending, nothing sent.
    s->onSearchChanged("a");
    s->onSearchChanged("ab");
    EXPECT_FALSE(s->debounceTimer().isActive());
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(requestsOf("/search").size(), 0);

    // The third character starts 500 ms; a change once they have partly run starts them again.
    s->onSearchChanged("abc");
    EXPECT_TRUE(s->debounceTimer().isActive());
    EXPECT_EQ(s->debounceTimer().interval(), 500);
    ASSERT_TRUE(waitUntil([&] { return s->debounceTimer().remainingTime() <= 350; }, 2000));
    s->onSearchChanged("abcd");
    EXPECT_GT(s->debounceTimer().remainingTime(), 400); // "abc"'s wait would have ended first
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(requestsOf("/search").size(), 0);
    ASSERT_TRUE(waitUntil([&] { return requestsOf("/search").size() == 1; }, 2000));
    EXPECT_EQ(requestsOf("/search")[0].query, "q=abcd&page=1&limit=20&type=all");
    ASSERT_TRUE(waitUntil([&] { return requestsOf("/search/suggestions").size() == 1; }, 2000));
    EXPECT_EQ(requestsOf("/search/suggestions")[0].query, "q=abcd&limit=10");

    // Typing is not trimmed, and "ç" goes as UTF-8.
    server->clearRequests();
    s->onSearchChanged(" çay");
    ASSERT_TRUE(waitUntil([&] { return requestsOf("/search").size() == 1; }, 2000));
    EXPECT_EQ(requestsOf("/search")[0].query, "q=%20%C3%A7ay&page=1&limit=20&type=all");
    ASSERT_TRUE(waitUntil([&] { return s->currentQuery() == " çay"; }, 2000));

    // Enter trims and searches at once whatever the length; a blank Enter sends nothing.
    server->clearRequests();
    s->submit("  ab ");
    s->submit("   ");
    ASSERT_TRUE(waitUntil([&] { return s->currentQuery() == "ab"; }, 2000));
    EXPECT_EQ(requestsOf("/search").size(), 1);
    EXPECT_EQ(param(requestsOf("/search")[0], "q"), "ab");
    EXPECT_EQ(s->viewState(), "results");

    // Deleting down to two characters goes back to the initial view at once.
    s->onSearchChanged("ab");
    EXPECT_EQ(s->viewState(), "initial");
    EXPECT_TRUE(s->searchResults().isEmpty());
    EXPECT_EQ(s->currentQuery(), "");
}

TEST_F(SearchTest, TheClearButtonLeavesThePendingSearchAndAnOlderAnswerArrivingLastWins)
{
    serveSearch();
    auto *s = pushSearch();
    ModelChecks checks(s->results()); // through every replacing answer below

    // Clear while the search waits: the pending search still runs and fills the list again.
    s->onSearchChanged("kedi");
    s->clear();
    EXPECT_EQ(s->fieldText(), "");
    EXPECT_EQ(s->viewState(), "initial");
    EXPECT_TRUE(s->debounceTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return s->viewState() == "results"; }, 2000));
    EXPECT_EQ(titles(s->searchResults()), QStringList {"kedi"});

    // The first search of two answers last: its results replace the newer ones.
    delays["eski"] = 400;
    s->submit("eski");
    waitUntil([&] { return s->viewState() == "loading"; });
    EXPECT_EQ(s->viewState(), "loading"); // a new search empties the list and shows the spinner
    s->submit("yeni");
    ASSERT_TRUE(waitUntil([&] { return s->currentQuery() == "yeni"; }, 2000));
    EXPECT_EQ(titles(s->searchResults()), QStringList {"yeni"});
    ASSERT_TRUE(waitUntil([&] { return s->currentQuery() == "eski"; }, 2000));
    EXPECT_EQ(titles(s->searchResults()), QStringList {"eski"});
}

TEST_F(SearchTest, FirstSearchKeepsTheInitialViewUntilItsAnswerAndErrorsAndEmptyAnswersShowTheirTexts)
{
    server->route("GET", "/search/popular", HttpsTestServer::json(R"({"popular_searches":[
        {"search_term":"ayna","name":"Ayna","type":"movie"},{"name":"Ada","type":"series"},
        {"search_term":"yok"},{"type":"anime"}]})"));
    server->route("GET", "/search/suggestions", HttpsTestServer::json(R"({"suggestions":[
        {"name":"Kervan Yolu","type":"series"},{"name":"tipsiz"},{"name":"Ruh","type":"x"}]})"));
    serveSearch();
    delays["kervan"] = 300;
    auto *s = pushSearch();
    ASSERT_TRUE(waitUntil([&] { return s->popularChips().size() == 2; }, 2000));
    EXPECT_EQ(s->popularChips()[0].toMap()["label"], "ayna");
    EXPECT_EQ(s->popularChips()[1].toMap()["label"], "Ada");

    s->onSearchChanged("kervan");
    ASSERT_TRUE(waitUntil([&] { return !s->suggestionRows().isEmpty(); }, 2000));
    // The answer is still on its way: the initial view with the suggestions.
    EXPECT_EQ(s->viewState(), "initial");
    ASSERT_EQ(s->suggestionRows().size(), 2);
    EXPECT_EQ(s->suggestionRows()[0].toMap()["subtitle"], "DİZİ");
    EXPECT_EQ(s->suggestionRows()[1].toMap()["subtitle"], "İÇERİK");
    ASSERT_TRUE(waitUntil([&] { return s->viewState() == "results"; }, 2000));

    // A chip puts its text in the field and searches at once.
    s->pickPopular(1);
    EXPECT_EQ(s->fieldText(), "Ada");
    ASSERT_TRUE(waitUntil([&] { return s->currentQuery() == "Ada"; }, 2000));

    // A failed search: the composed text, red, 4 s; the list stays as the new search left it.
    failing.insert("bozuk#1");
    s->submit("bozuk");
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 2000));
    EXPECT_EQ(host->text(), "Arama hatası: Exception: Arama hatası: Exception: Arama başarısız: 500");
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    EXPECT_EQ(host->current().durationMs, 4000);
    EXPECT_FALSE(s->isLoading());
    EXPECT_EQ(s->viewState(), "noResults");

    // An answer without "results" is an empty page: the no-results view names the query.
    bodies["hiç#1"] = R"({"has_more":true})";
    s->submit("hiç");
    ASSERT_TRUE(waitUntil([&] { return s->currentQuery() == "hiç"; }, 2000));
    EXPECT_EQ(s->viewState(), "noResults");
    EXPECT_EQ(s->noResultsText(), "\"hiç\" için sonuç bulunamadı");
    EXPECT_TRUE(s->hasMore());
}

TEST_F(SearchTest, NextPageOnlyAtTheEndOnceAtATimeAndAFailedPageIsSkipped)
{
    serveSearch();
    auto pageOf = [](int page) {
        return answerOf(Json::array({result(page * 10 + 1, "movie", "sayfa", "2020-01-01"),
                                     result(page * 10 + 2, "movie", "sayfa", "2021-01-01")}),
                        Json::array(), true);
    };
    bodies["sayfa#1"] = pageOf(1);
    bodies["sayfa#3"] = answerOf(Json::array({result(31, "movie", "sayfa")}), Json::array(), false);
    failing.insert("sayfa#2");
    auto *s = pushSearch();
    ModelChecks checks(s->results()); // through the pages appended below
    s->loadMore();                    // nothing searched yet: no query to page
    s->submit("sayfa");
    ASSERT_TRUE(waitUntil([&] { return s->viewState() == "results"; }, 2000));
    EXPECT_EQ(s->searchResults().size(), 2);
    // Each page is ranked on its own: the newer year first.
    EXPECT_EQ(s->searchResults()[0]["id"], 12);

    s->loadMore();
    s->loadMore(); // still loading: ignored
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }, 2000));
    EXPECT_EQ(requestsOf("/search").size(), 2);
    EXPECT_EQ(param(requestsOf("/search")[1], "page"), "2");
    EXPECT_EQ(s->currentPage(), 2); // the failed page stays counted
    EXPECT_EQ(s->searchResults().size(), 2);

    s->loadMore();
    ASSERT_TRUE(waitUntil([&] { return s->searchResults().size() == 3; }, 2000));
    EXPECT_EQ(param(requestsOf("/search")[2], "page"), "3");
    EXPECT_FALSE(s->hasMore());
    EXPECT_EQ(s->results()->rowCount(), 3);
    s->loadMore(); // no more pages
    ASSERT_TRUE(waitForBackendIdle());
    EXPECT_EQ(requestsOf("/search").size(), 3);
}

// The result list through what the page does to it: a first page, more pages (one empty), a new
// query replacing them, the list emptied. The rows are the cards given, in order, after each step.
TEST(SearchResultsModel, ResetsAndAppendsKeepTheModelRulesAndEndOnTheCardsGiven)
{
    auto cards = [](std::initializer_list<int> ids) {
        QList<QVariantMap> out;
        for (int id : ids) {
            const QByteArray title = "Kedi " + QByteArray::number(id);
            out.append(SearchScreenState::cardFor(result(id, id % 2 ? "movie" : "series", title, "2021-04-01", 7.5)));
        }
        return out;
    };
    const struct {
        const char *what;
        bool append;
        QList<QVariantMap> cards;
        QList<QVariantMap> rows;
    } steps[] = {
        {"first page", false, cards({1, 2}), cards({1, 2})},
        {"next page", true, cards({3, 4, 5}), cards({1, 2, 3, 4, 5})},
        {"an empty page", true, {}, cards({1, 2, 3, 4, 5})},
        {"a new query", false, cards({9}), cards({9})},
        {"no results", false, {}, {}},
        {"a page after none", true, cards({6}), cards({6})},
    };
    SearchResultsModel model;
    ModelChecks checks(&model);
    for (const auto &step : steps) {
        if (step.append)
            model.append(step.cards);
        else
            model.reset(step.cards);
        QVariantList want;
        for (const QVariantMap &m : step.rows)
            want.append(m);
        EXPECT_EQ(roleColumn(model, SearchResultsModel::CardRole), want) << step.what;
    }
}

TEST(SearchRules, RankingExactPrefixContainsThenYearThenRating)
{
    struct Case {
        const char *name;
        const char *query;
        std::vector<Json> results;
        QStringList expected;
    };
    Json istanbul = result(1, "movie", "İstanbul");
    Json orig = result(2, "series", "Başka");
    orig["original_name"] = "Kedi";
    Json named {{"id", 3}, {"name", "Kediler"}};
    const Case cases[] = {
        {"exact before prefix before contains before none",
         " KEDI ",
         {result(1, "movie", "Sokak Kedileri"), result(2, "movie", "Hiç"), result(3, "movie", "Kedi Evi"),
          result(4, "movie", "kedi")},
         {"kedi", "Kedi Evi", "Sokak Kedileri", "Hiç"}},
        // The original name counts like the title; "name" stands in for a missing title.
        {"original name and name", "kedi", {named, orig, result(4, "movie", "Zzz")}, {"Başka", "Kediler", "Zzz"}},
        // "İ" lower-cases to "i̇": "istanbul" is inside neither as a prefix nor as a part.
        {"dotted capital I", "istanbul", {istanbul, result(5, "movie", "istanbul")}, {"istanbul", "İstanbul"}},
        {"dotted capital I in the query",
         "İstanbul",
         {result(5, "movie", "istanbul"), istanbul},
         {"İstanbul", "istanbul"}},
        // Both with a year: newer first, the rating not consulted.
        {"years",
         "x",
         {result(1, "movie", "a", "2019-01-01", 9.0), result(2, "movie", "b", "Tue, 01 Jan 2022 00:00:00 GMT", 1)},
         {"b", "a"}},
        // A year missing: by rating, integers and reals alike, missing as 0.
        {"ratings",
         "x",
         {result(1, "movie", "a", nullptr, 7), result(2, "movie", "b", "2020-01-01", 8.5), result(3, "movie", "c")},
         {"b", "a", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<Json> list(c.results.begin(), c.results.end());
        SearchScreenState::sortSearchResults(list, QString::fromUtf8(c.query));
        EXPECT_EQ(titles(list), c.expected);
    }
    // Ratings and years that do not form one order: every result is still there once.
    QList<Json> cycle {result(1, "movie", "a", "2020-01-01", 9), result(2, "movie", "b", nullptr, 5),
                       result(3, "movie", "c", "2021-01-01", 1)};
    for (int i = 0; i < 20; ++i)
        cycle.append(result(10 + i, "movie", "d", i % 2 ? "2018-01-01" : nullptr, i));
    SearchScreenState::sortSearchResults(cycle, "q");
    EXPECT_EQ(cycle.size(), 23);
}

TEST(SearchRules, CardTextsYearsAndDates)
{
    const Json dates[] = {"2021-05-01", "Tue, 15 Mar 2022 00:00:00 GMT", "abc", "ab-cd", 2020, nullptr, "2021"};
    const char *formatted[] = {"2021", "2022", "abc", "ab-c", "2020", "", "2021"};
    const std::optional<int> years[]
        = {2021, 2022, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (size_t i = 0; i < std::size(dates); ++i) {
        SCOPED_TRACE(dates[i].dump());
        EXPECT_EQ(SearchScreenState::formatReleaseDate(&dates[i]), QString::fromUtf8(formatted[i]));
        EXPECT_EQ(SearchScreenState::extractYear(&dates[i]), years[i]);
    }
    EXPECT_EQ(SearchScreenState::formatReleaseDate(nullptr), "");

    const Json votes[] = {7.5, 8, 7.25, 7.35, 0, "7.5", nullptr};
    const char *ratings[] = {"7.5", "8.0", "7.3", "7.3", "0.0", "N/A", "N/A"};
    for (size_t i = 0; i < std::size(votes); ++i)
        EXPECT_EQ(SearchScreenState::ratingText(&votes[i]), ratings[i]) << votes[i].dump();
    EXPECT_EQ(SearchScreenState::ratingText(nullptr), "N/A");

    const QString o250(250, QChar('o'));
    EXPECT_EQ(SearchScreenState::overviewText(o250), o250);
    EXPECT_EQ(SearchScreenState::overviewText(o250 + "x"), o250 + "...");

    const Json list = Json::array({"Aksiyon", "Dram"}), text = "Dram", empty = Json::array();
    EXPECT_EQ(SearchScreenState::genresText(&list), "[Aksiyon, Dram]");
    EXPECT_EQ(SearchScreenState::genresText(&text), "Dram");
    EXPECT_EQ(SearchScreenState::genresText(&empty), "[]");
    // The backend's genre records show by name.
    const Json records = Json::parse(R"([{"id":2,"name":"Dram"},{"id":5,"name":"Gerilim"},{"id":7}])");
    EXPECT_EQ(SearchScreenState::genresText(&records), R"([Dram, Gerilim, {"id":7}])");

    const Json types[] = {"movie", "series", "anime", "episode", nullptr};
    const char *labels[] = {"FİLM", "DİZİ", "ANİME", "İÇERİK", "İÇERİK"};
    for (size_t i = 0; i < std::size(types); ++i)
        EXPECT_EQ(SearchScreenState::typeText(&types[i]), labels[i]);

    // A card: "name" stands in for the title, a non-web poster is not loaded, no date without one.
    const QVariantMap card = SearchScreenState::cardFor(
        Json {{"name", "Ada"}, {"type", "series"}, {"poster_path", "file:///etc/passwd"}, {"genres", "Dram"}});
    EXPECT_EQ(card["title"], "Ada");
    EXPECT_EQ(card["typeLabel"], "DİZİ");
    EXPECT_EQ(card["ratingText"], "N/A");
    EXPECT_TRUE(card["posterUrl"].toUrl().isEmpty());
    EXPECT_FALSE(card["hasDate"].toBool());

    EXPECT_EQ(SearchScreenState::viewStateFor(false, true, false), "initial");
    EXPECT_EQ(SearchScreenState::viewStateFor(true, true, true), "loading");
    EXPECT_EQ(SearchScreenState::viewStateFor(true, true, false), "results");
    EXPECT_EQ(SearchScreenState::viewStateFor(true, false, true), "noResults");
}

TEST_F(SearchTest, OpeningAResultFetchesItsDetailsAndPushesItsPage)
{
    server->route("GET", "/movies/7",
                  HttpsTestServer::json(titleRow(
                      7, "movie", 1, R"(,"video_url":"https://v.example/7.mp4","trailer_url":"https://t.example/7")")));
    server->route("GET", "/series/8",
                  HttpsTestServer::json(titleRow(8, "series", 1, R"(,"trailer_url":"https://t.example/8")")));
    server->route("GET", "/movies/9", HttpsTestServer::json(R"({"id":9,"title":5})"));
    bodies["aç#1"] = answerOf(Json::array({result(7, "movie", "aç"), result(9, "movie", "aç b")}),
                              Json::array({result(8, "series", "aç c")}));
    serveSearch();
    auto *s = pushSearch();
    s->submit("aç");
    ASSERT_TRUE(waitUntil([&] { return s->searchResults().size() == 3; }, 2000));

    s->openResult(0);
    ASSERT_TRUE(waitUntil([&] { return topName() == "movieDetail"; }, 3000));
    ASSERT_TRUE(topMovie());
    EXPECT_EQ(topMovie()->content().id(), 7);
    EXPECT_EQ(topMovie()->openerVideoUrl(), QString("https://v.example/7.mp4"));
    EXPECT_EQ(topMovie()->knownTrailerUrl, QString("https://t.example/7"));
    nav->pop();

    const int series = s->searchResults()[1]["id"] == 8 ? 1 : 2;
    s->openResult(series);
    ASSERT_TRUE(waitUntil([&] { return topName() == "seriesDetail"; }, 3000));
    // A series page: the trailer only.
    ASSERT_TRUE(qobject_cast<SeriesDetailScreenState *>(topDetail()));
    EXPECT_EQ(topDetail()->content().id(), 8);
    EXPECT_EQ(topDetail()->knownTrailerUrl, QString("https://t.example/8"));
    nav->pop();

    // Unreadable details: the red message, no page.
    s->openResult(3 - series);
    ASSERT_TRUE(waitUntil([&] { return host->isShown(); }, 3000));
    EXPECT_TRUE(host->text().startsWith("İçerik yüklenirken hata: ")) << host->text().toStdString();
    EXPECT_EQ(topName(), "search");
}
