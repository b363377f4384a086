// ApiService against a running reference backend: the seeded catalogue reads into records.
#include "config/app_config.h"
#include "models/content.h"
#include "services/core/api_service.h"
#include "services/core/cert_pinning.h"
#include "support/async.h"
#include "support/backend_process.h"

#include <gtest/gtest.h>

namespace {

class ApiAgainstBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        backend = new BackendProcess();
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
        AppConfig::Values v = AppConfig::builtIn();
        v.apiBaseUrl = backend->baseUrl();
        v.apiKey = backend->options().apiKey;
        v.signingSecret = backend->options().signingSecret;
        v.backendCertificatePem = backend->certPem(); // trusted the way a real build embeds it
        AppConfig::overrideForTesting(v);
        CertPinning::resetForTesting();
        runTask(CertPinning::init());
    }
    void TearDown() override
    {
        CertPinning::resetForTesting();
        AppConfig::resetForTesting();
    }

    static QList<Content> records(const Json &rows, const QString &type)
    {
        QList<Content> out;
        for (const Json &row : rows)
            out << Content::fromJson(row, type);
        return out;
    }

    static inline BackendProcess *backend = nullptr;
    ApiService &api = ApiService::instance();
};

} // namespace

TEST_F(ApiAgainstBackend, ListsReadIntoRecords)
{
    struct Case { const char *name; Json rows; QString type; };
    const Case cases[] = {
        {"movies", runTask(api.getLatestMovies({.page = 1, .limit = 20})), "movie"},
        {"series", runTask(api.getLatestSeries({.page = 1, .limit = 20})), "series"},
        {"animes", runTask(api.getLatestAnimes({.page = 1, .limit = 20})), "anime"},
        {"top movies", runTask(api.getTop10Movies()), "movie"},
        {"discover all genres", runTask(api.getDiscoverSeries("Tümü", "created_at", "")), "series"},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.rows.empty()) << c.name;
        for (const Content &item : records(c.rows, c.type)) {
            EXPECT_GT(item.id(), 0) << c.name;
            EXPECT_FALSE(item.title().isEmpty()) << c.name;
            EXPECT_EQ(item.typeText(), c.type) << c.name;
        }
    }
    // Paging reaches further rows.
    const Json page2 = runTask(api.getLatestMovies({.page = 2, .limit = 5}));
    const Json page1 = runTask(api.getLatestMovies({.page = 1, .limit = 5}));
    ASSERT_FALSE(page2.empty());
    EXPECT_NE(page1[0]["id"], page2[0]["id"]);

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
            EXPECT_FALSE(episode["id"].is_null());
            ++episodes;
        }
    EXPECT_GT(episodes, 0);
    EXPECT_FALSE(runTask(api.getSeriesDetails(999999999))); // unknown id: nothing
}

TEST_F(ApiAgainstBackend, SearchFindsSeededTitles)
{
    const Json movies = runTask(api.getLatestMovies({.page = 1, .limit = 1}));
    ASSERT_FALSE(movies.empty());
    const QString title = QString::fromStdString(movies[0]["title"].get<std::string>());
    const QString word = title.split(u' ').first();

    const Json result = runTask(api.searchContent(word, 1));
    ASSERT_TRUE(result.is_object());
    int found = 0;
    for (const auto &[group, type] : {std::pair{"movies", "movie"}, {"series", "series"}, {"animes", "anime"}})
        if (result.contains("results") && result["results"].contains(group))
            for (const Content &c : records(result["results"][group], type)) {
                EXPECT_GT(c.id(), 0);
                ++found;
            }
    EXPECT_GT(found, 0) << word.toStdString();
    EXPECT_FALSE(runTask(api.getSearchSuggestions(word)).empty());
}
