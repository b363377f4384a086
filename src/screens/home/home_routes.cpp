/*
 * Builds the routes that the home screen pushes. Each builder creates a page state on the heap,
 * stores in it what the page is opened with, and passes it to Route::page with a QML file and a
 * route name. Search, see-all, the detail pages and the player preferences share one QML page and
 * one state class; the filmography page has its own.
 */
#include "screens/home/home_routes.h"

#include "screens/actor_filmography/actor_filmography_screen.h"
#include "toolkit/navigator.h"

void PlainPageState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

namespace HomeRoutes {
namespace {
// An absent text becomes an invalid QVariant, so the key stays in the arguments and no link can be
// told from an empty one.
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

Route *plainPage(const QString &name, PlainPageState *state)
{
    return Route::page(QUrl(QStringLiteral("qrc:/Tesmora/screens/home/PlainPage.qml")), state, {}, name);
}

Route *search()
{
    return plainPage(QStringLiteral("search"), new PlainPageState(QStringLiteral("Ara")));
}

Route *allContents(const QString &title, const QList<Content> &items)
{
    auto *state = new PlainPageState(title);
    // A copy of the list as it is now: what the catalogue loads later changes neither it nor the
    // count below.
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

Route *actorFilmography(int personId, const QString &name, std::optional<QString> profilePath,
                        std::optional<int> apiCastId)
{
    auto *state = new ActorFilmographyScreenState(personId, name, std::move(profilePath), apiCastId);
    // Bypasses plainPage(), which is tied to the shared QML file.
    return Route::page(QUrl(QStringLiteral("qrc:/Tesmora/screens/actor_filmography/ActorFilmographyScreen.qml")), state,
                       {}, QStringLiteral("actorFilmography"));
}
} // namespace HomeRoutes
