#include "screens/routes.h"
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
#include "screens/detail/episodic_detail_state.h"
#include "screens/detail/movie_detail_screen.h"
#include "screens/home/home_screen.h"
#include "screens/settings/devices_screen.h"
#include "screens/video_player/video_player_screen.h"
#include "navigation/video_player_route.h"
#include "toolkit/navigator.h"
#include "widgets/plain_page.h"

namespace Routes {
namespace {
QUrl page(const char *path)
{
    return QUrl(QStringLiteral("qrc:/Tesmora/screens/") + QString::fromLatin1(path));
}

} // namespace

Route *login(std::optional<QString> message)
{
    auto *state = new LoginScreenState;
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

Route *devices()
{
    return Route::page(page("settings/DevicesScreen.qml"), new DevicesScreenState, {}, QStringLiteral("devices"));
}
Route *plainPage(const QString &name, PlainPageState *state)
{
    return Route::page(QUrl(QStringLiteral("qrc:/Tesmora/widgets/PlainPage.qml")), state, {}, name);
}

Route *search()
{
    return plainPage(QStringLiteral("search"), new PlainPageState(QStringLiteral("Ara")));
}

Route *allContents(const QString &title, const QList<Content> &items)
{
    auto *state = new PlainPageState(title);
    state->contents = items;
    state->arguments = {{QStringLiteral("title"), title}, {QStringLiteral("count"), items.size()}};
    return plainPage(QStringLiteral("allContents"), state);
}

Route *movieDetail(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl)
{
    auto *state = new MovieDetailScreenState(content, std::move(trailerUrl), std::move(streamUrl));
    auto *route = Route::page(page("detail/MovieDetailScreen.qml"), state, {}, QStringLiteral("movieDetail"));
    state->start();
    return route;
}

Route *seriesDetail(const Content &content, std::optional<QString> trailerUrl)
{
    auto *state = new SeriesDetailScreenState(content, std::move(trailerUrl));
    auto *route = Route::page(page("detail/SeriesDetailScreen.qml"), state, {}, QStringLiteral("seriesDetail"));
    state->start();
    return route;
}

Route *animeDetail(const Content &content, std::optional<QString> trailerUrl)
{
    auto *state = new AnimeDetailScreenState(content, std::move(trailerUrl));
    auto *route = Route::page(page("detail/SeriesDetailScreen.qml"), state, {}, QStringLiteral("animeDetail"));
    state->start();
    return route;
}

Route *videoPlayer(const VideoPlayerArgs &args)
{
    return VideoPlayerNavigation::route([args] { return VideoPlayerScreenState::page(args); });
}

void openDownloadDialog(QObject *page, const QString &title, const QString &url, const QString &posterUrl,
                        const QString &contentType)
{
    Navigator *nav = Navigator::of(page);
    if (!nav)
        return;
    auto *state = new PlainPageState(title);
    state->arguments = {{QStringLiteral("title"), title},
                        {QStringLiteral("url"), url},
                        {QStringLiteral("posterUrl"), posterUrl},
                        {QStringLiteral("contentType"), contentType}};
    nav->push(plainPage(QStringLiteral("downloadDialog"), state));
}

Route *playerPreferences()
{
    return plainPage(QStringLiteral("playerPreferences"), new PlainPageState(QStringLiteral("Oynatıcı Tercihleri")));
}

Route *trailerPlayer(const QString &title, const QString &videoUrl, std::optional<QString> audioUrl,
                     const QString &posterUrl)
{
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
