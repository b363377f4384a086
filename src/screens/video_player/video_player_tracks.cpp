// The player page's view of the player's events (tracks, position, duration, playing, volume,
// failure, end of file) and its audio, subtitle and speed choices.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "screens/video_player/player_dialogs.h"
#include "toolkit/task.h"
#include "utils/clock.h"

#include <cmath>

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

namespace {
const QString kDialogSource = QStringLiteral("qrc:/Tesmora/screens/video_player/PlayerChoiceDialog.qml");
} // namespace

// ---------------------------------------------------------------------------------------------
// Player events

void VideoPlayerScreenState::_subscribe()
{
    MpvNativePlayer *p = _player;
    // Every file-loaded event of this page's load plays it again when the page wants to play: a
    // pause written by anyone before it (libmpv keeps pause across loads) does not stick.
    _subscriptions << connect(p, &MpvNativePlayer::fileLoaded, this, [this](quint64) {
        if (!_ownsPlayer())
            return;
        _fileLoadedSeen = true;
        _playIfWanted();
    });
    _subscriptions << connect(p, &MpvNativePlayer::tracksStream, this, &VideoPlayerScreenState::_onTracks);
    _subscriptions << connect(p, &MpvNativePlayer::positionStream, this, &VideoPlayerScreenState::_onPosition);
    _subscriptions << connect(p, &MpvNativePlayer::durationStream, this, &VideoPlayerScreenState::_onDuration);
    _subscriptions << connect(p, &MpvNativePlayer::playingStream, this, &VideoPlayerScreenState::_onPlaying);
    _subscriptions << connect(p, &MpvNativePlayer::volumeStream, this, &VideoPlayerScreenState::_onVolume);
    _subscriptions << connect(p, &MpvNativePlayer::completedStream, this, &VideoPlayerScreenState::_onCompleted);
    _subscriptions << connect(p, &MpvNativePlayer::loadFailedStream, this, &VideoPlayerScreenState::_onLoadFailed);
}

void VideoPlayerScreenState::_onTracks(const MpvTracks &tracks)
{
    if (!_ownsPlayer() || !_page.shown())
        return;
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
    // A load reports its tracks more than once, the last report possibly after the user chose
    // (its read waits behind the requests sent before it while playback goes on).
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
    // The user's choice is libmpv's already.
    if (!keepUsers) {
        _player->setSubtitleTrack(subIndex >= 0 ? _subtitleTracks[subIndex].id : 0);
        if (subIndex >= 0)
            _player->setSubVisibility(false);
    }

    // Each event's own delayed step runs, on whatever list is current by then.
    const int chosen = audioIndex;
    QTimer::singleShot(Clock::scaled(800ms), this, [this, chosen] {
        if (!_ownsPlayer() || !_page.shown() || _audioTracks.isEmpty())
            return;
        if (chosen >= 0 && chosen < _audioTracks.size())
            _player->preferAudioTrack(_audioTracks[chosen].id);
    });
}

std::optional<QString> VideoPlayerScreenState::trackTitleOrLangToCode(const std::optional<QString> &title,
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

bool VideoPlayerScreenState::trackMatchesPreferredLang(const MpvTrack &track, const QString &preferred)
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

void VideoPlayerScreenState::_onPosition(qint64 ms)
{
    if (!_ownsPlayer() || !_page.shown())
        return;
    _setPositionSeconds(int(ms / 1000));
    if (_selectedSubtitleIndex >= 0 && _selectedSubtitleIndex < _subtitleTracks.size())
        _setCurrentSubtitleText(_player->getCurrentSubtitleText());
    else
        _setCurrentSubtitleText(std::nullopt);
}

void VideoPlayerScreenState::_onDuration(qint64 ms)
{
    if (!_ownsPlayer() || !_page.shown())
        return;
    _setDurationSeconds(int(ms / 1000));
}

void VideoPlayerScreenState::_onPlaying(bool playing)
{
    if (!_ownsPlayer())
        return;
    if (_page.shown())
        _setIsPlaying(playing);
    if (playing) {
        _fileEnded = false;
        _history->playing(services().saveWatchHistory);
        _controls->scheduleAutoHide();
    } else {
        _controls->holdWhilePaused();
    }
}

void VideoPlayerScreenState::_onVolume(double volume)
{
    if (!_ownsPlayer() || !_page.shown())
        return;
    if (_volume != volume) {
        _volume = volume;
        emit volumeChanged();
    }
}

void VideoPlayerScreenState::_onLoadFailed(const QString &reason)
{
    if (!_ownsPlayer() || !_page.shown())
        return;
    _loadFailed = true;
    _setIsLoading(false);
    _page.showError(QStringLiteral("Video oynatılamıyor: ") + reason);
}

void VideoPlayerScreenState::_onCompleted(bool completed)
{
    if (!_ownsPlayer() || !_page.shown() || !completed || !_isOpened || _isGoingToNextEpisode)
        return;
    if (!_shouldSuppressEofAutoNext())
        return;
    _fileEnded = true;
    _setIsLoading(false);
    spawn(_goToNextEpisode(true));
}

bool VideoPlayerScreenState::_shouldSuppressEofAutoNext() const
{
    // True when the end of file is acted upon: the file really played to its end.
    return _durationSeconds > 1 && _positionSeconds + 5 >= _durationSeconds;
}

// ---------------------------------------------------------------------------------------------
// Track and speed dialogs

namespace {
const QHash<QString, QString> &trackNameTable()
{
    static const QHash<QString, QString> table = {{QStringLiteral("turkish"), QStringLiteral("Türkçe")},
                                                  {QStringLiteral("english"), QStringLiteral("İngilizce")},
                                                  {QStringLiteral("german"), QStringLiteral("Almanca")},
                                                  {QStringLiteral("french"), QStringLiteral("Fransızca")},
                                                  {QStringLiteral("spanish"), QStringLiteral("İspanyolca")},
                                                  {QStringLiteral("italian"), QStringLiteral("İtalyanca")},
                                                  {QStringLiteral("arabic"), QStringLiteral("Arapça")},
                                                  {QStringLiteral("russian"), QStringLiteral("Rusça")},
                                                  {QStringLiteral("japanese"), QStringLiteral("Japonca")},
                                                  {QStringLiteral("korean"), QStringLiteral("Korece")},
                                                  {QStringLiteral("chinese"), QStringLiteral("Çince")},
                                                  {QStringLiteral("portuguese"), QStringLiteral("Portekizce")},
                                                  {QStringLiteral("forced"), QStringLiteral("Forced")}};
    return table;
}

const QHash<QString, QString> &languageTable()
{
    static const QHash<QString, QString> table = [] {
        const QList<std::pair<QStringList, QString>> rows = {{{"tr", "tur"}, "Türkçe"},
                                                             {{"en", "eng"}, "İngilizce"},
                                                             {{"de", "ger", "deu"}, "Almanca"},
                                                             {{"fr", "fre", "fra"}, "Fransızca"},
                                                             {{"es", "spa"}, "İspanyolca"},
                                                             {{"it", "ita"}, "İtalyanca"},
                                                             {{"ar", "ara"}, "Arapça"},
                                                             {{"ru", "rus"}, "Rusça"},
                                                             {{"ja", "jpn"}, "Japonca"},
                                                             {{"ko", "kor"}, "Korece"},
                                                             {{"zh", "chi", "zho"}, "Çince"},
                                                             {{"pt", "por"}, "Portekizce"},
                                                             {{"nl", "dut", "nld"}, "Felemenkçe"},
                                                             {{"pl", "pol"}, "Lehçe"},
                                                             {{"hi", "hin"}, "Hintçe"},
                                                             {{"sv", "swe"}, "İsveççe"},
                                                             {{"no", "nor"}, "Norveççe"},
                                                             {{"da", "dan"}, "Danca"},
                                                             {{"fi", "fin"}, "Fince"},
                                                             {{"el", "gre", "ell"}, "Yunanca"},
                                                             {{"he", "heb"}, "İbranice"},
                                                             {{"th", "tha"}, "Tayca"},
                                                             {{"vi", "vie"}, "Vietnamca"},
                                                             {{"id", "ind"}, "Endonezce"},
                                                             {{"ms", "may", "msa"}, "Malayca"},
                                                             {{"uk", "ukr"}, "Ukraynaca"},
                                                             {{"ro", "rum", "ron"}, "Romence"},
                                                             {{"hu", "hun"}, "Macarca"},
                                                             {{"cs", "cze", "ces"}, "Çekçe"},
                                                             {{"sk", "slo", "slk"}, "Slovakça"},
                                                             {{"bg", "bul"}, "Bulgarca"},
                                                             {{"hr", "hrv"}, "Hırvatça"},
                                                             {{"sr", "srp"}, "Sırpça"},
                                                             {{"sl", "slv"}, "Slovence"}};
        QHash<QString, QString> t;
        for (const auto &[codes, name] : rows)
            for (const QString &code : codes)
                t.insert(code, name);
        return t;
    }();
    return table;
}
} // namespace

std::optional<QString> VideoPlayerScreenState::_languageCodeToTurkishName(const QString &code)
{
    const auto it = languageTable().constFind(code.toLower());
    if (it == languageTable().constEnd())
        return std::nullopt;
    return *it;
}

int VideoPlayerScreenState::languageTableSize()
{
    return int(languageTable().size());
}

QString VideoPlayerScreenState::_formatTrackDisplayName(const std::optional<QString> &title,
                                                        const std::optional<QString> &lang, const QString &fallback)
{
    const QString t = title.value_or(QString()).trimmed();
    if (!t.isEmpty()) {
        const QString lower = t.toLower();
        if (const auto it = trackNameTable().constFind(lower); it != trackNameTable().constEnd())
            return *it;
        if (const auto name = _languageCodeToTurkishName(lower))
            return *name;
        return t;
    }
    if (!lang || lang->trimmed().isEmpty())
        return fallback;
    if (const auto name = _languageCodeToTurkishName(lang->trimmed()))
        return *name;
    return *lang;
}

QString VideoPlayerScreenState::speedLabel(double speed)
{
    if (std::abs(speed - 1.0) < 0.001)
        return QStringLiteral("1\u00D7 (Normal)");
    // Shortest decimal form with at least one digit after the point.
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text + QStringLiteral("\u00D7");
}

void VideoPlayerScreenState::_showPlaybackSpeedSelector()
{
    _controls->show(true);
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Oynatma hızı");
    o.width = 280;
    for (int i = 0; i < playbackSpeeds.size(); ++i) {
        o.rows << speedLabel(playbackSpeeds[i]);
        if (std::abs(playbackSpeeds[i] - _playbackSpeed) < 0.001)
            o.currentRow = i;
    }
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self && row >= 0 && row < playbackSpeeds.size())
            self->choosePlaybackSpeed(playbackSpeeds[row]);
    };
    _dialogs->push(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("playbackSpeedDialog"), kDialogSource);
}

void VideoPlayerScreenState::choosePlaybackSpeed(double speed)
{
    if (!_ownsPlayer() || !_player)
        return;
    _player->setSpeed(speed);
    _playbackSpeed = speed;
    emit playbackSpeedChanged();
}

void VideoPlayerScreenState::_showAudioTrackSelector()
{
    if (_audioTracks.isEmpty()) {
        _page.showWarning(QStringLiteral("Videoda ses izlemi bulunamadı"));
        return;
    }
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Ses Parçası Seçimi");
    o.width = 350;
    for (int i = 0; i < _audioTracks.size(); ++i)
        o.rows << _formatTrackDisplayName(_audioTracks[i].title, _audioTracks[i].lang,
                                          QStringLiteral("Ses Parçası %1").arg(i + 1));
    o.currentRow = _selectedAudioIndex;
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self)
            self->_changeAudioTrack(row);
    };
    _dialogs->push(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("audioTrackDialog"), kDialogSource);
}

void VideoPlayerScreenState::_changeAudioTrack(int index)
{
    if (!_ownsPlayer() || !_player || index < 0 || index >= _audioTracks.size())
        return;
    _player->setAudioTrack(_audioTracks[index].id);
    _selectedAudioIndex = index;
    emit tracksChanged();
}

void VideoPlayerScreenState::_showSubtitleSelector()
{
    if (_subtitleTracks.isEmpty()) {
        _page.showWarning(QStringLiteral("Videoda altyazı bulunamadı"));
        return;
    }
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Altyazı Seçimi");
    o.width = 350;
    // Row 0 is "off"; row i + 1 is track i.
    o.rows << QStringLiteral("Altyazı Kapalı");
    for (int i = 0; i < _subtitleTracks.size(); ++i)
        o.rows << _formatTrackDisplayName(_subtitleTracks[i].title, _subtitleTracks[i].lang,
                                          QStringLiteral("Altyazı %1").arg(i + 1));
    o.currentRow = _selectedSubtitleIndex + 1;
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self)
            self->_changeSubtitleTrack(row - 1);
    };
    o.onStyle = [self] {
        if (self)
            self->_showSubtitleStyleOptionsDialog();
    };
    _dialogs->push(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("subtitleTrackDialog"), kDialogSource);
}

void VideoPlayerScreenState::_changeSubtitleTrack(int index)
{
    if (!_ownsPlayer() || !_player)
        return;
    if (index == -1) {
        _userSubtitleId = 0;
        _player->setSubtitleTrack(0);
        _player->setSubVisibility(true);
        _selectedSubtitleIndex = -1;
        emit tracksChanged();
        _setCurrentSubtitleText(std::nullopt);
        return;
    }
    if (index < 0 || index >= _subtitleTracks.size())
        return;
    _userSubtitleId = _subtitleTracks[index].id;
    _player->setSubtitleTrack(_subtitleTracks[index].id);
    _player->setSubVisibility(false);
    _selectedSubtitleIndex = index;
    emit tracksChanged();
}

void VideoPlayerScreenState::_setIsPlaying(bool v)
{
    if (_isPlaying == v)
        return;
    _isPlaying = v;
    emit isPlayingChanged();
}

void VideoPlayerScreenState::_setDurationSeconds(int v)
{
    if (_durationSeconds == v)
        return;
    _durationSeconds = v;
    emit durationSecondsChanged();
}
