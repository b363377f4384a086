/*
 * Loads the catalogue's lists, details and seasons through a ContentSource, keeps the results in
 * memory and tells listeners through changed(). Construction starts a visible home load, and once
 * that has ended a timer repeats it silently. The lists sit behind shared pointers: a home load
 * swaps in a new list object, while a further page of titles is appended to the existing one.
 * Paged lists also carry a PageState, whose generation number lets a late page for a replaced list
 * be dropped. After an await, a coroutine must test its `alive` guard before it touches members
 * again, because the provider may have been destroyed meanwhile.
 */
#include "providers/content_provider.h"
#include "utils/json_parse.h"
#include "utils/log.h"

#include "config/app_config.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/task.h"
#include "utils/normalize_detail_episode_keys.h"

#include <QDebug>
#include <QTimer>
#include <algorithm>

// ---- the program's content source ----

QCoro::Task<Json> ApiContentSource::getTop10Movies()
{
    // The list and detail calls of this source forward to the ApiService singleton and keep no
    // state here. What ApiService throws passes through to ContentProvider, whose loaders decide
    // whether to log it or show it.
    co_return co_await ApiService::instance().getTop10Movies();
}
QCoro::Task<Json> ApiContentSource::getTop10Series()
{
    co_return co_await ApiService::instance().getTop10Series();
}
QCoro::Task<Json> ApiContentSource::getTop10Animes()
{
    co_return co_await ApiService::instance().getTop10Animes();
}
QCoro::Task<Json> ApiContentSource::getLatestMovies(Paging paging)
{
    co_return co_await ApiService::instance().getLatestMovies(paging);
}
QCoro::Task<Json> ApiContentSource::getLatestSeries(Paging paging)
{
    co_return co_await ApiService::instance().getLatestSeries(paging);
}
QCoro::Task<Json> ApiContentSource::getLatestAnimes(Paging paging)
{
    co_return co_await ApiService::instance().getLatestAnimes(paging);
}
QCoro::Task<Json> ApiContentSource::getLatestEpisodes()
{
    co_return co_await ApiService::instance().getLatestEpisodes();
}
QCoro::Task<Json> ApiContentSource::getLatestSeriesEpisodes(int page)
{
    co_return co_await ApiService::instance().getLatestSeriesEpisodes(page);
}
QCoro::Task<Json> ApiContentSource::getLatestEpisodeAnimes(int page)
{
    co_return co_await ApiService::instance().getLatestEpisodeAnimes(page);
}
QCoro::Task<Json> ApiContentSource::getDiscoverMovies(QString genre, QString sort, QString year)
{
    co_return co_await ApiService::instance().getDiscoverMovies(genre, sort, year);
}
QCoro::Task<Json> ApiContentSource::getDiscoverSeries(QString genre, QString sort, QString year)
{
    co_return co_await ApiService::instance().getDiscoverSeries(genre, sort, year);
}
QCoro::Task<Json> ApiContentSource::getDiscoverAnimes(QString genre, QString sort, QString year)
{
    co_return co_await ApiService::instance().getDiscoverAnimes(genre, sort, year);
}
// An empty optional is passed on as it is. ContentProvider turns it into "no details" without
// setting an error, which keeps it apart from a request that threw.
QCoro::Task<std::optional<Json>> ApiContentSource::getMovieDetails(qint64 id)
{
    co_return co_await ApiService::instance().getMovieDetails(id);
}
QCoro::Task<std::optional<Json>> ApiContentSource::getSeriesDetails(qint64 id)
{
    co_return co_await ApiService::instance().getSeriesDetails(id);
}
QCoro::Task<std::optional<Json>> ApiContentSource::getAnimeDetails(qint64 id)
{
    co_return co_await ApiService::instance().getAnimeDetails(id);
}
// Goes to SecureHttp directly, not through ApiService, and hands back the whole response. The
// status code is therefore left for the caller to check, as _getSeasons does.
QCoro::Task<HttpResponse> ApiContentSource::signedGet(QUrl uri, HttpHeaders headers)
{
    co_return co_await SecureHttp::get(std::move(uri), std::move(headers));
}

// ---- helpers ----

namespace {

// Put before the exception's text when a visible home load fails; silent refreshes do not use it.
const QString homeErrorPrefix = QStringLiteral("Icerikler yuklenirken hata olustu: ");

// Every element must be a map the row reader accepts; one that is not fails the whole answer.
QList<Content> readContents(const Json &rows, const QString &typeText)
{
    // An answer that is not an array, null included, counts as no rows and does not throw. A list
    // loaded from it becomes empty, and its paging ends because 0 rows is less than a full page.
    QList<Content> out;
    if (!rows.is_array())
        return out;
    for (const Json &row : rows) {
        if (!row.is_object())
            throw StateError(QStringLiteral("a row is not a map"));
        out.append(Content::fromJson(row, typeText));
    }
    return out;
}

// The same rules as readContents, for row types whose fromJson takes no type text: no array gives
// an empty list, and one element that is not a map fails the whole answer.
template<typename Row> QList<Row> readRows(const Json &rows)
{
    QList<Row> out;
    if (!rows.is_array())
        return out;
    for (const Json &row : rows) {
        if (!row.is_object())
            throw StateError(QStringLiteral("a row is not a map"));
        out.append(Row::fromJson(row));
    }
    return out;
}

// Makes a separate list object. Assigning it to a member leaves whoever holds the earlier pointer
// with the earlier rows.
template<typename T> SharedList<T> newList(QList<T> rows = {})
{
    return std::make_shared<QList<T>>(std::move(rows));
}

// The series and anime episode rows differ only in their request and their row type.
template<typename Row> qsizetype replaceRows(SharedList<Row> &list, const Json &answer)
{
    // The rows are parsed before the member is touched, so an answer with a bad row throws and
    // leaves the present list in place.
    QList<Row> rows = readRows<Row>(answer);
    // Taken before the move below, which gives the rows away. The caller compares this count with
    // pageSize.
    const qsizetype count = rows.size();
    list = newList(std::move(rows));
    return count;
}

// Builds a new list from the old rows plus the new ones, so holders of the earlier pointer do not
// see the addition; _loadMoreNewTitles, by contrast, appends in place. An empty page keeps the
// same list object.
template<typename Row> qsizetype appendRows(SharedList<Row> &list, const Json &answer)
{
    const QList<Row> rows = readRows<Row>(answer);
    if (!rows.isEmpty())
        list = newList(*list + rows);
    return rows.size();
}

// The type text that Content::fromJson is given along with a row. The return after the switch
// covers a value outside the enumerators and treats it as a movie.
const char *typeTextOf(ContentType type)
{
    switch (type) {
    case ContentType::movie:
        return "movie";
    case ContentType::series:
        return "series";
    case ContentType::anime:
        return "anime";
    }
    return "movie";
}

// Season and episode maps with fixed keys, from a season answer (already normalised).
Json seasonMaps(const Json &detail)
{
    // Missing or null "seasons" means a title without seasons and gives an empty array. Any other
    // value that is not a list throws, and so does one malformed season or episode, so callers
    // never get a partial result.
    Json out = Json::array();
    auto seasonsIt = detail.find("seasons");
    if (seasonsIt == detail.end() || seasonsIt->is_null())
        return out;
    if (!seasonsIt->is_array())
        throw PlainException(QStringLiteral("\"seasons\" is not a list"));
    // Gives JSON null for a missing key, so a missing field and an explicit null are handled alike
    // below. The const lookup also leaves the source map unchanged.
    auto valueOr = [](const Json &map, const char *key) -> Json {
        auto it = map.find(key);
        return it == map.end() ? Json(nullptr) : *it;
    };
    for (const Json &season : *seasonsIt) {
        if (!season.is_object())
            throw PlainException(QStringLiteral("a season is not a map"));
        // A season without episodes is kept, with an empty episode list.
        Json episodes = valueOr(season, "episodes");
        if (episodes.is_null())
            episodes = Json::array();
        if (!episodes.is_array())
            throw PlainException(QStringLiteral("\"episodes\" is not a list"));
        const Json seasonNumber = valueOr(season, "season_number");
        Json episodeMaps = Json::array();
        for (const Json &episode : episodes) {
            if (!episode.is_object())
                throw PlainException(QStringLiteral("an episode is not a map"));
            // "episode_id" wins over "id": an episode with 9 and 7 in those keys gets 9, and one
            // with only "id" 7 gets 7. If both are missing the id stays null.
            Json id = valueOr(episode, "episode_id");
            if (id.is_null())
                id = valueOr(episode, "id");
            Json overview = valueOr(episode, "overview");
            if (overview.is_null())
                overview = "";
            // Only the first video is considered for videoUrl. Its link must be a string that
            // begins with one of the two schemes in lower case; otherwise videoUrl stays null,
            // even if a later video would qualify. The complete "videos" value is still passed on
            // below.
            const Json videos = valueOr(episode, "videos");
            Json videoUrl = nullptr;
            if (videos.is_array() && !videos.empty() && videos[0].is_object()) {
                const Json link = valueOr(videos[0], "link");
                if (link.is_string()) {
                    // rfind with position 0 can match only at the start of the text, so this is a
                    // prefix test that does not scan the rest of the string.
                    const std::string &text = link.get_ref<const std::string &>();
                    if (text.rfind("http://", 0) == 0 || text.rfind("https://", 0) == 0)
                        videoUrl = link;
                }
            }
            Json map = Json::object();
            // The chosen id is stored under both keys, so a reader of either one gets the same
            // value.
            map["id"] = id;
            map["episode_id"] = id;
            map["name"] = valueOr(episode, "name");
            map["overview"] = overview;
            map["episode_number"] = valueOr(episode, "episode_number");
            // Comes from the enclosing season; a season number inside the episode itself is not
            // looked at.
            map["season_number"] = seasonNumber;
            map["videoUrl"] = videoUrl;
            map["still_path"] = valueOr(episode, "still_path");
            map["videos"] = videos;
            episodeMaps.push_back(std::move(map));
        }
        Json map = Json::object();
        map["id"] = valueOr(season, "id");
        map["name"] = valueOr(season, "name");
        map["season_number"] = seasonNumber;
        map["episodes"] = std::move(episodeMaps);
        out.push_back(std::move(map));
    }
    return out;
}

// Only the API key: SecureHttp adds the signature headers, and this GET sends no Content-Type.
// (Built outside the coroutine: g++ 12 mis-compiles initializer lists inside coroutines.)
HttpHeaders seasonRequestHeaders()
{
    HttpHeaders headers;
    headers.set(QStringLiteral("X-API-KEY"), AppConfig::apiKey());
    return headers;
}

} // namespace

// Searches the few entries in order. An unknown key gives a reference to one static empty list, so
// the result can be iterated without a check. For a known key the reference points into this
// object and must not outlive it.
const QList<Content> &FilmographyLists::at(const QString &key) const
{
    static const QList<Content> none;
    for (const auto &entry : entries) {
        if (entry.first == key)
            return entry.second;
    }
    return none;
}

// ---- creation and the home load ----

ContentProvider::ContentProvider(QObject *parent) : ContentProvider(std::make_shared<ApiContentSource>(), parent)
{}

// Gives each list pointer an empty list at once. The accessors and loaders dereference these
// pointers without a null test, so a list added to the class needs its entry here too.
ContentProvider::ContentProvider(std::shared_ptr<ContentSource> source, QObject *parent)
    : QObject(parent), _source(std::move(source)), _allContents(newList<Content>()),
      _topTenContents(newList<Content>()), _newMovies(newList<Content>()), _newSeries(newList<Content>()),
      _newAnimes(newList<Content>()), _latestEpisodes(newList<LatestEpisode>()),
      _latestSeriesEpisodes(newList<LatestEpisode>()), _latestAnimeEpisodes(newList<LatestAnimeEpisode>()),
      _discoverMovies(newList<Content>()), _discoverSeries(newList<Content>()), _discoverAnimes(newList<Content>())
{
    // Runs in the body, after the members are set up, because the load begins immediately and uses
    // _source and the paging states.
    spawn(_initializeData());
}

ContentProvider::~ContentProvider() = default;

// Runs the first home load and then sets up the periodic one. loadHomePageData handles
// std::exception itself, so the timer is created after a failed first load as well.
QCoro::Task<void> ContentProvider::_initializeData()
{
    auto alive = mounted(this);
    co_await loadHomePageData();
    if (!alive)
        co_return;
    emit changed();
    // The timer is made after the load has ended, so ticks cannot overlap the first visible load.
    // Deleting a null pointer does nothing, which is the case on the first run.
    delete _refreshTimer;
    _refreshTimer = new QTimer(this);
    // Ticks are never awaited: a tick starts a refresh whether or not the last one has ended.
    connect(_refreshTimer, &QTimer::timeout, this, [this] { spawn(loadHomePageData(true)); });
    Clock::start(*_refreshTimer, refreshInterval);
}

// Notifies even when the flag keeps its value. Callers rely on this: a member changed just before
// the call is announced by the same signal.
void ContentProvider::_setLoading(bool loading)
{
    _isLoading = loading;
    emit changed();
}

// Starts the seven list loaders and waits for all of them. A QCoro task begins running when it is
// called, so the requests overlap and the order of the awaits below does not decide which is sent
// first. The loaders catch std::exception themselves, so one failed list does not keep the others
// from arriving. A silent refresh leaves isLoading and error as they are.
QCoro::Task<void> ContentProvider::loadHomePageData(bool silentRefresh)
{
    auto alive = mounted(this);
    try {
        if (!silentRefresh) {
            _setLoading(true);
            _error.clear();
        }
        // Started one right after the other; only the top-ten requests wait for each other.
        auto topTen = _loadTopTenContents();
        auto movies = _loadNewTitles(NewTitles::movies);
        auto animes = _loadNewTitles(NewTitles::animes);
        auto series = _loadNewTitles(NewTitles::series);
        auto episodes = _loadLatestEpisodes();
        auto seriesEpisodes = _loadLatestEpisodeRows(EpisodeRows::series);
        auto animeEpisodes = _loadLatestEpisodeRows(EpisodeRows::anime);
        co_await std::move(topTen);
        co_await std::move(movies);
        co_await std::move(animes);
        co_await std::move(series);
        co_await std::move(episodes);
        co_await std::move(seriesEpisodes);
        co_await std::move(animeEpisodes);
        // The flag and the signals belong to the provider, which may have been destroyed during
        // any of the awaits above.
        if (!alive)
            co_return;
        // Both kinds of load finish with three notifications: this one, one from the branch below
        // and the last one. The top ten depend on them, since their loader does not emit changed()
        // itself.
        emit changed();
        // A silent refresh leaves the flag to the visible loads: it notifies as they do.
        if (silentRefresh)
            emit changed();
        else
            _setLoading(false);
        emit changed();
    } catch (const std::exception &e) {
        if (!alive)
            co_return;
        if (!silentRefresh) {
            // The error is set before the flag, so the signal from _setLoading shows both changes
            // together.
            _error = homeErrorPrefix + errorText(e);
            _setLoading(false);
        } else {
            emit changed();
        }
    }
}

// Fetches the three top lists one after the other and merges them. The member is replaced only
// when all three have been read; a failure at any step keeps the previous list.
QCoro::Task<void> ContentProvider::_loadTopTenContents()
{
    auto alive = mounted(this);
    try {
        Json movies = co_await _source->getTop10Movies();
        if (!alive)
            co_return;
        QList<Content> rows = readContents(movies, QStringLiteral("movie"));
        Json series = co_await _source->getTop10Series();
        if (!alive)
            co_return;
        rows += readContents(series, QStringLiteral("series"));
        Json animes = co_await _source->getTop10Animes();
        if (!alive)
            co_return;
        rows += readContents(animes, QStringLiteral("anime"));
        // Orders by views, highest first. The sort is stable, so equal counts keep the order
        // movies, series, animes: a movie with 50, a series with 80 and an anime with 50 become
        // series, movie, anime. The merged list is not shortened, so three answers of ten rows
        // give thirty.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Content &a, const Content &b) { return a.views() > b.views(); });
        _topTenContents = newList(std::move(rows));
    } catch (const std::exception &e) {
        qCDebug(lcCatalogue) << "top ten not loaded:" << e.what();
    }
}

// Returns the member itself, so changes through the reference take effect directly. As it points
// into the provider, code that has awaited must check `alive` before using it.
ContentProvider::PageState &ContentProvider::_paging(NewTitles which)
{
    switch (which) {
    case NewTitles::movies:
        return _newMoviesPaging;
    case NewTitles::series:
        return _newSeriesPaging;
    case NewTitles::animes:
        return _newAnimesPaging;
    }
    return _newMoviesPaging;
}

// Returns the shared pointer by reference, which gives callers two choices: assigning to it swaps
// in a new list object, while going through it changes the list that views already hold.
SharedList<Content> &ContentProvider::_list(NewTitles which)
{
    switch (which) {
    case NewTitles::movies:
        return _newMovies;
    case NewTitles::series:
        return _newSeries;
    case NewTitles::animes:
        return _newAnimes;
    }
    return _newMovies;
}

// The limit sent is the same pageSize the callers use to judge whether a page was full; the two
// must stay equal for hasMore to be right. A value outside the enumerators sends no request and
// gives no rows.
QCoro::Task<Json> ContentProvider::_requestNewTitles(NewTitles which, int page)
{
    const ::Paging paging {.page = page, .limit = pageSize};
    switch (which) {
    case NewTitles::movies:
        co_return co_await _source->getLatestMovies(paging);
    case NewTitles::series:
        co_return co_await _source->getLatestSeries(paging);
    case NewTitles::animes:
        co_return co_await _source->getLatestAnimes(paging);
    }
    co_return Json::array();
}

// Indexed by the numeric value of NewTitles, so the texts must stay in the enum's order: animes is
// 2 and gives "anime". The index is not checked and must be 0 to 2.
static QString typeTextOf(int which)
{
    static const QString texts[] = {QStringLiteral("movie"), QStringLiteral("series"), QStringLiteral("anime")};
    return texts[which];
}

// Loads page 1 of one title list and replaces the list. The generation moves on both before the
// request and after the answer. With generation 4, the start makes it 5; a load-more begun during
// the wait remembers 5; the replacement makes it 6, so that load-more's page no longer matches and
// is dropped.
QCoro::Task<void> ContentProvider::_loadNewTitles(NewTitles which)
{
    auto alive = mounted(this);
    PageState &paging = _paging(which);
    // loadingMore is deliberately not reset here: a load-more still under way clears its own flag
    // when it ends.
    paging.page = 1;
    paging.hasMore = true;
    ++paging.generation;
    try {
        Json answer = co_await _requestNewTitles(which, 1);
        if (!alive)
            co_return;
        // Parsed before the list is replaced, so a bad row throws to the handler below and the old
        // rows stay.
        QList<Content> rows = readContents(answer, typeTextOf(int(which)));
        PageState &p = _paging(which);
        p.page = 1;
        // A full page is taken to mean that more may follow: 20 rows give true, 19 give false. If
        // the last page happens to be full, one more request is needed to find the end.
        p.hasMore = rows.size() >= pageSize;
        ++p.generation; // a load-more started against the old list no longer applies
        _list(which) = newList(std::move(rows));
        // Of the three title lists only the new movies feed _allContents.
        if (which == NewTitles::movies)
            _updateAllContents();
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcCatalogue) << "new titles not loaded:" << e.what();
    }
}

// This list has no paging, so there is no PageState or generation to keep; each successful answer
// replaces it.
QCoro::Task<void> ContentProvider::_loadLatestEpisodes()
{
    auto alive = mounted(this);
    try {
        Json answer = co_await _source->getLatestEpisodes();
        if (!alive)
            co_return;
        _latestEpisodes = newList(readRows<LatestEpisode>(answer));
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcCatalogue) << "latest episodes not loaded:" << e.what();
    }
}

// The episode counterpart of _loadNewTitles, with the same generation steps before and after the
// request. The two lists hold different row types, which is why replaceRows is a template and
// hands back just the row count needed for paging.
QCoro::Task<void> ContentProvider::_loadLatestEpisodeRows(EpisodeRows which)
{
    auto alive = mounted(this);
    PageState &paging = which == EpisodeRows::series ? _latestSeries : _latestAnime;
    paging.page = 1;
    paging.hasMore = true;
    ++paging.generation;
    try {
        const bool series = which == EpisodeRows::series;
        Json answer;
        if (series)
            answer = co_await _source->getLatestSeriesEpisodes(1);
        else
            answer = co_await _source->getLatestEpisodeAnimes(1);
        if (!alive)
            co_return;
        const qsizetype count
            = series ? replaceRows(_latestSeriesEpisodes, answer) : replaceRows(_latestAnimeEpisodes, answer);
        paging.page = 1;
        paging.hasMore = count >= pageSize;
        ++paging.generation;
        emit changed();
    } catch (const std::exception &e) {
        qCDebug(lcCatalogue) << "latest episode rows not loaded:" << e.what();
    }
}

// Rebuilds the combined list from the new movies followed by the top ten as they are at this
// moment. It is called when movie rows arrive, not when the top ten change.
void ContentProvider::_updateAllContents()
{
    QList<Content> kept;
    QSet<qint64> seen;
    // Rows are compared by id alone and the first one wins: movies 1, 2 and top ten 2, 3 give 1,
    // 2, 3, with 2 taken from the movies. The braces copy the shared pointers, not the rows.
    for (const SharedList<Content> &list : {_newMovies, _topTenContents}) {
        for (const Content &c : *list) {
            if (!seen.contains(c.id())) {
                seen.insert(c.id());
                kept.append(c);
            }
        }
    }
    _allContents = newList(std::move(kept));
}

// ---- load-more ----

QCoro::Task<void> ContentProvider::loadMoreNewMovies()
{
    // This and the following load-more calls are plain functions that return the task of the
    // shared coroutine, so the work has already begun when the caller receives the task.
    return _loadMoreNewTitles(NewTitles::movies);
}
QCoro::Task<void> ContentProvider::loadMoreNewSeries()
{
    return _loadMoreNewTitles(NewTitles::series);
}
QCoro::Task<void> ContentProvider::loadMoreNewAnimes()
{
    return _loadMoreNewTitles(NewTitles::animes);
}
QCoro::Task<void> ContentProvider::loadMoreLatestSeriesEpisodes()
{
    return _loadMoreEpisodeRows(EpisodeRows::series);
}
QCoro::Task<void> ContentProvider::loadMoreLatestAnimeEpisodes()
{
    return _loadMoreEpisodeRows(EpisodeRows::anime);
}

// Fetches the page after the last one loaded. Does nothing, and emits nothing, if a load-more for
// the same list is running or the last page was short.
QCoro::Task<void> ContentProvider::_loadMoreNewTitles(NewTitles which)
{
    auto alive = mounted(this);
    {
        PageState &paging = _paging(which);
        if (paging.loadingMore || !paging.hasMore)
            co_return;
        // Set before the signal and the first await, so a repeated call, even one made by a
        // listener of changed(), finds the flag and returns.
        paging.loadingMore = true;
    }
    emit changed();
    // Generation and page are read with no await between them, so both describe the same state of
    // the list.
    const quint64 generation = _paging(which).generation;
    const qint64 nextPage = _paging(which).page + 1;
    try {
        Json answer = co_await _requestNewTitles(which, int(nextPage));
        if (!alive)
            co_return;
        // The home load replaced this list meanwhile: this page belongs to the old one.
        if (_paging(which).generation == generation) {
            QList<Content> rows = readContents(answer, typeTextOf(int(which)));
            PageState &paging = _paging(which);
            _list(which)->append(rows); // the same list object: views holding it see the new rows
            // Advanced only once the rows are in. With page 1 and 20 rows loaded, an answer of 7
            // rows leaves 27 rows, page 2 and hasMore false.
            paging.page = nextPage;
            paging.hasMore = rows.size() >= pageSize;
            if (which == NewTitles::movies)
                _updateAllContents();
        }
    } catch (const std::exception &e) {
        // Page and hasMore are unchanged after a failure, so the next call asks for the same page
        // again.
        qCDebug(lcCatalogue) << "next page not loaded:" << e.what();
    }
    if (!alive)
        co_return;
    // Cleared after success, failure and a dropped page alike; if it stayed set, this list would
    // refuse every later load-more.
    _paging(which).loadingMore = false;
    emit changed();
}

// Works as _loadMoreNewTitles does, but appendRows swaps in a new list object, so views must fetch
// the list again after changed().
QCoro::Task<void> ContentProvider::_loadMoreEpisodeRows(EpisodeRows which)
{
    auto alive = mounted(this);
    auto state = [this, which]() -> PageState & { return which == EpisodeRows::series ? _latestSeries : _latestAnime; };
    if (state().loadingMore || !state().hasMore)
        co_return;
    state().loadingMore = true;
    emit changed();
    const quint64 generation = state().generation;
    const qint64 nextPage = state().page + 1;
    try {
        const bool series = which == EpisodeRows::series;
        Json answer;
        if (series)
            answer = co_await _source->getLatestSeriesEpisodes(int(nextPage));
        else
            answer = co_await _source->getLatestEpisodeAnimes(int(nextPage));
        if (!alive)
            co_return;
        if (state().generation == generation) {
            const qsizetype count
                = series ? appendRows(_latestSeriesEpisodes, answer) : appendRows(_latestAnimeEpisodes, answer);
            // An empty page ends the paging without moving the page number: after page 3, an empty
            // page 4 leaves page at 3. The title lists would move to 4 in that case.
            if (count == 0) {
                state().hasMore = false;
            } else {
                state().page = nextPage;
                state().hasMore = count >= pageSize;
            }
        }
    } catch (const std::exception &e) {
        qCDebug(lcCatalogue) << "next episode page not loaded:" << e.what();
    }
    if (!alive)
        co_return;
    state().loadingMore = false;
    emit changed();
}

// ---- details ----

QCoro::Task<std::optional<Content>> ContentProvider::getDetails(Content content)
{
    // Movies leave the switch and share the last return with any unlisted type. `content` is taken
    // by value, so it lives in the coroutine for as long as the call waits.
    switch (content.type()) {
    case ContentType::anime:
        co_return co_await getAnimeDetails(content.id());
    case ContentType::series:
        co_return co_await getSeriesDetails(content.id());
    case ContentType::movie:
        break;
    }
    co_return co_await getMovieDetails(content.id());
}

// A cached title is returned without any signal or change of isLoading. With forceRefresh the
// lookup is skipped, but a successful answer still overwrites the cache entry, and a failed one
// leaves the old entry there. An empty result means either that the source had no answer or that
// the request failed; the second case also sets the error text.
QCoro::Task<std::optional<Content>> ContentProvider::getMovieDetails(qint64 id, bool forceRefresh)
{
    if (!forceRefresh) {
        auto it = _movieDetailsCache.constFind(id);
        if (it != _movieDetailsCache.constEnd())
            co_return *it;
    }
    auto alive = mounted(this);
    _setLoading(true);
    _error.clear();
    try {
        std::optional<Json> answer = co_await _source->getMovieDetails(id);
        if (!alive)
            co_return std::nullopt;
        // The missing answer is not cached, so the next call asks the source again.
        if (!answer) {
            _setLoading(false);
            co_return std::nullopt;
        }
        Content content = Content::fromJson(*answer, QStringLiteral("movie"));
        _movieDetailsCache.insert(id, content);
        _setLoading(false);
        co_return content;
    } catch (const std::exception &e) {
        if (!alive)
            co_return std::nullopt;
        _error = QStringLiteral("Film detaylari yuklenirken hata olustu: ") + errorText(e);
    }
    // Reached only after a caught failure, since every path through the try block returns. The
    // signal announces the new error together with the end of loading.
    _setLoading(false);
    co_return std::nullopt;
}

QCoro::Task<std::optional<Content>> ContentProvider::getSeriesDetails(qint64 id)
{
    return _getShowDetails(id, ContentType::series);
}

QCoro::Task<std::optional<Content>> ContentProvider::getAnimeDetails(qint64 id)
{
    return _getShowDetails(id, ContentType::anime);
}

// Looks in three places in turn: the cache of the type, the combined list and the source. Series
// and animes have separate caches, so equal ids of the two types do not clash.
QCoro::Task<std::optional<Content>> ContentProvider::_getShowDetails(qint64 id, ContentType type)
{
    const bool series = type == ContentType::series;
    QHash<qint64, Content> &cache = series ? _seriesDetailsCache : _animeDetailsCache;
    if (auto it = cache.constFind(id); it != cache.constEnd())
        co_return *it;
    auto alive = mounted(this);
    _setLoading(true);
    _error.clear();
    try {
        // A listed title that already carries its TMDB id and cast rows serves as its details.
        auto listed = std::find_if(_allContents->cbegin(), _allContents->cend(),
                                   [&](const Content &c) { return c.id() == id && c.type() == type; });
        // The end test must come first, as the other conditions dereference the iterator. A
        // missing TMDB id counts as 0 and fails the test, and so does an empty cast list; in those
        // cases the details are requested below.
        if (listed != _allContents->cend() && listed->id() != 0 && listed->tmdbId().value_or(0) > 0 && listed->casts()
            && !listed->casts()->empty()) {
            Content content = *listed;
            cache.insert(id, content);
            _setLoading(false);
            co_return content;
        }
        std::optional<Json> answer;
        if (series)
            answer = co_await _source->getSeriesDetails(id);
        else
            answer = co_await _source->getAnimeDetails(id);
        if (!alive)
            co_return std::nullopt;
        if (!answer) {
            _setLoading(false);
            co_return std::nullopt;
        }
        Content content = Content::fromJson(*answer, QString::fromLatin1(typeTextOf(type)));
        (series ? _seriesDetailsCache : _animeDetailsCache).insert(id, content);
        _setLoading(false);
        co_return content;
    } catch (const std::exception &e) {
        if (!alive)
            co_return std::nullopt;
        _error = (series ? QStringLiteral("Dizi detaylari yuklenirken hata olustu: ")
                         : QStringLiteral("Anime detaylari yuklenirken hata olustu: "))
                 + errorText(e);
    }
    _setLoading(false);
    co_return std::nullopt;
}

// ---- seasons ----

QCoro::Task<Json> ContentProvider::getSeasonsForSeriesFromApi(qint64 id)
{
    return _getSeasons(id, ContentType::series);
}
QCoro::Task<Json> ContentProvider::getSeasonsForAnimeFromApi(qint64 id)
{
    return _getSeasons(id, ContentType::anime);
}

// Unlike the detail calls, this changes neither isLoading nor the error and emits nothing:
// failures reach the caller as exceptions. A cached answer is returned without a request.
QCoro::Task<Json> ContentProvider::_getSeasons(qint64 id, ContentType type)
{
    const bool series = type == ContentType::series;
    {
        const QHash<qint64, Json> &cache = series ? _seriesSeasonsCache : _animeSeasonsCache;
        if (auto it = cache.constFind(id); it != cache.constEnd())
            co_return *it;
    }
    auto alive = mounted(this);
    const QUrl uri(AppConfig::apiBaseUrl() + (series ? QStringLiteral("/series/") : QStringLiteral("/animes/"))
                   + QString::number(id));
    // From here to the cache insert only local values are used. That lets the caller still receive
    // its seasons, or the exception, if the provider is destroyed while the request runs.
    HttpResponse response = co_await _source->signedGet(uri, seasonRequestHeaders());
    if (response.statusCode != 200) {
        throw PlainException((series ? QStringLiteral("Dizi detayları API'den alınamadı: ")
                                     : QStringLiteral("Anime detayları API'den alınamadı: "))
                             + QString::number(response.statusCode));
    }
    Json detail;
    try {
        // The parser rejects malformed UTF-8.
        detail = parseJson(response.body.constBegin(), response.body.constEnd());
    } catch (const Json::exception &e) {
        throw PlainException(QString::fromUtf8(e.what()));
    }
    // Valid JSON may still be a list or a number; the steps below look up keys and need an object.
    if (!detail.is_object())
        throw PlainException(QStringLiteral("season answer is not an object"));
    // Must run before seasonMaps, which looks for one fixed spelling of each key.
    normalizeDetailSeasonEpisodeKeys(detail);
    Json seasons = seasonMaps(detail);
    // Only the insert needs the provider. An empty season list is cached too, so a title without
    // seasons is not requested again.
    if (alive)
        (series ? _seriesSeasonsCache : _animeSeasonsCache).insert(id, seasons);
    co_return seasons;
}

// ---- discover ----

QCoro::Task<void> ContentProvider::loadDiscoverMovies(QString genre, QString sort, QString year)
{
    return _loadDiscover(ContentType::movie, std::move(genre), std::move(sort), std::move(year));
}
QCoro::Task<void> ContentProvider::loadDiscoverSeries(QString genre, QString sort, QString year)
{
    return _loadDiscover(ContentType::series, std::move(genre), std::move(sort), std::move(year));
}
QCoro::Task<void> ContentProvider::loadDiscoverAnimes(QString genre, QString sort, QString year)
{
    return _loadDiscover(ContentType::anime, std::move(genre), std::move(sort), std::move(year));
}

// Loads one discover list under the shared isLoading flag. A failure is only logged: the error
// stays empty and the earlier list remains. The filter strings are taken by value, so they last
// while the request is waiting.
QCoro::Task<void> ContentProvider::_loadDiscover(ContentType type, QString genre, QString sort, QString year)
{
    auto alive = mounted(this);
    _setLoading(true);
    _error.clear();
    try {
        Json answer;
        switch (type) {
        case ContentType::movie:
            answer = co_await _source->getDiscoverMovies(genre, sort, year);
            break;
        case ContentType::series:
            answer = co_await _source->getDiscoverSeries(genre, sort, year);
            break;
        case ContentType::anime:
            answer = co_await _source->getDiscoverAnimes(genre, sort, year);
            break;
        }
        if (!alive)
            co_return;
        // The new list is complete before the member is replaced, and a view that sorted the old
        // list in place keeps that list object. The closing _setLoading announces the change.
        SharedList<Content> list = newList(readContents(answer, QString::fromLatin1(typeTextOf(type))));
        (type == ContentType::movie    ? _discoverMovies
         : type == ContentType::series ? _discoverSeries
                                       : _discoverAnimes)
            = std::move(list);
    } catch (const std::exception &e) {
        qCDebug(lcCatalogue) << "discover list not loaded:" << e.what();
    }
    if (!alive)
        co_return;
    _setLoading(false);
}

// Collects the known titles of each type from the new, discover, top-ten and combined lists, in
// that order. Duplicates are kept: a movie present in the new movies, the top ten and the combined
// list appears three times.
FilmographyLists ContentProvider::getFilmographyContentLists() const
{
    auto build = [this](ContentType type, const SharedList<Content> &fresh, const SharedList<Content> &discover) {
        // A copy, so the additions below do not reach the shared list that views hold.
        QList<Content> out = *fresh;
        out += *discover;
        for (const Content &c : *_topTenContents)
            if (c.type() == type)
                out.append(c);
        for (const Content &c : *_allContents)
            if (c.type() == type)
                out.append(c);
        return out;
    };
    // These keys are the ones FilmographyLists::at() must be asked for; any other key gives its
    // empty list.
    FilmographyLists lists;
    lists.entries.emplace_back(QStringLiteral("movies"), build(ContentType::movie, _newMovies, _discoverMovies));
    lists.entries.emplace_back(QStringLiteral("series"), build(ContentType::series, _newSeries, _discoverSeries));
    lists.entries.emplace_back(QStringLiteral("animes"), build(ContentType::anime, _newAnimes, _discoverAnimes));
    return lists;
}
