// The player page's watch history, its step to the next episode and its leaving and dispose.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "screens/video_player/chromecast_picker_sheet.h"
#include "toolkit/key_handlers.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/log.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

// ---------------------------------------------------------------------------------------------
// Next episode

void VideoPlayerScreenState::nextEpisode()
{
    spawn(_goToNextEpisode(false));
}

QCoro::Task<void> VideoPlayerScreenState::_goToNextEpisode(bool fromEndOfFile)
{
    if (_isGoingToNextEpisode || !_args.onNextEpisode || _args.isTrailer || !_ownsPlayer())
        co_return;
    if (fromEndOfFile) {
        if (_autoNextTriggered)
            co_return;
        _autoNextTriggered = true;
    }
    if (_isLeaving || !_page.shown())
        co_return;
    QPointer<VideoPlayerScreenState> self(this);
    _isGoingToNextEpisode = true;
    _setIsLeaving(true);
    _controls->show(true);
    _releaseForLeaving();
    // The last write of this page's progress: the next page takes the player before this one is
    // disposed, and a page without the player writes nothing.
    _history->save(services().saveWatchHistory);
    NativeViewController::commitInteractiveWindow();
    if (WindowManager *wm = WindowManager::instance()) {
        try {
            co_await wm->setIgnoreMouseEvents(false);
            co_await wm->show();
            co_await wm->focus();
        } catch (...) {
            logIgnoredFailure(lcPlayer, "giving the window its input, showing and focusing it before a hand-over");
        }
    }
    if (!self || _isDisposed || !_page.shown())
        co_return;
    // The next page replaces the top page: a dialog or sheet of this page goes first, so that it
    // is this page that is replaced.
    _closeDialogsAndSheets();
    spawn(_handOver());
}

void VideoPlayerScreenState::_closeDialogsAndSheets()
{
    Navigator *navigator = Navigator::of(this);
    Route *own = _page.route();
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
        logIgnoredFailure(lcPlayer, "the next-episode callback (the page takes the hand-over back)");
    }
    if (!self || _isDisposed)
        co_return;
    // A replacement lands after the next frame: give it that frame and a little more.
    auto framed = std::make_shared<bool>(false);
    _page.afterNextFrame([framed] { *framed = true; });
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
    if (!_ownsPlayer())
        return;
    if (!_page.isTopPage()) {
        // A page came over this one instead (the show's page): the episode stays paused and its
        // video hidden beneath it until this page is on top again.
        _wantsToPlay = false;
        _coveredAfterHandOver = true;
        return;
    }
    _host->show();
    // The next-episode control paused the file on its way out: it plays on (an ended file stays
    // at its end).
    if (!_autoNextTriggered)
        _playIfWanted();
}

void VideoPlayerScreenState::_onTopPageChanged()
{
    if (!_coveredAfterHandOver || _isDisposed || !_page.isTopPage())
        return;
    _coveredAfterHandOver = false;
    if (!_ownsPlayer()) {
        // Another page played meanwhile and has the player now: there is nothing left to show
        // here. Left on a later turn, outside the navigation that brought the page back.
        QTimer::singleShot(0, this, [this] { spawn(_safePop()); });
        return;
    }
    _host->show();
    _page.afterNextFrame([this] {
        if (!_isDisposed && _page.isTopPage())
            emit focusRequested();
    });
}

bool VideoPlayerScreenState::_escapeKey(const QKeyEvent &event)
{
    if (event.type() != QEvent::KeyPress || event.key() != Qt::Key_Escape || event.isAutoRepeat())
        return false;
    if (!_ownsPlayer() || _isLeaving || !_page.isTopPage())
        return false;
    // In full screen it leaves full screen, as on the bare page, whatever lies over the page.
    if (_isFullScreen)
        spawn(_leaveFullScreenByEscape());
    // A dialog or sheet of the page on top closes on the same key.
    Navigator *navigator = Navigator::of(this);
    Route *top = navigator ? navigator->current() : nullptr;
    if (top && top != _page.route()) {
        if (!_dialogs->owns(top))
            return false;
        navigator->removeRoute(top);
        return true;
    }
    return _isFullScreen;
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
    _controls->show(true);
    if (!_ownsPlayer() || _isLeaving || !_page.isTopPage())
        return;
    Navigator *navigator = Navigator::of(this);
    spawn(ChromecastPickerSheet::openFromPage(QPointer<QObject>(this), _resolvedVideoUrl.value_or(QString()),
                                              _args.videoUrl, _args.title));
    // The sheet is pushed at once (or not at all, for a local file): it is one of the page's own.
    if (Route *top = navigator ? navigator->current() : nullptr; top && top != _page.route() && !top->opaque())
        _dialogs->adopt(top);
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
    // 2. Not waited for; only while the page still has the player.
    if (!_args.isTrailer && _args.contentId && _args.contentType && _durationSeconds > 0)
        _history->save(services().saveWatchHistory);
    // 3.
    if (_args.isTrailer)
        _deleteTrailerFile();
    // 4.
    _controls->stop();
    _history->stop();
    if (_resizeDebounceTimer)
        _resizeDebounceTimer->stop();
    // 5.
    _cancelSubscriptions();
    // 7.
    KeyHandlers::remove(_keyHandler);
    _keyHandler = 0;
    for (const auto &c : std::as_const(_windowListener))
        disconnect(c);
    _windowListener.clear();
    // A dialog or sheet of this page goes with it.
    _dialogs->closeAll();
    if (!_player)
        return;
    // A load still waiting to be sent is the page's own: it goes with the page.
    if (_openPending)
        _lease.cancelPendingOpen();
    // 8. Only while the page still holds the player: after a hand-over it is the next page's.
    _lease.pause();
    if (!_isLeaving)
        _lease.stop();
    // 9 to 11.
    _host->dispose();
    // Left: the file was only paused. Unless a newer page has taken the player, no page plays it
    // any more, and it goes with its caches.
    if (_isLeaving)
        _lease.release();
}
