/*
 * Turns rows of the latest-episode lists into typed records and builds their title and age texts.
 * Both readers insist on a JSON object, then fill a local record member by member, so a mistyped
 * number or text ends the read with an exception and no half-filled record gets out; only the date
 * is lenient. The two record types share the title, date and age helpers, so a change to one of
 * these affects both. Ages are worked out against the clock at each call, not stored.
 */
#include "models/latest_episode.h"

#include "utils/clock.h"
#include "utils/iso_date.h"
#include "utils/json_read.h"

using namespace jsonread;

namespace {

void requireObject(const Json &map)
{
    if (!map.is_object())
        throw TypeMismatchError(QStringLiteral("Bölüm satırı: nesne beklenirken başka bir değer geldi"));
}

QString title(const QString &show, qint64 season, qint64 episode, const QString &episodeName)
{
    QString text = show + QLatin1Char(' ') + QString::number(season) + QStringLiteral(". Sezon ")
                   + QString::number(episode) + QStringLiteral(". Bölüm");
    if (!episodeName.isEmpty())
        text += QStringLiteral(" - ") + episodeName;
    return text;
}

} // namespace

QDateTime readServerDateTime(const Json *value)
{
    // A row without a usable date takes the current time, which ageText then shows as "Yeni".
    if (!value || !value->is_string())
        return Clock::now();
    const QString s = toQString(value->get_ref<const std::string &>()).trimmed();
    if (s.isEmpty())
        return Clock::now();
    // A text that names its zone is tried unchanged first. If that fails, it falls through to the
    // attempts below instead of giving up.
    if (s.contains(QLatin1String("GMT")) || s.endsWith(QLatin1Char('Z'))) {
        if (auto parsed = parseIsoDateTime(s))
            return parsed->toLocalTime();
    }
    // The server writes its times without a zone, in UTC. A text with a zone keeps its instant.
    QString withT = s;
    // Only the first blank, the one between day and time, becomes a T; later blanks stay.
    if (const qsizetype blank = withT.indexOf(QLatin1Char(' ')); blank >= 0)
        withT[blank] = QLatin1Char('T');
    if (auto parsed = parseIsoDateTime(withT, Qt::UTC)) {
        QDateTime utc = parsed->toUTC();
        // Rebuilding the time from whole seconds drops the fraction: 10:20:30.750 becomes
        // 10:20:30. This is done while the value is still UTC, where no daylight-saving gap can
        // move the new time.
        const QTime t = utc.time();
        utc.setTime(QTime(t.hour(), t.minute(), t.second()));
        return utc.toLocalTime();
    }
    // Last try with the untouched text, this time without naming UTC as the zone.
    if (auto parsed = parseIsoDateTime(s))
        return parsed->toLocalTime();
    return Clock::now();
}

QString ageText(const QDateTime &when)
{
    // Each division truncates and the largest non-zero unit wins: 90 minutes gives "1 saat önce",
    // 47 hours "1 gün önce". A time in the future gives a negative difference, fails both tests
    // above zero and ends as "Yeni".
    const qint64 ms = when.msecsTo(Clock::now());
    const qint64 days = ms / 86'400'000;
    if (days > 0)
        return QString::number(days) + QStringLiteral(" gün önce");
    const qint64 hours = ms / 3'600'000;
    if (hours > 0)
        return QString::number(hours) + QStringLiteral(" saat önce");
    const qint64 minutes = ms / 60'000;
    if (minutes < 1)
        return QStringLiteral("Yeni");
    return QString::number(minutes) + QStringLiteral(" dakika önce");
}

LatestEpisode LatestEpisode::fromJson(const Json &map)
{
    requireObject(map);
    LatestEpisode e;
    e.id = strictInteger(firstPresent(map, {"episode_id", "id"}), "episode_id");
    // The second key lets a row that carries anime_id and anime_name fill this type too.
    e.seriesId = strictInteger(firstPresent(map, {"series_id", "anime_id"}), "series_id");
    e.seriesName = strictText(firstPresent(map, {"series_name", "anime_name"}), "series_name");
    e.posterPath = strictText(find(map, "poster_path"), "poster_path");
    e.seasonNumber = strictInteger(find(map, "season_number"), "season_number");
    e.episodeNumber = strictInteger(find(map, "episode_number"), "episode_number");
    e.episodeName = strictText(firstPresent(map, {"episode_name", "name"}), "episode_name");
    e.episodeStillPath
        = strictOptionalText(firstPresent(map, {"episode_still_path", "still_path"}), "episode_still_path");
    e.updatedAt = readServerDateTime(firstPresent(map, {"video_updated_at", "updated_at"}));
    return e;
}

QString LatestEpisode::formattedTitle() const
{
    return title(seriesName, seasonNumber, episodeNumber, episodeName);
}

QString LatestEpisode::updateTimeFormatted() const
{
    return ageText(updatedAt);
}

LatestAnimeEpisode LatestAnimeEpisode::fromJson(const Json &map)
{
    requireObject(map);
    LatestAnimeEpisode e;
    // Only the id has a second key here; the other members are looked up under one name each.
    e.id = strictInteger(firstPresent(map, {"episode_id", "id"}), "episode_id");
    e.animeId = strictInteger(find(map, "anime_id"), "anime_id");
    e.animeName = strictText(find(map, "anime_name"), "anime_name");
    e.posterPath = strictText(find(map, "poster_path"), "poster_path");
    e.seasonNumber = strictInteger(find(map, "season_number"), "season_number");
    e.episodeNumber = strictInteger(find(map, "episode_number"), "episode_number");
    e.episodeName = strictText(find(map, "episode_name"), "episode_name");
    e.episodeStillPath = strictOptionalText(find(map, "episode_still_path"), "episode_still_path");
    e.updatedAt = readServerDateTime(find(map, "video_updated_at"));
    return e;
}

QString LatestAnimeEpisode::formattedTitle() const
{
    return title(animeName, seasonNumber, episodeNumber, episodeName);
}

QString LatestAnimeEpisode::updateTimeFormatted() const
{
    return ageText(updatedAt);
}
