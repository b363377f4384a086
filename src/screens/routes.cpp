#include "screens/routes.h"
#include "screens/actor_filmography/actor_filmography_screen.h"
#include "screens/auth/forgot_password_screen.h"
#include "screens/auth/login_screen.h"
#include "screens/auth/register_screen.h"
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

QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

Route *detail(const char *name, const Content &content, QVariantMap arguments)
{
    auto *state = new PlainPageState(content.title());
    state->content = content;
    state->arguments = std::move(arguments);
    return plainPage(QString::fromLatin1(name), state);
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
    return detail("movieDetail", content,
                  {{QStringLiteral("trailerUrl"), optionalText(trailerUrl)},
                   {QStringLiteral("streamUrl"), optionalText(streamUrl)}});
}

Route *seriesDetail(const Content &content, std::optional<QString> trailerUrl)
{
    return detail("seriesDetail", content, {{QStringLiteral("trailerUrl"), optionalText(trailerUrl)}});
}

Route *animeDetail(const Content &content, std::optional<QString> trailerUrl)
{
    return detail("animeDetail", content, {{QStringLiteral("trailerUrl"), optionalText(trailerUrl)}});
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
    return VideoPlayerNavigation::route([&args] { return VideoPlayerScreenState::page(std::move(args)); });
}

Route *actorFilmography(int personId, const QString &name, std::optional<QString> profilePath,
                        std::optional<int> apiCastId)
{
    auto *state = new ActorFilmographyScreenState(personId, name, std::move(profilePath), apiCastId);
    return Route::page(page("actor_filmography/ActorFilmographyScreen.qml"), state, {},
                       QStringLiteral("actorFilmography"));
}
} // namespace Routes
