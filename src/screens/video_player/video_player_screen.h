#pragma once
#include "models/watch_history.h"
#include "navigation/video_player_route.h"
#include "screens/video_player/player_controls_state.h"
#include "screens/video_player/player_dialog_stack.h"
#include "screens/video_player/player_history_recorder.h"
#include "screens/video_player/player_host_window.h"
#include "screens/video_player/player_next_episode.h"
#include "screens/video_player/player_page_context.h"
#include "screens/video_player/player_session.h"
#include "screens/video_player/player_subtitle_style.h"
#include "screens/video_player/player_track_choice.h"
#include "screens/video_player/player_window_state.h"
#include "services/playback/mpv_native_player.h"
#include "services/playback/player_holders.h"
#include "toolkit/navigator.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class NativeViewController;
class PlayerHolder;
class QKeyEvent;

// NextEpisodeCallback and VideoPlayerArgs live with the player route (navigation/video_player_route.h).

// The stored subtitle style that the style sheet's reset reads again, in its reading order.
struct PlayerStylePreferences {
    int subtitleSizePercent = 100;
    QColor subtitleColor;
    QColor subtitleBackgroundColor;
    QString subtitleFontFamily;
};

// The player page's state as VideoPlayerScreen.qml binds to it (the view calls start() once it is
// shown): a front over the parts that own the page's state (the session with the player, the
// host window, the window's events and full screen, the controls, the tracks, the subtitle style,
// the watch history, the hand-over to the next episode and the dialogs), which it forwards to
// the view.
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
    static bool watchedToTheEnd(qint64 positionSeconds, qint64 durationSeconds)
    {
        return PlayerSession::watchedToTheEnd(positionSeconds, durationSeconds);
    }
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
    MpvNativePlayer *player() const { return _session->player(); }
    bool isPlaying() const { return _session->isPlaying(); }
    bool isLoading() const { return _session->isLoading(); }
    bool pictureReady() const { return _session->pictureReady(); }
    int positionSeconds() const { return _session->positionSeconds(); }
    int durationSeconds() const { return _session->durationSeconds(); }
    double volume() const { return _session->volume(); }
    bool controlsVisible() const { return _controls->visible(); }
    bool volumeSliderVisible() const { return _controls->sliderVisible(); }
    const std::optional<QString> &currentSubtitleText() const { return _tracks->currentSubtitleText(); }
    QString currentSubtitleTextOrEmpty() const { return currentSubtitleText().value_or(QString()); }
    bool hasSubtitleText() const { return currentSubtitleText().has_value(); }
    bool isLeaving() const { return _session->isLeaving(); }
    bool isMinimized() const { return _window->isMinimized(); }
    bool isFullScreen() const { return _window->isFullScreen(); }
    bool isDisposed() const { return _session->disposed(); }
    bool isOpened() const { return _session->isOpened(); }
    bool isGoingToNextEpisode() const { return _nextEpisode->isGoingToNextEpisode(); }
    bool autoNextTriggered() const { return _nextEpisode->autoNextTriggered(); }
    bool hostShownAfterLoad() const { return _session->hostShownAfterLoad(); }
    double subtitleFontSize() const { return _subtitle->fontSize(); }
    double subtitleVerticalPosition() const { return _subtitle->verticalPosition(); }
    QColor subtitleTextColor() const { return _subtitle->textColor(); }
    QColor subtitleBackgroundColor() const { return _subtitle->backgroundColor(); }
    QString subtitleFontFamily() const { return _subtitle->fontFamily(); }
    double playbackSpeed() const { return _session->playbackSpeed(); }
    bool subtitleBoxVisible() const { return !currentSubtitleTextOrEmpty().isEmpty(); }
    bool subtitleDragMode() const { return _subtitle->dragMode(); }
    QString placeholderText() const { return kPlaceholderText; }
    int subtitleSizePercent() const { return _subtitle->sizePercent(); }
    QStringList subtitleFontFamilyList() const { return subtitleFontFamilies; }
    QVariantList subtitleTextColorList() const;
    QVariantList subtitleBackgroundColorList() const;
    const PlayerLease &lease() const { return _session->lease(); }
    quint64 loadGenerationAtOpen() const { return _session->loadGenerationAtOpen(); }
    // Frames drawn for the player's surface when this page's load went out.
    int surfaceFramesAtOpen() const { return _session->surfaceFramesAtOpen(); }
    const std::optional<QString> &resolvedVideoUrl() const { return _session->resolvedVideoUrl(); }
    const std::optional<WatchHistory> &savedHistory() const { return _session->savedHistory(); }
    const QList<MpvTrack> &audioTracks() const { return _tracks->audioTracks(); }
    const QList<MpvTrack> &subtitleTracks() const { return _tracks->subtitleTracks(); }
    int selectedAudioIndex() const { return _tracks->selectedAudioIndex(); }
    int selectedSubtitleIndex() const { return _tracks->selectedSubtitleIndex(); }
    bool hasAudioTracks() const { return !audioTracks().isEmpty(); }
    bool hasSubtitleTracks() const { return !subtitleTracks().isEmpty(); }
    // A web stream can be sent to a TV; a local file cannot.
    bool canChromecast() const;
    bool isTogglingFullScreen() const { return _window->isTogglingFullScreen(); }
    // The running start sequence (for tests that wait for its end).
    bool isStarting() const { return _session->starting(); }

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
                                                         const std::optional<QString> &lang)
    {
        return PlayerTrackChoice::trackTitleOrLangToCode(title, lang);
    }
    static bool trackMatchesPreferredLang(const MpvTrack &track, const QString &preferred)
    {
        return PlayerTrackChoice::trackMatchesPreferredLang(track, preferred);
    }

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
    // The process-wide Escape: the page answers it while it is the page the user sees.
    bool _escapeKey(const QKeyEvent &event);
    // The keyboard back to the page's key listener, unless a dialog or sheet of the page is open:
    // its keys are the topmost one's.
    void _focusPage();
    void _deleteTrailerFile();

    VideoPlayerArgs _args;
    PlayerPageContext _page {this};
    // The parts that own the page's state; this object is the front the view binds to.
    PlayerHostWindow *_host = nullptr;
    PlayerSession *_session = nullptr;
    PlayerWindowState *_window = nullptr;
    PlayerControlsState *_controls = nullptr;
    PlayerTrackChoice *_tracks = nullptr;
    PlayerSubtitleStyle *_subtitle = nullptr;
    PlayerHistoryRecorder *_history = nullptr;
    PlayerNextEpisode *_nextEpisode = nullptr;
    // The dialogs and sheets over the page: closed with it, and the keys come back to the page
    // when one closes.
    std::unique_ptr<PlayerDialogStack> _dialogs;
    int _keyHandler = 0;
};
