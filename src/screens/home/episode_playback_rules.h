#pragma once
#include "models/content.h"
#include "models/latest_episode.h"
#include "models/watch_history.h"
#include "utils/json.h"
#include "utils/playable_link.h"

#include <QDateTime>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

// The pure rules behind playing an episode straight from the home screen and behind the
// continue-watching row: number matching, episode order, link choice, titles and labels.
// Values of the wrong kind raise TypeMismatchError; the callers turn that into their failure text.
namespace EpisodePlaybackRules {

// A decimal integer written exactly (optional sign, no blanks), else nullopt.
std::optional<qint64> parseDecimal(const QString &text);

// A detail value against a record's text: both absent equal, one absent unequal; an integer is
// used as it is, anything else (a real included, so 3.0 never equals "3") through its text.
bool numEquals(const Json *value, const std::optional<QString> &text);

// "episode_number" as an integer (a number's integer part, else the trimmed text); 99999999 when
// missing or no integer, so such episodes sort last.
qint64 episodeSortKey(const Json &episode);
// "id" as an integer (a number's integer part, else the untrimmed text); 0 otherwise.
qint64 episodeTieKey(const Json &episode);
// The anime rule: a number's integer part, else the untrimmed text parsed; -1 when neither.
qint64 animeInteger(const Json *value);

// The episode maps of a season (copies), sorted by the sort key, equal keys by the tie key when
// `withTieKey`. Raises when "episodes" is present but no list.
std::vector<Json> sortedEpisodes(const Json &season, bool withTieKey);

// The link of an episode map: with `directKeys`, the first present of the direct-link keys (each
// text or absent); then, when that gave none or an empty text, the first video with "hd" equal to
// the number 1, else the first video, and its "link" (text or absent).
std::optional<QString> episodeLink(const Json &episode, bool directKeys);

// "T - S. Sezon E. Bölüm", "T - E. Bölüm" or T (see the continue-watching tap).
QString formatHistoryTitle(const WatchHistory &record);

// The next row from an episode map with the current (or a built) row as fallback.
LatestEpisode latestEpisodeFromApi(const Json &map, const LatestEpisode &fallback);
LatestAnimeEpisode latestAnimeEpisodeFromApi(const Json &map, const LatestAnimeEpisode &fallback);

// A failure text longer than 80 characters: its first 80 and "…". Counted in code points.
QString cutFailureText(const QString &text);

// "2. Sezon · 5. Bölüm", "5. Bölüm", "2. Sezon" or none; only series and anime get one.
std::optional<QString> seasonEpisodeLabel(const WatchHistory &record);
// The title shown for a record that the catalogue and the backend do not know.
Content placeholderContent(const WatchHistory &record);
// The continue-watching card's size for a window width.
QSize continueWatchingCardSize(double windowWidth);
// Genres joined with ", ", or "Film" / "Dizi" / "Anime" when there are none.
QString genresOrTypeText(const Content &content);

// The age badge of the first new-episode row: "Ng", "Ns", "Yeni" or "Nd" (truncated; the future is
// "Yeni").
QString formatUpdateTime(const QDateTime &when, const QDateTime &now);
// The title built from a row of the first new-episode row.
Content contentFromLatestEpisode(const LatestEpisode &row);
// "S2 E5 · name" or "S2 E5".
QString latestEpisodeLabel(const LatestEpisode &row);

} // namespace EpisodePlaybackRules
