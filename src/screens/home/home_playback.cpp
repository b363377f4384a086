// The home screen's continue-watching row, its new-episode rows and playing an episode straight
// from either (members of HomeScreenState).
#include "screens/home/episode_playback_rules.h"
#include "screens/home/home_screen.h"
#include "screens/routes.h"

#include "navigation/video_player_route.h"
#include "providers/content_provider.h"
#include "services/catalogue/watch_history_service.h"
#include "services/core/api_service.h"
#include "theme/app_theme.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/json_read.h"
#include "utils/log.h"

#include <algorithm>

using namespace std::chrono_literals;
using namespace EpisodePlaybackRules;
using namespace jsonread;

namespace {
const QColor kRed(0xFFEF4444);
const QColor kGreen(0xFF22C55E);
const QColor kOrange(0xFFF97316);
const QColor kAmber(0xFFF59E0B);
const QColor kDefault(0xFF323232);

const Json *present(const Json &map, std::string_view key)
{
    const Json *v = find(map, key);
    return v && !v->is_null() ? v : nullptr;
}

// Returns a reference into `map` or to one shared empty array, so the result can be looped over
// without a test, as long as `map` outlives the loop.
const Json &listOrEmpty(const Json &map, std::string_view key)
{
    static const Json empty = Json::array();
    const Json *v = present(map, key);
    if (!v)
        return empty;
    // The key is a string_view without a guaranteed end mark, so its length is passed along.
    if (!v->is_array())
        throw TypeMismatchError(QString::fromLatin1(key.data(), qsizetype(key.size()))
                                + QStringLiteral(": liste beklenirken başka bir değer geldi"));
    return *v;
}

// Free coroutines with their arguments by value: the player page that holds the callback may be
// gone (replaced) before the chain step ends.
QCoro::Task<void> chainSeries(QPointer<HomeScreenState> home, LatestEpisode row, QPointer<QObject> context)
{
    // A home that is gone turns the step into nothing. `true` asks to replace the player page,
    // which also makes the play skip the _directFetchRunning guard.
    if (home)
        co_await home->_playEpisodeDirectly(std::move(row), context, true);
}

QCoro::Task<void> chainAnime(QPointer<HomeScreenState> home, LatestAnimeEpisode row, QPointer<QObject> context)
{
    if (home)
        co_await home->_playAnimeEpisodeDirectly(std::move(row), context, true);
}

NextEpisodeCallback seriesCallback(HomeScreenState *home, LatestEpisode row)
{
    // The callback travels with the player's arguments and may outlive the home, so it holds a
    // QPointer and its own copy of the row. Each call copies both again into the coroutine.
    QPointer<HomeScreenState> h(home);
    return [h, row](QObject *context) { return chainSeries(h, row, QPointer<QObject>(context)); };
}

NextEpisodeCallback animeCallback(HomeScreenState *home, LatestAnimeEpisode row)
{
    QPointer<HomeScreenState> h(home);
    return [h, row](QObject *context) { return chainAnime(h, row, QPointer<QObject>(context)); };
}

QCoro::Task<void> reloadWhenClosed(QPointer<HomeScreenState> home, Route::Future closed)
{
    // The home is tested only after the wait, since it may be destroyed while the player is open.
    // The reload then picks up what the history holds after playing.
    co_await closed;
    if (home)
        co_await home->_loadContinueWatching();
}

void optionalNumberText(const std::optional<QString> &text, qint64 &out)
{
    // Missing text and text that is no integer both become 0.
    out = text ? parseDecimal(*text).value_or(0) : 0;
}

// The video an episode's link comes from ("hd" equal to the number 1 first), or nullptr.
const Json *chosenVideo(const Json &episode)
{
    // Makes the same choice as episodeLink does among "videos", and the two have to stay in step:
    // otherwise the episode id handed to the player would belong to another video than the link.
    // The pointer leads into `episode`.
    const Json &videos = listOrEmpty(episode, "videos");
    if (videos.empty())
        return nullptr;
    for (const Json &v : videos) {
        const Json *hd = find(v, "hd");
        if (hd && hd->is_number_integer() && hd->get<std::int64_t>() == 1)
            return &v;
    }
    return &videos.front();
}
} // namespace

// ---- Continue-watching row

QCoro::Task<void> HomeScreenState::_loadContinueWatching()
{
    // `self` and `shown` are taken before the wait and tested after it. If `self` fails the object
    // is gone and no member may be touched. The other coroutines of this class follow the same
    // pattern.
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    QList<WatchHistory> list;
    try {
        list = co_await WatchHistoryService::getContinueWatching();
    } catch (...) {
        logIgnoredFailure(lcScreens, "home: continue watching");
        co_return; // the list stays as it was
    }
    if (!self || !shown)
        co_return;
    const bool wasShown = !_continueWatching.isEmpty();
    _continueWatching = list;
    emit continueWatchingChanged();
    // Sent only when the row appears or disappears: going from 3 records to 0 or from 0 to 2, but
    // not from 3 to 2.
    if (wasShown != !list.isEmpty())
        emit sectionsChanged();
}

void HomeScreenState::_onResumed()
{
    // The timer is made on the first resume and then reused, so at most one delayed reload is
    // pending at a time.
    if (!_resumeTimer) {
        _resumeTimer = new QTimer(this);
        _resumeTimer->setSingleShot(true);
        connect(_resumeTimer, &QTimer::timeout, this, [this] {
            // Tested when the timer fires, because the screen may have been left during the delay.
            if (isShown())
                spawn(_loadContinueWatching());
        });
    }
    Clock::start(*_resumeTimer, std::chrono::milliseconds(resumeReloadMs));
}

bool HomeScreenState::isResumeReloadPending() const
{
    return _resumeTimer && _resumeTimer->isActive();
}

QVariantMap HomeScreenState::continueWatchingEntry(int index) const
{
    // An index outside the list gives an empty map, so a delegate that outlives its record by a
    // moment gets no values.
    if (index < 0 || index >= _continueWatching.size())
        return {};
    const WatchHistory &r = _continueWatching.at(index);
    return {{QStringLiteral("remainingText"), r.remainingTimeFormatted()},
            {QStringLiteral("progress"), r.progressPercent()},
            {QStringLiteral("episodeLabel"), seasonEpisodeLabel(r).value_or(QString())},
            {QStringLiteral("uniqueKey"), r.uniqueKey()},
            {QStringLiteral("title"), r.title()}};
}

QVariantList HomeScreenState::continueWatchingEntries() const
{
    QVariantList out;
    for (int i = 0; i < _continueWatching.size(); ++i)
        out.append(continueWatchingEntry(i));
    return out;
}

// Looks for the title in ever more costly places: the catalogue's list for its type, then the
// backend, then a placeholder built from the record. Failures of the request are logged and end in
// the placeholder too. The record is taken by value because the caller's list may change during
// the wait.
QCoro::Task<Content> HomeScreenState::_getContentForHistory(WatchHistory record)
{
    const std::optional<ContentType> type = contentTypeFromText(record.contentType());
    if (!type)
        co_return placeholderContent(record);
    if (ContentProvider *p = catalogue()) {
        const auto &list = *type == ContentType::movie    ? p->newMovies()
                           : *type == ContentType::series ? p->newSeries()
                                                          : p->newAnimes();
        if (list) {
            for (const Content &c : *list)
                if (QString::number(c.id()) == record.id())
                    co_return c;
        }
    }
    const std::optional<qint64> id = parseDecimal(record.id());
    if (!id)
        co_return placeholderContent(record);
    try {
        ApiService &api = ApiService::instance();
        std::optional<Json> answer;
        switch (*type) {
        case ContentType::movie:
            answer = co_await api.getMovieDetails(*id);
            break;
        case ContentType::series:
            answer = co_await api.getSeriesDetails(*id);
            break;
        case ContentType::anime:
            answer = co_await api.getAnimeDetails(*id);
            break;
        }
        // An empty answer falls through to the placeholder, just as a failed request does.
        if (answer)
            co_return Content::fromJson(*answer, contentTypeText(*type));
    } catch (...) {
        // the placeholder below
        logIgnoredFailure(lcScreens, "home: the details of a watched title");
    }
    co_return placeholderContent(record);
}

void HomeScreenState::removeContinueWatching(int index)
{
    if (index >= 0 && index < _continueWatching.size())
        spawn(_removeFromContinueWatching(_continueWatching.at(index)));
}

void HomeScreenState::clearContinueWatching()
{
    spawn(_clearContinueWatching());
}

QCoro::Task<void> HomeScreenState::_removeFromContinueWatching(WatchHistory record)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    // The store comes first and the row follows only on success, so that the row does not hide a
    // record the next reload would bring back.
    const bool removed = co_await WatchHistoryService::removeFromHistory(
        record.id(), record.contentType(), record.episodeId(), record.episodeNumber(), record.seasonNumber());
    if (!self || !shown)
        co_return;
    if (!removed) {
        // The store kept the record: so does the row.
        _showSnack(QStringLiteral("Kaldırılırken bir hata oluştu"), kRed, 4000);
        co_return;
    }
    const QString key = record.uniqueKey();
    const bool wasShown = !_continueWatching.isEmpty();
    // Matches by key and not by position, since the list may have been reloaded during the wait.
    // If the record is already gone, nothing is removed.
    _continueWatching.removeIf([&](const WatchHistory &r) { return r.uniqueKey() == key; });
    emit continueWatchingChanged();
    if (wasShown != !_continueWatching.isEmpty())
        emit sectionsChanged();
    _showSnack(record.title() + QStringLiteral(" izleme geçmişinden kaldırıldı"), kGreen, 2000);
}

QCoro::Task<void> HomeScreenState::_clearContinueWatching()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    const bool cleared = co_await WatchHistoryService::clearHistory();
    if (!self || !shown)
        co_return;
    if (!cleared) {
        _showSnack(QStringLiteral("Temizlenirken bir hata oluştu"), kRed, 4000);
        co_return;
    }
    // Read after the wait, because a reload may have filled or emptied the row in the meantime.
    const bool wasShown = !_continueWatching.isEmpty();
    _continueWatching.clear();
    emit continueWatchingChanged();
    if (wasShown)
        emit sectionsChanged();
    _showSnack(QStringLiteral("İzleme geçmişi temizlendi"), kGreen, 2000);
}

bool HomeScreenState::continueArrowShown(bool left, double offset, double minExtent, double maxExtent)
{
    // A margin of 10 keeps an arrow from showing for a tiny remainder: with extents 0 and 1000 the
    // left one appears above offset 10 and the right one goes at 990.
    return left ? offset > minExtent + 10 : offset < maxExtent - 10;
}

double HomeScreenState::continueArrowTarget(bool left, double offset, double minExtent, double maxExtent)
{
    // One press moves 480, held within the extents: from 300 to the right with a maximum of 600 it
    // stops at 600. The inner max keeps the upper bound from falling below the lower one, for
    // which std::clamp is undefined.
    return std::clamp(offset + (left ? -480.0 : 480.0), minExtent, std::max(minExtent, maxExtent));
}

QSize HomeScreenState::continueCardSize(double windowWidth)
{
    return continueWatchingCardSize(windowWidth);
}

void HomeScreenState::_showSnack(const QString &text, const QColor &color, int durationMs)
{
    if (!isShown())
        return;
    if (auto *host = SnackBarHost::of(this))
        host->showText(text, color, durationMs);
}

void HomeScreenState::_pushPlayer(QObject *navContext, Route *route, bool reloadOnClose)
{
    // Without a context the home itself serves as the starting point for the navigation.
    Route::Future closed = VideoPlayerNavigation::open(navContext ? navContext : this, route);
    // Spawned as a task of its own, so the caller does not wait until the player is closed.
    if (reloadOnClose)
        spawn(reloadWhenClosed(QPointer<HomeScreenState>(this), closed));
}

// ---- Continue-watching tap

void HomeScreenState::tapContinueWatching(int index)
{
    if (index >= 0 && index < _continueWatching.size())
        spawn(_onContinueWatchingTap(_continueWatching.at(index)));
}

// Fetches the title's details, finds a link in them and opens the player; for series and anime it
// also prepares the callback for the following episode. Without a playable link it announces the
// detail page and opens it after a delay. `record` is a copy, so it survives every wait.
QCoro::Task<void> HomeScreenState::_onContinueWatchingTap(WatchHistory record)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    if (!shown)
        co_return;
    const std::optional<qint64> id = parseDecimal(record.id());
    if (!id) {
        _showSnack(QStringLiteral("Geçersiz içerik ID'si."), kOrange, 4000);
        co_return;
    }
    // The flag is shared with _playRowDirectly, so a tap during a running fetch from either kind
    // of row is ignored. No wait lies between this test and the assignment, so no other tap can
    // slip in between.
    if (_directFetchRunning)
        co_return;
    _directFetchRunning = true;
    std::optional<QString> failure;
    try {
        std::optional<QString> link;
        NextEpisodeCallback next;
        ApiService &api = ApiService::instance();
        const QString &type = record.contentType();
        const bool anime = type == QLatin1String("anime");
        if (type == QLatin1String("movie")) {
            // A movie has a single link and no following episode, so `next` stays empty.
            const std::optional<Json> answer = co_await api.getMovieDetails(*id);
            if (answer)
                link = pickMoviePlaybackLinkFromApiMap(*answer);
        } else if (type == QLatin1String("series") || anime) {
            std::optional<Json> answer;
            if (anime)
                answer = co_await api.getAnimeDetails(*id);
            else
                answer = co_await api.getSeriesDetails(*id);
            // A series record without an episode number is not searched, because numEquals treats
            // two absent numbers as equal and would pick an episode without one. An anime goes on,
            // as it can also match by id. `self` is tested because the callbacks below need the
            // home.
            if (self && answer && (anime || record.episodeNumber())) {
                for (const Json &season : listOrEmpty(*answer, "seasons")) {
                    // A record without a season number is looked up in all seasons, in the order
                    // of the answer.
                    if (record.seasonNumber() && !numEquals(find(season, "season_number"), record.seasonNumber()))
                        continue;
                    const std::vector<Json> episodes = sortedEpisodes(season, false);
                    std::optional<size_t> match;
                    // Stops at the first hit in sorted order, so with duplicate numbers the
                    // earlier entry is played.
                    for (size_t i = 0; i < episodes.size() && !match; ++i) {
                        const Json &e = episodes[i];
                        bool hit = numEquals(find(e, "episode_number"), record.episodeNumber());
                        // The id is a second chance for anime only: a record with number "7" and
                        // id "310" also matches an episode numbered 107 whose id is 310.
                        if (anime && !hit && record.episodeId()) {
                            const Json *eid = firstPresent(e, {"episode_id", "id"});
                            hit = eid && textForm(*eid) == *record.episodeId();
                        }
                        if (hit)
                            match = i;
                    }
                    if (!match)
                        continue;
                    link = episodeLink(episodes[*match], true);
                    // The following episode comes from the same season; the last one of a season
                    // gets no callback.
                    if (link && *match + 1 < episodes.size()) {
                        Json m = episodes[*match + 1];
                        const Json *nameValue = firstPresent(*answer, {"name", "title"});
                        const QString name = nameValue ? strictText(nameValue, "name") : record.title();
                        // The show's id, name and poster are written over whatever the episode map
                        // holds, so in the merge below they win over both the map and the
                        // fallback.
                        m[anime ? "anime_id" : "series_id"] = *id;
                        m[anime ? "anime_name" : "series_name"] = fromQString(name);
                        m["poster_path"] = fromQString(record.posterUrl());
                        if (!present(m, "season_number")) {
                            const Json *sn = find(season, "season_number");
                            // A null written here counts as absent in the merge, so the record's
                            // own season number from the fallback is used then.
                            m["season_number"] = sn ? *sn : Json(nullptr);
                        }
                        // These fill the fallback row, with 0 for missing or unreadable text. They
                        // describe the episode being played, and the merge uses them only where
                        // the next episode's map has no value.
                        qint64 episodeIdNumber = 0, seasonNumber = 0, episodeNumber = 0;
                        optionalNumberText(record.episodeId(), episodeIdNumber);
                        optionalNumberText(record.seasonNumber(), seasonNumber);
                        optionalNumberText(record.episodeNumber(), episodeNumber);
                        if (anime) {
                            LatestAnimeEpisode fallback {episodeIdNumber,    *id,          name,
                                                         record.posterUrl(), seasonNumber, episodeNumber,
                                                         QString(),          std::nullopt, Clock::now()};
                            next = animeCallback(this, latestAnimeEpisodeFromApi(m, fallback));
                        } else {
                            LatestEpisode fallback {episodeIdNumber,    *id,          name,
                                                    record.posterUrl(), seasonNumber, episodeNumber,
                                                    QString(),          std::nullopt, Clock::now()};
                            next = seriesCallback(this, latestEpisodeFromApi(m, fallback));
                        }
                    }
                    // Any link ends the search over the seasons, an empty text included; only
                    // nullopt moves on to the next season.
                    if (link)
                        break;
                }
            }
        }
        if (!self)
            co_return;
        // Cleared before the test of `shown`, so that a screen that was hidden during the fetch
        // still accepts taps when it comes back.
        _directFetchRunning = false;
        if (!shown)
            co_return;
        if (link && !link->isEmpty() && isPlayableLink(link)) {
            VideoPlayerArgs args;
            args.title = formatHistoryTitle(record);
            args.videoUrl = *link;
            args.contentId = record.id();
            args.contentType = record.contentType();
            args.posterUrl = record.posterUrl();
            args.episodeNumber = record.episodeNumber();
            args.seasonNumber = record.seasonNumber();
            args.episodeId = record.episodeId();
            args.onNextEpisode = std::move(next);
            // `true` asks for a reload of the row once the player closes, since playing may change
            // the history.
            _pushPlayer(nullptr, Routes::videoPlayer(std::move(args)), true);
            co_return;
        }
        if (auto *host = SnackBarHost::of(this)) {
            SnackBar bar;
            bar.text = QStringLiteral("Video URL'si bulunamadı, detay sayfasına yönlendiriliyor...");
            bar.background = kAmber;
            bar.durationMs = 0; // a bar with an action stays until it is used
            bar.actionLabel = QStringLiteral("İptal");
            bar.onAction = [] {};
            host->show(std::move(bar));
        }
        // Gives the user time to read the bar. The flag is already cleared, so other taps are
        // served during the delay.
        co_await Clock::delay(2000ms);
        // "İptal" only closes the bar: the detail page opens in any case.
        if (self && shown)
            co_await self->_navigateToDetailPage(record);
        co_return;
    } catch (...) {
        // Only the text is kept here; it is shown below, after `self` has been tested.
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    _directFetchRunning = false;
    if (failure && shown)
        _showSnack(QStringLiteral("Video açılırken hata: ") + cutFailureText(*failure), kRed, 4000);
}

QCoro::Task<void> HomeScreenState::_navigateToDetailPage(WatchHistory record)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    try {
        // Failures of the request inside end in a placeholder, so the page can open even when the
        // backend does not answer.
        const Content content = co_await _getContentForHistory(record);
        if (!self || !shown)
            co_return;
        auto *nav = Navigator::of(this);
        if (!nav)
            co_return;
        // A type other than these three opens no page.
        const QString &type = record.contentType();
        if (type == QLatin1String("movie"))
            nav->push(Routes::movieDetail(content, std::nullopt, std::nullopt));
        else if (type == QLatin1String("series"))
            nav->push(Routes::seriesDetail(content, std::nullopt));
        else if (type == QLatin1String("anime"))
            nav->push(Routes::animeDetail(content, std::nullopt));
    } catch (...) {
        // nothing to tell the user
        logIgnoredFailure(lcScreens, "home: opening a watched title's page");
    }
}

// ---- Episode rows

namespace {
// What playing a new-episode row straight differs in between a series and an anime.
template<typename Row> struct DirectPlay;

template<> struct DirectPlay<LatestEpisode> {
    static qint64 showId(const LatestEpisode &row) { return row.seriesId; }
    static QString contentType() { return QStringLiteral("series"); }
    static QCoro::Task<std::optional<Json>> details(qint64 id) { return ApiService::instance().getSeriesDetails(id); }
    // The row's episode: its number, compared as text.
    static bool isRowEpisode(const Json &episode, const LatestEpisode &row)
    {
        const Json *number = find(episode, "episode_number");
        // The text form is compared, so the number 5 and the text "5" both match a row with
        // episode 5, but "05" does not.
        return number && textForm(*number) == QString::number(row.episodeNumber);
    }
    static const Json *episodeId(const Json &episode) { return firstPresent(episode, {"episode_id", "id"}); }
    static NextEpisodeCallback next(HomeScreenState *home, const Json &episode, const LatestEpisode &row)
    {
        return seriesCallback(home, latestEpisodeFromApi(episode, row));
    }
    static QString notFoundText() { return QStringLiteral("Video bulunamadı, dizi detay sayfasına yönlendiriliyor"); }
    static const QColor &snackColor() { return kDefault; }
    static constexpr int snackMs = 2000;
    // With no playable episode the series' detail page opens instead.
    static void openInstead(Navigator *nav, const LatestEpisode &row)
    {
        if (!nav)
            return;
        // This content has no still picture of its own, so the poster is passed for both images.
        const Content content(row.seriesId, row.seriesName, QString(), row.posterPath, row.posterPath, 0, {},
                              row.updatedAt, ContentType::series);
        nav->push(Routes::seriesDetail(content, std::nullopt));
    }
};

template<> struct DirectPlay<LatestAnimeEpisode> {
    static qint64 showId(const LatestAnimeEpisode &row) { return row.animeId; }
    static QString contentType() { return QStringLiteral("anime"); }
    static QCoro::Task<std::optional<Json>> details(qint64 id) { return ApiService::instance().getAnimeDetails(id); }
    // The row's episode: its number or its id, by the anime rule.
    static bool isRowEpisode(const Json &episode, const LatestAnimeEpisode &row)
    {
        // Reads both values with animeInteger, so 5.0 or "5" match episode 5. A missing value
        // becomes -1, which a row with ordinary numbers does not equal.
        return animeInteger(find(episode, "episode_number")) == row.episodeNumber
               || animeInteger(firstPresent(episode, {"episode_id", "id"})) == row.id;
    }
    static const Json *episodeId(const Json &episode)
    {
        // The id is taken from the video whose link is played, not from the episode. Without one
        // the caller falls back to the row's own id.
        const Json *video = chosenVideo(episode);
        return video ? present(*video, "anime_episode_id") : nullptr;
    }
    static NextEpisodeCallback next(HomeScreenState *home, const Json &episode, const LatestAnimeEpisode &row)
    {
        return animeCallback(home, latestAnimeEpisodeFromApi(episode, row));
    }
    static QString notFoundText() { return QStringLiteral("Video bulunamadı"); }
    static const QColor &snackColor() { return kRed; }
    static constexpr int snackMs = 4000;
    // For an anime only the snack bar reports that nothing was found; no page opens.
    static void openInstead(Navigator *, const LatestAnimeEpisode &) {}
};
} // namespace

// Shared path for both kinds of row, with their differences drawn from DirectPlay. It fetches the
// show, finds the row's season and episode, and opens the first match with a playable link. With
// `replace` it is a step in a chain of episodes and takes the place of the current player;
// otherwise it starts from the home screen and opens a new one.
template<typename Row>
QCoro::Task<void> HomeScreenState::_playRowDirectly(Row row, QPointer<QObject> navContext, bool replace)
{
    using What = DirectPlay<Row>;
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    // Noted before the wait, because a QPointer that was null from the start and one whose object
    // died meanwhile look the same afterwards. Only the second case drops the playback below.
    const bool hadContext = !navContext.isNull();
    // A chained step neither tests nor changes the shared flag, so a fetch started by a tap cannot
    // block the next episode, nor can the step clear that tap's flag.
    const bool guarded = !replace;
    if (guarded) {
        if (_directFetchRunning)
            co_return;
        _directFetchRunning = true;
    }
    std::optional<QString> failure;
    try {
        const std::optional<Json> answer = co_await What::details(What::showId(row));
        if (!self)
            co_return;
        // Released as soon as the answer is there, before the test of `shown`, so that leaving the
        // screen during the fetch does not keep later taps blocked.
        if (guarded)
            _directFetchRunning = false;
        if (!shown)
            co_return;
        if (answer) {
            for (const Json &season : listOrEmpty(*answer, "seasons")) {
                const Json *sn = find(season, "season_number");
                // Compared as doubles, so 2 and 2.0 both match season 2. A season number given as
                // text is skipped.
                if (!sn || !sn->is_number() || sn->get<double>() != double(row.seasonNumber))
                    continue;
                if (!present(season, "episodes"))
                    continue;
                // Equal episode numbers are ordered by id here, which settles which of them is
                // tried first and which one follows it.
                const std::vector<Json> episodes = sortedEpisodes(season, true);
                for (size_t i = 0; i < episodes.size(); ++i) {
                    const Json &e = episodes[i];
                    if (!What::isRowEpisode(e, row))
                        continue;
                    const std::optional<QString> link = episodeLink(e, false);
                    // Goes on instead of giving up, so a second entry for the same episode can
                    // still supply a playable link.
                    if (!link || link->isEmpty() || !isPlayableLink(link))
                        continue;
                    const Json *eid = What::episodeId(e);
                    VideoPlayerArgs args;
                    args.title = row.formattedTitle();
                    args.videoUrl = *link;
                    args.contentId = QString::number(What::showId(row));
                    args.contentType = What::contentType();
                    args.posterUrl = row.posterPath;
                    args.episodeNumber = QString::number(row.episodeNumber);
                    args.seasonNumber = QString::number(row.seasonNumber);
                    args.episodeId = eid ? textForm(*eid) : QString::number(row.id);
                    // Only an episode of the same season is offered next; after the last one there
                    // is no callback. The current row serves as fallback for what the next
                    // episode's map lacks.
                    if (i + 1 < episodes.size())
                        args.onNextEpisode = What::next(this, episodes[i + 1], row);
                    Route *route = Routes::videoPlayer(std::move(args));
                    // The route has not been handed to any navigation yet, so it still belongs to
                    // this coroutine and has to be deleted here.
                    if (hadContext && !navContext) {
                        delete route; // the requesting page is gone
                    } else if (replace) {
                        // A chained step that came without a context uses the home as its starting
                        // point.
                        VideoPlayerNavigation::replaceAfterFrame(navContext ? navContext.data() : this, route);
                    } else {
                        // This branch also asks for the continue-watching row to be reloaded on
                        // close; the replacing one does not.
                        _pushPlayer(navContext, route, true);
                    }
                    co_return;
                }
            }
        }
        // Reached when the answer, the season, the episode or a playable link is missing.
        _showSnack(What::notFoundText(), What::snackColor(), What::snackMs);
        What::openInstead(Navigator::of(this), row);
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (!self)
        co_return;
    // An exception from the request arrives with the flag still set; without this line later taps
    // would be ignored.
    if (guarded)
        _directFetchRunning = false;
    // `shown` needs no test here, because _showSnack itself does nothing while the screen is not
    // shown.
    if (failure)
        _showSnack(QStringLiteral("Hata: ") + *failure, What::snackColor(), What::snackMs);
}

QCoro::Task<void> HomeScreenState::_playEpisodeDirectly(LatestEpisode row, QPointer<QObject> navContext, bool replace)
{
    // Passes the task of the shared coroutine straight on. The row and the context are moved into
    // that coroutine, so nothing in it refers to this call's parameters.
    return _playRowDirectly(std::move(row), std::move(navContext), replace);
}

QCoro::Task<void> HomeScreenState::_playAnimeEpisodeDirectly(LatestAnimeEpisode row, QPointer<QObject> navContext,
                                                             bool replace)
{
    return _playRowDirectly(std::move(row), std::move(navContext), replace);
}

// ---- New-episode rows

namespace {
template<typename T> std::optional<T> rowAt(const std::shared_ptr<QList<T>> &list, int index)
{
    // The index comes from the view and is checked against the list as it is now, which may have
    // become shorter since the tiles were built.
    if (!list || index < 0 || index >= list->size())
        return std::nullopt;
    // Returns a copy, so the row stays valid when the catalogue replaces its list during a fetch.
    return list->at(index);
}
} // namespace

void HomeScreenState::tapLatestEpisode(int index)
{
    const ContentProvider *p = catalogue();
    const auto row = p ? rowAt(p->latestEpisodes(), index) : std::nullopt;
    auto *nav = Navigator::of(this);
    // This row opens the series' detail page, while the series and anime rows below play the
    // episode at once.
    if (row && nav)
        nav->push(Routes::seriesDetail(contentFromLatestEpisode(*row), std::nullopt));
}

void HomeScreenState::tapSeriesEpisode(int index)
{
    const ContentProvider *p = catalogue();
    // Without a catalogue, or with an index outside its list, the tap does nothing.
    if (const auto row = p ? rowAt(p->latestSeriesEpisodes(), index) : std::nullopt)
        spawn(_playEpisodeDirectly(*row));
}

void HomeScreenState::tapAnimeEpisode(int index)
{
    const ContentProvider *p = catalogue();
    if (const auto row = p ? rowAt(p->latestAnimeEpisodes(), index) : std::nullopt)
        spawn(_playAnimeEpisodeDirectly(*row));
}

void HomeScreenState::seeAllLatestEpisodes()
{
    _showSnack(QStringLiteral("Yakında burada tüm bolumler gorunecek"), kDefault, 2000);
}

void HomeScreenState::seeAllEpisodes(bool anime)
{
    if (auto *nav = Navigator::of(this))
        nav->push(Routes::allContents(
            anime ? QStringLiteral("Yeni Anime Bölümleri") : QStringLiteral("Yeni Dizi Bölümleri"), {}));
}

void HomeScreenState::episodeRowScrolled(bool anime, double offset, double maxExtent)
{
    // Nothing is loaded while the screen is not shown, so scroll reports that arrive after leaving
    // it start no request.
    QPointer<ContentProvider> p = catalogue();
    if (!isShown() || !p || !episodeRowShouldLoadMore(offset, maxExtent))
        return;
    spawn(anime ? p->loadMoreLatestAnimeEpisodes() : p->loadMoreLatestSeriesEpisodes());
}

double HomeScreenState::episodeArrowTarget(double offset, double maxExtent, bool left)
{
    // One press moves 280, held between 0 and the end: from 100 to the left it stops at 0, from
    // 200 to the right with an end at 300 it stops at 300. A negative maxExtent counts as 0, which
    // keeps the bounds in order.
    return std::clamp(offset + (left ? -280.0 : 280.0), 0.0, std::max(0.0, maxExtent));
}
