#pragma once
#include "models/watch_history.h"
#include "navigation/video_player_route.h"
#include "services/playback/mpv_native_player.h"
#include "services/playback/player_holders.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class PlayerHostWindow;
class PlayerPageContext;

// The player preferences the start of playback reads, in their reading order.
struct PlayerStartPreferences {
    QString subtitleLanguage;
    QString audioLanguage;
    int subtitleSizePercent = 100;
    QColor subtitleColor;
    QColor subtitleBackgroundColor;
    QString subtitleFontFamily;
    double subtitleVerticalPosition = 100.0;
};

// The page's session with the shared player: its lease (the one place that knows whether the page
// still owns the player), the start sequence (preferences, share link, open at the stored
// position, play, and the resume's seek only for a record that came after the load), the
// subscriptions to the player's events, the first picture, wanting to play, the loading and
// leaving states and the leaving itself. The player's events reach the rest of the page only
// through this object's signals, and only while the page owns the player.
class PlayerSession : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<PlayerHolder &()> holder;
        std::function<QCoro::Task<PlayerStartPreferences>()> readPreferences;
        std::function<bool(const QString &)> isMediafireUrl;
        std::function<QCoro::Task<std::optional<QString>>(QString)> extractVideoUrl;
        std::function<QCoro::Task<std::optional<WatchHistory>>()> readSavedHistory;
        // The preferences have been read and the page still stands: the page takes its style and
        // its preferred languages from them.
        std::function<void(const PlayerStartPreferences &)> preferencesRead;
        // Leaving or handing over: the window part drops its pending re-placement.
        std::function<void()> stopResizing;
    };

    PlayerSession(const VideoPlayerArgs &args, const PlayerPageContext &page, PlayerHostWindow *host, Hooks hooks,
                  QObject *parent = nullptr);

    // A stored record this close to its end was watched to it: the title starts over from 0 (the
    // same 5 s within which an end of file counts as the file played to its end).
    static bool watchedToTheEnd(qint64 positionSeconds, qint64 durationSeconds);

    // The page's creation: the lease on the holder's player and its host window. False (and the
    // error shown) when there is no player on this machine.
    bool start();
    // Then the saved record's read and the start sequence, neither waited for.
    void begin();
    // Whether this page still steers the shared player: started, not disposed, and no newer page
    // has taken the player. A page that does not acts on no event of the player, writes no
    // history, starts no hand-over and opens no dialog.
    bool owns() const;

    bool started() const { return _started; }
    bool starting() const { return _starting; }
    bool disposed() const { return _disposed; }
    MpvNativePlayer *player() const { return _player; }
    const PlayerLease &lease() const { return _lease; }
    bool isLoading() const { return _isLoading; }
    bool isLeaving() const { return _isLeaving; }
    bool isOpened() const { return _isOpened; }
    bool pictureReady() const { return _pictureReady; }
    bool isPlaying() const { return _isPlaying; }
    int positionSeconds() const { return _positionSeconds; }
    int durationSeconds() const { return _durationSeconds; }
    double volume() const { return _volume; }
    double playbackSpeed() const { return _playbackSpeed; }
    bool hostShownAfterLoad() const { return _hostShownAfterLoad; }
    const std::optional<QString> &resolvedVideoUrl() const { return _resolvedVideoUrl; }
    const std::optional<WatchHistory> &savedHistory() const { return _savedHistory; }
    quint64 loadGenerationAtOpen() const { return _loadGenerationAtOpen; }
    int surfaceFramesAtOpen() const { return _surfaceFramesAtOpen; }

    void setLoading(bool v);
    void setLeaving(bool v);
    void setPositionSeconds(int v);
    // The page's volume, sent to the player while the page owns it.
    void setVolume(double volume);
    void setSpeed(double speed);
    // Play and pause (Space, the control, a tap): a file played to its end starts over from 0.
    void playPause();
    // A seek of the user's; the file no longer stands at its end.
    void seek(int seconds);
    // From the open of a movie or an episode until the user pauses, the page plays at every
    // file-loaded event of its load.
    void setWantsToPlay(bool v) { _wantsToPlay = v; }
    void playIfWanted();
    // The end of file was acted upon: the spinner goes, and play starts the file over.
    void fileEnded();
    // Both ways off the page (leaving, or handing over): the video hidden and paused, the
    // window's input given back.
    void releaseForLeaving();
    // Leaving the page (the back control, or a page that lost the player coming back on top).
    QCoro::Task<void> leave();

    // Dispose: first the mark, later the subscriptions, last the player and its window.
    void markDisposed() { _disposed = true; }
    void cancelSubscriptions();
    void finish();

signals:
    void isPlayingChanged();
    void isLoadingChanged();
    void pictureReadyChanged();
    void positionSecondsChanged();
    void durationSecondsChanged();
    void volumeChanged();
    void isLeavingChanged();
    void playbackSpeedChanged();
    void resolvedVideoUrlChanged();
    void startFinished();
    // The page gives up the keyboard while it is left.
    void focusReleased();
    // The player's events, while the page owns the player (and, but for playing, is shown).
    void tracksReported(const MpvTracks &tracks);
    void positionReported();
    void playingReported(bool playing);
    void endOfFile();

private:
    // Where the stored record resumes: none for no record, a position of 0, or a title watched
    // to its end.
    std::optional<qint64> _resumePosition() const;
    QCoro::Task<void> _readSavedHistory();
    QCoro::Task<void> _initializePlayer();
    QCoro::Task<void> _resume();
    QCoro::Task<void> _waitForPictureAtStart();
    void _subscribe();
    void _watchForFirstPicture();
    void _setPictureReady();
    void _scheduleShowNativeHostAfterLoad(int attempt);
    void _finishStart();
    void _setIsPlaying(bool v);
    void _setDurationSeconds(int v);
    void _onPosition(qint64 ms);
    void _onPlaying(bool playing);
    void _onVolume(double volume);
    void _onLoadFailed(const QString &reason);
    void _onCompleted(bool completed);

    const VideoPlayerArgs &_args;
    const PlayerPageContext &_page;
    PlayerHostWindow *_host;
    Hooks _hooks;

    bool _started = false;
    bool _starting = false;
    bool _disposed = false;
    // This page's hold on the shared player; inert once a newer page has taken it.
    PlayerLease _lease;
    MpvNativePlayer *_player = nullptr;
    QList<QMetaObject::Connection> _subscriptions;
    std::optional<WatchHistory> _savedHistory;
    std::optional<QString> _resolvedVideoUrl;

    bool _isLoading = true;
    bool _isLeaving = false;
    bool _isOpened = false;
    bool _openPending = false;
    bool _loadFailed = false;
    bool _wantsToPlay = false;
    bool _fileLoadedSeen = false;
    // The file has played to its end (libmpv keeps it open there): play starts it over.
    bool _fileEnded = false;
    bool _hostShownAfterLoad = false;

    bool _pictureReady = false;
    QMetaObject::Connection _firstPictureWatch;
    std::optional<qint64> _openedAtSeconds; // the start position the file was loaded at
    quint64 _loadGenerationAtOpen = 0;
    int _surfaceFramesAtOpen = -1;

    bool _isPlaying = false;
    int _positionSeconds = 0;
    int _durationSeconds = 0;
    double _volume = 100;
    double _playbackSpeed = 1;
};
