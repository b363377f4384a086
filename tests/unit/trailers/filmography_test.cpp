// The actor filmography page against a loopback backend and a TMDB fake: the backend path, the
// catalogue path (15 paged requests, pass A over the titles' casts, pass B over the person's
// credits), the matching rules, the tiles and their taps.
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "screens/auth/screens_fixture.h"
#include "screens/detail/movie_detail_screen.h"
#include "screens/routes.h"
#include "services/catalogue/tmdb_connection.h"
#include "support/find_item.h"
#include "support/tmdb_fake_server.h"
#include "unit/tmdb/tmdb_test_env.h"

#include <QQuickItem>
#include <QUrlQuery>

namespace {

// The tests of the catalogue path look for this id in the cast lists and in the /3/person/31
// paths.
constexpr int kPerson = 31;

// Builds one catalogue entry as JSON text, dated 1 May of the given year. The title goes in
// unescaped and before the later arg calls, so it must hold no quotes, backslashes or place
// markers such as %1. A tmdbId of 0 stands for a title without a TMDB id.
QByteArray row(int id, const char *type, const QString &title, int year, int tmdbId)
{
    return QStringLiteral(
               R"({"id":%1,"title":"%2","poster_url":"","release_date":"%3-05-01","type":"%4","tmdb_id":%5})")
        .arg(id)
        .arg(title)
        .arg(year)
        .arg(QString::fromLatin1(type))
        .arg(tmdbId)
        .toUtf8();
}

// Runs the page against two servers: the inherited backend for the lists and the filmography, and
// a TMDB fake for casts and credits. Both record their requests, so a test can check the path
// taken as well as the credits shown.
class FilmographyTest : public ScreensTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the backend server it provides is used further down
        // for the image address and the routes.
        ScreensTest::SetUp();
        // The fake serves HTTPS with the test certificate, which the TMDB connection has to be
        // told to accept.
        TmdbConnection::setExtraCaCertificatesForTesting({trustedCertificate().certificate});
        TmdbConnection::setResolverForTesting(
            [](QString, QAbstractSocket::NetworkLayerProtocol family) -> QCoro::Task<QList<QHostAddress>> {
                // The fake listens on the IPv4 loopback address, so the IPv6 lookup answers with
                // no address and the connection is left with 127.0.0.1.
                if (family == QAbstractSocket::IPv6Protocol)
                    co_return QList<QHostAddress> {};
                co_return QList<QHostAddress> {QHostAddress(QHostAddress::LocalHost)};
            });
        // Has to run before the configuration is written, since the port that goes into the base
        // URL comes from the started server.
        ASSERT_TRUE(tmdb.start(QHostAddress::LocalHost, &trustedCertificate()));
        AppConfig::Values v = AppConfig::current();
        // tmdb.test is resolved by the function installed above, so any host name would reach the
        // fake.
        v.tmdbApiBaseUrl = QStringLiteral("https://tmdb.test:%1/3").arg(tmdb.port());
        v.tmdbApiKey = kTestApiKey;
        // Images are addressed on the backend server, which is why the picture URL is later
        // expected to start with its base URL.
        v.tmdbImageBaseUrl = server->baseUrl();
        AppConfig::overrideForTesting(v);
        tmdb.setHandler([this](const TmdbFakeRequest &r) {
            // A path that a test has not filled in answers 404, so a missing entry behaves like a
            // title TMDB does not know.
            const QByteArray body = tmdbAnswers.value(r.path());
            return body.isEmpty() ? TmdbFakeReply::json(R"({"status_code":34})", 404) : TmdbFakeReply::json(body);
        });
        for (const char *kind : {"movies", "series", "animes"})
            server->route("GET", QByteArray("/") + kind, [this, kind](const HttpsTestServer::Request &r) {
                const QUrlQuery q(QString::fromLatin1(r.query));
                // A limit of 30 marks the page requests of the catalogue path. A request for the
                // same lists with another limit gets an empty list and never sees the pages set by
                // the test.
                if (q.queryItemValue("limit") != "30")
                    return HttpsTestServer::json("[]");
                // The key is the kind followed by the page number: /series?page=1&limit=30 reads
                // pages["series1"]. Pages without an entry are empty lists.
                return HttpsTestServer::json(pages.value(QByteArray(kind) + q.queryItemValue("page").toLatin1(), "[]"));
            });
        makeRoot();
        // Gives the filmography page a route beneath it, to which a pop returns.
        nav->push(Route::named(QStringLiteral("detail")));
    }
    void TearDown() override
    {
        // The navigator and its pages go while the resolver, the certificates and the servers are
        // still there.
        nav.reset();
        // The resolver and the certificates are static settings that would otherwise stay in force
        // for later tests in the same process.
        TmdbConnection::setResolverForTesting({});
        TmdbConnection::setExtraCaCertificatesForTesting({});
        ScreensTest::TearDown();
    }

    // Opens the page and returns its state once loading has ended. The tests reach the backend
    // path with a positive apiCastId, and the catalogue path with none or with 0.
    ActorFilmographyScreenState *open(int personId, std::optional<int> apiCastId,
                                      std::optional<QString> profile = std::nullopt)
    {
        Route *route = Routes::actorFilmography(personId, QStringLiteral("Ayşe Yıldız"), profile, apiCastId);
        nav->push(route);
        auto *state = qobject_cast<ActorFilmographyScreenState *>(route->pageState());
        // Up to 60 seconds, as the catalogue path can make 15 page requests and 80 or more TMDB
        // requests before it is done.
        EXPECT_TRUE(waitUntil([state] { return !state->isLoading(); }, 60000));
        return state;
    }
    // Flattens credits to "title|subtitle" so that order, role and year are compared in one go. A
    // credit with neither role nor year ends at the bar, as in "Uzun Yol Hikayesi|".
    static QStringList titles(const QList<CreditEntry> &entries)
    {
        QStringList out;
        for (const CreditEntry &e : entries)
            out << e.content.title() + "|" + ActorFilmographyScreenState::subtitle(e.role, e.year);
        return out;
    }
    // Picks the catalogue requests out of the backend's log by their limit, in the order they
    // arrived. An empty result shows that the catalogue path was not taken.
    QStringList cataloguePages() const
    {
        QStringList out;
        for (const auto &r : server->requests())
            if (r.query.contains("limit=30"))
                out << QString::fromLatin1(r.path + "?" + r.query);
        return out;
    }
    QStringList tmdbPaths() const
    {
        QStringList out;
        for (const auto &r : tmdb.requests)
            out << QString::fromLatin1(r.path());
        return out;
    }

    TmdbFakeServer tmdb;
    // Request path to JSON body; read on each request, so entries can be added up to the moment
    // the page is opened.
    QMap<QByteArray, QByteArray> tmdbAnswers;
    QMap<QByteArray, QByteArray> pages; // "movies1" -> body
};

TEST_F(FilmographyTest, BackendPathReadsTheFilmographyAndNeverTheCatalogue)
{
    // The lists mix usable and unusable entries: a date with blanks around it and a time, a title
    // given as "name", a null date, a bare number, a bare string, and a string where the anime
    // list belongs. The odd entries are dropped without losing their neighbours.
    server->route("GET", "/filmography", HttpsTestServer::json(R"({"status":"success","cast":{"id":57},
        "movies":[{"id":1,"title":"Film Bir","release_date":" 2019-03-04 10:00:00 ","video_url":"https://v.test/1.mp4"},
                  {"id":2,"name":"Adı Name","release_date":null}, 5, "x"],
        "series":[{"id":3,"title":"Dizi","release_date":"2020-01-01"}],
        "animes":"none"})"));
    // The view checks below need an engine on the navigator, so that the page gets an item.
    nav->setEngine(engine.get());
    ActorFilmographyScreenState *page = open(57, 57, QStringLiteral("/p.jpg"));

    QByteArrayList filmographyQueries;
    for (const auto &r : server->requests())
        if (r.path == "/filmography")
            filmographyQueries << r.query;
    // Comparing the whole list also proves that the filmography was asked for once and not
    // repeated.
    EXPECT_EQ(filmographyQueries, QByteArrayList {"cast_id=57"});
    EXPECT_TRUE(cataloguePages().isEmpty());
    EXPECT_TRUE(tmdb.requests.isEmpty());
    // The entry with the null date has no fixed year here, so its expected text is worked out from
    // the same content with yearText. The size check keeps at(1) in range when the list is too
    // short, because a failed EXPECT does not stop the test.
    EXPECT_EQ(titles(page->movieCredits),
              (QStringList {"Film Bir|2019",
                            "Adı Name|"
                                + (page->movieCredits.size() > 1
                                       ? ActorFilmographyScreenState::yearText(page->movieCredits.at(1).content)
                                       : QString())}));
    EXPECT_EQ(titles(page->seriesCredits), QStringList {"Dizi|2020"});
    EXPECT_TRUE(page->animeCredits.isEmpty());
    EXPECT_EQ(page->pictureUrl(), server->baseUrl() + "/t/p/w200/p.jpg");

    // The view: the sections with their tiles; no empty texts.
    QQuickItem *view = Route::of(page)->item();
    ASSERT_TRUE(view);
    // Tiles are delegates: visual children only.
    QList<QQuickItem *> titleItems;
    collectItems(view, QStringLiteral("creditTitle"), titleItems);
    QStringList shown;
    for (QQuickItem *t : titleItems)
        shown << t->property("text").toString();
    // Sorted because the order in which the items are collected from the visual tree is not what
    // is tested here.
    shown.sort();
    EXPECT_EQ(shown, (QStringList {"Adı Name", "Dizi", "Film Bir"}));
    EXPECT_FALSE(view->findChild<QQuickItem *>(QStringLiteral("filmographyEmpty"))->isVisible());

    // A tap on the movie opens its page with the trailer and stream URLs of its details.
    server->route(
        "GET", "/movies/1",
        HttpsTestServer::json(
            R"({"id":1,"title":"Film Bir","trailer_url":"https://youtu.be/t1","video_url":"https://v.test/1.mp4"})"));
    // Section 0, tile 0 is "Film Bir" with id 1, hence the /movies/1 route above. The route has to
    // exist before the tap, which sends the request.
    page->openTile(0, 0);
    ASSERT_TRUE(waitUntil([&] { return nav->current()->name() == "movieDetail"; }, 10000));
    auto *detail = qobject_cast<MovieDetailScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->knownTrailerUrl, QStringLiteral("https://youtu.be/t1"));
    EXPECT_EQ(detail->openerVideoUrl(), QStringLiteral("https://v.test/1.mp4"));
}

// Covers three ways to fail: an error status that still carries a movie, a list where an object is
// expected, and an HTTP 500. In each case the page ends up empty instead of turning to the
// catalogue.
TEST_F(FilmographyTest, AnEmptyOrFailedBackendAnswerShowsTheEmptyTexts)
{
    for (const QByteArray &answer :
         {QByteArray(R"({"status":"error","movies":[{"id":1,"title":"X"}]})"), QByteArray(R"([1,2])"), QByteArray()}) {
        // The empty byte array in the list above is the marker for the HTTP 500 case. Setting the
        // route again replaces the answer of the round before.
        server->route("GET", "/filmography",
                      answer.isEmpty() ? HttpsTestServer::json("{}", 500) : HttpsTestServer::json(answer));
        ActorFilmographyScreenState *page = open(9, 9);
        EXPECT_TRUE(page->isEmpty()) << answer.toStdString();
        nav->pop();
    }
    EXPECT_TRUE(cataloguePages().isEmpty());
    EXPECT_TRUE(tmdb.requests.isEmpty());
}

TEST_F(FilmographyTest, CataloguePathPassAOverTheFirst80TitlesWithTmdbIds)
{
    // 90 movies with TMDB ids on pages 1-2 (the first one listed twice), a title without one.
    QByteArray movies1 = "[" + row(1, "movie", "Başrol", 2011, 9001) + "," + row(500, "movie", "Kimliksiz", 2011, 0);
    // Page 1 ends up with 31 entries: ids 1 and 2 to 30 with a TMDB id, and id 500 without one.
    for (int i = 2; i <= 30; ++i)
        movies1 += "," + row(i, "movie", QStringLiteral("Film %1").arg(i), 2000, 9000 + i);
    pages["movies1"] = movies1 + "]";
    QByteArray movies2 = "[" + row(1, "movie", "Başrol", 2011, 9001);
    // Page 2 repeats id 1 and adds 60 new titles, so 30 + 60 = 90 distinct movies have a TMDB id.
    // The limit of 80 is reached at id 80, which is 9080 on TMDB.
    for (int i = 31; i <= 90; ++i)
        movies2 += "," + row(i, "movie", QStringLiteral("Film %1").arg(i), 2000, 9000 + i);
    pages["movies2"] = movies2 + "]";
    // The series sits inside a "series" object and is unwrapped; the empty object and the number
    // beside it are skipped.
    pages["series1"] = "[{\"series\":" + row(201, "series", "Dizi", 2015, 8201) + "},{}, 7]";
    // A page answered with a map instead of a list counts as an empty page.
    pages["animes3"] = "{\"results\":[" + row(302, "anime", "Sarılı", 2017, 8302) + "]}";
    // Pages 1 to 3 give no anime, yet this one on page 4 is found: an empty page does not end the
    // paging.
    pages["animes4"] = "[" + row(301, "anime", "Anime", 2018, 8301) + "]";
    // The person is listed twice in this cast, and the first role, "Kahraman", is the one shown.
    tmdbAnswers["/3/movie/9001/credits"]
        = R"({"cast":[{"id":30,"character":"Yan"},{"id":31,"character":"Kahraman"},{"id":31,"character":"İkinci"}]})";
    tmdbAnswers["/3/movie/9090/credits"] = R"({"cast":[{"id":31,"character":"Geç"}]})"; // beyond the 80th
    // The id may also come as text; "31" matches the number 31.
    tmdbAnswers["/3/tv/8201/credits"] = R"({"cast":[{"id":"31","character":"Komşu"}]})";
    // A floating-point id matches too. With no character given, the subtitle is the year alone.
    tmdbAnswers["/3/tv/8301/credits"] = R"({"cast":[{"id":31.0}]})";
    // This cast would match, so the title's absence from the result shows that the map on page 3
    // was not read.
    tmdbAnswers["/3/tv/8302/credits"] = R"({"cast":[{"id":31}]})";

    ActorFilmographyScreenState *page = open(kPerson, std::nullopt);

    QStringList expectedPages;
    // All three kinds are read for page 1 before page 2 starts, which makes 5 x 3 = 15 requests in
    // this order.
    for (int p = 1; p <= 5; ++p)
        for (const char *kind : {"/movies", "/series", "/animes"})
            expectedPages << QStringLiteral("%1?page=%2&limit=30").arg(QLatin1String(kind)).arg(p);
    EXPECT_EQ(cataloguePages(), expectedPages);

    const QStringList paths = tmdbPaths();
    EXPECT_EQ(paths.count(QStringLiteral("/3/movie/9001/credits")), 1); // the repeat of page 2 was dropped
    // Exactly 80 means that neither the title without an id nor the repeated one used up a place.
    // The series and the anime are still looked up, so the movies do not use up their share.
    EXPECT_EQ(paths.filter(QStringLiteral("/3/movie/")).size(), 80);
    EXPECT_FALSE(paths.contains("/3/movie/9090/credits"));
    EXPECT_FALSE(paths.contains("/3/tv/8302/credits"));
    EXPECT_EQ(paths.filter(QStringLiteral("/3/person/")).size(), 0); // pass B not needed
    EXPECT_EQ(titles(page->movieCredits), QStringList {"Başrol|Kahraman · 2011"});
    EXPECT_EQ(titles(page->seriesCredits), QStringList {"Dizi|Komşu · 2015"});
    EXPECT_EQ(titles(page->animeCredits), QStringList {"Anime|2018"});
}

TEST_F(FilmographyTest, PassBMatchesThePersonsOwnCreditsByTitleAndYear)
{
    // No title here has a TMDB id, so pass A has no cast to ask for and the person's own credits
    // decide.
    pages["movies1"] = "[" + row(1, "movie", "Kara Gece", 2020, 0) + "," + row(2, "movie", "Uzun Yol Hikayesi", 2010, 0)
                       + "," + row(3, "movie", "Ka", 2005, 0) + "," + row(4, "movie", "Deniz", 2001, 0) + "]";
    pages["series1"] = "[" + row(11, "series", "Sessiz Ev", 2012, 0) + "]";
    pages["animes1"] = "[" + row(21, "anime", "Ejder Avcısı", 2021, 0) + "]";
    // "KARA gece" of 2019 finds the title of 2020 by name alone and shows the credit's year. "Ka"
    // is matched as a whole title. "Uzun" is contained in "Uzun Yol Hikayesi" and has no year to
    // contradict it. "Deniz" is found through original_title. The last credit hits a title already
    // listed, so "Ali" and 2019 stay.
    tmdbAnswers["/3/person/31/movie_credits"] = R"({"cast":[
        {"title":"  KARA \t  gece ","release_date":"2019-02-02","character":"Ali"},
        {"title":"Ka ","release_date":"2004-01-01","character":"Kısa"},
        {"title":"Uzun","release_date":"","character":""},
        {"title":"Bilinmeyen","original_title":"Deniz","release_date":"2001-07-07","character":"Kaptan"},
        {"title":"Kara Gece","release_date":"2020-01-01","character":"Tekrar"}]})";
    // One TV answer serves both series and anime. The no-break space counts as a blank, and
    // "Ejder" is contained in "Ejder Avcısı" with the same year, 2021.
    tmdbAnswers["/3/person/31/tv_credits"] = R"({"cast":[
        {"name":"sessiz\u00a0ev","first_air_date":"2012-09-09","character":"Baba"},
        {"name":"Ejder","first_air_date":"2021-04-04"}]})";

    // A cast id of 0 counts as none and leads to the catalogue path.
    ActorFilmographyScreenState *page = open(kPerson, 0);

    // The result follows the order of the credits, not that of the catalogue: "Ka" comes before
    // "Uzun Yol Hikayesi".
    EXPECT_EQ(titles(page->movieCredits),
              (QStringList {"Kara Gece|Ali · 2019", "Ka|Kısa · 2004", "Uzun Yol Hikayesi|", "Deniz|Kaptan · 2001"}));
    EXPECT_EQ(titles(page->seriesCredits), QStringList {"Sessiz Ev|Baba · 2012"});
    EXPECT_EQ(titles(page->animeCredits), QStringList {"Ejder Avcısı|2021"});
}

TEST(FilmographyRules, MatchingNormalisingAndTexts)
{
    const auto c = [](qint64 id, const char *t, int year) {
        return Content(id, QString::fromUtf8(t), {}, {}, {}, 0, {}, QDateTime(QDate(year, 1, 1), QTime(0, 0)),
                       ContentType::movie);
    };
    // The order matters: where several titles satisfy the same rule, the first in the list wins.
    // That is why "zun" without a year gives 1 ("Uzun Yol") and not 2 ("Uzun").
    const QList<Content> list {c(1, "Uzun Yol", 2010), c(2, "Uzun", 2011), c(3, "Yol", 2012), c(4, "", 2013)};
    const auto find = [&](const char *q, const char *y) {
        const auto m
            = ActorFilmographyScreenState::_findByTitleAndYear(list, QString::fromUtf8(q), QString::fromUtf8(y));
        // 0 stands for no match, which is unambiguous because the ids in the list start at 1.
        return m ? m->id() : 0;
    };
    EXPECT_EQ(find("uzun", "2011"), 2);       // rule 1
    EXPECT_EQ(find(" UZUN ", "1999"), 2);     // rule 2, whatever the year
    EXPECT_EQ(find("uzun yol 2", "2010"), 1); // rule 3: contained in the query, year agrees
    EXPECT_EQ(find("uzun yol 2", "2011"), 2); // rule 3: "uzun" is contained and of 2011
    EXPECT_EQ(find("zun", ""), 1);            // rule 3 without a year
    EXPECT_EQ(find("zu", ""), 0);             // two characters never reach rule 3
    EXPECT_EQ(find("   ", ""), 0);
    EXPECT_EQ(find("hiç yok", ""), 0); // the empty title matches nothing

    EXPECT_EQ(ActorFilmographyScreenState::_norm(QString::fromUtf8("  ISTANBUL\u00a0\u3000 Gecesi\t")),
              QString::fromUtf8("istanbul gecesi"));
    EXPECT_EQ(ActorFilmographyScreenState::subtitle("Rol", "2020"), QString::fromUtf8("Rol · 2020"));
    EXPECT_EQ(ActorFilmographyScreenState::subtitle("Rol", ""), "Rol");
    EXPECT_EQ(ActorFilmographyScreenState::subtitle("", "2020"), "2020");

    // Fractions are cut off, so 31.9 gives 31, and text is trimmed before it is read. Text that is
    // not wholly a number, a boolean and null all give 0.
    const Json ids = Json::parse(R"([31, 31.9, "31", " 31 ", "3x", true, null])");
    const qint64 expected[] = {31, 31, 31, 31, 0, 0, 0};
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(ActorFilmographyScreenState::getPersonId(&ids[i]), expected[i]) << ids[i].dump();

    // A missing and an empty poster are treated alike, as no URL; an absolute URL passes
    // unchanged.
    EXPECT_FALSE(ActorFilmographyScreenState::_posterUrl(std::nullopt));
    EXPECT_FALSE(ActorFilmographyScreenState::_posterUrl(QString()));
    EXPECT_EQ(ActorFilmographyScreenState::_posterUrl(QStringLiteral("http://x/p.jpg")), "http://x/p.jpg");
}

} // namespace
