// The player page's subtitle style sheet and the subtitle's placing mode.
#include "screens/video_player/video_player_screen.h"
#include "screens/video_player/video_player_internal.h"
#include "utils/log.h"

#include "screens/video_player/chromecast_picker_sheet.h"
#include "screens/video_player/player_dialogs.h"
#include "platform/video_surfaces.h"

#include "services/catalogue/watch_history_service.h"
#include "services/downloads/mediafire_service.h"
#include "services/playback/native_video_bridge.h"
#include "services/playback/player_holders.h"
#include "services/playback/player_preferences_service.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "toolkit/known_folders.h"
#include "toolkit/snack_bar_host.h"
#include "toolkit/task.h"
#include "toolkit/window_manager.h"
#include "zavik_native_view/native_view.h"
#include "navigation/video_player_route.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <cmath>

using namespace std::chrono_literals;
using namespace VideoPlayerInternal;

namespace {
const QString kStyleSheetSource = QStringLiteral("qrc:/Tesmora/screens/video_player/SubtitleStyleSheet.qml");
} // namespace

// ---------------------------------------------------------------------------------------------
// Subtitle style sheet and placing mode

void VideoPlayerScreenState::_showSubtitleStyleOptionsDialog()
{
    if (_isDisposed || !_shown())
        return;
    // First the route on top of the page: the subtitle dialog this is called from.
    if (Navigator *navigator = Navigator::of(this)) {
        Route *top = navigator->current();
        if (top && top != _route())
            navigator->pop();
    }
    _pushOverPage(new SubtitleStyleSheetState(this), QStringLiteral("subtitleStyleSheet"), kStyleSheetSource);
}

int VideoPlayerScreenState::subtitleSizePercent() const
{
    return int(std::lround(std::clamp(_subtitleFontSize / 40.0 * 100.0, 80.0, 120.0)));
}

QVariantList VideoPlayerScreenState::subtitleTextColorList() const
{
    QVariantList out;
    for (const QColor &c : subtitleTextColors)
        out << QVariant::fromValue(c);
    return out;
}

QVariantList VideoPlayerScreenState::subtitleBackgroundColorList() const
{
    QVariantList out;
    for (const QColor &c : subtitleBackgroundColors)
        out << QVariant::fromValue(c);
    return out;
}

void VideoPlayerScreenState::setSubtitleSizeFromSheet(double percent)
{
    if (_isDisposed || !std::isfinite(percent))
        return;
    const double size = std::clamp(percent, 80.0, 120.0) / 100.0 * 40.0;
    if (size == _subtitleFontSize)
        return;
    _subtitleFontSize = size;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::setSubtitleFontFamilyFromSheet(const QString &family)
{
    if (_isDisposed || family == _subtitleFontFamily)
        return;
    _subtitleFontFamily = family;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::setSubtitleTextColorFromSheet(const QColor &color)
{
    if (_isDisposed || sameColor(color, _subtitleTextColor))
        return;
    _subtitleTextColor = color;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::setSubtitleBackgroundColorFromSheet(const QColor &color)
{
    if (_isDisposed || sameColor(color, _subtitleBackgroundColor))
        return;
    _subtitleBackgroundColor = color;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::startSubtitlePlacing()
{
    if (_isDisposed)
        return;
    _setSubtitleDragMode(true);
}

void VideoPlayerScreenState::resetSubtitleStyle()
{
    spawn(_resetSubtitleStyle());
}

QCoro::Task<void> VideoPlayerScreenState::_resetSubtitleStyle()
{
    QPointer<VideoPlayerScreenState> self(this);
    PlayerStylePreferences p;
    try {
        p = co_await services().readStylePreferences();
    } catch (...) {
        logIgnoredFailure(lcPlayer, "readStylePreferences()");
        co_return;
    }
    if (!self || _isDisposed || !_shown())
        co_return;
    _subtitleFontSize = p.subtitleSizePercent / 100.0 * 40.0;
    _subtitleTextColor = p.subtitleColor;
    _subtitleBackgroundColor = p.subtitleBackgroundColor;
    _subtitleFontFamily
        = subtitleFontFamilies.contains(p.subtitleFontFamily) ? p.subtitleFontFamily : QStringLiteral("Roboto");
    _subtitleVerticalPosition = 100;
    emit subtitleStyleChanged();
    _storeSubtitleVerticalPosition();
}

void VideoPlayerScreenState::_storeSubtitleVerticalPosition()
{
    // Not awaited; a failed write is not reported.
    spawn([](std::function<QCoro::Task<void>(double)> store, double position) -> QCoro::Task<void> {
        try {
            co_await store(position);
        } catch (...) {
            logIgnoredFailure(lcPlayer, "storeSubtitleVerticalPosition()");
        }
    }(services().storeSubtitleVerticalPosition, _subtitleVerticalPosition));
}

void VideoPlayerScreenState::dragSubtitle(double dy)
{
    if (_isDisposed || !_subtitleDragMode || !std::isfinite(dy))
        return;
    const double next = std::clamp(_subtitleVerticalPosition - dy, 20.0, 500.0);
    if (next == _subtitleVerticalPosition)
        return;
    _subtitleVerticalPosition = next;
    emit subtitleStyleChanged();
}

void VideoPlayerScreenState::endSubtitleDrag()
{
    if (_isDisposed || !_subtitleDragMode)
        return;
    _storeSubtitleVerticalPosition();
}

void VideoPlayerScreenState::applySubtitlePlacing()
{
    if (_isDisposed || !_subtitleDragMode)
        return;
    _storeSubtitleVerticalPosition();
    _setSubtitleDragMode(false);
}

void VideoPlayerScreenState::subtitleBoxClicked()
{
    // The hint tells the user that a click on the subtitle ends placing mode; it does, like
    // "Uygula".
    _onPointerActivity();
    applySubtitlePlacing();
}

void VideoPlayerScreenState::_setSubtitleDragMode(bool v)
{
    if (_subtitleDragMode == v)
        return;
    _subtitleDragMode = v;
    emit subtitleDragModeChanged();
}
