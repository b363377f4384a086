/*
 * Keeps the watch position of a title or episode and derives its stored form, its lookup key and
 * its remaining time and percentage. Reading is all or nothing: the constructor runs only once the
 * members have passed their type checks. The key is built from the content type, the id and the
 * episode fields alone, so a stub given the same parts finds the entry of a full record. Position
 * and duration are in seconds.
 */
#include "models/watch_history.h"

#include "utils/clock.h"
#include "utils/iso_date.h"

#include <cmath>
#include <limits>

namespace {

QString requireText(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end() || !it->is_string())
        throw StoredRecordError(std::string("watch history: \"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

// Absent and null both mean no value, which matches toJson writing null for an empty optional. An
// empty text stays a value, and uniqueKey treats it as present.
std::optional<QString> optionalText(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw StoredRecordError(std::string("watch history: \"") + key + "\" is neither a text nor null");
    return QString::fromStdString(it->get<std::string>());
}

qint64 requireInteger(const Json &map, const char *key)
{
    auto it = map.find(key);
    // A real number (3.0 included) is not an integer here; nor is an unsigned beyond 64-bit signed.
    if (it != map.end() && it->is_number_integer()) {
        // is_number_integer() is also true for unsigned values, and get<qint64>() converts without
        // a range check: 9223372036854775808 would come out negative.
        if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            throw StoredRecordError(std::string("watch history: \"") + key + "\" is out of range");
        return it->get<qint64>();
    }
    throw StoredRecordError(std::string("watch history: \"") + key + "\" is not an integer");
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

// C++ division truncates toward zero; this rounds down instead. For -90 and 3600 the quotient 0 is
// lowered to -1, which leaves a remainder of 3510 rather than -90. The divisor must not be 0.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

} // namespace

WatchHistory::WatchHistory(QString id, QString title, QString posterUrl, QString contentType, qint64 position,
                           qint64 totalDuration, QDateTime lastWatched, std::optional<QString> episodeNumber,
                           std::optional<QString> seasonNumber, std::optional<QString> episodeId,
                           std::optional<QString> episodeName)
    : _id(std::move(id)), _title(std::move(title)), _posterUrl(std::move(posterUrl)),
      _contentType(std::move(contentType)), _position(position), _totalDuration(totalDuration),
      _lastWatched(std::move(lastWatched)), _episodeNumber(std::move(episodeNumber)),
      _seasonNumber(std::move(seasonNumber)), _episodeId(std::move(episodeId)), _episodeName(std::move(episodeName))
{}

WatchHistory WatchHistory::fromJson(const Json &map)
{
    if (!map.is_object())
        throw StoredRecordError("watch history: a record is not a map");
    QString lastWatchedText = requireText(map, "lastWatched");
    std::optional<QDateTime> lastWatched = parseIsoDateTime(lastWatchedText);
    if (!lastWatched)
        throw StoredRecordError("watch history: \"lastWatched\" is not an ISO-8601 date-time");
    // The order in which these arguments are evaluated is not fixed by the language, so with
    // several bad members the one named in the error may vary. The date is checked before them.
    return WatchHistory(requireText(map, "id"), requireText(map, "title"), requireText(map, "posterUrl"),
                        requireText(map, "contentType"), requireInteger(map, "position"),
                        requireInteger(map, "totalDuration"), *lastWatched, optionalText(map, "episodeNumber"),
                        optionalText(map, "seasonNumber"), optionalText(map, "episodeId"),
                        optionalText(map, "episodeName"));
}

Json WatchHistory::toJson() const
{
    Json j = Json::object();
    j["id"] = _id.toStdString();
    j["title"] = _title.toStdString();
    j["posterUrl"] = _posterUrl.toStdString();
    j["contentType"] = _contentType.toStdString();
    j["position"] = static_cast<std::int64_t>(_position);
    j["totalDuration"] = static_cast<std::int64_t>(_totalDuration);
    j["lastWatched"] = formatIsoDateTime(_lastWatched).toStdString();
    j["episodeNumber"] = textOrNull(_episodeNumber);
    j["seasonNumber"] = textOrNull(_seasonNumber);
    j["episodeId"] = textOrNull(_episodeId);
    j["episodeName"] = textOrNull(_episodeName);
    return j;
}

WatchHistory WatchHistory::stubForEpisodeKey(const QString &contentType, const QString &id,
                                             std::optional<QString> episodeId, std::optional<QString> episodeNumber,
                                             std::optional<QString> seasonNumber)
{
    // The constructor takes episodeId after the two numbers, while this method takes it first. All
    // three have the same type, so a mix-up would compile and quietly produce other keys. The
    // current time only fills the field; it plays no part in the key.
    return WatchHistory(id, QString(), QString(), contentType, 0, 0, Clock::now(), std::move(episodeNumber),
                        std::move(seasonNumber), std::move(episodeId));
}

QString WatchHistory::uniqueKey() const
{
    // The most specific form available wins. For type "series" and id "7", season 2 with episode 5
    // gives "series_7_S2E5", even when an episode id is set. Otherwise an episode id "91" gives
    // "series_7_episode_91", an episode number alone "series_7_E5", and nothing "series_7". A
    // season without an episode number is ignored. The same episode described by different fields
    // gets different keys, so writers and lookups must supply the same parts.
    const QString base = _contentType + QLatin1Char('_') + _id;
    if (_episodeNumber && _seasonNumber)
        return base + QStringLiteral("_S") + *_seasonNumber + QLatin1Char('E') + *_episodeNumber;
    if (_episodeId)
        return base + QStringLiteral("_episode_") + *_episodeId;
    if (!_episodeNumber)
        return base;
    return base + QStringLiteral("_E") + *_episodeNumber;
}

QString WatchHistory::remainingTimeFormatted() const
{
    // With 5400 seconds left, hours is 1, rest is 1800 and minutes is 30, giving "1 sa 30 dk
    // kaldı".
    const qint64 r = _totalDuration - _position;
    const qint64 hours = floorDiv(r, 3600);
    const qint64 rest = r - hours * 3600;                     // in [0, 3600)
    const qint64 minutes = std::llround(double(rest) / 60.0); // halves away from zero; may be 60
    if (hours < 1)
        return QString::number(minutes) + QStringLiteral(" dk kaldı");
    return QString::number(hours) + QStringLiteral(" sa ") + QString::number(minutes) + QStringLiteral(" dk kaldı");
}

double WatchHistory::progressPercent() const
{
    // Keeps a zero duration from yielding NaN or infinity. The result is not clamped: position 90
    // of 60 gives 150.
    if (_totalDuration == 0)
        return 0.0;
    return double(_position) / double(_totalDuration) * 100.0;
}
