// ApiService against a running reference backend: the seeded catalogue reads into records.
#include "config/app_config.h"
#include "models/content.h"
#include "services/core/api_service.h"
#include "services/core/cert_pinning.h"
#include "support/async.h"
#include "services/core/secure_http.h"
#include "support/backend_process.h"
#include "support/test_environment.h"
#include "utils/clock.h"

#include <QNetworkAccessManager>
#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

namespace {

// One backend process serves the whole suite, while each test gets its own TestEnvironment pointed
// at that process and restored afterwards. Tests go either through ApiService, whose rows are
// turned into Content by records(), or through sendAsIs(), which skips the signing step so that a
// test can choose exactly which headers reach the backend.
class ApiAgainstBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        backend = new BackendProcess();
        // ASSERT returns from this function only, so the pointer stays set and the suite's
        // teardown can still stop and delete the process.
        ASSERT_TRUE(backend->start()) << backend->errorString().toStdString();
    }
    static void TearDownTestSuite()
    {
        backend->stop();
        delete backend;
        backend = nullptr;
    }
    void SetUp() override
    {
        env.useBackend(*backend); // its certificate trusted the way a real build embeds it
    }
    // Undoes the environment even after a failed ASSERT, so settings do not carry over into the
    // next test.
    void TearDown() override { env.restore(); }
    TestEnvironment env;

    // Reads each row as a Content of the given type; an empty or null Json gives an empty list, so
    // callers must check for rows themselves.
    static QList<Content> records(const Json &rows, const QString &type)
    {
        QList<Content> out;
        for (const Json &row : rows)
            out << Content::fromJson(row, type);
        return out;
    }

    // Sends prepared headers as they are over the shared client: the way to tamper with a request.
    static QCoro::Task<std::pair<int, Json>> sendAsIs(QByteArray method, QString pathAndQuery, HttpHeaders headers,
                                                      QByteArray body = {})
    {
        QNetworkRequest request(QUrl(AppConfig::apiBaseUrl() + pathAndQuery));
        // Headers go out exactly as given and nothing is signed again here: a signature made for
        // another path or body stays wrong on the wire.
        for (const auto &[name, value] : headers)
            request.setRawHeader(name.toUtf8(), value.toUtf8());
        // Any method but GET is sent as a POST; for GET the body is ignored.
        QNetworkReply *reply
            = method == "GET" ? CertPinning::client()->get(request) : CertPinning::client()->post(request, body);
        co_await reply;
        // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
        // read.
        reply->deleteLater();
        // Without an HTTP response the attribute is missing and the status becomes 0, which
        // matches no expected code.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray bytes = reply->readAll();
        // Parsing without exceptions turns a body that is not JSON into a discarded value, for
        // which is_object() is false.
        co_return std::pair {status, Json::parse(bytes.toStdString(), nullptr, false)};
    }
    // The unsigned starting headers; signedHeaders() or SecureHttp builds on them.
    static HttpHeaders keyed()
    {
        return {{"Content-Type", "application/json; charset=utf-8"}, {"X-API-KEY", AppConfig::apiKey()}};
    }

    // Shared by the suite's tests, hence static; only the suite's setup and teardown change it.
    static inline BackendProcess *backend = nullptr;
    ApiService &api = ApiService::instance();
};

} // namespace

TEST_F(ApiAgainstBackend, ListsReadIntoRecords)
{
    struct Case {
        const char *name;
        Json rows;
        QString type;
    };
    // All five requests run while this array is being built, before the first check.
    const Case cases[] = {
        {"movies", runTask(api.getLatestMovies({.page = 1, .limit = 20})), "movie"},
        {"series", runTask(api.getLatestSeries({.page = 1, .limit = 20})), "series"},
        {"animes", runTask(api.getLatestAnimes({.page = 1, .limit = 20})), "anime"},
        {"top movies", runTask(api.getTop10Movies()), "movie"},
        {"discover all genres", runTask(api.getDiscoverSeries("Tümü", "created_at", "")), "series"},
    };
    for (const auto &c : cases) {
        // An empty list would pass the loop below without checking anything.
        ASSERT_FALSE(c.rows.empty()) << c.name;
        for (const Content &item : records(c.rows, c.type)) {
            EXPECT_GT(item.id(), 0) << c.name;
            EXPECT_FALSE(item.title().isEmpty()) << c.name;
            EXPECT_EQ(item.typeText(), c.type) << c.name;
        }
    }
    // Paging reaches further rows.
    const Json page2 = runTask(api.getLatestMovies({.page = 2, .limit = 5}));
    // Both pages use a limit of 5, so an equal first id would mean that the page number had no
    // effect.
    const Json page1 = runTask(api.getLatestMovies({.page = 1, .limit = 5}));
    ASSERT_FALSE(page2.empty());
    EXPECT_NE(page1[0]["id"], page2[0]["id"]);

    // More than one entry is needed because the first is the "Tümü" entry, the same value the
    // discover request above passes as its genre.
    EXPECT_GT(runTask(api.getMovieGenres()).size(), 1);
    EXPECT_EQ(runTask(api.getMovieGenres()).first(), QStringLiteral("Tümü"));
    EXPECT_FALSE(runTask(api.getLatestEpisodes()).empty());
}

TEST_F(ApiAgainstBackend, SeriesDetailCarriesSeasonsWithOneIdPerEpisode)
{
    const Json series = runTask(api.getLatestSeries({.page = 1, .limit = 1}));
    ASSERT_FALSE(series.empty());
    const qint64 id = series[0]["id"].get<qint64>();
    const auto detail = runTask(api.getSeriesDetails(id));
    ASSERT_TRUE(detail);
    const Content record = Content::fromJson(*detail, "series");
    EXPECT_EQ(record.id(), id);
    ASSERT_TRUE((*detail)["seasons"].is_array());
    ASSERT_FALSE((*detail)["seasons"].empty());
    int episodes = 0;
    for (const Json &season : (*detail)["seasons"])
        for (const Json &episode : season["episodes"]) {
            EXPECT_EQ(episode["id"], episode["episode_id"]);
            // Two null ids would compare equal above, so this check is needed as well.
            EXPECT_FALSE(episode["id"].is_null());
            ++episodes;
        }
    // Seasons with empty episode lists would otherwise pass unchecked.
    EXPECT_GT(episodes, 0);
    EXPECT_FALSE(runTask(api.getSeriesDetails(999999999))); // unknown id: nothing
}

TEST_F(ApiAgainstBackend, SearchFindsSeededTitles)
{
    const Json movies = runTask(api.getLatestMovies({.page = 1, .limit = 1}));
    ASSERT_FALSE(movies.empty());
    const QString title = QString::fromStdString(movies[0]["title"].get<std::string>());
    // The first word of a seeded title, or the whole title when it has no space, so the search has
    // at least one row to find.
    const QString word = title.split(u' ').first();

    const Json result = runTask(api.searchContent(word, 1));
    ASSERT_TRUE(result.is_object());
    int found = 0;
    // Pairs each result group with the record type its rows are read as. A missing group is
    // skipped, since only the total over the three has to be above zero.
    for (const auto &[group, type] : {std::pair {"movies", "movie"}, {"series", "series"}, {"animes", "anime"}})
        if (result.contains("results") && result["results"].contains(group))
            for (const Content &c : records(result["results"][group], type)) {
                EXPECT_GT(c.id(), 0);
                ++found;
            }
    EXPECT_GT(found, 0) << word.toStdString();
    EXPECT_FALSE(runTask(api.getSearchSuggestions(word)).empty());
}

// What SecureHttp sends passes the backend's checks; each tampered variant of it is refused.
TEST_F(ApiAgainstBackend, BackendAcceptsSecureHttpAndRefusesTamperedVariants)
{
    const QString login = QStringLiteral(
        R"({"email":"demo@tesmora.test","password":"yanlış şifre","device_id":"d","device_name":"windows"})");
    // Accepted: a GET with a query, and a POST with Turkish letters that gets past the checks
    // (refused for its password, not its signature).
    EXPECT_EQ(runTask(SecureHttp::get(QUrl(AppConfig::apiBaseUrl() + "/search?q=a&page=1&limit=20&type=all"), keyed()))
                  .statusCode,
              200);
    const HttpResponse post = runTask(SecureHttp::post(QUrl(AppConfig::apiBaseUrl() + "/login"), login, keyed()));
    EXPECT_EQ(Json::parse(post.body.toStdString())["code"], "invalid_credentials");

    struct Case {
        const char *name;
        // A function rather than a ready result: each request is signed and sent only when the
        // loop reaches it, so changes to the configuration or clock stay within one case.
        std::function<std::pair<int, Json>()> send;
        // Null when only the 401 status and a message are expected, not a particular code.
        const char *code;
    };
    const Case cases[] = {
        {"changed path",
         [&] {
             // Signed for /movies/top10 but sent to /series/top10, with the same method and an
             // empty body, so only the path differs.
             auto h = SecureHttp::signedHeaders(keyed(), "GET", QUrl(AppConfig::apiBaseUrl() + "/movies/top10"));
             return runTask(sendAsIs("GET", "/series/top10", h));
         },
         "invalid_signature"},
        {"changed body",
         [&] {
             auto h = SecureHttp::signedHeaders(keyed(), "POST", QUrl(AppConfig::apiBaseUrl() + "/login"), login);
             // The signature covers the full login text, while the body sent holds only the email.
             return runTask(sendAsIs("POST", "/login", h, QByteArray(R"({"email":"demo@tesmora.test"})")));
         },
         "invalid_signature"},
        {"wrong secret",
         [&] {
             AppConfig::Values v = AppConfig::current();
             v.signingSecret = QStringLiteral("another-secret-another-secret-012345");
             AppConfig::overrideForTesting(v);
             auto h = SecureHttp::signedHeaders(keyed(), "GET", QUrl(AppConfig::apiBaseUrl() + "/movies/top10"));
             // The backend's own secret is put back before sending, so only the signature carries
             // the wrong one and later cases sign correctly.
             v.signingSecret = backend->options().signingSecret;
             AppConfig::overrideForTesting(v);
             return runTask(sendAsIs("GET", "/movies/top10", h));
         },
         "invalid_signature"},
        {"old timestamp",
         [&] {
             // Six minutes, or 360 seconds, in the past. The signature itself is made with the
             // right secret; only its time is old.
             const QDateTime past = QDateTime::currentDateTimeUtc().addSecs(-6 * 60);
             Clock::setNow([past] { return past; });
             auto h = SecureHttp::signedHeaders(keyed(), "GET", QUrl(AppConfig::apiBaseUrl() + "/movies/top10"));
             // Must come before the next case, whose first request has to be accepted with a
             // current time.
             Clock::setNow({});
             return runTask(sendAsIs("GET", "/movies/top10", h));
         },
         nullptr},
        {"repeated nonce",
         [&] {
             auto h = SecureHttp::signedHeaders(keyed(), "GET", QUrl(AppConfig::apiBaseUrl() + "/movies/top10"));
             // The first use must succeed, which shows that the headers are valid and that the
             // second refusal is due to the repetition alone.
             EXPECT_EQ(runTask(sendAsIs("GET", "/movies/top10", h)).first, 200);
             return runTask(sendAsIs("GET", "/movies/top10", h));
         },
         "replayed_request"},
    };
    for (const auto &c : cases) {
        const auto [status, body] = c.send();
        EXPECT_EQ(status, 401) << c.name;
        EXPECT_TRUE(body.is_object() && body.contains("message")) << c.name;
        if (c.code) {
            // A missing code reads as an empty string and so fails the comparison.
            EXPECT_EQ(body.value("code", ""), c.code) << c.name;
        }
    }
}
