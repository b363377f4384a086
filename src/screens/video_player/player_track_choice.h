#pragma once
#include "services/playback/mpv_native_player.h"

#include <QList>
#include <QObject>
#include <optional>

class PlayerPageContext;
class PlayerSession;

// The page's audio and subtitle tracks: the automatic choice by the preferred languages at every
// track report, the user's choice from the dialogs (which a later report of the same load keeps),
// and the subtitle text the page draws, read at every position report while a track is chosen.
class PlayerTrackChoice : public QObject {
    Q_OBJECT
public:
    PlayerTrackChoice(const PlayerPageContext &page, PlayerSession *session, QObject *parent = nullptr);

    static std::optional<QString> trackTitleOrLangToCode(const std::optional<QString> &title,
                                                         const std::optional<QString> &lang);
    static bool trackMatchesPreferredLang(const MpvTrack &track, const QString &preferred);

    void setPreferredLanguages(const QString &audio, const QString &subtitle);

    const QList<MpvTrack> &audioTracks() const { return _audioTracks; }
    const QList<MpvTrack> &subtitleTracks() const { return _subtitleTracks; }
    int selectedAudioIndex() const { return _selectedAudioIndex; }
    int selectedSubtitleIndex() const { return _selectedSubtitleIndex; }
    const std::optional<QString> &currentSubtitleText() const { return _currentSubtitleText; }

    // Index in the audio list; out of range does nothing.
    void chooseAudio(int index);
    // Index in the subtitle list, -1 for off; any other value does nothing.
    void chooseSubtitle(int index);

signals:
    void tracksChanged();
    void currentSubtitleTextChanged();

private:
    void _onTracks(const MpvTracks &tracks);
    void _onPosition();
    void _setCurrentSubtitleText(std::optional<QString> v);

    const PlayerPageContext &_page;
    PlayerSession *_session;
    QString _preferredAudioLanguage;
    QString _preferredSubtitleLanguage;
    QList<MpvTrack> _audioTracks;
    QList<MpvTrack> _subtitleTracks;
    int _selectedAudioIndex = 0;
    int _selectedSubtitleIndex = -1;
    // The tracks the user chose on this page (their libmpv ids; 0 for subtitles off): a later
    // report of the same load's tracks keeps them rather than choosing again by the preferences.
    std::optional<int> _userAudioId;
    std::optional<int> _userSubtitleId;
    std::optional<QString> _currentSubtitleText;
};
