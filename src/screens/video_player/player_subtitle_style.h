#pragma once
#include <QColor>
#include <QList>
#include <QObject>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>

// The subtitle the page draws itself: its style (size, colours, font) from the stored
// preferences at the start and from the style sheet for the page's life, and its place, which
// the user drags in placing mode and which is stored at the end of every drag.
class PlayerSubtitleStyle : public QObject {
    Q_OBJECT
public:
    static const QStringList fontFamilies;
    static const QList<QColor> textColors;
    static const QList<QColor> backgroundColors;

    // `storePosition` writes the place to the preferences (not waited for).
    explicit PlayerSubtitleStyle(std::function<QCoro::Task<void>(double)> storePosition, QObject *parent = nullptr);

    double fontSize() const { return _fontSize; }
    double verticalPosition() const { return _verticalPosition; }
    QColor textColor() const { return _textColor; }
    QColor backgroundColor() const { return _backgroundColor; }
    QString fontFamily() const { return _fontFamily; }
    bool dragMode() const { return _dragMode; }
    // The size as the sheet's percentage, 80 to 120.
    int sizePercent() const;

    // The stored style (a family that is not offered falls back to "Roboto").
    void setStored(int sizePercent, const QColor &text, const QColor &background, const QString &family);
    void setVerticalPosition(double position);
    // "Sıfırla": the stored style, and the place back to 100 (stored).
    void reset(int sizePercent, const QColor &text, const QColor &background, const QString &family);

    // The style sheet.
    void setSizePercent(double percent);
    void setFontFamily(const QString &family);
    void setTextColor(const QColor &color);
    void setBackgroundColor(const QColor &color);

    // Placing mode: on, a vertical drag (dy downward positive), the drag's end, and "Uygula".
    void startPlacing();
    void drag(double dy);
    void endDrag();
    void apply();

signals:
    void styleChanged();
    void dragModeChanged();

private:
    void _store();

    std::function<QCoro::Task<void>(double)> _storePosition;
    double _fontSize = 40;
    double _verticalPosition = 100;
    bool _dragMode = false;
    QColor _textColor = QColor::fromRgba(0xFFFFFFFFu);
    QColor _backgroundColor = QColor::fromRgba(0x8A000000u);
    QString _fontFamily = QStringLiteral("Roboto");
};
