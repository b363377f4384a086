/*
 * Reads and writes the viewer's subtitle and audio preferences, each under its own key in the
 * shared PreferencesStore. Every accessor is a coroutine that first awaits the store, and every
 * getter supplies a default when nothing usable is stored. Colours travel as eight hexadecimal
 * digits, alpha first, through one pair of conversion helpers. Two getters also write: the audio
 * language one during its single migration, and the subtitle colour one when it falls back to its
 * default.
 */
#include "services/playback/player_preferences_service.h"

#include "toolkit/preferences_store.h"

#include <limits>

// These strings identify values already saved on users' machines: renaming one makes its getter
// find nothing and return the default.
const QString PlayerPreferencesService::subtitleLangKey = QStringLiteral("player_pref_subtitle_lang");
const QString PlayerPreferencesService::audioLangKey = QStringLiteral("player_pref_audio_lang");
const QString PlayerPreferencesService::audioLangMigratedKey
    = QStringLiteral("player_pref_audio_lang_default_migrated");
const QString PlayerPreferencesService::subtitleSizeKey = QStringLiteral("player_pref_subtitle_size");
const QString PlayerPreferencesService::subtitleFontFamilyKey = QStringLiteral("player_pref_subtitle_font_family");
const QString PlayerPreferencesService::subtitleColorKey = QStringLiteral("player_pref_subtitle_color");
const QString PlayerPreferencesService::subtitleBgColorKey = QStringLiteral("player_pref_subtitle_bg_color");
const QString PlayerPreferencesService::subtitleOutlineColorKey = QStringLiteral("player_pref_subtitle_outline_color");
const QString PlayerPreferencesService::subtitleVerticalPosKey = QStringLiteral("player_pref_subtitle_vertical_pos");

namespace {
const QColor kWhite = QColor::fromRgba(0xFFFFFFFFu);
// Alpha comes first: 0x8A is 138 of 255, a black about 54% opaque.
const QColor kBackground = QColor::fromRgba(0x8A000000u);
const QColor kOutline = QColor::fromRgba(0xFF000000u);

// A colour text that does not read is kept aside too, unless it is empty (nothing to keep).
std::optional<QString> colourText(PreferencesStore *store, const QString &key)
{
    // Uses the same parser as the getters, so both agree on what is readable. An empty text passes
    // here but becomes nullopt in _colorFromStorage, and so still ends as the default.
    return store->getString(key, [](const QString &s) {
        return s.isEmpty() || PlayerPreferencesService::_colorFromStorage(s).has_value();
    });
}
} // namespace

QString PlayerPreferencesService::_colorToStorage(const QColor &color)
{
    // Zero padding keeps the alpha digits in place: an alpha of 0x0A on black is stored as
    // "0a000000", not "a000000".
    return QStringLiteral("%1").arg(quint32(color.rgba()), 8, 16, QLatin1Char('0')).toLower();
}

std::optional<QColor> PlayerPreferencesService::_colorFromStorage(const std::optional<QString> &stored)
{
    if (!stored || stored->isEmpty())
        return std::nullopt;
    QString digits = *stored;
    // Short texts are filled with zeros on the left, so "ff0000" becomes "00ff0000", a fully
    // transparent red. Long ones keep their last eight characters, so "#ff00ff00" reads as
    // "ff00ff00".
    digits = digits.size() <= 8 ? digits.rightJustified(8, QLatin1Char('0')) : digits.right(8);
    // toUInt in base 16 also takes a "0x" prefix, so "0x123456", exactly eight characters long,
    // would pass as a colour without this loop.
    for (QChar c : digits)
        if (!std::isxdigit(c.toLatin1()) || c.unicode() > 0x7F)
            return std::nullopt;
    bool ok = false;
    const quint32 argb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // fromRgba keeps the alpha byte; building a QColor straight from the number would make every
    // colour opaque.
    return QColor::fromRgba(argb);
}

QCoro::Task<QString> PlayerPreferencesService::getPreferredSubtitleLanguage()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    // Only a missing value becomes "forced"; an empty stored code is returned as it is, unlike the
    // audio language below.
    co_return store->getString(subtitleLangKey).value_or(QStringLiteral("forced"));
}

QCoro::Task<void> PlayerPreferencesService::setPreferredSubtitleLanguage(QString code)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setString(subtitleLangKey, code);
}

QCoro::Task<QString> PlayerPreferencesService::getPreferredAudioLanguage()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    const auto migrated = store->getBool(audioLangMigratedKey);
    // A missing flag counts as not yet migrated.
    if (migrated.value_or(false)) {
        const auto stored = store->getString(audioLangKey);
        co_return stored && !stored->isEmpty() ? *stored : QStringLiteral("tr");
    }
    // Once: whatever was stored before becomes "tr"; from then on the user's choice stays.
    co_await store->setString(audioLangKey, QStringLiteral("tr"));
    // Written after the language: if the run ends between the two writes, the flag is still unset
    // and the next call repeats the migration.
    co_await store->setBool(audioLangMigratedKey, true);
    co_return QStringLiteral("tr");
}

QCoro::Task<void> PlayerPreferencesService::setPreferredAudioLanguage(QString code)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    // Leaves the migration flag alone, so a code stored here lasts only once
    // getPreferredAudioLanguage has run.
    co_await store->setString(audioLangKey, code);
}

QCoro::Task<int> PlayerPreferencesService::getSubtitleSizePercent()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    // A percent beyond int's range would wrap.
    const auto fitsInt
        = [](qint64 n) { return n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max(); };
    // The check comes before the cast: 3000000000 would turn into -1294967296. Only int's range is
    // tested, so zero and negative percents pass through.
    co_return int(store->getInt(subtitleSizeKey, fitsInt).value_or(100));
}

QCoro::Task<void> PlayerPreferencesService::setSubtitleSizePercent(int percent)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setInt(subtitleSizeKey, percent);
}

QCoro::Task<QString> PlayerPreferencesService::getSubtitleFontFamily()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_return store->getString(subtitleFontFamilyKey).value_or(QStringLiteral("Roboto"));
}

QCoro::Task<void> PlayerPreferencesService::setSubtitleFontFamily(QString family)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setString(subtitleFontFamilyKey, family);
}

QCoro::Task<QColor> PlayerPreferencesService::getSubtitleColor()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    if (const auto color = _colorFromStorage(colourText(store, subtitleColorKey)))
        co_return *color;
    // White is saved as if chosen, so a later change of kWhite would not reach users who have been
    // through here.
    co_await store->setString(subtitleColorKey, _colorToStorage(kWhite));
    co_return kWhite;
}

QCoro::Task<void> PlayerPreferencesService::setSubtitleColor(QColor color)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setString(subtitleColorKey, _colorToStorage(color));
}

QCoro::Task<QColor> PlayerPreferencesService::getSubtitleBackgroundColor()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    // Here the default is returned without being saved, so a missing entry stays missing and
    // follows any later change of kBackground. The outline colour works the same way.
    co_return _colorFromStorage(colourText(store, subtitleBgColorKey)).value_or(kBackground);
}

QCoro::Task<void> PlayerPreferencesService::setSubtitleBackgroundColor(QColor color)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setString(subtitleBgColorKey, _colorToStorage(color));
}

QCoro::Task<QColor> PlayerPreferencesService::getSubtitleOutlineColor()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_return _colorFromStorage(colourText(store, subtitleOutlineColorKey)).value_or(kOutline);
}

QCoro::Task<void> PlayerPreferencesService::setSubtitleOutlineColor(QColor color)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setString(subtitleOutlineColorKey, _colorToStorage(color));
}

QCoro::Task<double> PlayerPreferencesService::getSubtitleVerticalPosition()
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    // Neither this getter nor its setter limits the value, so callers get back whatever number was
    // stored.
    co_return store->getDouble(subtitleVerticalPosKey).value_or(100.0);
}

QCoro::Task<void> PlayerPreferencesService::setSubtitleVerticalPosition(double position)
{
    PreferencesStore *store = co_await PreferencesStore::instance();
    co_await store->setDouble(subtitleVerticalPosKey, position);
}
