#pragma once
#include "models/content.h"
#include "toolkit/navigator.h"
#include "utils/json.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class ContentProvider;
class WatchlistProvider;
struct VideoPlayerArgs;
struct TrailerFlowPage;

// What the three detail pages share: the content and its facts line, the backdrop rules, the
// watchlist heart, the cast strip and its filmography link, and the trailer hooks. The movie,
// series and anime states add their own actions.
class DetailPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the detail routes")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QString posterUrl READ posterUrl CONSTANT)
    Q_PROPERTY(QString backdropSource READ backdropSource CONSTANT)
    Q_PROPERTY(QString yearText READ yearText CONSTANT)
    Q_PROPERTY(QString ratingText READ ratingText CONSTANT)
    Q_PROPERTY(QString genresText READ genresText CONSTANT)
    Q_PROPERTY(bool isAnime READ isAnime CONSTANT)
    Q_PROPERTY(QVariantList castTiles READ castTiles NOTIFY castChanged)
    Q_PROPERTY(bool isLoadingCast READ isLoadingCast NOTIFY castChanged)
    Q_PROPERTY(bool inWatchlist READ inWatchlist NOTIFY watchlistChanged)
    Q_PROPERTY(QString heartLabel READ heartLabel NOTIFY watchlistChanged)

public:
    DetailPageState(Content content, std::optional<QString> trailerUrl, QObject *parent = nullptr);

    // Starts the page's loads (not waited for). The routes call it once the page's route exists.
    virtual void start();

    const Content &content() const { return _content; }
    QString title() const { return _content.title(); }
    QString description() const { return _content.description(); }
    QString posterUrl() const { return _content.posterUrl(); }
    QString backdropSource() const { return backdropSourceFor(_content.backdropUrl()); }
    QString yearText() const;
    QString ratingText() const { return ratingTextFor(_content.rating()); }
    QString genresText() const { return genresTextFor(_content.genres()); }
    virtual bool isAnime() const { return false; }

    const JsonRows &castRows() const { return _castRows; }
    bool isLoadingCast() const { return _isLoadingCast; }
    bool castFromApi() const { return _castFromApi; }
    QVariantList castTiles() const;
    bool inWatchlist() const;
    QString heartLabel() const;

    // The trailer link the page knows (the opener's, later the one the trailer lookup finds).
    std::optional<QString> knownTrailerUrl;

    Q_INVOKABLE void back();
    Q_INVOKABLE void toggleWatchlist();
    Q_INVOKABLE void openCastMember(int index);
    Q_INVOKABLE void watchTrailer();
    Q_INVOKABLE void dragWindow();
    Q_INVOKABLE static int sidePadding(double width);
    Q_INVOKABLE static double titleFontSize(double width);

    // Rules, public for the tests.
    static QString backdropSourceFor(const QString &backdropUrl);
    static QString ratingTextFor(double rating);
    static QString genresTextFor(const QStringList &genres);
    static JsonRows normalizeCastList(const JsonRows &casts);
    static std::optional<QString> castImageUrl(const Json &row);
    // A link that may go to the player or the download engine: an http(s) URL with a host, or an
    // existing local file.
    static bool isHandOffLink(const QString &link);

    // The player page for `args`. Tests put a recording page in its place.
    using PlayerRouteFactory = std::function<Route *(const VideoPlayerArgs &args)>;
    static void setPlayerRouteFactoryForTesting(PlayerRouteFactory factory);
    static Route *playerRoute(const VideoPlayerArgs &args);

    // Snack-bar colours of these pages.
    static const QColor defaultSnackColor;
    static const QColor errorColor;
    static const QColor successColor;

signals:
    void castChanged();
    void watchlistChanged();
    void knownTrailerUrlChanged();

protected:
    // True while the page is on its navigator (or, without a route, while the object lives).
    struct Alive {
        QPointer<DetailPageState> self;
        ShownGuard shown;
        bool hasRoute = false;
        explicit operator bool() const { return self && (!hasRoute || bool(shown)); }
    };
    Alive alive() const;
    void showSnack(const QString &text, const QColor &color, int durationMs) const;
    ContentProvider *catalogue() const;
    WatchlistProvider *watchlist() const;

    QCoro::Task<void> _fetchCast();
    QCoro::Task<void> _toggleWatchlist();
    QCoro::Task<void> _openCastMember(Json row);
    // The trailer flow and its prefetch, run without waiting.
    void _watchTrailer();
    void _fetchTrailerUrlIfNeeded();
    virtual bool tmdbCreditsAreMovie() const { return false; }
    TrailerFlowPage trailerFlowPage();

    Content _content;

private:
    JsonRows _castRows;
    bool _isLoadingCast = true;
    bool _castFromApi = false;
    QMetaObject::Connection _watchlistConnection;
};
