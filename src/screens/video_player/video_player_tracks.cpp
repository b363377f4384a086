// The player page's audio, subtitle and speed dialogs, and the names they show.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/player_dialogs.h"

#include <cmath>
#include <QPointer>
#include <QHash>
#include <QLocale>

namespace {
// Shared by the speed, audio and subtitle dialogs, which differ only in the Options they are built
// with.
const QString kDialogSource = QStringLiteral("qrc:/Tesmora/screens/video_player/PlayerChoiceDialog.qml");
} // namespace

// ---------------------------------------------------------------------------------------------
// Track and speed dialogs

namespace {
// Names for track titles that are a plain English word. Keys are lower case and must match the
// whole title: "english" is found, "english sdh" is not.
const QHash<QString, QString> &trackNameTable()
{
    // Built on the first call and never changed afterwards, so references and iterators into it
    // stay valid for the life of the program.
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

// Maps two- and three-letter language codes to Turkish names. Where a language has two
// three-letter codes, as with "ger" and "deu", both are listed because files use either.
const QHash<QString, QString> &languageTable()
{
    static const QHash<QString, QString> table = [] {
        // Written as one row per language to keep its codes together; the loop below turns the
        // rows into one entry per code. Codes must be lower case, since the lookup lowers its
        // input first.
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
        // A code listed in two rows would silently take the name of the later one, because insert
        // replaces an existing value.
        for (const auto &[codes, name] : rows)
            for (const QString &code : codes)
                t.insert(code, name);
        return t;
    }();
    return table;
}
} // namespace

// Returns nothing for an unknown code, so that the caller can choose what to show instead. The
// code must already be trimmed: " en" would not be found.
std::optional<QString> VideoPlayerScreenState::_languageCodeToTurkishName(const QString &code)
{
    // QString::toLower ignores the system locale, so "ITA" becomes "ita" with a dotted i even on a
    // Turkish system, and the key matches.
    const auto it = languageTable().constFind(code.toLower());
    if (it == languageTable().constEnd())
        return std::nullopt;
    return *it;
}

// Counts codes, not languages: German alone adds three entries, "de", "ger" and "deu".
int VideoPlayerScreenState::languageTableSize()
{
    return int(languageTable().size());
}

// Picks the name in a fixed order: a known title, the title as written, a known language, the
// language as written, then the fallback. A title always wins, so "Commentary" with language "eng"
// shows "Commentary", and the language is not seen.
QString VideoPlayerScreenState::_formatTrackDisplayName(const std::optional<QString> &title,
                                                        const std::optional<QString> &lang, const QString &fallback)
{
    // A missing title and one made only of spaces both end up empty here and fall through to the
    // language.
    const QString t = title.value_or(QString()).trimmed();
    if (!t.isEmpty()) {
        const QString lower = t.toLower();
        if (const auto it = trackNameTable().constFind(lower); it != trackNameTable().constEnd())
            return *it;
        // Some files carry a bare code as the title: "ENG" is lowered to "eng" and shown as
        // "İngilizce".
        if (const auto name = _languageCodeToTurkishName(lower))
            return *name;
        // The trimmed title in its own letter case; the lowered copy serves only for the lookups.
        return t;
    }
    if (!lang || lang->trimmed().isEmpty())
        return fallback;
    if (const auto name = _languageCodeToTurkishName(lang->trimmed()))
        return *name;
    // An unknown code such as "xx" is still shown, since it tells tracks apart better than a
    // number would.
    return *lang;
}

QString VideoPlayerScreenState::speedLabel(double speed)
{
    // Speeds are doubles, so they are compared with a tolerance: 0.9999 still counts as normal
    // speed.
    if (std::abs(speed - 1.0) < 0.001)
        return QStringLiteral("1\u00D7 (Normal)");
    // Shortest decimal form with at least one digit after the point.
    QString text = QString::number(speed, 'g', QLocale::FloatingPointShortest);
    // The shortest form of a whole number has no point: 2 gives "2" and becomes "2.0×", while 1.25
    // stays "1.25×". QString::number writes a point in every locale, so the test holds on a
    // Turkish system too.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text + QStringLiteral("\u00D7");
}

// Row i of the dialog is playbackSpeeds[i], both for the mark on the current speed and for the
// choice that comes back.
void VideoPlayerScreenState::_showPlaybackSpeedSelector()
{
    _controls->show(true);
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Oynatma hızı");
    o.width = 280;
    for (int i = 0; i < playbackSpeeds.size(); ++i) {
        o.rows << speedLabel(playbackSpeeds[i]);
        // The same tolerance as in speedLabel. If the current speed is not in the list, currentRow
        // keeps the default of Options.
        if (std::abs(playbackSpeeds[i] - playbackSpeed()) < 0.001)
            o.currentRow = i;
    }
    // The callback holds a QPointer and not this, because it may be called after the page state is
    // destroyed; it then does nothing.
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        // The row comes from outside and is used as an index, so a negative or too large one is
        // ignored.
        if (self && row >= 0 && row < playbackSpeeds.size())
            self->choosePlaybackSpeed(playbackSpeeds[row]);
    };
    _dialogs->push(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("playbackSpeedDialog"), kDialogSource);
}

// Changes the speed through the session only; the dialog reads it back through playbackSpeed()
// when it is next opened.
void VideoPlayerScreenState::choosePlaybackSpeed(double speed)
{
    _session->setSpeed(speed);
}

// With no audio tracks the user gets a warning instead of an empty dialog. Otherwise row i stands
// for track i, so the chosen row is passed on unchanged.
void VideoPlayerScreenState::_showAudioTrackSelector()
{
    if (audioTracks().isEmpty()) {
        _page.showWarning(QStringLiteral("Videoda ses izlemi bulunamadı"));
        return;
    }
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Ses Parçası Seçimi");
    o.width = 350;
    // The number in the fallback counts from 1: the third track, at index 2, with neither title
    // nor language shows "Ses Parçası 3".
    for (int i = 0; i < audioTracks().size(); ++i)
        o.rows << _formatTrackDisplayName(audioTracks()[i].title, audioTracks()[i].lang,
                                          QStringLiteral("Ses Parçası %1").arg(i + 1));
    o.currentRow = selectedAudioIndex();
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self)
            self->_changeAudioTrack(row);
    };
    _dialogs->push(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("audioTrackDialog"), kDialogSource);
}

void VideoPlayerScreenState::_changeAudioTrack(int index)
{
    _tracks->chooseAudio(index);
}

// Works like the audio selector, with an extra first row and a way into the style sheet. The extra
// row shifts every index by one, in both directions.
void VideoPlayerScreenState::_showSubtitleSelector()
{
    if (subtitleTracks().isEmpty()) {
        _page.showWarning(QStringLiteral("Videoda altyazı bulunamadı"));
        return;
    }
    PlayerChoiceDialogState::Options o;
    o.title = QStringLiteral("Altyazı Seçimi");
    o.width = 350;
    // Row 0 is "off"; row i + 1 is track i.
    o.rows << QStringLiteral("Altyazı Kapalı");
    for (int i = 0; i < subtitleTracks().size(); ++i)
        o.rows << _formatTrackDisplayName(subtitleTracks()[i].title, subtitleTracks()[i].lang,
                                          QStringLiteral("Altyazı %1").arg(i + 1));
    // An index of -1, no subtitle, marks row 0; track 2 marks row 3.
    o.currentRow = selectedSubtitleIndex() + 1;
    QPointer<VideoPlayerScreenState> self(this);
    o.onChoose = [self](int row) {
        if (self)
            self->_changeSubtitleTrack(row - 1);
    };
    // Called while this dialog is still open; _showSubtitleStyleOptionsDialog closes it before it
    // pushes the sheet.
    o.onStyle = [self] {
        if (self)
            self->_showSubtitleStyleOptionsDialog();
    };
    _dialogs->push(new PlayerChoiceDialogState(std::move(o)), QStringLiteral("subtitleTrackDialog"), kDialogSource);
}

// Takes a track index, not a dialog row; -1 stands for no subtitle.
void VideoPlayerScreenState::_changeSubtitleTrack(int index)
{
    _tracks->chooseSubtitle(index);
}
