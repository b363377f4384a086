/*
 * Walks seasons and their episodes in place, passing over elements of the wrong shape, and writes
 * one id under both keys of each episode map.
 */
#include "utils/normalize_detail_episode_keys.h"

#include "utils/json_read.h"

void normalizeDetailSeasonEpisodeKeys(Json &detail)
{
    if (!detail.is_object())
        return;
    auto seasons = detail.find("seasons");
    if (seasons == detail.end() || !seasons->is_array())
        return;
    for (Json &season : *seasons) {
        if (!season.is_object())
            continue;
        auto episodes = season.find("episodes");
        if (episodes == season.end() || !episodes->is_array())
            continue;
        for (Json &episode : *episodes) {
            if (!episode.is_object())
                continue;
            const Json *v = jsonread::firstPresent(episode, {"episode_id", "id"});
            // Copied before the writes, since v may point into the episode being changed. With
            // "episode_id" null and "id" 7, both become 7.
            Json id = v ? *v : Json(nullptr);
            episode["id"] = id;
            episode["episode_id"] = std::move(id);
        }
    }
}
