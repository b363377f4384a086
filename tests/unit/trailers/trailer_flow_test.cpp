// The trailer flow and the prefetch through a small page state of their own, against a TMDB fake
// and the stub yt-dlp: what is looked up in which order, what the player gets, the loading dialog
// and the messages, and a page that goes first.
#include "config/app_config.h"
#include "screens/detail/trailer_flow.h"
#include "screens/video_player/video_player_screen.h"
#include "support/recording_observer.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/toolkit.h"
#include "unit/tmdb/tmdb_test_env.h"
#include "unit/trailers/stub_ytdlp.h"

#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QUrlQuery>

namespace {

// A page state as the detail pages hold it: the content and knownTrailerUrl.
class TestTrailerPage : public QObject {
public:
    TestTrailerPage(TrailerPageKind kind, Content content, std::optional<QString> trailerUrl)
        : kind(kind), content(std::move(content)), knownTrailerUrl(std::move(trailerUrl))
    {}
    // Hands the flow the page with a getter and a setter for the trailer URL. Both callbacks
    // capture this, so they must not be called once the page is gone.
    TrailerFlowPage flowPage()
    {
        return TrailerFlowPage {this, kind, content, [this] { return knownTrailerUrl; },
                                [this](const QString &url) {
                                    knownTrailerUrl = url;
                                    ++redraws;
                                }};
    }
    TrailerPageKind kind;
    Content content;
    std::optional<QString> knownTrailerUrl;
    // Counts the calls of the setter, each of which would redraw a real page.
    int redraws = 0;
};

// Content with a fixed id, poster and rating, released on 1 May of the given year. Both an absent
// tmdbId and 0 mean that the flow has no id to start from.
Content title(const QString &name, ContentType type, std::optional<qint64> tmdbId, int year = 2024,
              std::optional<QString> trailerUrl = std::nullopt)
{
    return Content(7, name, {}, QStringLiteral("https://img.test/p.jpg"), {}, 7.0, {},
                   QDateTime(QDate(year, 5, 1), QTime(12, 0)), type,
                   ContentExtras {.trailerUrl = trailerUrl, .tmdbId = tmdbId});
}

// Joins a TMDB fake, the stub yt-dlp and a navigator with a message host and an observer. A test
// fills videoKeys, searchAnswer and the stub's control, runs the flow, and then reads the
// requests, the queries and the routes.
class TrailerFlowTest : public TmdbTest {
protected:
    void SetUp() override
    {
        // Comes first because the API address used below is taken from the base fixture's
        // settings.
        TmdbTest::SetUp();
        AppConfig::Values v = AppConfig::builtIn();
        v.tmdbApiBaseUrl = settings().apiBaseUrl.toString();
        v.tmdbApiKey = kTestApiKey;
        AppConfig::overrideForTesting(v);
        // Collects errors reported by the views, so that a dialog without an item can be explained
        // in the failure message.
        Toolkit::setErrorHook([this](const QString &details, const QString &) { viewErrors << details; });
        nav = std::make_unique<Navigator>();
        host = std::make_unique<SnackBarHost>();
        nav->setSnackBarHost(host.get());
        // Added before the first push, so the log begins with the home route. Tests that push one
        // page find the flow's own entries from index 2 on.
        nav->addObserver(&observer);
        nav->push(Route::named(QStringLiteral("home")));
        server.setHandler([this](const TmdbFakeRequest &r) { return tmdb(r); });
        StubYtDlp::install(stub.pathFolder());
    }
    void TearDown() override
    {
        // The navigator holds plain pointers to the host and the observer, so it goes first. Left
        // to member destruction, the host would go before it.
        nav.reset();
        host.reset();
        // The hook captures this fixture and must not outlive it.
        Toolkit::setErrorHook({});
        AppConfig::resetForTesting();
        TmdbTest::TearDown();
    }

    // Plays three kinds of endpoint: the videos of a title, the title search, and 404 for the
    // rest. A title without an entry in videoKeys gets a valid but empty list, not an error.
    TmdbFakeReply tmdb(const TmdbFakeRequest &r)
    {
        const QByteArray path = r.path();
        if (path.endsWith("/videos")) {
            const QByteArray key = videoKeys.value(path);
            if (key.isEmpty())
                return TmdbFakeReply::json(R"({"id":1,"results":[]})");
            // The entry is an official English YouTube trailer, so the flow has no reason to pass
            // it over. The key becomes the last part of the watch URL.
            return TmdbFakeReply::json(
                R"({"id":1,"results":[{"key":")" + key
                + R"(","site":"YouTube","type":"Trailer","name":"Official Trailer","iso_639_1":"en"}]})");
        }
        if (path.startsWith("/3/search/")) {
            if (searchFails)
                return TmdbFakeReply::json(R"({"status_code":11})", 500);
            return TmdbFakeReply::json(searchAnswer);
        }
        return TmdbFakeReply::json(R"({"status_code":34})", 404);
    }

    // Puts a page on top as the state of a "detail" route, as the flow expects it. The returned
    // pointer is for use while that route exists.
    TestTrailerPage *push(TrailerPageKind kind, Content content, std::optional<QString> trailerUrl = std::nullopt)
    {
        auto *page = new TestTrailerPage(kind, std::move(content), std::move(trailerUrl));
        nav->push(Route::named(QStringLiteral("detail"), page));
        return page;
    }

    // Gives null unless the player is the top route, so a test that asserts the pointer also
    // checks that the player was opened.
    const VideoPlayerArgs *playerArgs() const
    {
        Route *top = nav->current();
        auto *player = top ? qobject_cast<VideoPlayerScreenState *>(top->pageState()) : nullptr;
        return player ? &player->args() : nullptr;
    }
    QStringList tmdbPaths() const
    {
        QStringList out;
        for (const TmdbFakeRequest &r : server.requests)
            out << QString::fromLatin1(r.path());
        return out;
    }
    // The last argument of each run is the query or link given to yt-dlp; probes are not included.
    QStringList queries() const
    {
        QStringList out;
        for (const StubRun &r : stub.resolveRuns())
            out << r.arguments.last();
        return out;
    }

    // Built together with the fixture, so PATH and the executable folder are already redirected
    // when SetUp installs the copy.
    StubYtDlp stub;
    std::unique_ptr<Navigator> nav;
    std::unique_ptr<SnackBarHost> host;
    RecordingObserver observer;
    QMap<QByteArray, QByteArray> videoKeys;
    // By default the search succeeds and finds nothing, which leaves the flow without a TMDB id.
    QByteArray searchAnswer = R"({"page":1,"results":[]})";
    bool searchFails = false;
    QStringList viewErrors;
};

const QString kWatch = QStringLiteral("https://www.youtube.com/watch?v=");

TEST_F(TrailerFlowTest, TmdbTrailerPlaysWithItsAudioInTheTrailerPlayer)
{
    videoKeys["/3/movie/550/videos"] = "tsmm0000550";
    stub.setControl({{kWatch + "tsmm0000550", StubYtDlp::answer("https://cdn.test/v.mp4\nhttps://cdn.test/a.m4a\n")}});
    TestTrailerPage *page = push(TrailerPageKind::movie, title("Dövüş Kulübü", ContentType::movie, 550));

    runTask(TrailerFlow::watchTrailer(page->flowPage()));

    // With an id at hand the title search is skipped and one request is enough.
    EXPECT_EQ(tmdbPaths(), QStringList {"/3/movie/550/videos"});
    // The URL found is also stored on the page.
    EXPECT_EQ(page->knownTrailerUrl, kWatch + "tsmm0000550");
    EXPECT_EQ(queries(), QStringList {kWatch + "tsmm0000550"});
    const VideoPlayerArgs *args = playerArgs();
    ASSERT_TRUE(args);
    EXPECT_EQ(args->title, "Fragman - Dövüş Kulübü");
    EXPECT_EQ(args->videoUrl, "https://cdn.test/v.mp4");
    EXPECT_EQ(args->audioUrl, "https://cdn.test/a.m4a");
    EXPECT_EQ(args->posterUrl, "https://img.test/p.jpg");
    EXPECT_TRUE(args->isTrailer);
    // A trailer carries no content id, type, episode or next-episode callback, so the player
    // cannot take it for the title itself.
    EXPECT_FALSE(args->contentId || args->contentType || args->episodeNumber || args->onNextEpisode);
    // The dialog went right before the player came (removing the top page is a pop).
    EXPECT_EQ(observer.log.mid(2),
              (QStringList {"push trailerLoadingDialog over detail", "pop trailerLoadingDialog to detail",
                            "push VideoPlayerScreen over detail"}));
    EXPECT_FALSE(host->isShown());
}

TEST_F(TrailerFlowTest, WithoutTmdbIdTheTitleSearchGivesTheIdOnTheRightKindOfPage)
{
    // The fractional id is cut to 1399, as the next request path shows.
    searchAnswer = R"({"page":1,"results":[{"id":1399.9,"name":"X"}]})";
    // Anime is looked up under /tv like a series; the movie endpoints are not used for it.
    videoKeys["/3/tv/1399/videos"] = "tsmt0001399";
    stub.setControl({{kWatch + "tsmt0001399", StubYtDlp::answer("https://cdn.test/v.mp4")}});
    TestTrailerPage *page = push(TrailerPageKind::anime, title("Ejderha", ContentType::anime, std::nullopt));

    runTask(TrailerFlow::watchTrailer(page->flowPage()));

    EXPECT_EQ(tmdbPaths(), (QStringList {"/3/search/tv", "/3/tv/1399/videos"}));
    QString searched;
    for (const auto &[key, value] : server.requests.first().queryItems())
        if (key == "query")
            searched = value;
    EXPECT_EQ(searched, "Ejderha");
    ASSERT_TRUE(playerArgs());
    // yt-dlp printed a single line, so the player gets a video without a separate audio stream.
    EXPECT_FALSE(playerArgs()->audioUrl);
}

TEST_F(TrailerFlowTest, AStoredShortLinkIsTriedFirstThenTheSearchQuery)
{
    const QString query = QStringLiteral("ytsearch1:Kara & \"Beyaz\" %100 2019 official trailer");
    // Only the search query has an answer. The short link falls to the default of exit 1, which
    // sends the flow on to the search.
    stub.setControl({{query, StubYtDlp::answer("https://cdn.test/found.mp4\n")}});
    // The quotes, the ampersand and the percent sign in the title have to reach yt-dlp unchanged
    // inside the query.
    TestTrailerPage *page
        = push(TrailerPageKind::movie, title("Kara & \"Beyaz\" %100", ContentType::movie, std::nullopt, 2019),
               QStringLiteral("https://youtu.be/shortlink01"));

    runTask(TrailerFlow::watchTrailer(page->flowPage()));

    // The search finds no id, so no request for videos follows.
    EXPECT_EQ(tmdbPaths(), QStringList {"/3/search/movie"});
    EXPECT_EQ(queries(), (QStringList {"https://youtu.be/shortlink01", query}));
    ASSERT_TRUE(playerArgs());
    EXPECT_EQ(playerArgs()->videoUrl, "https://cdn.test/found.mp4");
    // The stored link stays on the page although it did not play.
    EXPECT_EQ(page->knownTrailerUrl, "https://youtu.be/shortlink01");
}

TEST_F(TrailerFlowTest, MessagesWhenNothingPlays)
{
    struct Case {
        const char *what;
        std::optional<QString> stored;
        QStringList expectedQueries;
        const char *message;
    };
    const QString query = QStringLiteral("ytsearch1:Dizi official trailer");
    // The message depends on the stored link. A video-site link is tried first and, when the
    // search fails as well, reported as not opened. A direct file is passed over without a run, so
    // the outcome is the same as with no link: not found.
    const Case cases[] = {
        {"a stored video-site link",
         QStringLiteral("https://www.youtube.com/watch?v=stored00001"),
         {QStringLiteral("https://www.youtube.com/watch?v=stored00001"), query},
         TrailerFlow::kNotOpened},
        {"a stored direct file is never used",
         QStringLiteral("https://cdn.test/trailer.mp4"),
         {query},
         TrailerFlow::kNotFound},
        {"no stored link", std::nullopt, {query}, TrailerFlow::kNotFound},
    };
    // Without answers each run ends with exit 1 and no output.
    stub.setControl({});
    for (const Case &c : cases) {
        // The log and the message of the round before are cleared, so a case cannot pass on
        // leftovers.
        stub.clearLog();
        host->hide();
        TestTrailerPage *page
            = push(TrailerPageKind::series, title("Dizi", ContentType::series, std::nullopt), c.stored);
        runTask(TrailerFlow::watchTrailer(page->flowPage()));
        EXPECT_EQ(queries(), c.expectedQueries) << c.what;
        EXPECT_TRUE(host->isShown()) << c.what;
        EXPECT_EQ(host->text(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_EQ(host->background(), QColor(0xFF323232)) << c.what;
        EXPECT_EQ(host->current().durationMs, 4000) << c.what;
        EXPECT_EQ(nav->current(), Route::of(page)) << c.what; // the dialog is gone, no player
        nav->pop();
    }
}

TEST_F(TrailerFlowTest, AFailedTitleSearchClosesTheDialogSilently)
{
    // The search now answers 500, which is handled differently from an empty result.
    searchFails = true;
    StubYtDlp::install(stub.pathFolder());
    // The id 0 forces the title search. The stored link could be played, but the failed search
    // ends the flow before yt-dlp is started.
    TestTrailerPage *page = push(TrailerPageKind::movie, title("Film", ContentType::movie, 0),
                                 QStringLiteral("https://youtu.be/shortlink01"));
    runTask(TrailerFlow::watchTrailer(page->flowPage()));
    EXPECT_EQ(nav->current(), Route::of(page));
    EXPECT_FALSE(host->isShown());
    EXPECT_TRUE(stub.resolveRuns().isEmpty());
    EXPECT_TRUE(observer.log.contains("pop trailerLoadingDialog to detail"));
}

TEST_F(TrailerFlowTest, APageClosedWhileYtDlpRunsOpensNothing)
{
    // The sleep keeps the stub busy long enough for the page to be closed in the meantime. The
    // answer itself is good, so only the closed page can keep the player away.
    stub.setControl({}, 0, QJsonObject {{"stdout", "https://cdn.test/v.mp4"}, {"exit", 0}, {"sleep", 1}});
    TestTrailerPage *page = push(TrailerPageKind::series, title("Dizi", ContentType::series, 0));
    // The page goes as soon as yt-dlp has been started.
    bool done = false;
    // The lambda captures nothing and takes its data as parameters. Those are kept in the
    // coroutine frame, whereas captures would vanish with the temporary lambda at the end of this
    // statement.
    spawn([](TrailerFlowPage p, bool *d) -> QCoro::Task<void> {
        co_await TrailerFlow::watchTrailer(std::move(p));
        *d = true;
    }(page->flowPage(), &done));
    // A record in the log means that the stub has started, while its answer is still held back by
    // the sleep.
    ASSERT_TRUE(waitUntil([&] { return !stub.resolveRuns().isEmpty(); }, 20000));
    // Removes the loading dialog as well as the detail page beneath it.
    nav->popUntil([](Route *r) { return r->name() == "home"; });
    ASSERT_TRUE(waitUntil([&] { return done; }, 20000));
    // Only the home route is left: the late answer opened no player and showed no message.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(host->isShown());
}

TEST_F(TrailerFlowTest, PrefetchStoresTheWatchUrlOnlyWhenNeededAndWhileShown)
{
    videoKeys["/3/movie/550/videos"] = "tsmm0000550";
    videoKeys["/3/tv/77/videos"] = "tsmt0000077";
    TestTrailerPage *movie = push(TrailerPageKind::movie, title("Film", ContentType::movie, 550));
    runTask(TrailerFlow::fetchTrailerUrlIfNeeded(movie->flowPage()));
    EXPECT_EQ(movie->knownTrailerUrl, kWatch + "tsmm0000550");
    // The URL is stored once, so the page is redrawn once.
    EXPECT_EQ(movie->redraws, 1);

    // Already known, or no TMDB id: no request.
    server.requests.clear();
    // "x" is not a URL, yet it stops the lookup: what counts is that a value is present.
    TestTrailerPage *known = push(TrailerPageKind::movie, title("Film", ContentType::movie, 550), QStringLiteral("x"));
    runTask(TrailerFlow::fetchTrailerUrlIfNeeded(known->flowPage()));
    TestTrailerPage *noId = push(TrailerPageKind::series, title("Dizi", ContentType::series, 0));
    runTask(TrailerFlow::fetchTrailerUrlIfNeeded(noId->flowPage()));
    EXPECT_TRUE(server.requests.isEmpty());
    EXPECT_EQ(known->knownTrailerUrl, "x");

    // A series page closed before the answer: nothing changes.
    TestTrailerPage *series = push(TrailerPageKind::series, title("Dizi", ContentType::series, 77));
    // The page may be deleted by the pop below, so it is watched through a guarded pointer.
    QPointer<TestTrailerPage> alive(series);
    bool done = false;
    int redraws = -1;
    spawn([](TrailerFlowPage p, bool *d) -> QCoro::Task<void> {
        co_await TrailerFlow::fetchTrailerUrlIfNeeded(std::move(p));
        *d = true;
    }(series->flowPage(), &done));
    // Follows the start directly. The event loop runs again only in the wait below, so the answer
    // cannot be handled before the page is closed.
    nav->pop();
    ASSERT_TRUE(waitUntil(
        [&] {
            // Samples the count as long as the page exists. It stays -1 if the page goes at once
            // and becomes 0 if it lingers; a value above 0 would mean that the late answer was
            // stored.
            if (alive)
                redraws = alive->redraws;
            return done;
        },
        20000));
    // The request did go out, so the unchanged page is not due to a skipped lookup.
    EXPECT_EQ(tmdbPaths(), QStringList {"/3/tv/77/videos"});
    EXPECT_LE(redraws, 0);
}

TEST(TrailerSearchQuery, YearOnTheMoviePageOnly)
{
    // Years up to 1900 are left out, but the blanks around the year stay, hence the two blanks
    // after "Eski". 1901 is the first year to appear. Series and anime queries carry no year,
    // whatever the content says.
    const std::tuple<TrailerPageKind, Content, QString> cases[] = {
        {TrailerPageKind::movie, title("A & B", ContentType::movie, 1, 1999), "ytsearch1:A & B 1999 official trailer"},
        {TrailerPageKind::movie, title("Eski", ContentType::movie, 1, 1900), "ytsearch1:Eski  official trailer"},
        {TrailerPageKind::movie, title("Yeni", ContentType::movie, 1, 1901), "ytsearch1:Yeni 1901 official trailer"},
        {TrailerPageKind::series, title("Dizi", ContentType::series, 1, 2001), "ytsearch1:Dizi official trailer"},
        {TrailerPageKind::anime, title("Anime", ContentType::anime, 1, 2001), "ytsearch1:Anime official trailer"},
    };
    for (const auto &[kind, content, expected] : cases)
        EXPECT_EQ(TrailerFlow::searchQuery(kind, content), expected);
    // A subdomain such as m. is recognised too; a direct file on another host is not a video-site
    // link.
    EXPECT_TRUE(TrailerFlow::isVideoSiteLink("https://m.youtube.com/watch?v=1"));
    EXPECT_TRUE(TrailerFlow::isVideoSiteLink("https://youtu.be/1"));
    EXPECT_FALSE(TrailerFlow::isVideoSiteLink("https://cdn.test/t.mp4"));
}

// The dialog's view: it cannot be dismissed with Escape or a click outside it.
TEST_F(TrailerFlowTest, TheLoadingDialogIgnoresEscapeAndClicksOutside)
{
    QQmlEngine engine;
    Toolkit::prepareEngine(engine);
    QQuickWindow window;
    window.resize(800, 600);
    nav->setEngine(&engine);
    // The routes need a parent item in a real window and a size, or the key and the click would
    // have nothing to act on.
    nav->setParentItem(window.contentItem());
    nav->setSize(QSizeF(800, 600));
    window.show();
    // The delay of 1.5 seconds keeps the dialog open for the input below. The run then fails,
    // which leads to the message checked at the end.
    stub.setControl({}, 0, QJsonObject {{"stdout", ""}, {"exit", 1}, {"sleep", 1.5}});
    TestTrailerPage *page = push(TrailerPageKind::series, title("Dizi", ContentType::series, 0));
    bool done = false;
    spawn([](TrailerFlowPage p, bool *d) -> QCoro::Task<void> {
        co_await TrailerFlow::watchTrailer(std::move(p));
        *d = true;
    }(page->flowPage(), &done));
    // No waiting is needed: the flow runs up to its first suspension inside spawn, and the dialog
    // is pushed by then.
    ASSERT_EQ(nav->current()->name(), "trailerLoadingDialog");
    QQuickItem *dialog = nav->current()->item();
    ASSERT_TRUE(dialog) << viewErrors.join("\n").toStdString();
    QTest::keyClick(&window, Qt::Key_Escape);
    // A point near the corner of the 800 x 600 window, away from the dialog.
    QTest::mouseClick(&window, Qt::LeftButton, {}, QPoint(10, 10));
    settle(); // what the key and the click set off has run
    // On a slow machine the flow may already have ended and taken the dialog with it, in which
    // case there is nothing left to check here.
    if (!done) {
        EXPECT_EQ(nav->current()->name(), "trailerLoadingDialog");
        auto *text = dialog->findChild<QQuickItem *>(QStringLiteral("trailerLoadingText"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), "Fragman yükleniyor...");
    }
    // The flow has to finish before the test returns, because it writes to the local variable
    // done.
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    EXPECT_EQ(nav->current(), Route::of(page));
    EXPECT_EQ(host->text(), "Fragman bulunamadı");
    // The window is local to the test and goes before the navigator, which is released in
    // TearDown, so the routes are detached from it here.
    nav->setParentItem(nullptr);
}

} // namespace
