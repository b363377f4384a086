#include "screens/video_player/player_history_recorder.h"
#include "toolkit/task.h"
#include "utils/clock.h"
#include "utils/log.h"

using namespace std::chrono_literals;

PlayerHistoryRecorder::PlayerHistoryRecorder(const VideoPlayerArgs &args, std::function<bool()> owns,
                                             std::function<std::pair<int, int>()> progress, QObject *parent)
    : QObject(parent), _args(args), _owns(std::move(owns)), _progress(std::move(progress))
{
    connect(&_timer, &QTimer::timeout, this, [this] { save(_timerSave); });
}

void PlayerHistoryRecorder::playing(const Save &save)
{
    _timerSave = save;
    _timer.stop();
    Clock::start(_timer, 10s);
}

void PlayerHistoryRecorder::save(const Save &save)
{
    const auto [position, duration] = _progress();
    if (!save || !_owns() || _args.isTrailer || !_args.contentId || !_args.contentType || duration == 0 || position < 5)
        return;
    WatchHistory record(*_args.contentId, _args.title, _args.posterUrl.value_or(QString()), *_args.contentType,
                        position, duration, Clock::now(), _args.episodeNumber, _args.seasonNumber, _args.episodeId);
    // Started now, so that it takes its turn in the history store before anything that runs later.
    spawn([](Save write, WatchHistory r) -> QCoro::Task<void> {
        try {
            co_await write(std::move(r));
        } catch (...) { // the store's write may fail in any way; a lost save is not reported
            logIgnoredFailure(lcPlayer, "saving the watch position");
        }
    }(save, std::move(record)));
}

void PlayerHistoryRecorder::stop()
{
    _timer.stop();
}
