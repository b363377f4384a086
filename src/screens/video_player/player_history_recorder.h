#pragma once
#include "models/watch_history.h"
#include "navigation/video_player_route.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <qcoro/qcorotask.h>

// The page's watch-history writes: every 10 s from the first start of playback (also while
// paused) and once more when the page gives the player up, never for a trailer, only from 5 s on
// and with a known duration. It writes only while `owns` says the page still has the player, so
// a page that lost it never writes another file's position under its own record.
class PlayerHistoryRecorder : public QObject {
    Q_OBJECT
public:
    using Save = std::function<QCoro::Task<void>(WatchHistory)>;
    // `progress` gives the page's position and duration in whole seconds.
    PlayerHistoryRecorder(const VideoPlayerArgs &args, std::function<bool()> owns,
                          std::function<std::pair<int, int>()> progress, QObject *parent = nullptr);

    // Playback (re)started: the 10 s timer starts over.
    void playing(const Save &save);
    // One write of the current progress, when the rules allow it (not waited for).
    void save(const Save &save);
    void stop();

private:
    const VideoPlayerArgs &_args;
    std::function<bool()> _owns;
    std::function<std::pair<int, int>()> _progress;
    QTimer _timer;
    Save _timerSave;
};
