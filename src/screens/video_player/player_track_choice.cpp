#include "screens/video_player/player_track_choice.h"
#include "screens/video_player/player_page_context.h"
#include "screens/video_player/player_session.h"
#include "utils/clock.h"

#include <QHash>
#include <QTimer>

using namespace std::chrono_literals;

PlayerTrackChoice::PlayerTrackChoice(const PlayerPageContext &page, PlayerSession *session, QObject *parent)
    : QObject(parent), _page(page), _session(session)
{
    connect(_session, &PlayerSession::tracksReported, this, &PlayerTrackChoice::_onTracks);
    connect(_session, &PlayerSession::positionReported, this, &PlayerTrackChoice::_onPosition);
    // A new file: no text of the one before.
    connect(_session, &PlayerSession::resolvedVideoUrlChanged, this, [this] { _setCurrentSubtitleText(std::nullopt); });
}

void PlayerTrackChoice::setPreferredLanguages(const QString &audio, const QString &subtitle)
{
    _preferredAudioLanguage = audio;
    _preferredSubtitleLanguage = subtitle;
}

void PlayerTrackChoice::_onTracks(const MpvTracks &tracks)
{
    MpvNativePlayer *player = _session->player();
    _audioTracks.clear();
    for (const MpvTrack &t : tracks.audio)
        if (t.title || t.lang)
            _audioTracks << t;
    _subtitleTracks = tracks.subtitles;

    auto containsForced = [](const MpvTrack &t) {
        return t.title.value_or(QString()).toLower().contains(QLatin1String("forced"))
               || t.lang.value_or(QString()).toLower().contains(QLatin1String("forced"));
    };

    const QString audioPref = _preferredAudioLanguage.toLower();
    int audioIndex = 0;
    bool audioMatched = false;
    for (int i = 0; i < _audioTracks.size(); ++i) {
        const MpvTrack &t = _audioTracks[i];
        const bool hit = audioPref == QLatin1String("forced")
                             ? containsForced(t)
                             : !containsForced(t) && trackMatchesPreferredLang(t, audioPref);
        if (hit) {
            audioIndex = i;
            audioMatched = true;
            break;
        }
    }
    // A load reports its tracks more than once, the last report possibly after the user chose
    // (its read waits behind the requests sent before it while playback goes on): the user's
    // track stands while the report still has it.
    if (_userAudioId) {
        int users = -1;
        for (int i = 0; i < _audioTracks.size(); ++i)
            if (_audioTracks[i].id == *_userAudioId)
                users = i;
        if (users >= 0)
            audioIndex = users;
        else
            _userAudioId.reset();
    }
    _selectedAudioIndex = audioIndex;

    const QString subPref = _preferredSubtitleLanguage.toLower();
    int subIndex = -1;
    for (int i = 0; i < _subtitleTracks.size(); ++i) {
        const MpvTrack &t = _subtitleTracks[i];
        if (subPref == QLatin1String("forced") ? containsForced(t) : trackMatchesPreferredLang(t, subPref)) {
            subIndex = i;
            break;
        }
    }
    if (subIndex < 0 && !audioMatched) {
        for (int i = 0; i < _subtitleTracks.size(); ++i)
            if (trackMatchesPreferredLang(_subtitleTracks[i], QStringLiteral("tr"))) {
                subIndex = i;
                break;
            }
    }
    // The same for the subtitle, where off is a choice too.
    bool keepUsers = false;
    if (_userSubtitleId) {
        int users = -1;
        for (int i = 0; i < _subtitleTracks.size(); ++i)
            if (_subtitleTracks[i].id == *_userSubtitleId)
                users = i;
        keepUsers = users >= 0 || *_userSubtitleId == 0;
        if (keepUsers)
            subIndex = users;
        else
            _userSubtitleId.reset();
    }
    _selectedSubtitleIndex = subIndex;
    emit tracksChanged();
    // Off is the page drawing nothing (libmpv draws no subtitle either): libmpv keeps the track
    // it selected. A track it drops is not cached, so selecting it again later throws the cache
    // away and reads the file anew from its start; on a fully buffered stream that was seen to
    // leave playback buffering for good. The user's choice is libmpv's already.
    if (!keepUsers) {
        if (subIndex >= 0)
            player->setSubtitleTrack(_subtitleTracks[subIndex].id);
        player->setSubVisibility(false);
    }

    // Each event's own delayed step runs, on whatever list is current by then; not over a track
    // the user chose (libmpv's already), also when the choice came after this report.
    const int chosen = audioIndex;
    QTimer::singleShot(Clock::scaled(800ms), this, [this, chosen] {
        if (!_session->owns() || !_page.shown() || _audioTracks.isEmpty() || _userAudioId)
            return;
        if (chosen >= 0 && chosen < _audioTracks.size())
            _session->player()->preferAudioTrack(_audioTracks[chosen].id);
    });
}

void PlayerTrackChoice::_onPosition()
{
    if (_selectedSubtitleIndex >= 0 && _selectedSubtitleIndex < _subtitleTracks.size())
        _setCurrentSubtitleText(_session->player()->getCurrentSubtitleText());
    else
        _setCurrentSubtitleText(std::nullopt);
}

void PlayerTrackChoice::chooseAudio(int index)
{
    MpvNativePlayer *player = _session->player();
    if (!_session->owns() || !player || index < 0 || index >= _audioTracks.size())
        return;
    _userAudioId = _audioTracks[index].id;
    player->setAudioTrack(_audioTracks[index].id);
    _selectedAudioIndex = index;
    emit tracksChanged();
}

void PlayerTrackChoice::chooseSubtitle(int index)
{
    MpvNativePlayer *player = _session->player();
    if (!_session->owns() || !player)
        return;
    if (index == -1) {
        // Only the page's drawing stops (see _onTracks): turning it on again is then instant.
        _userSubtitleId = 0;
        _selectedSubtitleIndex = -1;
        emit tracksChanged();
        _setCurrentSubtitleText(std::nullopt);
        return;
    }
    if (index < 0 || index >= _subtitleTracks.size())
        return;
    _userSubtitleId = _subtitleTracks[index].id;
    player->setSubtitleTrack(_subtitleTracks[index].id);
    player->setSubVisibility(false);
    _selectedSubtitleIndex = index;
    emit tracksChanged();
}

void PlayerTrackChoice::_setCurrentSubtitleText(std::optional<QString> v)
{
    if (_currentSubtitleText == v)
        return;
    _currentSubtitleText = std::move(v);
    emit currentSubtitleTextChanged();
}

std::optional<QString> PlayerTrackChoice::trackTitleOrLangToCode(const std::optional<QString> &title,
                                                                 const std::optional<QString> &lang)
{
    if (lang && !lang->trimmed().isEmpty()) {
        const QString l = lang->trimmed().toLower();
        if (l.size() >= 2) {
            if (l == QLatin1String("tur"))
                return QStringLiteral("tr");
            if (l == QLatin1String("eng"))
                return QStringLiteral("en");
            return l;
        }
    }
    const QString t = title.value_or(QString()).trimmed().toLower();
    if (!t.isEmpty()) {
        static const QHash<QString, QString> table = {
            {QStringLiteral("turkish"), QStringLiteral("tr")},  {QStringLiteral("english"), QStringLiteral("en")},
            {QStringLiteral("german"), QStringLiteral("de")},   {QStringLiteral("french"), QStringLiteral("fr")},
            {QStringLiteral("spanish"), QStringLiteral("es")},  {QStringLiteral("italian"), QStringLiteral("it")},
            {QStringLiteral("arabic"), QStringLiteral("ar")},   {QStringLiteral("russian"), QStringLiteral("ru")},
            {QStringLiteral("japanese"), QStringLiteral("ja")}, {QStringLiteral("korean"), QStringLiteral("ko")},
            {QStringLiteral("chinese"), QStringLiteral("zh")},  {QStringLiteral("portuguese"), QStringLiteral("pt")}};
        if (auto it = table.constFind(t); it != table.constEnd())
            return *it;
        if (t.contains(QLatin1String("turkish")))
            return QStringLiteral("tr");
        if (t.contains(QLatin1String("english")))
            return QStringLiteral("en");
    }
    return std::nullopt;
}

bool PlayerTrackChoice::trackMatchesPreferredLang(const MpvTrack &track, const QString &preferred)
{
    const auto code = trackTitleOrLangToCode(track.title, track.lang);
    if (!code)
        return false;
    const QString p = preferred.toLower();
    if (p == QLatin1String("tr") || p == QLatin1String("tur"))
        return *code == QLatin1String("tr") || *code == QLatin1String("tur");
    if (p == QLatin1String("en") || p == QLatin1String("eng"))
        return *code == QLatin1String("en") || *code == QLatin1String("eng");
    return *code == p;
}
