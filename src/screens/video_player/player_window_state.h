#pragma once
#include "navigation/video_player_route.h"

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

class PlayerHostWindow;
class PlayerPageContext;
class PlayerSession;
class QTimer;

// The main window as the page sees it: minimised (the placeholder instead of the video), restored
// or focused again, resized (the video re-placed once the resizing settles), and full screen with
// its title bar, entered and left by the page's control, F and Escape.
class PlayerWindowState : public QObject {
    Q_OBJECT
public:
    PlayerWindowState(const VideoPlayerArgs &args, const PlayerPageContext &page, PlayerHostWindow *host,
                      PlayerSession *session, QObject *parent = nullptr);

    bool isMinimized() const { return _isMinimized; }
    bool isFullScreen() const { return _isFullScreen; }
    bool isTogglingFullScreen() const { return _isTogglingFullScreen; }

    // The window manager's minimise, restore, focus and resize events, until `stopListening`; and
    // whether the window is in full screen already (after a hand-over in full screen).
    void listen();
    void stopListening();
    // A tap on the minimised placeholder.
    void restoreFromMinimized();
    void toggleFullScreen();
    // Escape: out of full screen, also while a switch into it still runs.
    void leaveFullScreenByEscape();
    // The pending re-placement after a resize is dropped (dispose), or goes for good (leaving).
    void stopResizeTimer();
    void stopResizing();

signals:
    void isMinimizedChanged();
    void isFullScreenChanged();

private:
    QCoro::Task<void> _readFullScreenState();
    QCoro::Task<void> _leaveFullScreenByEscape();
    QCoro::Task<void> _toggleFullScreen();
    void _onMinimized();
    void _onResized();
    void _setIsMinimized(bool v);
    void _setIsFullScreen(bool v);

    const VideoPlayerArgs &_args;
    const PlayerPageContext &_page;
    PlayerHostWindow *_host;
    PlayerSession *_session;
    QList<QMetaObject::Connection> _windowListener;
    QTimer *_resizeDebounceTimer = nullptr;
    bool _isMinimized = false;
    bool _isFullScreen = false;
    bool _isTogglingFullScreen = false;
};
