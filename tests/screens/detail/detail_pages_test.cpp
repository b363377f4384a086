// The detail pages headless: state classes driven against the strict loopback backend, a loopback
// TMDB and a recording player page; the page views offscreen for the backdrop, the facts line and
// the season menu (by real keys, clicks and wheel).
#include "screens/auth/screens_fixture.h"
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "navigation/video_player_route.h"
#include "providers/watchlist_provider.h"
#include "screens/detail/episodic_detail_state.h"
#include "screens/detail/movie_detail_screen.h"
#include "screens/routes.h"
#include "widgets/download_dialog.h"
#include "screens/video_player/video_player_screen.h"
#include "services/catalogue/tmdb_connection.h"
#include "services/catalogue/watch_history_service.h"
#include "support/find_item.h"
#include "support/frames.h"
#include "support/tmdb_fake_server.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryFile>
#include <QWheelEvent>
#include <QTest>

namespace {

// A player page that only records what it was opened with.
class RecordedPlayer : public QObject {
public:
    // Takes the arguments by value and keeps them, so tests can read what the player was given and
    // call its onNextEpisode.
    explicit RecordedPlayer(VideoPlayerArgs a) : args(std::move(a)) {}
    VideoPlayerArgs args;
};

// Encodes a plain picture in memory so the loopback server has real PNG data to serve without a
// file on disk.
QByteArray png(int w = 8, int h = 8)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // The buffer writes straight into bytes, so bytes holds the finished file when save returns.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

Json parse(const char *text)
{
    return Json::parse(text);
}

// Depth-first search where the first match wins and null is returned for no match. It also finds
// hidden items, so callers check visibility themselves.
QObject *findNamed(QObject *from, const QString &name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    // Visual children come first because an item's visual parent can differ from its QObject
    // parent, as with view delegates; the QObject children are walked afterwards.
    if (auto *item = qobject_cast<QQuickItem *>(from))
        for (QQuickItem *c : item->childItems())
            if (auto *f = findNamed(c, name))
                return f;
    for (QObject *c : from->children())
        if (auto *f = findNamed(c, name))
            return f;
    return nullptr;
}

// videoUrl is the content's own link and replaces whatever extras carried. The opener's link is a
// separate argument of Routes::movieDetail. The id 7 matches the "/movies/7" route served below.
Content movie(std::optional<QString> videoUrl, ContentExtras extras = {})
{
    extras.videoUrl = std::move(videoUrl);
    return Content(
        7, QStringLiteral("Film"), QStringLiteral("Açıklama"), QString(), QString(), 8.0,
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"), QStringLiteral("E")},
        QDateTime(QDate(2021, 3, 4), QTime(0, 0)), ContentType::movie, extras);
}

// The default id 40 is the same one that serveShow answers for and storeHistory saves under, so
// the three fit together without passing an id.
Content show(ContentType type, std::optional<QString> videoUrl = {}, qint64 id = 40)
{
    ContentExtras extras;
    extras.videoUrl = std::move(videoUrl);
    return Content(id, QStringLiteral("T"), QString(), QStringLiteral("https://img.test/poster.png"), QString(), 7.5,
                   {}, QDateTime(QDate(2020, 1, 1), QTime(0, 0)), type, extras);
}

// number is pasted in as raw JSON, so a caller could pass a quoted text as well as a digit.
// Nothing is escaped, so link must not hold a quote. The name comes from the id: id 105 gives "Ad
// 105".
QByteArray episode(int id, const QByteArray &number, int season, const QByteArray &link)
{
    return "{\"id\":" + QByteArray::number(id) + ",\"episode_number\":" + number
           + ",\"season_number\":" + QByteArray::number(season) + ",\"name\":\"Ad " + QByteArray::number(id)
           + "\",\"videos\":[{\"link\":\"" + link + "\"}]}";
}

} // namespace

class DetailTest : public ScreensTest {
protected:
    void SetUp() override
    {
        // The base goes first; the navigator and the server used below come from it and from
        // makeRoot().
        ScreensTest::SetUp();
        makeRoot();
        // Replaces the real player page with the recorder. The lambda captures this fixture, so
        // TearDown must clear it before the fixture is gone.
        DetailPageState::setPlayerRouteFactoryForTesting([this](const VideoPlayerArgs &args) {
            auto *player = new RecordedPlayer(args);
            // The list holds weak pointers: the player serves as the route's state, and its entry
            // turns null if it is deleted.
            players.append(player);
            return VideoPlayerNavigation::route([player] {
                Route::Options o;
                o.name = QStringLiteral("player");
                o.state = player;
                return o;
            });
        });
        // A route below the detail page, so popping that page leaves something on the stack. With
        // a player open the depth is 3: home, detail, player.
        nav->push(Route::named(QStringLiteral("home")));
        // TMDB on loopback, reached as tmdb.test with its own trusted certificate.
        TmdbConnection::setExtraCaCertificatesForTesting({tmdbCert().certificate});
        // Every TMDB request starts with this lookup: a test that expects none counts them.
        TmdbConnection::setResolverForTesting(
            [this](QString, QAbstractSocket::NetworkLayerProtocol) -> QCoro::Task<QList<QHostAddress>> {
                ++tmdbLookups;
                co_return QList<QHostAddress> {QHostAddress(QHostAddress::LocalHost)};
            });
        // Must start before the configuration below is built, because the port is known only then.
        ASSERT_TRUE(tmdb.start(QHostAddress::LocalHost, &tmdbCert()));
        // The table is read on each request, so a test can change a reply midway. A path without
        // an entry gets a 404 with an empty object.
        tmdb.setHandler([this](const TmdbFakeRequest &r) {
            const QByteArray path = r.path();
            if (tmdbReplies.contains(path))
                return tmdbReplies.value(path);
            return TmdbFakeReply::json("{}", 404);
        });
        // Starts from the current values so that only the two TMDB settings change. The host must
        // be tmdb.test to match the certificate, and the "/3" is why reply keys begin with "/3/".
        AppConfig::Values v = AppConfig::current();
        v.tmdbApiBaseUrl = QStringLiteral("https://tmdb.test:%1/3").arg(tmdb.port());
        v.tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
        AppConfig::overrideForTesting(v);
        Content::setTmdbImageBaseUrl(QStringLiteral("https://img.test"));
    }
    void TearDown() override
    {
        // These overrides are static and outlive the fixture, so each one set in SetUp is undone
        // here.
        DetailPageState::setPlayerRouteFactoryForTesting({});
        TmdbConnection::setResolverForTesting({});
        TmdbConnection::setExtraCaCertificatesForTesting({});
        Content::setTmdbImageBaseUrl(std::nullopt);
        // In the view tests the navigator is a visual child of this window, so the window goes
        // before the base takes its own objects down.
        window.reset();
        ScreensTest::TearDown();
    }
    // Made on first use and shared by the later tests in the process. Being static, it also
    // outlives the server that receives its address.
    static const TmdbTestCertificate &tmdbCert()
    {
        static const TmdbTestCertificate cert = TmdbTestCertificate::make({QStringLiteral("tmdb.test")});
        return cert;
    }

    // Reads the state straight after the push. The cast gives null when State is not the type the
    // route really carries.
    template<typename State> State *open(Route *route)
    {
        nav->push(route);
        return qobject_cast<State *>(route->pageState());
    }
    QString topName() const { return nav->current() ? nav->current()->name() : QString(); }
    // Null when no player was opened, and also when the last one has been deleted since.
    RecordedPlayer *lastPlayer() const { return players.isEmpty() ? nullptr : players.last().data(); }
    // Empty while no bar is shown, whatever text the host still holds. Tests hide the bar between
    // steps so that an old message cannot satisfy the next wait.
    QString snack() const { return host->isShown() ? host->text() : QString(); }
    // Compares the path without the query, and adds each match as 1.
    int tmdbRequestsTo(const QByteArray &path) const
    {
        int n = 0;
        for (const auto &r : tmdb.requests)
            n += r.path() == path;
        return n;
    }
    // seasons is pasted in as raw JSON. Another status keeps the same body, so a failure case
    // differs by its status alone.
    void serveShow(const char *kind, const QByteArray &seasons, int status = 200, int id = 40)
    {
        server->route(
            "GET", QByteArray("/") + kind + "/" + QByteArray::number(id),
            answer(status, "{\"id\":" + QByteArray::number(id) + ",\"title\":\"T\",\"seasons\":" + seasons + "}"));
    }
    // key is ignored. The entry is saved for content 40 as a series, and the optional arguments
    // choose how an episode is identified: by season and number, by episode id, or both.
    void storeHistory(const QString &key, qint64 position, qint64 duration, std::optional<QString> episode,
                      std::optional<QString> season, std::optional<QString> episodeId = {})
    {
        Q_UNUSED(key)
        runTask(WatchHistoryService::saveWatchHistory(
            WatchHistory(QStringLiteral("40"), QStringLiteral("T"), QString(), QStringLiteral("series"), position,
                         duration, QDateTime::currentDateTime(), episode, season, episodeId)));
    }

    TmdbFakeServer tmdb;
    int tmdbLookups = 0;
    // Keyed by path with the "/3" prefix and without the query.
    QHash<QByteArray, TmdbFakeReply> tmdbReplies;
    QList<QPointer<RecordedPlayer>> players;
    // Created only by the view tests; the others drive the state classes without a window.
    std::unique_ptr<QQuickWindow> window;
};

// ---- Rules

TEST(DetailRules, BackdropRatingGenresAndHandOffLinks)
{
    // The source is trimmed first and then kept only with an http or https scheme; anything else
    // gives an empty string, which lets the page fall back to the poster.
    struct {
        const char *in;
        const char *out;
    } backdrops[] = {{"  https://a.test/b.jpg \n", "https://a.test/b.jpg"},
                     {"http://a.test/b.jpg", "http://a.test/b.jpg"},
                     {"ftp://a.test/b.jpg", ""},
                     {"/images/b.jpg", ""},
                     {"   ", ""},
                     {"", ""}};
    for (const auto &c : backdrops)
        EXPECT_EQ(DetailPageState::backdropSourceFor(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // A whole number still gets one decimal, while 7.25 keeps both of its digits.
    EXPECT_EQ(DetailPageState::ratingTextFor(8), "8.0");
    EXPECT_EQ(DetailPageState::ratingTextFor(7.25), "7.25");
    EXPECT_EQ(DetailPageState::ratingTextFor(6.1), "6.1");
    // Only the first two genres are shown.
    EXPECT_EQ(DetailPageState::genresTextFor({"A", "B", "C", "D", "E"}), "A, B");
    EXPECT_EQ(DetailPageState::genresTextFor({}), "");

    QTemporaryFile file;
    // Opening creates the file and gives it its final name, which the table below needs for the
    // case of a local path that exists.
    ASSERT_TRUE(file.open());
    struct {
        QString link;
        bool ok;
    } links[] = {{"https://cdn.test/v.mp4", true},
                 {"HTTP://cdn.test/v.mp4", true},
                 {file.fileName(), true},
                 {"/no/such/file.mp4", false},
                 {"file://" + file.fileName(), false},
                 {"data:video/mp4;base64,AAAA", false},
                 {"ftp://cdn.test/v.mp4", false},
                 {"media/v.mp4", false},
                 {"https://", false},
                 {"", false},
                 {"--config-locations=/tmp/x", false}};
    for (const auto &c : links)
        EXPECT_EQ(DetailPageState::isHandOffLink(c.link), c.ok) << c.link.toStdString();

    // The limit belongs to the narrower layout: 800 still gets 24, and 801 is the first of these
    // widths to get 40.
    EXPECT_EQ(DetailPageState::sidePadding(801), 40);
    EXPECT_EQ(DetailPageState::sidePadding(800), 24);
    EXPECT_EQ(DetailPageState::sidePadding(500), 16);
    EXPECT_EQ(DetailPageState::titleFontSize(300), 20);
    EXPECT_EQ(DetailPageState::titleFontSize(2000), 48);
}

TEST(DetailRules, CastRowsAreNormalisedAndPicturesResolved)
{
    Content::setTmdbImageBaseUrl(QStringLiteral("https://img.test"));
    // Five rows go in and three come out. character stands in for a missing name and image for a
    // missing profile_path. An empty name drops the row even though it has a character, and so
    // does having neither.
    const JsonRows rows = DetailPageState::normalizeCastList(
        {parse(R"({"name":"Ayşe","id":3,"profile_path":"/a.jpg"})"),
         parse(R"({"character":"Kaptan","image":"http://x/k.png"})"), parse(R"({"name":"","character":"Dropped"})"),
         parse(R"({"id":9})"), parse(R"({"name":"Can","id":null})")});
    ASSERT_EQ(rows.size(), 3u);
    // The dump also fixes the key order: name, profile_path, id, although the input had id second.
    EXPECT_EQ(rows[0].dump(), R"({"name":"Ayşe","profile_path":"/a.jpg","id":3})");
    EXPECT_EQ(rows[1].dump(), R"({"name":"Kaptan","profile_path":"http://x/k.png"})");
    // A missing picture becomes an explicit null, while a null id is left out altogether.
    EXPECT_EQ(rows[2].dump(), R"({"name":"Can","profile_path":null})");
    // A path gets the image base and the w200 size in front; a full URL is used as it stands; null
    // and empty both give no picture.
    EXPECT_EQ(DetailPageState::castImageUrl(rows[0]), QString("https://img.test/t/p/w200/a.jpg"));
    EXPECT_EQ(DetailPageState::castImageUrl(rows[1]), QString("http://x/k.png"));
    EXPECT_EQ(DetailPageState::castImageUrl(rows[2]), std::nullopt);
    EXPECT_EQ(DetailPageState::castImageUrl(parse(R"({"profile_path":""})")), std::nullopt);
    // A plain TEST has no TearDown, so the static image base is put back here.
    Content::setTmdbImageBaseUrl(std::nullopt);
}

// ---- Movie page

TEST_F(DetailTest, WatchChoosesTheFetchedLinkOverTheOpenersAndFallsBackOnFailure)
{
    struct Case {
        const char *what;
        // No value and an empty string differ: without a value the content's own link is tried,
        // while an empty link stops the search, so nothing plays.
        std::optional<QString> opener;
        std::optional<QString> own;
        HttpsTestServer::Response detail;
        QString plays; // empty: the snack bar
    };
    const QList<Case> cases = {
        {"fetched B beats opener A",
         "https://a.test/A.mp4",
         {},
         answer(200, R"({"id":7,"title":"Film","video_url":"https://b.test/B.mp4"})"),
         "https://b.test/B.mp4"},
        {"fetch 500 keeps A", "https://a.test/A.mp4", {}, answer(500, "{}"), "https://a.test/A.mp4"},
        {"fetch without link keeps A",
         "https://a.test/A.mp4",
         {},
         answer(200, R"({"id":7,"title":"Film"})"),
         "https://a.test/A.mp4"},
        {"empty opener link wins over the content's",
         QString(),
         "https://own.test/o.mp4",
         answer(200, R"({"id":7,"title":"Film"})"),
         {}},
        {"no opener link: the content's", std::nullopt, "https://own.test/o.mp4", answer(500, "{}"),
         "https://own.test/o.mp4"},
        {"a link of another scheme never reaches the player", "file:///etc/passwd", {}, answer(500, "{}"), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The film's id is 7 in each case, so the answer is replaced before the page opens.
        server->route("GET", "/movies/7", c.detail);
        players.clear();
        // Removes the message of the case before, which snack() would otherwise report for this
        // one.
        host->hide();
        auto *page = open<MovieDetailScreenState>(Routes::movieDetail(movie(c.own), {}, c.opener));
        // Requests logged up to here are left out, so the count covers what follows the two
        // presses.
        const int before = server->requests().size();
        page->watchMovie();
        page->watchMovie(); // a second press while the first is opening is ignored
        // The player or the message follows at once; the second press sent nothing.
        ASSERT_TRUE(waitUntil([&] { return !page->isOpeningPlayer(); }, 5000));
        // Gives a second fetch, if one had wrongly been sent, time to reach the server before
        // counting.
        settle();
        int fetches = 0;
        for (int i = before; i < server->requests().size(); ++i)
            fetches += server->requests()[i].path == "/movies/7";
        EXPECT_EQ(fetches, 1) << "always one forced fetch";
        if (c.plays.isEmpty()) {
            EXPECT_TRUE(players.isEmpty());
            EXPECT_EQ(snack(), "Bu film için izleme linki bulunamadı");
            EXPECT_EQ(host->background(), QColor(0xFF323232));
        } else {
            ASSERT_EQ(players.size(), 1);
            // A reference into the player page, so it is read before the pop below.
            const VideoPlayerArgs &a = lastPlayer()->args;
            EXPECT_EQ(a.videoUrl, c.plays);
            EXPECT_EQ(a.title, "Film");
            EXPECT_EQ(a.contentId, QString("7"));
            EXPECT_EQ(a.contentType, QString("movie"));
            EXPECT_FALSE(a.isTrailer);
            // A film has no following episode, so the player must get no callback for one.
            EXPECT_FALSE(a.onNextEpisode);
            // Closes the player; the pop after the branch closes the detail page. Both branches
            // thus end with only the home route left.
            nav->pop();
        }
        nav->pop();
        settle();
    }
}

TEST_F(DetailTest, DownloadUsesOnlyTheContentsOwnLink)
{
    // The opener's link is good enough to watch with, yet it must not be offered for download.
    auto *page = open<MovieDetailScreenState>(Routes::movieDetail(movie(std::nullopt), {}, "https://a.test/A.mp4"));
    page->showDownloadDialog();
    EXPECT_EQ(snack(), "Bu film için indirme linki bulunamadı");
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    // Still the detail page: the refusal opened no dialog.
    EXPECT_EQ(topName(), "movieDetail");
    nav->pop();

    page = open<MovieDetailScreenState>(Routes::movieDetail(movie("https://own.test/o.mp4"), {}, {}));
    page->showDownloadDialog();
    ASSERT_EQ(topName(), "downloadDialog");
    auto *dialog = qobject_cast<DownloadDialogState *>(nav->current()->pageState());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->args().url, "https://own.test/o.mp4");
    EXPECT_EQ(dialog->args().contentType, "movie");
    EXPECT_EQ(dialog->args().title, "Film");
    // For a film both numbers stay unset rather than zero or empty.
    EXPECT_FALSE(dialog->args().episodeNumber);
    EXPECT_FALSE(dialog->args().seasonNumber);
}

TEST_F(DetailTest, HeartTogglesWithItsTextsAndSaysNothingAfterThePageClosed)
{
    auto *page = open<MovieDetailScreenState>(Routes::movieDetail(movie({}), {}, {}));
    EXPECT_FALSE(page->inWatchlist());
    EXPECT_EQ(page->heartLabel(), "İzleme listesine ekle");
    // The toggle is asynchronous and its end is seen through the snack bar, so the bar is hidden
    // again before the second toggle; otherwise that wait would pass at once on the first text.
    page->toggleWatchlist();
    ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }, 5000));
    EXPECT_EQ(snack(), "Film izleme listenize eklendi");
    EXPECT_EQ(host->background(), QColor(0xFF22C55E));
    EXPECT_TRUE(page->inWatchlist());
    EXPECT_EQ(page->heartLabel(), "İzleme listesinden çıkar");
    host->hide();
    page->toggleWatchlist();
    ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }, 5000));
    EXPECT_EQ(snack(), "Film izleme listenizden çıkarıldı");
    EXPECT_EQ(host->background(), QColor(0xFFEF4444));

    // Closed while the toggle is still on its way: the list starts reloading before the toggle
    // ends (the store itself may answer at once, so a pop after the call would come too late).
    host->hide();
    // Taken from the application states by name, so this should be the same provider that the
    // page's heart works on.
    auto *watchlist = qobject_cast<WatchlistProvider *>(AppStates::current()->get(QStringLiteral("WatchlistProvider")));
    ASSERT_NE(watchlist, nullptr);
    bool popped = false;
    // Context object for the connection. It is declared after popped and so destroyed before it,
    // which cuts the connection while the captured variables still exist.
    QObject scope;
    QObject::connect(watchlist, &WatchlistProvider::changed, &scope, [&] {
        // changed can fire several times during one toggle; the flag makes sure that the page is
        // popped once, at the first sign of the reload.
        if (!popped && watchlist->isLoading()) {
            popped = true;
            nav->pop();
        }
    });
    page->toggleWatchlist();
    // The toggle ends with the reload; what it would show comes then.
    ASSERT_TRUE(waitUntil([&] { return popped && !watchlist->isLoading(); }, 5000));
    // A snack bar shown by the rest of the toggle would arrive in these turns of the event loop.
    settle();
    EXPECT_TRUE(popped);
    EXPECT_FALSE(host->isShown());
}

// ---- Cast

TEST_F(DetailTest, BackendCastWithoutTmdbIdSendsNoTmdbRequestAndTapsOpenTheFilmography)
{
    ContentExtras extras;
    // Three kinds of row: one with an id, one without an id whose name search finds somebody, and
    // one whose search finds nobody.
    extras.casts = JsonRows {parse(R"({"id":57,"name":"Deniz Arslan","profile_path":"/d.jpg"})"),
                             parse(R"({"name":"Elif Kaya","profile_path":null})"), parse(R"({"name":"Kimse"})")};
    // Ready from the start, so a search that the page sent too early would get an answer and be
    // counted below.
    tmdbReplies["/3/search/person"] = TmdbFakeReply::json(R"({"results":[{"id":812}]})");
    auto *page = open<MovieDetailScreenState>(Routes::movieDetail(movie({}, extras), {}, {}));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadingCast(); }, 3000));
    EXPECT_TRUE(page->castFromApi());
    EXPECT_EQ(page->castRows().size(), 3u);
    settle();
    // A lookup is counted even if its connection never became a request, which makes this stricter
    // than the empty request list.
    EXPECT_EQ(tmdbLookups, 0);
    EXPECT_TRUE(tmdb.requests.isEmpty());

    page->openCastMember(0);
    ASSERT_TRUE(waitUntil([&] { return topName() == "actorFilmography"; }, 3000));
    auto *film = qobject_cast<ActorFilmographyScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(film);
    // With a backend id no search is needed: 57 serves as both the person id and the cast id.
    EXPECT_EQ(film->personId(), 57);
    EXPECT_EQ(film->apiCastId(), 57);
    EXPECT_EQ(film->profilePath(), QStringLiteral("/d.jpg"));
    nav->pop();

    // No id: the person is looked up by name; a hit opens the filmography without a cast id.
    page->openCastMember(1);
    ASSERT_TRUE(waitUntil([&] { return topName() == "actorFilmography"; }, 5000));
    film = qobject_cast<ActorFilmographyScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(film);
    // 812 is the id from the search reply. No cast id is passed, because the backend gave none for
    // this row.
    EXPECT_EQ(film->personId(), 812);
    EXPECT_FALSE(film->apiCastId());
    // The filmography page makes its own requests once shown: find the person search among them.
    QString searched;
    // Matches the end of the path because of the "/3" prefix, and takes the value of the last
    // query item as the searched name.
    for (const auto &r : tmdb.requests)
        if (r.path().endsWith("/search/person"))
            searched = r.queryItems().last().second;
    EXPECT_EQ(searched, "Elif Kaya");
    nav->pop();

    // A miss shows the message.
    tmdbReplies["/3/search/person"] = TmdbFakeReply::json(R"({"results":[]})");
    page->openCastMember(2);
    ASSERT_TRUE(waitUntil([&] { return !snack().isEmpty(); }, 5000));
    EXPECT_EQ(snack(), "Bu oyuncu için filmografi bulunamadı.");
    EXPECT_EQ(host->background(), QColor(0xFF1A1A2E));
    EXPECT_EQ(topName(), "movieDetail");
}

TEST_F(DetailTest, TmdbCreditsLendPicturesToTheBackendRowsOrStandAlone)
{
    // The first name differs from the backend's in case, has two inner spaces and one at the end.
    // It must still match "Deniz Arslan".
    tmdbReplies["/3/movie/99/credits"] = TmdbFakeReply::json(
        R"({"cast":[{"id":1,"name":"deniz  ARSLAN ","profile_path":"/tmdb-d.jpg"},{"id":2,"name":"Başka","profile_path":"/b.jpg"}]})");
    tmdbReplies["/3/tv/98/credits"]
        = TmdbFakeReply::json(R"({"cast":[{"id":31,"name":"Tek","profile_path":"/t.jpg"}]})");

    ContentExtras extras;
    // Selects the credits reply for film 99 above; without a TMDB id the page sends no credits
    // request.
    extras.tmdbId = 99;
    extras.casts = JsonRows {parse(R"({"id":57,"name":"Deniz\u00a0Arslan","profile_path":"/own.jpg"})"),
                             parse(R"({"id":58,"name":"Elif","profile_path":"/e.jpg"})")};
    auto *page = open<MovieDetailScreenState>(Routes::movieDetail(movie({}, extras), {}, {}));
    EXPECT_TRUE(waitUntil([&] { return !page->isLoadingCast(); }, 3000));
    // The backend rows are usable before the credits arrive, so the borrowed picture is awaited
    // separately from isLoadingCast. The rows are read again on each try.
    ASSERT_TRUE(waitUntil(
        [&] {
            return tmdbRequestsTo("/3/movie/99/credits") == 1 && page->castRows().size() == 2
                   && page->castRows()[0].value("profile_path", "") == "/tmdb-d.jpg";
        },
        5000));
    EXPECT_TRUE(page->castFromApi());
    // Elif has no match in the credits and keeps her own picture.
    EXPECT_EQ(page->castRows()[1].value("profile_path", ""), "/e.jpg");
    // Only the picture is borrowed: the row keeps the backend's 57 and does not take TMDB's 1.
    EXPECT_EQ(page->castRows()[0].value("id", 0), 57);
    nav->pop();

    // No backend rows: the TMDB cast itself; a tap uses the TMDB person id and no cast id.
    auto series = show(ContentType::series).copyWith(std::nullopt, 98);
    // The show has neither seasons nor cast rows, which leaves the TMDB credits for 98 as the only
    // source of cast.
    serveShow("series", "[]");
    auto *s = open<SeriesDetailScreenState>(Routes::seriesDetail(series, {}));
    ASSERT_TRUE(waitUntil([&] { return !s->isLoadingCast(); }, 5000));
    EXPECT_FALSE(s->castFromApi());
    ASSERT_EQ(s->castRows().size(), 1u);
    s->openCastMember(0);
    ASSERT_TRUE(waitUntil([&] { return topName() == "actorFilmography"; }, 3000));
    auto *film = qobject_cast<ActorFilmographyScreenState *>(nav->current()->pageState());
    ASSERT_TRUE(film);
    EXPECT_EQ(film->personId(), 31);
    // 31 is a TMDB person id, so it must not be passed on as a backend cast id.
    EXPECT_FALSE(film->apiCastId());
}

// ---- Seasons and episodes

TEST_F(DetailTest, SeasonLoadSelectsTheFirstEntryAndTreatsFailuresAsNoSeasons)
{
    struct Case {
        const char *what;
        QByteArray seasons;
        int status;
        int selected;
        int count;
    };
    // Selection follows the order sent: for 2 then 1 it is 2. A missing number counts as season 1,
    // but a number sent as text makes the whole load fail. Failure and an empty list look the
    // same: season 1 selected, with a count of 0.
    const QList<Case> cases = {
        {"first entry, not the lowest", R"([{"season_number":2,"episodes":[]},{"season_number":1,"episodes":[]}])", 200,
         2, 2},
        {"season 0 is a season", R"([{"season_number":0,"episodes":[]}])", 200, 0, 1},
        {"no number: season 1", R"([{"episodes":[]}])", 200, 1, 1},
        {"number as text fails", R"([{"season_number":"2","episodes":[]}])", 200, 1, 0},
        {"empty list", "[]", 200, 1, 0},
        {"status 500", "[]", 500, 1, 0},
    };
    // The increment comes before use, so the first id served is 501; the same value then builds
    // the content that opens the page.
    int id = 500;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new id each time: the catalogue keeps the seasons of an id it has read.
        serveShow("series", c.seasons, c.status, ++id);
        auto *page = open<SeriesDetailScreenState>(Routes::seriesDetail(show(ContentType::series, {}, id), {}));
        ASSERT_TRUE(waitUntil([&] { return !page->isLoadingSeasons(); }, 5000));
        EXPECT_EQ(page->selectedSeason(), c.selected);
        EXPECT_EQ(page->seasonCount(), c.count);
        EXPECT_TRUE(page->_episodes().empty());
        // There are no episodes in any of the cases, so this must neither open a player nor show a
        // message.
        page->watchFirstEpisode(); // nothing to play
        settle();
        EXPECT_TRUE(players.isEmpty());
        EXPECT_FALSE(host->isShown());
        nav->pop();
        settle();
    }
}

TEST_F(DetailTest, AnimeSortsEpisodesByNumberThenIdWhileSeriesKeepTheBackendOrder)
{
    // The numbers are deliberately uneven: "10 " is text with a trailing space, id 3 has none, and
    // 3.7 is not whole.
    const QByteArray seasons = R"([{"season_number":1,"episodes":[
        {"id":5,"episode_number":"10 "},{"id":4,"episode_number":2},{"id":3},{"id":2,"episode_number":3.7},{"id":1,"episode_number":3}]},
        {"season_number":3,"episodes":[{"id":30,"episode_number":1,"name":"Üç"}]}])";
    // Both kinds get the same body, so a difference in order can only come from the pages.
    serveShow("series", seasons);
    serveShow("animes", seasons);
    auto ids = [](const JsonRows &rows) {
        QList<int> out;
        for (const Json &r : rows)
            out.append(r.value("id", 0));
        return out;
    };
    auto *series = open<SeriesDetailScreenState>(Routes::seriesDetail(show(ContentType::series), {}));
    ASSERT_TRUE(waitUntil([&] { return !series->isLoadingSeasons(); }, 5000));
    // The ids come back just as they were sent.
    EXPECT_EQ(ids(series->_episodes()), (QList<int> {5, 4, 3, 2, 1}));
    auto *anime = open<AnimeDetailScreenState>(Routes::animeDetail(show(ContentType::anime), {}));
    ASSERT_TRUE(waitUntil([&] { return !anime->isLoadingSeasons(); }, 5000));
    // By number: id 4 (2), id 1 (3), id 2 (3.7), id 5 ("10 " read as 10, not compared as text),
    // and last id 3, which has no number.
    EXPECT_EQ(ids(anime->_episodes()), (QList<int> {4, 1, 2, 5, 3}));

    // Rows: "Bölüm n", the name or "Bilinmeyen Bölüm", the overview or "Açıklama bulunamadı",
    // the still or the show's poster.
    const QVariantMap row = anime->episodeRows().first().toMap();
    EXPECT_EQ(row.value("number").toString(), "Bölüm 2");
    EXPECT_EQ(row.value("name").toString(), "Bilinmeyen Bölüm");
    // The catalogue gives every episode an overview ("" when the backend sent none): an empty line.
    EXPECT_EQ(row.value("overview").toString(), "");
    EXPECT_EQ(row.value("still").toString(), "https://img.test/poster.png");

    // The menu's choice follows into the selector, the heading and the list; the count stays.
    anime->chooseSeason(3);
    // The choice is by season number, not by position: season 3 is the second entry of the list.
    EXPECT_EQ(anime->selectedSeason(), 3);
    EXPECT_EQ(ids(anime->_episodes()), (QList<int> {30}));
    EXPECT_EQ(anime->seasonCount(), 2);
    EXPECT_EQ(anime->seasonMenuItems().size(), 2);
    EXPECT_EQ(anime->seasonMenuItems()[1].toMap().value("label").toString(), "Sezon 3");
}

TEST_F(DetailTest, ProgressComesFromTheSeasonAndNumberKeyFirstAndIsClamped)
{
    serveShow("series", R"([{"season_number":1,"episodes":[
        {"id":11,"episode_number":1,"season_number":1},{"id":12,"episode_number":2,"season_number":1},
        {"id":13,"episode_number":3,"season_number":1},{"id":14,"episode_number":4,"season_number":1}]}])");
    // The history is saved before the page opens, so its first load already finds it.
    storeHistory({}, 1300, 1200, "1", "1");    // over the end: a full bar
    storeHistory({}, 600, 0, "2", "1");        // no duration: no bar
    storeHistory({}, 300, 1200, {}, {}, "13"); // the episode-id key alone
    storeHistory({}, 900, 1200, "3", "1");     // ...loses against season-and-number
    storeHistory({}, 100, 1000, {}, {}, "14"); // only the episode-id key
    auto *page = open<SeriesDetailScreenState>(Routes::seriesDetail(show(ContentType::series), {}));
    // Seasons and history are separate loads, and the fractions need both.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadingSeasons() && !page->episodeHistory().empty(); }, 5000));
    const JsonRows eps = page->_episodes();
    ASSERT_EQ(eps.size(), 4u);
    // 1300 / 1200 is about 1.08 and is cut to 1.0.
    EXPECT_DOUBLE_EQ(page->_progressFractionForEpisode(eps[0]), 1.0);
    // A duration of 0 gives 0.0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(page->_progressFractionForEpisode(eps[1]), 0.0);
    // 900 / 1200 from the season-and-number entry; the entry under the episode id would have given
    // 300 / 1200 = 0.25.
    EXPECT_DOUBLE_EQ(page->_progressFractionForEpisode(eps[2]), 0.75);
    // 100 / 1000: the episode id is used when nothing is saved under season and number.
    EXPECT_DOUBLE_EQ(page->_progressFractionForEpisode(eps[3]), 0.1);
}

TEST_F(DetailTest, EpisodeTitlesLinksAndDownloads)
{
    // A series keeps this order, so the indexes 0 to 5 used below are the ids 1 to 6.
    serveShow("series", R"([{"season_number":2,"episodes":[
        {"id":1,"episode_number":5,"season_number":2,"name":"Pilot","videos":[{"link":"https://v.test/1.mp4"}]},
        {"id":2,"episode_number":5,"season_number":2,"name":"5. Bölüm","videos":[{"link":""}]},
        {"id":3,"episode_number":5,"season_number":2,"videos":[]},
        {"id":4,"episode_number":6,"season_number":7,"name":"ilk bölüm","videos":[{"link":"HTTPS://v.test/4.mp4"}]},
        {"id":5,"episode_number":7,"name":"x","videos":[{"link":" http://v.test/5.mp4"}]},
        {"id":6,"episode_number":8,"name":"y","videos":[{"link":"ftp://v.test/6.mp4"}]}]}])");
    auto *page = open<SeriesDetailScreenState>(
        Routes::seriesDetail(show(ContentType::series, "https://own.test/all.mp4"), {}));
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadingSeasons(); }, 5000));
    const JsonRows eps = page->_episodes();
    // A name without "Bölüm" is appended after the season and number.
    EXPECT_EQ(page->_buildEpisodeTitle(eps[0]), "T - 2. Sezon 5. Bölüm - Pilot");
    // A name that already holds "Bölüm" takes the place of the number part, so "5. Bölüm" does not
    // appear twice.
    EXPECT_EQ(page->_buildEpisodeTitle(eps[1]), "T - 2. Sezon 5. Bölüm");
    EXPECT_EQ(page->_buildEpisodeTitle(eps[2]), "T - 2. Sezon Bilinmeyen Bölüm"); // the fallback holds "Bölüm"
    // The catalogue numbers each episode with its season's number; a lower-case "bölüm" gets the prefix.
    EXPECT_EQ(page->_buildEpisodeTitle(eps[3]), "T - 2. Sezon 6. Bölüm - ilk bölüm");

    EXPECT_EQ(page->episodeLink(eps[1]), QString(""));                         // present empty: no fallback
    EXPECT_EQ(page->episodeLink(eps[2]), QString("https://own.test/all.mp4")); // no videos: the show's
    for (int i : {1, 3, 4, 5}) {
        host->hide();
        page->watchEpisode(i);
        // Read without waiting, so the refusal must be on screen by the time watchEpisode returns.
        EXPECT_EQ(snack(), "Bu bölüm için geçerli bir izleme linki bulunamadı") << i;
    }
    EXPECT_TRUE(players.isEmpty());

    // Download: the selected season, not the episode's; refused links never reach the engine.
    page->downloadEpisode(3);
    ASSERT_EQ(topName(), "downloadDialog");
    auto *dialog = qobject_cast<DownloadDialogState *>(nav->current()->pageState());
    ASSERT_TRUE(dialog);
    const DownloadDialogArgs &args = dialog->args();
    // The download title has only the show and the episode number, without the season or the name
    // used in the player's title.
    EXPECT_EQ(args.title, "T - Bölüm 6");
    EXPECT_EQ(args.posterUrl, "https://img.test/poster.png");
    EXPECT_EQ(args.contentType, "series");
    EXPECT_EQ(args.episodeNumber, QString("6"));
    EXPECT_EQ(args.seasonNumber, QString::number(page->selectedSeason())); // not the episode's 7
    nav->pop();
    // The empty link and the ftp link are refused for download as well, and each pass hides the
    // old bar so that it reads its own message.
    for (int i : {1, 5}) {
        host->hide();
        page->downloadEpisode(i);
        EXPECT_EQ(snack(), "Bu bölüm için indirme linki bulunamadı") << i;
        EXPECT_EQ(host->background(), QColor(0xFFEF4444));
    }
    EXPECT_EQ(topName(), "seriesDetail");
}

TEST_F(DetailTest, NextEpisodeChainReplacesThePlayerReadsHistoryAgainOnTopAndStopsAtTheSeasonEnd)
{
    // Sent as 5, 4, 6 and sorted by the anime page to 4, 5, 6. Episode 6 has an rtmp link that the
    // player does not accept, and season 2 is there to show that the chain does not run on into
    // it.
    serveShow("animes", "[{\"season_number\":1,\"episodes\":[" + episode(105, "5", 1, "https://v.test/5.mp4") + ","
                            + episode(104, "4", 1, "https://v.test/4.mp4") + ","
                            + episode(106, "6", 1, "rtmp://v.test/6") + "]},{\"season_number\":2,\"episodes\":["
                            + episode(201, "1", 2, "https://v.test/s2.mp4") + "]}]");
    // The key is handed a raw pointer to this fixture's navigator, so it is detached again in the
    // last line.
    tesmoraNavigatorKey().attach(nav.get());
    auto *page = open<AnimeDetailScreenState>(Routes::animeDetail(show(ContentType::anime), {}));
    // Waits for the first history load, so that the later counts of 2 and 3 stand for one more
    // reading each.
    ASSERT_TRUE(waitUntil([&] { return !page->isLoadingSeasons() && page->progressLoads() == 1; }, 5000));
    settle();
    const JsonRows eps = page->_episodes();
    ASSERT_EQ(eps.size(), 3u);

    page->watchEpisode(0); // number 4
    ASSERT_EQ(players.size(), 1);
    // A copy, because this player page is replaced below and its weak pointer may then be null.
    const VideoPlayerArgs four = players[0]->args;
    EXPECT_EQ(four.title, "T - 1. Sezon 4. Bölüm - Ad 104");
    EXPECT_EQ(four.episodeNumber, QString("4"));
    EXPECT_EQ(four.seasonNumber, QString("1"));
    EXPECT_EQ(four.episodeId, QString("104"));
    EXPECT_EQ(four.contentType, QString("anime"));
    ASSERT_TRUE(four.onNextEpisode);

    // Episode 4 ends: episode 5's page replaces it, and the rows are read again once.
    runTask(four.onNextEpisode(nav->current()->pageState()));
    // The replacement is awaited because it can happen after the callback itself has finished.
    ASSERT_TRUE(waitUntil([&] { return players.size() == 2; }, 3000));
    ASSERT_TRUE(waitUntil([&] { return page->progressLoads() == 2; }, 3000));
    // Home, detail and one player: episode 5 took the place of episode 4 instead of being stacked
    // on it.
    EXPECT_EQ(nav->depth(), 3);
    const VideoPlayerArgs five = players[1]->args;
    EXPECT_EQ(five.episodeNumber, QString("5"));
    ASSERT_TRUE(five.onNextEpisode);

    // The next one has no playable link: a message on the player, which stays.
    // It has decided once it ends; a replacement would be queued behind it.
    runTask(five.onNextEpisode(nav->current()->pageState()));
    // Gives a replacement that was queued by mistake time to appear before the players are
    // counted.
    settle();
    EXPECT_EQ(snack(), "Sonraki bölüm için geçerli link yok");
    EXPECT_EQ(players.size(), 2);

    // Closing episode 5 returns to the detail page, which reads its rows again: episode 5's
    // progress was saved by a page it never watched.
    nav->pop();
    // Waits for at least three loads and settles before asking for exactly three, so a surplus
    // fourth load would be noticed.
    ASSERT_TRUE(waitUntil([&] { return page->progressLoads() >= 3; }, 3000));
    settle();
    EXPECT_EQ(topName(), "animeDetail");
    EXPECT_EQ(page->progressLoads(), 3);

    // The season's last episode has no next one, even with season 2 after it.
    host->hide();
    // Episode 6 is last after sorting, so there is no successor whatever its link is.
    EXPECT_FALSE(page->_nextEpisodeInCurrentSeasonAfter(eps[2]));
    page->chooseSeason(2);
    // The only episode of the last season has no successor either.
    EXPECT_FALSE(page->_nextEpisodeInCurrentSeasonAfter(page->_episodes()[0]));
    // An id not in the list finds its successor by number and season.
    page->chooseSeason(1);
    // A copy of episode 4 under an id that the list does not hold; its number and season still
    // lead to number 5, which is id 105.
    Json other = eps[0];
    other["id"] = 999;
    EXPECT_EQ(page->_nextEpisodeInCurrentSeasonAfter(other)->value("id", 0), 105);
    tesmoraNavigatorKey().attach(nullptr);
}

// ---- Views

TEST_F(DetailTest, MoviePageDrawsBackdropFallbacksAndFacts)
{
    // Pictures are plain files, fetched without the API's signature.
    server->setStrict(false);
    // Both pictures exist on the server, so which one is shown depends on the page's choice and
    // not on a failed download.
    server->route("GET", "/img/b.png", {200, {{"Content-Type", "image/png"}}, png(64, 36)});
    server->route("GET", "/img/p.png", {200, {{"Content-Type", "image/png"}}, png(20, 30)});
    const QString base = server->baseUrl();
    window = std::make_unique<QQuickWindow>();
    window->resize(1000, 700);
    // The navigator is placed in the window by hand and needs an explicit size, as setting the
    // parent item does not resize it.
    nav->setParentItem(window->contentItem());
    nav->setSize(QSizeF(1000, 700));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    struct Case {
        const char *what;
        QString backdrop;
        QString poster;
        const char *shown;
    };
    // Each case names the object that must become visible. "/img/b.png" exists on the server, yet
    // a relative backdrop is not resolved against it and the poster is used. A poster made only of
    // blanks counts as none.
    const QList<Case> cases = {
        {"trimmed backdrop", "  " + base + "/img/b.png ", base + "/img/p.png", "backdropImage"},
        {"ftp backdrop: poster", "ftp://x/b.png", base + "/img/p.png", "posterFallback"},
        {"relative backdrop: poster", "/img/b.png", base + "/img/p.png", "posterFallback"},
        {"blank both: black with icon", " ", "", "movieCreationIcon"},
        {"poster of blanks only: black with icon", "", "   ", "movieCreationIcon"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The description is blanks only, which must hide its item as checked further down.
        Content m(7, "Film", "   ", c.poster, c.backdrop, 8, {"A", "B", "C", "D", "E"},
                  QDateTime(QDate(2021, 1, 1), QTime(0, 0)), ContentType::movie);
        auto *route = Routes::movieDetail(m, {}, {});
        nav->push(route);
        // The route can be on the stack before its view has been built.
        ASSERT_TRUE(waitUntil([&] { return route->item(); }, 3000));
        auto *shown = qobject_cast<QQuickItem *>(findNamed(route->item(), c.shown));
        ASSERT_TRUE(shown);
        // findNamed also returns hidden items, so finding the object is not enough; it has to turn
        // visible once the pictures are loaded.
        EXPECT_TRUE(waitUntil([&] { return shown->isVisible(); }, 5000));
        EXPECT_EQ(findNamed(route->item(), "ratingText")->property("text").toString(), "8.0");
        EXPECT_EQ(findNamed(route->item(), "genresText")->property("text").toString(), "A, B");
        EXPECT_EQ(findNamed(route->item(), "yearText")->property("text").toString(), "2021");
        EXPECT_FALSE(qobject_cast<QQuickItem *>(findNamed(route->item(), "description"))->isVisible());
        nav->pop();
        settle();
    }
}

TEST_F(DetailTest, SeasonMenuClosesOnEscapeAndNeverLiesUnderTheButtonsWhenThePageScrolls)
{
    // Enough episodes for the page to scroll.
    QByteArray episodes;
    // Ids run from 601 to 612 and numbers from 1 to 12; the comma is left out before the first so
    // that the array stays valid JSON.
    for (int i = 1; i <= 12; ++i)
        episodes += (i > 1 ? "," : "") + episode(600 + i, QByteArray::number(i), 1, "https://v.test/e.mp4");
    // Season 2 is empty; it is there to give the menu a second entry to choose.
    serveShow("series",
              "[{\"season_number\":1,\"episodes\":[" + episodes + "]},{\"season_number\":2,\"episodes\":[]}]");
    window = std::make_unique<QQuickWindow>();
    window->resize(1000, 700);
    nav->setParentItem(window->contentItem());
    nav->setSize(QSizeF(1000, 700));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Kept in a variable because the wait below needs the route's item as well as the page state.
    auto *route = Routes::seriesDetail(show(ContentType::series), {});
    auto *page = open<SeriesDetailScreenState>(route);
    ASSERT_TRUE(waitUntil([&] { return route->item() && !page->isLoadingSeasons(); }, 5000));
    QQuickItem *root = window->contentItem();
    auto *selector = findShownItem(root, "seasonSelector");
    ASSERT_TRUE(selector);
    // Gives scene coordinates, which are what the window's mouse events use.
    auto centre = [](QQuickItem *i) { return i->mapToScene(QPointF(i->width() / 2, i->height() / 2)); };
    auto menuShown = [&] { return findShownItem(root, "seasonMenuItem_2") != nullptr; };
    // Waits for a frame before the click so that the selector is where it is drawn, and for
    // another after the menu appears so that its position can be measured. False means that no
    // frame came or the menu did not show.
    auto openMenu = [&] {
        if (!waitForFrame(*window))
            return false;
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(selector).toPoint());
        return waitUntil(menuShown, 3000) && waitForFrame(*window);
    };

    ASSERT_TRUE(openMenu());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !menuShown(); }, 3000)) << "Escape left the season menu open";
    // Escape closes the menu without changing the season.
    EXPECT_EQ(page->selectedSeason(), 1);

    // The wheel over the page, beside the open menu: the menu either goes or stays over its
    // selector, drawn above every control of the page.
    ASSERT_TRUE(menuShown() || openMenu());
    // 40 pixels in from the left and up from the bottom, (40, 660) in this window, away from the
    // open menu.
    const QPointF beside(40, window->height() - 40);
    auto *scroll = findShownItem(root, "detailScroll");
    ASSERT_TRUE(scroll);
    // Notch by notch, each glide waited out, until the selector's place has left the window (or
    // the page no longer moves).
    for (int notch = 0; notch < 20 && selector->mapToScene(QPointF(0, selector->height())).y() > 0; ++notch) {
        // Remembered to notice a notch that moves nothing, which ends the loop at the bottom of
        // the page or when the page does not take the wheel.
        const qreal before = scroll->property("contentY").toReal();
        // An angle of 120 is one standard wheel notch, and the minus sign scrolls down.
        QWheelEvent wheel(beside, window->mapToGlobal(beside), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &wheel);
        // The glide goes on after the event returns; measuring during it would give a position
        // that is already out of date.
        ASSERT_TRUE(waitUntil([&] { return !scroll->property("moving").toBool(); }, 5000));
        if (scroll->property("contentY").toReal() == before)
            break;
    }
    ASSERT_TRUE(waitForFrame(*window));
    // Either result is allowed, so the position checks apply only if the menu is still open.
    if (menuShown()) {
        auto *item = findShownItem(root, "seasonMenuItem_1");
        const QRectF menuTop = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const QRectF box = selector->mapRectToScene(QRectF(0, 0, selector->width(), selector->height()));
        // The menu's first entry lies over the selector, so their upper edges must agree within a
        // pixel.
        EXPECT_NEAR(menuTop.top(), box.top(), 1) << "the menu left its selector";
        for (const char *name : {"seasonMenuItem_1", "seasonMenuItem_2"}) {
            auto *entry = findShownItem(root, name);
            QQuickItem *top = drawnAt(root, centre(entry));
            // The topmost item at the entry's centre may be the entry or something inside it, such
            // as its label; any other item would be covering the menu.
            EXPECT_TRUE(top == entry || entry->isAncestorOf(top))
                << name << " lies under " << (top ? top->metaObject()->className() : "nothing") << " "
                << (top ? top->objectName().toStdString() : "");
        }
    }
    // The page moved by other means than the input (a reflow, a jump) takes the menu away.
    ASSERT_TRUE(menuShown() || openMenu());
    // Sets the position directly, without a wheel or mouse event that could have closed the menu.
    scroll->setProperty("contentY", 300);
    EXPECT_TRUE(waitUntil([&] { return !menuShown(); }, 3000)) << "the menu stayed while the page moved";
    // Brings the selector back into the window so that openMenu can click it again.
    scroll->setProperty("contentY", 0);
    // The menu still answers: a choice applies and closes it.
    ASSERT_TRUE(menuShown() || openMenu());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(findShownItem(root, "seasonMenuItem_2")).toPoint());
    // Both must hold at the same moment: the season has changed and the menu is gone.
    EXPECT_TRUE(waitUntil([&] { return page->selectedSeason() == 2 && !menuShown(); }, 3000));
}
