#pragma once
#include "utils/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

// Page and size of a paged list. Named fields, so that a call reads getLatestMovies({.page = 3,
// .limit = 30}) and the two numbers cannot be swapped silently.
struct Paging {
    int page = 1;
    int limit = 20;
};

// The client of the backend's content endpoints. Every operation is a signed GET (with the
// content transfer limit) that hands back the decoded JSON values unchanged. Only status 200
// counts. Every operation but searchContent swallows every failure and gives its empty result.
// The object has no state: ApiService::instance() is the shared one, and any other instance
// behaves the same. No caching, no retry, no logging; calls may overlap.
class ApiService {
public:
    static ApiService &instance();

    // New-episode rows (arrays; empty on any failure).
    QCoro::Task<Json> getLatestEpisodes();               // /latest-episodes?page=1&limit=20
    QCoro::Task<Json> getLatestSeriesEpisodes(int page); // /series/latest-episodes?page=P&limit=20
    QCoro::Task<Json> getLatestEpisodeAnimes(int page);  // /animes/latest-episodes?page=P&limit=20
    QCoro::Task<Json> getLatestAnimeEpisodes(int page);  // the same request as getLatestEpisodeAnimes

    // Catalogue lists: /movies, /series, /animes ?page=P&limit=L (arrays; empty on any failure).
    QCoro::Task<Json> getLatestMovies(Paging paging);
    QCoro::Task<Json> getLatestSeries(Paging paging);
    QCoro::Task<Json> getLatestAnimes(Paging paging);

    // Top-10 lists (arrays; empty on any failure).
    QCoro::Task<Json> getTop10Movies();
    QCoro::Task<Json> getTop10Series();
    QCoro::Task<Json> getTop10Animes();

    // Discover lists with the query page=1&limit=100&genre=..&year=..&sort=.. (form-encoded,
    // an empty value written as the bare key). Arrays; empty on any failure.
    QCoro::Task<Json> getDiscoverMovies(QString genre, QString sort, QString year);
    QCoro::Task<Json> getDiscoverSeries(QString genre, QString sort, QString year);
    QCoro::Task<Json> getDiscoverAnimes(QString genre, QString sort, QString year);

    // "Tümü" followed by the genre names; ["Tümü"] on any failure or any element without a text name.
    QCoro::Task<QStringList> getMovieGenres();
    QCoro::Task<QStringList> getSeriesGenres();
    QCoro::Task<QStringList> getAnimeGenres();

    // Detail objects; nothing on any failure. Series and anime answers pass through
    // normalizeDetailSeasonEpisodeKeys, so every episode carries the same "id" and "episode_id".
    QCoro::Task<std::optional<Json>> getMovieDetails(qint64 id);
    QCoro::Task<std::optional<Json>> getSeriesDetails(qint64 id);
    QCoro::Task<std::optional<Json>> getAnimeDetails(qint64 id);
    QCoro::Task<std::optional<Json>> getFilmographyByCastId(qint64 castId);

    // /search?q=..&page=P&limit=20&type=all: the decoded object. Throws PlainException
    // "Arama hatası: " + the failure's text (a bad status: "Exception: Arama başarısız: <status>").
    QCoro::Task<Json> searchContent(QString query, int page);
    // The objects under "suggestions" / "popular_searches" as an array; empty on any failure.
    QCoro::Task<Json> getSearchSuggestions(QString query);
    QCoro::Task<Json> getPopularSearches();

    // Query encodings, exposed for tests.
    static QByteArray formEncode(const QString &text);      // A-Za-z0-9 -._~ kept, space as +
    static QByteArray componentEncode(const QString &text); // also !*'() kept, space as %20
    static QByteArray discoverQuery(const QString &genre, const QString &year, const QString &sort);
};
