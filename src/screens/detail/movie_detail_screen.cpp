/*
 * Plays or downloads the film of a detail page. Playing asks the catalogue for fresh details,
 * falls back to the link already held, and passes title, link and poster to the player route;
 * downloading goes straight to its dialog with the held content. One flag spans the fetch, so that
 * presses made meanwhile are ignored.
 */
#include "screens/detail/movie_detail_screen.h"

#include "navigation/video_player_route.h"
#include "providers/content_provider.h"
#include "screens/routes.h"
#include "toolkit/task.h"
#include "utils/log.h"

MovieDetailScreenState::MovieDetailScreenState(Content content, std::optional<QString> trailerUrl,
                                               std::optional<QString> videoUrl, QObject *parent)
    : DetailPageState(std::move(content), std::move(trailerUrl), parent), _videoUrl(std::move(videoUrl))
{}

void MovieDetailScreenState::watchMovie()
{
    // A second press while the first is still fetching would stack two player pages over the
    // one shared player.
    if (_openingPlayer)
        return;
    // Set before the call, because a QCoro task runs at once up to its first suspension: without a
    // catalogue, _watchMovie() ends inside the call, and a flag set afterwards would stay true.
    _openingPlayer = true;
    spawn(_watchMovie());
}

QCoro::Task<void> MovieDetailScreenState::_watchMovie()
{
    const Alive shown = alive();
    // The opener's link wins over the content's own; an empty string means there is neither.
    QString link = _videoUrl ? *_videoUrl : _content.videoUrl().value_or(QString());
    QPointer<ContentProvider> p = catalogue();
    try {
        if (p) {
            std::optional<Content> fresh = co_await p->getMovieDetails(_content.id(), true);
            if (fresh && fresh->videoUrl() && !fresh->videoUrl()->isEmpty())
                link = *fresh->videoUrl();
        }
    } catch (...) {
        // The known link stays.
        logIgnoredFailure(lcScreens, "movie detail: the fresh link");
    }
    // The page may have gone during the fetch, so this test comes before members are touched
    // again.
    if (!shown)
        co_return;
    _openingPlayer = false;
    if (!isHandOffLink(link)) {
        showSnack(QStringLiteral("Bu film için izleme linki bulunamadı"), defaultSnackColor, 4000);
        co_return;
    }
    VideoPlayerArgs args;
    args.title = _content.title();
    args.videoUrl = link;
    args.contentId = QString::number(_content.id());
    args.contentType = QStringLiteral("movie");
    args.posterUrl = _content.posterUrl();
    args.isTrailer = false;
    try {
        VideoPlayerNavigation::open(this, playerRoute(args)); // not waited for
    } catch (...) {
        // No navigator: the page is going away.
        logIgnoredFailure(lcScreens, "movie detail: opening the player");
    }
}

void MovieDetailScreenState::showDownloadDialog()
{
    // Reads the content's own link alone; the opener's link is not consulted.
    const QString url = _content.videoUrl().value_or(QString());
    if (!isHandOffLink(url)) {
        showSnack(QStringLiteral("Bu film için indirme linki bulunamadı"), errorColor, 4000);
        return;
    }
    Routes::openDownloadDialog(this, _content.title(), url, _content.posterUrl(), QStringLiteral("movie"));
}
