#pragma once
#include "models/watch_history.h"
#include "screens/video_player/player_controls_state.h"
#include "screens/video_player/player_dialog_stack.h"
#include "screens/video_player/player_history_recorder.h"
#include "screens/video_player/player_page_context.h"
#include "screens/video_player/player_host_window.h"
#include "screens/video_player/player_subtitle_style.h"
#include "navigation/video_player_route.h"
#include "services/playback/mpv_native_player.h"
#include "services/playback/player_holders.h"
#include "toolkit/navigator.h"
#include "zavik_native_view/native_view.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class NativeViewController;
class PlayerHolder;
class QKeyEvent;
class QQuickWindow;

// NextEpisodeCallback and VideoPlayerArgs live with the player route (navigation/video_player_route.h).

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

// The stored subtitle style that the style sheet's reset reads again, in its reading order.
struct PlayerStylePreferences {
    int subtitleSizePercent = 100;
    QColor subtitleColor;
    QColor subtitleBackgroundColor;
    QString subtitleFontFamily;
};

// The player page's state: the shared player of its holder, the start sequence (preferences,
// share-link resolution, open, play, resume), the player's events, the track choice, the watch
// history, the hand-over to the next episode and the page's disposal. Drawn by
// VideoPlayerScreen.qml, which calls start() once it is shown.
class VideoPlayerScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by VideoPlayerScreenState::page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isTrailer READ isTrailer CONSTANT)
    Q_PROPERTY(bool hasNextEpisode READ hasNextEpisode CONSTANT)
    Q_PROPERTY(NativeViewController *controller READ controller NOTIFY controllerChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // False until the first frame of this page's file at its start position has been drawn: the
    // view keeps the video area black until then (no frame of the previous file, no first
    // second from 0:00 before a resume).
    Q_PROPERTY(bool pictureReady READ pictureReady NOTIFY pictureReadyChanged)
    Q_PROPERTY(int positionSeconds READ positionSeconds NOTIFY positionSecondsChanged)
    Q_PROPERTY(int durationSeconds READ durationSeconds NOTIFY durationSecondsChanged)
    Q_PROPERTY(double volume READ volume NOTIFY volumeChanged)
    Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY controlsVisibleChanged)
    Q_PROPERTY(bool volumeSliderVisible READ volumeSliderVisible NOTIFY volumeSliderVisibleChanged)
    Q_PROPERTY(QString currentSubtitleText READ currentSubtitleTextOrEmpty NOTIFY currentSubtitleTextChanged)
    Q_PROPERTY(bool hasSubtitleText READ hasSubtitleText NOTIFY currentSubtitleTextChanged)
    Q_PROPERTY(bool isLeaving READ isLeaving NOTIFY isLeavingChanged)
    Q_PROPERTY(bool isMinimized READ isMinimized NOTIFY isMinimizedChanged)
    Q_PROPERTY(bool isFullScreen READ isFullScreen NOTIFY isFullScreenChanged)
    Q_PROPERTY(double subtitleFontSize READ subtitleFontSize NOTIFY subtitleStyleChanged)
    Q_PROPERTY(double subtitleVerticalPosition READ subtitleVerticalPosition NOTIFY subtitleStyleChanged)
    Q_PROPERTY(QColor subtitleTextColor READ subtitleTextColor NOTIFY subtitleStyleChanged)
    Q_PROPERTY(QColor subtitleBackgroundColor READ subtitleBackgroundColor NOTIFY subtitleStyleChanged)
    Q_PROPERTY(QString subtitleFontFamily READ subtitleFontFamily NOTIFY subtitleStyleChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeed NOTIFY playbackSpeedChanged)
    Q_PROPERTY(bool hasAudioTracks READ hasAudioTracks NOTIFY tracksChanged)
    Q_PROPERTY(bool hasSubtitleTracks READ hasSubtitleTracks NOTIFY tracksChanged)
    Q_PROPERTY(bool canChromecast READ canChromecast NOTIFY canChromecastChanged)
    // The subtitle layer: a cue box only for a non-empty text; the placeholder in placing mode.
    Q_PROPERTY(bool subtitleBoxVisible READ subtitleBoxVisible NOTIFY currentSubtitleTextChanged)
    Q_PROPERTY(bool subtitleDragMode READ subtitleDragMode NOTIFY subtitleDragModeChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText CONSTANT)
    Q_PROPERTY(int subtitleSizePercent READ subtitleSizePercent NOTIFY subtitleStyleChanged)
    Q_PROPERTY(QStringList subtitleFontFamilies READ subtitleFontFamilyList CONSTANT)
    Q_PROPERTY(QVariantList subtitleTextColors READ subtitleTextColorList CONSTANT)
    Q_PROPERTY(QVariantList subtitleBackgroundColors READ subtitleBackgroundColorList CONSTANT)

public:
    // What the page reaches outside itself. The real services unless a test installs others.
    struct Services {
        std::function<PlayerHolder &(bool isTrailer)> holder;
        std::function<QCoro::Task<PlayerStartPreferences>()> readPreferences;
        std::function<bool(const QString &)> isMediafireUrl;
        std::function<QCoro::Task<std::optional<QString>>(QString)> extractVideoUrl;
        std::function<QCoro::Task<std::optional<WatchHistory>>(QString, QString, std::optional<QString>,
                                                               std::optional<QString>, std::optional<QString>)>
            getWatchHistoryById;
        std::function<QCoro::Task<void>(WatchHistory)> saveWatchHistory;
        std::function<QCoro::Task<PlayerStylePreferences>()> readStylePreferences;
        std::function<QCoro::Task<void>(double)> storeSubtitleVerticalPosition;
        static Services real();
    };
    static void setServicesForTesting(std::optional<Services> services);
    static QCoro::Task<PlayerStartPreferences> readStartPreferences();
    static QCoro::Task<PlayerStylePreferences> readStylePreferences();

    static inline const QStringList &subtitleFontFamilies = PlayerSubtitleStyle::fontFamilies;
    static inline const QList<QColor> &subtitleTextColors = PlayerSubtitleStyle::textColors;
    static inline const QList<QColor> &subtitleBackgroundColors = PlayerSubtitleStyle::backgroundColors;
    static const QList<double> playbackSpeeds;
    static const QString kPlaceholderText;
    static const QString kPlacingHint;
    // A stored record this close to its end was watched to it: the title starts over from 0 (the
    // same 5 s within which an end of file counts as the file played to its end).
    static bool watchedToTheEnd(qint64 positionSeconds, qint64 durationSeconds);
    // The folder the application writes downloaded trailers into; only files in it are deleted
    // when a trailer page goes.
    static QString trailerFolder();

    explicit VideoPlayerScreenState(VideoPlayerArgs args, QObject *parent = nullptr);
    ~VideoPlayerScreenState() override;

    // The page of the player route: VideoPlayerScreen.qml over a new state with these arguments.
    static Route::Options page(VideoPlayerArgs args);

    const VideoPlayerArgs &args() const { return _args; }
    QString title() const { return _args.title; }
    bool isTrailer() const { return _args.isTrailer; }
    bool hasNextEpisode() const { return bool(_args.onNextEpisode); }
    NativeViewController *controller() const { return _host->controller(); }
    MpvNativePlayer *player() const { return _player; }
    bool isPlaying() const { return _isPlaying; }
    bool isLoading() const { return _isLoading; }
    bool pictureReady() const { return _pictureReady; }
    int positionSeconds() const { return _positionSeconds; }
    int durationSeconds() const { return _durationSeconds; }
    double volume() const { return _volume; }
    bool controlsVisible() const { return _controls->visible(); }
    bool volumeSliderVisible() const { return _controls->sliderVisible(); }
    const std::optional<QString> &currentSubtitleText() const { return _currentSubtitleText; }
    QString currentSubtitleTextOrEmpty() const { return _currentSubtitleText.value_or(QString()); }
    bool hasSubtitleText() const { return _currentSubtitleText.has_value(); }
    bool isLeaving() const { return _isLeaving; }
    bool isMinimized() const { return _isMinimized; }
    bool isFullScreen() const { return _isFullScreen; }
    bool isDisposed() const { return _isDisposed; }
    bool isOpened() const { return _isOpened; }
    bool isGoingToNextEpisode() const { return _isGoingToNextEpisode; }
    bool autoNextTriggered() const { return _autoNextTriggered; }
    bool hostShownAfterLoad() const { return _hostShownAfterLoad; }
    double subtitleFontSize() const { return _subtitle->fontSize(); }
    double subtitleVerticalPosition() const { return _subtitle->verticalPosition(); }
    QColor subtitleTextColor() const { return _subtitle->textColor(); }
    QColor subtitleBackgroundColor() const { return _subtitle->backgroundColor(); }
    QString subtitleFontFamily() const { return _subtitle->fontFamily(); }
    double playbackSpeed() const { return _playbackSpeed; }
    bool subtitleBoxVisible() const { return !currentSubtitleTextOrEmpty().isEmpty(); }
    bool subtitleDragMode() const { return _subtitle->dragMode(); }
    QString placeholderText() const { return kPlaceholderText; }
    int subtitleSizePercent() const { return _subtitle->sizePercent(); }
    QStringList subtitleFontFamilyList() const { return subtitleFontFamilies; }
    QVariantList subtitleTextColorList() const;
    QVariantList subtitleBackgroundColorList() const;
    const PlayerLease &lease() const { return _lease; }
    quint64 loadGenerationAtOpen() const { return _loadGenerationAtOpen; }
    // Frames drawn for the player's surface when this page's load went out.
    int surfaceFramesAtOpen() const { return _surfaceFramesAtOpen; }
    const std::optional<QString> &resolvedVideoUrl() const { return _resolvedVideoUrl; }
    const std::optional<WatchHistory> &savedHistory() const { return _savedHistory; }
    const QList<MpvTrack> &audioTracks() const { return _audioTracks; }
    const QList<MpvTrack> &subtitleTracks() const { return _subtitleTracks; }
    int selectedAudioIndex() const { return _selectedAudioIndex; }
    int selectedSubtitleIndex() const { return _selectedSubtitleIndex; }
    bool hasAudioTracks() const { return !_audioTracks.isEmpty(); }
    bool hasSubtitleTracks() const { return !_subtitleTracks.isEmpty(); }
    // A web stream can be sent to a TV; a local file cannot.
    bool canChromecast() const;
    bool isTogglingFullScreen() const { return _isTogglingFullScreen; }
    // The running start sequence (for tests that wait for its end).
    bool isStarting() const { return _starting; }

    // The page's creation, once it is shown (the view calls it; tests without a view too).
    Q_INVOKABLE void start();
    // The video layer's available size, whenever it changes.
    Q_INVOKABLE void videoLayoutChanged(qreal width, qreal height);
    // A tap on the video: shows the controls, then pauses or plays.
    Q_INVOKABLE void tapVideo();
    Q_INVOKABLE void pointerActivity();
    // The next-episode control.
    Q_INVOKABLE void nextEpisode();
    // Leaving the page (the back control).
    Q_INVOKABLE void back();
    // The cast control; the picker sheet is wired in where it exists.
    Q_INVOKABLE void openChromecastPicker();
    // The track and speed controls: each opens its dialog over the page.
    Q_INVOKABLE void openSubtitleSelector() { _showSubtitleSelector(); }
    Q_INVOKABLE void openAudioTrackSelector() { _showAudioTrackSelector(); }
    Q_INVOKABLE void openPlaybackSpeedSelector() { _showPlaybackSpeedSelector(); }
    void _showPlaybackSpeedSelector();
    void _showAudioTrackSelector();
    void _showSubtitleSelector();
    // A row of the speed dialog.
    Q_INVOKABLE void choosePlaybackSpeed(double speed);
    // Index in the audio list; out of range does nothing.
    Q_INVOKABLE void _changeAudioTrack(int index);
    // Index in the subtitle list, -1 for off; any other value does nothing.
    Q_INVOKABLE void _changeSubtitleTrack(int index);
    // The subtitle dialog's "Stil Ayarları": closes the dialog on top and opens the style sheet.
    Q_INVOKABLE void _showSubtitleStyleOptionsDialog();

    // The style sheet: changes last as long as the page; nothing is stored or sent to libmpv.
    Q_INVOKABLE void setSubtitleSizeFromSheet(double percent);
    Q_INVOKABLE void setSubtitleFontFamilyFromSheet(const QString &family);
    Q_INVOKABLE void setSubtitleTextColorFromSheet(const QColor &color);
    Q_INVOKABLE void setSubtitleBackgroundColorFromSheet(const QColor &color);
    // "Altyazı Konumunu Ayarla": placing mode on (the sheet closes itself).
    Q_INVOKABLE void startSubtitlePlacing();
    // "Sıfırla": back to the stored style and the place 100.
    Q_INVOKABLE void resetSubtitleStyle();
    QCoro::Task<void> _resetSubtitleStyle();

    // Placing mode: a vertical drag (dy downward positive), its end, the "Uygula" badge, and a
    // click on the box without a drag, which ends placing mode as its hint says.
    Q_INVOKABLE void dragSubtitle(double dy);
    Q_INVOKABLE void endSubtitleDrag();
    Q_INVOKABLE void applySubtitlePlacing();
    Q_INVOKABLE void subtitleBoxClicked();

    // Display names of tracks.
    static QString _formatTrackDisplayName(const std::optional<QString> &title, const std::optional<QString> &lang,
                                           const QString &fallback);
    static std::optional<QString> _languageCodeToTurkishName(const QString &code);
    static int languageTableSize();
    static QString speedLabel(double speed);
    // Two colours are the same choice when their 32-bit ARGB values are equal.
    Q_INVOKABLE static bool sameColor(const QColor &a, const QColor &b) { return a.rgba() == b.rgba(); }

    // Controls and keys.
    Q_INVOKABLE void playPause();
    Q_INVOKABLE void skip(int seconds);          // -10 or +10, clamped to the file
    Q_INVOKABLE void seekTo(double seconds);     // the seek bar, on every change
    Q_INVOKABLE void fullScreenControl();        // the full-screen button
    Q_INVOKABLE void toggleVolumeSlider();       // the volume button
    Q_INVOKABLE void volumeHovered(bool inside); // the pointer entering or leaving the volume button
    Q_INVOKABLE void setVolumeFromSlider(double volume);
    Q_INVOKABLE void wheel(int angleDeltaY);
    // A key-down; false when the key is not the page's (the event goes on).
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE void restoreFromMinimized(); // a tap on the minimised placeholder
    Q_INVOKABLE static QString formatDuration(int seconds);
    void toggleFullScreen();

    // Track choice rules.
    static std::optional<QString> trackTitleOrLangToCode(const std::optional<QString> &title,
                                                         const std::optional<QString> &lang);
    static bool trackMatchesPreferredLang(const MpvTrack &track, const QString &preferred);

    // Disposal (also run when the page leaves the stack).
    void dispose();

signals:
    void controllerChanged();
    void isPlayingChanged();
    void isLoadingChanged();
    void pictureReadyChanged();
    void positionSecondsChanged();
    void durationSecondsChanged();
    void volumeChanged();
    void controlsVisibleChanged();
    void volumeSliderVisibleChanged();
    void currentSubtitleTextChanged();
    void isLeavingChanged();
    void isMinimizedChanged();
    void isFullScreenChanged();
    void subtitleStyleChanged();
    void playbackSpeedChanged();
    // The view gives its key-listening item the focus.
    void focusRequested();
    // The start sequence has ended (normally or not).
    void startFinished();
    // The view takes the keyboard focus away from the page's key listener.
    void focusReleased();
    void tracksChanged();
    void canChromecastChanged();
    void subtitleDragModeChanged();

private:
    // Whether this page still steers the shared player: started, not disposed, and no newer page
    // has taken the player. A page that does not acts on no event of the player, writes no
    // history, starts no hand-over and opens no dialog.
    bool _ownsPlayer() const;
    // The page came back on top (a page pushed over it was closed).
    void _onTopPageChanged();
    // The process-wide Escape: the page answers it while it is the page the user sees.
    bool _escapeKey(const QKeyEvent &event);
    // Where the stored record resumes: none for no record, a position of 0, or a title watched
    // to its end.
    std::optional<qint64> _resumePosition() const;
    PlayerHolder &_holder() const;

    QCoro::Task<void> _readSavedHistory();
    QCoro::Task<void> _initializePlayer();
    QCoro::Task<void> _resume();
    void _subscribe();
    void _playIfWanted();
    void _watchForFirstPicture();
    void _setPictureReady();
    void _cancelSubscriptions();
    void _scheduleShowNativeHostAfterLoad(int attempt);

    void _onTracks(const MpvTracks &tracks);
    void _onPosition(qint64 ms);
    void _onDuration(qint64 ms);
    void _onPlaying(bool playing);
    void _onVolume(double volume);
    void _onCompleted(bool completed);
    void _onLoadFailed(const QString &reason);

    bool _shouldSuppressEofAutoNext() const;
    QCoro::Task<void> _goToNextEpisode(bool fromEndOfFile);
    QCoro::Task<void> _handOver();
    void _undoHandOver();
    void _closeDialogsAndSheets();
    void _deleteTrailerFile();

    // The window manager's minimise, restore, focus and resize events, until dispose.
    void _listenToWindow();
    void _onMinimized();
    void _onResized();
    void _restoreVideoFromMinimized();
    QCoro::Task<void> _toggleFullScreen();
    QCoro::Task<void> _leaveFullScreenByEscape();
    QCoro::Task<void> _safePop();
    // Leaving or handing over: the video hidden and paused, the window's input given back.
    void _releaseForLeaving();
    QCoro::Task<void> _readFullScreenState();
    void _setVolume(double volume);
    void _setIsMinimized(bool v);
    void _setIsFullScreen(bool v);

    void _setIsPlaying(bool v);
    void _setIsLoading(bool v);
    void _setPositionSeconds(int v);
    void _setDurationSeconds(int v);
    void _setCurrentSubtitleText(std::optional<QString> v);
    void _setIsLeaving(bool v);

    VideoPlayerArgs _args;
    PlayerPageContext _page {this};
    // The parts that own their own state; this object is the front the view binds to.
    PlayerHostWindow *_host = nullptr;
    PlayerControlsState *_controls = nullptr;
    PlayerSubtitleStyle *_subtitle = nullptr;
    PlayerHistoryRecorder *_history = nullptr;
    bool _started = false;
    bool _starting = false;

    MpvNativePlayer *_player = nullptr;
    bool _hostShownAfterLoad = false;
    bool _isPlaying = false;
    bool _isLoading = true;
    int _positionSeconds = 0;
    int _durationSeconds = 0;
    double _volume = 100;
    std::optional<WatchHistory> _savedHistory;
    QTimer *_resizeDebounceTimer = nullptr;
    bool _isMinimized = false;
    bool _isFullScreen = false;
    bool _isTogglingFullScreen = false;
    bool _isDisposed = false;
    bool _isLeaving = false;
    bool _isGoingToNextEpisode = false;
    bool _isOpened = false;
    bool _autoNextTriggered = false;
    QList<QMetaObject::Connection> _subscriptions;
    QList<QMetaObject::Connection> _windowListener;
    std::optional<QString> _resolvedVideoUrl;
    std::optional<QString> _currentSubtitleText;
    int _selectedAudioIndex = 0;
    int _selectedSubtitleIndex = -1;
    // The subtitle the user chose on this page (its libmpv id; 0 for off): a later report of the
    // same load's tracks keeps it rather than choosing again by the preferences.
    std::optional<int> _userSubtitleId;
    QList<MpvTrack> _audioTracks;
    QList<MpvTrack> _subtitleTracks;
    double _playbackSpeed = 1;
    // The dialogs and sheets over the page: closed with it, and the keys come back to the page
    // when one closes.
    std::unique_ptr<PlayerDialogStack> _dialogs;
    int _keyHandler = 0;
    // The file has played to its end (libmpv keeps it open there): play starts it over.
    bool _fileEnded = false;
    // Covered by a page pushed over it instead of the next episode: it shows its video again when
    // it is back on top.
    bool _coveredAfterHandOver = false;

    QString _preferredAudioLanguage;
    QString _preferredSubtitleLanguage;
    bool _openPending = false;
    bool _loadFailed = false;
    // This page's hold on the shared player; inert once a newer page has taken it.
    PlayerLease _lease;
    // Play at every file-loaded event while true: from the sent open of a movie or an episode
    // until the user pauses.
    bool _wantsToPlay = false;
    bool _fileLoadedSeen = false;
    bool _pictureReady = false;
    QMetaObject::Connection _firstPictureWatch;
    std::optional<qint64> _openedAtSeconds; // the start position the file was loaded at
    quint64 _loadGenerationAtOpen = 0;
    int _surfaceFramesAtOpen = -1;
};
