/*
 * Runs a full-page grid of titles or newest episodes that grows as the user scrolls. The page
 * title picks a mode, and that mode decides which list is filled, which loader runs and what a tap
 * does. The loaders append to the mode's list and call rebuild(), which turns the list into cells
 * and hands them to the model; the model works out which rows changed. A "has more" flag per paged
 * list both permits the next request and shows the spinner row. Work that waits on the network
 * checks afterwards that the page still exists and is still shown before it goes on.
 */
#include "screens/all_contents/all_contents_screen.h"

#include "providers/app_states.h"
#include "providers/content_provider.h"
#include "screens/routes.h"
#include "navigation/video_player_route.h"
#include "services/core/api_service.h"
#include "utils/errors.h"
#include "toolkit/navigator.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "utils/json_read.h"
#include "utils/log.h"
#include "utils/playable_link.h"
#include "widgets/content_card.h"

#include <QTimer>
#include <algorithm>
#include <cmath>

using namespace jsonread;

// ---- Model

void AllContentsModel::sync(const QList<QVariantMap> &cells, bool spinner)
{
    // Brings the rows to the new cells with as few changes as it can, so a view keeps its place
    // while pages are appended. If the old cells are an unchanged prefix of the new ones, only the
    // tail is inserted; a changed, removed or reordered old cell resets the whole model.
    const int before = count();
    // The size test has to come first: std::equal reads as many entries from the new list as the
    // old one holds.
    const bool appended = cells.size() >= _cells.size() && std::equal(_cells.begin(), _cells.end(), cells.begin());
    if (!appended) {
        beginResetModel();
        _cells = cells;
        _spinner = spinner;
        endResetModel();
    } else {
        // The spinner sits after the last cell, so it leaves before cells are inserted and returns
        // behind them. Going from 20 cells with a spinner to 21 with one removes row 20, inserts
        // row 20, then inserts the spinner as row 21.
        if (_spinner) {
            beginRemoveRows({}, int(_cells.size()), int(_cells.size()));
            _spinner = false;
            endRemoveRows();
        }
        if (cells.size() > _cells.size()) {
            // Qt expects the data to change between the begin and end calls, so the list is
            // replaced here and not earlier.
            beginInsertRows({}, int(_cells.size()), int(cells.size()) - 1);
            _cells = cells;
            endInsertRows();
        }
        if (spinner) {
            beginInsertRows({}, int(_cells.size()), int(_cells.size()));
            _spinner = true;
            endInsertRows();
        }
    }
    // Compared over the whole sync, not per step: 20 cells and a spinner becoming 21 cells without
    // one is still 21 rows, so no signal is sent.
    if (before != count())
        emit countChanged();
}

int AllContentsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : count();
}

QVariant AllContentsModel::data(const QModelIndex &index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= count())
        return {};
    // The row past the last cell can only be the spinner, as the range check above has already
    // refused anything further.
    const bool spinner = row >= _cells.size();
    if (role == KindRole)
        return spinner ? QStringLiteral("spinner") : _cells.at(row).value(QStringLiteral("kind")).toString();
    if (role == CellRole)
        return spinner ? QVariantMap() : _cells.at(row);
    return {};
}

QHash<int, QByteArray> AllContentsModel::roleNames() const
{
    return {{KindRole, "kind"}, {CellRole, "cell"}};
}

// ---- Page

AllContentsScreenState::Mode AllContentsScreenState::modeFor(const QString &title)
{
    // The visible heading doubles as the key, matched exactly. Changing one of these texts here or
    // where the page is opened makes it fall through to the plain titles mode.
    if (title == QStringLiteral("Yeni Dizi Bölümleri"))
        return Mode::seriesEpisodes;
    if (title == QStringLiteral("Yeni Anime Bölümleri"))
        return Mode::animeEpisodes;
    if (title == QLatin1String("Top 10"))
        return Mode::top10;
    return Mode::titles;
}

AllContentsScreenState::AllContentsScreenState(QString title, QList<Content> contents, QObject *parent)
    : QObject(parent), _title(std::move(title)), _mode(modeFor(_title)), _model(new AllContentsModel(this))
{
    if (episodeMode()) {
        // The first page loads once the page is on its navigator.
        QTimer::singleShot(
            0, this, [this] { spawn(_mode == Mode::seriesEpisodes ? _loadMoreEpisodes() : _loadMoreAnimeEpisodes()); });
    } else {
        // The list handed in is used only by the title modes; an episode page starts empty and
        // fetches its own rows.
        _contents = std::move(contents);
        // A top 10 is complete as given, so clearing the flag keeps the spinner row away.
        if (_mode == Mode::top10)
            _hasMoreContents = false;
    }
    rebuild();
}

bool AllContentsScreenState::isShown() const
{
    return bool(ShownGuard::of(this));
}

void AllContentsScreenState::rebuild()
{
    // Builds the cells of the current mode from scratch each time. This is cheap for the view
    // because sync() passes on only the differences, so callers may call it after each row or flag
    // change.
    QList<QVariantMap> cells;
    bool more = false;
    switch (_mode) {
    case Mode::titles:
    case Mode::top10:
        for (int i = 0; i < _contents.size(); ++i) {
            QVariantMap card = ContentCardRules::cardData(_contents.at(i));
            // Rank 0 means no rank: in a top 10 the first title gets 1 and the tenth 10, while an
            // eleventh and all titles in the other mode get 0.
            cells.append({{QStringLiteral("kind"), QStringLiteral("title")},
                          {QStringLiteral("card"), card},
                          {QStringLiteral("rank"), _mode == Mode::top10 && i < 10 ? i + 1 : 0}});
        }
        more = _hasMoreContents;
        break;
    case Mode::seriesEpisodes:
        // The episode's own still is preferred, with the show's poster when there is none.
        for (const LatestEpisode &e : std::as_const(_seriesEpisodes))
            cells.append({{QStringLiteral("kind"), QStringLiteral("episode")},
                          {QStringLiteral("image"), e.episodeStillPath.value_or(e.posterPath)},
                          {QStringLiteral("title"), e.formattedTitle()},
                          {QStringLiteral("time"), e.updateTimeFormatted()}});
        more = _hasMoreSeriesEpisodes;
        break;
    case Mode::animeEpisodes:
        for (const LatestAnimeEpisode &e : std::as_const(_animeEpisodes))
            cells.append({{QStringLiteral("kind"), QStringLiteral("episode")},
                          {QStringLiteral("image"), e.episodeStillPath.value_or(e.posterPath)},
                          {QStringLiteral("title"), e.formattedTitle()},
                          {QStringLiteral("time"), e.updateTimeFormatted()}});
        more = _hasMoreAnimeEpisodes;
        break;
    }
    _model->sync(cells, more);
    emit changed();
}

GridGeometry AllContentsScreenState::grid(double width, bool episodes)
{
    const double maxCell = episodes ? 200 : 260;
    const double spacing = episodes ? 28 : 24;
    const double aspect = episodes ? 0.45 : 0.6190476190476191;
    // Rounding up prefers more, narrower columns; the lower bound of 1 avoids dividing by zero at
    // width 0. For titles at width 1000: 1000 / 284 = 3.52, so 4 columns, each (1000 - 3 * 24) / 4
    // = 232 wide and about 375 high. For episodes: 1000 / 228 = 4.39, so 5 columns of 177.6.
    const int columns = std::max(1, int(std::ceil(width / (maxCell + spacing))));
    const double cellWidth = (width - spacing * (columns - 1)) / columns;
    return {columns, cellWidth, cellWidth / aspect};
}

QVariantMap AllContentsScreenState::gridFor(double width) const
{
    const GridGeometry g = grid(width, episodeMode());
    // The column spacing must equal the spacing used in grid(), or the columns no longer fill the
    // width exactly. The row spacing plays no part in that sum.
    return {{QStringLiteral("columns"), g.columns},
            {QStringLiteral("cellWidth"), g.cellWidth},
            {QStringLiteral("cellHeight"), g.cellHeight},
            {QStringLiteral("rowSpacing"), episodeMode() ? 36 : 28},
            {QStringLiteral("columnSpacing"), episodeMode() ? 28 : 24}};
}

bool AllContentsScreenState::shouldLoadMore(double offset, double maxExtent, bool loading, bool hasMore)
{
    // Asks for more from 200 before the end: with an extent of 1000, offset 800 loads and 799 does
    // not. Content that fits without scrolling has extent 0, so offset 0 already qualifies.
    return offset >= maxExtent - 200 && !loading && hasMore;
}

void AllContentsScreenState::onScroll(double offset, double maxExtent)
{
    switch (_mode) {
    case Mode::seriesEpisodes:
        if (shouldLoadMore(offset, maxExtent, _isLoadingSeriesEpisodes, _hasMoreSeriesEpisodes))
            spawn(_loadMoreEpisodes());
        break;
    case Mode::animeEpisodes:
        if (shouldLoadMore(offset, maxExtent, _isLoadingAnimeEpisodes, _hasMoreAnimeEpisodes))
            spawn(_loadMoreAnimeEpisodes());
        break;
    case Mode::top10:
        break;
    case Mode::titles:
        if (shouldLoadMore(offset, maxExtent, _isLoadingContents, _hasMoreContents))
            spawn(_loadMoreContents());
        break;
    }
}

void AllContentsScreenState::close()
{
    if (auto *nav = Navigator::of(this))
        nav->pop();
}

void AllContentsScreenState::tap(int index)
{
    // The index comes from the view and may be out of date, so it is checked against the list of
    // the current mode; this also ignores a tap on the spinner row. The entry is passed by value,
    // so the task keeps its own copy if the list changes while it waits.
    switch (_mode) {
    case Mode::titles:
    case Mode::top10:
        if (index >= 0 && index < _contents.size())
            spawn(_navigateToContentDetails(_contents.at(index)));
        break;
    case Mode::seriesEpisodes:
        if (index >= 0 && index < _seriesEpisodes.size())
            spawn(_playEpisodeDirectly(_seriesEpisodes.at(index)));
        break;
    case Mode::animeEpisodes:
        if (index >= 0 && index < _animeEpisodes.size())
            spawn(_playAnimeEpisodeDirectly(_animeEpisodes.at(index)));
        break;
    }
}

QCoro::Task<void> AllContentsScreenState::_loadMoreContents()
{
    if (_mode != Mode::titles)
        co_return;
    // Both guards are taken before the first wait. The first tells whether the object still exists
    // and must be tested before any member is touched; the second tells whether the page is still
    // shown.
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    // Set before the first wait, so scroll events that arrive during the request are refused by
    // shouldLoadMore().
    _isLoadingContents = true;
    rebuild();
    try {
        // The first title decides which endpoint serves the entire list. With no titles there is
        // nothing to go by: no request is made, the page stays an empty array and the list is
        // marked as finished below.
        const ContentType type = _contents.isEmpty() ? ContentType::movie : _contents.first().type();
        Json page = Json::array();
        if (!_contents.isEmpty()) {
            ApiService &api = ApiService::instance();
            const Paging paging {_contentPage + 1, 20};
            switch (type) {
            case ContentType::anime:
                page = co_await api.getLatestAnimes(paging);
                break;
            case ContentType::series:
                page = co_await api.getLatestSeries(paging);
                break;
            case ContentType::movie:
                page = co_await api.getLatestMovies(paging);
                break;
            }
            if (!self || !shown)
                co_return;
        }
        if (page.is_array() && !page.empty()) {
            // Moves on only after a page with rows has arrived, so a failed request leaves the
            // counter alone and the next scroll asks for the same page. If a row throws later in
            // the loop, the rows before it stay and the next request is for the following page.
            ++_contentPage;
            for (const Json &row : page) {
                _contents.append(Content::fromJson(row, contentTypeText(type)));
                rebuild();
            }
        } else {
            // An empty page, or an answer that is not an array, counts as the end; this stops
            // further requests and removes the spinner.
            _hasMoreContents = false;
            rebuild();
        }
    } catch (...) {
        // the page is lost; the flag below is cleared all the same
        logIgnoredFailure(lcScreens, "all contents: a page of titles");
    }
    if (!self)
        co_return;
    _isLoadingContents = false;
    rebuild();
}

QCoro::Task<void> AllContentsScreenState::_loadMoreEpisodes()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    _isLoadingSeriesEpisodes = true;
    rebuild();
    try {
        // Asks for the page the counter holds and advances it afterwards, unlike the titles
        // loader, which asks for the counter plus one.
        const Json page = co_await ApiService::instance().getLatestSeriesEpisodes(_seriesEpisodePage);
        if (!self || !shown)
            co_return;
        if (page.is_array() && !page.empty()) {
            // The counter moves on first: a row that cannot be read keeps the rows before it.
            ++_seriesEpisodePage;
            for (const Json &row : page) {
                _seriesEpisodes.append(LatestEpisode::fromJson(row));
                rebuild();
            }
        } else {
            _hasMoreSeriesEpisodes = false;
            rebuild();
        }
    } catch (...) {
        // The rows read so far stay; the flag below is cleared all the same.
        logIgnoredFailure(lcScreens, "all contents: a page of series episodes");
    }
    if (!self)
        co_return;
    _isLoadingSeriesEpisodes = false;
    rebuild();
}

QCoro::Task<void> AllContentsScreenState::_loadMoreAnimeEpisodes()
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    _isLoadingAnimeEpisodes = true;
    rebuild();
    try {
        const Json page = co_await ApiService::instance().getLatestAnimeEpisodes(_animeEpisodePage);
        if (!self || !shown)
            co_return;
        if (page.is_array() && !page.empty()) {
            // All rows or none: a bad row drops the page and the same page is asked for again.
            QList<LatestAnimeEpisode> rows;
            for (const Json &row : page)
                rows.append(LatestAnimeEpisode::fromJson(row));
            // Reached only when each row has been read, so the counter and the list move together
            // and a retry cannot add rows twice.
            ++_animeEpisodePage;
            _animeEpisodes.append(rows);
            rebuild();
        } else {
            _hasMoreAnimeEpisodes = false;
            rebuild();
        }
    } catch (...) {
        // The page is dropped and asked for again; the flag below is cleared all the same.
        logIgnoredFailure(lcScreens, "all contents: a page of anime episodes");
    }
    if (!self)
        co_return;
    _isLoadingAnimeEpisodes = false;
    rebuild();
}

void AllContentsScreenState::showSnack(const QString &text)
{
    if (!isShown())
        return;
    if (auto *host = SnackBarHost::of(this))
        host->showText(text, QColor(0xFF323232), 4000);
}

QCoro::Task<void> AllContentsScreenState::_navigateToContentDetails(Content content)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    _detailDialogOpen = true;
    emit changed();
    std::optional<Content> details;
    try {
        auto *states = AppStates::current();
        // A missing provider leaves the details empty and so ends in the same message as a failed
        // request.
        QPointer<ContentProvider> p
            = states ? qobject_cast<ContentProvider *>(states->get(QStringLiteral("ContentProvider"))) : nullptr;
        if (p)
            details = co_await p->getDetails(content);
    } catch (...) {
        details.reset();
    }
    if (!self)
        co_return;
    _detailDialogOpen = false; // on every path
    emit changed();
    // Checked after the flag is cleared, so a page that is no longer shown does not keep the flag
    // set, yet neither shows a message nor opens a route.
    if (!shown)
        co_return;
    if (!details) {
        showSnack(QStringLiteral("Detay verisi alınamadı."));
        co_return;
    }
    if (auto *nav = Navigator::of(this))
        nav->push(Routes::detailFor(details->mergedOver(content), std::nullopt, std::nullopt));
}

QCoro::Task<void> AllContentsScreenState::_playEpisodeDirectly(LatestEpisode row)
{
    co_await playEpisode(row.formattedTitle(), row.posterPath, row.seriesId, row.seasonNumber, row.episodeNumber,
                         row.id, false);
}

QCoro::Task<void> AllContentsScreenState::_playAnimeEpisodeDirectly(LatestAnimeEpisode row)
{
    co_await playEpisode(row.formattedTitle(), row.posterPath, row.animeId, row.seasonNumber, row.episodeNumber, row.id,
                         true);
}

namespace {
bool sameNumber(const Json *value, qint64 wanted)
{
    if (!value)
        return false;
    // A whole number sent as a float still matches, so 2.0 equals 2 but 2.5 does not.
    if (value->is_number_integer())
        return value->get<std::int64_t>() == wanted;
    if (value->is_number_float())
        return value->get<double>() == double(wanted);
    return false; // a number sent as text does not match
}

const Json *listIn(const Json &map, const char *key)
{
    // Gives null for a missing key as well as for a value that is not a list, so callers need a
    // single test.
    const Json *v = find(map, key);
    return v && v->is_array() ? v : nullptr;
}
} // namespace

QCoro::Task<void> AllContentsScreenState::playEpisode(QString formattedTitle, QString posterPath, qint64 showId,
                                                      qint64 season, qint64 episode, qint64 episodeId, bool anime)
{
    auto self = mounted(this);
    const ShownGuard shown = ShownGuard::of(this);
    // Holds the error text until after the catch block, where the guards are tested: the request
    // may fail when the page is already gone.
    std::optional<QString> failure;
    try {
        ApiService &api = ApiService::instance();
        std::optional<Json> answer;
        if (anime)
            answer = co_await api.getAnimeDetails(showId);
        else
            answer = co_await api.getSeriesDetails(showId);
        if (!self || !shown)
            co_return;
        if (!answer) {
            showSnack(anime ? QStringLiteral("Anime detayları alınamadı.")
                            : QStringLiteral("Dizi detayları alınamadı."));
            co_return;
        }
        std::optional<QString> link;
        // Walks from season to episode to video, each step leaving null when nothing matches, so
        // any gap ends in the one "no video" message. The pointers refer into the answer, which
        // stays alive in this coroutine, and nothing is awaited while they are in use.
        if (const Json *seasons = listIn(*answer, "seasons")) {
            const Json *chosenSeason = nullptr;
            for (const Json &s : *seasons)
                if (sameNumber(find(s, "season_number"), season)) {
                    chosenSeason = &s;
                    break;
                }
            const Json *episodes = chosenSeason ? listIn(*chosenSeason, "episodes") : nullptr;
            const Json *chosenEpisode = nullptr;
            if (episodes)
                for (const Json &e : *episodes)
                    if (sameNumber(find(e, "id"), episodeId)) {
                        chosenEpisode = &e;
                        break;
                    }
            const Json *videos = chosenEpisode ? listIn(*chosenEpisode, "videos") : nullptr;
            // Only the first video is considered: if its link is missing, empty or not playable,
            // later videos are not tried.
            if (videos && !videos->empty())
                link = strictOptionalText(find(videos->front(), "link"), "link");
        }
        if (!link || link->isEmpty() || !isPlayableLink(link)) {
            showSnack(QStringLiteral("Video URL bulunamadı."));
            co_return;
        }
        VideoPlayerArgs args;
        args.title = formattedTitle;
        args.videoUrl = *link;
        args.contentId = QString::number(showId);
        args.contentType = anime ? QStringLiteral("anime") : QStringLiteral("series");
        args.posterUrl = posterPath;
        args.episodeNumber = QString::number(episode);
        args.seasonNumber = QString::number(season);
        VideoPlayerNavigation::open(this, Routes::videoPlayer(std::move(args)));
        co_return;
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    if (self && shown && failure)
        showSnack(QStringLiteral("Video yüklenirken hata: ") + *failure);
}
