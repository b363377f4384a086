// The provider over the real ApiService and SecureHttp, against the loopback HTTPS backend.
#include "config/app_config.h"
#include "providers/content_provider.h"
#include "services/core/cert_pinning.h"
#include "support/async.h"
#include "support/https_test_server.h"
#include "support/test_environment.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {

// The provider is created inside the test, after SetUp has pointed the environment at the server
// and the routes are in place, because its constructor starts sending at once.
class ContentProviderServerTest : public ::testing::Test {
protected:
    void SetUp() override { env.useBackend(server); }
    void TearDown() override
    {
        // The provider goes first, while the environment still points at the test server.
        provider.reset();
        env.restore();
    }
    TestEnvironment env;
    HttpsTestServer server;
    std::unique_ptr<ContentProvider> provider;
};

} // namespace

// The nine requests are three top tens, three new-title pages and three latest-episode pages.
// Paths without a route answer 404 and leave their rows empty.
TEST_F(ContentProviderServerTest, AHomeLoadSendsNineSignedRequestsAndSeasonsSendNoContentType)
{
    server.route("GET", "/movies/top10", HttpsTestServer::json(R"([{"id":1,"title":"A","views":3}])"));
    server.route("GET", "/series/top10", HttpsTestServer::json(R"([{"id":2,"title":"B","views":7}])"));
    server.route("GET", "/movies", HttpsTestServer::json(R"([{"id":3,"title":"C"}])"));
    server.route("GET", "/series/latest-episodes",
                 HttpsTestServer::json(R"([{"episode_id":4,"series_id":2,"series_name":"B"}])"));
    server.route("GET", "/series/5",
                 HttpsTestServer::json(R"({"seasons":[{"id":1,"season_number":1,"episodes":[{"id":9}]}]})"));

    provider = std::make_unique<ContentProvider>();
    ASSERT_TRUE(waitUntil([&] { return provider->refreshTimer() != nullptr; }, 15000));
    ASSERT_EQ(server.requests().size(), 9);
    // A set is compared because parallel requests may reach the server in any order; together with
    // the count of 9 it also rules out duplicates.
    QSet<QByteArray> targets;
    for (const auto &r : server.requests()) {
        targets.insert(r.path + "?" + r.query);
        EXPECT_EQ(r.signatureValid, std::optional<bool>(true)) << r.path.toStdString();
    }
    EXPECT_EQ(targets, (QSet<QByteArray> {
                           "/movies/top10?", "/series/top10?", "/animes/top10?", "/movies?page=1&limit=20",
                           "/series?page=1&limit=20", "/animes?page=1&limit=20", "/latest-episodes?page=1&limit=20",
                           "/series/latest-episodes?page=1&limit=20", "/animes/latest-episodes?page=1&limit=20"}));
    ASSERT_EQ(provider->topTenContents()->size(), 2);
    // Series 2 with 7 views comes before movie 1 with 3, although the movie list is requested
    // first.
    EXPECT_EQ(provider->topTenContents()->at(0).id(), 2);
    EXPECT_EQ(provider->newMovies()->size(), 1);
    EXPECT_EQ(provider->latestSeriesEpisodes()->size(), 1);
    EXPECT_TRUE(provider->newSeries()->isEmpty()); // 404: an empty row

    server.clearRequests();
    Json seasons = runTask(provider->getSeasonsForSeriesFromApi(5));
    ASSERT_EQ(seasons.size(), 1u);
    // The episode has no episode_id of its own, so its id 9 is used.
    EXPECT_EQ(seasons[0]["episodes"][0]["episode_id"], 9);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].header("X-API-KEY"), AppConfig::apiKey().toUtf8());
    // The seasons request has no body, and it still carries a valid signature.
    EXPECT_FALSE(server.requests()[0].hasHeader("Content-Type"));
    EXPECT_EQ(server.requests()[0].signatureValid, std::optional<bool>(true));
}
