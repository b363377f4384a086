#include "screens/video_player/video_player_screen.h"
#include "utils/log.h"

#include "screens/video_player/chromecast_picker_sheet.h"
#include "screens/video_player/player_dialogs.h"
#include "platform/video_surfaces.h"

#include "services/catalogue/watch_history_service.h"
#include "services/downloads/mediafire_service.h"
#include "services/playback/native_video_bridge.h"
#include "services/playback/player_holders.h"
#include "services/playback/player_preferences_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "zavik_native_view/native_view.h"
#include "navigation/video_player_route.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

using namespace std::chrono_literals;

namespace {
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

const QColor kErrorRed = QColor(0xFFD32F2F);
const QColor kWarningOrange = QColor(0xFFFF9800);
const QString kDialogSource = QStringLiteral("qrc:/Tesmora/screens/video_player/PlayerChoiceDialog.qml");
const QString kStyleSheetSource = QStringLiteral("qrc:/Tesmora/screens/video_player/SubtitleStyleSheet.qml");
} // namespace

const QStringList VideoPlayerScreenState::subtitleFontFamilies = {
    QStringLiteral("Roboto"),          QStringLiteral("Arial"),    QStringLiteral("Open Sans"),
    QStringLiteral("Montserrat"),      QStringLiteral("Times New Roman"), QStringLiteral("Segoe UI"),
    QStringLiteral("Comic Sans MS")};
const QList<QColor> VideoPlayerScreenState::subtitleTextColors = {
    QColor::fromRgba(0xFFFFFFFFu), QColor::fromRgba(0xFFFFEB3Bu), QColor::fromRgba(0xFF4CAF50u),
    QColor::fromRgba(0xFFF44336u), QColor::fromRgba(0xFF00BCD4u)};
const QList<double> VideoPlayerScreenState::playbackSpeeds = {0.5, 0.75, 1.0, 1.25, 1.5, 1.75, 2.0};
const QString VideoPlayerScreenState::kPlaceholderText = QStringLiteral("Altyazıyı buradan taşı");
const QString VideoPlayerScreenState::kPlacingHint =
    QStringLiteral("Butona bastıktan sonra altyazıyı sürükleyerek taşıyın. Kapatmak için altyazıya tıklayın.");
const QList<QColor> VideoPlayerScreenState::subtitleBackgroundColors = {
    QColor::fromRgba(0x8A000000u), QColor::fromRgba(0x61000000u), QColor::fromRgba(0xDD000000u),
    QColor::fromRgba(0x802196F3u), QColor::fromRgba(0x00000000u)};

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

Route *VideoPlayerScreenState::_route() const
{
    return Route::of(this);
}

bool VideoPlayerScreenState::_shown() const
{
    const Route *route = _route();
    return route && route->isMounted();
}

QQuickWindow *VideoPlayerScreenState::_window() const
{
    if (Route *route = _route()) {
        if (route->item() && route->item()->window())
            return route->item()->window();
        if (route->navigator() && route->navigator()->window())
            return route->navigator()->window();
    }
    return nullptr;
}

// Runs the callback on the UI thread after the next drawn frame, asking for that frame; without a
// window, on the next turn of the event loop.
void VideoPlayerScreenState::_afterNextFrame(std::function<void()> callback)
{
    QQuickWindow *window = _window();
    QPointer<VideoPlayerScreenState> self(this);
    if (!window) {
        QTimer::singleShot(0, this, std::move(callback));
        return;
    }
    auto *connection = new QMetaObject::Connection;
    *connection = connect(window, &QQuickWindow::afterFrameEnd, window, [connection, self, callback] {
        QObject::disconnect(*connection);
        delete connection;
        QMetaObject::invokeMethod(qApp, [self, callback] {
            if (self)
                callback();
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);
    window->update();
}

PlayerHolder &VideoPlayerScreenState::_holder() const
{
    return services().holder(_args.isTrailer);
}

void VideoPlayerScreenState::_showError(const QString &text)
{
    if (SnackBarHost *host = SnackBarHost::of(this))
        host->showText(text, kErrorRed);
    else
        qWarning().noquote() << text;
}

// ---------------------------------------------------------------------------------------------
// Creation and start

void VideoPlayerScreenState::start()
{
    if (_started)
        return;
    _started = true;

    // 1-2. The shared player of the holder, and its host window.
    // The page takes the shared player from here on: whatever an older page still does on its
    // way out no longer reaches it.
    PlayerHolder &holder = _holder();
    _lease = holder.acquire();
    _player = _lease.player();
    const qint64 handle = holder.bridge.ensureHostWindow();
    if (handle != 0) {
        _nativeViewController = new NativeViewController(handle, this);
        _nativeViewController->setOwnedWhile([lease = _lease] { return lease.isCurrent(); });
        emit controllerChanged();
    }

    // 3. The video layer is the view's own, built once with the page.

    // 4. Window events (handled by the window-event part of the page).
    if (WindowManager *wm = WindowManager::instance()) {
        _windowListener << connect(wm, &WindowManager::minimized, this, &VideoPlayerScreenState::_onMinimized);
        _windowListener << connect(wm, &WindowManager::restored, this, &VideoPlayerScreenState::_restoreVideoFromMinimized);
        _windowListener << connect(wm, &WindowManager::focused, this, &VideoPlayerScreenState::_restoreVideoFromMinimized);
        _windowListener << connect(wm, &WindowManager::resized, this, &VideoPlayerScreenState::_onResized);
        // A page that follows a hand-over in full screen starts in full screen.
        spawn(_readFullScreenState());
    }

    // 5. After the first drawn frame: the controls' auto-hide, then the keyboard focus.
    _afterNextFrame([this] {
        if (_shown())
            _scheduleControlsAutoHide();
    });
    _afterNextFrame([this] {
        if (!_isDisposed && _shown())
            emit focusRequested();
    });

    // Disposal when the page leaves the stack (pop or replacement), before its opener resumes.
    if (Route *route = _route())
        connect(route, &Route::left, this, [this] {
            if (!_isDisposed)
                dispose();
        });

    // 6-7. Neither is waited for.
    if (_args.contentId && _args.contentType)
        spawn(_readSavedHistory());
    spawn(_initializePlayer());
}

QCoro::Task<void> VideoPlayerScreenState::_readSavedHistory()
{
    QPointer<VideoPlayerScreenState> self(this);
    std::optional<WatchHistory> record;
    try {
        record = co_await services().getWatchHistoryById(*_args.contentId, *_args.contentType, _args.episodeId,
                                                         _args.episodeNumber, _args.seasonNumber);
    } catch (...) {
        co_return;
    }
    if (!self || _isDisposed)
        co_return;
    _savedHistory = std::move(record);
}

QCoro::Task<void> VideoPlayerScreenState::_initializePlayer()
{
    QPointer<VideoPlayerScreenState> self(this);
    auto gone = [self] { return !self || self->_isDisposed || !self->_shown(); };
    _starting = true;
    _isOpened = false;
    _isGoingToNextEpisode = false;
    try {
        const PlayerStartPreferences prefs = co_await services().readPreferences();
        if (gone()) {
            if (self) {
                _starting = false;
                emit startFinished();
            }
            co_return;
        }
        _preferredSubtitleLanguage = prefs.subtitleLanguage;
        _preferredAudioLanguage = prefs.audioLanguage;
        _subtitleFontSize = prefs.subtitleSizePercent / 100.0 * 40.0;
        _subtitleTextColor = prefs.subtitleColor;
        _subtitleBackgroundColor = prefs.subtitleBackgroundColor;
        _subtitleFontFamily = subtitleFontFamilies.contains(prefs.subtitleFontFamily) ? prefs.subtitleFontFamily
                                                                                     : QStringLiteral("Roboto");
        _subtitleVerticalPosition = prefs.subtitleVerticalPosition;
        emit subtitleStyleChanged();
        _player->setSubtitleStyle(_subtitleFontSize, _subtitleTextColor, _subtitleBackgroundColor, _subtitleFontFamily);

        _cancelSubscriptions();
        _autoNextTriggered = false;
        _lease.stop();

        QString url = _args.videoUrl;
        if (services().isMediafireUrl(url)) {
            const std::optional<QString> direct = co_await services().extractVideoUrl(url);
            if (gone()) {
                if (self) {
                    _starting = false;
                    emit startFinished();
                }
                co_return;
            }
            if (!direct)
                throw PlainException(QStringLiteral("Mediafire URL çıkarılamadı"));
            url = *direct;
        }
        _resolvedVideoUrl = url;
        emit canChromecastChanged();
        _setCurrentSubtitleText(std::nullopt);
        _subscribe();

        _openPending = true;
        // A stored position already read starts the file there; the resume's seek still follows.
        std::optional<std::chrono::seconds> startAt;
        if (_savedHistory && _savedHistory->position() > 0)
            startAt = std::chrono::seconds(_savedHistory->position());
        const MpvNativePlayer::OpenResult opened = co_await _lease.open(url, _args.audioUrl, startAt);
        if (!self)
            co_return;
        _openPending = false;
        // A load that never went out (a newer page took the player meanwhile) leaves the page
        // unopened: no play, no resume, no hand-over at an end of file that is not its own.
        if (gone() || opened == MpvNativePlayer::OpenResult::Cancelled) {
            _starting = false;
            emit startFinished();
            co_return;
        }
        _playbackSpeed = 1;
        emit playbackSpeedChanged();
        if (opened == MpvNativePlayer::OpenResult::Refused) {
            _setIsLoading(false);
            _starting = false;
            emit startFinished();
            co_return;
        }
        _loadGenerationAtOpen = _player->loadGeneration();
        _surfaceFramesAtOpen = VideoSurfaceRegistry::instance().framesDrawn(_player->hwnd());
        _watchForFirstPicture();
        if (!_args.isTrailer) {
            _wantsToPlay = true;
            _afterNextFrame([this] { _playIfWanted(); });
        }
        _isOpened = true;

        co_await _resume();
        if (!self)
            co_return;
        if (!_isDisposed && _shown()) {
            _setIsLoading(false);
            if (!_args.isTrailer && !_loadFailed)
                _scheduleShowNativeHostAfterLoad(0);
        }
    } catch (...) {
        const auto error = std::current_exception();
        if (self && !self->_isDisposed && self->_shown()) {
            _setIsLoading(false);
            _showError(QStringLiteral("Video oynatılamıyor: ") + errorText(error));
        }
    }
    if (self) {
        _starting = false;
        emit startFinished();
    }
}

QCoro::Task<void> VideoPlayerScreenState::_resume()
{
    if (!_savedHistory || _savedHistory->position() <= 0)
        co_return;
    const qint64 position = _savedHistory->position();
    QPointer<VideoPlayerScreenState> self(this);
    // Up to 30 s for the player to know the duration; a file that failed to load waits no more.
    for (int i = 0; i < 30; ++i) {
        if (_durationSeconds > 0 && _positionSeconds >= 0)
            break;
        co_await Clock::delay(1s);
        if (!self || _isDisposed || !_shown() || _loadFailed)
            co_return;
    }
    try {
        co_await Clock::delay(500ms);
        if (!self || _isDisposed || !_shown() || _loadFailed)
            co_return;
        _player->seek(std::chrono::seconds(position));
        co_await Clock::delay(500ms);
    } catch (...) {
        logIgnoredFailure(lcPlayer, "the resume seek");
    }
}

void VideoPlayerScreenState::_playIfWanted()
{
    if (!_isDisposed && _shown() && !_loadFailed && _wantsToPlay && _lease.isCurrent())
        _lease.play();
}

// The first frame drawn after this page's file has loaded and the start sequence (with its resume
// seek) has finished is the first one the user may see.
void VideoPlayerScreenState::_watchForFirstPicture()
{
    if (_pictureReady || _firstPictureWatch)
        return;
    VideoFrameSource *source = _player ? _player->frameSource() : nullptr;
    if (!source) { // nothing draws (no video output): nothing to wait for
        _setPictureReady();
        return;
    }
    _firstPictureWatch = connect(source, &VideoFrameSource::frameAvailable, this, [this] {
        if (_isDisposed || !_fileLoadedSeen || _isLoading || !_lease.isCurrent())
            return;
        _setPictureReady();
    });
}

void VideoPlayerScreenState::_setPictureReady()
{
    disconnect(_firstPictureWatch);
    _firstPictureWatch = {};
    if (_pictureReady)
        return;
    _pictureReady = true;
    emit pictureReadyChanged();
}

void VideoPlayerScreenState::_subscribe()
{
    MpvNativePlayer *p = _player;
    // Every file-loaded event of this page's load plays it again when the page wants to play: a
    // pause written by anyone before it (libmpv keeps pause across loads) does not stick.
    _subscriptions << connect(p, &MpvNativePlayer::fileLoaded, this, [this](quint64) {
        if (_isDisposed || !_lease.isCurrent())
            return;
        _fileLoadedSeen = true;
        _playIfWanted();
    });
    _subscriptions << connect(p, &MpvNativePlayer::tracksStream, this, &VideoPlayerScreenState::_onTracks);
    _subscriptions << connect(p, &MpvNativePlayer::positionStream, this, &VideoPlayerScreenState::_onPosition);
    _subscriptions << connect(p, &MpvNativePlayer::durationStream, this, &VideoPlayerScreenState::_onDuration);
    _subscriptions << connect(p, &MpvNativePlayer::playingStream, this, &VideoPlayerScreenState::_onPlaying);
    _subscriptions << connect(p, &MpvNativePlayer::volumeStream, this, &VideoPlayerScreenState::_onVolume);
    _subscriptions << connect(p, &MpvNativePlayer::completedStream, this, &VideoPlayerScreenState::_onCompleted);
    _subscriptions << connect(p, &MpvNativePlayer::loadFailedStream, this, &VideoPlayerScreenState::_onLoadFailed);
}

void VideoPlayerScreenState::_cancelSubscriptions()
{
    for (const auto &c : std::as_const(_subscriptions))
        disconnect(c);
    _subscriptions.clear();
}

void VideoPlayerScreenState::_scheduleShowNativeHostAfterLoad(int attempt)
{
    if (attempt > 90)
        return;
    if (_isDisposed || !_shown() || _hostShownAfterLoad)
        return;
    _afterNextFrame([this, attempt] {
        if (_isDisposed || !_shown() || _hostShownAfterLoad)
            return;
        if (!_videoViewLaidOut) {
            _scheduleShowNativeHostAfterLoad(attempt + 1);
            return;
        }
        _hostShownAfterLoad = true;
        if (_nativeViewController) {
            try {
                _nativeViewController->refresh();
            } catch (...) {
                logIgnoredFailure(lcPlayer, "_nativeViewController->refresh()");
            }
        }
        try {
            _lease.showWindow();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
        }
    });
}

void VideoPlayerScreenState::videoLayoutChanged(qreal width, qreal height)
{
    if (!_nativeViewController || _isDisposed)
        return;
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 2 || height <= 2)
        return;
    _videoViewLaidOut = true;
    if (_nativeViewCreateScheduled || !_nativeViewController->rect())
        return;
    _nativeViewCreateScheduled = true;
    _afterNextFrame([this] {
        if (_isDisposed || !_nativeViewController)
            return;
        try {
            _nativeViewController->createNativeView();
        } catch (...) {
            return;
        }
        try {
            _nativeViewController->refresh();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_nativeViewController->refresh()");
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Player events

void VideoPlayerScreenState::_onTracks(const MpvTracks &tracks)
{
    if (_isDisposed || !_shown())
        return;
    _audioTracks.clear();
    for (const MpvTrack &t : tracks.audio)
        if (t.title || t.lang)
            _audioTracks << t;
    _subtitleTracks = tracks.subtitles;
    _player->setSubtitleTrack(0);

    auto containsForced = [](const MpvTrack &t) {
        return t.title.value_or(QString()).toLower().contains(QLatin1String("forced"))
            || t.lang.value_or(QString()).toLower().contains(QLatin1String("forced"));
    };

    const QString audioPref = _preferredAudioLanguage.toLower();
    int audioIndex = 0;
    bool audioMatched = false;
    for (int i = 0; i < _audioTracks.size(); ++i) {
        const MpvTrack &t = _audioTracks[i];
        const bool hit = audioPref == QLatin1String("forced") ? containsForced(t)
                                                             : !containsForced(t) && trackMatchesPreferredLang(t, audioPref);
        if (hit) {
            audioIndex = i;
            audioMatched = true;
            break;
        }
    }
    _selectedAudioIndex = audioIndex;

    const QString subPref = _preferredSubtitleLanguage.toLower();
    int subIndex = -1;
    for (int i = 0; i < _subtitleTracks.size(); ++i) {
        const MpvTrack &t = _subtitleTracks[i];
        if (subPref == QLatin1String("forced") ? containsForced(t) : trackMatchesPreferredLang(t, subPref)) {
            subIndex = i;
            break;
        }
    }
    if (subIndex < 0 && !audioMatched) {
        for (int i = 0; i < _subtitleTracks.size(); ++i)
            if (trackMatchesPreferredLang(_subtitleTracks[i], QStringLiteral("tr"))) {
                subIndex = i;
                break;
            }
    }
    _selectedSubtitleIndex = subIndex;
    emit tracksChanged();
    if (subIndex >= 0) {
        _player->setSubtitleTrack(_subtitleTracks[subIndex].id);
        _player->setSubVisibility(false);
    }

    // Each event's own delayed step runs, on whatever list is current by then.
    const int chosen = audioIndex;
    QTimer::singleShot(Clock::scaled(800ms), this, [this, chosen] {
        if (_isDisposed || !_shown() || _audioTracks.isEmpty())
            return;
        if (chosen >= 0 && chosen < _audioTracks.size())
            _player->preferAudioTrack(_audioTracks[chosen].id);
    });
}

std::optional<QString> VideoPlayerScreenState::trackTitleOrLangToCode(const std::optional<QString> &title,
                                                                     const std::optional<QString> &lang)
{
    if (lang && !lang->trimmed().isEmpty()) {
        const QString l = lang->trimmed().toLower();
        if (l.size() >= 2) {
            if (l == QLatin1String("tur"))
                return QStringLiteral("tr");
            if (l == QLatin1String("eng"))
                return QStringLiteral("en");
            return l;
        }
    }
    const QString t = title.value_or(QString()).trimmed().toLower();
    if (!t.isEmpty()) {
        static const QHash<QString, QString> table = {
            {QStringLiteral("turkish"), QStringLiteral("tr")},  {QStringLiteral("english"), QStringLiteral("en")},
            {QStringLiteral("german"), QStringLiteral("de")},   {QStringLiteral("french"), QStringLiteral("fr")},
            {QStringLiteral("spanish"), QStringLiteral("es")},  {QStringLiteral("italian"), QStringLiteral("it")},
            {QStringLiteral("arabic"), QStringLiteral("ar")},   {QStringLiteral("russian"), QStringLiteral("ru")},
            {QStringLiteral("japanese"), QStringLiteral("ja")}, {QStringLiteral("korean"), QStringLiteral("ko")},
            {QStringLiteral("chinese"), QStringLiteral("zh")},  {QStringLiteral("portuguese"), QStringLiteral("pt")}};
        if (auto it = table.constFind(t); it != table.constEnd())
            return *it;
        if (t.contains(QLatin1String("turkish")))
            return QStringLiteral("tr");
        if (t.contains(QLatin1String("english")))
            return QStringLiteral("en");
    }
    return std::nullopt;
}

bool VideoPlayerScreenState::trackMatchesPreferredLang(const MpvTrack &track, const QString &preferred)
{
    const auto code = trackTitleOrLangToCode(track.title, track.lang);
    if (!code)
        return false;
    const QString p = preferred.toLower();
    if (p == QLatin1String("tr") || p == QLatin1String("tur"))
        return *code == QLatin1String("tr") || *code == QLatin1String("tur");
    if (p == QLatin1String("en") || p == QLatin1String("eng"))
        return *code == QLatin1String("en") || *code == QLatin1String("eng");
    return *code == p;
}

void VideoPlayerScreenState::_onPosition(qint64 ms)
{
    if (_isDisposed || !_shown())
        return;
    _setPositionSeconds(int(ms / 1000));
    if (_selectedSubtitleIndex >= 0 && _selectedSubtitleIndex < _subtitleTracks.size())
        _setCurrentSubtitleText(_player->getCurrentSubtitleText());
    else
        _setCurrentSubtitleText(std::nullopt);
}

void VideoPlayerScreenState::_onDuration(qint64 ms)
{
    if (_isDisposed || !_shown())
        return;
    _setDurationSeconds(int(ms / 1000));
}

void VideoPlayerScreenState::_onPlaying(bool playing)
{
    if (_isDisposed)
        return;
    if (_shown())
        _setIsPlaying(playing);
    if (playing) {
        _startSaveTimer();
        _scheduleControlsAutoHide();
    } else {
        if (_controlsHideTimer)
            _controlsHideTimer->stop();
        _setControlsVisible(true);
    }
}

void VideoPlayerScreenState::_onVolume(double volume)
{
    if (_isDisposed || !_shown())
        return;
    if (_volume != volume) {
        _volume = volume;
        emit volumeChanged();
    }
}

void VideoPlayerScreenState::_onLoadFailed(const QString &reason)
{
    if (_isDisposed || !_shown())
        return;
    _loadFailed = true;
    _setIsLoading(false);
    _showError(QStringLiteral("Video oynatılamıyor: ") + reason);
}

void VideoPlayerScreenState::_onCompleted(bool completed)
{
    if (_isDisposed || !_shown() || !completed || !_isOpened || _isGoingToNextEpisode)
        return;
    if (!_shouldSuppressEofAutoNext())
        return;
    _setIsLoading(false);
    spawn(_goToNextEpisode(true));
}

bool VideoPlayerScreenState::_shouldSuppressEofAutoNext() const
{
    // True when the end of file is acted upon: the file really played to its end.
    return _durationSeconds > 1 && _positionSeconds + 5 >= _durationSeconds;
}

// ---------------------------------------------------------------------------------------------
// Watch history

void VideoPlayerScreenState::_startSaveTimer()
{
    if (!_saveTimer) {
        _saveTimer = new QTimer(this);
        connect(_saveTimer, &QTimer::timeout, this, &VideoPlayerScreenState::_saveWatchHistory);
    }
    _saveTimer->stop();
    Clock::start(*_saveTimer, 10s);
}

void VideoPlayerScreenState::_saveWatchHistory()
{
    if (_args.isTrailer || !_args.contentId || !_args.contentType || _durationSeconds == 0 || _positionSeconds < 5)
        return;
    WatchHistory record(*_args.contentId, _args.title, _args.posterUrl.value_or(QString()), *_args.contentType,
                        _positionSeconds, _durationSeconds, Clock::now(), _args.episodeNumber, _args.seasonNumber,
                        _args.episodeId);
    // Started now, so that it takes its turn in the history store before anything that runs later.
    spawn([](std::function<QCoro::Task<void>(WatchHistory)> save, WatchHistory r) -> QCoro::Task<void> {
        try {
            co_await save(std::move(r));
        } catch (...) {
            logIgnoredFailure(lcPlayer, "saving the watch position");
        }
    }(services().saveWatchHistory, std::move(record)));
}

// ---------------------------------------------------------------------------------------------
// Next episode

void VideoPlayerScreenState::nextEpisode()
{
    spawn(_goToNextEpisode(false));
}

QCoro::Task<void> VideoPlayerScreenState::_goToNextEpisode(bool fromEndOfFile)
{
    if (_isGoingToNextEpisode || !_args.onNextEpisode || _args.isTrailer || _isDisposed)
        co_return;
    if (fromEndOfFile) {
        if (_autoNextTriggered)
            co_return;
        _autoNextTriggered = true;
    }
    if (_isLeaving || !_shown())
        co_return;
    QPointer<VideoPlayerScreenState> self(this);
    _isGoingToNextEpisode = true;
    _setIsLeaving(true);
    const qint64 handle = _player->hwnd();
    _showControlsUI();
    _releaseVideoHost(handle);
    NativeViewController::commitInteractiveWindow();
    if (WindowManager *wm = WindowManager::instance()) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
            co_await wm->show();
            co_await wm->focus();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "wm->setIgnoreMouseEvents(false)");
        }
    }
    if (!self || _isDisposed || !_shown())
        co_return;
    // The next page replaces the top page: a dialog or sheet of this page goes first, so that it
    // is this page that is replaced.
    _closeDialogsAndSheets();
    spawn(_handOver());
}

void VideoPlayerScreenState::_closeDialogsAndSheets()
{
    Navigator *navigator = Navigator::of(this);
    Route *own = _route();
    if (!navigator || !own)
        return;
    while (Route *top = navigator->current()) {
        if (top == own || top->opaque() || !navigator->removeRoute(top))
            break;
    }
}

QCoro::Task<void> VideoPlayerScreenState::_handOver()
{
    QPointer<VideoPlayerScreenState> self(this);
    try {
        co_await _args.onNextEpisode(this);
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_args.onNextEpisode(this)");
    }
    if (!self || _isDisposed)
        co_return;
    // A replacement lands after the next frame: give it that frame and a little more.
    auto framed = std::make_shared<bool>(false);
    _afterNextFrame([framed] { *framed = true; });
    while (self && !*framed && !_isDisposed)
        co_await Clock::delay(10ms);
    if (self && !_isDisposed)
        co_await Clock::delay(150ms);
    if (!self || _isDisposed)
        co_return;
    _undoHandOver();
}

// The callback did not replace the page (a message only, or a detail page pushed over it): the
// page becomes usable again; the end of this file starts no second hand-over.
void VideoPlayerScreenState::_undoHandOver()
{
    _isGoingToNextEpisode = false;
    _setIsLeaving(false);
    if (_nativeViewController) {
        try {
            _nativeViewController->refresh();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_nativeViewController->refresh()");
        }
    }
    try {
        _lease.showWindow();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
    }
    // The next-episode control paused the file on its way out: it plays on (an ended file stays
    // at its end).
    if (!_autoNextTriggered)
        _playIfWanted();
}

// ---------------------------------------------------------------------------------------------
// Leaving and dispose

void VideoPlayerScreenState::back()
{
    if (_isFullScreen)
        toggleFullScreen();
    else
        spawn(_safePop());
}

void VideoPlayerScreenState::openChromecastPicker()
{
    _showControlsUI();
    spawn(ChromecastPickerSheet::openFromPage(QPointer<QObject>(this), _resolvedVideoUrl.value_or(QString()),
                                              _args.videoUrl, _args.title));
}

bool VideoPlayerScreenState::canChromecast() const
{
    return ChromecastPickerSheet::offersCastButton(_args.isTrailer, _resolvedVideoUrl.value_or(QString()),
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
    if (_isDisposed)
        return;
    // 1.
    _isDisposed = true;
    const qint64 handle = _player ? _player->hwnd() : 0;
    // 2. Not waited for.
    if (!_args.isTrailer && _args.contentId && _args.contentType && _durationSeconds > 0)
        _saveWatchHistory();
    // 3.
    if (_args.isTrailer) {
        try {
            _deleteTrailerFile();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_deleteTrailerFile()");
        }
    }
    // 4.
    for (QTimer *t : {_controlsHideTimer, _volumeSliderTimer, _resizeDebounceTimer, _saveTimer})
        if (t)
            t->stop();
    // 5.
    _cancelSubscriptions();
    // 7.
    for (const auto &c : std::as_const(_windowListener))
        disconnect(c);
    _windowListener.clear();
    if (!_player)
        return;
    // A load still waiting to be sent is the page's own: it goes with the page.
    if (_openPending)
        _lease.cancelPendingOpen();
    // 8. Only while the page still holds the player: after a hand-over it is the next page's.
    try {
        _lease.pause();
        if (!_isLeaving)
            _lease.stop();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->pause()");
    }
    // 9.
    try {
        _lease.hideWindow();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->bridge->hideWindow()");
    }
    // 10.
    if (_nativeViewController) {
        spawn([](QPointer<NativeViewController> c) -> QCoro::Task<void> {
            try {
                if (c)
                    co_await c->dispose();
            } catch (...) {
                logIgnoredFailure(lcPlayer, "the native view's disposal");
            }
        }(_nativeViewController));
        _nativeViewController = nullptr;
    }
    // A dialog or sheet of this page goes with it.
    for (const QPointer<Route> &dialog : std::as_const(_dialogs))
        if (dialog && dialog->isMounted())
            QTimer::singleShot(0, dialog.data(), [dialog] {
                if (dialog && dialog->isMounted() && dialog->navigator())
                    dialog->navigator()->removeRoute(dialog);
            });
    _dialogs.clear();
    // 11.
    NativeViewController::releaseEmbedInputStack(handle);
    NativeViewController::resetMainWindowHitTesting();
    NativeViewController::commitInteractiveWindow();
    // Left: the file was only paused. Unless a newer page has taken the player, no page plays it
    // any more, and it goes with its caches.
    if (_isLeaving)
        _lease.release();
}

// ---------------------------------------------------------------------------------------------
// Controls

void VideoPlayerScreenState::tapVideo()
{
    _showControlsUI();
    if (!_player)
        return;
    _wantsToPlay = !_isPlaying;
    if (_isPlaying)
        _lease.pause();
    else
        _lease.play();
}

void VideoPlayerScreenState::pointerActivity()
{
    _onPointerActivity();
}

void VideoPlayerScreenState::_onPointerActivity()
{
    if (_isDisposed)
        return;
    emit focusRequested();
    _setControlsVisible(true);
    _scheduleControlsAutoHide();
}

void VideoPlayerScreenState::_showControlsUI()
{
    if (_isDisposed)
        return;
    emit focusRequested();
    _setControlsVisible(true);
    if (_volumeSliderVisible) {
        _volumeSliderVisible = false;
        emit volumeSliderVisibleChanged();
    }
    _scheduleControlsAutoHide();
}

void VideoPlayerScreenState::_scheduleControlsAutoHide()
{
    if (_isDisposed)
        return;
    if (!_controlsHideTimer) {
        _controlsHideTimer = new QTimer(this);
        _controlsHideTimer->setSingleShot(true);
        connect(_controlsHideTimer, &QTimer::timeout, this, [this] {
            if (_isDisposed || !_shown() || !_isPlaying)
                return;
            _setControlsVisible(false);
            if (_volumeSliderVisible) {
                _volumeSliderVisible = false;
                emit volumeSliderVisibleChanged();
            }
        });
    }
    _controlsHideTimer->stop();
    if (_isPlaying)
        Clock::start(*_controlsHideTimer, 4s);
}

void VideoPlayerScreenState::playPause()
{
    _showControlsUI();
    if (!_player)
        return;
    _wantsToPlay = !_isPlaying;
    if (_isPlaying)
        _lease.pause();
    else
        _lease.play();
}

void VideoPlayerScreenState::skip(int seconds)
{
    _showControlsUI();
    if (!_player)
        return;
    const int target = seconds < 0 ? std::max(_positionSeconds + seconds, 0)
                                   : std::min(_positionSeconds + seconds, _durationSeconds);
    _player->seek(std::chrono::seconds(target));
}

void VideoPlayerScreenState::seekTo(double seconds)
{
    _onPointerActivity();
    if (!_player || !std::isfinite(seconds))
        return;
    const int whole = int(std::trunc(std::max(0.0, seconds)));
    _setPositionSeconds(whole);
    _player->seek(std::chrono::seconds(whole));
}

void VideoPlayerScreenState::fullScreenControl()
{
    _showControlsUI();
    toggleFullScreen();
}

void VideoPlayerScreenState::_setVolume(double volume)
{
    if (_volume != volume) {
        _volume = volume;
        emit volumeChanged();
    }
    if (_player)
        _player->setVolume(volume);
}

void VideoPlayerScreenState::_armVolumeSliderTimer(std::chrono::milliseconds after)
{
    if (!_volumeSliderTimer) {
        _volumeSliderTimer = new QTimer(this);
        _volumeSliderTimer->setSingleShot(true);
        connect(_volumeSliderTimer, &QTimer::timeout, this, [this] {
            if (_isDisposed || !_shown())
                return;
            if (_volumeSliderVisible) {
                _volumeSliderVisible = false;
                emit volumeSliderVisibleChanged();
            }
        });
    }
    _volumeSliderTimer->stop();
    Clock::start(*_volumeSliderTimer, after);
}

void VideoPlayerScreenState::toggleVolumeSlider()
{
    if (_isDisposed)
        return;
    _setControlsVisible(true);
    _scheduleControlsAutoHide();
    // Muting goes to 0; unmuting to 50, not to the level before.
    _setVolume(_volume > 0 ? 0 : 50);
    if (!_volumeSliderVisible) {
        _volumeSliderVisible = true;
        emit volumeSliderVisibleChanged();
    }
    _armVolumeSliderTimer(5s);
}

void VideoPlayerScreenState::volumeHovered(bool inside)
{
    if (_isDisposed)
        return;
    if (inside) {
        _onPointerActivity();
        if (!_volumeSliderVisible) {
            _volumeSliderVisible = true;
            emit volumeSliderVisibleChanged();
        }
        _armVolumeSliderTimer(5s);
    } else {
        _armVolumeSliderTimer(2s);
    }
}

void VideoPlayerScreenState::setVolumeFromSlider(double volume)
{
    if (_isDisposed)
        return;
    _onPointerActivity();
    _setVolume(std::clamp(volume, 0.0, 100.0));
}

void VideoPlayerScreenState::wheel(int angleDeltaY)
{
    if (_isDisposed)
        return;
    _onPointerActivity();
    // Turned away from the user (Qt's positive delta) is louder; anything else, also a purely
    // horizontal scroll, is quieter.
    _setVolume(std::clamp(_volume + (angleDeltaY > 0 ? 5.0 : -5.0), 0.0, 100.0));
}

bool VideoPlayerScreenState::keyPressed(int key, bool autoRepeat)
{
    switch (key) {
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_F:
    case Qt::Key_Right:
    case Qt::Key_Left:
        break;
    default:
        return false;
    }
    if (autoRepeat || _isDisposed)
        return true;
    switch (key) {
    case Qt::Key_Escape:
        spawn(_leaveFullScreenByEscape());
        break;
    case Qt::Key_Space:
        playPause();
        break;
    case Qt::Key_F:
        _showControlsUI();
        toggleFullScreen();
        break;
    case Qt::Key_Right:
        skip(10);
        break;
    case Qt::Key_Left:
        skip(-10);
        break;
    }
    return true;
}

QString VideoPlayerScreenState::formatDuration(int seconds)
{
    const qint64 s = std::max(0, seconds);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// ---------------------------------------------------------------------------------------------
// Window events, full screen, leaving

QCoro::Task<void> VideoPlayerScreenState::_readFullScreenState()
{
    QPointer<VideoPlayerScreenState> self(this);
    WindowManager *wm = WindowManager::instance();
    if (!wm)
        co_return;
    bool full = false;
    try {
        full = co_await wm->isFullScreen();
    } catch (...) {
        co_return;
    }
    if (!self || _isDisposed || _isTogglingFullScreen)
        co_return;
    _setIsFullScreen(full);
}

void VideoPlayerScreenState::_onMinimized()
{
    if (_isDisposed || !_shown())
        return;
    try {
        _lease.hideWindow();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->bridge->hideWindow()");
    }
    _setIsMinimized(true);
}

void VideoPlayerScreenState::restoreFromMinimized()
{
    _restoreVideoFromMinimized();
}

void VideoPlayerScreenState::_restoreVideoFromMinimized()
{
    if (_isDisposed || !_shown() || !_isMinimized)
        return;
    try {
        _lease.showWindow();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
    }
    _afterNextFrame([this] {
        if (!_isDisposed && _shown())
            _setIsMinimized(false);
    });
    QTimer::singleShot(Clock::scaled(150ms), this, [this] {
        if (_isDisposed || !_shown())
            return;
        try {
            _lease.showWindow();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
        }
        _setIsMinimized(false);
    });
}

void VideoPlayerScreenState::_onResized()
{
    if (_isDisposed || !_shown() || _isLeaving || _args.isTrailer)
        return;
    if (!_resizeDebounceTimer) {
        _resizeDebounceTimer = new QTimer(this);
        _resizeDebounceTimer->setSingleShot(true);
        connect(_resizeDebounceTimer, &QTimer::timeout, this, [this] {
            if (_isDisposed || !_shown() || _isLeaving || !_nativeViewController)
                return;
            try {
                _nativeViewController->refresh();
            } catch (...) {
                logIgnoredFailure(lcPlayer, "_nativeViewController->refresh()");
            }
            try {
                _lease.showWindow();
            } catch (...) {
                logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
            }
        });
    }
    _resizeDebounceTimer->stop();
    Clock::start(*_resizeDebounceTimer, 120ms);
}

// Escape leaves full screen also when it comes while the switch into it is still running (F
// pressed just before): it waits for that switch, then asks the window.
QCoro::Task<void> VideoPlayerScreenState::_leaveFullScreenByEscape()
{
    QPointer<VideoPlayerScreenState> self(this);
    while (self && _isTogglingFullScreen && !_isDisposed)
        co_await Clock::delay(20ms);
    if (!self || _isDisposed || !_shown())
        co_return;
    bool full = _isFullScreen;
    if (WindowManager *wm = WindowManager::instance()) {
        try {
            full = co_await wm->isFullScreen();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "the full-screen question of Escape");
        }
    }
    if (!self || _isDisposed || !_shown() || !full)
        co_return;
    co_await _toggleFullScreen();
}

void VideoPlayerScreenState::toggleFullScreen()
{
    spawn(_toggleFullScreen());
}

QCoro::Task<void> VideoPlayerScreenState::_toggleFullScreen()
{
    if (_isTogglingFullScreen || !_shown())
        co_return;
    WindowManager *wm = WindowManager::instance();
    if (!wm)
        co_return;
    QPointer<VideoPlayerScreenState> self(this);
    _isTogglingFullScreen = true;
    bool target = false;
    try {
        target = !(co_await wm->isFullScreen());
    } catch (...) {
        if (self && _shown())
            _isTogglingFullScreen = false;
        co_return;
    }
    if (!self)
        co_return;
    auto showIfShown = [this] {
        if (_isDisposed || !_shown())
            return;
        try {
            _lease.showWindow();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
        }
    };
    try {
        _lease.hideWindow();
        QPointer<QQuickWindow> window = _window();
        const QSize sizeBefore = window ? window->size() : QSize();
        co_await wm->setFullScreen(target);
        if (target) {
            co_await wm->setTitleBarStyle(TitleBarStyle::Hidden, true);
        } else {
            // The title bar comes back once the window has its size out of full screen again: a
            // compositor still restoring it would take the bar's height from the window.
            for (int i = 0; i < 25 && window && window->size() == sizeBefore; ++i)
                co_await Clock::delay(20ms);
            if (!self)
                co_return;
            co_await wm->setTitleBarStyle(TitleBarStyle::Normal, true);
            co_await wm->setSkipTaskbar(false);
        }
        co_await Clock::delay(150ms);
        if (!self)
            co_return;
        if (_shown()) {
            _setIsFullScreen(target);
            _afterNextFrame(showIfShown);
            QTimer::singleShot(Clock::scaled(150ms), this, showIfShown);
            QTimer::singleShot(Clock::scaled(400ms), this, showIfShown);
        }
    } catch (...) {
        if (!self)
            co_return;
        if (_shown())
            _setIsFullScreen(false);
        try {
            _lease.showWindow();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "_player->bridge->showWindow()");
        }
    }
    if (self && _shown())
        _isTogglingFullScreen = false;
}

// Both ways off the page (leaving, or handing over to the next episode) first hide and pause the
// video and give the window's input back.
void VideoPlayerScreenState::_releaseVideoHost(qint64 handle)
{
    try {
        _lease.hideWindow();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->bridge->hideWindow()");
    }
    try {
        _lease.pause();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "_player->pause()");
    }
    if (_resizeDebounceTimer) {
        _resizeDebounceTimer->stop();
        _resizeDebounceTimer->deleteLater();
        _resizeDebounceTimer = nullptr;
    }
    NativeViewController::resetMainWindowHitTesting();
    NativeViewController::releaseEmbedInputStack(handle);
}

QCoro::Task<void> VideoPlayerScreenState::_safePop()
{
    if (_isDisposed || _isLeaving)
        co_return;
    QPointer<VideoPlayerScreenState> self(this);
    _setIsLeaving(true);
    const qint64 handle = _player ? _player->hwnd() : 0;
    _releaseVideoHost(handle);
    WindowManager *wm = WindowManager::instance();
    if (wm) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "wm->setIgnoreMouseEvents(false)");
        }
        if (!self)
            co_return;
    }
    NativeViewController::commitInteractiveWindow();
    bool popped = false;
    try {
        emit focusReleased();
        // Forgotten, not disposed: the page's dispose then finds none.
        _nativeViewController = nullptr;
        if (wm) {
            co_await wm->setIgnoreMouseEvents(true);
            co_await wm->setIgnoreMouseEvents(false);
            co_await wm->show();
            co_await wm->focus();
        }
        if (!self)
            co_return;
        Navigator *root = tesmoraNavigatorKey().currentState();
        if (root && root->canPop()) {
            popped = root->pop();
        } else if (_shown()) {
            if (Navigator *navigator = Navigator::of(this))
                popped = navigator->pop();
        }
    } catch (...) {
        logIgnoredFailure(lcPlayer, "releasing the focus");
    }
    if (!self || popped || !_shown())
        co_return;
    // The final group failed: the page must not stay in its leaving state. Input back on, then
    // leave directly.
    if (wm) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "wm->setIgnoreMouseEvents(false)");
        }
        if (!self)
            co_return;
    }
    if (!_shown())
        co_return;
    Navigator *root = tesmoraNavigatorKey().currentState();
    if (root && root->canPop())
        root->pop();
    else if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

// ---------------------------------------------------------------------------------------------
// Observable values

void VideoPlayerScreenState::_setIsPlaying(bool v)
{
    if (_isPlaying == v)
        return;
    _isPlaying = v;
    emit isPlayingChanged();
}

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

void VideoPlayerScreenState::_setDurationSeconds(int v)
{
    if (_durationSeconds == v)
        return;
    _durationSeconds = v;
    emit durationSecondsChanged();
}

void VideoPlayerScreenState::_setControlsVisible(bool v)
{
    if (_controlsVisible == v)
        return;
    _controlsVisible = v;
    emit controlsVisibleChanged();
}

void VideoPlayerScreenState::_setCurrentSubtitleText(std::optional<QString> v)
{
    if (_currentSubtitleText == v)
        return;
    _currentSubtitleText = std::move(v);
    emit currentSubtitleTextChanged();
}

void VideoPlayerScreenState::_setIsMinimized(bool v)
{
    if (_isMinimized == v)
        return;
    _isMinimized = v;
    emit isMinimizedChanged();
}

void VideoPlayerScreenState::_setIsFullScreen(bool v)
{
    if (_isFullScreen == v)
        return;
    _isFullScreen = v;
    emit isFullScreenChanged();
}

void VideoPlayerScreenState::_setIsLeaving(bool v)
{
    if (_isLeaving == v)
        return;
    _isLeaving = v;
    emit isLeavingChanged();
}

// ---------------------------------------------------------------------------------------------
// Track and speed dialogs

namespace {
const QHash<QString, QString> &trackNameTable()
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("turkish"), QStringLiteral("Türkçe")},      {QStringLiteral("english"), QStringLiteral("İngilizce")},
        {QStringLiteral("german"), QStringLiteral("Almanca")},      {QStringLiteral("french"), QStringLiteral("Fransızca")},
        {QStringLiteral("spanish"), QStringLiteral("İspanyolca")},  {QStringLiteral("italian"), QStringLiteral("İtalyanca")},
        {QStringLiteral("arabic"), QStringLiteral("Arapça")},       {QStringLiteral("russian"), QStringLiteral("Rusça")},
        {QStringLiteral("japanese"), QStringLiteral("Japonca")},    {QStringLiteral("korean"), QStringLiteral("Korece")},
        {QStringLiteral("chinese"), QStringLiteral("Çince")},       {QStringLiteral("portuguese"), QStringLiteral("Portekizce")},
        {QStringLiteral("forced"), QStringLiteral("Forced")}};
    return table;
}

const QHash<QString, QString> &languageTable()
{
    static const QHash<QString, QString> table = [] {
        const QList<std::pair<QStringList, QString>> rows = {
            {{"tr", "tur"}, "Türkçe"},           {{"en", "eng"}, "İngilizce"},      {{"de", "ger", "deu"}, "Almanca"},
            {{"fr", "fre", "fra"}, "Fransızca"}, {{"es", "spa"}, "İspanyolca"},     {{"it", "ita"}, "İtalyanca"},
            {{"ar", "ara"}, "Arapça"},           {{"ru", "rus"}, "Rusça"},          {{"ja", "jpn"}, "Japonca"},
            {{"ko", "kor"}, "Korece"},           {{"zh", "chi", "zho"}, "Çince"},   {{"pt", "por"}, "Portekizce"},
            {{"nl", "dut", "nld"}, "Felemenkçe"}, {{"pl", "pol"}, "Lehçe"},         {{"hi", "hin"}, "Hintçe"},
            {{"sv", "swe"}, "İsveççe"},          {{"no", "nor"}, "Norveççe"},       {{"da", "dan"}, "Danca"},
            {{"fi", "fin"}, "Fince"},            {{"el", "gre", "ell"}, "Yunanca"}, {{"he", "heb"}, "İbranice"},
            {{"th", "tha"}, "Tayca"},            {{"vi", "vie"}, "Vietnamca"},      {{"id", "ind"}, "Endonezce"},
            {{"ms", "may", "msa"}, "Malayca"},   {{"uk", "ukr"}, "Ukraynaca"},      {{"ro", "rum", "ron"}, "Romence"},
            {{"hu", "hun"}, "Macarca"},          {{"cs", "cze", "ces"}, "Çekçe"},   {{"sk", "slo", "slk"}, "Slovakça"},
            {{"bg", "bul"}, "Bulgarca"},         {{"hr", "hrv"}, "Hırvatça"},       {{"sr", "srp"}, "Sırpça"},
            {{"sl", "slv"}, "Slovence"}};
        QHash<QString, QString> t;
        for (const auto &[codes, name] : rows)
            for (const QString &code : codes)
                t.insert(code, name);
        return t;
    }();
    return table;
}
} // namespace

std::optional<QString> VideoPlayerScreenState::_languageCodeToTurkishName(const QString &code)
{
    const auto it = languageTable().constFind(code.toLower());
    if (it == languageTable().constEnd())
        return std::nullopt;
    return *it;
}

int VideoPlayerScreenState::languageTableSize()
{
    return int(languageTable().size());
}

QString VideoPlayerScreenState::_formatTrackDisplayName(const std::optional<QString> &title,
                                                        const std::optional<QString> &lang, const QString &fallback)
{
    const QString t = title.value_or(QString()).trimmed();
    if (!t.isEmpty()) {
        const QString lower = t.toLower();
        if (const auto it = trackNameTable().constFind(lower); it != trackNameTable().constEnd())
            return *it;
        if (const auto name = _languageCodeToTurkishName(lower))
            return *name;
        return t;
    }
    if (!lang || lang->trimmed().isEmpty())
        return fallback;
    if (const auto name = _languageCodeToTurkishName(lang->trimmed()))
        return *name;
    return *lang;
}

QString VideoPlayerScreenState::speedLabel(double speed)
{
    if (std::abs(speed - 1.0) < 0.001)
        return QStringLiteral("1\u00D7 (Normal)");
    // Shortest decimal form with at least one digit after the point.
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text + QStringLiteral("\u00D7");
}

Route *VideoPlayerScreenState::_pushOverPage(QObject *dialogState, const QString &name, const QString &source)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || _isDisposed || !_shown()) {
        delete dialogState;
        return nullptr;
    }
    Route::Options o;
    o.name = name;
    o.source = QUrl(source);
    o.state = dialogState;
    o.opaque = false;
    auto *route = new Route(std::move(o));
    navigator->push(route);
    _dialogs << QPointer<Route>(route);
    // Closed, the dialog gives the keyboard back to the page (Space, the arrows, F).
    connect(route, &Route::left, this, [this] {
        _afterNextFrame([this] {
            if (!_isDisposed && _shown() && !_isLeaving)
                emit focusRequested();
        });
    });
    return route;
}

void VideoPlayerScreenState::_showPlaybackSpeedSelector()
{
    _showControlsUI();
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Oynatma hızı");
    o.width = 280;
    for (int i = 0; i < playbackSpeeds.size(); ++i) {
        o.rows << speedLabel(playbackSpeeds[i]);
        if (std::abs(playbackSpeeds[i] - _playbackSpeed) < 0.001)
            o.currentRow = i;
    }
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self && row >= 0 && row < playbackSpeeds.size())
            self->choosePlaybackSpeed(playbackSpeeds[row]);
    };
    _pushOverPage(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("playbackSpeedDialog"), kDialogSource);
}

void VideoPlayerScreenState::choosePlaybackSpeed(double speed)
{
    if (_isDisposed || !_player)
        return;
    _player->setSpeed(speed);
    _playbackSpeed = speed;
    emit playbackSpeedChanged();
}

void VideoPlayerScreenState::_showAudioTrackSelector()
{
    if (_audioTracks.isEmpty()) {
        if (SnackBarHost *host = SnackBarHost::of(this))
            host->showText(QStringLiteral("Videoda ses izlemi bulunamadı"), kWarningOrange, 4000);
        return;
    }
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Ses Parçası Seçimi");
    o.width = 350;
    for (int i = 0; i < _audioTracks.size(); ++i)
        o.rows << _formatTrackDisplayName(_audioTracks[i].title, _audioTracks[i].lang,
                                          QStringLiteral("Ses Parçası %1").arg(i + 1));
    o.currentRow = _selectedAudioIndex;
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self)
            self->_changeAudioTrack(row);
    };
    _pushOverPage(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("audioTrackDialog"), kDialogSource);
}

void VideoPlayerScreenState::_changeAudioTrack(int index)
{
    if (_isDisposed || !_player || index < 0 || index >= _audioTracks.size())
        return;
    _player->setAudioTrack(_audioTracks[index].id);
    _selectedAudioIndex = index;
    emit tracksChanged();
}

void VideoPlayerScreenState::_showSubtitleSelector()
{
    if (_subtitleTracks.isEmpty()) {
        if (SnackBarHost *host = SnackBarHost::of(this))
            host->showText(QStringLiteral("Videoda altyazı bulunamadı"), kWarningOrange, 4000);
        return;
    }
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Altyazı Seçimi");
    o.width = 350;
    // Row 0 is "off"; row i + 1 is track i.
    o.rows << QStringLiteral("Altyazı Kapalı");
    for (int i = 0; i < _subtitleTracks.size(); ++i)
        o.rows << _formatTrackDisplayName(_subtitleTracks[i].title, _subtitleTracks[i].lang,
                                          QStringLiteral("Altyazı %1").arg(i + 1));
    o.currentRow = _selectedSubtitleIndex + 1;
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self)
            self->_changeSubtitleTrack(row - 1);
    };
    o.onStyle = [self] {
        if (self)
            self->_showSubtitleStyleOptionsDialog();
    };
    _pushOverPage(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("subtitleTrackDialog"), kDialogSource);
}

void VideoPlayerScreenState::_changeSubtitleTrack(int index)
{
    if (_isDisposed || !_player)
        return;
    if (index == -1) {
        _player->setSubtitleTrack(0);
        _player->setSubVisibility(true);
        _selectedSubtitleIndex = -1;
        emit tracksChanged();
        _setCurrentSubtitleText(std::nullopt);
        return;
    }
    if (index < 0 || index >= _subtitleTracks.size())
        return;
    _player->setSubtitleTrack(_subtitleTracks[index].id);
    _player->setSubVisibility(false);
    _selectedSubtitleIndex = index;
    emit tracksChanged();
}

// ---------------------------------------------------------------------------------------------
// Subtitle style sheet and placing mode

void VideoPlayerScreenState::_showSubtitleStyleOptionsDialog()
{
    if (_isDisposed || !_shown())
        return;
    // First the route on top of the page: the subtitle dialog this is called from.
    if (Navigator *navigator = Navigator::of(this)) {
        Route *top = navigator->current();
        if (top && top != _route())
            navigator->pop();
    }
    _pushOverPage(new SubtitleStyleSheetState(this), QStringLiteral("subtitleStyleSheet"), kStyleSheetSource);
}

int VideoPlayerScreenState::subtitleSizePercent() const
{
    return int(std::lround(std::clamp(_subtitleFontSize / 40.0 * 100.0, 80.0, 120.0)));
}

QVariantList VideoPlayerScreenState::subtitleTextColorList() const
{
    QVariantList out;
    for (const QColor &c : subtitleTextColors)
        out << QVariant::fromValue(c);
    return out;
}

QVariantList VideoPlayerScreenState::subtitleBackgroundColorList() const
{
    QVariantList out;
    for (const QColor &c : subtitleBackgroundColors)
        out << QVariant::fromValue(c);
    return out;
}

void VideoPlayerScreenState::setSubtitleSizeFromSheet(double percent)
{
    if (_isDisposed || !std::isfinite(percent))
        return;
    const double size = std::clamp(percent, 80.0, 120.0) / 100.0 * 40.0;
    if (size == _subtitleFontSize)
        return;
    _subtitleFontSize = size;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::setSubtitleFontFamilyFromSheet(const QString &family)
{
    if (_isDisposed || family == _subtitleFontFamily)
        return;
    _subtitleFontFamily = family;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::setSubtitleTextColorFromSheet(const QColor &color)
{
    if (_isDisposed || sameColor(color, _subtitleTextColor))
        return;
    _subtitleTextColor = color;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::setSubtitleBackgroundColorFromSheet(const QColor &color)
{
    if (_isDisposed || sameColor(color, _subtitleBackgroundColor))
        return;
    _subtitleBackgroundColor = color;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::startSubtitlePlacing()
{
    if (_isDisposed)
        return;
    _setSubtitleDragMode(true);
}

void VideoPlayerScreenState::resetSubtitleStyle()
{
    spawn(_resetSubtitleStyle());
}

QCoro::Task<void> VideoPlayerScreenState::_resetSubtitleStyle()
{
    QPointer<VideoPlayerScreenState> self(this);
    PlayerStylePreferences p;
    try {
        p = co_await services().readStylePreferences();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "readStylePreferences()");
        co_return;
    }
    if (!self || _isDisposed || !_shown())
        co_return;
    _subtitleFontSize = p.subtitleSizePercent / 100.0 * 40.0;
    _subtitleTextColor = p.subtitleColor;
    _subtitleBackgroundColor = p.subtitleBackgroundColor;
    _subtitleFontFamily = subtitleFontFamilies.contains(p.subtitleFontFamily) ? p.subtitleFontFamily
                                                                             : QStringLiteral("Roboto");
    _subtitleVerticalPosition = 100;
    emit subtitleStyleChanged();
    _storeSubtitleVerticalPosition();
}

void VideoPlayerScreenState::_storeSubtitleVerticalPosition()
{
    // Not awaited; a failed write is not reported.
    spawn([](std::function<QCoro::Task<void>(double)> store, double position) -> QCoro::Task<void> {
        try {
            co_await store(position);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "storeSubtitleVerticalPosition()");
        }
    }(services().storeSubtitleVerticalPosition, _subtitleVerticalPosition));
}

void VideoPlayerScreenState::dragSubtitle(double dy)
{
    if (_isDisposed || !_subtitleDragMode || !std::isfinite(dy))
        return;
    const double next = std::clamp(_subtitleVerticalPosition - dy, 20.0, 500.0);
    if (next == _subtitleVerticalPosition)
        return;
    _subtitleVerticalPosition = next;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::endSubtitleDrag()
{
    if (_isDisposed || !_subtitleDragMode)
        return;
    _storeSubtitleVerticalPosition();
}

void VideoPlayerScreenState::applySubtitlePlacing()
{
    if (_isDisposed || !_subtitleDragMode)
        return;
    _storeSubtitleVerticalPosition();
    _setSubtitleDragMode(false);
}

void VideoPlayerScreenState::subtitleBoxClicked()
{
    // The hint tells the user that a click on the subtitle ends placing mode; it does, like
    // "Uygula".
    _onPointerActivity();
    applySubtitlePlacing();
}

void VideoPlayerScreenState::_setSubtitleDragMode(bool v)
{
    if (_subtitleDragMode == v)
        return;
    _subtitleDragMode = v;
    emit subtitleDragModeChanged();
}
