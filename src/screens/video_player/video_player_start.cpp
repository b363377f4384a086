// The player page's start: saved history, the shared player's lease, the file's load with its
// resume position, the first picture and the video surface's placement.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "platform/video_surfaces.h"
#include "toolkit/key_handlers.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/log.h"

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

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
    try {
        _lease = holder.acquire();
    } catch (const AppError &error) {
        // No libmpv on this machine: the page says so and can still be left.
        qCWarning(lcPlayer).noquote() << "no player:" << error.message();
        _setIsLoading(false);
        _page.showError(QStringLiteral("Video oynatılamıyor: ") + errorText(std::current_exception()));
        return;
    }
    _player = _lease.player();
    holder.bridge.ensureHostWindow();
    _host->attach(_lease);

    // 3. The video layer is the view's own, built once with the page.

    // 4. Window events (handled by the window-event part of the page).
    _listenToWindow();

    // 5. After the first drawn frame: the controls' auto-hide, then the keyboard focus.
    _page.afterNextFrame([this] {
        if (_page.shown())
            _controls->scheduleAutoHide();
    });
    _page.afterNextFrame([this] {
        if (!_isDisposed && _page.shown())
            emit focusRequested();
    });

    // Disposal when the page leaves the stack (pop or replacement), before its opener resumes.
    if (Route *route = _page.route()) {
        connect(route, &Route::left, this, [this] {
            if (!_isDisposed)
                dispose();
        });
        if (Navigator *navigator = route->navigator())
            connect(navigator, &Navigator::stackChanged, this, &VideoPlayerScreenState::_onTopPageChanged);
    }
    // Escape reaches the page also while one of its dialogs or sheets has the keyboard.
    _keyHandler = KeyHandlers::add([this](const QKeyEvent &event) { return _escapeKey(event); });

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
        logIgnoredFailure(lcPlayer, "reading the saved watch position (the title starts from 0)");
        co_return;
    }
    if (!self || _isDisposed)
        co_return;
    _savedHistory = std::move(record);
}

QCoro::Task<void> VideoPlayerScreenState::_initializePlayer()
{
    QPointer<VideoPlayerScreenState> self(this);
    auto gone = [self] { return !self || self->_isDisposed || !self->_page.shown(); };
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
        _subtitle->setStored(prefs.subtitleSizePercent, prefs.subtitleColor, prefs.subtitleBackgroundColor,
                             prefs.subtitleFontFamily);
        _subtitle->setVerticalPosition(prefs.subtitleVerticalPosition);
        _player->setSubtitleStyle(_subtitle->fontSize(), _subtitle->textColor(), _subtitle->backgroundColor(),
                                  _subtitle->fontFamily());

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
        if (const auto position = _resumePosition())
            startAt = std::chrono::seconds(*position);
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
        if (startAt)
            _openedAtSeconds = startAt->count();
        _loadGenerationAtOpen = _player->loadGeneration();
        _surfaceFramesAtOpen = VideoSurfaceRegistry::instance().framesDrawn(_player->hwnd());
        _watchForFirstPicture();
        if (!_args.isTrailer) {
            _wantsToPlay = true;
            _page.afterNextFrame([this] { _playIfWanted(); });
        }
        _isOpened = true;

        co_await _resume();
        if (!self)
            co_return;
        if (!_isDisposed && _page.shown()) {
            _setIsLoading(false);
            if (!_args.isTrailer && !_loadFailed)
                _scheduleShowNativeHostAfterLoad(0);
        }
    } catch (...) {
        const auto error = std::current_exception();
        if (self && !self->_isDisposed && self->_page.shown()) {
            _setIsLoading(false);
            _page.showError(QStringLiteral("Video oynatılamıyor: ") + errorText(error));
        }
    }
    if (self) {
        _starting = false;
        emit startFinished();
    }
}

std::optional<qint64> VideoPlayerScreenState::_resumePosition() const
{
    if (!_savedHistory || _savedHistory->position() <= 0
        || watchedToTheEnd(_savedHistory->position(), _savedHistory->totalDuration()))
        return std::nullopt;
    return _savedHistory->position();
}

QCoro::Task<void> VideoPlayerScreenState::_resume()
{
    const std::optional<qint64> resumeAt = _resumePosition();
    if (!resumeAt)
        co_return;
    const qint64 position = *resumeAt;
    QPointer<VideoPlayerScreenState> self(this);
    // Up to 30 s for the player to know the duration; a file that failed to load waits no more.
    for (int i = 0; i < 30; ++i) {
        if (_durationSeconds > 0 && _positionSeconds >= 0)
            break;
        co_await Clock::delay(1s);
        if (!self || _isDisposed || !_page.shown() || _loadFailed)
            co_return;
    }
    co_await Clock::delay(500ms);
    // A newer page may have taken the player meanwhile: the seek is not this page's to send.
    if (!self || !_ownsPlayer() || !_page.shown() || _loadFailed)
        co_return;
    _player->seek(std::chrono::seconds(position));
    co_await Clock::delay(500ms);
}

void VideoPlayerScreenState::_playIfWanted()
{
    // Not on a page on its way out, nor under a page pushed over it.
    if (_ownsPlayer() && !_isLeaving && !_loadFailed && _wantsToPlay && _page.isTopPage())
        _lease.play();
}

// The first frame drawn after this page's file has loaded and the start sequence (with its resume
// seek) has finished is the first one the user may see. A file loaded at its stored position
// shows it sooner: at the first frame once the player stands there, while the resume's waits run
// on under the spinner.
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
        if (_isDisposed || !_fileLoadedSeen || !_lease.isCurrent())
            return;
        const bool atStoredPosition = _openedAtSeconds && _positionSeconds >= *_openedAtSeconds - 1;
        if (_isLoading && !atStoredPosition)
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
    if (_isDisposed || !_page.shown() || _hostShownAfterLoad)
        return;
    _page.afterNextFrame([this, attempt] {
        // A page on its way out (or under another page) shows its video again when it is back.
        if (_isDisposed || !_page.shown() || _hostShownAfterLoad || _isLeaving || !_page.isTopPage())
            return;
        if (!_host->laidOut()) {
            _scheduleShowNativeHostAfterLoad(attempt + 1);
            return;
        }
        _hostShownAfterLoad = true;
        _host->show();
    });
}

void VideoPlayerScreenState::videoLayoutChanged(qreal width, qreal height)
{
    if (!_isDisposed)
        _host->layoutChanged(width, height, [this](std::function<void()> callback) {
            _page.afterNextFrame([this, callback] {
                if (!_isDisposed)
                    callback();
            });
        });
}

PlayerHolder &VideoPlayerScreenState::_holder() const
{
    return services().holder(_args.isTrailer);
}
