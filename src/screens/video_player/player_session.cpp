#include "screens/video_player/player_session.h"
#include "platform/video_surfaces.h"
#include "screens/video_player/player_host_window.h"
#include "screens/video_player/player_page_context.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/log.h"

#include <QPointer>

using namespace std::chrono_literals;

PlayerSession::PlayerSession(const VideoPlayerArgs &args, const PlayerPageContext &page, PlayerHostWindow *host,
                             Hooks hooks, QObject *parent)
    : QObject(parent), _args(args), _page(page), _host(host), _hooks(std::move(hooks))
{}

bool PlayerSession::watchedToTheEnd(qint64 positionSeconds, qint64 durationSeconds)
{
    return durationSeconds > 1 && positionSeconds + 5 >= durationSeconds;
}

bool PlayerSession::owns() const
{
    return _started && !_disposed && _lease.isCurrent();
}

// ---------------------------------------------------------------------------------------------
// Creation and start

bool PlayerSession::start()
{
    _started = true;
    // The page takes the shared player from here on: whatever an older page still does on its
    // way out no longer reaches it.
    PlayerHolder &holder = _hooks.holder();
    try {
        _lease = holder.acquire();
    } catch (const AppError &error) {
        // No libmpv on this machine: the page says so and can still be left.
        qCWarning(lcPlayer).noquote() << "no player:" << error.message();
        setLoading(false);
        _page.showError(QStringLiteral("Video oynatılamıyor: ") + errorText(std::current_exception()));
        return false;
    }
    _player = _lease.player();
    holder.bridge.ensureHostWindow();
    _host->attach(_lease);
    return true;
}

void PlayerSession::begin()
{
    if (_args.contentId && _args.contentType)
        spawn(_readSavedHistory());
    spawn(_initializePlayer());
}

QCoro::Task<void> PlayerSession::_readSavedHistory()
{
    QPointer<PlayerSession> self(this);
    std::optional<WatchHistory> record;
    try {
        record = co_await _hooks.readSavedHistory();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "reading the saved watch position (the title starts from 0)");
        co_return;
    }
    if (!self || _disposed)
        co_return;
    _savedHistory = std::move(record);
}

void PlayerSession::_finishStart()
{
    _starting = false;
    emit startFinished();
}

QCoro::Task<void> PlayerSession::_initializePlayer()
{
    QPointer<PlayerSession> self(this);
    auto gone = [self] { return !self || self->_disposed || !self->_page.shown(); };
    _starting = true;
    _isOpened = false;
    try {
        const PlayerStartPreferences prefs = co_await _hooks.readPreferences();
        if (gone()) {
            if (self)
                _finishStart();
            co_return;
        }
        _hooks.preferencesRead(prefs);

        cancelSubscriptions();
        _lease.stop();

        QString url = _args.videoUrl;
        if (_hooks.isMediafireUrl(url)) {
            const std::optional<QString> direct = co_await _hooks.extractVideoUrl(url);
            if (gone()) {
                if (self)
                    _finishStart();
                co_return;
            }
            if (!direct)
                throw PlainException(QStringLiteral("Mediafire URL çıkarılamadı"));
            url = *direct;
        }
        _resolvedVideoUrl = url;
        emit resolvedVideoUrlChanged();
        _subscribe();

        _openPending = true;
        // A stored position already read starts the file there, and no seek follows: a seek back
        // to where the file began would play its first second twice.
        std::optional<std::chrono::seconds> startAt;
        if (const auto position = _resumePosition())
            startAt = std::chrono::seconds(*position);
        const MpvNativePlayer::OpenResult opened = co_await _lease.open(url, _args.audioUrl, startAt);
        if (!self)
            co_return;
        _openPending = false;
        // A load that never went out (a newer page took the player meanwhile) leaves the page
        // unopened: no play, no resume, no hand-over at an end of file that is not its own.
        if (gone() || opened == MpvNativePlayer::OpenResult::Cancelled) {
            _finishStart();
            co_return;
        }
        _playbackSpeed = 1;
        emit playbackSpeedChanged();
        if (opened == MpvNativePlayer::OpenResult::Refused) {
            setLoading(false);
            _finishStart();
            co_return;
        }
        if (startAt)
            _openedAtSeconds = startAt->count();
        _loadGenerationAtOpen = _player->loadGeneration();
        _surfaceFramesAtOpen = VideoSurfaceRegistry::instance().framesDrawn(_player->hwnd());
        _watchForFirstPicture();
        if (!_args.isTrailer) {
            _wantsToPlay = true;
            _page.afterDrawnFrame([this] { playIfWanted(); });
        }
        _isOpened = true;

        co_await _resume();
        if (!self)
            co_return;
        if (!_disposed && _page.shown()) {
            setLoading(false);
            if (!_args.isTrailer && !_loadFailed)
                _scheduleShowNativeHostAfterLoad(0);
        }
    } catch (...) {
        const auto error = std::current_exception();
        if (self && !self->_disposed && self->_page.shown()) {
            setLoading(false);
            _page.showError(QStringLiteral("Video oynatılamıyor: ") + errorText(error));
        }
    }
    if (self)
        _finishStart();
}

std::optional<qint64> PlayerSession::_resumePosition() const
{
    if (!_savedHistory || _savedHistory->position() <= 0
        || watchedToTheEnd(_savedHistory->position(), _savedHistory->totalDuration()))
        return std::nullopt;
    return _savedHistory->position();
}

QCoro::Task<void> PlayerSession::_resume()
{
    const std::optional<qint64> resumeAt = _resumePosition();
    if (!resumeAt)
        co_return;
    if (_openedAtSeconds) {
        co_await _waitForPictureAtStart();
        co_return;
    }
    // The record came only after the load went out: the file began at 0 and is moved there.
    const qint64 position = *resumeAt;
    QPointer<PlayerSession> self(this);
    // Up to 30 s for the player to know the duration; a file that failed to load waits no more.
    for (int i = 0; i < 30; ++i) {
        if (_durationSeconds > 0 && _positionSeconds >= 0)
            break;
        co_await Clock::delay(1s);
        if (!self || _disposed || !_page.shown() || _loadFailed)
            co_return;
    }
    co_await Clock::delay(500ms);
    // A newer page may have taken the player meanwhile: the seek is not this page's to send.
    if (!self || !owns() || !_page.shown() || _loadFailed)
        co_return;
    _player->seek(std::chrono::seconds(position));
    co_await Clock::delay(500ms);
}

// The file began at the stored position: the spinner stays until the file has loaded and its
// first picture there is drawn (the picture's watch takes it down), at the latest as long as the
// seek's waits would have lasted: up to 30 s for the player to know the duration, then 1 s.
QCoro::Task<void> PlayerSession::_waitForPictureAtStart()
{
    QPointer<PlayerSession> self(this);
    constexpr auto step = 50ms;
    constexpr int stepsForTheDuration = 30s / step;
    constexpr int stepsAfterTheDuration = 1s / step;
    int waited = 0;
    int sinceDuration = 0;
    while (!(_fileLoadedSeen && _pictureReady) && !_loadFailed && waited < stepsForTheDuration
           && sinceDuration < stepsAfterTheDuration) {
        co_await Clock::delay(step);
        if (!self || _disposed || !_page.shown())
            co_return;
        ++waited;
        if (_durationSeconds > 0)
            ++sinceDuration;
    }
}

void PlayerSession::playIfWanted()
{
    // Not on a page on its way out, nor under a page pushed over it.
    if (owns() && !_isLeaving && !_loadFailed && _wantsToPlay && _page.isTopPage())
        _lease.play();
}

// The first frame drawn after this page's file has loaded and the start sequence (with its resume
// seek) has finished is the first one the user may see. A file loaded at its stored position
// shows it sooner: at the first frame once the player stands there, and the spinner goes with it.
void PlayerSession::_watchForFirstPicture()
{
    if (_pictureReady || _firstPictureWatch)
        return;
    VideoFrameSource *source = _player ? _player->frameSource() : nullptr;
    if (!source) { // nothing draws (no video output): nothing to wait for
        _setPictureReady();
        return;
    }
    _firstPictureWatch = connect(source, &VideoFrameSource::frameAvailable, this, [this] {
        if (_disposed || !_fileLoadedSeen || !_lease.isCurrent())
            return;
        const bool atStoredPosition = _openedAtSeconds && _positionSeconds >= *_openedAtSeconds - 1;
        if (_isLoading && !atStoredPosition)
            return;
        _setPictureReady();
        setLoading(false);
    });
}

void PlayerSession::_setPictureReady()
{
    disconnect(_firstPictureWatch);
    _firstPictureWatch = {};
    if (_pictureReady)
        return;
    _pictureReady = true;
    emit pictureReadyChanged();
}

void PlayerSession::_scheduleShowNativeHostAfterLoad(int attempt)
{
    if (attempt > 90)
        return;
    if (_disposed || !_page.shown() || _hostShownAfterLoad)
        return;
    _page.afterDrawnFrame([this, attempt] {
        // A page on its way out (or under another page) shows its video again when it is back.
        if (_disposed || !_page.shown() || _hostShownAfterLoad || _isLeaving || !_page.isTopPage())
            return;
        if (!_host->laidOut()) {
            _scheduleShowNativeHostAfterLoad(attempt + 1);
            return;
        }
        _hostShownAfterLoad = true;
        _host->show();
    });
}

// ---------------------------------------------------------------------------------------------
// Player events

void PlayerSession::_subscribe()
{
    MpvNativePlayer *p = _player;
    // Every file-loaded event of this page's load plays it again when the page wants to play: a
    // pause written by anyone before it (libmpv keeps pause across loads) does not stick.
    _subscriptions << connect(p, &MpvNativePlayer::fileLoaded, this, [this](quint64) {
        if (!owns())
            return;
        _fileLoadedSeen = true;
        playIfWanted();
    });
    _subscriptions << connect(p, &MpvNativePlayer::tracksStream, this, [this](const MpvTracks &tracks) {
        if (owns() && _page.shown())
            emit tracksReported(tracks);
    });
    _subscriptions << connect(p, &MpvNativePlayer::positionStream, this, &PlayerSession::_onPosition);
    _subscriptions << connect(p, &MpvNativePlayer::durationStream, this, [this](qint64 ms) {
        if (owns() && _page.shown())
            _setDurationSeconds(int(ms / 1000));
    });
    _subscriptions << connect(p, &MpvNativePlayer::playingStream, this, &PlayerSession::_onPlaying);
    _subscriptions << connect(p, &MpvNativePlayer::volumeStream, this, &PlayerSession::_onVolume);
    _subscriptions << connect(p, &MpvNativePlayer::completedStream, this, &PlayerSession::_onCompleted);
    _subscriptions << connect(p, &MpvNativePlayer::loadFailedStream, this, &PlayerSession::_onLoadFailed);
}

void PlayerSession::cancelSubscriptions()
{
    for (const auto &c : std::as_const(_subscriptions))
        disconnect(c);
    _subscriptions.clear();
}

void PlayerSession::_onPosition(qint64 ms)
{
    if (!owns() || !_page.shown())
        return;
    setPositionSeconds(int(ms / 1000));
    emit positionReported();
}

void PlayerSession::_onPlaying(bool playing)
{
    if (!owns())
        return;
    if (_page.shown())
        _setIsPlaying(playing);
    if (playing)
        _fileEnded = false;
    emit playingReported(playing);
}

void PlayerSession::_onVolume(double volume)
{
    if (!owns() || !_page.shown())
        return;
    if (_volume != volume) {
        _volume = volume;
        emit volumeChanged();
    }
}

void PlayerSession::_onLoadFailed(const QString &reason)
{
    if (!owns() || !_page.shown())
        return;
    _loadFailed = true;
    setLoading(false);
    _page.showError(QStringLiteral("Video oynatılamıyor: ") + reason);
}

void PlayerSession::_onCompleted(bool completed)
{
    if (owns() && _page.shown() && completed && _isOpened)
        emit endOfFile();
}

void PlayerSession::fileEnded()
{
    _fileEnded = true;
    setLoading(false);
}

// ---------------------------------------------------------------------------------------------
// The user's steering

void PlayerSession::playPause()
{
    if (!owns())
        return;
    _wantsToPlay = !_isPlaying;
    if (_isPlaying) {
        _lease.pause();
        return;
    }
    // Played to its end (libmpv holds the file open at its last frame): play starts it over.
    if (_fileEnded) {
        _fileEnded = false;
        setPositionSeconds(0);
        _player->seek(std::chrono::seconds(0));
    }
    _lease.play();
}

void PlayerSession::seek(int seconds)
{
    if (!owns())
        return;
    _fileEnded = false;
    _player->seek(std::chrono::seconds(seconds));
}

void PlayerSession::setVolume(double volume)
{
    if (_volume != volume) {
        _volume = volume;
        emit volumeChanged();
    }
    if (owns())
        _player->setVolume(volume);
}

void PlayerSession::setSpeed(double speed)
{
    if (!owns() || !_player)
        return;
    _player->setSpeed(speed);
    _playbackSpeed = speed;
    emit playbackSpeedChanged();
}

// ---------------------------------------------------------------------------------------------
// Leaving and the end of the page

void PlayerSession::releaseForLeaving()
{
    _host->hide();
    _lease.pause();
    if (_hooks.stopResizing)
        _hooks.stopResizing();
    _host->releaseInput();
}

QCoro::Task<void> PlayerSession::leave()
{
    if (_disposed || _isLeaving)
        co_return;
    QPointer<PlayerSession> self(this);
    setLeaving(true);
    releaseForLeaving();
    WindowManager *wm = WindowManager::instance();
    if (wm) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "giving the window its mouse input back while leaving");
        }
        if (!self)
            co_return;
    }
    NativeViewController::commitInteractiveWindow();
    bool popped = false;
    try {
        emit focusReleased();
        // Forgotten, not disposed: the page's dispose then finds none.
        _host->forget();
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
        } else if (_page.shown()) {
            if (Navigator *navigator = _page.navigator())
                popped = navigator->pop();
        }
    } catch (...) {
        logIgnoredFailure(lcPlayer, "the last steps of leaving the page (it leaves directly)");
    }
    if (!self || popped || !_page.shown())
        co_return;
    // The final group failed: the page must not stay in its leaving state. Input back on, then
    // leave directly.
    if (wm) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "giving the window its mouse input back while leaving");
        }
        if (!self)
            co_return;
    }
    if (!_page.shown())
        co_return;
    Navigator *root = tesmoraNavigatorKey().currentState();
    if (root && root->canPop())
        root->pop();
    else if (Navigator *navigator = _page.navigator())
        navigator->pop();
}

void PlayerSession::finish()
{
    if (!_player)
        return;
    // A load still waiting to be sent is the page's own: it goes with the page.
    if (_openPending)
        _lease.cancelPendingOpen();
    // Only while the page still holds the player: after a hand-over it is the next page's.
    _lease.pause();
    if (!_isLeaving)
        _lease.stop();
    _host->dispose();
    // Left: the file was only paused. Unless a newer page has taken the player, no page plays it
    // any more, and it goes with its caches.
    if (_isLeaving)
        _lease.release();
}

// ---------------------------------------------------------------------------------------------
// Observable values

void PlayerSession::setLoading(bool v)
{
    if (_isLoading == v)
        return;
    _isLoading = v;
    emit isLoadingChanged();
}

void PlayerSession::setLeaving(bool v)
{
    if (_isLeaving == v)
        return;
    _isLeaving = v;
    emit isLeavingChanged();
}

void PlayerSession::setPositionSeconds(int v)
{
    if (_positionSeconds == v)
        return;
    _positionSeconds = v;
    emit positionSecondsChanged();
}

void PlayerSession::_setIsPlaying(bool v)
{
    if (_isPlaying == v)
        return;
    _isPlaying = v;
    emit isPlayingChanged();
}

void PlayerSession::_setDurationSeconds(int v)
{
    if (_durationSeconds == v)
        return;
    _durationSeconds = v;
    emit durationSecondsChanged();
}
