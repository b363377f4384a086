/*
 * Supplies the tiles of one new-episode row to QML and passes its gestures on to the home screen.
 * A new home, a new kind or the home's catalogueChanged signal runs EpisodeRowState::sync, which
 * rebuilds the tiles from the catalogue and hands them to the model; the model works out whether
 * that is an insertion, a reset or no change. The kind text selects the title, the tile keys and
 * the home method a gesture reaches. A tapped index is used as a position in the catalogue's list,
 * so the tiles have to keep that list's order.
 */
#include "screens/home/episode_row_state.h"

#include "providers/content_provider.h"
#include "screens/home/episode_playback_rules.h"
#include "utils/clock.h"
#include "toolkit/network_images.h"
#include "widgets/content_card.h"

#include <algorithm>

void EpisodeRowModel::sync(const QList<QVariantMap> &tiles)
{
    const int before = count();
    // The old tiles must be an unchanged prefix: with 20 of them and 30 new ones, rows 20 to 29
    // are inserted. A single differing tile, such as a badge that aged from "5d" to "6d", leads to
    // a reset instead. The size test comes first so that std::equal cannot run past the end of the
    // new list.
    const bool appended = tiles.size() > _tiles.size() && std::equal(_tiles.begin(), _tiles.end(), tiles.begin());
    if (appended) {
        beginInsertRows({}, int(_tiles.size()), int(tiles.size()) - 1);
        // The list has to change between the begin and end calls, because views ask rowCount,
        // which reads _tiles.
        _tiles = tiles;
        endInsertRows();
    } else if (tiles != _tiles) {
        beginResetModel();
        _tiles = tiles;
        endResetModel();
    }
    if (before != count())
        emit countChanged();
}

QVariant EpisodeRowModel::data(const QModelIndex &index, int role) const
{
    if (role != TileRole || index.row() < 0 || index.row() >= count())
        return {};
    return _tiles.at(index.row());
}

EpisodeRowState::EpisodeRowState(QObject *parent) : QObject(parent), _model(new EpisodeRowModel(this))
{}

void EpisodeRowState::setHome(HomeScreenState *home)
{
    if (_home == home)
        return;
    // Without this the previous home would go on triggering sync. On the first call the handle is
    // empty and nothing is disconnected.
    disconnect(_listener);
    _home = home;
    if (_home)
        _listener = connect(_home, &HomeScreenState::catalogueChanged, this, &EpisodeRowState::sync);
    emit configured();
    sync();
}

void EpisodeRowState::setKind(const QString &kind)
{
    if (_kind == kind)
        return;
    _kind = kind;
    emit configured();
    sync();
}

QString EpisodeRowState::title() const
{
    if (_kind == QLatin1String("latestEpisodes"))
        return QStringLiteral("En Son Guncellenen Bolumler");
    if (_kind == QLatin1String("latestAnimeEpisodes"))
        return QStringLiteral("Yeni Anime Bölümleri");
    // Any other kind, the empty one included, gets this title, but tiles() gives an unknown kind
    // no tiles.
    return QStringLiteral("Yeni Dizi Bölümleri");
}

QList<QVariantMap> EpisodeRowState::tiles() const
{
    QList<QVariantMap> out;
    const ContentProvider *p = _home ? _home->catalogue() : nullptr;
    if (!p)
        return out;
    using namespace EpisodePlaybackRules;
    // This kind produces "card", "label" and "badge"; the other two produce "image", "title" and
    // "time". A delegate has to read the keys that fit the kind.
    if (_kind == QLatin1String("latestEpisodes")) {
        if (const auto &list = p->latestEpisodes())
            for (const LatestEpisode &e : *list)
                out.append({{QStringLiteral("id"), e.id},
                            {QStringLiteral("card"), ContentCardRules::cardData(contentFromLatestEpisode(e))},
                            {QStringLiteral("label"), latestEpisodeLabel(e)},
                            {QStringLiteral("badge"), formatUpdateTime(e.updatedAt, Clock::now())}});
    } else if (_kind == QLatin1String("latestSeriesEpisodes")) {
        if (const auto &list = p->latestSeriesEpisodes())
            for (const LatestEpisode &e : *list)
                out.append(
                    {{QStringLiteral("id"), e.id},
                     {QStringLiteral("image"), NetworkImages::safeUrl(e.episodeStillPath.value_or(e.posterPath))},
                     {QStringLiteral("title"), e.formattedTitle()},
                     {QStringLiteral("time"), e.updateTimeFormatted()}});
    } else if (_kind == QLatin1String("latestAnimeEpisodes")) {
        if (const auto &list = p->latestAnimeEpisodes())
            for (const LatestAnimeEpisode &e : *list)
                out.append(
                    {{QStringLiteral("id"), e.id},
                     {QStringLiteral("image"), NetworkImages::safeUrl(e.episodeStillPath.value_or(e.posterPath))},
                     {QStringLiteral("title"), e.formattedTitle()},
                     {QStringLiteral("time"), e.updateTimeFormatted()}});
    }
    return out;
}

void EpisodeRowState::sync()
{
    _model->sync(tiles());
}

void EpisodeRowState::tap(int index)
{
    // The pointer is a QPointer, so after the home is destroyed a tap does nothing. The index is
    // checked later, by the home against its current list.
    if (!_home)
        return;
    if (_kind == QLatin1String("latestEpisodes"))
        _home->tapLatestEpisode(index);
    else if (_kind == QLatin1String("latestAnimeEpisodes"))
        _home->tapAnimeEpisode(index);
    else
        _home->tapSeriesEpisode(index);
}

void EpisodeRowState::seeAll()
{
    if (!_home)
        return;
    if (_kind == QLatin1String("latestEpisodes"))
        _home->seeAllLatestEpisodes();
    else
        _home->seeAllEpisodes(_kind == QLatin1String("latestAnimeEpisodes"));
}

void EpisodeRowState::scrolled(double offset, double maxExtent)
{
    // The "latestEpisodes" row does not page, so its scrolling is not reported.
    if (_home && _kind != QLatin1String("latestEpisodes"))
        _home->episodeRowScrolled(_kind == QLatin1String("latestAnimeEpisodes"), offset, maxExtent);
}

double EpisodeRowState::arrowTarget(double offset, double maxExtent, bool left) const
{
    return HomeScreenState::episodeArrowTarget(offset, maxExtent, left);
}
