#pragma once
#include "utils/json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The kind of a catalogue title. Its type text ("movie", "series", "anime") is the content-type key
// of the whole program: history records, player arguments, downloads, stored watchlist entries.
enum class ContentType { movie, series, anime };

QString contentTypeText(ContentType type);
// The type whose text equals `text` exactly (case-sensitive), or nullopt.
std::optional<ContentType> contentTypeFromText(const QString &text);
// The name a page shows for the type: "Film", "Dizi" or "Anime".
QString contentTypeLabel(ContentType type);

// A list of string-keyed maps (cast rows and the like), each element a Json object.
using JsonRows = std::vector<Json>;

// The optional fields of a Content, with their defaults. Use designated initialisers:
//   Content(id, title, ..., ContentType::series, {.seasons = 2, .tmdbId = 1399})
struct ContentExtras {
    qint64 views = 0;                  // view count, the top ten are ranked by it
    std::optional<QString> videoUrl;   // playback link
    std::optional<QString> trailerUrl; // trailer link
    std::optional<qint64> duration;    // running time as the backend sends it; only kept and copied
    qint64 seasons = 0;
    qint64 episodes = 0;
    std::optional<qint64> tmdbId;  // 0 and none both mean unknown (test "> 0")
    std::optional<JsonRows> casts; // cast rows as received; never stored
    bool isTopTen = false;
    bool isNewRelease = false;
    bool hasNewEpisodes = false;
};

// One catalogue title (movie, series or anime). An immutable value: every field is read through its
// accessor; copyWith makes variants. It has no equality of its own.
//
// Fields (C++ name: type):
//   id: qint64                    title: QString              description: QString
//   posterUrl: QString (full URL or "")                       backdropUrl: QString (full URL or "")
//   rating: double                genres: QStringList         releaseDate: QDateTime (local or UTC)
//   type: ContentType             views: qint64               videoUrl: optional<QString>
//   trailerUrl: optional<QString> duration: optional<qint64>  seasons: qint64   episodes: qint64
//   tmdbId: optional<qint64>      casts: optional<JsonRows>
//   isTopTen, isNewRelease, hasNewEpisodes: bool
class Content {
public:
    Content(qint64 id, QString title, QString description, QString posterUrl, QString backdropUrl, double rating,
            QStringList genres, QDateTime releaseDate, ContentType type, ContentExtras extras = {});

    // Tolerant reader of backend rows and detail answers, TMDB maps and stored watchlist entries.
    // A non-empty `typeText` decides the type; otherwise the map's "type" does (movie by default).
    // Raises TypeMismatchError (utils/json_read.h) for: a non-text title, description, poster or
    // backdrop; a non-text trailer or series/anime link; a non-boolean flag; a genre list of maps
    // mixed with other kinds; a "trailer" that is no map; a `map` that is no object.
    // Unreadable dates give the current local time (Clock::now()).
    static Content fromJson(const Json &map, const QString &typeText);

    // The 19-key map kept inside stored watchlist entries (casts are not written). Dates use the
    // stored form of utils/iso_date.h.
    Json toJson() const;

    // A copy in which a given casts / tmdbId replaces the old value; an absent argument keeps it.
    Content copyWith(std::optional<JsonRows> casts = std::nullopt, std::optional<qint64> tmdbId = std::nullopt) const;
    // Fetched details over the card they were fetched for: the card's casts and TMDB id stand in
    // where the details have none (no casts, or no TMDB id above 0).
    Content mergedOver(const Content &card) const;

    qint64 id() const { return _id; }
    const QString &title() const { return _title; }
    const QString &description() const { return _description; }
    const QString &posterUrl() const { return _posterUrl; }
    const QString &backdropUrl() const { return _backdropUrl; }
    double rating() const { return _rating; }
    const QStringList &genres() const { return _genres; }
    const QDateTime &releaseDate() const { return _releaseDate; }
    ContentType type() const { return _type; }
    QString typeText() const { return contentTypeText(_type); }
    qint64 views() const { return _x.views; }
    const std::optional<QString> &videoUrl() const { return _x.videoUrl; }
    const std::optional<QString> &trailerUrl() const { return _x.trailerUrl; }
    std::optional<qint64> duration() const { return _x.duration; }
    qint64 seasons() const { return _x.seasons; }
    qint64 episodes() const { return _x.episodes; }
    std::optional<qint64> tmdbId() const { return _x.tmdbId; }
    const std::optional<JsonRows> &casts() const { return _x.casts; }
    bool isTopTen() const { return _x.isTopTen; }
    bool isNewRelease() const { return _x.isNewRelease; }
    bool hasNewEpisodes() const { return _x.hasNewEpisodes; }

    // Scheme and host of TMDB's image service, used to complete relative poster/backdrop paths:
    // AppConfig::tmdbImageBaseUrl() unless overridden here (nullopt restores the setting).
    static QString tmdbImageBaseUrl();
    static void setTmdbImageBaseUrl(std::optional<QString> baseUrl);

private:
    qint64 _id;
    QString _title;
    QString _description;
    QString _posterUrl;
    QString _backdropUrl;
    double _rating;
    QStringList _genres;
    QDateTime _releaseDate;
    ContentType _type;
    ContentExtras _x;
};

// Genre-category entries of the discover lists: created and discarded, nothing reads them.
struct DiscoverCategory {};
struct DiscoverGenre {};

// A movie's playback link from its detail map: the first present of "video_url", "videoUrl", "video",
// "stream_url" when not blank; otherwise the best "videos" row (HD rows first, then highest id).
// nullopt when nothing qualifies. Never raises.
std::optional<QString> pickMoviePlaybackLinkFromApiMap(const Json &map);
