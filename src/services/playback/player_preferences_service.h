/*
 * Declares the read and write access to the player's saved language and subtitle settings. Each
 * setting has a getter and a setter that return a QCoro task, so a value is available only after
 * the task has been awaited. The two colour helpers convert between QColor and the stored text,
 * and the text they write and read has to stay in one format.
 */
#pragma once
#include <QColor>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The user's player settings in the preferences store, under the nine "player_pref_" keys.
// Static and asynchronous; nothing is cached. Colours are stored as eight lower-case hex digits,
// AARRGGBB.
class PlayerPreferencesService {
public:
    // The key strings name values already saved on users' machines: with a changed string, a
    // lookup no longer finds what was stored under the old one. They are static objects with a
    // constructor, so a static initialiser in another source file may run before they are built.
    static const QString subtitleLangKey;         // player_pref_subtitle_lang
    static const QString audioLangKey;            // player_pref_audio_lang
    // Has no getter and setter pair here, unlike the other eight keys.
    static const QString audioLangMigratedKey;    // player_pref_audio_lang_default_migrated
    static const QString subtitleSizeKey;         // player_pref_subtitle_size
    static const QString subtitleFontFamilyKey;   // player_pref_subtitle_font_family
    static const QString subtitleColorKey;        // player_pref_subtitle_color
    static const QString subtitleBgColorKey;      // player_pref_subtitle_bg_color
    static const QString subtitleOutlineColorKey; // player_pref_subtitle_outline_color
    static const QString subtitleVerticalPosKey;  // player_pref_subtitle_vertical_pos

    static QCoro::Task<QString> getPreferredSubtitleLanguage();
    // Text and colours are taken by value, so a coroutine keeps its own copy in its frame and the
    // caller's variable may go away while the write is pending.
    static QCoro::Task<void> setPreferredSubtitleLanguage(QString code);
    static QCoro::Task<QString> getPreferredAudioLanguage();
    static QCoro::Task<void> setPreferredAudioLanguage(QString code);
    static QCoro::Task<int> getSubtitleSizePercent();
    static QCoro::Task<void> setSubtitleSizePercent(int percent);
    static QCoro::Task<QString> getSubtitleFontFamily();
    static QCoro::Task<void> setSubtitleFontFamily(QString family);
    static QCoro::Task<QColor> getSubtitleColor();
    static QCoro::Task<void> setSubtitleColor(QColor color);
    static QCoro::Task<QColor> getSubtitleBackgroundColor();
    static QCoro::Task<void> setSubtitleBackgroundColor(QColor color);
    static QCoro::Task<QColor> getSubtitleOutlineColor();
    static QCoro::Task<void> setSubtitleOutlineColor(QColor color);
    static QCoro::Task<double> getSubtitleVerticalPosition();
    static QCoro::Task<void> setSubtitleVerticalPosition(double position);

    // Alpha comes first: opaque red gives "ffff0000" and black at alpha 0x80 gives "80000000".
    static QString _colorToStorage(const QColor &color);
    // Takes an optional so that a lookup result can be passed straight in; an empty result leaves
    // the choice of a fallback colour to the caller.
    static std::optional<QColor> _colorFromStorage(const std::optional<QString> &text);
};
