#include "soft_shadow.h"

#include "utils/memory.h"

#include <QCache>
#include <QFontMetricsF>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QTextLayout>
#include <cmath>
#include <vector>

namespace {

// Three box blurs in a row come within a few per cent of a Gaussian of the same sigma. Sizes of
// the boxes for `sigma` (the classic split into smaller and larger odd widths).
std::vector<int> boxRadii(qreal sigma)
{
    constexpr int passes = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal m
        = (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4.0 * lower - 4);
    const int smaller = int(std::lround(m));
    std::vector<int> radii;
    for (int i = 0; i < passes; ++i)
        radii.push_back(((i < smaller ? lower : upper) - 1) / 2);
    return radii;
}

// One box blur of `count` values `stride` apart, with nothing (zero) beyond both ends.
void boxLine(quint16 *line, int count, int stride, int radius, std::vector<quint16> &scratch)
{
    if (radius <= 0)
        return;
    scratch.resize(count);
    for (int i = 0; i < count; ++i)
        scratch[i] = line[i * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int i = 0; i <= radius && i < count; ++i)
        sum += scratch[i];
    for (int i = 0; i < count; ++i) {
        line[i * stride] = quint16((sum + width / 2) / width);
        const int in = i + radius + 1, out = i - radius;
        if (in < count)
            sum += scratch[in];
        if (out >= 0)
            sum -= scratch[out];
    }
}

// Blurs the alpha channel of a premultiplied black picture with a Gaussian of `sigma` pixels and
// writes it back in `color`.
void blurAndColour(QImage &image, qreal sigma, const QColor &color)
{
    const int w = image.width(), h = image.height();
    // Coverage in 8.8 fixed point, so that three passes do not lose the faint outer edge.
    std::vector<quint16> a(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = quint16(qAlpha(row[x]) << 8);
    }
    std::vector<quint16> scratch;
    for (int r : boxRadii(sigma)) {
        for (int y = 0; y < h; ++y)
            boxLine(&a[size_t(y) * w], w, 1, r, scratch);
        for (int x = 0; x < w; ++x)
            boxLine(&a[x], h, w, r, scratch);
    }
    const int alpha = color.alpha();
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int cover = (a[size_t(y) * w + x] * alpha + (255 << 7)) / (255 << 8);
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), qBound(0, cover, 255)));
        }
    }
}

QString cacheKey(QSizeF size, qreal radius, qreal blur, const QColor &color, const QString &text, const QFont &font,
                 int lines, qreal dpr)
{
    const QString shape
        = text.isEmpty() ? QStringLiteral("box %1x%2 r%3").arg(size.width()).arg(size.height()).arg(radius)
          : lines > 0 ? QStringLiteral("text %1 w%2 l%3 %4").arg(font.toString()).arg(size.width()).arg(lines).arg(text)
                      : QStringLiteral("text %1 %2").arg(font.toString(), text);
    return QStringLiteral("%1 b%2 c%3 d%4").arg(shape).arg(blur).arg(color.rgba(), 8, 16).arg(dpr);
}

QMutex &pictureMutex()
{
    static QMutex mutex;
    return mutex;
}

// Pictures by their shape; the cost is their size in bytes.
QCache<QString, SoftShadow::Picture> &pictureCache()
{
    static QCache<QString, SoftShadow::Picture> cache(48 << 20);
    return cache;
}

} // namespace

SoftShadow::SoftShadow(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void SoftShadow::changed()
{
    _dirty = true;
    update();
}

void SoftShadow::setColor(const QColor &c)
{
    if (c == _color)
        return;
    _color = c;
    changed();
    emit shapeChanged();
}

void SoftShadow::setRadius(qreal r)
{
    if (qFuzzyCompare(r, _radius))
        return;
    _radius = r;
    changed();
    emit shapeChanged();
}

void SoftShadow::setBlur(qreal b)
{
    if (qFuzzyCompare(b, _blur))
        return;
    _blur = qMax<qreal>(0, b);
    changed();
    emit shapeChanged();
}

void SoftShadow::setOffsetX(qreal x)
{
    if (qFuzzyCompare(x, _offsetX))
        return;
    _offsetX = x;
    update(); // the same picture, drawn elsewhere
    emit shapeChanged();
}

void SoftShadow::setOffsetY(qreal y)
{
    if (qFuzzyCompare(y, _offsetY))
        return;
    _offsetY = y;
    update();
    emit shapeChanged();
}

void SoftShadow::setText(const QString &t)
{
    if (t == _text)
        return;
    _text = t;
    changed();
    emit shapeChanged();
}

void SoftShadow::setFont(const QFont &f)
{
    if (f == _font)
        return;
    _font = f;
    changed();
    emit shapeChanged();
}

void SoftShadow::setMaximumLineCount(int n)
{
    if (n == _maximumLineCount)
        return;
    _maximumLineCount = n;
    changed();
    emit shapeChanged();
}

void SoftShadow::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    const bool wraps = !_text.isEmpty() && _maximumLineCount > 0;
    if ((_text.isEmpty() && newGeometry.size() != oldGeometry.size())
        || (wraps && newGeometry.width() != oldGeometry.width()))
        changed();
}

void SoftShadow::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged || change == ItemSceneChange)
        changed();
    else if (change == ItemVisibleHasChanged)
        update(); // hidden under the player's page, the picture goes (updatePaintNode)
}

void SoftShadow::forgetPicture(const QString &key)
{
    QMutexLocker lock(&pictureMutex());
    pictureCache().remove(key);
}

SoftShadow::Picture SoftShadow::picture(QSizeF size, qreal radius, qreal blur, const QColor &color, const QString &text,
                                        const QFont &font, int maximumLineCount, qreal dpr)
{
    QMutex &mutex = pictureMutex();
    auto &cache = pictureCache();
    const QString key = cacheKey(size, radius, blur, color, text, font, maximumLineCount, dpr);
    {
        QMutexLocker lock(&mutex);
        if (const Picture *p = cache.object(key))
            return *p;
    }

    // The shape in logical pixels: the box, or the text as a Text item lays it out (lines from
    // the top, each baseline at its line's ascent, from x = 0; wrapped at the width when asked,
    // the last line elided).
    QRectF shape(QPointF(0, 0), size);
    QString shown = text;
    QTextLayout layout;
    if (!text.isEmpty()) {
        const bool wrap = maximumLineCount > 0 && size.width() > 0;
        if (wrap) {
            // Where the last allowed line starts, the rest of the text is elided into it.
            QTextLayout probe(text, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            probe.setTextOption(option);
            probe.beginLayout();
            int start = -1;
            for (int n = 0;; ++n) {
                QTextLine line = probe.createLine();
                if (!line.isValid())
                    break;
                line.setLineWidth(size.width());
                if (n == maximumLineCount - 1) {
                    start = line.textStart();
                    line.setLineWidth(1e6);
                    if (line.textStart() + line.textLength() < text.size() || line.naturalTextWidth() > size.width())
                        break;
                    start = -1;
                }
            }
            probe.endLayout();
            if (start >= 0)
                shown = text.left(start)
                        + QFontMetricsF(font).elidedText(text.mid(start).simplified(), Qt::ElideRight, size.width());
        }
        layout.setText(shown);
        layout.setFont(font);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0, widest = 0;
        for (int n = 0; !wrap || n < maximumLineCount; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLeadingIncluded(true);
            line.setLineWidth(wrap ? size.width() : 1e6);
            line.setPosition(QPointF(0, y));
            y += line.height();
            widest = qMax(widest, line.naturalTextWidth());
        }
        layout.endLayout();
        // Glyphs may reach past their advances (italics, tight letter spacing): a little room.
        const qreal slack = font.pixelSize() > 0 ? font.pixelSize() / 4.0 : 8;
        shape = QRectF(-slack, 0, widest + 2 * slack, y);
    }
    const qreal sigma = blur / 2; // the blur radius as a Context2D shadow and CSS read it
    const qreal pad = std::ceil(3 * sigma) + 1;
    const QRectF rect = shape.adjusted(-pad, -pad, pad, pad);

    Picture p;
    p.rect = rect;
    const QSize pixels(qMax(1, int(std::ceil(rect.width() * dpr))), qMax(1, int(std::ceil(rect.height() * dpr))));
    p.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    p.image.fill(Qt::transparent);
    {
        QPainter painter(&p.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(dpr, dpr);
        painter.translate(-rect.topLeft());
        if (text.isEmpty()) {
            QPainterPath path;
            const qreal r = qMin(radius, qMin(size.width(), size.height()) / 2);
            path.addRoundedRect(shape, r, r);
            painter.fillPath(path, Qt::black);
        } else {
            painter.setPen(Qt::black);
            layout.draw(&painter, QPointF(0, 0));
        }
    }
    blurAndColour(p.image, sigma * dpr, color);

    QMutexLocker lock(&mutex);
    cache.insert(key, new Picture(p), int(qMin<qsizetype>(p.image.sizeInBytes(), 48 << 20)));
    return p;
}

QSGNode *SoftShadow::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    const bool empty = _color.alpha() == 0 || (_text.isEmpty() && (width() <= 0 || height() <= 0));
    // Hidden under the player's page, a shadow gives its picture back as the pictures do: the
    // node goes, and so does the cache's copy (blurred again when the shadow shows again).
    const bool released = !empty && window() && !isVisible() && coveredPicturesReleased();
    if (empty || !window() || released) {
        if (released && node)
            forgetPicture(cacheKey(size(), _radius, _blur, _color, _text, _font, _maximumLineCount,
                                   window()->effectiveDevicePixelRatio()));
        delete node;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        _dirty = true;
    }
    if (_dirty) {
        const Picture p = picture(size(), _radius, _blur, _color, _text, _font, _maximumLineCount,
                                  window()->effectiveDevicePixelRatio());
        node->setTexture(window()->createTextureFromImage(p.image));
        node->setSourceRect(QRectF(QPointF(0, 0), p.image.size()));
        _rect = p.rect;
        _dirty = false;
    }
    node->setRect(_rect.translated(_offsetX, _offsetY));
    return node;
}
