#pragma once
#include "platform/video_surfaces.h"
#include "services/playback/mpv_ffi.h"
#include "services/playback/mpv_request_queue.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class NativeVideoBridge;

// One audio or subtitle track of the loaded file.
struct MpvTrack {
    int id = 0;
    QString type; // "audio" or "sub"
    std::optional<QString> title;
    std::optional<QString> lang;

    QString toString() const;
    bool operator==(const MpvTrack &other) const = default;
};

// The two track lists, published together, each in libmpv's track order.
struct MpvTracks {
    QList<MpvTrack> audio;
    QList<MpvTrack> subtitles;
    bool operator==(const MpvTracks &other) const = default;
};
Q_DECLARE_METATYPE(MpvTracks)

class MpvRenderBinding;

// The player: one libmpv handle bound to one host window, configured once, steered by a few
// commands and observed through six channels fed by a 50 ms poll of libmpv's event queue.
//
// Channels are signals. Values are emitted after the poll step (or command) that produced them has
// finished, in order; a listener that may be removed while a value is queued to it (a queued
// connection) must check its own disposed state.
class MpvNativePlayer : public QObject {
    Q_OBJECT
public:
    explicit MpvNativePlayer(NativeVideoBridge *bridge, QObject *parent = nullptr); // throws when libmpv is missing
    ~MpvNativePlayer() override;

    void init();

    // What became of an open: the load command went to libmpv; a stop, a cancel or a newer open
    // came first while it waited for the render context; or nothing was sent (no player, or a URL
    // that is neither an http(s) URL nor an existing local file, which ends like a file libmpv
    // cannot open).
    enum class OpenResult { Sent, Cancelled, Refused };
    // Completes once the load command has been sent (or not). An http(s) `audioUrl` is added as
    // the file's external audio (for streams whose video has no sound); a `start` position makes
    // the file begin there (a resume known before the load plays nothing from 0:00).
    QCoro::Task<OpenResult> open(QString url, std::optional<QString> audioUrl = std::nullopt,
                                 std::optional<std::chrono::seconds> start = std::nullopt);
    void play();
    void pause();
    void stop();
    // Stops the file once no page shows the player any more: the paused file, its demuxer cache
    // and decoders go, and what libmpv's threads freed is handed back to the system when libmpv
    // reports the file's end.
    void unload();
    // Drops a load that `open` still waits to send (the page that asked for it has gone).
    void cancelPendingOpen() { ++_loadGeneration; }
    void seek(std::chrono::microseconds position);
    void setVolume(double volume);
    void setSpeed(double speed);
    void setAudioTrack(int id);
    // The track a preference picks, in place of the one libmpv chose; nothing when that one is
    // already playing or libmpv has dropped audio (no audio output).
    void preferAudioTrack(int id);
    void setSubtitleTrack(int id);
    void setSubVisibility(bool visible);
    std::optional<QString> getCurrentSubtitleText();
    void setSubtitleStyle(double fontSize, QColor textColor, QColor backColor, const QString &fontFamily);

    qint64 hwnd() const;
    NativeVideoBridge *bridge;

    bool isInitialized() const { return _initialized; }
    quint64 loadGeneration() const { return _loadGeneration; }
    // libmpv's own view, read now, for reports of a playback that does not move. The reads wait
    // for libmpv's core (and can stall a frame being drawn): for failure reports only.
    struct Snapshot {
        std::optional<bool> pause, coreIdle, eofReached, pausedForCache, seeking;
        std::optional<double> timePos;
        std::optional<QString> cacheDuration; // seconds of demuxed data ahead
        std::optional<QString> subtitleTrack; // libmpv's `sid`: an id, or "no"
        quint64 loadGeneration = 0;
        bool fileLoaded = false;
    };
    Snapshot snapshot();
    void *handle() const { return _handle; }
    VideoFrameSource *frameSource() const;

    // Text forms of the commands (exposed for the rules' own tests).
    static QString seekText(std::chrono::microseconds position);
    static QString speedText(double speed);
    static QString volumeText(double volume);
    static QString colorToAss(QColor color);
    static QString colorToMpv(QColor color);

    // Test seam: replace the video output of this platform (e.g. "null") and add an audio output.
    static void setOutputsForTesting(const QString &vo, const QString &ao);
    // How long `open` waits for the surface's render context before loading anyway.
    static void setRenderContextWaitForTesting(std::chrono::milliseconds wait);
    // Runs one tick of the event poll now.
    void pollForTesting() { _drainEvents(); }
    // Requests still waiting to be sent or answered.
    bool requestsPendingForTesting() const { return !_queue.idle(); }

signals:
    void positionStream(qint64 positionMs);
    void durationStream(qint64 durationMs);
    void playingStream(bool playing);
    void completedStream(bool completed);
    void volumeStream(double volume);
    void tracksStream(const MpvTracks &tracks);
    // A file that could not be played, with libmpv's reason; published before its end of file.
    void loadFailedStream(const QString &reason);
    // libmpv has loaded a file (its file-loaded event), with the load generation it belongs to.
    void fileLoaded(quint64 generation);

private:
    QList<QPair<QString, QString>> _platformOptions() const;
    bool _needsRenderContext() const;
    void _drainEvents();
    void _handlePropertyChange(quint64 replyId, const mpv::EventProperty *property);
    void _handleLogMessage(const mpv::EventLogMessage *message);
    void _applyStoredSubtitleStyle();
    void _refreshTracks();
    void _publishTracks(const mpv::Node *list);
    void _applyHeaderRule(const QString &url);
    // Every property write and command goes through these, in the order made (MpvRequestQueue):
    // they never wait for libmpv's core, which may itself wait for this thread to draw the frame
    // it is showing.
    void _set(const MpvProperty::Property &property, const QString &value) { _queue.set(property, value); }
    void _command(const QStringList &args) { _queue.command(args); }
    void _publish(std::function<void()> emission);
    void _flushPublications();
    // Called by libmpv on one of its threads when events wait: the poll runs at once on this
    // thread, so that an answer lets the next request go without waiting for the timer.
    static void _onWakeup(void *relay);
    struct WakeupRelay;

    std::unique_ptr<MpvFfi> _ffi;
    MpvRequestQueue _queue;
    std::unique_ptr<WakeupRelay> _wakeup;
    void *_handle = nullptr;
    bool _initialized = false;
    QTimer _pollTimer;
    std::unique_ptr<MpvRenderBinding> _render;
    std::vector<std::function<void()>> _pending;
    bool _inStep = false;
    bool _fileLoaded = false; // from libmpv's file-loaded event to its end of file
    bool _trimAtEnd = false;  // an unload waits for its end of file
    // Raised by every open, stop and cancel: an open that waited for the render context loads only
    // when nothing came after it.
    quint64 _loadGeneration = 0;

    quint64 _audioWrites = 0;        // audio tracks set: one set after a preference was asked for wins
    std::optional<QString> _subText; // `sub-text` as last reported

    double _subFontSize = 40;
    QColor _subTextColor = QColor(255, 255, 255, 255);
    QColor _subBackColor = QColor(0, 0, 0, 0x8A);
    QString _subFontFamily = QStringLiteral("Arial");
};
