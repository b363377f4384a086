/*
 * Holds the subtitle's look and place in memory and announces changes to either through
 * styleChanged, which carries no values, so a listener reads the getters again. The style setters
 * stay silent when nothing changes, while setStored and setVerticalPosition emit regardless. Only
 * the place is written out from here, through the callback given to the constructor. A drag moves
 * it only between startPlacing and apply.
 */
#include "screens/video_player/player_subtitle_style.h"
#include "toolkit/task.h"
#include "utils/log.h"

#include <algorithm>
#include <cmath>

const QStringList PlayerSubtitleStyle::fontFamilies
    = {QStringLiteral("Roboto"),       QStringLiteral("Arial"),           QStringLiteral("Open Sans"),
       QStringLiteral("Montserrat"),   QStringLiteral("Times New Roman"), QStringLiteral("Segoe UI"),
       QStringLiteral("Comic Sans MS")};
const QList<QColor> PlayerSubtitleStyle::textColors
    = {QColor::fromRgba(0xFFFFFFFFu), QColor::fromRgba(0xFFFFEB3Bu), QColor::fromRgba(0xFF4CAF50u),
       QColor::fromRgba(0xFFF44336u), QColor::fromRgba(0xFF00BCD4u)};
// The first byte is alpha, which fromRgba keeps and QColor's plain QRgb constructor would drop;
// the last entry, with alpha 0, draws no background.
const QList<QColor> PlayerSubtitleStyle::backgroundColors
    = {QColor::fromRgba(0x8A000000u), QColor::fromRgba(0x61000000u), QColor::fromRgba(0xDD000000u),
       QColor::fromRgba(0x802196F3u), QColor::fromRgba(0x00000000u)};

namespace {
bool same(const QColor &a, const QColor &b)
{
    // QColor's own == also compares the colour spec, so an HSV colour could differ from its RGB
    // twin; the packed 8-bit values do not.
    return a.rgba() == b.rgba();
}
} // namespace

PlayerSubtitleStyle::PlayerSubtitleStyle(std::function<QCoro::Task<void>(double)> storePosition, QObject *parent)
    : QObject(parent), _storePosition(std::move(storePosition))
{}

int PlayerSubtitleStyle::sizePercent() const
{
    // 40 is the size at 100%, so 44 gives 110. setStored does not clamp, so a stored 150 gives
    // size 60 and is still reported as 120.
    return int(std::lround(std::clamp(_fontSize / 40.0 * 100.0, 80.0, 120.0)));
}

void PlayerSubtitleStyle::setStored(int sizePercent, const QColor &text, const QColor &background,
                                    const QString &family)
{
    _fontSize = sizePercent / 100.0 * 40.0;
    _textColor = text;
    _backgroundColor = background;
    _fontFamily = fontFamilies.contains(family) ? family : QStringLiteral("Roboto");
    emit styleChanged();
}

void PlayerSubtitleStyle::setVerticalPosition(double position)
{
    _verticalPosition = position;
    emit styleChanged();
}

void PlayerSubtitleStyle::reset(int sizePercent, const QColor &text, const QColor &background, const QString &family)
{
    // Set before setStored, so that its single styleChanged already covers the new place.
    _verticalPosition = 100;
    setStored(sizePercent, text, background, family);
    _store();
}

void PlayerSubtitleStyle::setSizePercent(double percent)
{
    // NaN would pass through clamp and never equal the current size.
    if (!std::isfinite(percent))
        return;
    const double size = std::clamp(percent, 80.0, 120.0) / 100.0 * 40.0;
    if (size == _fontSize)
        return;
    _fontSize = size;
    emit styleChanged();
}

void PlayerSubtitleStyle::setFontFamily(const QString &family)
{
    if (family == _fontFamily)
        return;
    _fontFamily = family;
    emit styleChanged();
}

void PlayerSubtitleStyle::setTextColor(const QColor &color)
{
    if (same(color, _textColor))
        return;
    _textColor = color;
    emit styleChanged();
}

void PlayerSubtitleStyle::setBackgroundColor(const QColor &color)
{
    if (same(color, _backgroundColor))
        return;
    _backgroundColor = color;
    emit styleChanged();
}

void PlayerSubtitleStyle::startPlacing()
{
    if (_dragMode)
        return;
    _dragMode = true;
    emit dragModeChanged();
}

void PlayerSubtitleStyle::drag(double dy)
{
    if (!_dragMode || !std::isfinite(dy))
        return;
    // A downward drag lowers the value: from 100, a dy of 30 gives 70, and a dy of 90 stops at 20.
    const double next = std::clamp(_verticalPosition - dy, 20.0, 500.0);
    if (next == _verticalPosition)
        return;
    _verticalPosition = next;
    emit styleChanged();
}

void PlayerSubtitleStyle::endDrag()
{
    // Placing mode stays on, so further drags can follow until apply.
    if (_dragMode)
        _store();
}

void PlayerSubtitleStyle::apply()
{
    if (!_dragMode)
        return;
    _store();
    _dragMode = false;
    emit dragModeChanged();
}

void PlayerSubtitleStyle::_store()
{
    // Not awaited; a failed write is not reported.
    spawn([](std::function<QCoro::Task<void>(double)> store, double position) -> QCoro::Task<void> {
        // The callback and place are parameters because the coroutine frame keeps its own copies;
        // captures would die with the temporary lambda at the first suspension.
        try {
            co_await store(position);
        } catch (...) { // the preferences store may fail in any way
            logIgnoredFailure(lcPlayer, "storing the subtitle's place");
        }
    }(_storePosition, _verticalPosition));
}
