// The backend's answers through the readers the screens use: catalogue rows and details (Content),
// latest-episode rows, the account record (User), the detail episode keys and the cast merge.
#include "fuzz_common.h"
#include "models/content.h"
#include "models/latest_episode.h"
#include "models/user_model.h"
#include "utils/cast_list_merge.h"
#include "utils/errors.h"
#include "utils/normalize_detail_episode_keys.h"

#include <optional>

namespace {

template<typename Read> auto attempt(Read read) -> std::optional<decltype(read())>
{
    try {
        return read();
    } catch (const AppError &) {
        return std::nullopt; // a row the reader refuses, as documented
    }
}

void readRow(const Json &row)
{
    for (const char *type : {"", "movie", "series", "anime"}) {
        const auto content = attempt([&] { return Content::fromJson(row, QString::fromLatin1(type)); });
        if (!content)
            continue;
        // What the watchlist stores of a title reads back, unrefused.
        const Content again = Content::fromJson(content->toJson(), content->typeText());
        require(again.id() == content->id() && again.title() == content->title());
    }
    attempt([&] { return LatestEpisode::fromJson(row); });
    attempt([&] { return LatestAnimeEpisode::fromJson(row); });
    if (const auto user = attempt([&] { return User::fromJson(row); }))
        User::fromJson(user->toJson()); // the stored account reads back
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    quietQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json answer = parseInput(data, size);
    if (answer.is_discarded())
        return 0;
    // The answer itself (a detail or account map) and the rows of each of its lists ("data", ...).
    readRow(answer);
    if (answer.is_array())
        for (const Json &row : answer)
            readRow(row);
    if (answer.is_object())
        for (const auto &[key, value] : answer.items())
            if (value.is_array())
                for (const Json &row : value)
                    readRow(row);
    Json detail = answer;
    normalizeDetailSeasonEpisodeKeys(detail);
    if (answer.is_object()) {
        const Json casts = answer.value("casts", Json());
        const Json tmdb = answer.value("cast", Json());
        mergeApiCastRowsWithTmdbCast(casts, tmdb);
    }
    return 0;
}
