#pragma once
// Reading TMDB's answers: the rows of a list, the id of a search's first result, and the trailer
// choice. No I/O: the service (tmdb_service.h) fetches, these read what came back.
#include "utils/json.h"

#include <QtGlobal>
#include <optional>
#include <vector>

// Rows of a TMDB answer: one JSON object per element, TMDB's keys unchanged.
using TmdbRows = std::vector<Json>;

namespace TmdbAnswers {

// The rows of answer[key]: every element must be an object. Absent or null is empty only when
// allowed; anything else (not an object, not a list, a non-object element) is none.
std::optional<TmdbRows> readRows(const Json &answer, const char *key, bool absentIsEmpty);

// The "id" of a row as a 64-bit integer (a real is cut to its whole part), or none when it is
// missing, of another kind or outside the range.
std::optional<qint64> firstId(const Json &row);

// The best YouTube trailer (else teaser) of a video list, or none.
std::optional<Json> pickBestYoutubeTrailer(const TmdbRows &videos);

} // namespace TmdbAnswers
