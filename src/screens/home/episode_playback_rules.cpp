/*
 * Turns loosely typed season and episode JSON, watch-history records and new-episode rows into
 * sort keys, links, follow-up rows and display text. Numbers are read through integerPart for JSON
 * numbers and parseDecimal for text; the comparison and key functions differ in when they use
 * which, in trimming and in their default. sortedEpisodes orders copies by those keys, episodeLink
 * takes an address from one of them, and the two FromApi functions merge an episode map with a
 * row. No state is kept here; the current time enters only through placeholderContent.
 */
#include "screens/home/episode_playback_rules.h"

#include "utils/clock.h"
#include "utils/iso_date.h"
#include "utils/json_read.h"

#include <algorithm>
#include <cmath>

using namespace jsonread;

namespace EpisodePlaybackRules {

std::optional<qint64> parseDecimal(const QString &text)
{
    // Blanks around the digits are refused here instead of being skipped, so " 7" gives nullopt. A
    // caller that wants to accept it has to trim first, as episodeSortKey does.
    if (text.isEmpty() || text != text.trimmed())
        return std::nullopt;
    return parseWholeNumber(text);
}

namespace {
// A number's integer part (nullopt for a non-finite real or any other kind).
std::optional<qint64> integerPart(const Json &v)
{
    // An unsigned value also counts as an integer kind, so it is told apart inside: above
    // INT64_MAX it is capped, since a plain conversion would turn it negative.
    if (v.is_number_integer())
        return v.is_number_unsigned() ? qint64(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT64_MAX))
                                      : v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 9.2e18 lies just below the qint64 limit of about 9.223e18, so the cast further down
        // stays in range; casting a larger double would be undefined behaviour.
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            return std::nullopt;
        // Cuts towards zero: 3.9 gives 3 and -3.9 gives -3.
        return qint64(std::trunc(d));
    }
    return std::nullopt;
}

// Treats a JSON null like a missing key, so that fallbacks apply to both. The pointer leads into
// `map` and is valid only as long as that value lives unchanged.
const Json *present(const Json &map, std::string_view key)
{
    const Json *v = find(map, key);
    return v && !v->is_null() ? v : nullptr;
}
} // namespace

bool numEquals(const Json *value, const std::optional<QString> &text)
{
    const bool valueAbsent = !value || value->is_null();
    if (valueAbsent && !text)
        return true;
    if (valueAbsent || !text)
        return false;
    std::optional<qint64> left;
    if (value->is_number_integer())
        left = integerPart(*value);
    else
        left = parseDecimal(textForm(*value));
    const std::optional<qint64> right = parseDecimal(*text);
    // Both sides have to parse: "abc" against "abc" is false, although the texts are the same.
    return left && right && *left == *right;
}

qint64 episodeSortKey(const Json &episode)
{
    const Json *v = present(episode, "episode_number");
    if (!v)
        return 99999999;
    if (v->is_number())
        return integerPart(*v).value_or(99999999);
    // The trim makes " 5 " sort as 5, while the same text as an id in episodeTieKey falls back to
    // 0.
    return parseDecimal(textForm(*v).trimmed()).value_or(99999999);
}

qint64 episodeTieKey(const Json &episode)
{
    const Json *v = present(episode, "id");
    if (!v)
        return 0;
    if (v->is_number())
        return integerPart(*v).value_or(0);
    return parseDecimal(textForm(*v)).value_or(0);
}

qint64 animeInteger(const Json *value)
{
    if (!value || value->is_null())
        return -1;
    if (value->is_number())
        return integerPart(*value).value_or(-1);
    return parseDecimal(textForm(*value)).value_or(-1);
}

std::vector<Json> sortedEpisodes(const Json &season, bool withTieKey)
{
    std::vector<Json> out;
    const Json *episodes = present(season, "episodes");
    if (!episodes)
        return out;
    if (!episodes->is_array())
        throw TypeMismatchError(QStringLiteral("episodes: liste beklenirken başka bir değer geldi"));
    // Entries that are no objects are dropped, so an index into the result may differ from the
    // index in the season's own list.
    for (const Json &e : *episodes)
        if (e.is_object())
            out.push_back(e);
    // A stable sort keeps the season's order for episodes that compare equal, for example two
    // without a number, which both get 99999999.
    std::stable_sort(out.begin(), out.end(), [withTieKey](const Json &a, const Json &b) {
        const qint64 ka = episodeSortKey(a), kb = episodeSortKey(b);
        if (ka != kb)
            return ka < kb;
        return withTieKey && episodeTieKey(a) < episodeTieKey(b);
    });
    return out;
}

std::optional<QString> episodeLink(const Json &episode, bool directKeys)
{
    std::optional<QString> link;
    if (directKeys) {
        for (const char *key : {"video_url", "videoUrl", "video", "stream_url"}) {
            if (const Json *v = present(episode, key)) {
                // The first present key decides, even with an empty text: an empty "video_url"
                // beside a filled "stream_url" still gives the empty text, and the search moves on
                // to "videos".
                link = strictText(v, key);
                break;
            }
        }
    }
    if (link && !link->isEmpty())
        return link;
    const Json *videos = present(episode, "videos");
    // Here `link` is either nullopt or an empty text, and it is passed on as it is. Callers
    // therefore have to test for both.
    if (!videos)
        return link;
    if (!videos->is_array())
        throw TypeMismatchError(QStringLiteral("videos: liste beklenirken başka bir değer geldi"));
    if (videos->empty())
        return link;
    const Json *chosen = &videos->front();
    for (const Json &v : *videos) {
        const Json *hd = find(v, "hd");
        // Only an integer 1 counts; true, 1.0 or "1" do not mark a video. Without a marked one the
        // front video stays chosen.
        if (hd && hd->is_number_integer() && hd->get<std::int64_t>() == 1) {
            chosen = &v;
            break;
        }
    }
    if (!chosen->is_object())
        throw TypeMismatchError(QStringLiteral("videos: nesne beklenirken başka bir değer geldi"));
    // This result replaces whatever the direct keys gave. If the chosen video has no link the
    // answer is nullopt; the other videos are not tried.
    return strictOptionalText(present(*chosen, "link"), "link");
}

QString formatHistoryTitle(const WatchHistory &record)
{
    const QString &type = record.contentType();
    if (type != QLatin1String("series") && type != QLatin1String("anime"))
        return record.title();
    const auto &s = record.seasonNumber();
    const auto &e = record.episodeNumber();
    if (s && e) {
        // A title that already holds both words is taken as labelled, so "X - 2. Sezon 5. Bölüm"
        // comes back unchanged instead of getting a second label.
        if (record.title().contains(QLatin1String("Sezon")) && record.title().contains(QStringLiteral("Bölüm")))
            return record.title();
        return record.title() + QStringLiteral(" - ") + *s + QStringLiteral(". Sezon ") + *e
               + QStringLiteral(". Bölüm");
    }
    // A season without an episode adds nothing to the title.
    if (!e)
        return record.title();
    return record.title() + QStringLiteral(" - ") + *e + QStringLiteral(". Bölüm");
}

namespace {
// The keys both next-row readers set; `showKeys` are the show id and name keys in their order.
Json nextRowMap(const Json &map, const char *idKey, const char *otherIdKey, const char *nameKey,
                const char *otherNameKey, qint64 showId, const QString &showName, const QString &poster, qint64 season,
                qint64 episode, const std::optional<QString> &still, const QDateTime &updated)
{
    // Starts from the whole episode map, so that keys not set below still reach fromJson.
    Json copy = map.is_object() ? map : Json::object();
    auto firstOf = [&](std::initializer_list<const char *> keys) -> const Json * {
        for (const char *k : keys)
            if (const Json *v = present(map, k))
                return v;
        return nullptr;
    };
    // The map's value wins and the row only fills gaps: with "episode_number" 6 in the map and 5
    // in the row the result holds 6; the 5 is used when the map has none or null.
    auto set = [&](const char *key, const Json *value, const Json &fallback) { copy[key] = value ? *value : fallback; };
    set(idKey, firstOf({idKey, otherIdKey}), Json(showId));
    set(nameKey, firstOf({nameKey, otherNameKey}), fromQString(showName));
    set("poster_path", firstOf({"poster_path"}), fromQString(poster));
    set("season_number", firstOf({"season_number"}), Json(season));
    set("episode_number", firstOf({"episode_number"}), Json(episode));
    set("episode_name", firstOf({"episode_name", "name"}), Json(""));
    set("episode_still_path", firstOf({"episode_still_path", "still_path"}),
        still ? fromQString(*still) : Json(nullptr));
    set("video_updated_at", firstOf({"video_updated_at", "updated_at"}), fromQString(formatIsoDateTime(updated)));
    return copy;
}
} // namespace

LatestEpisode latestEpisodeFromApi(const Json &map, const LatestEpisode &f)
{
    // The key pairs are passed with the reader's own kind first. A map with both "series_id" and
    // "anime_id" yields the former here and the latter in latestAnimeEpisodeFromApi.
    return LatestEpisode::fromJson(nextRowMap(map, "series_id", "anime_id", "series_name", "anime_name", f.seriesId,
                                              f.seriesName, f.posterPath, f.seasonNumber, f.episodeNumber,
                                              f.episodeStillPath, f.updatedAt));
}

LatestAnimeEpisode latestAnimeEpisodeFromApi(const Json &map, const LatestAnimeEpisode &f)
{
    return LatestAnimeEpisode::fromJson(nextRowMap(map, "anime_id", "series_id", "anime_name", "series_name", f.animeId,
                                                   f.animeName, f.posterPath, f.seasonNumber, f.episodeNumber,
                                                   f.episodeStillPath, f.updatedAt));
}

QString cutFailureText(const QString &text)
{
    // Counting UTF-16 units instead could cut an emoji in half. A text of 80 code points is
    // returned whole; one of 81 becomes 80 plus the ellipsis.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= 80)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), 80) + QChar(0x2026);
}

std::optional<QString> seasonEpisodeLabel(const WatchHistory &record)
{
    const QString &type = record.contentType();
    if (type != QLatin1String("series") && type != QLatin1String("anime"))
        return std::nullopt;
    // An empty number counts as absent here, whereas formatHistoryTitle tests only whether the
    // value is set.
    const QString s = record.seasonNumber().value_or(QString());
    const QString e = record.episodeNumber().value_or(QString());
    if (!s.isEmpty() && !e.isEmpty())
        return s + QStringLiteral(". Sezon \u00B7 ") + e + QStringLiteral(". Bölüm");
    if (!e.isEmpty())
        return e + QStringLiteral(". Bölüm");
    if (!s.isEmpty())
        return s + QStringLiteral(". Sezon");
    return std::nullopt;
}

Content placeholderContent(const WatchHistory &record)
{
    // An unknown type becomes a movie and an id that is no integer becomes 0, so a record of any
    // kind gives a Content.
    const ContentType type = contentTypeFromText(record.contentType()).value_or(ContentType::movie);
    return Content(parseDecimal(record.id()).value_or(0), record.title(), QString(), record.posterUrl(), QString(), 0,
                   {}, Clock::now(), type);
}

QSize continueWatchingCardSize(double w)
{
    // Each bound belongs to the next larger size: a width of exactly 600 gives 180 by 280.
    if (w < 600)
        return {150, 230};
    if (w < 800)
        return {180, 280};
    if (w < 1200)
        return {200, 310};
    return {220, 340};
}

QString genresOrTypeText(const Content &content)
{
    if (!content.genres().isEmpty())
        return content.genres().join(QStringLiteral(", "));
    return contentTypeLabel(content.type());
}

QString formatUpdateTime(const QDateTime &when, const QDateTime &now)
{
    const qint64 ms = when.msecsTo(now);
    if (ms <= 0)
        return QStringLiteral("Yeni");
    // The largest whole unit wins and the rest is dropped: 36 hours show as "1g", 90 minutes as
    // "1s", and 30 seconds fall through to "Yeni".
    if (const qint64 days = ms / 86'400'000; days > 0)
        return QString::number(days) + QLatin1Char('g');
    if (const qint64 hours = ms / 3'600'000; hours > 0)
        return QString::number(hours) + QLatin1Char('s');
    const qint64 minutes = ms / 60'000;
    if (minutes < 1)
        return QStringLiteral("Yeni");
    return QString::number(minutes) + QLatin1Char('d');
}

Content contentFromLatestEpisode(const LatestEpisode &row)
{
    return Content(
        row.seriesId, row.seriesName,
        QStringLiteral("Sezon ") + QString::number(row.seasonNumber) + QStringLiteral(" - ") + row.episodeName,
        row.posterPath, row.episodeStillPath.value_or(row.posterPath), 0, {}, row.updatedAt, ContentType::series);
}

QString latestEpisodeLabel(const LatestEpisode &row)
{
    QString text = QLatin1Char('S') + QString::number(row.seasonNumber) + QStringLiteral(" E")
                   + QString::number(row.episodeNumber);
    if (!row.episodeName.isEmpty())
        text += QStringLiteral(" \u00B7 ") + row.episodeName;
    return text;
}

} // namespace EpisodePlaybackRules
