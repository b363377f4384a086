// Trailers and the filmography page in the real program. A page state of the test's own stands on
// the root navigator where a detail page would: the FRAGMAN flow finds the title's trailer through
// the TMDB stand-in, the stub yt-dlp turns the watch URL into two of the backend's clips (video,
// then audio), and the trailer player plays them. The filmography page is then opened through the
// route table by backend cast id and by TMDB person id.
#include "app/startup.h"
#include "config/app_config.h"
#include "models/content.h"
#include "navigation/video_player_route.h"
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "screens/detail/trailer_flow.h"
#include "screens/routes.h"
#include "screens/video_player/video_player_screen.h"
#include "services/core/api_service.h"
#include "services/trailers/trailer_download_service.h"
#include "support/real_program_test.h"
#include "toolkit/task.h"
#include "unit/trailers/stub_ytdlp.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

bool hasItemNamed(QQuickItem *item, const char *name)
{
    return findInTree<QQuickItem>(item, QString::fromLatin1(name)) != nullptr;
}

// What the backend answered to the player's media requests (a request still being answered is
// not listed yet), for a failure message: a stalled stream then shows where it stalled.
std::string mediaAnswers(BackendProcess *backend)
{
    std::string out;
    for (const QByteArray &line : backend->log().split('\n'))
        if (line.contains("/media/") || line.contains("refused"))
            out += "\n  " + line.toStdString();
    return out.empty() ? std::string(" [no media request answered]") : out;
}

class TrailerTestPage : public QObject {
public:
    explicit TrailerTestPage(Content c) : content(std::move(c)), knownTrailerUrl(content.trailerUrl()) {}
    TrailerFlowPage flowPage()
    {
        return TrailerFlowPage {this, TrailerPageKind::movie, content, [this] { return knownTrailerUrl; },
                                [this](const QString &url) { knownTrailerUrl = url; }};
    }
    Content content;
    std::optional<QString> knownTrailerUrl;
};

struct Scenario {
    BackendProcess *backend = nullptr;
    StubYtDlp *stub = nullptr;

    QCoro::Task<void> run()
    {
        CHECK_OR_END(co_await eventually([] { return tesmoraNavigatorKey().currentState() != nullptr; }, 60000),
                     "the application root never came");
        QQuickWindow *window = mainWindow();
        CHECK_OR_END(window, "no main window");
        CHECK_OR_END(co_await eventually([&] { return hasItemNamed(window->contentItem(), "loginScreen"); }, 60000),
                     "the login page never came");
        Navigator *root = tesmoraNavigatorKey().currentState();

        // A sample movie with its TMDB id, trailer link and backend cast.
        const Json movies = co_await ApiService::instance().getLatestMovies({.page = 1, .limit = 20});
        CHECK_OR_END(movies.is_array() && !movies.empty(), "no sample movies");
        const std::optional<Json> details = co_await ApiService::instance().getMovieDetails(movies[0].value("id", 0));
        CHECK_OR_END(details, "no movie details");
        const Content movie = Content::fromJson(*details, QStringLiteral("movie"));
        CHECK_OR_END(movie.tmdbId().value_or(0) > 0 && movie.casts() && !movie.casts()->empty(),
                     "the sample movie lacks a TMDB id or cast");

        // 1. The trailer: TMDB's pick, the stub's two URLs, the trailer player with both.
        auto *page = new TrailerTestPage(movie);
        page->knownTrailerUrl.reset();
        root->push(Route::named(QStringLiteral("detail"), page));
        co_await TrailerFlow::watchTrailer(page->flowPage());
        CHECK_OR_END(page->knownTrailerUrl
                         && page->knownTrailerUrl->startsWith(TrailerDownloadService::youtubeWatchPrefix()),
                     "TMDB gave no trailer");
        auto *player = qobject_cast<VideoPlayerScreenState *>(root->current()->pageState());
        CHECK_OR_END(player, "no trailer player: " << root->current()->name().toStdString());
        EXPECT_TRUE(player->isTrailer());
        EXPECT_EQ(player->title(), QStringLiteral("Fragman - ") + movie.title());
        EXPECT_EQ(player->args().audioUrl, backend->baseUrl() + QStringLiteral("/media/videos/sample-2.mp4"));
        const QList<StubRun> runs = stub->resolveRuns();
        CHECK_OR_END(runs.size() == 1, "yt-dlp ran " << runs.size() << " times");
        EXPECT_EQ(runs[0].arguments.last(), *page->knownTrailerUrl);
        QPointer<VideoPlayerScreenState> alive(player);
        CHECK_OR_END(co_await eventually([&] { return alive && alive->positionSeconds() >= 1; }, 60000),
                     "the trailer did not play" << videoSurfaceState() << mediaAnswers(backend));
        EXPECT_FALSE(alive->audioTracks().isEmpty());
        alive->back();
        CHECK_OR_END(co_await eventually([&] { return !alive; }, 10000), "the trailer did not close");

        // 2. The filmography by backend cast id, then by TMDB person id (the catalogue path).
        const Json &castRow = movie.casts()->front();
        const int castId = castRow.value("id", 0);
        const QString name = QString::fromStdString(castRow.value("name", std::string()));
        std::vector<std::optional<int>> paths;
        paths.push_back(castId);
        paths.push_back(std::nullopt);
        for (const std::optional<int> &apiCastId : paths) {
            Route *route = Routes::actorFilmography(castId, name, std::nullopt, apiCastId);
            root->push(route);
            QPointer<ActorFilmographyScreenState> film
                = qobject_cast<ActorFilmographyScreenState *>(route->pageState());
            CHECK_OR_END(co_await eventually([&] { return film && !film->isLoading(); }, 120000),
                         "the filmography did not load");
            bool listed = false;
            for (const CreditEntry &e : film->movieCredits)
                listed = listed || e.content.id() == movie.id();
            EXPECT_TRUE(listed) << (apiCastId ? "backend path" : "catalogue path");
            CHECK_OR_END(route->item() && hasItemNamed(route->item(), "creditTile"), "no tiles drawn");
            film->close();
            co_await eventually([&] { return !film; }, 5000);
        }

        // 3. The real movie page: cast portraits from the TMDB stand-in, FRAGMAN plays the trailer,
        // and a cast tile opens the filmography page.
        root->push(Routes::movieDetail(movie, std::nullopt, std::nullopt));
        Route *detail = root->current();
        CHECK_OR_END(detail && detail->name() == QLatin1String("movieDetail"), "no movie page");
        CHECK_OR_END(
            co_await eventually([&] { return findDrawnItem(detail->item(), QStringLiteral("trailerButton")); }, 20000),
            "the movie page has no FRAGMAN button");
        CHECK_OR_END(
            co_await eventually([&] { return findDrawnItem(detail->item(), QStringLiteral("portrait")); }, 20000),
            "the movie page shows no cast portraits");
        const qsizetype runsBefore = stub->resolveRuns().size();
        clickItem(findDrawnItem(detail->item(), QStringLiteral("trailerButton")));
        auto topPlayer = [&] {
            return root->current() ? qobject_cast<VideoPlayerScreenState *>(root->current()->pageState()) : nullptr;
        };
        CHECK_OR_END(co_await eventually([&] { return topPlayer() && topPlayer()->positionSeconds() >= 1; }, 60000),
                     "FRAGMAN on the movie page did not play the trailer" << videoSurfaceState()
                                                                          << mediaAnswers(backend));
        EXPECT_TRUE(topPlayer()->isTrailer());
        EXPECT_EQ(topPlayer()->title(), QStringLiteral("Fragman - ") + movie.title());
        EXPECT_EQ(stub->resolveRuns().size(), runsBefore + 1);
        QPointer<VideoPlayerScreenState> pagePlayer(topPlayer());
        pagePlayer->back();
        CHECK_OR_END(co_await eventually([&] { return !pagePlayer && root->current() == detail; }, 10000),
                     "the trailer did not close back to the movie page");
        QQuickItem *tile = findDrawnItem(detail->item(), QStringLiteral("castTile_0"));
        CHECK_OR_END(tile, "no cast tile");
        clickItem(tile);
        CHECK_OR_END(co_await eventually(
                         [&] {
                             return root->current()
                                    && qobject_cast<ActorFilmographyScreenState *>(root->current()->pageState());
                         },
                         20000),
                     "a cast tile did not open the filmography page");
        QCoreApplication::exit(0);
    }
};

class TrailersEndToEnd : public RealProgramTest {};

TEST_F(TrailersEndToEnd, TrailerPlaysWithItsAudioAndTheFilmographyLists)
{
    // The stand-in's TMDB key: the trailer is found through TMDB.
    env.changeConfig([&](AppConfig::Values &v) { v.tmdbApiKey = backend->options().tmdbApiKey; });
    StubYtDlp stub;
    StubYtDlp::install(stub.pathFolder());
    stub.setControl({}, 0,
                    StubYtDlp::answer("@SERVER@/media/videos/sample-1.mp4\n@SERVER@/media/videos/sample-2.mp4\n"),
                    backend->baseUrl());

    Scenario scenario;
    scenario.backend = backend.get();
    scenario.stub = &stub;
    EXPECT_EQ(runScenario([&scenario] { return scenario.run(); }, 500000), 0);
}

} // namespace
