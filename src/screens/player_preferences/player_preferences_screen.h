/*
 * Declares the object that the preferences page binds to. Its getters read values held in memory,
 * and the single signal changed() announces every property that can change, so one emission makes
 * the view read them all again. The choice lists are static and exposed as constant properties.
 * Input comes back through the invokable methods, as list positions for languages and as values
 * for size, font and colours. The members start with usable defaults, and _loading starts true, so
 * the page has a defined state before _load() has finished.
 */
#pragma once
#include <QColor>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

class Route;

// The player preferences page: loads the stored values once (normalised and limited to what the
// page offers), writes languages, font and colours the moment they are picked, and the size only
// through "Uygula ve Kapat" or "Sıfırla".
class PlayerPreferencesScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by PlayerPreferencesScreen::route")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString subtitleLanguage READ subtitleLanguage NOTIFY changed)
    Q_PROPERTY(QString audioLanguage READ audioLanguage NOTIFY changed)
    Q_PROPERTY(int subtitleLanguageIndex READ subtitleLanguageIndex NOTIFY changed)
    Q_PROPERTY(int audioLanguageIndex READ audioLanguageIndex NOTIFY changed)
    Q_PROPERTY(int sizePercent READ sizePercent NOTIFY changed)
    Q_PROPERTY(QString fontFamily READ fontFamily NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY changed)
    Q_PROPERTY(QColor outlineColor READ outlineColor NOTIFY changed)
    Q_PROPERTY(double previewFontSize READ previewFontSize NOTIFY changed)
    Q_PROPERTY(bool previewHasBackground READ previewHasBackground NOTIFY changed)
    Q_PROPERTY(bool previewHasOutline READ previewHasOutline NOTIFY changed)
    Q_PROPERTY(QStringList subtitleLanguageLabels READ subtitleLanguageLabels CONSTANT)
    Q_PROPERTY(QStringList audioLanguageLabels READ audioLanguageLabels CONSTANT)
    Q_PROPERTY(QStringList fontFamilies READ fontFamilies CONSTANT)
    Q_PROPERTY(QVariantList colorOptions READ colorOptionList CONSTANT)
    Q_PROPERTY(QVariantList bgColorOptions READ bgColorOptionList CONSTANT)

public:
    struct Choice {
        QString code;
        QString label;
    };
    static const QList<Choice> subtitleChoices; // 13, "forced" first
    static const QList<Choice> audioChoices;    // the same without "forced"
    static const QStringList families;
    static const QList<QColor> _colorOptions;
    static const QList<QColor> _bgColorOptionsForPreview;
    static const QString kTitle;
    static const QString kSample;

    explicit PlayerPreferencesScreenState(QObject *parent = nullptr);

    static QString _normalizeLangCode(const QString &code);
    // Compares the packed 8-bit channels, alpha included. QColor's own == also compares the colour
    // model and the 16-bit channels, so one colour built in two ways could count as different
    // there. Black at 0x8A000000 and at 0xFF000000 stay distinct, because their alpha differs.
    Q_INVOKABLE static bool _colorEquals(const QColor &a, const QColor &b) { return a.rgba() == b.rgba(); }
    // Two columns from this width on.
    Q_INVOKABLE static bool isWide(double width) { return width >= 900; }

    bool loading() const { return _loading; }
    QString subtitleLanguage() const { return _subtitleLanguage; }
    QString audioLanguage() const { return _audioLanguage; }
    // A position belongs to its own list: the entry at 1 in subtitleChoices sits at 0 in
    // audioChoices, which lacks the leading "forced". An index from one list must not be used with
    // the other.
    int subtitleLanguageIndex() const;
    int audioLanguageIndex() const;
    int sizePercent() const { return _sizePercent; }
    QString fontFamily() const { return _fontFamily; }
    QColor textColor() const { return _textColor; }
    QColor backgroundColor() const { return _backgroundColor; }
    QColor outlineColor() const { return _outlineColor; }
    // 100 percent is drawn at 40, so 75 gives 30 and 150 gives 60. The division is by 100.0
    // because an integer division would turn 75 into 0.
    double previewFontSize() const { return _sizePercent / 100.0 * 40.0; }
    bool previewHasBackground() const;
    bool previewHasOutline() const;
    QStringList subtitleLanguageLabels() const;
    QStringList audioLanguageLabels() const;
    QStringList fontFamilies() const { return families; }
    QVariantList colorOptionList() const;
    QVariantList bgColorOptionList() const;

    // Reads the stored values; the page shows them once they are all read (if still shown).
    QCoro::Task<void> _load();

    Q_INVOKABLE void pickSubtitleLanguage(int index);
    Q_INVOKABLE void pickAudioLanguage(int index);
    Q_INVOKABLE void moveSizeSlider(double value);
    Q_INVOKABLE void pickFontFamily(const QString &family);
    Q_INVOKABLE void pickTextColor(const QColor &color);
    Q_INVOKABLE void pickBackgroundColor(const QColor &color);
    Q_INVOKABLE void _applyAndClose();
    Q_INVOKABLE void _resetToDefaults();
    Q_INVOKABLE void back();

signals:
    void changed();

private:
    void _writeStyle();

    // Belongs to the subtitle list only, so it cannot serve as a default for the audio language
    // below.
    QString _subtitleLanguage = QStringLiteral("forced");
    QString _audioLanguage = QStringLiteral("tr");
    int _sizePercent = 100;
    QString _fontFamily = QStringLiteral("Roboto");
    QColor _textColor = QColor::fromRgba(0xFFFFFFFFu);
    // The value is laid out as AARRGGBB: alpha 0x8A is 138 of 255, a black of about 54 percent.
    // fromRgba() keeps that alpha, whereas the QColor constructor taking a QRgb ignores it and
    // would give opaque black.
    QColor _backgroundColor = QColor::fromRgba(0x8A000000u);
    QColor _outlineColor = QColor::fromRgba(0xFF000000u);
    // True from construction on, so a view bound before _load() is done can tell the defaults
    // above from stored values.
    bool _loading = true;
};

namespace PlayerPreferencesScreen {
// The page, without arguments; its loading starts with it.
Route *route();
} // namespace PlayerPreferencesScreen
