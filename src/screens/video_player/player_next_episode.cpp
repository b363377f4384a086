#include "screens/video_player/player_next_episode.h"
#include "screens/video_player/player_page_context.h"
#include "screens/video_player/player_session.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "utils/clock.h"
#include "utils/log.h"
#include "zavik_native_view/native_view.h"

#include <QPointer>
#include <QTimer>
#include <memory>

using namespace std::chrono_literals;

PlayerNextEpisode::PlayerNextEpisode(const VideoPlayerArgs &args, const PlayerPageContext &page, PlayerSession *session,
                                     Hooks hooks, QObject *parent)
    : QObject(parent), _args(args), _page(page), _session(session), _hooks(std::move(hooks))
{
    connect(_session, &PlayerSession::endOfFile, this, &PlayerNextEpisode::_onEndOfFile);
}

void PlayerNextEpisode::request()
{
    spawn(_goToNextEpisode(false));
}

void PlayerNextEpisode::_onEndOfFile()
{
    if (_isGoingToNextEpisode)
        return;
    // Acted upon only when the file really played to its end.
    const int duration = _session->durationSeconds();
    if (!(duration > 1 && _session->positionSeconds() + 5 >= duration))
        return;
    _session->fileEnded();
    spawn(_goToNextEpisode(true));
}

QCoro::Task<void> PlayerNextEpisode::_goToNextEpisode(bool fromEndOfFile)
{
    if (_isGoingToNextEpisode || !_args.onNextEpisode || _args.isTrailer || !_session->owns())
        co_return;
    if (fromEndOfFile) {
        if (_autoNextTriggered)
            co_return;
        _autoNextTriggered = true;
    }
    if (_session->isLeaving() || !_page.shown())
        co_return;
    QPointer<PlayerNextEpisode> self(this);
    _isGoingToNextEpisode = true;
    _session->setLeaving(true);
    _hooks.showControls();
    _session->releaseForLeaving();
    // The last write of this page's progress: the next page takes the player before this one is
    // disposed, and a page without the player writes nothing.
    _hooks.saveHistory();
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
    if (!self || _session->disposed() || !_page.shown())
        co_return;
    // The next page replaces the top page: a dialog or sheet of this page goes first, so that it
    // is this page that is replaced.
    _closeDialogsAndSheets();
    spawn(_handOver());
}

void PlayerNextEpisode::_closeDialogsAndSheets()
{
    Navigator *navigator = _page.navigator();
    Route *own = _page.route();
    if (!navigator || !own)
        return;
    while (Route *top = navigator->current()) {
        if (top == own || top->opaque() || !navigator->removeRoute(top))
            break;
    }
}

QCoro::Task<void> PlayerNextEpisode::_handOver()
{
    QPointer<PlayerNextEpisode> self(this);
    // The opener replaces this page, and the page's arguments (which hold the callable) go with
    // it while the callable may still run: it runs from a copy in this frame.
    const NextEpisodeCallback opener = _args.onNextEpisode;
    QObject *context = _page.object();
    try {
        co_await opener(context);
    } catch (...) {
        logIgnoredFailure(lcPlayer, "the next-episode callback (the page takes the hand-over back)");
    }
    if (!self || _session->disposed())
        co_return;
    // A replacement lands after the next frame: give it that frame and a little more.
    auto framed = std::make_shared<bool>(false);
    _page.afterDrawnFrame([framed] { *framed = true; });
    while (self && !*framed && !_session->disposed())
        co_await Clock::delay(10ms);
    if (self && !_session->disposed())
        co_await Clock::delay(150ms);
    if (!self || _session->disposed())
        co_return;
    _undoHandOver();
}

// The callback did not replace the page (a message only, or a detail page pushed over it): the
// page becomes usable again; the end of this file starts no second hand-over.
void PlayerNextEpisode::_undoHandOver()
{
    _isGoingToNextEpisode = false;
    _session->setLeaving(false);
    if (!_session->owns())
        return;
    if (!_page.isTopPage()) {
        // A page came over this one instead (the show's page): the episode stays paused and its
        // video hidden beneath it until this page is on top again.
        _session->setWantsToPlay(false);
        _coveredAfterHandOver = true;
        return;
    }
    _hooks.showVideo();
    // The next-episode control paused the file on its way out: it plays on (an ended file stays
    // at its end).
    if (!_autoNextTriggered)
        _session->playIfWanted();
}

void PlayerNextEpisode::topPageChanged()
{
    if (!_coveredAfterHandOver || _session->disposed() || !_page.isTopPage())
        return;
    _coveredAfterHandOver = false;
    if (!_session->owns()) {
        // Another page played meanwhile and has the player now: there is nothing left to show
        // here. Left on a later turn, outside the navigation that brought the page back.
        QTimer::singleShot(0, this, [this] { spawn(_session->leave()); });
        return;
    }
    _hooks.showVideo();
    _page.afterDrawnFrame([this] {
        if (!_session->disposed() && _page.isTopPage())
            _hooks.focusPage();
    });
}
