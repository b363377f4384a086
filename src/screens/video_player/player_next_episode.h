#pragma once
#include "navigation/video_player_route.h"

#include <QObject>
#include <functional>
#include <qcoro/qcorotask.h>

class PlayerPageContext;
class PlayerSession;

// The hand-over to the next episode: at the end of a file that played to its end (at most once a
// file) or from the next-episode control. The page hides and pauses its video, gives the window
// its input back, writes its last progress and calls the opener's callback, which replaces it. A
// callback that does not (a message only, or the show's page pushed over it) gets the page back:
// usable again, or paused and hidden under the page over it until it is on top again.
class PlayerNextEpisode : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> showControls;
        // The page's last write of its progress before the next page takes the player.
        std::function<void()> saveHistory;
        std::function<void()> showVideo;
        std::function<void()> focusPage;
    };
    PlayerNextEpisode(const VideoPlayerArgs &args, const PlayerPageContext &page, PlayerSession *session, Hooks hooks,
                      QObject *parent = nullptr);

    bool isGoingToNextEpisode() const { return _isGoingToNextEpisode; }
    bool autoNextTriggered() const { return _autoNextTriggered; }

    // The next-episode control.
    void request();
    // The page's navigator changed: a page that was covered instead of replaced may be on top.
    void topPageChanged();

private:
    // The end of this page's file, while it owns the player and is shown.
    void _onEndOfFile();
    QCoro::Task<void> _goToNextEpisode(bool fromEndOfFile);
    QCoro::Task<void> _handOver();
    void _undoHandOver();
    void _closeDialogsAndSheets();

    const VideoPlayerArgs &_args;
    const PlayerPageContext &_page;
    PlayerSession *_session;
    Hooks _hooks;
    bool _isGoingToNextEpisode = false;
    bool _autoNextTriggered = false;
    // Covered by a page pushed over it instead of the next episode: it shows its video again when
    // it is back on top.
    bool _coveredAfterHandOver = false;
};
