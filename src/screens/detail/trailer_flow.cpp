/*
 * Finds a playable trailer for a detail page and opens it in the player. The prefetch stores a
 * watch URL ahead of time; the tap flow looks one up again, then tries the stored link, and
 * finally a text search, stopping at the first source that yields a stream. Both flows hold the
 * page through a QPointer and a shown guard and test them after their waits, since the page can
 * close at any of them. The loading dialog is tied to the scope of the tap flow.
 */
#include "screens/detail/trailer_flow.h"

#include "navigation/video_player_route.h"
#include "screens/routes.h"
#include "services/catalogue/tmdb_service.h"
#include "services/trailers/trailer_download_service.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "utils/json_read.h"
#include "utils/log.h"

namespace TrailerFlow {
namespace {
const QUrl kDialogSource(QStringLiteral("qrc:/Tesmora/screens/detail/TrailerLoadingDialog.qml"));

// Series and anime pages both count as not being movies, so they share TMDB's TV look-ups and the
// query without a year.
bool isMoviePage(TrailerPageKind kind)
{
    return kind == TrailerPageKind::movie;
}

// The watch URL of TMDB's best YouTube trailer of `tmdbId`, or none.
QCoro::Task<std::optional<QString>> tmdbTrailerLink(TrailerPageKind kind, qint64 tmdbId)
{
    const TMDBService tmdb;
    // One co_await per statement: g++ 12 frees the temporaries of a conditional with two twice.
    TmdbRows videos;
    if (isMoviePage(kind))
        videos = co_await tmdb.getMovieVideos(tmdbId);
    else
        videos = co_await tmdb.getTvVideos(tmdbId);
    const std::optional<Json> pick = TMDBService::pickBestYoutubeTrailer(videos);
    if (!pick)
        co_return std::nullopt;
    const Json *key = jsonread::find(*pick, "key");
    // A missing or null key becomes an empty text and ends as no link, so the bare prefix is never
    // returned as a URL.
    const QString keyText = key && !key->is_null() ? jsonread::textForm(*key) : QString();
    if (keyText.isEmpty())
        co_return std::nullopt;
    co_return TrailerDownloadService::youtubeWatchPrefix() + keyText;
}

// The undismissable loading dialog over the page; closed only by the flow.
class LoadingDialog {
public:
    explicit LoadingDialog(QObject *page)
    {
        // Without a navigator no route is made, and close() then has nothing to remove.
        if (Navigator *navigator = Navigator::of(page)) {
            Route::Options o;
            o.name = QStringLiteral("trailerLoadingDialog");
            o.source = kDialogSource;
            o.opaque = false;
            o.properties = {{QStringLiteral("text"), QString::fromUtf8(kLoadingText)}};
            _route = new Route(std::move(o));
            navigator->push(_route);
        }
    }
    // Covers the early exits: a co_return or an exception in the flow destroys the dialog object,
    // which takes its route down.
    ~LoadingDialog() { close(); }
    void close()
    {
        // The route may already have left the navigator or been destroyed; the QPointer then reads
        // null. Clearing it afterwards makes a second close() do nothing, which happens whenever
        // the flow closes the dialog itself before the destructor runs.
        if (_route && _route->isMounted() && _route->navigator())
            _route->navigator()->removeRoute(_route);
        _route.clear();
    }

private:
    QPointer<Route> _route;
};

void showSnack(QObject *page, const char *text)
{
    // With no snack bar host the message is dropped silently.
    if (SnackBarHost *snacks = SnackBarHost::of(page))
        snacks->showText(QString::fromUtf8(text), QColor(0xFF323232), 4000);
}
} // namespace

QString searchQuery(TrailerPageKind kind, const Content &content)
{
    if (!isMoviePage(kind))
        return QStringLiteral("ytsearch1:") + content.title() + QStringLiteral(" official trailer");
    // A missing date gives year 0, which the next test turns into an empty text. A film "X" of
    // 2010 gives "ytsearch1:X 2010 official trailer"; the prefix makes yt-dlp take the first
    // search result.
    const int year = content.releaseDate().isValid() ? content.releaseDate().date().year() : 0;
    const QString yearText = year > 1900 ? QString::number(year) : QString();
    return QStringLiteral("ytsearch1:") + content.title() + QLatin1Char(' ') + yearText
           + QStringLiteral(" official trailer");
}

bool isVideoSiteLink(const QString &url)
{
    return url.contains(TrailerDownloadService::youtubeDomain())
           || url.contains(TrailerDownloadService::youtubeShortDomain());
}

// The argument is taken by value, so the callbacks and the content live in the coroutine for as
// long as it is suspended.
QCoro::Task<void> fetchTrailerUrlIfNeeded(TrailerFlowPage page)
{
    const std::optional<QString> known = page.knownTrailerUrl ? page.knownTrailerUrl() : std::nullopt;
    const qint64 tmdbId = page.content.tmdbId().value_or(0);
    // An empty stored link counts as unknown, and a TMDB id of 0 or less as absent.
    if ((known && !known->isEmpty()) || tmdbId <= 0 || !page.page)
        co_return;
    const ShownGuard shown = ShownGuard::of(page.page);
    const std::optional<QString> link = co_await tmdbTrailerLink(page.kind, tmdbId);
    // The setter acts on the page, so both the object and its shown state are tested again after
    // the wait.
    if (!link || !page.page || !shown)
        co_return;
    page.setKnownTrailerUrl(*link);
}

QCoro::Task<void> watchTrailer(TrailerFlowPage page)
{
    if (!page.page)
        co_return;
    const ShownGuard shown = ShownGuard::of(page.page);
    if (!shown)
        co_return;
    LoadingDialog dialog(page.page);
    // Captures by reference, which holds because the lambda and the guard live in the same
    // coroutine frame.
    const auto stillShown = [&] { return page.page && shown; };
    try {
        const Content &content = page.content;
        qint64 id = content.tmdbId().value_or(0);
        // Without a usable id the title is searched on TMDB, and the first row stands for the
        // content. If there is no row, or its id is not a number, the id stays below 1 and the
        // TMDB video look-up is skipped.
        if (id < 1) {
            const TMDBService tmdb;
            const QString searchTitle = content.title();
            TmdbRows found;
            if (isMoviePage(page.kind))
                found = co_await tmdb.searchMovies(searchTitle);
            else
                found = co_await tmdb.searchTvShows(searchTitle);
            if (!stillShown())
                co_return;
            if (!found.empty()) {
                const Json *first = jsonread::find(found.front(), "id");
                if (first && first->is_number())
                    id = jsonread::wholeNumber(first);
            }
        }

        std::optional<QString> link;
        if (id > 0) {
            link = co_await tmdbTrailerLink(page.kind, id);
            if (!stillShown())
                co_return;
            if (link)
                page.setKnownTrailerUrl(*link);
        }
        // The stored link is second choice, used only when TMDB gave none and it points to the
        // video site.
        if (!link) {
            const std::optional<QString> known = page.knownTrailerUrl ? page.knownTrailerUrl() : std::nullopt;
            if (known && !known->isEmpty() && isVideoSiteLink(*known))
                link = known;
        }

        std::optional<TrailerStream> stream;
        if (link) {
            stream = co_await TrailerDownloadService::downloadTrailer(*link);
            if (!stillShown())
                co_return;
        }
        // Reached both when there was no link and when its download gave no stream, so a dead link
        // still gets a try by title.
        if (!stream) {
            stream = co_await TrailerDownloadService::downloadTrailer(searchQuery(page.kind, content));
            if (!stillShown())
                co_return;
        }
        if (!stream || stream->videoUrl.isEmpty()) {
            dialog.close();
            // The search leaves link untouched, so the message tells the two cases apart: a link
            // was known but would not play, or none was ever found.
            showSnack(page.page, link ? kNotOpened : kNotFound);
            co_return;
        }

        // The dialog is taken off before the player is pushed, so it does not remain in the stack
        // beneath it.
        dialog.close();
        const QString playerTitle = QStringLiteral("Fragman - ") + content.title();
        VideoPlayerNavigation::open(
            page.page, Routes::trailerPlayer(playerTitle, stream->videoUrl, stream->audioUrl, content.posterUrl()));
    } catch (...) {
        // The TMDB title search failed: the dialog goes, without a message.
        logIgnoredFailure(lcScreens, "trailer: the TMDB title search");
    }
}
} // namespace TrailerFlow
