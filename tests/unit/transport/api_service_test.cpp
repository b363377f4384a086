/*
 * Drives the ApiService singleton against a local HTTPS server and checks both sides: the request
 * that arrives and the value or exception the caller gets. A test sets a route or fallback on the
 * fixture's server, runs the operation to its end with runTask, then compares the result. The
 * tests pin one contract: lists fall back to an empty array, details to nothing and genres to
 * "Tümü" alone, while search raises an exception with Turkish text. Most cases sit in tables whose
 * name is printed on failure. The service object is shared by the tests.
 */
#include "services/core/api_service.h"
#include "services/core/secure_http.h"

#include "support/async.h"
#include "utils/errors.h"
#include "transport_fixture.h"

#include <functional>

namespace {

using Drop = HttpsTestServer::Drop;

// Fills the response fields in order: status, headers, body, delay, drop mode. The delay is 0 and
// the connection is not dropped, so callers needing either build the Response themselves.
HttpsTestServer::Response answer(int status, QByteArray body, QByteArray contentType = "application/json")
{
    return HttpsTestServer::Response {status, {{"Content-Type", contentType}}, std::move(body), 0, Drop::None};
}

// Turns a failed search into its text so that tests can compare strings. Only PlainException is
// caught; another type escapes and fails the test. A search that succeeds gives a marker that
// matches none of the expected texts.
QString searchFailure(ApiService &api, const QString &query = QStringLiteral("a"))
{
    try {
        runTask(api.searchContent(query, 1));
    } catch (const PlainException &e) {
        return errorText(e);
    }
    return QStringLiteral("<no exception>");
}

// Position of the first header with this name, ignoring case, or -1 when it is absent. Comparing
// two positions tells the order in which they were sent, provided both are present.
int indexOf(const HttpsTestServer::Request &r, const QByteArray &name)
{
    for (int i = 0; i < r.headers.size(); ++i)
        if (r.headers[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

class ApiServiceTest : public TransportTest {
protected:
    ApiService &api = ApiService::instance();
};

// Every operation: path, query exactly as sent, headers and their order, a valid signature.
TEST_F(ApiServiceTest, EveryOperationSendsItsSignedGet)
{
    // One "[]" answer serves all paths. It is not a usable result for operations that want an
    // object, but this test looks only at what was sent.
    server->setFallback([](const HttpsTestServer::Request &) { return answer(200, "[]"); });
    struct Case {
        const char *name;
        std::function<void()> call;
        QByteArray path, query;
        // True for the three search operations, which send X-API-KEY before Content-Type; the
        // others send them the other way round.
        bool searchHeaders = false;
    };
    // Two encodings are pinned here. Discover uses form encoding: a space becomes "+", "*" becomes
    // %2A, and an empty year or sort leaves the bare key without "=". Search turns a space into
    // %20 and keeps '()!*~ as they are, so "a b'()!*~+&" is sent as a%20b'()!*~%2B%26. The id
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change the path.
    const Case cases[] = {
        {"latest episodes", [&] { runTask(api.getLatestEpisodes()); }, "/latest-episodes", "page=1&limit=20"},
        {"series episodes", [&] { runTask(api.getLatestSeriesEpisodes(4)); }, "/series/latest-episodes",
         "page=4&limit=20"},
        {"anime episodes", [&] { runTask(api.getLatestEpisodeAnimes(2)); }, "/animes/latest-episodes",
         "page=2&limit=20"},
        {"anime episodes alias", [&] { runTask(api.getLatestAnimeEpisodes(2)); }, "/animes/latest-episodes",
         "page=2&limit=20"},
        {"movies", [&] { runTask(api.getLatestMovies({.page = 3, .limit = 30})); }, "/movies", "page=3&limit=30"},
        {"series", [&] { runTask(api.getLatestSeries({.page = 3, .limit = 30})); }, "/series", "page=3&limit=30"},
        {"animes", [&] { runTask(api.getLatestAnimes({.page = 1, .limit = 20})); }, "/animes", "page=1&limit=20"},
        {"top movies", [&] { runTask(api.getTop10Movies()); }, "/movies/top10", ""},
        {"top series", [&] { runTask(api.getTop10Series()); }, "/series/top10", ""},
        {"top animes", [&] { runTask(api.getTop10Animes()); }, "/animes/top10", ""},
        {"discover all, no year", [&] { runTask(api.getDiscoverMovies("Tümü", "created_at", "")); }, "/movies/discover",
         "page=1&limit=100&genre=T%C3%BCm%C3%BC&year&sort=created_at"},
        {"discover form-encoding", [&] { runTask(api.getDiscoverSeries("Bilim Kurgu & Fantastik", "rating", "2024")); },
         "/series/discover", "page=1&limit=100&genre=Bilim+Kurgu+%26+Fantastik&year=2024&sort=rating"},
        {"discover unreserved kept", [&] { runTask(api.getDiscoverAnimes("a-b.c_d~e*'", "", "")); }, "/animes/discover",
         "page=1&limit=100&genre=a-b.c_d~e%2A%27&year&sort"},
        {"movie genres", [&] { runTask(api.getMovieGenres()); }, "/genres/movies", ""},
        {"series genres", [&] { runTask(api.getSeriesGenres()); }, "/genres/series", ""},
        {"anime genres", [&] { runTask(api.getAnimeGenres()); }, "/genres/animes", ""},
        {"movie details", [&] { runTask(api.getMovieDetails(42)); }, "/movies/42", ""},
        {"series details", [&] { runTask(api.getSeriesDetails(7)); }, "/series/7", ""},
        {"anime details", [&] { runTask(api.getAnimeDetails(9007199254740993)); }, "/animes/9007199254740993", ""},
        {"filmography", [&] { runTask(api.getFilmographyByCastId(15)); }, "/filmography", "cast_id=15"},
        {"search",
         [&] {
             // Search raises on the fallback's "[]" because it wants an object. The request has
             // been sent by then, so the exception is dropped.
             try {
                 runTask(api.searchContent("ç a", 2));
             } catch (...) {}
         },
         "/search", "q=%C3%A7%20a&page=2&limit=20&type=all", true},
        {"suggestions", [&] { runTask(api.getSearchSuggestions("a b'()!*~+&")); }, "/search/suggestions",
         "q=a%20b'()!*~%2B%26&limit=10", true},
        {"popular", [&] { runTask(api.getPopularSearches()); }, "/search/popular", "", true},
    };
    for (const auto &c : cases) {
        // Clearing first makes the count below belong to this call alone; a retry or an extra
        // request would raise it above 1.
        server->clearRequests();
        c.call();
        ASSERT_EQ(server->requests().size(), 1) << c.name;
        const auto &r = server->requests().first();
        EXPECT_EQ(r.method, "GET") << c.name;
        EXPECT_EQ(r.path, c.path) << c.name;
        EXPECT_EQ(r.query, c.query) << c.name;
        EXPECT_EQ(r.signatureValid, true) << c.name;
        EXPECT_EQ(r.header("X-API-KEY"), kApiKey.toUtf8()) << c.name;
        EXPECT_EQ(r.header("Content-Type"), "application/json") << c.name;
        // A missing header would give -1 and could pass as "first", but the two value checks above
        // already fail in that case.
        EXPECT_EQ(indexOf(r, "X-API-KEY") < indexOf(r, "Content-Type"), c.searchHeaders) << c.name;
    }
}

TEST_F(ApiServiceTest, ListsGiveTheDecodedArrayOnlyFor200)
{
    // The keys are out of alphabetical order, one rating is 7.0 and one id is 2^53 + 1, so sorting
    // keys, shortening numbers or rounding ids would show in the dump.
    const QByteArray rows = R"([{"id":3,"title":"Ölüm","rating":7.0,"b":1,"a":2},{"id":9007199254740993}])";
    struct Case {
        const char *name;
        HttpsTestServer::Response response;
        bool expectRows;
    };
    // The rows are good JSON in the 201 and 500 cases, so only the status can be the reason for
    // refusing them. The bytes C3 28 are not valid UTF-8: C3 needs a continuation byte after it.
    const Case cases[] = {
        {"200 array", answer(200, rows), true},
        {"201 array", answer(201, rows), false},
        {"204", answer(204, ""), false},
        {"500 array", answer(500, rows), false},
        {"object", answer(200, R"({"data":[]})"), false},
        {"null", answer(200, "null"), false},
        {"html", answer(200, "<html>hata</html>", "text/html"), false},
        {"invalid utf-8 in a text", answer(200, "[{\"title\":\"\xc3\x28\"}]"), false},
        {"cut short", HttpsTestServer::Response {200, {}, rows, 0, Drop::MidBody}, false},
        {"no answer", HttpsTestServer::Response {200, {}, {}, 0, Drop::BeforeResponse}, false},
    };
    for (const auto &c : cases) {
        server->route("GET", "/movies/top10", c.response);
        const Json got = runTask(api.getTop10Movies());
        // Needed beside the empty() check, since a JSON null also counts as empty. Callers are
        // promised an array even after a failure.
        ASSERT_TRUE(got.is_array()) << c.name;
        if (c.expectRows)
            EXPECT_EQ(got.dump(), Json::parse(rows.toStdString()).dump()) << c.name; // order and 7.0 kept
        else
            EXPECT_TRUE(got.empty()) << c.name;
    }
}

TEST_F(ApiServiceTest, EveryOperationSwallowsFailuresButSearch)
{
    CertPinning::resetForTesting(); // the shared client does not exist: the first failure of all
    EXPECT_TRUE(runTask(api.getLatestEpisodes()).empty());
    EXPECT_TRUE(runTask(api.getDiscoverMovies("Tümü", "created_at", "")).empty());
    // Genres never come back empty: the "Tümü" entry is there even when the request could not be
    // made.
    EXPECT_EQ(runTask(api.getMovieGenres()), QStringList {"Tümü"});
    EXPECT_FALSE(runTask(api.getMovieDetails(1)));
    EXPECT_FALSE(runTask(api.getSeriesDetails(1)));
    EXPECT_FALSE(runTask(api.getFilmographyByCastId(1)));
    EXPECT_TRUE(runTask(api.getSearchSuggestions("a")).empty());
    EXPECT_TRUE(runTask(api.getPopularSearches()).empty());
    // The search prefix wraps the text of the inner error. A state error reads "Bad state: ...",
    // so there is no second "Exception: " here, unlike after a bad status.
    EXPECT_EQ(searchFailure(api), "Exception: Arama hatası: Bad state: CertPinning.init() henüz çağrılmadı!");
    // The failures came before any network activity, not from a refused connection.
    EXPECT_EQ(server->connectionCount(), 0);
}

TEST_F(ApiServiceTest, GenresPutTumuFirstOrFallBackToItAlone)
{
    struct Case {
        const char *name;
        HttpsTestServer::Response response;
        QStringList expected;
    };
    // One bad element discards the whole list: "Aksiyon" followed by an entry without a name gives
    // only "Tümü", not "Tümü" and "Aksiyon".
    const QStringList fallback {"Tümü"};
    const Case cases[] = {
        {"names", answer(200, R"([{"name":"Aksiyon","id":1},{"name":"Dram"}])"), {"Tümü", "Aksiyon", "Dram"}},
        {"empty", answer(200, "[]"), fallback},
        {"one without name", answer(200, R"([{"name":"Aksiyon"},{"id":2}])"), fallback},
        {"name not a text", answer(200, R"([{"name":"Aksiyon"},{"name":5}])"), fallback},
        {"element not a map", answer(200, R"([{"name":"Aksiyon"},"Dram"])"), fallback},
        {"object body", answer(200, R"({"name":"Aksiyon"})"), fallback},
        {"status 201", answer(201, R"([{"name":"Aksiyon"}])"), fallback},
    };
    for (const auto &c : cases) {
        server->route("GET", "/genres/series", c.response);
        EXPECT_EQ(runTask(api.getSeriesGenres()), c.expected) << c.name;
    }
}

TEST_F(ApiServiceTest, DetailsAndFilmographyGiveObjectsOrNothing)
{
    const QByteArray movie = R"({"title":"Z","id":5,"video_url":"","rating":8.0})";
    server->route("GET", "/movies/5", answer(200, movie));
    const auto got = runTask(api.getMovieDetails(5));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->dump(), Json::parse(movie.toStdString()).dump());

    // The first three bodies are valid JSON but not objects, and the last is cut off. Both kinds
    // must give an empty optional rather than an exception.
    for (const QByteArray &body : {QByteArray("null"), QByteArray("[]"), QByteArray("\"text\""), QByteArray("{")}) {
        server->route("GET", "/movies/5", answer(200, body));
        server->route("GET", "/series/5", answer(200, body));
        server->route("GET", "/filmography", answer(200, body));
        EXPECT_FALSE(runTask(api.getMovieDetails(5))) << body.toStdString();
        EXPECT_FALSE(runTask(api.getSeriesDetails(5))) << body.toStdString();
        EXPECT_FALSE(runTask(api.getFilmographyByCastId(5))) << body.toStdString();
    }
    // The body is the one accepted above, so the 201 status alone causes the refusal.
    server->route("GET", "/movies/5", answer(201, movie));
    EXPECT_FALSE(runTask(api.getMovieDetails(5)));

    // Routes match on the path alone, so the cast_id query needs no mention here. The object must
    // come back with its content unchanged.
    server->route("GET", "/filmography", answer(200, R"({"cast":{"name":"A"},"movies":[]})"));
    const auto film = runTask(api.getFilmographyByCastId(5));
    ASSERT_TRUE(film);
    EXPECT_EQ(film->dump(), R"({"cast":{"name":"A"},"movies":[]})");
}

TEST_F(ApiServiceTest, SeriesAndAnimeDetailsGiveEveryEpisodeOneId)
{
    // Covers the three episode shapes. With only id 7, episode_id 7 is appended. With episode_id 9
    // and id 7, episode_id wins and id becomes 9 in its old position. An empty episode gets both
    // keys as null. The season "x" is not an object and must pass through untouched.
    const QByteArray body = R"({"name":"Dizi","seasons":[{"season_number":1,"episodes":[
        {"episode_number":1,"id":7},{"episode_number":2,"episode_id":9,"id":7},{}]},"x"],"id":3})";
    // Series and anime share the same rule, so one body and one expected text serve both paths.
    for (const QByteArray &path : {QByteArray("/series/3"), QByteArray("/animes/3")}) {
        server->route("GET", path, answer(200, body));
        const auto got
            = path.startsWith("/series") ? runTask(api.getSeriesDetails(3)) : runTask(api.getAnimeDetails(3));
        ASSERT_TRUE(got) << path.toStdString();
        EXPECT_EQ(got->dump(), R"({"name":"Dizi","seasons":[{"season_number":1,"episodes":[)"
                               R"({"episode_number":1,"id":7,"episode_id":7},)"
                               R"({"episode_number":2,"episode_id":9,"id":9},)"
                               R"({"id":null,"episode_id":null}]},"x"],"id":3})")
            << path.toStdString();
    }
}

TEST_F(ApiServiceTest, SearchGivesTheObjectOrRaisesTurkishText)
{
    server->route("GET", "/search", answer(200, R"({"results":[{"id":1}],"total":1})"));
    EXPECT_EQ(runTask(api.searchContent("a", 1)).dump(), R"({"results":[{"id":1}],"total":1})");

    // The body is a valid search object, so the error can come only from the status, which is
    // quoted at the end of the text.
    server->route("GET", "/search", answer(500, R"({"results":[]})"));
    EXPECT_EQ(searchFailure(api), "Exception: Arama hatası: Exception: Arama başarısız: 500");
    server->route("GET", "/search", answer(201, R"({"results":[]})"));
    EXPECT_EQ(searchFailure(api), "Exception: Arama hatası: Exception: Arama başarısız: 201");

    // For these bodies only the start of the text is pinned: the search prefix followed by an
    // inner "Exception: ". The wording after it is left open.
    for (const QByteArray &body : {QByteArray("[]"), QByteArray("null"), QByteArray("<html>")}) {
        server->route("GET", "/search", answer(200, body));
        EXPECT_TRUE(searchFailure(api).startsWith("Exception: Arama hatası: Exception: ")) << body.toStdString();
    }
    server->route("GET", "/search", HttpsTestServer::Response {200, {}, {}, 0, Drop::BeforeResponse});
    EXPECT_TRUE(searchFailure(api).startsWith("Exception: Arama hatası: Exception: "));
}

TEST_F(ApiServiceTest, SearchReadsTheResponseCharsetElseLatin1)
{
    // In UTF-8 "ç" is C3 A7 and "ğ" is C4 9F. Read as Latin-1, the three letters become five
    // characters, and the JSON stays valid because the extra ones lie inside the string.
    const QByteArray utf8 = QStringLiteral(R"({"q":"çağ"})").toUtf8();
    struct Case {
        QByteArray contentType;
        QString expected;
    };
    // The charset name is matched without regard to case and may be quoted. A missing or
    // unrecognised name falls back to Latin-1, which accepts all bytes.
    const Case cases[] = {
        {"application/json", QString::fromLatin1("\xc3\xa7"
                                                 "a\xc4\x9f")}, // byte by byte
        {"application/json; charset=utf-8", QStringLiteral("çağ")},
        {"application/json; charset=\"UTF-8\"", QStringLiteral("çağ")},
        {"application/json; charset=windows-1254", QString::fromLatin1("\xc3\xa7"
                                                                       "a\xc4\x9f")}, // unknown
    };
    for (const auto &c : cases) {
        server->route("GET", "/search", answer(200, utf8, c.contentType));
        const Json got = runTask(api.searchContent("a", 1));
        EXPECT_EQ(QString::fromStdString(got["q"].get<std::string>()), c.expected) << c.contentType.toStdString();
    }
    // A charset that is named and known is strict.
    server->route("GET", "/search", answer(200, "{\"q\":\"\xff\"}", "application/json; charset=utf-8"));
    // The byte FF cannot occur in UTF-8. Under the Latin-1 fallback it would be read as "ÿ" and
    // the search would succeed, so this failure shows that the named charset was used.
    EXPECT_TRUE(searchFailure(api).startsWith("Exception: Arama hatası: "));
}

TEST_F(ApiServiceTest, SuggestionsAndPopularGiveTheObjectsUnderTheirKey)
{
    // An empty expected text marks the success case, where the two operations give different
    // arrays. Otherwise both must give exactly that text.
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        QByteArray expected;
    };
    // Each body holds both keys, so it can be served on both paths. As with genres, one element
    // that is not an object empties the whole array: {"t":1} beside 2 is not kept.
    const Case cases[] = {
        {"objects", R"({"suggestions":[{"title":"A"},{"title":"B"}],"popular_searches":[{"q":"x"}]})", 200, ""},
        {"key missing", R"({"other":[]})", 200, "[]"},
        {"key null", R"({"suggestions":null,"popular_searches":null})", 200, "[]"},
        {"not an array", R"({"suggestions":{},"popular_searches":"x"})", 200, "[]"},
        {"element not an object", R"({"suggestions":[{"t":1},2],"popular_searches":[[]]})", 200, "[]"},
        {"body an array", R"([{"suggestions":[]}])", 200, "[]"},
        {"status 500", R"({"suggestions":[{"t":1}],"popular_searches":[{"q":"x"}]})", 500, "[]"},
    };
    for (const auto &c : cases) {
        server->route("GET", "/search/suggestions", answer(c.status, c.body));
        server->route("GET", "/search/popular", answer(c.status, c.body));
        const Json s = runTask(api.getSearchSuggestions("a"));
        const Json p = runTask(api.getPopularSearches());
        if (c.expected.isEmpty()) {
            EXPECT_EQ(s.dump(), R"([{"title":"A"},{"title":"B"}])") << c.name;
            EXPECT_EQ(p.dump(), R"([{"q":"x"}])") << c.name;
        } else {
            EXPECT_EQ(s.dump(), c.expected.toStdString()) << c.name;
            EXPECT_EQ(p.dump(), c.expected.toStdString()) << c.name;
        }
    }
    // The response charset rule applies here too.
    server->route("GET", "/search/popular",
                  answer(200, QStringLiteral(R"({"popular_searches":[{"q":"ş"}]})").toUtf8()));
    EXPECT_EQ(runTask(api.getPopularSearches())[0]["q"], "\xc3\x85\xc2\x9f"); // "Å\u009f": read as Latin-1
}

TEST_F(ApiServiceTest, ContentRequestsGiveUpAfterTheTransferLimit)
{
    env.scaleTime(0.005); // 30 s -> 150 ms
    // The delay of 3000 is far beyond the scaled limit. The body would also give an empty list and
    // a search error if it arrived in time, so the elapsed time checked at the end is what tells
    // giving up from waiting.
    const auto slow = HttpsTestServer::Response {200, {{"Content-Type", "application/json"}}, "[]", 3000, Drop::None};
    server->route("GET", "/movies/top10", slow);
    server->route("GET", "/search", slow);
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(runTask(api.getTop10Movies()).empty());
    EXPECT_TRUE(searchFailure(api).startsWith("Exception: Arama hatası: Exception: "));
    // Two requests at about 150 ms each come to roughly 300 ms, which leaves ample room for a slow
    // machine.
    EXPECT_LT(t.elapsed(), 2500);
}

// An answer past the transport's size cap is a failed request like any other: a list is empty
// and search raises with the transport's text.
TEST_F(ApiServiceTest, AnswersPastTheSizeCapAreFailedRequests)
{
    QByteArray rows = R"([{"id":1,"title":"a"}])";
    // Pads the body to exactly one byte over the cap. Trailing spaces are legal in JSON, so the
    // content stays valid and only its size can cause the failure.
    rows.append(SecureHttp::maxAnswerBytes + 1 - rows.size(), ' ');
    QByteArray found = R"({"results":[{"id":1}]})";
    found.append(SecureHttp::maxAnswerBytes + 1 - found.size(), ' ');
    // Chunked framing carries no Content-Length, so the client cannot know the size beforehand and
    // has to notice the excess while the body arrives.
    const auto chunked = [](QByteArray body) {
        HttpsTestServer::Response r = answer(200, std::move(body));
        r.framing = HttpsTestServer::Framing::Chunked;
        return r;
    };
    server->route("GET", "/movies/top10", chunked(rows));
    server->route("GET", "/search", chunked(found));
    // The rows hold one entry, so an empty result means the answer was refused, not that it was
    // read and found empty.
    EXPECT_TRUE(runTask(api.getTop10Movies()).empty());
    EXPECT_EQ(searchFailure(api), "Exception: Arama hatası: Exception: Sunucu yanıtı çok büyük");
}
