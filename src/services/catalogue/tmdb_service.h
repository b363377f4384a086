#pragma once
// TMDB (v3) access: videos, credits, searches, person credits, and the trailer choice.
// Stateless: a user makes one instance per task. Operations copy what they need before their first
// wait, so an instance may be dropped while its requests run.
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "services/catalogue/tmdb_answers.h"
#include "services/catalogue/tmdb_connection.h"
#include "utils/json.h"

using TmdbQuery = QList<QPair<QString, QString>>;

struct TmdbSettings {
    QUrl apiBaseUrl; // with the version path, e.g. https://api.themoviedb.org/3
    QString apiKey;  // sent as api_key on every request; never put into error texts or logs

    static TmdbSettings fromAppConfig();
};

// A GET client below the TMDB base URL: adds api_key first, percent-encodes every query value
// as a URL component, and sends the options' headers and time-outs.
class TmdbHttpClient {
public:
    TmdbHttpClient(TmdbSettings settings, TmdbRequestOptions options);
    QCoro::Task<TmdbHttpResponse> get(QString path, TmdbQuery query) const;

    static QByteArray encodeQuery(const TmdbQuery &query);

private:
    TmdbSettings _settings;
    TmdbRequestOptions _options;
};

// The TMDB API client: JSON answers, 2xx is success, Accept/Connection: close headers,
// 25 s connect and 25 s receive time-outs.
class TmdbApiClient {
public:
    explicit TmdbApiClient(TmdbSettings settings);
    QCoro::Task<Json> getJson(QString path, TmdbQuery query) const;

private:
    TmdbHttpClient _http;
};

class TMDBService {
public:
    TMDBService(); // settings from AppConfig
    explicit TMDBService(TmdbSettings settings);

    // Never fail: API client with retry, then the direct route; the worst answer is an empty list.
    QCoro::Task<TmdbRows> getMovieVideos(qint64 tmdbId) const;
    QCoro::Task<TmdbRows> getTvVideos(qint64 tmdbId) const;

    // Raise on any failure.
    QCoro::Task<TmdbRows> searchMovies(QString query) const;
    QCoro::Task<TmdbRows> searchTvShows(QString query) const;
    QCoro::Task<TmdbRows> getCredits(qint64 tmdbId, bool isMovie) const;

    // Never fail: empty list / none.
    QCoro::Task<TmdbRows> getPersonMovieCredits(qint64 personId) const;
    QCoro::Task<TmdbRows> getPersonTvCredits(qint64 personId) const;
    QCoro::Task<std::optional<qint64>> searchPersonIdByName(QString name) const;

    // The best YouTube trailer (else teaser) of a video list, or none.
    static std::optional<Json> pickBestYoutubeTrailer(const TmdbRows &videos);

    // Retry classes, exposed for the callers that wrap TMDB work of their own.
    static bool isRetryableTmdbNetworkError(std::exception_ptr error);

private:
    TmdbSettings _settings;
    TmdbApiClient tmdbWithCustomLogs;
    TmdbHttpClient _tmdbHttpClient;
};
