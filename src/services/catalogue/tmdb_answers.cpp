#include "services/catalogue/tmdb_answers.h"

#include <QString>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace {

QString textOf(const Json &map, const char *key)
{
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

QString langOf(const Json &video)
{
    return textOf(video, "iso_639_1").trimmed().toLower();
}

bool isEnOrUnknown(const Json &video)
{
    const QString lang = langOf(video);
    return lang.isEmpty() || lang == QLatin1String("en");
}

bool isNotTurkish(const Json &video)
{
    return langOf(video) != QLatin1String("tr");
}

bool isOfficial(const Json &video)
{
    const auto flag = video.find("official");
    if (flag != video.end() && flag->is_boolean() && flag->get<bool>())
        return true;
    const QString name = textOf(video, "name").toLower();
    return name.contains(QLatin1String("official")) || name.contains(QLatin1String("trailer"));
}

int nameScore(const Json &video)
{
    const QString name = textOf(video, "name").toLower();
    if (name.contains(QLatin1String("official trailer")))
        return 0;
    if (name.contains(QLatin1String("official teaser")))
        return 1;
    if (name.contains(QLatin1String("trailer")))
        return 2;
    if (name.contains(QLatin1String("teaser")))
        return 3;
    return 4;
}

TmdbRows fromVideos(const TmdbRows &videos, std::initializer_list<const char *> types)
{
    TmdbRows group;
    for (const Json &video : videos) {
        if (!video.is_object() || textOf(video, "site").toLower() != QLatin1String("youtube"))
            continue;
        const QString type = textOf(video, "type").toLower();
        if (std::any_of(types.begin(), types.end(), [&](const char *t) { return type == QLatin1String(t); }))
            group.push_back(video);
    }
    return group;
}

std::optional<Json> applyRules(TmdbRows group)
{
    if (group.empty())
        return std::nullopt;
    std::stable_sort(group.begin(), group.end(),
                     [](const Json &a, const Json &b) { return nameScore(a) < nameScore(b); });
    const std::function<bool(const Json &)> filters[] = {
        [](const Json &v) { return isEnOrUnknown(v) && isOfficial(v); },
        isEnOrUnknown,
        [](const Json &v) { return isNotTurkish(v) && isOfficial(v); },
        isNotTurkish,
    };
    for (const auto &keep : filters) {
        const auto found = std::find_if(group.begin(), group.end(), keep);
        if (found != group.end())
            return *found;
    }
    return group.front();
}

} // namespace

std::optional<TmdbRows> TmdbAnswers::readRows(const Json &answer, const char *key, bool absentIsEmpty)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null())
        return absentIsEmpty ? std::optional<TmdbRows>(TmdbRows {}) : std::nullopt;
    if (!it->is_array())
        return std::nullopt;
    TmdbRows rows;
    rows.reserve(it->size());
    for (const Json &element : *it) {
        if (!element.is_object())
            return std::nullopt;
        rows.push_back(element);
    }
    return rows;
}

std::optional<qint64> TmdbAnswers::firstId(const Json &row)
{
    if (!row.is_object())
        return std::nullopt;
    const auto id = row.find("id");
    if (id == row.end())
        return std::nullopt;
    if (id->is_number_integer()) {
        if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return id->get<qint64>();
    }
    if (id->is_number_float()) {
        const double value = std::trunc(id->get<double>());
        // Outside int64 there is no id to give.
        if (!(value >= -9.2e18 && value <= 9.2e18))
            return std::nullopt;
        return qint64(value);
    }
    return std::nullopt;
}

std::optional<Json> TmdbAnswers::pickBestYoutubeTrailer(const TmdbRows &videos)
{
    if (videos.empty())
        return std::nullopt;
    if (auto trailer = applyRules(fromVideos(videos, {"trailer"})))
        return trailer;
    return applyRules(fromVideos(videos, {"teaser", "teasers"}));
}
