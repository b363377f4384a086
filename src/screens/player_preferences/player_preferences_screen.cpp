/*
 * Holds the subtitle and audio choices shown on the preferences page and passes them to the stored
 * preferences. _load reads the stored values once, replaces unusable ones and ends the loading
 * state. After that, a pick changes the field, emits changed and starts a write without waiting,
 * so the page never lags behind the store. The size slider is the exception: its value is stored
 * only by _writeStyle, which runs on apply and on reset.
 */
#include "screens/player_preferences/player_preferences_screen.h"

#include "services/playback/player_preferences_service.h"
#include "toolkit/navigator.h"
#include "toolkit/task.h"
#include "utils/log.h"

#include <QPointer>
#include <QTimer>
#include <cmath>

using P = PlayerPreferencesService;

namespace {
// fromRgba takes 0xAARRGGBB and keeps the alpha byte, which the plain QColor(QRgb) constructor
// ignores. 0x8A is 138 of 255, so kHalfBlack is about 54% opaque.
const QColor kWhite = QColor::fromRgba(0xFFFFFFFFu);
const QColor kHalfBlack = QColor::fromRgba(0x8A000000u);
const QColor kBlack = QColor::fromRgba(0xFF000000u);
const QColor kTransparent = QColor::fromRgba(0x00000000u);

// A write nobody waits for; its failure is not reported.
void writeLater(QCoro::Task<void> task)
{
    // The task is passed as a parameter, not captured: a coroutine's parameters live in its frame,
    // while the temporary lambda and its captures are gone once this statement ends.
    spawn([](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            logIgnoredFailure(lcScreens, "player preference write");
        }
    }(std::move(task)));
}

// Position of the first choice with this code, or -1, which callers use as the test for an
// unsupported code.
template<typename T> int indexOfCode(const T &choices, const QString &code)
{
    for (int i = 0; i < choices.size(); ++i)
        if (choices[i].code == code)
            return i;
    return -1;
}

QVariantList colours(const QList<QColor> &list)
{
    QVariantList out;
    for (const QColor &c : list)
        out << QVariant::fromValue(c);
    return out;
}
} // namespace

const QList<PlayerPreferencesScreenState::Choice> PlayerPreferencesScreenState::subtitleChoices
    = {{"forced", "Forced"}, {"tr", "Türkçe"},    {"en", "İngilizce"}, {"de", "Almanca"}, {"fr", "Fransızca"},
       {"es", "İspanyolca"}, {"it", "İtalyanca"}, {"ar", "Arapça"},    {"ru", "Rusça"},   {"ja", "Japonca"},
       {"ko", "Korece"},     {"zh", "Çince"},     {"pt", "Portekizce"}};
// Without the leading "forced", which makes sense for subtitles only. Indexes therefore differ by
// one between the lists: "tr" is 1 in subtitleChoices and 0 here. The definition must stay below
// subtitleChoices, because statics of one file are initialised in order.
const QList<PlayerPreferencesScreenState::Choice> PlayerPreferencesScreenState::audioChoices
    = PlayerPreferencesScreenState::subtitleChoices.mid(1);
const QStringList PlayerPreferencesScreenState::families
    = {QStringLiteral("Roboto"),       QStringLiteral("Arial"),           QStringLiteral("Open Sans"),
       QStringLiteral("Montserrat"),   QStringLiteral("Times New Roman"), QStringLiteral("Segoe UI"),
       QStringLiteral("Comic Sans MS")};
const QList<QColor> PlayerPreferencesScreenState::_colorOptions
    = {QColor::fromRgba(0xFFFFFFFFu), QColor::fromRgba(0xFFFFEB3Bu), QColor::fromRgba(0xFF4CAF50u),
       QColor::fromRgba(0xFFF44336u), QColor::fromRgba(0xFF00BCD4u)};
const QList<QColor> PlayerPreferencesScreenState::_bgColorOptionsForPreview = {kWhite, kHalfBlack, kTransparent};
const QString PlayerPreferencesScreenState::kTitle = QStringLiteral("Oynatıcı Tercihleri");
const QString PlayerPreferencesScreenState::kSample = QStringLiteral("Bu bir altyazı örneğidir");

PlayerPreferencesScreenState::PlayerPreferencesScreenState(QObject *parent) : QObject(parent)
{}

// Maps two three-letter codes to the two-letter ones the choice lists use; any other code passes
// unchanged and may still be missing from the lists.
QString PlayerPreferencesScreenState::_normalizeLangCode(const QString &code)
{
    if (code == QLatin1String("tur"))
        return QStringLiteral("tr");
    if (code == QLatin1String("eng"))
        return QStringLiteral("en");
    return code;
}

int PlayerPreferencesScreenState::subtitleLanguageIndex() const
{
    return indexOfCode(subtitleChoices, _subtitleLanguage);
}

int PlayerPreferencesScreenState::audioLanguageIndex() const
{
    return indexOfCode(audioChoices, _audioLanguage);
}

bool PlayerPreferencesScreenState::previewHasBackground() const
{
    return !_colorEquals(_backgroundColor, kTransparent);
}

bool PlayerPreferencesScreenState::previewHasOutline() const
{
    return !_colorEquals(_outlineColor, kTransparent);
}

QStringList PlayerPreferencesScreenState::subtitleLanguageLabels() const
{
    QStringList out;
    for (const Choice &c : subtitleChoices)
        out << c.label;
    return out;
}

QStringList PlayerPreferencesScreenState::audioLanguageLabels() const
{
    QStringList out;
    for (const Choice &c : audioChoices)
        out << c.label;
    return out;
}

QVariantList PlayerPreferencesScreenState::colorOptionList() const
{
    return colours(_colorOptions);
}

QVariantList PlayerPreferencesScreenState::bgColorOptionList() const
{
    return colours(_bgColorOptionsForPreview);
}

QCoro::Task<void> PlayerPreferencesScreenState::_load()
{
    // Both guards are taken before the first co_await, since the page can close or be destroyed
    // during any of the reads. No field is touched until they are checked after the last one.
    QPointer<PlayerPreferencesScreenState> self(this);
    const ShownGuard shown = ShownGuard::of(this);
    const QString subtitle = _normalizeLangCode(co_await P::getPreferredSubtitleLanguage());
    QString audio = _normalizeLangCode(co_await P::getPreferredAudioLanguage());
    // "forced" or an unknown code ends here, as neither is in audioChoices. Unlike the other
    // fallbacks in this method, this one is also stored.
    if (indexOfCode(audioChoices, audio) < 0) {
        // Written even when the page has closed meanwhile.
        audio = QStringLiteral("tr");
        co_await P::setPreferredAudioLanguage(audio);
    }
    const int size = co_await P::getSubtitleSizePercent();
    const QString family = co_await P::getSubtitleFontFamily();
    const QColor text = co_await P::getSubtitleColor();
    const QColor background = co_await P::getSubtitleBackgroundColor();
    const QColor outline = co_await P::getSubtitleOutlineColor();
    if (!self || !shown)
        co_return;
    // The fallbacks for subtitle language, size and font change only what is shown: a stored size
    // of 150 appears as 120 and stays 150 in the store until _writeStyle runs.
    _subtitleLanguage = indexOfCode(subtitleChoices, subtitle) >= 0 ? subtitle : QStringLiteral("forced");
    _audioLanguage = audio;
    _sizePercent = std::clamp(size, 80, 120);
    _fontFamily = families.contains(family) ? family : QStringLiteral("Roboto");
    _textColor = text;
    _backgroundColor = background;
    _outlineColor = outline;
    _loading = false;
    emit changed();
}

void PlayerPreferencesScreenState::pickSubtitleLanguage(int index)
{
    // An index outside the list, such as -1 for no selection, selects "forced".
    _subtitleLanguage
        = index >= 0 && index < subtitleChoices.size() ? subtitleChoices[index].code : QStringLiteral("forced");
    emit changed();
    writeLater(P::setPreferredSubtitleLanguage(_subtitleLanguage));
}

void PlayerPreferencesScreenState::pickAudioLanguage(int index)
{
    _audioLanguage = index >= 0 && index < audioChoices.size() ? audioChoices[index].code : QStringLiteral("tr");
    emit changed();
    writeLater(P::setPreferredAudioLanguage(_audioLanguage));
}

void PlayerPreferencesScreenState::moveSizeSlider(double value)
{
    // NaN and infinity are dropped first, because lround has no defined result for them.
    if (!std::isfinite(value))
        return;
    // Rounded, then kept within 80 to 120: 99.6 gives 100 and 130 gives 120. Steps that round to
    // the current percent emit nothing, so a slow drag does not redraw the page needlessly.
    const int percent = std::clamp(int(std::lround(value)), 80, 120);
    if (percent == _sizePercent)
        return;
    _sizePercent = percent;
    emit changed();
}

void PlayerPreferencesScreenState::pickFontFamily(const QString &family)
{
    // Taken without a check against families; a name outside that list would come back as Roboto
    // at the next _load.
    _fontFamily = family;
    emit changed();
    writeLater(P::setSubtitleFontFamily(family));
}

void PlayerPreferencesScreenState::pickTextColor(const QColor &color)
{
    _textColor = color;
    emit changed();
    writeLater(P::setSubtitleColor(color));
}

void PlayerPreferencesScreenState::pickBackgroundColor(const QColor &color)
{
    _backgroundColor = color;
    emit changed();
    writeLater(P::setSubtitleBackgroundColor(color));
}

void PlayerPreferencesScreenState::_writeStyle()
{
    // In this order, none waited for: the store keeps the order of the calls.
    writeLater(P::setSubtitleSizePercent(_sizePercent));
    writeLater(P::setSubtitleFontFamily(_fontFamily));
    writeLater(P::setSubtitleColor(_textColor));
    writeLater(P::setSubtitleBackgroundColor(_backgroundColor));
    writeLater(P::setSubtitleOutlineColor(_outlineColor));
}

void PlayerPreferencesScreenState::_applyAndClose()
{
    // Before the close, as the writes take their values from this object's fields.
    _writeStyle();
    closeRouteOf(this);
}

// Resets the style only; both language choices stay as they are. The defaults are stored at once,
// without waiting for apply.
void PlayerPreferencesScreenState::_resetToDefaults()
{
    _sizePercent = 100;
    _fontFamily = QStringLiteral("Roboto");
    _textColor = kWhite;
    _backgroundColor = kHalfBlack;
    _outlineColor = kBlack;
    emit changed();
    _writeStyle();
}

// Leaves without _writeStyle, so a moved size slider is lost, while languages, font and colours
// already picked have had their writes started.
void PlayerPreferencesScreenState::back()
{
    closeRouteOf(this);
}

namespace PlayerPreferencesScreen {
Route *route()
{
    auto *state = new PlayerPreferencesScreenState;
    auto *route
        = Route::page(QUrl(QStringLiteral("qrc:/Tesmora/screens/player_preferences/PlayerPreferencesScreen.qml")),
                      state, {}, QStringLiteral("playerPreferences"));
    // Started with the page, on the next turn (after the caller's push); nothing waits for it.
    QTimer::singleShot(0, state, [state] { spawn(state->_load()); });
    return route;
}
} // namespace PlayerPreferencesScreen
