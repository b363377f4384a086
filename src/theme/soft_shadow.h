#pragma once
#include <QColor>
#include <QFont>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A blurred shadow of a rounded box of the item's size or, with `text` set, of that text laid
// out in `font` as a Text item at the same place lays it out. It draws beyond its bounds by the
// blur and the offset.
//
// The shadow is a picture blurred once on the processor and kept in a cache shared by every
// shadow of the same shape, size, blur and colour, so a row of equal cards blurs once. It draws
// as a plain textured rectangle, which every scene graph backend has; graphical effects are
// shaders, and the software scene graph draws none of them.
class SoftShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY shapeChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY shapeChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetX READ offsetX WRITE setOffsetX NOTIFY shapeChanged)
    Q_PROPERTY(qreal offsetY READ offsetY WRITE setOffsetY NOTIFY shapeChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY shapeChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY shapeChanged)
    // With text: wrap it at the item's width into at most this many lines, the last one elided
    // (0: one line, as wide as it is).
    Q_PROPERTY(int maximumLineCount READ maximumLineCount WRITE setMaximumLineCount NOTIFY shapeChanged)

public:
    explicit SoftShadow(QQuickItem *parent = nullptr);

    QColor color() const { return _color; }
    void setColor(const QColor &c);
    qreal radius() const { return _radius; }
    void setRadius(qreal r);
    qreal blur() const { return _blur; }
    void setBlur(qreal b);
    qreal offsetX() const { return _offsetX; }
    void setOffsetX(qreal x);
    qreal offsetY() const { return _offsetY; }
    void setOffsetY(qreal y);
    QString text() const { return _text; }
    void setText(const QString &t);
    QFont font() const { return _font; }
    void setFont(const QFont &f);
    int maximumLineCount() const { return _maximumLineCount; }
    void setMaximumLineCount(int n);

    // The blurred picture for a shape, `dpr` device pixels per logical one, and where it lies
    // relative to the item (logical pixels). Shared through the cache.
    struct Picture {
        QImage image;
        QRectF rect;
    };
    static Picture picture(QSizeF size, qreal radius, qreal blur, const QColor &color, const QString &text,
                           const QFont &font, int maximumLineCount, qreal dpr);

signals:
    void shapeChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void changed();
    static void forgetPicture(const QString &key);

    QColor _color {Qt::black};
    qreal _radius = 0;
    qreal _blur = 8;
    qreal _offsetX = 0;
    qreal _offsetY = 0;
    QString _text;
    QFont _font;
    int _maximumLineCount = 0;
    bool _dirty = true;
    QRectF _rect; // where the picture lies, before the offset
};
