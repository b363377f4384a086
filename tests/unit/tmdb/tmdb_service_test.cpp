/*
 * Runs TMDBService against the fake TLS server and checks both sides: the requests that arrive and
 * the rows, ids or exceptions that come back. A test sets the server's handler, runs a service
 * task to its end with runTask, then reads server.requests or the fixture's lookups. Video lookups
 * have two stages, an API client request and then a direct route, and the handlers tell them apart
 * by the language parameter or by the order of arrival. Tests that make several calls clear the
 * recorded requests or lookups in between, since both lists keep growing.
 */
#include <QNetworkProxy>

#include "config/app_config.h"
#include <functional>

#include "tmdb_test_env.h"

namespace {

// The recorded targets and queries are raw bytes, so the key is compared as bytes too.
const QByteArray kKey = kTestApiKey.toLatin1();

// Answers from a script: the n-th request gets the n-th reply, the last one repeats.
std::function<TmdbFakeReply(const TmdbFakeRequest &)> script(QList<TmdbFakeReply> replies)
{
    // std::function may copy the lambda. The shared pointer keeps all copies on one counter, so a
    // copy does not start the script again.
    auto index = std::make_shared<int>(0);
    return [replies, index](const TmdbFakeRequest &) {
        // The list must hold at least one reply, or the index becomes -1. With four replies the
        // fifth request has counter 4 and gets min(4, 3) = 3, the last reply.
        const int i = std::min<int>((*index)++, replies.size() - 1);
        return replies.at(i);
    };
}

TmdbFakeReply bytes(const QByteArray &contentType, const QByteArray &body, int status = 200)
{
    // json() brings its own content type; it is replaced whole, so a test controls the charset
    // parameter or leaves it out.
    TmdbFakeReply reply = TmdbFakeReply::json(body, status);
    reply.contentType = contentType;
    return reply;
}

QString keyOf(const TmdbRows &rows, size_t i = 0)
{
    // Gives an empty string both when row i does not exist and when the row has no "key". A test
    // that must tell these apart also has to look at rows.empty().
    return rows.size() > i ? QString::fromStdString(rows[i].value("key", "")) : QString();
}

// ---- routes, query order, headers ----

struct RouteCase {
    const char *what;
    // Takes the service as an argument, so the table holds no service and each case can run on a
    // new one.
    std::function<QCoro::Task<void>(const TMDBService &)> call;
    QByteArray path;
    QByteArray query; // after api_key=KEY
};

QCoro::Task<void> ignore(QCoro::Task<TmdbRows> task)
{
    // Awaiting the task, rather than dropping it, waits for the request to finish and passes its
    // exception on. The rows are discarded so that calls with different routes share the type
    // Task<void>.
    co_await std::move(task);
}

TEST_F(TmdbTest, ApiClientRoutesSendTheirQueryInOrderWithJsonAndCloseHeaders)
{
    const QList<RouteCase> cases = {
        {"movie videos", [](const TMDBService &s) { return ignore(s.getMovieVideos(11)); }, "/3/movie/11/videos",
         "&language=en-US"},
        {"tv videos have no language", [](const TMDBService &s) { return ignore(s.getTvVideos(12)); },
         "/3/tv/12/videos", ""},
        {"movie search, '&' and blanks encoded",
         [](const TMDBService &s) { return ignore(s.searchMovies(QStringLiteral("Law & Order"))); }, "/3/search/movie",
         "&query=Law%20%26%20Order&include_adult=false&language=en-US&region=US&page=1"},
        {"tv search cannot add parameters",
         [](const TMDBService &s) { return ignore(s.searchTvShows(QStringLiteral("x&include_adult=true+1;#"))); },
         "/3/search/tv", "&query=x%26include_adult%3Dtrue%2B1%3B%23&language=en-US&page=1"},
        {"movie credits", [](const TMDBService &s) { return ignore(s.getCredits(13, true)); }, "/3/movie/13/credits",
         ""},
        {"tv credits", [](const TMDBService &s) { return ignore(s.getCredits(14, false)); }, "/3/tv/14/credits", ""},
    };
    // One answer with both lists suits each route in the table. An empty "results" still counts as
    // a video answer: if it did not, the video cases would go on to the direct route and the count
    // of one request below would fail.
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"results":[],"cast":[]})"); });
    for (const RouteCase &c : cases) {
        SCOPED_TRACE(c.what);
        server.requests.clear();
        // The temporary service lives until the end of this full expression, so it is still there
        // while runTask waits.
        runTask(c.call(service()));
        ASSERT_EQ(server.requests.size(), 1);
        const TmdbFakeRequest &r = server.requests.first();
        EXPECT_EQ(r.path(), c.path);
        // Compares the undecoded query, which pins the order of the parameters and their
        // percent-encoding as well as their values.
        EXPECT_EQ(r.rawQuery(), "api_key=" + kKey + c.query);
        EXPECT_EQ(r.header("Accept"), "application/json");
        EXPECT_EQ(r.header("Connection"), "close");
        EXPECT_EQ(r.header("Host"), "tmdb.test:" + QByteArray::number(server.port()));
    }
    // The searched title arrives whole as one parameter.
    server.requests.clear();
    runTask(ignore(service().searchMovies(QStringLiteral("Law & Order"))));
    const auto items = server.requests.first().queryItems();
    // The key and the five search parameters. Had the '&' in the title been sent as it is, the
    // title would have been split and the count would be higher.
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items.at(1), (QPair<QString, QString> {"query", "Law & Order"}));
}

TEST_F(TmdbTest, DirectVideoRouteAndPersonRoutes)
{
    // The 404 ends the API client's stage at its first attempt, as a bad status is not retried. So
    // exactly two requests arrive, and index 1 is the direct one.
    server.setHandler([](const TmdbFakeRequest &r) {
        if (r.rawQuery().contains("language")) // the API client's movie-video request
            return TmdbFakeReply::json("{}", 404);
        return TmdbFakeReply::json(R"({"results":[{"id":1}],"cast":[]})");
    });
    runTask(service().getMovieVideos(21));
    ASSERT_EQ(server.requests.size(), 2);
    const TmdbFakeRequest &direct = server.requests.at(1);
    EXPECT_EQ(direct.target, "/3/movie/21/videos?api_key=" + kKey);
    EXPECT_EQ(direct.header("Accept"), "application/json");
    EXPECT_EQ(direct.header("Connection"), "close");

    server.requests.clear();
    runTask(service().getPersonMovieCredits(31));
    runTask(service().getPersonTvCredits(32));
    // The blanks and the tab around the name are cut before encoding, while the inner blanks stay
    // and become %20.
    runTask(service().searchPersonIdByName(QStringLiteral("  Ada Lovelace & Co \t")));
    ASSERT_EQ(server.requests.size(), 3);
    EXPECT_EQ(server.requests.at(0).target, "/3/person/31/movie_credits?api_key=" + kKey);
    EXPECT_EQ(server.requests.at(1).target, "/3/person/32/tv_credits?api_key=" + kKey);
    EXPECT_EQ(server.requests.at(2).target, "/3/search/person?api_key=" + kKey + "&query=Ada%20Lovelace%20%26%20Co");
    for (const TmdbFakeRequest &r : server.requests) {
        // The person routes do not set these two headers, unlike the API client and the direct
        // video route.
        EXPECT_FALSE(r.hasHeader("Accept")) << r.target.constData();
        EXPECT_FALSE(r.hasHeader("Connection")) << r.target.constData();
    }
}

// ---- retry ----

TEST_F(TmdbTest, MovieVideosRetryAfter350And700MsThenAskTheDirectRouteOnce)
{
    // Real time: the waits themselves are the behaviour.
    server.setHandler(script({TmdbFakeReply::drop(), TmdbFakeReply::drop(), TmdbFakeReply::drop(),
                              TmdbFakeReply::json(R"({"results":[{"key":"direct"}]})")}));
    // The three drops use up the API client's attempts, so the fourth reply in the script can only
    // go to the direct route.
    const TmdbRows rows = runTask(service().getMovieVideos(5));
    EXPECT_EQ(keyOf(rows), "direct");
    ASSERT_EQ(server.requests.size(), 4);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(server.requests.at(i).rawQuery().endsWith("&language=en-US"));
    EXPECT_EQ(server.requests.at(3).rawQuery(), "api_key=" + kKey);
    const auto gap = [&](int i) { return server.requests.at(i).arrivalMs - server.requests.at(i - 1).arrivalMs; };
    // The lower bounds are the waits themselves. The 300 ms on top leave room for the new
    // connection and its TLS handshake, which also fall between two arrivals.
    EXPECT_GE(gap(1), 350);
    EXPECT_LT(gap(1), 350 + 300);
    EXPECT_GE(gap(2), 700);
    EXPECT_LT(gap(2), 700 + 300);
    EXPECT_LT(gap(3), 300); // no wait before the direct route
}

// The order matters: the credits test picks out the over-long answers with >= LongerThanTheCap, so
// those four must stay at the end and other faults belong before them.
enum class Fault {
    ConnectionRefused,
    CloseOnAccept,
    DropAfterRequest,
    ReceiveTimeout,
    SilentHandshake,
    Status500,
    Status404,
    UntrustedCertificate,
    CertificateForAnotherHost,
    ConnectTimeout,
    LongerThanTheCap,        // one byte over, with Content-Length
    LongerThanTheCapChunked, // one byte over, chunked
    LongerThanTheCapToClose, // one byte over, up to the close
    LengthAboveTheCap,       // only the header: it fails before any body
};

// A well-formed answer one byte longer than an answer may be.
TmdbFakeReply overTheCap(TmdbFakeReply::Framing framing, QByteArray body = R"({"cast":[{"id":1}]})")
{
    // Blanks after the JSON value are still valid JSON, so the length alone can make this answer
    // fail. The default body has 19 bytes and gets kMaxAnswerBytes - 18 blanks, which makes
    // kMaxAnswerBytes + 1. A body passed in must be shorter than that.
    body.append(TmdbConnection::kMaxAnswerBytes + 1 - body.size(), ' ');
    TmdbFakeReply reply = TmdbFakeReply::json(body);
    reply.framing = framing;
    return reply;
}

struct FailureCase {
    const char *what;
    Fault fault;
    // Counted from the address lookups and not from the server's requests, because with a refused
    // connection or a failed handshake no request is ever recorded.
    int attempts;
    TmdbFailureKind kind;
};

TEST_F(TmdbTest, CreditsRetryOnlyTheRetryableFailuresAndNeverShowTheKey)
{
    // The kind alone does not decide about a retry: a dropped connection and an over-long answer
    // are both Unknown, yet the first is tried three times and the second once. That is why each
    // row states both.
    const QList<FailureCase> cases = {
        {"connection refused", Fault::ConnectionRefused, 3, TmdbFailureKind::ConnectionError},
        {"closed right after accept", Fault::CloseOnAccept, 3, TmdbFailureKind::Unknown},
        {"dropped after the request", Fault::DropAfterRequest, 3, TmdbFailureKind::Unknown},
        {"silent server: receive time-out", Fault::ReceiveTimeout, 3, TmdbFailureKind::ReceiveTimeout},
        // Connected, but the TLS handshake is never answered: the wait is for the answer.
        {"silent handshake: receive time-out", Fault::SilentHandshake, 3, TmdbFailureKind::ReceiveTimeout},
        {"status 500", Fault::Status500, 1, TmdbFailureKind::BadStatus},
        {"status 404", Fault::Status404, 1, TmdbFailureKind::BadStatus},
        {"untrusted certificate", Fault::UntrustedCertificate, 1, TmdbFailureKind::BadCertificate},
        {"certificate of another host", Fault::CertificateForAnotherHost, 1, TmdbFailureKind::BadCertificate},
        {"connect time-out", Fault::ConnectTimeout, 1, TmdbFailureKind::ConnectTimeout},
        // Too long: the same answer would come again, so no retry.
        {"answer past the cap, content length", Fault::LongerThanTheCap, 1, TmdbFailureKind::Unknown},
        {"answer past the cap, chunked", Fault::LongerThanTheCapChunked, 1, TmdbFailureKind::Unknown},
        {"answer past the cap, up to the close", Fault::LongerThanTheCapToClose, 1, TmdbFailureKind::Unknown},
        {"content length above the cap", Fault::LengthAboveTheCap, 1, TmdbFailureKind::Unknown},
    };
    env.scaleTime(0.01); // time-outs of 250 ms, waits of 3.5 and 7 ms
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        lookups.clear();
        // Both are new for each case and are declared outside the switch, so that a listener
        // started in a branch is still there when the request runs further down.
        TmdbFakeServer other;
        std::optional<TmdbStalledListener> stalled;
        quint16 port = server.port();
        switch (c.fault) {
        case Fault::ConnectionRefused:
            port = tmdbClosedLoopbackPort();
            break;
        case Fault::CloseOnAccept:
            // Far more than the three attempts, so each of them is closed. The rest is taken back
            // at the end of the loop body.
            server.closeNextConnectionsOnAccept(100);
            break;
        case Fault::DropAfterRequest:
            server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::drop(); });
            break;
        case Fault::ReceiveTimeout:
            server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::silent(); });
            break;
        case Fault::SilentHandshake: // a plain server waits for a request line that never comes
            // Started without a certificate, so it does not speak TLS and never answers the
            // client's hello.
            ASSERT_TRUE(other.start(QHostAddress::LocalHost, nullptr));
            port = other.port();
            break;
        case Fault::Status500:
        case Fault::Status404: {
            const int status = c.fault == Fault::Status500 ? 500 : 404;
            server.setHandler([status](const TmdbFakeRequest &) { return TmdbFakeReply::json("{}", status); });
            break;
        }
        case Fault::UntrustedCertificate:
            // This certificate carries the right name, tmdb.test, but is not among those SetUp
            // trusts, so trust is the only thing that can fail.
            ASSERT_TRUE(other.start(QHostAddress::LocalHost, &untrustedCertificate()));
            port = other.port();
            break;
        case Fault::CertificateForAnotherHost:
            // The reverse case: SetUp trusts this certificate, but it names other.test, so only
            // the host name check can fail.
            ASSERT_TRUE(other.start(QHostAddress::LocalHost, &otherHostCertificate()));
            port = other.port();
            break;
        case Fault::ConnectTimeout:
            stalled.emplace();
            port = stalled->port();
            break;
        case Fault::LongerThanTheCap:
        case Fault::LongerThanTheCapChunked:
        case Fault::LongerThanTheCapToClose: {
            const auto framing = c.fault == Fault::LongerThanTheCap          ? TmdbFakeReply::Framing::ContentLength
                                 : c.fault == Fault::LongerThanTheCapChunked ? TmdbFakeReply::Framing::Chunked
                                                                             : TmdbFakeReply::Framing::CloseDelimited;
            // The long body is built once and kept in the handler, by value, since framing and the
            // temporary reply are gone once the switch is left.
            server.setHandler([reply = overTheCap(framing)](const TmdbFakeRequest &) { return reply; });
            break;
        }
        case Fault::LengthAboveTheCap:
            server.setHandler([](const TmdbFakeRequest &) {
                // The body is empty and the connection closes after the header. A client that
                // waited for the body would report a closed connection, not the "Answer larger
                // than" text checked below.
                TmdbFakeReply reply = TmdbFakeReply::json({});
                reply.framing = TmdbFakeReply::Framing::CloseDelimited;
                reply.contentType
                    = "application/json\r\nContent-Length: " + QByteArray::number(TmdbConnection::kMaxAnswerBytes + 1);
                return reply;
            });
            break;
        }
        QString text;
        // Stays empty if nothing is thrown, so the comparison with c.kind fails as well.
        std::optional<TmdbFailureKind> kind;
        try {
            // Credits serve as the probe because their failures reach the caller; the video and
            // person lookups turn theirs into empty results.
            runTask(service(port).getCredits(7, true));
            ADD_FAILURE() << "no failure";
        } catch (const TmdbHttpError &e) {
            text = errorText(e);
            kind = e.kind();
        }
        EXPECT_EQ(attempts(), c.attempts);
        EXPECT_EQ(kind, c.kind) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QLatin1String("Exception: "))) << text.toStdString();
        // Their kind is Unknown, as for a dropped connection, so the text is needed to show that
        // the length was the cause.
        if (c.fault >= Fault::LongerThanTheCap) {
            EXPECT_TRUE(text.contains(QLatin1String("Answer larger than"))) << text.toStdString();
        }
        // The key travels in the query of the request, so an error text that quoted the whole URL
        // would fail here.
        EXPECT_FALSE(text.contains(kTestApiKey)) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("api_key"))) << text.toStdString();
        // CloseOnAccept asked for 100 closings and needs only three. Without the reset the next
        // cases on this server would be closed on accept before their own fault could show.
        server.closeNextConnectionsOnAccept(0);
    }
}

TEST_F(TmdbTest, SearchesAreNotRetried)
{
    // The same fault makes credits try three times, so two requests for two searches mean one
    // attempt each.
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::drop(); });
    EXPECT_THROW(runTask(service().searchMovies(QStringLiteral("a"))), TmdbHttpError);
    EXPECT_THROW(runTask(service().searchTvShows(QStringLiteral("a"))), TmdbHttpError);
    EXPECT_EQ(server.requests.size(), 2);
}

// ---- video fallbacks ----

struct FallbackCase {
    const char *what;
    QList<TmdbFakeReply> replies; // API client attempt(s), then the direct route
    int requests;
    QString firstKey; // empty: empty list
};

TEST_F(TmdbTest, VideoLookupsFallBackToTheDirectRouteAndNeverFail)
{
    const auto ok = [](const char *body) { return TmdbFakeReply::json(body); };
    // The failures of the first stage are ones that are not retried, so a count of 2 is one API
    // request and one direct request. A single element that is not an object spoils the whole
    // list: [{"key":"a"},3] falls back instead of giving "a". The last row has only one reply,
    // which script() repeats, so both stages get the over-long answer.
    const QList<FallbackCase> cases = {
        {"API answer used", {ok(R"({"results":[{"key":"api"}]})")}, 1, "api"},
        {"bad status falls back", {TmdbFakeReply::json("{}", 500), ok(R"({"results":[{"key":"d"}]})")}, 2, "d"},
        {"answer without results falls back", {ok(R"({"id":1})"), ok(R"({"results":[{"key":"d"}]})")}, 2, "d"},
        {"results with a non-object falls back",
         {ok(R"({"results":[{"key":"a"},3]})"), ok(R"({"results":[{"key":"d"}]})")},
         2,
         "d"},
        {"answer that is not JSON falls back", {ok("<html>"), ok(R"({"results":[{"key":"d"}]})")}, 2, "d"},
        {"direct 201 is empty",
         {TmdbFakeReply::json("{}", 500), TmdbFakeReply::json(R"({"results":[{"key":"d"}]})", 201)},
         2,
         ""},
        {"direct null results is empty", {TmdbFakeReply::json("{}", 500), ok(R"({"results":null})")}, 2, ""},
        {"direct answer that is an array is empty", {TmdbFakeReply::json("{}", 500), ok(R"([{"key":"d"}])")}, 2, ""},
        {"direct non-object element is empty", {TmdbFakeReply::json("{}", 500), ok(R"({"results":["d"]})")}, 2, ""},
        {"direct drop is empty", {TmdbFakeReply::json("{}", 500), TmdbFakeReply::drop()}, 2, ""},
        {"past the cap falls back, and past it there too is empty",
         {overTheCap(TmdbFakeReply::Framing::Chunked, R"({"results":[{"key":"big"}]})")},
         2,
         ""},
    };
    for (const FallbackCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Movies and TV shows have to follow the same path, so each row runs for both.
        for (bool movie : {true, false}) {
            server.requests.clear();
            // A new script for each run, since its counter has to start at 0 again.
            server.setHandler(script(c.replies));
            const TmdbRows rows = runTask(movie ? service().getMovieVideos(3) : service().getTvVideos(3));
            EXPECT_EQ(server.requests.size(), c.requests);
            EXPECT_EQ(keyOf(rows), c.firstKey);
            // keyOf is also empty for a row without a key, so the list itself is checked too.
            if (c.firstKey.isEmpty()) {
                EXPECT_TRUE(rows.empty());
            }
        }
    }
}

TEST_F(TmdbTest, APIClient2xxIsSuccessButDirectAndPersonRoutesNeed200)
{
    // One answer for all routes, with status 201. The API client takes it for credits and TV
    // videos, while the person routes treat it as a failure and give nothing. The direct video
    // route is not reached here; its 201 is a row in the fallback table above.
    server.setHandler([](const TmdbFakeRequest &) {
        return TmdbFakeReply::json(R"({"results":[{"id":4,"key":"k"}],"cast":[{"id":9}]})", 201);
    });
    EXPECT_EQ(runTask(service().getCredits(1, true)).size(), 1u);
    EXPECT_EQ(keyOf(runTask(service().getTvVideos(1))), "k");
    EXPECT_TRUE(runTask(service().getPersonMovieCredits(1)).empty());
    EXPECT_FALSE(runTask(service().searchPersonIdByName(QStringLiteral("a"))).has_value());
}

// ---- charset ----

TEST_F(TmdbTest, DirectAndPersonAnswersAreDecodedByTheirDeclaredCharset)
{
    // Both special letters exist in ISO-8859-1, so toLatin1() loses nothing and the first row can
    // expect the name unchanged.
    const QString name = QStringLiteral("Türkçe");
    struct Case {
        const char *what;
        QByteArray contentType;
        QByteArray text; // the name as sent
        QString expected;
    };
    // Without a charset each byte is read as one character. The two UTF-8 bytes of 'ü', C3 BC,
    // therefore come out as "Ã¼", and the fourth row expects exactly that.
    const QList<Case> cases = {
        {"no charset: ISO-8859-1", "application/json", name.toLatin1(), name},
        {"charset=utf-8", "application/json; charset=utf-8", name.toUtf8(), name},
        {"quoted charset", "application/json; charset=\"UTF-8\"", name.toUtf8(), name},
        {"UTF-8 bytes without charset read as ISO-8859-1", "application/json", name.toUtf8(),
         QString::fromLatin1(name.toUtf8())},
        {"no Content-Type at all", "", name.toLatin1(), name},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The 500 for the API client's request makes getMovieVideos read the direct answer. The
        // other requests get the same text in "results" and in "cast", so one handler serves both
        // calls below.
        server.setHandler([&c](const TmdbFakeRequest &r) {
            if (r.rawQuery().contains("language"))
                return TmdbFakeReply::json("{}", 500);
            return bytes(c.contentType,
                         R"({"results":[{"name":")" + c.text + R"("}],"cast":[{"name":")" + c.text + R"("}]})");
        });
        const TmdbRows direct = runTask(service().getMovieVideos(1));
        const TmdbRows person = runTask(service().getPersonTvCredits(1));
        ASSERT_EQ(direct.size(), 1u);
        ASSERT_EQ(person.size(), 1u);
        EXPECT_EQ(QString::fromStdString(direct[0]["name"].get<std::string>()), c.expected);
        EXPECT_EQ(QString::fromStdString(person[0]["name"].get<std::string>()), c.expected);
    }
}

// ---- empty and none ----

TEST_F(TmdbTest, PersonSearchGivesTheFirstIdOrNone)
{
    struct Case {
        const char *what;
        TmdbFakeReply reply;
        std::optional<qint64> expected;
    };
    // Real numbers lose their fraction, but integers must not pass through a double:
    // 9007199254740993 is 2^53 + 1 and would come back as 9007199254740992. A bad element after a
    // good one still gives none, as in [{"id":1},2]. Bad statuses, broken JSON and dropped
    // connections give none as well, without an exception.
    const QList<Case> cases = {
        {"integer id", TmdbFakeReply::json(R"({"results":[{"id":12},{"id":13}]})"), 12},
        {"real id is cut", TmdbFakeReply::json(R"({"results":[{"id":12.0}]})"), 12},
        {"real id with a fraction is cut", TmdbFakeReply::json(R"({"results":[{"id":12.9}]})"), 12},
        {"id above 2^53 kept", TmdbFakeReply::json(R"({"results":[{"id":9007199254740993}]})"), 9007199254740993},
        {"id as text", TmdbFakeReply::json(R"({"results":[{"id":"12"}]})"), std::nullopt},
        {"no id", TmdbFakeReply::json(R"({"results":[{"name":"x"}]})"), std::nullopt},
        {"empty results", TmdbFakeReply::json(R"({"results":[]})"), std::nullopt},
        {"null results", TmdbFakeReply::json(R"({"results":null})"), std::nullopt},
        {"no results", TmdbFakeReply::json(R"({})"), std::nullopt},
        {"a result that is not an object", TmdbFakeReply::json(R"({"results":[{"id":1},2]})"), std::nullopt},
        {"not JSON", TmdbFakeReply::json("nope"), std::nullopt},
        {"status 404", TmdbFakeReply::json(R"({"results":[{"id":12}]})", 404), std::nullopt},
        {"dropped connection", TmdbFakeReply::drop(), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.setHandler([&c](const TmdbFakeRequest &) { return c.reply; });
        EXPECT_EQ(runTask(service().searchPersonIdByName(QStringLiteral("Ada"))), c.expected);
    }
    // Names that are empty, or blank once trimmed, give none before any connection is made, which
    // the empty request list shows.
    server.requests.clear();
    EXPECT_EQ(runTask(service().searchPersonIdByName(QStringLiteral(" \t "))), std::nullopt);
    EXPECT_EQ(runTask(service().searchPersonIdByName(QString())), std::nullopt);
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(TmdbTest, PersonCreditsAreEmptyOnAnyFailure)
{
    struct Case {
        const char *what;
        TmdbFakeReply reply;
        size_t rows;
    };
    // It is all or nothing: a cast of one object and one string gives 0 rows, not 1. Failures of
    // status or connection look the same to the caller as a person without credits.
    const QList<Case> cases = {
        {"cast rows", TmdbFakeReply::json(R"({"cast":[{"title":"a"},{"title":"b"}]})"), 2},
        {"no cast", TmdbFakeReply::json(R"({"crew":[]})"), 0},
        {"null cast", TmdbFakeReply::json(R"({"cast":null})"), 0},
        {"a cast element that is not an object", TmdbFakeReply::json(R"({"cast":[{"title":"a"},"b"]})"), 0},
        {"status 500", TmdbFakeReply::json(R"({"cast":[{"title":"a"}]})", 500), 0},
        {"dropped connection", TmdbFakeReply::drop(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        server.setHandler([&c](const TmdbFakeRequest &) { return c.reply; });
        EXPECT_EQ(runTask(service().getPersonMovieCredits(1)).size(), c.rows);
    }
}

TEST_F(TmdbTest, SearchesAndCreditsRaiseOnAnswersWithoutTheirList)
{
    // Valid JSON with status 200 but neither "results" nor "cast". The transport succeeded, so a
    // PlainException is expected, where a dropped connection gives a TmdbHttpError.
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"page":1})"); });
    EXPECT_THROW(runTask(service().searchMovies(QStringLiteral("a"))), PlainException);
    EXPECT_THROW(runTask(service().searchTvShows(QStringLiteral("a"))), PlainException);
    EXPECT_THROW(runTask(service().getCredits(1, false)), PlainException);
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"results":[{"id":1},null]})"); });
    EXPECT_THROW(runTask(service().searchMovies(QStringLiteral("a"))), PlainException);
    // The same list without the null passes, which shows that the null element caused the
    // exception above.
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"results":[{"id":1}]})"); });
    const TmdbRows rows = runTask(service().searchMovies(QStringLiteral("a")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["id"], 1);
}

TEST_F(TmdbTest, TvCreditsBelowId1FailWithoutARequestButMovieCreditsAsk)
{
    // For TV, ids 0 and -4 are turned down before a request is sent. A movie id of 0 is not
    // checked and goes out as it stands.
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"cast":[]})"); });
    EXPECT_THROW(runTask(service().getCredits(0, false)), PlainException);
    EXPECT_THROW(runTask(service().getCredits(-4, false)), PlainException);
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_TRUE(runTask(service().getCredits(0, true)).empty());
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first().path(), "/3/movie/0/credits");
}

// ---- connections ----

TEST_F(TmdbTest, NoRequestGoesThroughTheApplicationProxy)
{
    // Nothing listens at the proxy's port, so a request that followed the application proxy would
    // fail.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tmdbClosedLoopbackPort()));
    server.setHandler([](const TmdbFakeRequest &) {
        return TmdbFakeReply::json(R"({"results":[{"key":"k","id":3}],"cast":[{"id":1}]})");
    });
    EXPECT_EQ(runTask(service().getCredits(1, true)).size(), 1u);
    EXPECT_EQ(runTask(service().getPersonTvCredits(1)).size(), 1u);
    EXPECT_EQ(keyOf(runTask(service().getTvVideos(1))), "k");
    // The application proxy holds for the whole process, so it is taken back before other tests
    // run. The checks above are EXPECT and not ASSERT, so a failed one does not leave the test
    // before this line.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    EXPECT_EQ(server.requests.size(), 3);
}

TEST_F(TmdbTest, TheServiceMayBeDroppedWhileItsRequestRuns)
{
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"cast":[{"id":1}]})"); });
    // The temporary unique_ptr destroys the service at the end of this statement, before runTask
    // waits for the task. The coroutine therefore has to own the settings it still needs and must
    // not reach back into the service once it has been suspended.
    auto task = std::make_unique<TMDBService>(settings())->getCredits(1, true);
    EXPECT_EQ(runTask(std::move(task)).size(), 1u);
    auto person = std::make_unique<TMDBService>(settings())->getPersonMovieCredits(1);
    EXPECT_EQ(runTask(std::move(person)).size(), 1u);
}

} // namespace

namespace {

TEST_F(TmdbTest, TheDefaultServiceTakesBaseUrlAndKeyFromTheBuildSettings)
{
    AppConfig::Values values = AppConfig::builtIn();
    values.tmdbApiBaseUrl = QStringLiteral("https://tmdb.test:%1/3").arg(server.port());
    // Differs from kTestApiKey, so the target checked below shows that the key came from these
    // values.
    values.tmdbApiKey = QStringLiteral("fedcba9876543210fedcba9876543210");
    AppConfig::overrideForTesting(values);
    server.setHandler([](const TmdbFakeRequest &) { return TmdbFakeReply::json(R"({"cast":[]})"); });
    runTask(TMDBService().getCredits(8, true));
    // Comes before the ASSERT, which would leave the test on failure and let the override leak
    // into later tests.
    AppConfig::resetForTesting();
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests.first().target, "/3/movie/8/credits?api_key=fedcba9876543210fedcba9876543210");
}

} // namespace
