/*
 * Supplies the values behind the application's look: the dark theme's text roles, the logo address
 * and the icon characters. The palette and measurements come from DarkTheme's own member
 * initialisers; the code here adds the text roles on top, once, and then hands out one constant
 * object. The icon table is likewise built on first use and kept for the life of the program.
 * AppTheme's property getters read from the shared theme object, which is why they can be declared
 * CONSTANT.
 */
#include "theme/app_theme.h"

#include <QFile>
#include <QHash>

// Builds a new QFont on each call. Size and spacing are in pixels, not points, so the font's
// point-to-pixel scaling does not apply. No family is set, so the application's default font is
// used. The colour is not part of a QFont: a view that takes only the font must set the colour
// separately.
QFont TextStyle::font() const
{
    QFont f;
    f.setPixelSize(size);
    // QFont's weights use the same scale as the theme: 400 is normal, 700 is bold.
    f.setWeight(QFont::Weight(weight));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

namespace {
// Parameters are size in pixels, weight, letter spacing in pixels and colour. Roles are white
// unless a colour is passed.
TextStyle style(int size, int weight, double spacing, QColor color = Qt::white)
{
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.letterSpacing = spacing;
    s.color = color;
    return s;
}

// Every TextStyle member of DarkTheme has to be assigned here. One that is added to the struct but
// forgotten keeps TextStyle's defaults (14 px, weight 400, no spacing, white) without any error.
DarkTheme build()
{
    DarkTheme t;
    // Taken from the palette of the object being built, so the secondary text roles follow a
    // change of the muted colour.
    const QColor muted = t.muted;
    // Spacing is added after each character, and a negative value tightens the text: at -0.5, a
    // ten-character title comes out about 5 px narrower.
    t.displayLarge = style(32, 700, -0.5);
    t.displayMedium = style(28, 700, -0.25);
    t.displaySmall = style(24, 600, 0);
    t.headlineLarge = style(22, 600, 0);
    t.headlineMedium = style(20, 600, 0.15);
    t.headlineSmall = style(18, 600, 0.15);
    t.titleLarge = style(16, 600, 0.15);
    t.titleMedium = style(14, 500, 0.1);
    t.titleSmall = style(12, 500, 0.1);
    t.bodyLarge = style(16, 400, 0.5);
    t.bodyMedium = style(14, 400, 0.25);
    // Same size as titleSmall; the lighter weight and the muted colour set it apart.
    t.bodySmall = style(12, 400, 0.4, muted);
    t.labelLarge = style(14, 500, 0.1);
    t.labelMedium = style(12, 500, 0.5, muted);
    t.labelSmall = style(10, 500, 0.5, muted);
    // Shares its 24 px with displaySmall but is bolder and tighter, so changing one does not
    // change the other.
    t.topBarTitle = style(24, 700, -0.5);
    t.buttonText = style(16, 600, 0.5);
    return t;
}
} // namespace

const DarkTheme &AppTheme::darkTheme()
{
    // Initialised on the first call, once even if several threads arrive together. The returned
    // reference stays valid until the program shuts down, so callers need not copy the theme.
    static const DarkTheme theme = build();
    return theme;
}

QUrl AppTheme::logoSource()
{
    // QFile wants the ":/" form of a resource path and QUrl the "qrc:/" form. Putting "qrc" in
    // front of this string gives "qrc:/Tesmora/assets/images/logo.svg", so both forms come from
    // one constant and cannot drift apart.
    static const QString resource = QStringLiteral(":/Tesmora/assets/images/logo.svg");
    return QFile::exists(resource) ? QUrl(QStringLiteral("qrc") + resource) : QUrl();
}

// Has to equal the family name under which the icon font is registered. With another name Qt
// substitutes a different font, and the private-use code points below have no standard meaning
// there.
QString AppTheme::iconFontFamily()
{
    return QStringLiteral("Material Icons");
}

// Returns a one-character string to be drawn in the icon font. Names are matched exactly,
// including case: "add" gives U+E145, while "Add" or an empty name gives the replacement
// character.
QString AppTheme::iconGlyph(const QString &name)
{
    // The code points of the Material Icons font for the icons the pages use.
    static const QHash<QString, char32_t> glyphs = [] {
        // Plain literals and numbers; the QString keys are created once, when the hash is filled.
        // Row order does not affect the lookup. Two names may share a code, as video_collection
        // and video_library do with 0xe04a. A new icon needs a row here before iconGlyph can
        // return it.
        static const struct {
            const char16_t *name;
            char32_t code;
        } table[] = {
            {u"access_time", 0xe192},
            {u"account_circle", 0xe853},
            {u"add", 0xe145},
            {u"android", 0xe859},
            {u"arrow_back", 0xe5c4},
            {u"arrow_downward", 0xe5db},
            {u"arrow_forward", 0xe5c8},
            {u"arrow_upward", 0xe5d8},
            {u"audiotrack", 0xe3a1},
            {u"auto_awesome", 0xe65f},
            {u"block", 0xe14b},
            {u"bookmark", 0xe866},
            {u"bookmark_border", 0xe867},
            {u"broken_image", 0xe3ad},
            {u"bug_report", 0xe868},
            {u"calendar_today", 0xe935},
            {u"cancel", 0xe5c9},
            {u"cast", 0xe307},
            {u"cast_connected", 0xe308},
            {u"check", 0xe5ca},
            {u"check_circle", 0xe86c},
            {u"chevron_left", 0xe5cb},
            {u"chevron_right", 0xe5cc},
            {u"circle", 0xef4a},
            {u"close", 0xe5cd},
            {u"closed_caption", 0xe01c},
            {u"cloud_download", 0xe2c0},
            {u"cloud_off", 0xe2c1},
            {u"code", 0xe86f},
            {u"collections_bookmark", 0xe431},
            {u"computer", 0xe30a},
            {u"delete", 0xe872},
            {u"delete_sweep", 0xe16c},
            {u"description", 0xe873},
            {u"desktop_windows", 0xe30c},
            {u"devices", 0xe1b1},
            {u"devices_other", 0xe337},
            {u"dns", 0xe875},
            {u"done", 0xe876},
            {u"download", 0xf090},
            {u"download_done", 0xf091},
            {u"download_for_offline", 0xf000},
            {u"downloading", 0xf001},
            {u"email", 0xe0be},
            {u"error", 0xe000},
            {u"error_outline", 0xe001},
            {u"expand_less", 0xe5ce},
            {u"expand_more", 0xe5cf},
            {u"explore", 0xe87a},
            {u"fast_forward", 0xe01f},
            {u"favorite", 0xe87d},
            {u"favorite_border", 0xe87e},
            {u"file_download", 0xe2c4},
            {u"file_download_done", 0xe9aa},
            {u"folder", 0xe2c7},
            {u"folder_open", 0xe2c8},
            {u"format_bold", 0xe238},
            {u"format_color_fill", 0xe23a},
            {u"format_size", 0xe245},
            {u"forward", 0xe154},
            {u"forward_10", 0xe056},
            {u"forward_5", 0xe058},
            {u"fullscreen", 0xe5d0},
            {u"fullscreen_exit", 0xe5d1},
            {u"grid_view", 0xe9b0},
            {u"help_outline", 0xe8fd},
            {u"hide_image", 0xf022},
            {u"history", 0xe889},
            {u"home", 0xe88a},
            {u"hourglass_empty", 0xe88b},
            {u"image", 0xe3f4},
            {u"info", 0xe88e},
            {u"info_outline", 0xe88f},
            {u"keyboard_arrow_down", 0xe313},
            {u"keyboard_arrow_up", 0xe316},
            {u"language", 0xe894},
            {u"laptop", 0xe31e},
            {u"layers", 0xe53b},
            {u"library_books", 0xe02f},
            {u"link", 0xe157},
            {u"live_tv", 0xe639},
            {u"local_movies", 0xe54d},
            {u"lock", 0xe897},
            {u"logout", 0xe9ba},
            {u"mail", 0xe158},
            {u"more_vert", 0xe5d4},
            {u"mouse", 0xe323},
            {u"movie", 0xe02c},
            {u"movie_creation", 0xe404},
            {u"movie_filter", 0xe43a},
            {u"music_note", 0xe405},
            {u"new_releases", 0xe031},
            {u"opacity", 0xe91c},
            {u"open_in_new", 0xe89e},
            {u"open_with", 0xe89f},
            {u"palette", 0xe40a},
            {u"pause", 0xe034},
            {u"person", 0xe7fd},
            {u"person_outline", 0xe7ff},
            {u"phone_android", 0xe324},
            {u"phone_iphone", 0xe325},
            {u"pin", 0xf045},
            {u"play_arrow", 0xe037},
            {u"play_circle", 0xe1c4},
            {u"playlist_play", 0xe05f},
            {u"privacy_tip", 0xf0dc},
            {u"public", 0xe80b},
            {u"rate_review", 0xe560},
            {u"refresh", 0xe5d5},
            {u"remove", 0xe15b},
            {u"replay", 0xe042},
            {u"replay_10", 0xe059},
            {u"replay_5", 0xe05b},
            {u"restart_alt", 0xf053},
            {u"schedule", 0xe8b5},
            {u"search", 0xe8b6},
            {u"search_off", 0xea76},
            {u"sentiment_dissatisfied", 0xe811},
            {u"settings", 0xe8b8},
            {u"shield", 0xe9e0},
            {u"signal_wifi_off", 0xe1da},
            {u"skip_next", 0xe044},
            {u"skip_previous", 0xe045},
            {u"slideshow", 0xe41b},
            {u"smartphone", 0xe32c},
            {u"speed", 0xe9e4},
            {u"star", 0xe838},
            {u"star_border", 0xe83a},
            {u"stop", 0xe047},
            {u"storage", 0xe1db},
            {u"subtitles", 0xe048},
            {u"sync", 0xe627},
            {u"system_update", 0xe62a},
            {u"tablet", 0xe32f},
            {u"text_fields", 0xe262},
            {u"theaters", 0xe8da},
            {u"thumb_up", 0xe8dc},
            {u"timer", 0xe425},
            {u"touch_app", 0xe913},
            {u"tune", 0xe429},
            {u"tv", 0xe333},
            {u"update", 0xe923},
            {u"vertical_align_bottom", 0xe258},
            {u"video_collection", 0xe04a},
            {u"video_library", 0xe04a},
            {u"visibility", 0xe8f4},
            {u"visibility_off", 0xe8f5},
            {u"volume_off", 0xe04f},
            {u"volume_up", 0xe050},
            {u"warning", 0xe002},
            {u"wifi", 0xe63e},
            {u"wifi_off", 0xe648},
        };
        QHash<QString, char32_t> h;
        // A name listed twice raises no error: insert replaces the earlier entry, so the later row
        // wins. fromUtf16 without a length reads up to the terminating zero that the u"" literals
        // carry.
        for (const auto &row : table)
            h.insert(QString::fromUtf16(row.name), row.code);
        return h;
    }();
    // The default must be given: without it, a missing name would yield code 0 instead of the
    // visible marker.
    const char32_t code = glyphs.value(name, U'\uFFFD');
    // The length 1 is required because code is a single value with no terminating zero after it.
    // All codes in the table lie below 0x10000, so the result is one QChar and not a surrogate
    // pair.
    return QString::fromUcs4(&code, 1);
}
