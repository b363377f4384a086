#pragma once
#include "models/content.h"
#include "models/latest_episode.h"
#include "services/core/api_service.h"
#include "services/core/secure_http.h"
#include "utils/json.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

class QTimer;

// The content operations the catalogue state object calls. The program's one is ApiService (with
// SecureHttp for the season fetch); tests put a scripted one in its place.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    virtual QCoro::Task<Json> getTop10Movies() = 0;
    virtual QCoro::Task<Json> getTop10Series() = 0;
    virtual QCoro::Task<Json> getTop10Animes() = 0;
    virtual QCoro::Task<Json> getLatestMovies(Paging paging) = 0;
    virtual QCoro::Task<Json> getLatestSeries(Paging paging) = 0;
    virtual QCoro::Task<Json> getLatestAnimes(Paging paging) = 0;
    virtual QCoro::Task<Json> getLatestEpisodes() = 0;
    virtual QCoro::Task<Json> getLatestSeriesEpisodes(int page) = 0;
    virtual QCoro::Task<Json> getLatestEpisodeAnimes(int page) = 0;
    virtual QCoro::Task<Json> getDiscoverMovies(QString genre, QString sort, QString year) = 0;
    virtual QCoro::Task<Json> getDiscoverSeries(QString genre, QString sort, QString year) = 0;
    virtual QCoro::Task<Json> getDiscoverAnimes(QString genre, QString sort, QString year) = 0;
    virtual QCoro::Task<std::optional<Json>> getMovieDetails(qint64 id) = 0;
    virtual QCoro::Task<std::optional<Json>> getSeriesDetails(qint64 id) = 0;
    virtual QCoro::Task<std::optional<Json>> getAnimeDetails(qint64 id) = 0;
    // A signed GET as SecureHttp::get sends it (throws on transport failure).
    virtual QCoro::Task<HttpResponse> signedGet(QUrl uri, HttpHeaders headers) = 0;
};

class ApiContentSource : public ContentSource {
public:
    QCoro::Task<Json> getTop10Movies() override;
    QCoro::Task<Json> getTop10Series() override;
    QCoro::Task<Json> getTop10Animes() override;
    QCoro::Task<Json> getLatestMovies(Paging paging) override;
    QCoro::Task<Json> getLatestSeries(Paging paging) override;
    QCoro::Task<Json> getLatestAnimes(Paging paging) override;
    QCoro::Task<Json> getLatestEpisodes() override;
    QCoro::Task<Json> getLatestSeriesEpisodes(int page) override;
    QCoro::Task<Json> getLatestEpisodeAnimes(int page) override;
    QCoro::Task<Json> getDiscoverMovies(QString genre, QString sort, QString year) override;
    QCoro::Task<Json> getDiscoverSeries(QString genre, QString sort, QString year) override;
    QCoro::Task<Json> getDiscoverAnimes(QString genre, QString sort, QString year) override;
    QCoro::Task<std::optional<Json>> getMovieDetails(qint64 id) override;
    QCoro::Task<std::optional<Json>> getSeriesDetails(qint64 id) override;
    QCoro::Task<std::optional<Json>> getAnimeDetails(qint64 id) override;
    QCoro::Task<HttpResponse> signedGet(QUrl uri, HttpHeaders headers) override;
};

// Lists that views keep and other screens change in place (the discover page sorts its list, the
// see-all page watches new rows arrive) are handed out as the shared list object itself.
template<typename T> using SharedList = std::shared_ptr<QList<T>>;

// The catalogue's titles by type for the actor filmography page: "movies", "series", "animes".
struct FilmographyLists {
    std::vector<std::pair<QString, QList<Content>>> entries;
    const QList<Content> &at(const QString &key) const;
};

// The catalogue state object: the seven home lists with paging, the silent refresh every 60 s,
// detail and season caches, discover lists. It notifies (changed()) where its behaviour says so.
class ContentProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool hasMoreNewMovies READ hasMoreNewMovies NOTIFY changed)
    Q_PROPERTY(bool hasMoreNewSeries READ hasMoreNewSeries NOTIFY changed)
    Q_PROPERTY(bool hasMoreNewAnimes READ hasMoreNewAnimes NOTIFY changed)
    Q_PROPERTY(bool hasMoreLatestSeries READ hasMoreLatestSeries NOTIFY changed)
    Q_PROPERTY(bool hasMoreLatestAnime READ hasMoreLatestAnime NOTIFY changed)
    Q_PROPERTY(bool isLoadingMoreNewMovies READ isLoadingMoreNewMovies NOTIFY changed)
    Q_PROPERTY(bool isLoadingMoreNewSeries READ isLoadingMoreNewSeries NOTIFY changed)
    Q_PROPERTY(bool isLoadingMoreNewAnimes READ isLoadingMoreNewAnimes NOTIFY changed)
    Q_PROPERTY(bool isLoadingMoreLatestSeries READ isLoadingMoreLatestSeries NOTIFY changed)
    Q_PROPERTY(bool isLoadingMoreLatestAnime READ isLoadingMoreLatestAnime NOTIFY changed)

public:
    static constexpr int pageSize = 20;
    static constexpr std::chrono::milliseconds refreshInterval {60000};

    // Starts the first visible home load at once; the constructor does not wait for it.
    explicit ContentProvider(QObject *parent = nullptr);
    explicit ContentProvider(std::shared_ptr<ContentSource> source, QObject *parent = nullptr);
    ~ContentProvider() override;

    // Home lists and paging.
    QCoro::Task<void> loadHomePageData(bool silentRefresh = false);
    QCoro::Task<void> loadMoreNewMovies();
    QCoro::Task<void> loadMoreNewSeries();
    QCoro::Task<void> loadMoreNewAnimes();
    QCoro::Task<void> loadMoreLatestSeriesEpisodes();
    QCoro::Task<void> loadMoreLatestAnimeEpisodes();

    // Details, seasons, discover, filmography.
    QCoro::Task<std::optional<Content>> getMovieDetails(qint64 id, bool forceRefresh = false);
    QCoro::Task<std::optional<Content>> getSeriesDetails(qint64 id);
    QCoro::Task<std::optional<Content>> getAnimeDetails(qint64 id);
    // The details of `content` through the call of its type.
    QCoro::Task<std::optional<Content>> getDetails(Content content);
    // Season maps (a JSON array); throws when the seasons cannot be had.
    QCoro::Task<Json> getSeasonsForSeriesFromApi(qint64 id);
    QCoro::Task<Json> getSeasonsForAnimeFromApi(qint64 id);
    QCoro::Task<void> loadDiscoverMovies(QString genre, QString sort, QString year);
    QCoro::Task<void> loadDiscoverSeries(QString genre, QString sort, QString year);
    QCoro::Task<void> loadDiscoverAnimes(QString genre, QString sort, QString year);
    FilmographyLists getFilmographyContentLists() const;

    const SharedList<Content> &allContents() const { return _allContents; }
    const SharedList<Content> &topTenContents() const { return _topTenContents; }
    const SharedList<Content> &newMovies() const { return _newMovies; }
    const SharedList<Content> &newSeries() const { return _newSeries; }
    const SharedList<Content> &newAnimes() const { return _newAnimes; }
    const SharedList<LatestEpisode> &latestEpisodes() const { return _latestEpisodes; }
    const SharedList<LatestEpisode> &latestSeriesEpisodes() const { return _latestSeriesEpisodes; }
    const SharedList<LatestAnimeEpisode> &latestAnimeEpisodes() const { return _latestAnimeEpisodes; }
    const SharedList<Content> &discoverMovies() const { return _discoverMovies; }
    const SharedList<Content> &discoverSeries() const { return _discoverSeries; }
    const SharedList<Content> &discoverAnimes() const { return _discoverAnimes; }

    qint64 latestSeriesPage() const { return _latestSeries.page; }
    qint64 latestAnimePage() const { return _latestAnime.page; }
    qint64 newAnimesPage() const { return _newAnimesPaging.page; }
    qint64 newMoviesPage() const { return _newMoviesPaging.page; }
    qint64 newSeriesPage() const { return _newSeriesPaging.page; }
    bool hasMoreLatestSeries() const { return _latestSeries.hasMore; }
    bool hasMoreLatestAnime() const { return _latestAnime.hasMore; }
    bool hasMoreNewAnimes() const { return _newAnimesPaging.hasMore; }
    bool hasMoreNewMovies() const { return _newMoviesPaging.hasMore; }
    bool hasMoreNewSeries() const { return _newSeriesPaging.hasMore; }
    bool isLoadingMoreLatestSeries() const { return _latestSeries.loadingMore; }
    bool isLoadingMoreLatestAnime() const { return _latestAnime.loadingMore; }
    bool isLoadingMoreNewAnimes() const { return _newAnimesPaging.loadingMore; }
    bool isLoadingMoreNewMovies() const { return _newMoviesPaging.loadingMore; }
    bool isLoadingMoreNewSeries() const { return _newSeriesPaging.loadingMore; }

    const QHash<qint64, Content> &movieDetailsCache() const { return _movieDetailsCache; }
    const QHash<qint64, Content> &seriesDetailsCache() const { return _seriesDetailsCache; }
    const QHash<qint64, Content> &animeDetailsCache() const { return _animeDetailsCache; }
    const QHash<qint64, Json> &seriesSeasonsCache() const { return _seriesSeasonsCache; }
    const QHash<qint64, Json> &animeSeasonsCache() const { return _animeSeasonsCache; }

    bool isLoading() const { return _isLoading; }
    const QString &error() const { return _error; }
    // The periodic silent refresh; null until the first visible load has ended.
    const QTimer *refreshTimer() const { return _refreshTimer; }

signals:
    void changed();

private:
    // Paging state of one paged list. `generation` moves on whenever the home load resets or
    // replaces the list, so that a load-more answer belonging to the old list can be told apart.
    struct PageState {
        qint64 page = 1;
        bool hasMore = true;
        bool loadingMore = false;
        quint64 generation = 0;
    };
    enum class NewTitles { movies, series, animes };
    enum class EpisodeRows { series, anime };

    QCoro::Task<void> _initializeData();
    void _setLoading(bool loading);
    QCoro::Task<void> _loadTopTenContents();
    QCoro::Task<void> _loadNewTitles(NewTitles which);
    QCoro::Task<void> _loadLatestEpisodes();
    QCoro::Task<void> _loadLatestEpisodeRows(EpisodeRows which);
    QCoro::Task<void> _loadMoreNewTitles(NewTitles which);
    QCoro::Task<void> _loadMoreEpisodeRows(EpisodeRows which);
    void _updateAllContents();
    QCoro::Task<std::optional<Content>> _getShowDetails(qint64 id, ContentType type);
    QCoro::Task<Json> _getSeasons(qint64 id, ContentType type);
    QCoro::Task<void> _loadDiscover(ContentType type, QString genre, QString sort, QString year);
    QCoro::Task<Json> _requestNewTitles(NewTitles which, int page);
    PageState &_paging(NewTitles which);
    SharedList<Content> &_list(NewTitles which);

    std::shared_ptr<ContentSource> _source;
    SharedList<Content> _allContents;
    SharedList<Content> _topTenContents;
    SharedList<Content> _newMovies;
    SharedList<Content> _newSeries;
    SharedList<Content> _newAnimes;
    SharedList<LatestEpisode> _latestEpisodes;
    SharedList<LatestEpisode> _latestSeriesEpisodes;
    SharedList<LatestAnimeEpisode> _latestAnimeEpisodes;
    PageState _latestSeries, _latestAnime, _newAnimesPaging, _newMoviesPaging, _newSeriesPaging;
    SharedList<Content> _discoverMovies;
    SharedList<Content> _discoverSeries;
    SharedList<Content> _discoverAnimes;
    QHash<qint64, Content> _movieDetailsCache;
    QHash<qint64, Content> _seriesDetailsCache;
    QHash<qint64, Content> _animeDetailsCache;
    QHash<qint64, Json> _seriesSeasonsCache;
    QHash<qint64, Json> _animeSeasonsCache;
    bool _isLoading = false;
    QString _error;
    QTimer *_refreshTimer = nullptr;
};
