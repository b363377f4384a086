#pragma once
#include "utils/json.h"

// Gives every episode of a series/anime detail map one id: for each season map's episode map, both
// "id" and "episode_id" become the first non-null of "episode_id", "id" (null when neither is).
// Other kinds of elements are skipped; a map without a "seasons" list is left alone. Never raises.
void normalizeDetailSeasonEpisodeKeys(Json &detail);
