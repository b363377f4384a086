#pragma once
#include "models/content.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QObject;
struct VideoPlayerArgs;
class Route;

// The route table: every page is made here, each with a fresh state object. Screens reach one
// another only through these factories, so no screen includes another screen's header.
namespace Routes {
Route *login(std::optional<QString> message = std::nullopt);
Route *registration();
Route *forgotPassword();
Route *home();
// The view of a home-shell tab that is a screen of its own ("discover", "watchlist", "downloads"),
// which makes its own state; empty for the tabs the shell draws itself.
QUrl homeTabView(const QString &kind);
Route *devices();
Route *search();
Route *allContents(const QString &title, const QList<Content> &items);
Route *movieDetail(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl);
Route *seriesDetail(const Content &content, std::optional<QString> trailerUrl);
Route *animeDetail(const Content &content, std::optional<QString> trailerUrl);
// The detail page of the content's type (the stream link is used by the movie page only).
Route *detailFor(const Content &content, std::optional<QString> trailerUrl, std::optional<QString> streamUrl);
Route *playerPreferences();
// The player page for an episode or a movie, in the player route. Tests may put a page of their
// own in its place (an empty factory restores the real one).
Route *videoPlayer(const VideoPlayerArgs &args);
void setVideoPlayerFactoryForTesting(std::function<Route *(const VideoPlayerArgs &)> factory);
// The trailer player: the trailer's stream, and its separate audio when the video carries none.
Route *trailerPlayer(const QString &title, const QString &videoUrl, std::optional<QString> audioUrl,
                     const QString &posterUrl);
// An actor's filmography.
Route *actorFilmography(int personId, const QString &name, std::optional<QString> profilePath,
                        std::optional<int> apiCastId);
// Opens the download dialog over the page that `page` (its state object or an item of its view)
// belongs to. A movie passes no episode or season number.
void openDownloadDialog(QObject *page, const QString &title, const QString &url, const QString &posterUrl,
                        const QString &contentType, std::optional<QString> episodeNumber = std::nullopt,
                        std::optional<QString> seasonNumber = std::nullopt);
} // namespace Routes
