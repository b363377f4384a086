/*
 * Drives the series and anime detail pages: it loads the seasons once at start and keeps them as
 * received JSON, from which rows, links and player arguments are derived at each request. The
 * season list, the selected season and the history map are the shared state, and seasonsChanged
 * and episodesChanged tell QML to read again. The coroutines run without being waited for, so each
 * takes an alive() guard before its first suspension and checks it before touching the object
 * again. Playback goes from a row index through a link check to a pushed player page, and the
 * watch history is read again once that page closes.
 */
#include "screens/detail/episodic_detail_state.h"
#include "toolkit/navigator.h"

#include "navigation/video_player_route.h"
#include "providers/content_provider.h"
#include "screens/routes.h"
#include "utils/errors.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/json_read.h"
#include "utils/log.h"

#include <algorithm>
#include <cmath>

namespace {
// An absent key and a JSON null both give nullopt, so one value_or at the caller covers both.
// Other values are turned into text, so ids and numbers may arrive as JSON numbers or strings.
std::optional<QString> textOf(const Json &map, std::string_view key)
{
    const Json *v = jsonread::find(map, key);
    if (!v || v->is_null())
        return std::nullopt;
    return jsonread::textForm(*v);
}

// An episode's number for the anime order: the integer part of a number, else a whole number
// written as text, else `fallback`.
qint64 sortNumber(const Json *v, qint64 fallback)
{
    if (!v)
        return fallback;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // NaN and infinity have no integer value to cast to, so they take the fallback. Truncation
        // cuts towards zero: 7.9 gives 7.
        return std::isfinite(d) ? qint64(std::trunc(d)) : fallback;
    }
    if (v->is_string())
        return jsonread::parseWholeNumber(jsonread::toQString(v->get<std::string>())).value_or(fallback);
    return fallback;
}
} // namespace

EpisodicDetailState::EpisodicDetailState(Content content, std::optional<QString> trailerUrl, QObject *parent)
    : DetailPageState(std::move(content), std::move(trailerUrl), parent)
{}

void EpisodicDetailState::start()
{
    DetailPageState::start();
    // The two loads may finish in either order. Rows stay empty until the seasons are in, and show
    // zero progress until the history is; both ends emit episodesChanged, so the later one
    // completes the picture.
    spawn(_loadSeasons());
    spawn(_refreshEpisodeWatchProgress());
    // The rows are read again each time the page is on top once more (after a player, also one
    // that a hand-over put in place of the page this one opened): a stale row is never shown.
    if (Route *route = Route::of(this))
        connect(route, &Route::currentChanged, this, [this, route] {
            // A change that leaves the page covered or removed needs no read.
            if (route->isCurrent() && route->isMounted())
                spawn(_refreshEpisodeWatchProgress());
        });
}

// An exception from the provider surfaces at the co_await in _loadSeasons and ends there as a
// failed load.
QCoro::Task<Json> SeriesDetailScreenState::fetchSeasons(ContentProvider *provider)
{
    co_return co_await provider->getSeasonsForSeriesFromApi(_content.id());
}

QCoro::Task<Json> AnimeDetailScreenState::fetchSeasons(ContentProvider *provider)
{
    co_return co_await provider->getSeasonsForAnimeFromApi(_content.id());
}

// ---- Seasons

QCoro::Task<void> EpisodicDetailState::_loadSeasons()
{
    _isLoadingSeasons = true;
    emit seasonsChanged();
    // Between the co_await below and the check of this guard only locals may be touched, because
    // the page can be destroyed while the fetch is pending.
    const Alive shown = alive();
    Json list;
    bool failed = false;
    int selected = 1;
    try {
        QPointer<ContentProvider> p = catalogue();
        // Thrown into the catch below, so a missing provider ends in the same state as a failed
        // fetch.
        if (!p)
            throw StateError(QStringLiteral("ContentProvider is not registered"));
        list = co_await fetchSeasons(p);
        // An empty array is a valid answer, not a failure: the page then has no seasons and the
        // selection is 1.
        if (!list.is_array())
            failed = true;
        else if (!list.empty()) {
            // The page opens on whichever season comes first in the list, so a list that starts
            // with season 0 opens on 0. An absent or null number leaves 1.
            const Json *number = jsonread::find(list.front(), "season_number");
            if (number && !number->is_null()) {
                // A first season numbered as text ("2") or as a float (2.0) fails the whole load,
                // and the list is dropped.
                if (number->is_number_integer())
                    selected = int(number->get<qint64>());
                else
                    failed = true;
            }
        }
    } catch (...) {
        failed = true;
    }
    if (!shown)
        co_return;
    if (failed) {
        // The selection keeps its value here; only a successful load sets it.
        _seasonList = Json::array();
    } else {
        _seasonList = std::move(list);
        // Overrides a season chosen while the load was still running.
        _selectedSeason = selected;
    }
    _isLoadingSeasons = false;
    emit seasonsChanged();
    // episodeRows depends on the list, the selection and the loading flag but notifies through its
    // own signal, so both signals are needed.
    emit episodesChanged();
}

QVariantList EpisodicDetailState::seasonMenuItems() const
{
    QVariantList items;
    if (!_seasonList.is_array())
        return items;
    for (const Json &season : _seasonList) {
        const Json *number = jsonread::find(season, "season_number");
        // Every item needs a whole number; a season without a readable one has no item.
        if (!number || !number->is_number())
            continue;
        // Text numbers were skipped above, so this only has to cut floats: 2.0 gives the item
        // "Sezon 2" with value 2.
        const int value = int(sortNumber(number, 0));
        items.append(QVariantMap {{QStringLiteral("label"), QStringLiteral("Sezon %1").arg(value)},
                                  {QStringLiteral("value"), value}});
    }
    return items;
}

// The number is not checked against the list; one that no season carries gives empty episode rows.
void EpisodicDetailState::chooseSeason(int season)
{
    if (!alive())
        return;
    _selectedSeason = season;
    emit seasonsChanged();
    emit episodesChanged();
}

// Row indexes from QML are positions in this result, so episodeRows and the index-based methods
// must all take their episodes from here.
JsonRows EpisodicDetailState::_episodes() const
{
    JsonRows out;
    if (!_seasonList.is_array() || _seasonList.empty())
        return out;
    const Json selected(_selectedSeason);
    const Json *episodes = nullptr;
    bool found = false;
    for (const Json &season : _seasonList) {
        const Json *number = jsonread::find(season, "season_number");
        // JSON equality compares numbers by value: 2 matches 2.0 but not the text "2". The first
        // match wins, so a second season with the same number is not reached.
        if (number && *number == selected) {
            episodes = jsonread::find(season, "episodes");
            found = true;
            break;
        }
    }
    if (!found || !episodes || !episodes->is_array())
        return out;
    for (const Json &episode : *episodes) {
        // One entry that is not an object empties the whole season instead of being skipped.
        if (!episode.is_object())
            return {};
        out.push_back(episode);
    }
    if (sortsEpisodes()) {
        std::stable_sort(out.begin(), out.end(), [](const Json &a, const Json &b) {
            // The large fallback puts episodes without a readable number last: 10, "2" and a
            // missing number come out as "2", 10, missing.
            const qint64 na = sortNumber(jsonread::find(a, "episode_number"), 99999999);
            const qint64 nb = sortNumber(jsonread::find(b, "episode_number"), 99999999);
            if (na != nb)
                return na < nb;
            // Equal numbers are ordered by id, with an unreadable id counting as 0. If the ids tie
            // too, the stable sort keeps the received order.
            return sortNumber(jsonread::find(a, "id"), 0) < sortNumber(jsonread::find(b, "id"), 0);
        });
    }
    return out;
}

// ---- Progress

QCoro::Task<void> EpisodicDetailState::_refreshEpisodeWatchProgress()
{
    // Counts reads started, whether or not they succeed.
    ++_progressLoads;
    const Alive shown = alive();
    WatchHistoryService::ShowMap history;
    try {
        history = co_await WatchHistoryService::getWatchHistoryMapForShow(QString::number(_content.id()),
                                                                          contentTypeText());
    } catch (...) {
        // A failed read replaces the old map with an empty one, so the rows fall back to zero
        // progress.
        history.clear();
    }
    if (!shown)
        co_return;
    _episodeHistory = std::move(history);
    emit episodesChanged();
}

// Tries keys from the most to the least specific: id with number and season, then id alone, then
// number alone. The first record found wins, so the order of the add calls matters. Use the
// returned pointer at once; the next progress read replaces the map it was looked up in.
const WatchHistory *EpisodicDetailState::_historyForEpisode(const Json &episode) const
{
    const QString id = QString::number(_content.id());
    const QString type = contentTypeText();
    const std::optional<QString> episodeId = textOf(episode, "id");
    const std::optional<QString> episodeNumber = textOf(episode, "episode_number");
    // An episode without its own season number is taken to belong to the season on the page.
    const QString seasonNumber = textOf(episode, "season_number").value_or(QString::number(_selectedSeason));
    QStringList keys;
    auto add = [&keys](const QString &key) {
        if (!keys.contains(key))
            keys.append(key);
    };
    add(WatchHistory::stubForEpisodeKey(type, id, episodeId, episodeNumber, seasonNumber).uniqueKey());
    if (episodeId)
        add(WatchHistory::stubForEpisodeKey(type, id, episodeId).uniqueKey());
    if (episodeNumber)
        add(WatchHistory::stubForEpisodeKey(type, id, std::nullopt, episodeNumber).uniqueKey());
    for (const QString &key : keys)
        if (const WatchHistory *record = WatchHistoryService::find(_episodeHistory, key))
            return record;
    return nullptr;
}

double EpisodicDetailState::_progressFractionForEpisode(const Json &episode) const
{
    const WatchHistory *record = _historyForEpisode(episode);
    // Also keeps a zero duration out of the division below.
    if (!record || record->totalDuration() <= 0)
        return 0;
    // Position 30 of 120 gives 0.25; a position past the end gives 1.
    return std::clamp(double(record->position()) / double(record->totalDuration()), 0.0, 1.0);
}

QVariantList EpisodicDetailState::episodeRows() const
{
    QVariantList rows;
    if (_isLoadingSeasons)
        return rows;
    // Each episode yields exactly one row, even with fields missing, so that a row's index stays
    // valid for watchEpisode and downloadEpisode.
    for (const Json &episode : _episodes()) {
        const Json *overview = jsonread::find(episode, "overview");
        const Json *name = jsonread::find(episode, "name");
        const Json *still = jsonread::find(episode, "still_path");
        rows.append(QVariantMap {
            {QStringLiteral("number"),
             QStringLiteral("Bölüm ") + textOf(episode, "episode_number").value_or(QString())},
            {QStringLiteral("name"), name && name->is_string() ? jsonread::toQString(name->get<std::string>())
                                                               : QStringLiteral("Bilinmeyen Bölüm")},
            {QStringLiteral("overview"), overview && overview->is_string()
                                             ? jsonread::toQString(overview->get<std::string>())
                                             : QStringLiteral("Açıklama bulunamadı")},
            {QStringLiteral("still"),
             still && still->is_string() ? jsonread::toQString(still->get<std::string>()) : _content.posterUrl()},
            {QStringLiteral("progress"), _progressFractionForEpisode(episode)},
        });
    }
    return rows;
}

// ---- Playback

std::optional<QString> EpisodicDetailState::episodeLink(const Json &episode) const
{
    const Json *videos = jsonread::find(episode, "videos");
    if (videos && videos->is_array() && !videos->empty()) {
        // Only the first video counts. A null or absent "link" falls through to the content's
        // link, but one of another type, such as a number, gives no link at all.
        if (const Json *link = jsonread::find(videos->front(), "link"); link && !link->is_null())
            return link->is_string() ? std::optional(jsonread::toQString(link->get<std::string>())) : std::nullopt;
    }
    return _content.videoUrl();
}

// The prefix match is case-sensitive, and a local file does not count as playable here.
bool EpisodicDetailState::isPlayableEpisodeLink(const std::optional<QString> &link)
{
    return link && (link->startsWith(QLatin1String("http://")) || link->startsWith(QLatin1String("https://")));
}

QString EpisodicDetailState::_buildEpisodeTitle(const Json &episode) const
{
    const QString season = textOf(episode, "season_number").value_or(QStringLiteral("1"));
    const QString number = textOf(episode, "episode_number").value_or(QStringLiteral("1"));
    QString name = textOf(episode, "name").value_or(QStringLiteral("Bilinmeyen Bölüm"));
    // A name that already has the word is left alone so it is not doubled. For season 2, number 3,
    // "Pilot" gives "2. Sezon 3. Bölüm - Pilot", while "Bölüm 3" gives "2. Sezon Bölüm 3". The
    // placeholder for a missing name contains the word too, so it gets no number.
    if (!name.contains(QStringLiteral("Bölüm")))
        name = number + QStringLiteral(". Bölüm - ") + name;
    return _content.title() + QStringLiteral(" - ") + season + QStringLiteral(". Sezon ") + name;
}

std::optional<Json> EpisodicDetailState::_nextEpisodeInCurrentSeasonAfter(const Json &episode) const
{
    const JsonRows episodes = _episodes();
    if (episodes.size() < 2)
        return std::nullopt;
    auto at = episodes.end();
    // The id decides when it can; number and season are compared only if the id is missing or not
    // in the list.
    if (const Json *id = jsonread::find(episode, "id"); id && !id->is_null())
        at = std::find_if(episodes.begin(), episodes.end(), [id](const Json &e) {
            const Json *other = jsonread::find(e, "id");
            return other && *other == *id;
        });
    if (at == episodes.end()) {
        const Json *number = jsonread::find(episode, "episode_number");
        const Json *season = jsonread::find(episode, "season_number");
        at = std::find_if(episodes.begin(), episodes.end(), [&](const Json &e) {
            const Json *n = jsonread::find(e, "episode_number");
            const Json *s = jsonread::find(e, "season_number");
            // A field absent on both sides counts as equal, absent on one side as different. The
            // bool comparisons come first so that neither pointer is dereferenced when null.
            return bool(n) == bool(number) && bool(s) == bool(season) && (!n || *n == *number) && (!s || *s == *season);
        });
    }
    // The last episode has no successor; the search does not go on into the next season.
    if (at == episodes.end() || std::next(at) == episodes.end())
        return std::nullopt;
    return *std::next(at);
}

// Does not check the link itself: a missing one becomes an empty videoUrl, so callers test
// isPlayableEpisodeLink first.
VideoPlayerArgs EpisodicDetailState::playerArgsFor(const Json &episode) const
{
    VideoPlayerArgs args;
    args.title = _buildEpisodeTitle(episode);
    args.videoUrl = episodeLink(episode).value_or(QString());
    args.contentId = QString::number(_content.id());
    args.contentType = contentTypeText();
    args.posterUrl = _content.posterUrl();
    args.episodeNumber = textOf(episode, "episode_number").value_or(QString());
    args.seasonNumber = textOf(episode, "season_number");
    args.episodeId = textOf(episode, "id");
    args.isTrailer = false;
    // Without a next episode the callback stays unset. Each call prepares one step only; the step
    // after that is worked out when the callback runs.
    if (std::optional<Json> next = _nextEpisodeInCurrentSeasonAfter(episode)) {
        // The callback travels with the player's arguments and can outlive this page, so it holds
        // a QPointer and its own copy of the episode.
        QPointer<EpisodicDetailState> self(const_cast<EpisodicDetailState *>(this));
        Json nextEpisode = std::move(*next);
        // The body never suspends. Captures live in the lambda object, not in the coroutine frame,
        // so copy them into locals before adding a co_await here.
        args.onNextEpisode = [self, nextEpisode](QObject *context) -> QCoro::Task<void> {
            if (!self || !context)
                co_return;
            const std::optional<QString> link = self->episodeLink(nextEpisode);
            if (!isPlayableEpisodeLink(link)) {
                if (ShownGuard::of(context))
                    if (auto *host = SnackBarHost::of(context))
                        host->showText(QStringLiteral("Sonraki bölüm için geçerli link yok"), defaultSnackColor, 4000);
                co_return;
            }
            // Built now, so its own next episode follows from the season shown at this moment.
            VideoPlayerNavigation::replaceAfterFrame(context, playerRoute(self->playerArgsFor(nextEpisode)));
        };
    }
    return args;
}

void EpisodicDetailState::_watchEpisode(const Json &episode)
{
    if (!isPlayableEpisodeLink(episodeLink(episode))) {
        showSnack(QStringLiteral("Bu bölüm için geçerli bir izleme linki bulunamadı"), defaultSnackColor, 4000);
        return;
    }
    // The coroutine takes the episode by value, which matters because the reference here may point
    // into a caller's local list that is gone before the player closes.
    spawn(_playEpisode(episode));
}

QCoro::Task<void> EpisodicDetailState::_playEpisode(Json episode)
{
    const Alive shown = alive();
    // Declared outside the try so that the wait below is not covered by the catch; it is filled
    // whenever the co_await is reached, since a failed opening returns early.
    std::optional<Route::Future> closed;
    try {
        closed = VideoPlayerNavigation::open(this, playerRoute(playerArgsFor(episode)));
    } catch (...) {
        logIgnoredFailure(lcScreens, "episode: opening the player");
        co_return;
    }
    // The pushed page leaves when it is closed or replaced by the next episode's page; the
    // pages that replace it are not watched.
    co_await *closed;
    if (!shown)
        co_return;
    // The handler connected in start() may read as well; each read replaces the whole map, so the
    // one that finishes last counts.
    co_await _refreshEpisodeWatchProgress();
}

// "First" means first in display order, which for anime is after sorting.
void EpisodicDetailState::watchFirstEpisode()
{
    const JsonRows episodes = _episodes();
    if (!episodes.empty())
        _watchEpisode(episodes.front());
}

void EpisodicDetailState::watchEpisode(int index)
{
    const JsonRows episodes = _episodes();
    // The list is built afresh, so an index from an older set of rows may no longer fit. The sign
    // is tested before the cast, as -1 would turn into a huge size_t.
    if (index >= 0 && size_t(index) < episodes.size())
        _watchEpisode(episodes[size_t(index)]);
}

void EpisodicDetailState::downloadEpisode(int index)
{
    const JsonRows episodes = _episodes();
    if (index >= 0 && size_t(index) < episodes.size())
        _showDownloadDialog(episodes[size_t(index)]);
}

void EpisodicDetailState::_showDownloadDialog(const Json &episode)
{
    const QString url = episodeLink(episode).value_or(QString());
    // Downloads use a different link test from playback, so an episode can be downloadable without
    // being playable.
    if (!isHandOffLink(url)) {
        showSnack(QStringLiteral("Bu bölüm için indirme linki bulunamadı"), errorColor, 4000);
        return;
    }
    const Json *still = jsonread::find(episode, "still_path");
    const QString poster
        = still && still->is_string() ? jsonread::toQString(still->get<std::string>()) : _content.posterUrl();
    const std::optional<QString> episodeNumber = textOf(episode, "episode_number");
    // The season shown on the page, not the episode's own number.
    Routes::openDownloadDialog(this, _content.title() + QStringLiteral(" - Bölüm ") + episodeNumber.value_or(QString()),
                               url, poster, contentTypeText(), episodeNumber, QString::number(_selectedSeason));
}
