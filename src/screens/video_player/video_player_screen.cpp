// The player page's front: its services, its page, the helpers every part of it uses, the
// observable values the view binds to, and the parts that own their own state (host window,
// controls, subtitle style, history recorder). The page's jobs are in the files beside it:
// video_player_start (the session: start and resume), video_player_tracks (player events, tracks
// and speed), video_player_subtitles, video_player_controls (controls and keys), video_player_window
// (window events and full screen) and video_player_history (next episode, Escape, dispose).
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "services/catalogue/watch_history_service.h"
#include "services/downloads/mediafire_service.h"
#include "services/playback/player_preferences_service.h"
#include "toolkit/known_folders.h"

#include <QDir>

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

    PlayerDialogStack::Hooks dialogHooks;
    // Nothing opens over a page that is being left or handed over, or that lost the player.
    dialogHooks.mayOpen = [this] { return _ownsPlayer() && !_isLeaving && _page.isTopPage(); };
    // The controls stay up while one is open, so that the first click after it closes finds them.
    dialogHooks.opened = [this] { _controls->holdWhilePaused(); };
    // Closed, it gives the keyboard back to the page (Space, the arrows, F) and the controls
    // their 4 s again.
    dialogHooks.closed = [this] {
        _page.afterNextFrame([this] {
            if (_isDisposed || !_page.shown() || _isLeaving || !_page.isTopPage())
                return;
            emit focusRequested();
            _controls->scheduleAutoHide();
        });
    };
    _dialogs = std::make_unique<PlayerDialogStack>(this, std::move(dialogHooks));

    _controls = new PlayerControlsState([this] { return _isPlaying; }, [this] { return !_isDisposed; }, this);
    // The controls do not hide under an open dialog or sheet of the page, nor off screen.
    _controls->setHeld([this] {
        if (!_page.shown())
            return true;
        return _dialogs->anyOpen();
    });
    connect(_controls, &PlayerControlsState::visibleChanged, this, &VideoPlayerScreenState::controlsVisibleChanged);
    connect(_controls, &PlayerControlsState::sliderVisibleChanged, this,
            &VideoPlayerScreenState::volumeSliderVisibleChanged);
    connect(_controls, &PlayerControlsState::focusWanted, this, &VideoPlayerScreenState::focusRequested);

    _subtitle = new PlayerSubtitleStyle(
        [](double position) { return services().storeSubtitleVerticalPosition(position); }, this);
    connect(_subtitle, &PlayerSubtitleStyle::styleChanged, this, &VideoPlayerScreenState::subtitleStyleChanged);
    connect(_subtitle, &PlayerSubtitleStyle::dragModeChanged, this, &VideoPlayerScreenState::subtitleDragModeChanged);

    _history = new PlayerHistoryRecorder(
        _args, [this] { return _lease.isCurrent(); },
        [this] { return std::pair<int, int>(_positionSeconds, _durationSeconds); }, this);
}

VideoPlayerScreenState::~VideoPlayerScreenState()
{
    if (_started && !_isDisposed)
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
// Page helpers

bool VideoPlayerScreenState::_ownsPlayer() const
{
    return _started && !_isDisposed && _lease.isCurrent();
}

bool VideoPlayerScreenState::watchedToTheEnd(qint64 positionSeconds, qint64 durationSeconds)
{
    return durationSeconds > 1 && positionSeconds + 5 >= durationSeconds;
}

// ---------------------------------------------------------------------------------------------
// Observable values

void VideoPlayerScreenState::_setIsLoading(bool v)
{
    if (_isLoading == v)
        return;
    _isLoading = v;
    emit isLoadingChanged();
}

void VideoPlayerScreenState::_setPositionSeconds(int v)
{
    if (_positionSeconds == v)
        return;
    _positionSeconds = v;
    emit positionSecondsChanged();
}

void VideoPlayerScreenState::_setCurrentSubtitleText(std::optional<QString> v)
{
    if (_currentSubtitleText == v)
        return;
    _currentSubtitleText = std::move(v);
    emit currentSubtitleTextChanged();
}

void VideoPlayerScreenState::_setIsLeaving(bool v)
{
    if (_isLeaving == v)
        return;
    _isLeaving = v;
    emit isLeavingChanged();
}
