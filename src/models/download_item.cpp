/*
 * Converts download records between their JSON form and DownloadItem, and derives changed copies
 * and display texts from an item. fromJson reads the members through small helpers that raise
 * DownloadRecordError, naming the key, at the first unacceptable value, so an item is built only
 * after every member has passed. Missing byte counts, speed and status have defaults, whereas the
 * identifying texts and the start time are required. toJson writes the same keys back, with times
 * in local form and the status as its bare name.
 */
#include "models/download_item.h"

#include "utils/json_read.h"

#include <cmath>
#include <limits>

namespace {

// Indexed by the integer value of DownloadStatus and searched to turn text back into it, so the
// order must match the enum. The search loop's bound of 6 is the length of this table.
const char *const kStatusNames[] = {"pending", "downloading", "completed", "failed", "paused", "cancelled"};

// Returns nullptr only for an absent key; a JSON null comes back as a pointer to a null value,
// which callers test separately. The pointer refers into the map.
const Json *member(const Json &map, const char *key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

// Being noreturn matters: callers dereference their pointer straight after the check, and
// byteCount ends with this call instead of a return.
[[noreturn]] void fail(const char *key, const char *what)
{
    throw DownloadRecordError(
        QStringLiteral("download record: \"%1\" %2").arg(QLatin1String(key), QLatin1String(what)));
}

// Absent, null and non-text values all fail alike; an empty text is accepted.
QString requireText(const Json &map, const char *key)
{
    const Json *v = member(map, key);
    if (!v || !v->is_string())
        fail(key, "is not a text");
    return jsonread::toQString(v->get<std::string>());
}

std::optional<QString> optionalText(const Json &map, const char *key)
{
    const Json *v = member(map, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        fail(key, "is neither a text nor null");
    return jsonread::toQString(v->get<std::string>());
}

// A number truncated toward zero (12.7 gives 12); exact for integral members.
qint64 byteCount(const Json &map, const char *key)
{
    const Json *v = member(map, key);
    if (!v || v->is_null())
        return 0;
    // Must precede the signed test, because is_number_integer is also true for unsigned values. A
    // count above the signed range becomes the largest qint64 instead of wrapping to a negative
    // number.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        return u > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        double d = std::trunc(v->get<double>());
        if (std::isnan(d))
            return 0;
        // The bound is 2^63, the first double beyond the qint64 range. Converting a double outside
        // that range is undefined behaviour, so both ends are clamped before the cast.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    fail(key, "is not a number");
}

IsoDateTime readTime(const Json &map, const char *key)
{
    const Json *v = member(map, key);
    if (!v || !v->is_string())
        fail(key, "is not a text");
    auto parsed = parseIsoDateTimeExact(jsonread::toQString(v->get<std::string>()));
    if (!parsed)
        fail(key, "is not an ISO-8601 date-time");
    // The file holds local times; an instant read with a zone is kept as the same instant, local.
    parsed->value = parsed->value.toLocalTime();
    // Only the date-time was converted; extraMicros stays as parsed and is written out again by
    // toJson.
    return *parsed;
}

Json textOrNull(const std::optional<QString> &value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

} // namespace

QString downloadStatusName(DownloadStatus status)
{
    return QString::fromLatin1(kStatusNames[int(status)]);
}

QString downloadStatusText(DownloadStatus status)
{
    return QStringLiteral("DownloadStatus.") + downloadStatusName(status);
}

DownloadItem::DownloadItem(QString id, QString title, QString url, QString posterUrl, QString contentType,
                           std::optional<QString> episodeNumber, std::optional<QString> seasonNumber, QString savePath,
                           qint64 totalSize, IsoDateTime startTime, qint64 downloadedSize, DownloadStatus status,
                           double speed, std::optional<IsoDateTime> endTime, std::optional<QString> errorMessage)
    : _id(std::move(id)), _title(std::move(title)), _url(std::move(url)), _posterUrl(std::move(posterUrl)),
      _contentType(std::move(contentType)), _episodeNumber(std::move(episodeNumber)),
      _seasonNumber(std::move(seasonNumber)), _savePath(std::move(savePath)), _totalSize(totalSize),
      _downloadedSize(downloadedSize), _status(status), _speed(speed), _startTime(std::move(startTime)),
      _endTime(std::move(endTime)), _errorMessage(std::move(errorMessage))
{}

DownloadItem DownloadItem::fromJson(const Json &map)
{
    if (!map.is_object())
        throw DownloadRecordError(QStringLiteral("download record: not an object"));
    QString id = requireText(map, "id");
    QString title = requireText(map, "title");
    QString url = requireText(map, "url");
    QString posterUrl;
    // Unlike the other required texts, a missing or null poster becomes an empty string.
    if (const Json *p = member(map, "posterUrl"); p && !p->is_null()) {
        if (!p->is_string())
            fail("posterUrl", "is neither a text nor null");
        posterUrl = jsonread::toQString(p->get<std::string>());
    }
    QString contentType = requireText(map, "contentType");
    auto episodeNumber = optionalText(map, "episodeNumber");
    auto seasonNumber = optionalText(map, "seasonNumber");
    QString savePath = requireText(map, "savePath");
    qint64 totalSize = byteCount(map, "totalSize");
    qint64 downloadedSize = byteCount(map, "downloadedSize");
    // The one member that cannot make the record fail through its content: an unknown status is
    // read as pending.
    DownloadStatus status = _downloadStatusFromJson(member(map, "status"));
    double speed = 0.0;
    if (const Json *s = member(map, "speed"); s && !s->is_null()) {
        if (!s->is_number())
            fail("speed", "is not a number");
        speed = s->get<double>();
    }
    IsoDateTime startTime = readTime(map, "startTime");
    std::optional<IsoDateTime> endTime;
    if (const Json *e = member(map, "endTime"); e && !e->is_null())
        endTime = readTime(map, "endTime");
    auto errorMessage = optionalText(map, "errorMessage");
    return DownloadItem(id, title, url, posterUrl, contentType, episodeNumber, seasonNumber, savePath, totalSize,
                        startTime, downloadedSize, status, speed, endTime, errorMessage);
}

Json DownloadItem::toJson() const
{
    // ordered_json keeps this member order and writes a whole real with ".0" (0.0, 1536.0).
    Json j = Json::object();
    j["id"] = _id.toStdString();
    j["title"] = _title.toStdString();
    j["url"] = _url.toStdString();
    j["posterUrl"] = _posterUrl.toStdString();
    j["contentType"] = _contentType.toStdString();
    j["episodeNumber"] = textOrNull(_episodeNumber);
    j["seasonNumber"] = textOrNull(_seasonNumber);
    j["savePath"] = _savePath.toStdString();
    j["totalSize"] = static_cast<std::int64_t>(_totalSize);
    j["downloadedSize"] = static_cast<std::int64_t>(_downloadedSize);
    j["status"] = downloadStatusName(_status).toStdString();
    // JSON has no form for infinity or NaN, so such a speed is stored as 0.0, which fromJson can
    // read again.
    j["speed"] = std::isfinite(_speed) ? _speed : 0.0;
    j["startTime"] = formatIsoDateTime(_startTime.value.toLocalTime(), _startTime.extraMicros).toStdString();
    j["endTime"] = _endTime
                       ? Json(formatIsoDateTime(_endTime->value.toLocalTime(), _endTime->extraMicros).toStdString())
                       : Json(nullptr);
    j["errorMessage"] = textOrNull(_errorMessage);
    return j;
}

// End time and error message are taken from the change as they are, without falling back to the
// current values. A change that leaves them out clears them, so a caller that wants to keep them
// must pass them again.
DownloadItem DownloadItem::copyWith(const Change &c) const
{
    return DownloadItem(_id, _title, _url, _posterUrl, _contentType, _episodeNumber, _seasonNumber, _savePath,
                        c.totalSize.value_or(_totalSize), _startTime, c.downloadedSize.value_or(_downloadedSize),
                        c.status.value_or(_status), c.speed.value_or(_speed), c.endTime, c.errorMessage);
}

double DownloadItem::progress() const
{
    // A total of 0 also stands for a missing size in the record, and the check avoids dividing by
    // it. Otherwise the result is a percentage: 512 of 2048 bytes gives 25.0. It is not capped at
    // 100.
    if (_totalSize == 0)
        return 0.0;
    return double(_downloadedSize) / double(_totalSize) * 100.0;
}

QString DownloadItem::formattedSpeed() const
{
    double truncated = std::trunc(_speed);
    // The limit lies just inside the qint64 range, which keeps the cast defined; infinite, NaN or
    // larger speeds show as "0 B/s".
    qint64 whole = std::isfinite(truncated) && std::fabs(truncated) < 9.2e18 ? qint64(truncated) : 0;
    return _formatBytes(whole) + QStringLiteral("/s");
}

QString DownloadItem::_formatBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    // Zero and negative counts leave here because the logarithm below needs a positive number.
    if (bytes <= 0)
        return QStringLiteral("0 B");
    // The whole part of the base-1024 logarithm selects the unit: 1536 gives about 1.06, so index
    // 1 and "1.5 KB", while 500 gives index 0 and "500.0 B".
    int i = int(std::floor(std::log(double(bytes)) / std::log(1024.0)));
    // Keeps the index within the table, so sizes of 1024 TB and more are still shown in TB.
    i = std::clamp(i, 0, 4);
    double value = double(bytes) / std::pow(1024.0, i);
    return QString::number(value, 'f', 1) + QLatin1Char(' ') + QLatin1String(units[i]);
}

DownloadStatus DownloadItem::_downloadStatusFromJson(const Json *value)
{
    if (!value || value->is_null())
        return DownloadStatus::pending;
    QString text = jsonread::textForm(*value);
    // Keeps only what follows the last dot, so both the bare name "paused" and the form from
    // downloadStatusText, "DownloadStatus.paused", are understood. The comparison is
    // case-sensitive.
    int dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        text = text.mid(dot + 1);
    for (int i = 0; i < 6; ++i)
        if (text == QLatin1String(kStatusNames[i]))
            return DownloadStatus(i);
    return DownloadStatus::pending;
}
