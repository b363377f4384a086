/*
 * Builds the application's pages: a typical factory allocates a new state object, pairs it with a
 * QML file from the resources and gives the route a name, and the caller pushes the result. The
 * detail pages also schedule their loading, which begins only after the caller has returned to the
 * event loop. Player pages, trailers included, go through videoPlayer(), where a replaceable
 * factory can step in. The download dialog is the exception, as it is opened directly over an
 * existing page and returns no route.
 */
#include "screens/routes.h"
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "screens/all_contents/all_contents_screen.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/detail/episodic_detail_state.h"
#include "screens/detail/movie_detail_screen.h"
#include "screens/home/home_screen.h"
#include "screens/player_preferences/player_preferences_screen.h"
#include "screens/search/search_screen.h"
#include "screens/settings/devices_screen.h"
#include "providers/app_states.h"
#include "providers/download_provider.h"
#include "screens/video_player/video_player_screen.h"
#include "navigation/video_player_route.h"
#include "toolkit/navigator.h"
#include "widgets/download_dialog.h"

#include <QTimer>

namespace Routes {
namespace {
// A detail page starts its loads on the next turn of the event loop, after its opener has pushed
// it: a load that is answered at once (from a cache) must find the page shown, not discarded.
void startWhenPushed(DetailPageState *state)
{
    // The state is also the timer's context object, so the call is dropped if the state is
    // destroyed first and the captured pointer is not used after that.
    QTimer::singleShot(0, state, [state] { state->start(); });
}

// Takes a path relative to the screens folder: "auth/LoginScreen.qml" becomes
// "qrc:/Tesmora/screens/auth/LoginScreen.qml". The path is read as Latin-1, so file names are
// expected to stay within it.
QUrl page(const char *path)
{
    return QUrl(QStringLiteral("qrc:/Tesmora/screens/") + QString::fromLatin1(path));
}

} // namespace

Route *login(std::optional<QString> message)
{
    auto *state = new LoginScreenState;
    // A message that is present but empty is still handed over; only nullopt leaves the state as
    // constructed.
    if (message)
        state->setMessage(*message);
    return Route::page(page("auth/LoginScreen.qml"), state, {}, QStringLiteral("login"));
}

Route *registration()
{
    return Route::page(page("auth/RegisterScreen.qml"), new RegisterScreenState, {}, QStringLiteral("register"));
}

Route *forgotPassword()
{
    return Route::page(page("auth/ForgotPasswordScreen.qml"), new ForgotPasswordScreenState, {},
                       QStringLiteral("forgotPassword"));
}

Route *home()
{
    return Route::page(page("home/HomeScreen.qml"), new HomeScreenState, {}, QStringLiteral("home"));
}

QUrl homeTabView(const QString &kind)
{
    // The match is exact and case-sensitive, so an unknown or differently written kind falls
    // through to the empty URL. Only a URL is returned; no state object is made on this path.
    if (kind == QLatin1String("discover"))
        return page("discover/DiscoverScreen.qml");
    if (kind == QLatin1String("watchlist"))
        return page("watchlist/WatchlistScreen.qml");
    if (kind == QLatin1String("downloads"))
        return page("downloads/DownloadsScreen.qml");
    return {};
}

Route *devices()
{
    return Route::page(page("settings/DevicesScreen.qml"), new DevicesScreenState, {}, QStringLiteral("devices"));
}
Route *search()
{
    return Route::page(page("search/SearchScreen.qml"), new SearchScreenState, {}, QStringLiteral("search"));
}

Route *allContents(const QString &title, const QList<Content> &items)
{
    return Route::page(QUrl(QStringLiteral("qrc:/Tesmora/screens/all_contents/AllContentsScreen.qml")),
                       new AllContentsScreenState(title, items), {}, QStringLiteral("allContents"));
}

Route *movieDetail(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl)
{
    auto *state = new MovieDetailScreenState(content, std::move(trailerUrl), std::move(streamUrl));
    auto *route = Route::page(page("detail/MovieDetailScreen.qml"), state, {}, QStringLiteral("movieDetail"));
    // This only queues the start. The caller has to push the returned route before it gives
    // control back to the event loop, or the loads begin while the page is still not shown.
    startWhenPushed(state);
    return route;
}

Route *seriesDetail(const Content &content, std::optional<QString> trailerUrl)
{
    auto *state = new SeriesDetailScreenState(content, std::move(trailerUrl));
    auto *route = Route::page(page("detail/SeriesDetailScreen.qml"), state, {}, QStringLiteral("seriesDetail"));
    startWhenPushed(state);
    return route;
}

Route *animeDetail(const Content &content, std::optional<QString> trailerUrl)
{
    auto *state = new AnimeDetailScreenState(content, std::move(trailerUrl));
    // Anime uses the same QML file as series. The state class and the route name are what tell the
    // two apart, so a change to that view affects both.
    auto *route = Route::page(page("detail/SeriesDetailScreen.qml"), state, {}, QStringLiteral("animeDetail"));
    startWhenPushed(state);
    return route;
}

Route *detailFor(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl)
{
    // There is no default branch, which lets a compiler warn when a content type is added but not
    // handled. A movie leaves the switch and reaches the last return. For anime and series
    // streamUrl is dropped.
    switch (content.type()) {
    case ContentType::anime:
        return animeDetail(content, std::move(trailerUrl));
    case ContentType::series:
        return seriesDetail(content, std::move(trailerUrl));
    case ContentType::movie:
        break;
    }
    return movieDetail(content, std::move(trailerUrl), std::move(streamUrl));
}

namespace {
// A static inside a function is created on first use, so it does not depend on the initialisation
// order of other files. Returning a reference lets the setter replace the very object that
// videoPlayer() reads.
std::function<Route *(const VideoPlayerArgs &)> &videoPlayerFactory()
{
    static std::function<Route *(const VideoPlayerArgs &)> f;
    return f;
}
} // namespace

Route *videoPlayer(const VideoPlayerArgs &args)
{
    // Looked up on each call, so a factory set later affects the next player opened, and an empty
    // one is false here and falls through to the real page.
    if (videoPlayerFactory())
        return videoPlayerFactory()(args);
    // The arguments are captured by copy, so the lambda does not depend on the caller's object
    // living on until the page is made.
    return VideoPlayerNavigation::route([args] { return VideoPlayerScreenState::page(args); });
}

void setVideoPlayerFactoryForTesting(std::function<Route *(const VideoPlayerArgs &)> factory)
{
    videoPlayerFactory() = std::move(factory);
}

Route *playerPreferences()
{
    return PlayerPreferencesScreen::route();
}

void openDownloadDialog(QObject *page, const QString &title, const QString &url, const QString &posterUrl,
                        const QString &contentType, std::optional<QString> episodeNumber,
                        std::optional<QString> seasonNumber)
{
    // The navigator is found from the given object, and the provider from the current application
    // states. qobject_cast gives null both for a null object and for one of another type, so the
    // single test below covers each way the provider can be unavailable.
    Navigator *navigator = page ? Navigator::of(page) : nullptr;
    AppStates *states = AppStates::current();
    auto *provider
        = states ? qobject_cast<DownloadProvider *>(states->get(QStringLiteral("DownloadProvider"))) : nullptr;
    // Without both, the request ends silently: no dialog is shown and the caller is not told.
    if (!navigator || !provider)
        return;
    DownloadDialog::open(
        navigator,
        DownloadDialogArgs {title, url, posterUrl, contentType, std::move(episodeNumber), std::move(seasonNumber)},
        provider);
}

Route *trailerPlayer(const QString &title, const QString &videoUrl, std::optional<QString> audioUrl,
                     const QString &posterUrl)
{
    // Fields not set here keep the defaults of VideoPlayerArgs. Going through videoPlayer() means
    // that a factory set for tests receives trailers as well, recognisable by isTrailer.
    VideoPlayerArgs args;
    args.title = title;
    args.videoUrl = videoUrl;
    args.audioUrl = std::move(audioUrl);
    args.posterUrl = posterUrl;
    args.isTrailer = true;
    return videoPlayer(args);
}

Route *actorFilmography(int personId, const QString &name, std::optional<QString> profilePath,
                        std::optional<int> apiCastId)
{
    auto *state = new ActorFilmographyScreenState(personId, name, std::move(profilePath), apiCastId);
    return Route::page(page("actor_filmography/ActorFilmographyScreen.qml"), state, {},
                       QStringLiteral("actorFilmography"));
}
} // namespace Routes
