// The player page's front: its services, the parts that own its state and how they are wired
// together, its start, Escape, leaving and dispose. Beside it: video_player_tracks (the track and
// speed dialogs), video_player_subtitles (the style sheet and placing mode) and
// video_player_controls (controls and keys).
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/chromecast_picker_sheet.h"
#include "screens/video_player/video_player_internal.h"
#include "services/catalogue/watch_history_service.h"
#include "services/downloads/mediafire_service.h"
#include "services/playback/player_preferences_service.h"
#include "toolkit/key_handlers.h"
#include "toolkit/known_folders.h"
#include "toolkit/task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPointer>

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

namespace VideoPlayerInternal {

std::optional<VideoPlayerScreenState::Services> &servicesOverride()
{
    static std::optional<VideoPlayerScreenState::Services> services;
    return services;
}

const VideoPlayerScreenState::Services &services()
{
    static const VideoPlayerScreenState::Services real = VideoPlayerScreenState::Services::real();
    return servicesOverride() ? *servicesOverride() : real;
}

} // namespace VideoPlayerInternal

const QList<double> VideoPlayerScreenState::playbackSpeeds = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
const QString VideoPlayerScreenState::kPlaceholderText = QStringLiteral("Altyazıyı buradan taşı");
const QString VideoPlayerScreenState::kPlacingHint
    = QStringLiteral("Butona bastıktan sonra altyazıyı sürükleyerek taşıyın. Kapatmak için altyazıya tıklayın.");

VideoPlayerScreenState::Services VideoPlayerScreenState::Services::real()
{
    Services s;
    s.holder = [](bool isTrailer) -> PlayerHolder & {
        if (isTrailer)
            return TrailerPlayerHolder::instance();
        return MainPlayerHolder::instance();
    };
    s.readPreferences = &VideoPlayerScreenState::readStartPreferences;
    s.isMediafireUrl = &MediafireService::isMediafireUrl;
    s.extractVideoUrl = &MediafireService::extractVideoUrl;
    s.getWatchHistoryById = &WatchHistoryService::getWatchHistoryById;
    s.saveWatchHistory = &WatchHistoryService::saveWatchHistory;
    s.readStylePreferences = &VideoPlayerScreenState::readStylePreferences;
    s.storeSubtitleVerticalPosition = &PlayerPreferencesService::setSubtitleVerticalPosition;
    return s;
}

void VideoPlayerScreenState::setServicesForTesting(std::optional<Services> s)
{
    servicesOverride() = std::move(s);
}

QCoro::Task<PlayerStartPreferences> VideoPlayerScreenState::readStartPreferences()
{
    PlayerStartPreferences p;
    p.subtitleLanguage = co_await PlayerPreferencesService::getPreferredSubtitleLanguage();
    p.audioLanguage = co_await PlayerPreferencesService::getPreferredAudioLanguage();
    p.subtitleSizePercent = co_await PlayerPreferencesService::getSubtitleSizePercent();
    p.subtitleColor = co_await PlayerPreferencesService::getSubtitleColor();
    p.subtitleBackgroundColor = co_await PlayerPreferencesService::getSubtitleBackgroundColor();
    p.subtitleFontFamily = co_await PlayerPreferencesService::getSubtitleFontFamily();
    p.subtitleVerticalPosition = co_await PlayerPreferencesService::getSubtitleVerticalPosition();
    co_return p;
}

QCoro::Task<PlayerStylePreferences> VideoPlayerScreenState::readStylePreferences()
{
    PlayerStylePreferences p;
    p.subtitleSizePercent = co_await PlayerPreferencesService::getSubtitleSizePercent();
    p.subtitleColor = co_await PlayerPreferencesService::getSubtitleColor();
    p.subtitleBackgroundColor = co_await PlayerPreferencesService::getSubtitleBackgroundColor();
    p.subtitleFontFamily = co_await PlayerPreferencesService::getSubtitleFontFamily();
    co_return p;
}

QString VideoPlayerScreenState::trailerFolder()
{
    return QDir(KnownFolders::temporary()).filePath(QStringLiteral("tesmora_trailers"));
}

VideoPlayerScreenState::VideoPlayerScreenState(VideoPlayerArgs args, QObject *parent)
    : QObject(parent), _args(std::move(args))
{
    _host = new PlayerHostWindow(this);
    connect(_host, &PlayerHostWindow::controllerChanged, this, &VideoPlayerScreenState::controllerChanged);

    PlayerSession::Hooks sessionHooks;
    sessionHooks.holder = [this]() -> PlayerHolder & { return services().holder(_args.isTrailer); };
    sessionHooks.readPreferences = [] { return services().readPreferences(); };
    sessionHooks.isMediafireUrl = [](const QString &url) { return services().isMediafireUrl(url); };
    sessionHooks.extractVideoUrl = [](QString url) { return services().extractVideoUrl(std::move(url)); };
    sessionHooks.readSavedHistory = [this] {
        return services().getWatchHistoryById(*_args.contentId, *_args.contentType, _args.episodeId,
                                              _args.episodeNumber, _args.seasonNumber);
    };
    sessionHooks.preferencesRead = [this](const PlayerStartPreferences &prefs) {
        _tracks->setPreferredLanguages(prefs.audioLanguage, prefs.subtitleLanguage);
        _subtitle->setStored(prefs.subtitleSizePercent, prefs.subtitleColor, prefs.subtitleBackgroundColor,
                             prefs.subtitleFontFamily);
        _subtitle->setVerticalPosition(prefs.subtitleVerticalPosition);
        _session->player()->setSubtitleStyle(_subtitle->fontSize(), _subtitle->textColor(),
                                             _subtitle->backgroundColor(), _subtitle->fontFamily());
    };
    sessionHooks.stopResizing = [this] { _window->stopResizing(); };
    _session = new PlayerSession(_args, _page, _host, std::move(sessionHooks), this);
    connect(_session, &PlayerSession::isPlayingChanged, this, &VideoPlayerScreenState::isPlayingChanged);
    connect(_session, &PlayerSession::isLoadingChanged, this, &VideoPlayerScreenState::isLoadingChanged);
    connect(_session, &PlayerSession::pictureReadyChanged, this, &VideoPlayerScreenState::pictureReadyChanged);
    connect(_session, &PlayerSession::positionSecondsChanged, this, &VideoPlayerScreenState::positionSecondsChanged);
    connect(_session, &PlayerSession::durationSecondsChanged, this, &VideoPlayerScreenState::durationSecondsChanged);
    connect(_session, &PlayerSession::volumeChanged, this, &VideoPlayerScreenState::volumeChanged);
    connect(_session, &PlayerSession::isLeavingChanged, this, &VideoPlayerScreenState::isLeavingChanged);
    connect(_session, &PlayerSession::playbackSpeedChanged, this, &VideoPlayerScreenState::playbackSpeedChanged);
    connect(_session, &PlayerSession::resolvedVideoUrlChanged, this, &VideoPlayerScreenState::canChromecastChanged);
    connect(_session, &PlayerSession::startFinished, this, &VideoPlayerScreenState::startFinished);
    connect(_session, &PlayerSession::focusReleased, this, &VideoPlayerScreenState::focusReleased);

    _window = new PlayerWindowState(_args, _page, _host, _session, this);
    connect(_window, &PlayerWindowState::isMinimizedChanged, this, &VideoPlayerScreenState::isMinimizedChanged);
    connect(_window, &PlayerWindowState::isFullScreenChanged, this, &VideoPlayerScreenState::isFullScreenChanged);

    _tracks = new PlayerTrackChoice(_page, _session, this);
    connect(_tracks, &PlayerTrackChoice::tracksChanged, this, &VideoPlayerScreenState::tracksChanged);
    connect(_tracks, &PlayerTrackChoice::currentSubtitleTextChanged, this,
            &VideoPlayerScreenState::currentSubtitleTextChanged);

    PlayerDialogStack::Hooks dialogHooks;
    // Nothing opens over a page that is being left or handed over, or that lost the player.
    dialogHooks.mayOpen = [this] { return _session->owns() && !_session->isLeaving() && _page.isTopPage(); };
    // The controls stay up while one is open, so that the first click after it closes finds them.
    dialogHooks.opened = [this] { _controls->holdWhilePaused(); };
    // Closed, it gives the keyboard back to the page (Space, the arrows, F) and the controls
    // their 4 s again; not while another one is open (the subtitle dialog closes as the style
    // sheet opens over the page).
    dialogHooks.closed = [this] {
        _page.afterDrawnFrame([this] {
            if (_session->disposed() || !_page.shown() || _session->isLeaving() || !_page.isTopPage()
                || _dialogs->anyOpen())
                return;
            _focusPage();
            _controls->scheduleAutoHide();
        });
    };
    _dialogs = std::make_unique<PlayerDialogStack>(this, std::move(dialogHooks));

    _controls = new PlayerControlsState([this] { return _session->isPlaying(); },
                                        [this] { return !_session->disposed(); }, this);
    // The controls do not hide under an open dialog or sheet of the page, nor off screen.
    _controls->setHeld([this] {
        if (!_page.shown())
            return true;
        return _dialogs->anyOpen();
    });
    connect(_controls, &PlayerControlsState::visibleChanged, this, &VideoPlayerScreenState::controlsVisibleChanged);
    connect(_controls, &PlayerControlsState::sliderVisibleChanged, this,
            &VideoPlayerScreenState::volumeSliderVisibleChanged);
    connect(_controls, &PlayerControlsState::focusWanted, this, &VideoPlayerScreenState::_focusPage);

    _subtitle = new PlayerSubtitleStyle(
        [](double position) { return services().storeSubtitleVerticalPosition(position); }, this);
    connect(_subtitle, &PlayerSubtitleStyle::styleChanged, this, &VideoPlayerScreenState::subtitleStyleChanged);
    connect(_subtitle, &PlayerSubtitleStyle::dragModeChanged, this, &VideoPlayerScreenState::subtitleDragModeChanged);

    _history = new PlayerHistoryRecorder(
        _args, [this] { return _session->lease().isCurrent(); },
        [this] { return std::pair<int, int>(_session->positionSeconds(), _session->durationSeconds()); }, this);

    // Playing (re)starts the 10 s history writes and the controls' hiding; a pause holds them up.
    connect(_session, &PlayerSession::playingReported, this, [this](bool playing) {
        if (playing) {
            _history->playing(services().saveWatchHistory);
            _controls->scheduleAutoHide();
        } else {
            _controls->holdWhilePaused();
        }
    });

    PlayerNextEpisode::Hooks nextHooks;
    nextHooks.showControls = [this] { _controls->show(true); };
    nextHooks.saveHistory = [this] { _history->save(services().saveWatchHistory); };
    nextHooks.showVideo = [this] { _host->show(); };
    nextHooks.focusPage = [this] { _focusPage(); };
    _nextEpisode = new PlayerNextEpisode(_args, _page, _session, std::move(nextHooks), this);
}

VideoPlayerScreenState::~VideoPlayerScreenState()
{
    if (_session->started() && !_session->disposed())
        dispose();
}

Route::Options VideoPlayerScreenState::page(VideoPlayerArgs args)
{
    Route::Options options;
    options.name = QStringLiteral("VideoPlayerScreen");
    options.source = QUrl(QStringLiteral("qrc:/Tesmora/screens/video_player/VideoPlayerScreen.qml"));
    options.state = new VideoPlayerScreenState(std::move(args));
    return options;
}

// ---------------------------------------------------------------------------------------------
// Start

void VideoPlayerScreenState::start()
{
    if (_session->started())
        return;
    // 1-2. The shared player of the holder, and its host window.
    if (!_session->start())
        return;

    // 3. The video layer is the view's own, built once with the page.

    // 4. Window events.
    _window->listen();

    // 5. After the first drawn frame: the controls' auto-hide, then the keyboard focus.
    _page.afterDrawnFrame([this] {
        if (_page.shown())
            _controls->scheduleAutoHide();
    });
    _page.afterDrawnFrame([this] {
        if (!_session->disposed() && _page.shown())
            _focusPage();
    });

    // Disposal when the page leaves the stack (pop or replacement), before its opener resumes.
    if (Route *route = _page.route()) {
        connect(route, &Route::left, this, [this] {
            if (!_session->disposed())
                dispose();
        });
        if (Navigator *navigator = route->navigator())
            connect(navigator, &Navigator::stackChanged, _nextEpisode, &PlayerNextEpisode::topPageChanged);
    }
    // Escape reaches the page also while one of its dialogs or sheets has the keyboard.
    _keyHandler = KeyHandlers::add([this](const QKeyEvent &event) { return _escapeKey(event); });

    // 6-7. Neither is waited for.
    _session->begin();
}

void VideoPlayerScreenState::videoLayoutChanged(qreal width, qreal height)
{
    if (!_session->disposed())
        _host->layoutChanged(width, height, [this](std::function<void()> callback) {
            _page.afterDrawnFrame([this, callback] {
                if (!_session->disposed())
                    callback();
            });
        });
}

// ---------------------------------------------------------------------------------------------
// Escape, the next episode, casting and leaving

void VideoPlayerScreenState::_focusPage()
{
    if (!_dialogs->anyOpen())
        emit focusRequested();
}

bool VideoPlayerScreenState::_escapeKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_Escape || event.isAutoRepeat())
        return false;
    if (!_session->owns() || _session->isLeaving() || !_page.isTopPage())
        return false;
    // In full screen it leaves full screen, as on the bare page, whatever lies over the page.
    if (_window->isFullScreen())
        _window->leaveFullScreenByEscape();
    // A dialog or sheet of the page on top closes on the same key.
    Navigator *navigator = _page.navigator();
    Route *top = navigator ? navigator->current() : nullptr;
    if (top && top != _page.route()) {
        if (!_dialogs->owns(top))
            return false;
        navigator->removeRoute(top);
        return true;
    }
    return _window->isFullScreen();
}

void VideoPlayerScreenState::nextEpisode()
{
    _nextEpisode->request();
}

void VideoPlayerScreenState::back()
{
    if (_window->isFullScreen())
        _window->toggleFullScreen();
    else
        spawn(_session->leave());
}

void VideoPlayerScreenState::toggleFullScreen()
{
    _window->toggleFullScreen();
}

void VideoPlayerScreenState::restoreFromMinimized()
{
    _window->restoreFromMinimized();
}

void VideoPlayerScreenState::openChromecastPicker()
{
    _controls->show(true);
    if (!_session->owns() || _session->isLeaving() || !_page.isTopPage())
        return;
    Navigator *navigator = _page.navigator();
    spawn(ChromecastPickerSheet::openFromPage(QPointer<QObject>(this), _session->resolvedVideoUrl().value_or(QString()),
                                              _args.videoUrl, _args.title));
    // The sheet is pushed at once (or not at all, for a local file): it is one of the page's own.
    if (Route *top = navigator ? navigator->current() : nullptr; top && top != _page.route() && !top->opaque())
        _dialogs->adopt(top);
}

bool VideoPlayerScreenState::canChromecast() const
{
    return ChromecastPickerSheet::offersCastButton(_args.isTrailer, _session->resolvedVideoUrl().value_or(QString()),
                                                   _args.videoUrl);
}

void VideoPlayerScreenState::_deleteTrailerFile()
{
    const QString url = _args.videoUrl;
    if (url.isEmpty() || url.startsWith(QLatin1String("http")))
        return;
    // Only a file the application itself wrote into its own trailer folder.
    const QFileInfo file(url);
    if (!file.exists() || !file.isFile())
        return;
    const QString folder = QFileInfo(trailerFolder()).canonicalFilePath();
    const QString path = file.canonicalFilePath();
    if (folder.isEmpty() || path.isEmpty() || !path.startsWith(folder + QLatin1Char('/')))
        return;
    QFile::remove(path);
}

void VideoPlayerScreenState::dispose()
{
    if (_session->disposed())
        return;
    // 1.
    _session->markDisposed();
    // 2. Not waited for; only while the page still has the player.
    if (!_args.isTrailer && _args.contentId && _args.contentType && _session->durationSeconds() > 0)
        _history->save(services().saveWatchHistory);
    // 3.
    if (_args.isTrailer)
        _deleteTrailerFile();
    // 4.
    _controls->stop();
    _history->stop();
    _window->stopResizeTimer();
    // 5.
    _session->cancelSubscriptions();
    // 7.
    KeyHandlers::remove(_keyHandler);
    _keyHandler = 0;
    _window->stopListening();
    // A dialog or sheet of this page goes with it.
    _dialogs->closeAll();
    // 8 to 11: the player paused (and stopped unless it was left), its window hidden and given
    // back.
    _session->finish();
}
