#pragma once
#include <QUrl>
#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// One text role of the theme: pixel size, weight (100..900), letter spacing and colour.
struct TextStyle {
    Q_GADGET
    Q_PROPERTY(int size MEMBER size CONSTANT)
    Q_PROPERTY(int weight MEMBER weight CONSTANT)
    Q_PROPERTY(double letterSpacing MEMBER letterSpacing CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    Q_PROPERTY(QFont font READ font CONSTANT)
    QML_VALUE_TYPE(textStyle)
public:
    int size = 14;
    int weight = 400;
    double letterSpacing = 0;
    QColor color = Qt::white;
    QFont font() const;
};

// The dark theme, built once at first use. Plain C++ so that C++ code reads the same constants the
// views draw with.
struct DarkTheme {
    // Palette.
    QColor background {0xFF0F0F23};
    QColor surface {0xFF1A1A2E};
    QColor card {0xFF16213E};
    QColor primary {0xFF6366F1};
    QColor secondary {0xFF8B5CF6};
    QColor tertiary {0xFF06B6D4};
    QColor error {0xFFEF4444};
    QColor muted {0xFF94A3B8};
    QColor divider {0xFF334155};
    QColor amber {0xFFF59E0B};          // the update page's icon
    QColor softText {0xFFD0D0E0};       // body text that is not quite white
    QColor messageError {0xFFFFA726};   // an error message under a form (orange)
    QColor messageSuccess {0xFF66BB6A}; // a success message under a form (green)
    QColor warning {0xFFFF9800};        // a consequential action (sign out everywhere)
    QColor onPrimary {Qt::white}, onSecondary {Qt::white}, onTertiary {Qt::white}, onSurface {Qt::white},
        onBackground {Qt::white}, onError {Qt::black};

    // Text roles.
    TextStyle displayLarge, displayMedium, displaySmall, headlineLarge, headlineMedium, headlineSmall, titleLarge,
        titleMedium, titleSmall, bodyLarge, bodyMedium, bodySmall, labelLarge, labelMedium, labelSmall;

    // Top bars.
    QColor topBarBackground {Qt::transparent};
    QColor topBarForeground {Qt::white};
    TextStyle topBarTitle;

    // Bottom navigation bar.
    QColor bottomBarBackground {0xFF1A1A2E};
    int bottomBarElevation = 8;
    QColor bottomBarSelected {0xFF6366F1};
    QColor bottomBarUnselected {0xFF94A3B8};
    int bottomBarLabelSize = 12;
    int bottomBarSelectedWeight = 600;
    int bottomBarUnselectedWeight = 400;

    // Buttons (raised, outlined, text).
    QColor buttonBackground {0xFF6366F1};
    QColor buttonForeground {Qt::white};
    int buttonMinWidth = 88;
    int buttonMinHeight = 48;
    int buttonRadius = 12;
    TextStyle buttonText;
    double outlinedBorderWidth = 1.5;
    QColor outlinedForeground {0xFF6366F1};
    QColor textButtonForeground {0xFF6366F1};

    // Text fields.
    QColor fieldFill {0xFF16213E};
    int fieldPadding = 16;
    QColor fieldHint {0xFF94A3B8};
    int fieldRadius = 12;
    QColor fieldEnabledBorder {QColor::fromRgbF(0.62f, 0.62f, 0.62f, 0.2f)};
    QColor fieldFocusedBorder {0xFF6366F1};
    int fieldFocusedBorderWidth = 2;
    QColor fieldErrorBorder {0xFFEF4444};
    int fieldErrorBorderWidth = 1;

    // Cards, dividers, icons.
    int cardRadius = 16;
    int dividerThickness = 1;
    int dividerSpace = 1;
    QColor iconColor {Qt::white};
    int iconSize = 24;

    // Scroll bars: thumb always visible.
    int scrollBarThickness = 8;
    int scrollBarRadius = 6;
    QColor scrollBarThumb {QColor::fromRgbF(1, 1, 1, 0.9f)};
    QColor scrollBarTrack {QColor::fromRgbF(1, 1, 1, 0.15f)};
    int scrollBarMarginAcross = 2;
    int scrollBarMarginAlong = 4;

    int themeChangeDurationMs = 200;

    // Home and browsing screens (sidebar, cards, profile tab, about dialog).
    QColor homeInfo {0xFF3B82F6};       // the "Hakkında" row, the "YENİ BÖLÜM" badge
    QColor homeLink {0xFF818CF8};       // links of the about dialog
    QColor homeStar {0xFFFBBF24};       // the rating star
    QColor homeSuccess {0xFF22C55E};    // the avatar's check disc
    QColor homeDangerText {0xFFF87171}; // "Çıkış Yap"
    QColor homeGrey {0xFF9E9E9E};       // picture placeholders
    QColor homeShadow {Qt::black};      // shadows, outlines and dark badges
    // The player page and its sheets.
    QColor playerRed {0xFFE53935};       // the played part of the progress bar
    QColor playerShade {0xCC000000};     // the dark end of the control bars' gradients
    QColor playerErrorText {0xFFFF5252}; // an error line on the cast sheet
    QColor playerDialog {0xFF2B2B2B};    // the track and speed dialogs
    QColor playerGreen {0xFF4CAF50};     // "Uygula" badge and button
    QColor playerGreenHover {0xFF5CBF60};
    QColor playerBlocked {0xFFF44336};    // the "no background" sign on the transparent swatch
    QColor playerChip {0xFF424242};       // an unchosen font chip
    QColor playerPreview {0xFF303030};    // the style sheet's preview box
    QColor prefsPreview {0xFF212121};     // the preferences page's preview box
    QColor prefsTransparent {0xFF616161}; // the transparent swatch on the preferences page
    QColor prefsChip {0xFF2E2E48};        // an unchosen chip on the preferences page
    // Browse, episode and download screens.
    QColor seriesTint {0xFF10B981};       // the series count on the watchlist
    QColor stillPlaceholder {0xFF424242}; // an episode still that has no picture
    QColor halfShade {0x80000000};        // the counter behind a grid cell's number
    QColor dialogField {0xFF2A2A3A};      // the folder box of the download dialog
    QColor downloadResume {0xFF4CAF50};   // the row actions of the downloads page
    QColor downloadStop {0xFFF44336};
    QColor downloadOpen {0xB3FFFFFF};
    QColor downloadDelete {0xFFEF9A9A};
    // Page layout: the outer margin and the width of a narrow centred column.
    int pagePadding = 24;
    int snackBarRadius = 8; // floating snack bars
    int smallRadius = 8;    // small boxes (an error box under a form)
    int narrowColumnWidth = 440;

    // States of controls and page overlays.
    QColor disabledForeground {QColor::fromRgbF(1, 1, 1, 0.38f)};
    QColor disabledFill {QColor::fromRgbF(1, 1, 1, 0.12f)};
    QColor hoverOverlay {QColor::fromRgbF(0.388f, 0.4f, 0.945f, 0.08f)};   // primary at 8%
    QColor pressedOverlay {QColor::fromRgbF(0.388f, 0.4f, 0.945f, 0.16f)}; // primary at 16%
    QColor scrim {QColor::fromRgbF(0, 0, 0, 0.54f)};
};

// The theme as views see it: the QML singleton `AppTheme` of the module Tesmora.
//   color: AppTheme.primary;  font: AppTheme.bodyLarge.font
//   cursorShape: AppTheme.desktopClickCursor(button.enabled)   (see ClickCursorArea.qml)
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

#define APP_THEME_PROP(Type, name)                                                                                     \
    Q_PROPERTY(Type name READ name CONSTANT)                                                                           \
public:                                                                                                                \
    Type name() const                                                                                                  \
    {                                                                                                                  \
        return darkTheme().name;                                                                                       \
    }                                                                                                                  \
                                                                                                                       \
private:

    APP_THEME_PROP(QColor, background)
    APP_THEME_PROP(QColor, surface)
    APP_THEME_PROP(QColor, card)
    APP_THEME_PROP(QColor, primary)
    APP_THEME_PROP(QColor, secondary)
    APP_THEME_PROP(QColor, tertiary)
    APP_THEME_PROP(QColor, error)
    APP_THEME_PROP(QColor, muted)
    APP_THEME_PROP(QColor, divider)
    APP_THEME_PROP(QColor, amber)
    APP_THEME_PROP(QColor, softText)
    APP_THEME_PROP(QColor, messageError)
    APP_THEME_PROP(QColor, messageSuccess)
    APP_THEME_PROP(QColor, warning)
    APP_THEME_PROP(QColor, onPrimary)
    APP_THEME_PROP(QColor, onSecondary)
    APP_THEME_PROP(QColor, onError)
    APP_THEME_PROP(QColor, onBackground)
    APP_THEME_PROP(QColor, disabledForeground)
    APP_THEME_PROP(QColor, disabledFill)
    APP_THEME_PROP(QColor, hoverOverlay)
    APP_THEME_PROP(QColor, pressedOverlay)
    APP_THEME_PROP(QColor, scrim)
    APP_THEME_PROP(TextStyle, displayLarge)
    APP_THEME_PROP(TextStyle, displayMedium)
    APP_THEME_PROP(TextStyle, displaySmall)
    APP_THEME_PROP(TextStyle, headlineLarge)
    APP_THEME_PROP(TextStyle, headlineMedium)
    APP_THEME_PROP(TextStyle, headlineSmall)
    APP_THEME_PROP(TextStyle, titleLarge)
    APP_THEME_PROP(TextStyle, titleMedium)
    APP_THEME_PROP(TextStyle, titleSmall)
    APP_THEME_PROP(TextStyle, bodyLarge)
    APP_THEME_PROP(TextStyle, bodyMedium)
    APP_THEME_PROP(TextStyle, bodySmall)
    APP_THEME_PROP(TextStyle, labelLarge)
    APP_THEME_PROP(TextStyle, labelMedium)
    APP_THEME_PROP(TextStyle, labelSmall)
    APP_THEME_PROP(QColor, topBarBackground)
    APP_THEME_PROP(QColor, topBarForeground)
    APP_THEME_PROP(TextStyle, topBarTitle)
    APP_THEME_PROP(QColor, bottomBarBackground)
    APP_THEME_PROP(int, bottomBarElevation)
    APP_THEME_PROP(QColor, bottomBarSelected)
    APP_THEME_PROP(QColor, bottomBarUnselected)
    APP_THEME_PROP(int, bottomBarLabelSize)
    APP_THEME_PROP(int, bottomBarSelectedWeight)
    APP_THEME_PROP(int, bottomBarUnselectedWeight)
    APP_THEME_PROP(QColor, buttonBackground)
    APP_THEME_PROP(QColor, buttonForeground)
    APP_THEME_PROP(int, buttonMinWidth)
    APP_THEME_PROP(int, buttonMinHeight)
    APP_THEME_PROP(int, buttonRadius)
    APP_THEME_PROP(TextStyle, buttonText)
    APP_THEME_PROP(double, outlinedBorderWidth)
    APP_THEME_PROP(QColor, outlinedForeground)
    APP_THEME_PROP(QColor, textButtonForeground)
    APP_THEME_PROP(QColor, fieldFill)
    APP_THEME_PROP(int, fieldPadding)
    APP_THEME_PROP(QColor, fieldHint)
    APP_THEME_PROP(int, fieldRadius)
    APP_THEME_PROP(QColor, fieldEnabledBorder)
    APP_THEME_PROP(QColor, fieldFocusedBorder)
    APP_THEME_PROP(int, fieldFocusedBorderWidth)
    APP_THEME_PROP(QColor, fieldErrorBorder)
    APP_THEME_PROP(int, fieldErrorBorderWidth)
    APP_THEME_PROP(int, cardRadius)
    APP_THEME_PROP(int, dividerThickness)
    APP_THEME_PROP(int, dividerSpace)
    APP_THEME_PROP(QColor, iconColor)
    APP_THEME_PROP(int, iconSize)
    APP_THEME_PROP(int, scrollBarThickness)
    APP_THEME_PROP(int, scrollBarRadius)
    APP_THEME_PROP(QColor, scrollBarThumb)
    APP_THEME_PROP(QColor, scrollBarTrack)
    APP_THEME_PROP(int, scrollBarMarginAcross)
    APP_THEME_PROP(int, scrollBarMarginAlong)
    APP_THEME_PROP(int, themeChangeDurationMs)
    // Home and browsing screens.
    APP_THEME_PROP(QColor, homeInfo)
    APP_THEME_PROP(QColor, homeLink)
    APP_THEME_PROP(QColor, homeStar)
    APP_THEME_PROP(QColor, homeSuccess)
    APP_THEME_PROP(QColor, homeDangerText)
    APP_THEME_PROP(QColor, seriesTint)
    APP_THEME_PROP(QColor, stillPlaceholder)
    APP_THEME_PROP(QColor, halfShade)
    APP_THEME_PROP(QColor, dialogField)
    APP_THEME_PROP(QColor, downloadResume)
    APP_THEME_PROP(QColor, downloadStop)
    APP_THEME_PROP(QColor, downloadOpen)
    APP_THEME_PROP(QColor, downloadDelete)
    APP_THEME_PROP(QColor, homeGrey)
    APP_THEME_PROP(QColor, homeShadow)
    APP_THEME_PROP(QColor, playerRed)
    APP_THEME_PROP(QColor, playerShade)
    APP_THEME_PROP(QColor, playerErrorText)
    APP_THEME_PROP(QColor, playerDialog)
    APP_THEME_PROP(QColor, playerGreen)
    APP_THEME_PROP(QColor, playerGreenHover)
    APP_THEME_PROP(QColor, playerBlocked)
    APP_THEME_PROP(QColor, playerChip)
    APP_THEME_PROP(QColor, playerPreview)
    APP_THEME_PROP(QColor, prefsPreview)
    APP_THEME_PROP(QColor, prefsTransparent)
    APP_THEME_PROP(QColor, prefsChip)
    APP_THEME_PROP(QColor, onSurface)
    APP_THEME_PROP(int, pagePadding)
    APP_THEME_PROP(int, snackBarRadius)
    APP_THEME_PROP(int, smallRadius)
    APP_THEME_PROP(int, narrowColumnWidth)
#undef APP_THEME_PROP

public:
    explicit AppTheme(QObject *parent = nullptr) : QObject(parent)
    {}

    static const DarkTheme &darkTheme();
    // The logo image, or an empty URL when the asset is not built in (pages then draw their
    // fallback icon instead of asking the image loader for a missing file).
    static QUrl logoSource();
    Q_PROPERTY(QUrl logo READ logoSource CONSTANT)
    // The icon font (Material Icons) and the character of an icon by its name in that font
    // ("play_arrow", "favorite_border", ...). An unknown name gives U+FFFD, which the icon font
    // cannot draw, so a misspelt icon shows up in the glyph check instead of drawing nothing.
    static QString iconFontFamily();
    static QString iconGlyph(const QString &name);
    Q_PROPERTY(QString iconFont READ iconFontFamily CONSTANT)
    Q_INVOKABLE QString icon(const QString &name) const
    {
        return iconGlyph(name);
    }
    // The arrow while the control is disabled, the hand otherwise.
    static Qt::CursorShape desktopClickCursor(bool enabled)
    {
        return enabled ? Qt::PointingHandCursor : Qt::ArrowCursor;
    }
    Q_INVOKABLE int clickCursor(bool enabled) const
    {
        return desktopClickCursor(enabled);
    }
    // A theme colour at the given opacity (0..1), for the translucent whites and tints.
    Q_INVOKABLE QColor withOpacity(const QColor &color, double opacity) const
    {
        QColor c = color;
        c.setAlphaF(float(opacity));
        return c;
    }
};
