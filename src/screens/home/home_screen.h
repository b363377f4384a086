#pragma once
#include "models/content.h"
#include "models/latest_episode.h"
#include "models/user_model.h"
#include "models/watch_history.h"
#include "toolkit/app_lifecycle.h"
#include "toolkit/stopwatch.h"

#include <QColor>
#include <QKeyEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class AuthProvider;
class Route;
class ContentProvider;
class WindowManager;

// The home screen's state: the shell (tabs, full screen, Escape, window events, sign-out), the
// profile tab and its about dialog, and the home tab (its states, catalogue rows, see-all and the
// detail fetch of a tapped card). HomeScreen.qml draws it.
//
// Set-up (in the constructor), in this order: lifecycle observer, window-event listener, the
// process-wide Escape handler, then the start step after the view's first frame. The destructor
// undoes them in the reverse order.
class HomeScreenState : public QObject, public AppLifecycleObserver {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString pageKind READ pageKind NOTIFY changed)
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY changed)
    Q_PROPERTY(QString fullScreenLabel READ fullScreenLabel NOTIFY changed)
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(QString searchPlaceholder READ searchPlaceholder CONSTANT)
    // Profile tab.
    Q_PROPERTY(QString shownName READ shownName NOTIFY profileChanged)
    Q_PROPERTY(QString shownEmail READ shownEmail NOTIFY profileChanged)
    Q_PROPERTY(QString initial READ initial NOTIFY profileChanged)
    Q_PROPERTY(QVariantList settingRows READ settingRows CONSTANT)
    Q_PROPERTY(bool aboutDialogOpen READ aboutDialogOpen NOTIFY changed)
    Q_PROPERTY(QString webSiteHost READ webSiteHost CONSTANT)
    Q_PROPERTY(QString contactEmail READ contactEmail CONSTANT)
    Q_PROPERTY(QUrl logoSource READ logoSource CONSTANT)
    // Home tab.
    Q_PROPERTY(QString homeTabState READ homeTabState NOTIFY catalogueChanged)
    Q_PROPERTY(QString catalogueError READ catalogueError NOTIFY catalogueChanged)
    Q_PROPERTY(QVariantList homeSections READ homeSections NOTIFY sectionsChanged)
    // Continue-watching row and new-episode rows.
    Q_PROPERTY(QVariantList continueWatchingEntries READ continueWatchingEntries NOTIFY continueWatchingChanged)

public:
    // The catalogue rows of the home tab.
    enum Section { Top10, NewMovies, NewSeries, NewAnimes };
    Q_ENUM(Section)

    explicit HomeScreenState(QObject *parent = nullptr);
    ~HomeScreenState() override;

    // ---- Shell
    int selectedIndex() const { return _selectedIndex; }
    QString pageKind() const { return pageKindFor(_selectedIndex); }
    bool isFullScreen() const { return _isFullScreen; }
    bool isTogglingFullScreen() const { return _isTogglingFullScreen; }
    QString fullScreenLabel() const;
    static QVariantList tabs();
    static QString searchPlaceholder() { return QStringLiteral("Film, dizi veya anime ara..."); }

    // "home", "discover", "watchlist", "downloads", "profile"; any index but 1 to 4 is "home".
    static QString pageKindFor(int index);
    // The view of the tab `kind` when it is a screen of its own (Routes::homeTabView).
    Q_INVOKABLE static QUrl tabView(const QString &kind);
    // Top-bar band of a window width: height, iconSize, textSize, paddingSides, paddingTopBottom.
    Q_INVOKABLE static QVariantMap pillBand(double width);
    // Whether an Escape key event is the one the handler acts on (a fresh press of Escape).
    static bool isEscapePress(QEvent::Type type, int key, bool autoRepeat);

    // The view forwards itself (for its window's frames) and its first frame starts the screen.
    Q_INVOKABLE void attachView(QQuickItem *view);
    Q_INVOKABLE void onItemTapped(int index); // _onItemTapped
    Q_INVOKABLE void toggleFullScreen();      // _toggleFullScreen
    Q_INVOKABLE void openSearch();
    Q_INVOKABLE void dragWindow(); // a pan started on the logo
    Q_INVOKABLE void logout();

    QCoro::Task<void> _runFullScreenToggle(Stopwatch stopwatch);
    bool _escapeKeyHandler(const QKeyEvent &event);
    QCoro::Task<void> _logout();
    // Completes when the start step has run (tests); true once it ran.
    bool started() const { return _started; }

    // ---- Profile tab
    QString shownName() const;
    QString shownEmail() const;
    QString initial() const { return initialOf(shownName()); }
    static QString shownNameOf(const std::optional<User> &user);
    static QString shownEmailOf(const std::optional<User> &user);
    // The first character (code point) of the name in upper case; "?" for an empty name.
    static QString initialOf(const QString &name);
    Q_INVOKABLE static bool isWideProfile(double width) { return width >= 900; }
    // Rows of the settings card: icon, accent, title, subtitle, target ("devices",
    // "playerPreferences", "about").
    static QVariantList settingRows();
    Q_INVOKABLE void openSetting(int row);
    bool aboutDialogOpen() const { return _aboutDialogOpen; }
    Q_INVOKABLE void showAboutDialog();
    Q_INVOKABLE void closeAboutDialog();
    static QString webSiteHost() { return QStringLiteral("tesmora.app"); }
    static QString contactEmail() { return QStringLiteral("destek@tesmora.app"); }
    static QString webSiteUrl() { return QStringLiteral("https://") + webSiteHost(); }
    static QString mailLink();
    static QUrl logoSource();
    Q_INVOKABLE void openWebSite() { launchUrl(webSiteUrl()); }
    Q_INVOKABLE void openMail() { launchUrl(mailLink()); }
    Q_INVOKABLE void launchUrl(const QString &address);
    QCoro::Task<void> _launchUrl(QString address);

    // ---- Home tab
    QString homeTabState() const;
    QString catalogueError() const;
    // "loading" while loading, else "error" when an error text is set, else "content".
    static QString tabStateFor(bool loading, const QString &error);
    // Horizontal margin: 40 wider than 800, 24 wider than 500, else 16.
    Q_INVOKABLE static int horizontalMargin(double width);
    // The sections top to bottom: kind ("continueWatching", "catalogue", "episodes"), section (a
    // Section for catalogue rows, else a key), spaceBefore (px). An absent continue-watching row
    // takes no space; the space after a hidden episode row stays.
    QVariantList homeSections() const;
    static QVariantList sectionsLayout(bool continueWatchingShown);
    static QString sectionTitle(Section section);
    static QString seeAllTitle(Section section);

    ContentProvider *catalogue() const;
    // The list a row shows (Top 10: the first ten), read from the catalogue at the call.
    QList<Content> sectionItems(Section section) const;
    // The row's load-more call, none for Top 10.
    std::function<QCoro::Task<void>()> loadMoreFor(Section section);
    // "Tümünü Gör": the page with the title and the whole list held at the tap.
    void seeAll(Section section);
    Q_INVOKABLE void refresh(); // pull-to-refresh and "Yeniden Dene"
    // The tab's list let go while pulled down past its top by `overshoot` px.
    Q_INVOKABLE void pullReleased(double overshoot);
    static constexpr double pullToRefreshDistance = 80;
    Q_INVOKABLE void openContent(int section, int index);
    QCoro::Task<void> _loadData();
    QCoro::Task<void> _loadContinueWatching();
    QCoro::Task<void> _navigateToContentDetails(Content content);
    // Details merged with the card: TMDB id and cast rows from the details when set, else the card's.
    static QString detailErrorText(const QString &error);
    const QList<WatchHistory> &continueWatching() const { return _continueWatching; }

    void didChangeAppLifecycleState(Qt::ApplicationState state) override;

    // ---- Continue watching and direct episode playback (home_playback.cpp)
    QVariantList continueWatchingEntries() const;
    // What the row's cards show of record `index` before resolution: remainingText, progress,
    // episodeLabel, uniqueKey.
    Q_INVOKABLE QVariantMap continueWatchingEntry(int index) const;
    Q_INVOKABLE void tapContinueWatching(int index);
    Q_INVOKABLE void removeContinueWatching(int index);
    Q_INVOKABLE void clearContinueWatching();
    QCoro::Task<Content> _getContentForHistory(WatchHistory record);
    QCoro::Task<void> _removeFromContinueWatching(WatchHistory record);
    QCoro::Task<void> _clearContinueWatching();
    QCoro::Task<void> _onContinueWatchingTap(WatchHistory record);
    // `navContext`: whose navigator opens the player (none: this screen's); `replace`: the chain.
    QCoro::Task<void> _playEpisodeDirectly(LatestEpisode row, QPointer<QObject> navContext = {}, bool replace = false);
    QCoro::Task<void> _playAnimeEpisodeDirectly(LatestAnimeEpisode row, QPointer<QObject> navContext = {},
                                                bool replace = false);
    QCoro::Task<void> _navigateToDetailPage(WatchHistory record);
    // The resume reload's delay.
    static constexpr int resumeReloadMs = 500;
    bool isResumeReloadPending() const;

    // New-episode rows: "latestEpisodes", "latestSeriesEpisodes", "latestAnimeEpisodes".
    Q_INVOKABLE void tapLatestEpisode(int index);
    Q_INVOKABLE void tapSeriesEpisode(int index);
    Q_INVOKABLE void tapAnimeEpisode(int index);
    Q_INVOKABLE void seeAllLatestEpisodes();
    Q_INVOKABLE void seeAllEpisodes(bool anime);
    // A scroll step of a paged new-episode row; pages on when within 400 px of the end.
    Q_INVOKABLE void episodeRowScrolled(bool anime, double offset, double maxExtent);
    static bool episodeRowShouldLoadMore(double offset, double maxExtent) { return offset >= maxExtent - 400; }
    // Where a new-episode row's arrow scrolls to: 280 back or forward, kept within 0..maxExtent.
    Q_INVOKABLE static double episodeArrowTarget(double offset, double maxExtent, bool left);
    // The continue-watching arrows: shown flags and targets (480 a step).
    Q_INVOKABLE static bool continueArrowShown(bool left, double offset, double minExtent, double maxExtent);
    Q_INVOKABLE static double continueArrowTarget(bool left, double offset, double minExtent, double maxExtent);
    Q_INVOKABLE static QSize continueCardSize(double windowWidth);

signals:
    void continueWatchingChanged();
    void changed();
    void profileChanged();
    void catalogueChanged();
    // Only when the list of sections changes (the continue-watching row appears or goes), so
    // that the rows are not rebuilt on every notification of the catalogue.
    void sectionsChanged();

private:
    bool isShown() const;
    QQuickWindow *window() const;
    void startStep();
    QCoro::Task<void> _start();
    QCoro::Task<void> _leaveFullScreenByEscape();
    QCoro::Task<void> _fullScreenSteps(WindowManager *wm, bool &failed);
    void _setFullScreen(bool value);
    void onSeriesScroll() {}
    void onAnimeScroll() {}
    void _onResumed();
    void _showSnack(const QString &text, const QColor &color, int durationMs);
    void _pushPlayer(QObject *navContext, Route *route, bool reloadOnClose);
    // _playEpisodeDirectly and _playAnimeEpisodeDirectly in one (DirectPlay in home_playback.cpp
    // holds what differs).
    template<typename Row> QCoro::Task<void> _playRowDirectly(Row row, QPointer<QObject> navContext, bool replace);

    AuthProvider *_auth = nullptr;
    QPointer<ContentProvider> _catalogue;
    QPointer<WindowManager> _windowManager;
    QPointer<QQuickItem> _view;
    int _selectedIndex = 0;
    QList<WatchHistory> _continueWatching;
    bool _isFullScreen = false;
    bool _isTogglingFullScreen = false;
    bool _aboutDialogOpen = false;
    bool _startScheduled = false;
    bool _started = false;
    int _keyHandler = 0;
    QList<QMetaObject::Connection> _windowListeners;
    QTimer *_resumeTimer = nullptr;
    bool _directFetchRunning = false; // a second tap during a fetch is ignored
};
