/*
 * Drives a title's detail page: its facts line, heart, cast row and trailer button. start()
 * subscribes to the watchlist and launches the cast and trailer loads, which run side by side. The
 * cast and watchlist coroutines take alive() before their first wait and stop afterwards if the
 * page is gone. Cast rows from the content pass through normalizeCastList() and may be merged with
 * TMDB's; castTiles() and openCastMember() then read the same list, so a tile's index is also its
 * row's index.
 */
#include "screens/detail/detail_page_state.h"

#include "navigation/video_player_route.h"
#include "providers/app_states.h"
#include "providers/content_provider.h"
#include "providers/watchlist_provider.h"
#include "screens/detail/trailer_flow.h"
#include "screens/routes.h"
#include "services/catalogue/tmdb_service.h"
#include "toolkit/platform_channel.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/cast_list_merge.h"
#include "utils/json_read.h"
#include "utils/log.h"

#include <QFileInfo>
#include <QUrl>
#include <charconv>
#include <cmath>

const QColor DetailPageState::defaultSnackColor {0xFF323232};
const QColor DetailPageState::errorColor {0xFFEF4444};
const QColor DetailPageState::successColor {0xFF22C55E};

namespace {
// The integer part of a numeric JSON value; none for anything else.
std::optional<qint64> numericId(const Json *value)
{
    if (!value)
        return std::nullopt;
    if (value->is_number_integer())
        return value->get<qint64>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Infinity and NaN have no integer value, and converting them would be undefined. A finite
        // value loses its fraction: 12.9 gives 12.
        if (!std::isfinite(d))
            return std::nullopt;
        return qint64(std::trunc(d));
    }
    return std::nullopt;
}
} // namespace

DetailPageState::DetailPageState(Content content, std::optional<QString> trailerUrl, QObject *parent)
    : QObject(parent), knownTrailerUrl(std::move(trailerUrl)), _content(std::move(content))
{}

void DetailPageState::start()
{
    // Without a watchlist provider there is nothing to subscribe to, and the heart reads as not in
    // the list; the cast and trailer still load.
    if (auto *w = watchlist())
        _watchlistConnection = connect(w, &WatchlistProvider::changed, this, &DetailPageState::watchlistChanged);
    spawn(_fetchCast());
    _fetchTrailerUrlIfNeeded();
}

// Taken before a wait and tested after it. It watches both the object and its route, because a
// page can still exist after it has stopped being shown. The const_cast is there because the
// method is const while Alive holds a non-const pointer.
DetailPageState::Alive DetailPageState::alive() const
{
    Alive a;
    a.self = const_cast<DetailPageState *>(this);
    Route *route = Route::of(this);
    a.hasRoute = route != nullptr;
    a.shown = ShownGuard(route);
    return a;
}

void DetailPageState::showSnack(const QString &text, const QColor &color, int durationMs) const
{
    // A page without a host drops the text silently, so callers need no check of their own.
    if (auto *host = SnackBarHost::of(this))
        host->showText(text, color, durationMs);
}

ContentProvider *DetailPageState::catalogue() const
{
    auto *states = AppStates::current();
    // The provider is looked up by name; a missing AppStates or an object of another type gives
    // null, which callers must handle.
    return states ? qobject_cast<ContentProvider *>(states->get(QStringLiteral("ContentProvider"))) : nullptr;
}

WatchlistProvider *DetailPageState::watchlist() const
{
    auto *states = AppStates::current();
    return states ? qobject_cast<WatchlistProvider *>(states->get(QStringLiteral("WatchlistProvider"))) : nullptr;
}

// ---- Facts line and layout rules

QString DetailPageState::yearText() const
{
    const QDate d = _content.releaseDate().date();
    return d.isValid() ? QString::number(d.year()) : QString();
}

QString DetailPageState::ratingTextFor(double rating)
{
    if (!std::isfinite(rating))
        return QStringLiteral("0.0");
    char buffer[64];
    // to_chars writes the shortest text that reads back as the same number and ignores the locale,
    // so the separator is a point. 7.5 stays 7.5, while 8 comes out as 8 and gets .0 added below;
    // a text with an exponent is left alone.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rating);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QLatin1String(".0");
    return text;
}

QString DetailPageState::genresTextFor(const QStringList &genres)
{
    // At most two genres are shown; a shorter list is used as it is.
    return genres.mid(0, 2).join(QStringLiteral(", "));
}

int DetailPageState::sidePadding(double width)
{
    // The limits belong to the smaller step: 800 gives 24 and 801 gives 40, 500 gives 16 and 501
    // gives 24.
    return width > 800 ? 40 : width > 500 ? 24 : 16;
}

double DetailPageState::titleFontSize(double width)
{
    // A width of 800 gives 36; 300 would give 13.5 and is raised to 20, 1200 would give 54 and is
    // lowered to 48.
    return std::clamp(width * 0.045, 20.0, 48.0);
}

QString DetailPageState::backdropSourceFor(const QString &backdropUrl)
{
    // Anything but an http or https address, a bare path included, becomes empty, so the view gets
    // either a web image or no source.
    const QString trimmed = backdropUrl.trimmed();
    if (trimmed.startsWith(QLatin1String("http://")) || trimmed.startsWith(QLatin1String("https://")))
        return trimmed;
    return {};
}

bool DetailPageState::isHandOffLink(const QString &link)
{
    if (link.isEmpty())
        return false;
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A web address needs a host as well as the scheme. The scheme is compared in lower case, so
    // HTTPS is accepted too.
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return !url.host().isEmpty();
    // A plain absolute path of a file that is there (never a file: or other URL).
    if (!link.startsWith(QLatin1Char('/')))
        return false;
    const QFileInfo info(link);
    return info.exists() && info.isFile();
}

// ---- Player route

// One seam for every screen that opens the player: the route table's.
void DetailPageState::setPlayerRouteFactoryForTesting(PlayerRouteFactory factory)
{
    Routes::setVideoPlayerFactoryForTesting(std::move(factory));
}

Route *DetailPageState::playerRoute(const VideoPlayerArgs &args)
{
    return Routes::videoPlayer(args);
}

// ---- Heart

bool DetailPageState::inWatchlist() const
{
    const WatchlistProvider *w = watchlist();
    return w && w->isInWatchlist(_content.id(), _content.type());
}

QString DetailPageState::heartLabel() const
{
    return inWatchlist() ? QStringLiteral("İzleme listesinden çıkar") : QStringLiteral("İzleme listesine ekle");
}

void DetailPageState::toggleWatchlist()
{
    spawn(_toggleWatchlist());
}

QCoro::Task<void> DetailPageState::_toggleWatchlist()
{
    const Alive shown = alive();
    // The provider can be deleted during the wait, so it is held by a QPointer and tested again
    // before its list is read.
    QPointer<WatchlistProvider> w = watchlist();
    bool ok = false;
    try {
        if (w)
            ok = co_await w->toggleWatchlist(_content);
    } catch (...) {
        // An exception counts as a refused toggle, so both lead to the same error text.
        ok = false;
    }
    if (!shown)
        co_return;
    if (!ok || !w) {
        showSnack(QStringLiteral("Bir hata oluştu"), errorColor, 4000);
        co_return;
    }
    // The list is asked after the toggle, so the text tells what the list now holds rather than
    // what the press was expected to do.
    if (w->isInWatchlist(_content.id(), _content.type()))
        showSnack(_content.title() + QStringLiteral(" izleme listenize eklendi"), successColor, 2000);
    else
        showSnack(_content.title() + QStringLiteral(" izleme listenizden çıkarıldı"), errorColor, 2000);
}

// ---- Cast

JsonRows DetailPageState::normalizeCastList(const JsonRows &casts)
{
    JsonRows out;
    for (const Json &row : casts) {
        if (!row.is_object())
            continue;
        // A null name counts as missing and falls back to the character: a null name with
        // character Ali gives Ali. An empty name is not replaced, and a row whose name ends up
        // empty is dropped.
        Json name;
        if (const Json *n = jsonread::find(row, "name"); n && !n->is_null())
            name = *n;
        else if (const Json *c = jsonread::find(row, "character"); c && !c->is_null())
            name = *c;
        else
            name = "";
        const QString nameText
            = name.is_string() ? jsonread::toQString(name.get<std::string>()) : jsonread::textForm(name);
        if (nameText.isEmpty())
            continue;
        Json normal = Json::object();
        // The original value is stored, not its text form, so a numeric name stays a number here
        // and castTiles() turns it into text.
        normal["name"] = name;
        // The picture may sit under either key; the result uses profile_path for both, which is
        // the key castImageUrl() reads. With neither present it is null.
        const Json *picture = jsonread::firstPresent(row, {"profile_path", "image"});
        normal["profile_path"] = picture ? *picture : Json();
        // The id is left out when absent or null, and _openCastMember() then searches by name.
        if (const Json *id = jsonread::find(row, "id"); id && !id->is_null())
            normal["id"] = *id;
        out.push_back(std::move(normal));
    }
    return out;
}

std::optional<QString> DetailPageState::castImageUrl(const Json &row)
{
    const Json *p = jsonread::find(row, "profile_path");
    if (!p || p->is_null())
        return std::nullopt;
    const QString path = p->is_string() ? jsonread::toQString(p->get<std::string>()) : jsonread::textForm(*p);
    if (path.isEmpty())
        return std::nullopt;
    // A full address is used as it is; a path such as /a.jpg is put after the image base and
    // /t/p/w200, giving a link that ends in /t/p/w200/a.jpg.
    if (path.startsWith(QLatin1String("http")))
        return path;
    return Content::tmdbImageBaseUrl() + QStringLiteral("/t/p/w200") + path;
}

QVariantList DetailPageState::castTiles() const
{
    QVariantList tiles;
    for (const Json &row : _castRows) {
        // Rows taken straight from TMDB have not been through normalizeCastList(), so a missing or
        // null name is handled here too and gives an empty text.
        const Json *name = jsonread::find(row, "name");
        QString nameText;
        if (name && name->is_string())
            nameText = jsonread::toQString(name->get<std::string>());
        else if (name && !name->is_null())
            nameText = jsonread::textForm(*name);
        tiles.append(QVariantMap {{QStringLiteral("name"), nameText},
                                  {QStringLiteral("imageUrl"), castImageUrl(row).value_or(QString())}});
    }
    return tiles;
}

QCoro::Task<void> DetailPageState::_fetchCast()
{
    const Alive shown = alive();
    JsonRows rows;
    if (const auto &casts = _content.casts(); casts && !casts->empty())
        rows = normalizeCastList(*casts);
    // A missing TMDB id becomes 0, and both branches that ask TMDB need an id above 0.
    const qint64 t = _content.tmdbId().value_or(0);
    const bool movie = tmdbCreditsAreMovie();
    if (rows.empty() && t > 0) {
        try {
            TmdbRows credits = co_await TMDBService().getCredits(t, movie);
            if (!shown)
                co_return;
            _castRows = std::move(credits);
            // The flag tells _openCastMember() where the ids come from: rows loaded from TMDB
            // alone carry no backend cast id.
            _castFromApi = false;
            _isLoadingCast = false;
            emit castChanged();
            co_return;
        } catch (...) {
            // No cast from TMDB: the page is left with none.
            logIgnoredFailure(lcScreens, "detail: the cast from TMDB");
        }
        if (!shown)
            co_return;
    } else if (!rows.empty() && t > 0) {
        // The content's own rows are shown before the wait, so the user sees a cast while TMDB
        // answers. They are copied, not moved, because the merge below needs them again.
        _castRows = rows;
        _castFromApi = true;
        _isLoadingCast = false;
        emit castChanged();
        try {
            TmdbRows credits = co_await TMDBService().getCredits(t, movie);
            if (!shown)
                co_return;
            _castRows = mergeApiCastRowsWithTmdbCast(rows, credits);
            emit castChanged();
        } catch (...) {
            // The backend rows stay.
            logIgnoredFailure(lcScreens, "detail: TMDB's cast over the backend's");
        }
        co_return;
    }
    // Reached without a usable TMDB id, or when TMDB failed and the content had no rows. The
    // loading flag is lowered here as well, so an empty cast does not look like one still loading.
    _castRows = std::move(rows);
    _castFromApi = !_castRows.empty();
    _isLoadingCast = false;
    emit castChanged();
}

void DetailPageState::openCastMember(int index)
{
    // An index outside the current rows is ignored. The row is passed by value, so the coroutine
    // keeps its own copy if the cast is replaced while it waits.
    if (index < 0 || size_t(index) >= _castRows.size())
        return;
    spawn(_openCastMember(_castRows[size_t(index)]));
}

QCoro::Task<void> DetailPageState::_openCastMember(Json row)
{
    const Alive shown = alive();
    // An id below 1 counts as none. With id 42, rows that came with the content give both a cast
    // id and a person id of 42; rows from TMDB alone give just the person id.
    const std::optional<qint64> id = numericId(jsonread::find(row, "id"));
    std::optional<int> apiCastId;
    if (_castFromApi && id && *id >= 1)
        apiCastId = int(*id);
    std::optional<qint64> personId;
    if (id && *id >= 1)
        personId = id;
    QString name;
    if (const Json *n = jsonread::find(row, "name"); n && n->is_string())
        name = jsonread::toQString(n->get<std::string>());
    else if (n && !n->is_null())
        name = jsonread::textForm(*n);
    // The name search is a fallback for rows without an id, so a row with one needs no request. A
    // failed search is treated like a person who was not found.
    if (!personId && !name.isEmpty()) {
        try {
            personId = co_await TMDBService().searchPersonIdByName(name);
        } catch (...) {
            personId.reset();
        }
    }
    if (!shown)
        co_return;
    if (apiCastId || (personId && *personId > 0)) {
        std::optional<QString> profilePath;
        if (const Json *p = jsonread::find(row, "profile_path"); p && !p->is_null())
            profilePath = p->is_string() ? jsonread::toQString(p->get<std::string>()) : jsonread::textForm(*p);
        if (auto *nav = Navigator::of(this))
            nav->push(Routes::actorFilmography(int(personId.value_or(0)), name, profilePath, apiCastId));
        co_return;
    }
    showSnack(QStringLiteral("Bu oyuncu için filmografi bulunamadı."), QColor(0xFF1A1A2E), 4000);
}

// ---- Chrome actions

void DetailPageState::back()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

void DetailPageState::watchTrailer()
{
    _watchTrailer();
}

TrailerFlowPage DetailPageState::trailerFlowPage()
{
    TrailerPageKind kind = TrailerPageKind::movie;
    switch (_content.type()) {
    case ContentType::movie:
        kind = TrailerPageKind::movie;
        break;
    case ContentType::series:
        kind = TrailerPageKind::series;
        break;
    case ContentType::anime:
        kind = TrailerPageKind::anime;
        break;
    }
    // The trailer flow runs as a coroutine and may call back after the page is gone, so the
    // callbacks hold a QPointer: reading then gives no address and writing does nothing.
    const QPointer<DetailPageState> self(this);
    return TrailerFlowPage {
        .page = this,
        .kind = kind,
        .content = _content,
        .knownTrailerUrl = [self]() -> std::optional<QString> { return self ? self->knownTrailerUrl : std::nullopt; },
        .setKnownTrailerUrl =
            [self](const QString &url) {
                if (!self)
                    return;
                // The address is stored before the signal, so a listener that reads it at once
                // gets the new one.
                self->knownTrailerUrl = url;
                emit self->knownTrailerUrlChanged();
            },
    };
}

void DetailPageState::_watchTrailer()
{
    spawn(TrailerFlow::watchTrailer(trailerFlowPage()));
}

void DetailPageState::_fetchTrailerUrlIfNeeded()
{
    spawn(TrailerFlow::fetchTrailerUrlIfNeeded(trailerFlowPage()));
}

void DetailPageState::dragWindow()
{
    // The lambda captures nothing on purpose of its lifetime: the closure is gone once this
    // statement ends, while the coroutine may still be waiting, so a captured value would be read
    // after its end.
    spawn([]() -> QCoro::Task<void> {
        try {
            co_await PlatformChannel(QStringLiteral("window_controls")).invokeMethod(QStringLiteral("drag"));
        } catch (...) {
            // The window simply stays where it is.
            logIgnoredFailure(lcScreens, "detail: moving the window");
        }
    }());
}
