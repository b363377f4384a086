#pragma once
#include "utils/json.h"

#include <vector>

// Completes the backend's cast rows with TMDB pictures. One new map per backend row, in its order,
// with "name", "profile_path" and (when the row has a non-null one) "id". The picture is the matching
// TMDB entry's "profile_path", else its "image", else the row's own "profile_path" (null when none).
// TMDB entries are matched by name (by "character" when they have no name) on a key that is lower
// case, trimmed and has whitespace runs folded to one blank; a later entry wins. Inputs are not
// changed. Elements that are not maps count as empty maps.
std::vector<Json> mergeApiCastRowsWithTmdbCast(const std::vector<Json> &apiRows, const std::vector<Json> &tmdbCast);
// The same over JSON lists (a non-list counts as empty); returns a JSON list.
Json mergeApiCastRowsWithTmdbCast(const Json &apiRows, const Json &tmdbCast);
